/*
 * Checks how a filled .docx becomes PDF pages on the preview screen, from two sides. The converter
 * tests run LibreOfficePrintPreview against the real program or a shell script and look at the
 * result, the message and what stays on disk. The view-model tests put ScriptedPreview in its
 * place, so the test decides when and how each conversion ends. They follow one path: document
 * bytes, start(), the answered future, the PDF written to a private file, the renderer opening it,
 * and pages shown. Looking into the temporary folder afterwards shows whether a document was left
 * behind.
 */
#include "common/print_preview_pdf.h"
#include "common/test_support.h"
#include "services/docx/docx_fill.h"
#include "services/print_preview.h"
#include "viewmodels/docs/print_preview_view_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace velmora;
using namespace std::chrono_literals;

namespace
{

// The message of the PrintPreviewError a conversion ends with, or "(converted)".
QString failureOf(QFuture<QByteArray> future)
{
    // The conversion's error is expected out of the wait, so the wait stands inside the try. An
    // exception of another type is not caught and reaches the test.
    try {
        test::await(future, 240000);
    } catch (const PrintPreviewError& error) {
        return error.message();
    }
    return QStringLiteral("(converted)");
}

QStringList leftIn(const QString& folder)
{
    // Hidden entries are listed too, or a leftover dot-file would go unnoticed. Without "." and
    // ".." an empty folder gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A stand-in converter: a shell script given the arguments soffice would get.
QString writeScript(const QString& folder, const QString& body)
{
    const QString path = QDir(folder).filePath(QStringLiteral("fake-soffice"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    script.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    // Closed before it is run: this flushes the text, and Linux refuses to execute a file that is
    // still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Whether the process is gone (or only a zombie waiting to be reaped by whoever adopted it).
bool processEnded(qint64 pid)
{
    // No readable entry under /proc counts as ended. In a line such as "4711 (sleep) Z 1" the
    // state follows the command name; that name may itself hold a parenthesis, so the last one is
    // taken: it is at index 11 and the state at 13.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // An empty result stands for a tool that did not start, ran over 60 seconds or failed, so
    // callers cannot tell these apart from a tool that printed nothing.
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// A converter answered by the test.
class ScriptedPreview : public DocumentPrintPreview
{
public:
    // One promise for each toPdf call, in call order; answer() and fail() take that index. They
    // are held by shared pointer because a QPromise cannot be copied.
    QList<std::shared_ptr<QPromise<QByteArray>>> calls;
    QFuture<QByteArray> toPdf(const QByteArray&) override
    {
        auto promise = std::make_shared<QPromise<QByteArray>>();
        // Started but not finished, so the view model sees a running conversion until the test
        // calls answer() or fail().
        promise->start();
        calls.append(promise);
        return promise->future();
    }
    void answer(int call, const QByteArray& pdf)
    {
        // The result goes in before finish(), because a finished future takes no more results.
        calls.at(call)->addResult(pdf);
        calls.at(call)->finish();
    }
    void fail(int call, const QString& message)
    {
        calls.at(call)->setException(std::make_exception_ptr(PrintPreviewError(message)));
        calls.at(call)->finish();
    }
};

} // namespace

// Apart from the zoom test, which converts nothing, each test gives the code a temporary folder of
// its own, so that leftovers cannot be mistaken for other programs' files.
class TstPrintPreview : public QObject
{
    Q_OBJECT
private slots:
    void libreOfficeShowsTheFilledTemplateAsPages()
    {
        if (LibreOfficePrintPreview::findProgram().isEmpty())
            QSKIP("LibreOffice is not installed");
        QFile asset(QStringLiteral(VELMORA_SOURCE_DIR) +
                    "/assets/bien_ban/doi_tuong/Mau - Bien ban cam hoa giao duc.docx");
        QVERIFY(asset.open(QIODevice::ReadOnly));
        // The two filled-in values, with their Vietnamese letters, are searched for in the
        // finished PDF's text, which covers the whole way from template to page.
        const QByteArray docx = docx::fillTemplate(
            asset.readAll(), {{"HoTen", "Nguyễn Thị Xuân Mai"}, {"NoiSinh", "Quảng Ngãi"}});
        QTemporaryDir temp;
        LibreOfficePrintPreview preview({{}, 240s, temp.path()});
        // The wait is longer than the converter's own 240 seconds, so a slow conversion ends with
        // its own error first.
        const QByteArray pdf = test::await(preview.toPdf(docx), 250000);
        QVERIFY(pdf.startsWith("%PDF-"));
        // Personal data does not stay behind in the temporary folder.
        QCOMPARE(leftIn(temp.path()), QStringList());

        QTemporaryDir readBack;
        const QString path = readBack.filePath("out.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        file.close();
        const QString info = runTool("pdfinfo", {path});
        if (info.isEmpty())
            QSKIP("pdfinfo could not read the result");
        // The page count stands on a line inside pdfinfo's output, so ^ has to match at each line
        // start and not just at the beginning.
        const QRegularExpressionMatch pages =
            QRegularExpression("^Pages:\\s+(\\d+)", QRegularExpression::MultilineOption)
                .match(info);
        QVERIFY2(pages.hasMatch() && pages.captured(1).toInt() >= 1, qPrintable(info));
        // The encoding is named because runTool decodes UTF-8, and the final "-" sends the text to
        // standard output, where runTool reads it.
        const QString text = runTool("pdftotext", {"-enc", "UTF-8", path, "-"});
        QVERIFY2(text.contains("Nguyễn Thị Xuân Mai") && text.contains("Quảng Ngãi"),
                 qPrintable(text));
    }

    void missingLibreOfficeIsSaidInWords()
    {
        const QByteArray path = qgetenv("PATH");
        // PATH belongs to the whole process. Emptying it leaves findProgram nothing to find, even
        // on a machine that has LibreOffice.
        qputenv("PATH", "");
        const QString found = LibreOfficePrintPreview::findProgram();
        QTemporaryDir temp;
        LibreOfficePrintPreview preview({{}, 5s, temp.path()});
        const QString message = failureOf(preview.toPdf("PK"));
        // Through the screen's view-model too: words instead of pages, no spinner left.
        PrintPreviewViewModel vm(preview, temp.path());
        vm.setDocxBytes("PK");
        vm.start();
        QTRY_VERIFY(!vm.isConverting());
        // Put back before the comparisons, since a failing QCOMPARE leaves the method at once and
        // later tests would run without a PATH.
        qputenv("PATH", path);

        QCOMPARE(found, QString());
        QCOMPARE(message, printPreviewUnavailableText);
        QCOMPARE(vm.errorText(), printPreviewUnavailableText);
        QVERIFY(!vm.showsPages());
        QCOMPARE(leftIn(temp.path()), QStringList());
    }

    void converterOutcomes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("converts");
        // The arguments name the output folder after --outdir; the PDF takes the input's
        // base name.
        const QString outdir = "while [ $# -gt 0 ]; do\n"
                               "  case \"$1\" in -env:UserInstallation=*) profile=\"$1\";; "
                               "--outdir) out=\"$2\";; esac\n"
                               "  shift\ndone\nmkdir -p \"$out\"\n";
        // The good case also reports on its surroundings: the log's first line is the mode of the
        // folder above the output folder, the second the profile argument. In printf "%%" prints
        // one percent sign, so the file starts with "%PDF-".
        QTest::newRow("writes a PDF") << outdir + "printf '%%PDF-1.4 fake' > \"$out/van_ban.pdf\"\n"
                                                  "stat -c %a \"$(dirname \"$out\")\" > \"$LOG\"\n"
                                                  "echo \"$profile\" >> \"$LOG\"\n"
                                      << true;
        // Exit code 0 is not enough for success. This row and the next two end without an error,
        // yet leave no file, an empty one or one that is not a PDF.
        QTest::newRow("reports success, writes nothing") << outdir + "exit 0" << false;
        QTest::newRow("writes an empty file") << outdir + ": > \"$out/van_ban.pdf\"" << false;
        QTest::newRow("writes something else")
            << outdir + "echo '<html>' > \"$out/van_ban.pdf\"" << false;
        // The reverse case: the file starts like a PDF, but exit code 81 still makes the
        // conversion a failure.
        QTest::newRow("fails") << outdir + "printf '%%PDF-1.4' > \"$out/van_ban.pdf\"; exit 81"
                               << false;
    }
    void converterOutcomes()
    {
        QFETCH(QString, script);
        QFETCH(bool, converts);
        QTemporaryDir scripts;
        QTemporaryDir temp;
        const QString log = scripts.filePath("log");
        // LOG is set ahead of the row's script so that $LOG has a value there. The log lies in the
        // scripts folder, outside the one checked for leftovers.
        const QString program = writeScript(scripts.path(), "LOG='" + log + "'\n" + script);
        LibreOfficePrintPreview preview({program, 30s, temp.path()});
        const QString outcome = failureOf(preview.toPdf("PK fake docx"));
        // Checked before the outcomes part ways, so the folder must be empty after failures as
        // well as after success.
        QCOMPARE(leftIn(temp.path()), QStringList());
        if (!converts) {
            QCOMPARE(outcome,
                     QStringLiteral("LibreOffice không chuyển được văn bản sang bản in (PDF)."));
            return;
        }
        QCOMPARE(outcome, QStringLiteral("(converted)"));
        QFile logged(log);
        QVERIFY(logged.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(logged.readAll()).split('\n');
        // The working folder was the owner's alone, with its own LibreOffice profile in it.
        QCOMPARE(lines.value(0), QStringLiteral("700"));
        QVERIFY2(lines.value(1).startsWith("-env:UserInstallation=file://" + temp.path() +
                                           "/velmora-ban-in-"),
                 qPrintable(lines.value(1)));
        QVERIFY(lines.value(1).endsWith("/profile"));
    }

    void timeoutKillsTheConverterAndWhatItStarted()
    {
        QTemporaryDir scripts;
        QTemporaryDir temp;
        const QString pidFile = scripts.filePath("child.pid");
        // The script starts a background sleep, notes its process id and waits for it. Killing the
        // shell alone would leave that sleep running for 300 seconds.
        const QString program =
            writeScript(scripts.path(), "sleep 300 &\necho $! > '" + pidFile + "'\nwait\n");
        // The limit of 1500 ms appears as 2 seconds in the message below.
        LibreOfficePrintPreview preview({program, 1500ms, temp.path()});
        QElapsedTimer clock;
        clock.start();
        const QString message = failureOf(preview.toPdf("PK"));
        QCOMPARE(
            message,
            QStringLiteral("LibreOffice chuyển văn bản quá 2 giây nên đã bị dừng. Hãy thử lại."));
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const qint64 child = pid.readAll().trimmed().toLongLong();
        QVERIFY(child > 0);
        // The child may take a moment to disappear after the conversion has reported its timeout,
        // so its end is waited for, up to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(child), 10000);
        QCOMPARE(leftIn(temp.path()), QStringList());
    }

    void previewHandsThePdfOverPrivately()
    {
        ScriptedPreview preview;
        QTemporaryDir temp;
        PrintPreviewViewModel vm(preview, temp.path());
        vm.setDocxBytes("PK docx");
        vm.setDocumentTitle("Biên bản cảm hóa giáo dục");
        vm.start();
        QVERIFY(vm.isConverting());
        QVERIFY(!vm.showsPages());
        const QByteArray pdf = test::pdfOfPages(3);
        preview.answer(0, pdf);
        // The URL is set once the file is written, which comes before the pages are shown, so the
        // file can be examined first.
        QTRY_VERIFY(!vm.pdfUrl().isEmpty());

        const QFileInfo file(vm.pdfUrl().toLocalFile());
        QVERIFY(file.exists());
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        // Without execute permission on the folder, the group and others cannot reach the file
        // inside it, whatever its own mode.
        QCOMPARE(QFileInfo(file.path()).permissions() &
                     (QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        QFile written(file.filePath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), pdf);

        // The spinner stays until the renderer has opened the file.
        QTRY_VERIFY(vm.showsPages());
        QVERIFY(!vm.isConverting());
        QCOMPARE(vm.pageCount(), 3);
        QCOMPARE(vm.pageCountText(), QStringLiteral("3 trang"));
        QCOMPARE(vm.pageText(0), QStringLiteral("Trang 1/3"));
        // Page indexes start at 0, and one past the end is held to the last page: 7 of 3 pages
        // reads as 3/3.
        QCOMPARE(vm.pageText(7), QStringLiteral("Trang 3/3"));
    }

    void pageSizesFollowTheZoom()
    {
        ScriptedPreview preview;
        QTemporaryDir temp;
        PrintPreviewViewModel vm(preview, temp.path());
        QVERIFY(vm.pageSizes().isEmpty());
        vm.fitWidth(1000); // no pages yet: nothing to fit
        QCOMPARE(vm.zoom(), 1.0);
        vm.setDocxBytes("PK");
        vm.start();
        preview.answer(0, test::pdfOfPages(2));
        QTRY_VERIFY(vm.showsPages());
        // A4 at 100 % is its printed size at 96 pixels per inch.
        QCOMPARE(vm.pageSizes().size(), 2);
        // A point is 1/72 inch, so about 595 x 842 points become 595 * 96 / 72 = 793 and 842 * 96
        // / 72 = 1123 pixels; the tolerance of one pixel absorbs the rounding.
        const QSizeF a4 = vm.pageSizes().at(1).toSizeF();
        QVERIFY2(qAbs(a4.width() - 794) <= 1 && qAbs(a4.height() - 1123) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(a4.width()).arg(a4.height())));
        QCOMPARE(vm.widestPage(), a4.width());
        QSignalSpy sizes(&vm, &PrintPreviewViewModel::pageSizesChanged);
        vm.zoomIn();
        QCOMPARE(sizes.size(), 1);
        const QSizeF zoomed = vm.pageSizes().at(0).toSizeF();
        // One step up is 125 %: 794 * 1.25 is about 992 and 1123 * 1.25 about 1403.
        QVERIFY(qAbs(zoomed.width() - 992) <= 1 && qAbs(zoomed.height() - 1403) <= 1);

        // Fitting an 1100-pixel view leaves the margins free and lands between the steps;
        // the next step up follows from there.
        vm.fitWidth(1100);
        // 1100 less 48 for the margins leaves 1052, and 1052 / 794 is about 1.32, between the
        // steps 125 % and 150 %.
        QCOMPARE(vm.zoomText(), QStringLiteral("132 %"));
        QVERIFY(vm.widestPage() <= 1100 - 48);
        vm.zoomIn();
        QCOMPARE(vm.zoomText(), QStringLiteral("150 %"));
        vm.fitWidth(100000); // bounded by the largest step
        QCOMPARE(vm.zoom(), 3.0);
        // 200 less 48 leaves 152 pixels, about 0.19 of the page's width, which is below the
        // smallest step of 0.5.
        vm.fitWidth(200); // and by the smallest
        QCOMPARE(vm.zoom(), 0.5);
    }

    void unusablePdfOrConversionFailureIsShown_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("text");
        QTest::newRow("conversion failed") << "fail"
                                           << "Không chuyển được.";
        // Qt's PDF module refuses a PDF without pages as it refuses a broken one.
        QTest::newRow("page view cannot open it") << "unreadable"
                                                  << "Không mở được bản in.";
        QTest::newRow("nothing to show") << "nothing"
                                         << "Chưa có văn bản để xem bản in.";
    }
    void unusablePdfOrConversionFailureIsShown()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, text);
        ScriptedPreview preview;
        QTemporaryDir temp;
        PrintPreviewViewModel vm(preview, temp.path());
        // For "nothing" the converter is given no answer below, so the message has to come without
        // a finished conversion.
        vm.setDocxBytes(outcome == "nothing" ? QByteArray() : QByteArray("PK"));
        vm.start();
        if (outcome == "fail")
            preview.fail(0, text);
        else if (outcome == "unreadable")
            preview.answer(0, "%PDF-1.7 but nothing after it");
        QTRY_COMPARE(vm.errorText(), text);
        QVERIFY(!vm.isConverting());
        QVERIFY(!vm.showsPages());
        // This holds both when no URL was set, as an empty path does not exist, and when a file
        // was written and then removed.
        QVERIFY(!QFile::exists(vm.pdfUrl().toLocalFile()));
        QCOMPARE(leftIn(temp.path()), QStringList());
    }

    void retryReplacesTheConversionInFlight()
    {
        ScriptedPreview preview;
        QTemporaryDir temp;
        PrintPreviewViewModel vm(preview, temp.path());
        vm.setDocxBytes("PK");
        vm.start();
        // The second start() makes call 1 while call 0 is still open. From then on only call 1 may
        // change what the screen shows.
        vm.start();
        QCOMPARE(preview.calls.size(), 2);
        preview.fail(0, "cũ");
        // Gives the event loop time to deliver the old failure. Without the wait, the checks below
        // could pass before it had arrived.
        QTest::qWait(50);
        QVERIFY(vm.errorText().isEmpty());
        QVERIFY(vm.isConverting());
        preview.answer(1, test::pdfOfPages(1));
        QTRY_VERIFY(vm.showsPages());
        QCOMPARE(vm.pageCount(), 1);
    }

    void zoomMovesThroughItsSteps()
    {
        ScriptedPreview preview;
        PrintPreviewViewModel vm(preview, QDir::tempPath());
        QCOMPARE(vm.zoomText(), QStringLiteral("100 %"));
        vm.zoomIn();
        QCOMPARE(vm.zoomText(), QStringLiteral("125 %"));
        // Twenty steps are more than the scale has, so this also shows that zooming in at the top
        // stays at 3.0.
        for (int i = 0; i < 20; ++i)
            vm.zoomIn();
        QCOMPARE(vm.zoom(), 3.0);
        QVERIFY(!vm.canZoomIn());
        QVERIFY(vm.canZoomOut());
        for (int i = 0; i < 20; ++i)
            vm.zoomOut();
        QCOMPARE(vm.zoomText(), QStringLiteral("50 %"));
        QVERIFY(!vm.canZoomOut());
        vm.resetZoom();
        QCOMPARE(vm.zoom(), 1.0);
    }

    void closingThePreviewRemovesThePdf()
    {
        ScriptedPreview preview;
        QTemporaryDir temp;
        auto vm = std::make_unique<PrintPreviewViewModel>(preview, temp.path());
        vm->setDocxBytes("PK");
        vm->start();
        preview.answer(0, test::pdfOfPages(1));
        QTRY_VERIFY(!vm->pdfUrl().isEmpty());
        QVERIFY(!leftIn(temp.path()).isEmpty());
        // The folder is checked right after the destructor with no waiting, so the removal must be
        // complete by the time it returns.
        vm.reset(); // closed as soon as the file was written, the renderer opening it
        QCOMPARE(leftIn(temp.path()), QStringList());

        vm = std::make_unique<PrintPreviewViewModel>(preview, temp.path());
        vm->setDocxBytes("PK");
        vm->start();
        // The index is 1 because both view models share this converter and the first one made call
        // 0.
        preview.answer(1, test::pdfOfPages(2));
        QTRY_VERIFY(vm->showsPages());
        QVERIFY(QFile::exists(vm->pdfUrl().toLocalFile()));
        // The size is the 100 % page doubled, 2 * 794 by 2 * 1123, which gives the renderer work
        // to be busy with when the view model goes.
        vm->pageRenderer().request(0, QSize(1588, 2246));
        vm.reset(); // closed while the pages were shown, one of them rendering
        QCOMPARE(leftIn(temp.path()), QStringList());
    }
};

QTEST_MAIN(TstPrintPreview)
#include "tst_print_preview.moc"
