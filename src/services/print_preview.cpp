#include "print_preview.h"

#include "services/pure_task.h"
#include "services/small_file.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace velmora
{

namespace
{

DocumentPrintPreview* installed = nullptr;

// A PDF of a few pages is well under a megabyte; this only stops a runaway file from
// being read into memory.
constexpr qint64 maxPdfBytes = qint64(512) * 1024 * 1024;
// How long a killed converter gets to disappear before we stop waiting for it.
constexpr int reapMs = 5000;

const QString conversionFailedText =
    QStringLiteral("LibreOffice không chuyển được văn bản sang bản in (PDF).");

// Kills the converter and every process it started: soffice hands the work to a child
// of its own, and killing only the first would leave that child running with the
// document open.
void killGroup(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.waitForFinished(reapMs);
}

} // namespace

DocumentPrintPreview& DocumentPrintPreview::instance()
{
    if (installed)
        return *installed;
    static LibreOfficePrintPreview libreOffice;
    return libreOffice;
}

void DocumentPrintPreview::installInstance(DocumentPrintPreview* preview)
{
    installed = preview;
}

LibreOfficePrintPreview::LibreOfficePrintPreview(LibreOfficeOptions options)
    : options_(std::move(options))
{
}

QFuture<QByteArray> LibreOfficePrintPreview::toPdf(const QByteArray& docx)
{
    return runPure(&LibreOfficePrintPreview::convert, docx, options_);
}

QString LibreOfficePrintPreview::findProgram()
{
    for (const QString& name : {QStringLiteral("soffice"), QStringLiteral("libreoffice")}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

QByteArray LibreOfficePrintPreview::convert(const QByteArray& docx,
                                            const LibreOfficeOptions& options)
{
    const QString program = options.program.isEmpty() ? findProgram() : options.program;
    if (program.isEmpty())
        throw PrintPreviewError(printPreviewUnavailableText);

    const QString root = options.tempRoot.isEmpty() ? QDir::tempPath() : options.tempRoot;
    QTemporaryDir work(QDir(root).filePath(QStringLiteral("velmora-ban-in-XXXXXX")));
    if (!work.isValid() || !makePrivateFolder(work.path()))
        throw PrintPreviewError(QStringLiteral("Không tạo được thư mục tạm để xem bản in."));
    const QDir folder(work.path());
    const QString input = folder.filePath(QStringLiteral("van_ban.docx"));
    const QString output = folder.filePath(QStringLiteral("pdf"));
    const QString profile = folder.filePath(QStringLiteral("profile"));
    const QString written = writeFileAtomically(input, docx);
    if (!written.isEmpty())
        throw PrintPreviewError(QStringLiteral("Không ghi được file tạm để xem bản in: ") +
                                written);

    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("-env:UserInstallation=") +
                              QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
                          QStringLiteral("--headless"), QStringLiteral("--invisible"),
                          QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
                          QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                          QStringLiteral("--outdir"), output, input});
    process.setWorkingDirectory(work.path());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A process group of its own, so a timeout can end everything the converter started.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted(reapMs))
        throw PrintPreviewError(conversionFailedText);

    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout);
    if (!process.waitForFinished(int(timeout.count()))) {
        killGroup(process);
        throw PrintPreviewError(
            QStringLiteral("LibreOffice chuyển văn bản quá %1 giây nên đã bị dừng. Hãy thử lại.")
                .arg(std::max<qint64>(1, qint64((timeout.count() + 999) / 1000))));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw PrintPreviewError(conversionFailedText);

    // soffice reports success even when it wrote nothing: the file is the only proof.
    QByteArray pdf;
    const SmallFileRead read =
        readSmallFile(QDir(output).filePath(QStringLiteral("van_ban.pdf")), maxPdfBytes, pdf);
    if (read != SmallFileRead::Ok || !pdf.startsWith("%PDF-"))
        throw PrintPreviewError(conversionFailedText);
    return pdf;
}

} // namespace velmora
