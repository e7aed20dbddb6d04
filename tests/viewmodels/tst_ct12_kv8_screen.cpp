// The report screen's view-model on the shipped template and a real data folder: the
// period a form starts from, what a save collects, the busy guard, the file names, and
// a "Lưu & Xuất" workbook read back by openpyxl.
#include "common/fake_save_dialog.h"
#include "common/test_support.h"
#include "common/xlsx_oracle.h"
#include "services/ct12_kv8_service.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/stats/ct12_kv8_view_model.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <utility>

using namespace velmora;
using velmora::test::await;

namespace
{

// Exercises the report screen from opening to exported workbook, with a real service, database and
// template and only the save dialog and the clocks replaced. ReportFixture owns these parts, and
// open() returns a view-model that has finished loading. Tests then type into the ct12() or kv8()
// form, start an action and wait for actionFinished. A save that succeeds is followed by a reload
// announced by loaded, which can arrive after the action has finished. Exported files are read
// back through Python, so the check does not depend on the code that wrote them.
const QString assetPath =
    QStringLiteral(VELMORA_SOURCE_DIR "/assets/nhan_khau/Mau - CT12 - KV8.xlsx");
// Both clocks use this date, so default periods, file names and saved-at texts come out the same
// on any day.
const QDate today(2024, 5, 3);

// Has to outlive the view-models that open() returns, since they work on its service and dialog.
// Tests declare it first, so it is destroyed last.
struct ReportFixture {
    explicit ReportFixture(const QString& templatePath = assetPath)
        : database(dir.filePath(QStringLiteral("velmora.db"))),
          reports(dir.path(), database, templatePath, [] { return QDateTime(today, QTime(9, 5)); })
    {
    }

    // A screen as it opens: loaded, on the pinned date.
    std::unique_ptr<Ct12Kv8ViewModel> open()
    {
        auto vm = std::make_unique<Ct12Kv8ViewModel>(reports, dialog);
        // The view-model has a date source of its own, apart from the service's clock. It is set
        // before load(), which fills in the default period.
        vm->setToday([] { return today; });
        QSignalSpy loaded(vm.get(), &Ct12Kv8ViewModel::loaded);
        vm->load();
        // The signal may already have come during load(), and waiting for a second one would time
        // out. A helper that returns a value cannot use QVERIFY, so a failed load aborts the run.
        if (loaded.isEmpty() && !loaded.wait(30000))
            qFatal("the report screen did not load");
        return vm;
    }

    static bool waitFinished(Ct12Kv8ViewModel& vm)
    {
        // The signal belongs to ReportActionRunner and is reached through the view-model. An
        // action that is already over counts as finished, because its signal would not come again.
        QSignalSpy finished(&vm, &ReportActionRunner::actionFinished);
        return !vm.isBusy() || finished.wait(60000);
    }

    // Declared first because the database and the reports live inside it, and so removed last,
    // once both have been destroyed.
    QTemporaryDir dir;
    LocalDatabase database;
    Ct12Kv8Service reports;
    test::FakeSaveDialog dialog;
};

} // namespace

class TestCt12Kv8Screen : public QObject
{
    Q_OBJECT

private slots:
    void fileNames_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("name");
        QTest::newRow("month and year") << "05/2024"
                                        << "CT12-KV8 - 05-2024.xlsx";
        // An empty period still gives a usable name; the space after the dash stays.
        QTest::newRow("empty") << ""
                               << "CT12-KV8 - .xlsx";
        QTest::newRow("spaces around") << "  12/2025 "
                                       << "CT12-KV8 - 12-2025.xlsx";
        // Each slash becomes a dash, since a slash in a file name would be read as a folder:
        // "Q1/2024/b" turns into "Q1-2024-b".
        QTest::newRow("every slash") << "Q1/2024/b"
                                     << "CT12-KV8 - Q1-2024-b.xlsx";
        QTest::newRow("free text kept") << "Quý 2 2024"
                                        << "CT12-KV8 - Quý 2 2024.xlsx";
    }
    void fileNames()
    {
        QFETCH(QString, period);
        QFETCH(QString, name);
        QCOMPARE(report_files::savedReportName(period), name);
    }

    void fixedFileNames()
    {
        // A quick export is named after the month of a date and not after a typed period, with the
        // month in two digits.
        QCOMPARE(report_files::quickExportName(QDate(2024, 5, 3)),
                 QString("CT12-KV8 - 05-2024.xlsx"));
        QCOMPARE(report_files::quickExportName(QDate(2025, 12, 31)),
                 QString("CT12-KV8 - 12-2025.xlsx"));
        QCOMPARE(report_files::blankFormName(), QString("Mau - CT12 - KV8.xlsx"));
    }

    void formsStartFromTheTemplateAndTheDefaults()
    {
        ReportFixture f;
        // Inserted before the screen opens, because the computed cells are filled during loading.
        // This single row is what puts 1 in B14 and D14.
        f.database.insertRow("nk_thuong_tru", {{"Số hồ sơ cư trú", "HS-1"}, {"Giới tính", "Nữ"}});
        auto vm = f.open();
        QVERIFY(!vm->isLoading());
        QCOMPARE(vm->loadError(), QString());
        Ct12Kv8FormModel* ct12 = vm->ct12();
        // Compares with what the service finds in the template, so the row count is not tied to
        // one layout of the workbook.
        QCOMPARE(ct12->rowCount(), int(await(f.reports.ct12Inputs()).size()));
        QCOMPARE(vm->kv8()->rowCount(), int(await(f.reports.kv8Inputs()).size()));
        QVERIFY(vm->kv8()->rowCount() > 0);

        // Nothing saved yet: this month, no saved-at line, only the computed cells filled.
        QCOMPARE(ct12->period(), QString("05/2024"));
        QCOMPARE(vm->kv8()->period(), QString("05/2024"));
        QCOMPARE(ct12->savedAtText(), QString());
        const QModelIndex b14 = ct12->index(ct12->rowOf("B14"));
        QCOMPARE(b14.data(Ct12Kv8FormModel::ValueRole).toString(), QString("1"));
        QVERIFY(b14.data(Ct12Kv8FormModel::AutoComputedRole).toBool());
        QCOMPARE(ct12->value(ct12->rowOf("D14")), QString("1"));
        // C23 is typed by hand, so it starts empty and is not marked as computed.
        QCOMPARE(ct12->value(ct12->rowOf("C23")), QString());
        QVERIFY(!ct12->index(ct12->rowOf("C23")).data(Ct12Kv8FormModel::AutoComputedRole).toBool());

        // A heading where each section begins, in discovery order, and nowhere else.
        QStringList headings;
        for (int row = 0; row < ct12->rowCount(); ++row) {
            // Only the first row of a section carries a heading; the others return an empty string
            // and are skipped.
            const QString heading = ct12->index(row).data(Ct12Kv8FormModel::HeadingRole).toString();
            if (!heading.isEmpty())
                headings.append(heading);
        }
        QCOMPARE(headings.size(), 13);
        QCOMPARE(headings.at(0), QString("Mục I — Kỳ này"));
        QCOMPARE(headings.at(1), QString("Mục I — Kỳ trước"));
        QCOMPARE(headings.at(2), QString("Mục II.1 — Kỳ này (Thực tế cư trú chưa ĐKTT/ĐKTT)"));
    }

    void savedPeriodAndSavedAt()
    {
        ReportFixture f;
        // Saved before the screen opens and only for KV8, so the two forms have to start from
        // different periods.
        await(f.reports.submitKv8("04/2024", {{"C10", "3"}}));
        auto vm = f.open();
        QCOMPARE(vm->kv8()->period(), QString("04/2024"));
        // The time comes from the fixture's service clock, 09:05 on the pinned date, although the
        // report itself is for April.
        QCOMPARE(vm->kv8()->savedAtText(), QString("Lần lưu gần nhất: 03/05/2024 09:05"));
        // The other form was never saved: it keeps this month.
        QCOMPARE(vm->ct12()->period(), QString("05/2024"));
        QCOMPARE(vm->ct12()->savedAtText(), QString());
    }

    void initialTab_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("shown");
        QTest::newRow("CT12") << 0 << 0;
        QTest::newRow("KV8") << 1 << 1;
        QTest::newRow("unknown falls back to CT12") << 7 << 0;
    }
    void initialTab()
    {
        QFETCH(int, asked);
        QFETCH(int, shown);
        ReportFixture f;
        Ct12Kv8ViewModel vm(f.reports, f.dialog);
        // Starts from the second tab so that falling back to 0 is a real change. From the default,
        // ignoring the unknown value could look the same.
        vm.setCurrentTab(1);
        vm.setCurrentTab(asked);
        QCOMPARE(vm.currentTab(), shown);
        QCOMPARE(vm.form(shown), shown == 1 ? vm.kv8() : vm.ct12());
    }

    void collectingAForm()
    {
        ReportFixture f;
        auto vm = f.open();
        Ct12Kv8FormModel* ct12 = vm->ct12();
        ct12->setValue(ct12->rowOf("C23"), "  5 ");
        // A lone tab trims to nothing, yet the cell has to stay in the collected values.
        ct12->setValue(ct12->rowOf("D23"), "\t");
        // B14 is a computed cell; a value typed over it is collected like any other.
        ct12->setValue(ct12->rowOf("B14"), " 7");
        const ReportValues values = ct12->_collect();
        // Every input cell, computed ones included; texts trimmed; empty ones kept.
        QCOMPARE(values.size(), qsizetype(ct12->rowCount()));
        QCOMPARE(values.value("C23"), QString("5"));
        // Checked apart from the value, because value() returns an empty string for a missing key
        // too.
        QVERIFY(values.contains("D23"));
        QCOMPARE(values.value("D23"), QString());
        QCOMPARE(values.value("B14"), QString("7"));
        QVERIFY(values.contains("C21"));
        // What the field shows stays as typed.
        QCOMPARE(ct12->value(ct12->rowOf("C23")), QString("  5 "));
    }

    // The cells are numbers in the workbook: a text with a letter is refused, with the
    // reason, and the cell keeps its number.
    void numberCellsRefuseLetters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::newRow("digits") << "12" << true;
        QTest::newRow("decimal comma") << "12,5" << true;
        QTest::newRow("decimal point, spaces") << " 3.25 " << true;
        // A lone sign is no number yet, but refusing it would make it impossible to type a
        // negative one.
        QTest::newRow("sign while typing") << "-" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("letter") << "12a" << false;
        QTest::newRow("letter o for zero") << "1O" << false;
        QTest::newRow("two decimal marks") << "1.2.3" << false;
        QTest::newRow("vietnamese word") << "mười" << false;
    }
    void numberCellsRefuseLetters()
    {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        ReportFixture f;
        auto vm = f.open();
        Ct12Kv8FormModel* ct12 = vm->ct12();
        const int row = ct12->rowOf("C23");
        // Gives the cell a known number first, so a refused text can be seen to leave 7 in place.
        QVERIFY(ct12->setValue(row, "7"));
        QCOMPARE(ct12->setValue(row, typed), taken);
        // Accepted text is kept exactly as typed, spaces and comma included; " 3.25 " is not
        // trimmed here.
        QCOMPARE(ct12->value(row), taken ? typed : QString("7"));
        QCOMPARE(ct12->index(row).data(Ct12Kv8FormModel::ErrorRole).toString(),
                 taken ? QString() : QString("Chỉ được nhập số."));
        // The next number taken clears the reason.
        QVERIFY(ct12->setValue(row, "8"));
        QCOMPARE(ct12->index(row).data(Ct12Kv8FormModel::ErrorRole).toString(), QString());
    }

    void saveAndExportWritesTheTypedValuesAndReloads()
    {
        ReportFixture f;
        auto vm = f.open();
        Ct12Kv8FormModel* ct12 = vm->ct12();
        // A yellow input of row 45 takes a decimal comma.
        QString yellow;
        // Takes the first matching cell from the template instead of naming one, so the test does
        // not depend on which column it is in.
        for (const Ct12InputCell& cell : ct12->cells())
            if (cell.cell.endsWith("45") && yellow.isEmpty())
                yellow = cell.cell;
        QVERIFY(!yellow.isEmpty());
        ct12->setValue(ct12->rowOf("C23"), "5");
        ct12->setValue(ct12->rowOf(yellow), "12,5");
        // The padding must not reach the file name, the heading in the sheet or the reloaded
        // period.
        ct12->setPeriod(" 06/2024 ");
        const QString target = f.dir.filePath("bao-cao.xlsx");
        f.dialog.answer = target;

        QSignalSpy loaded(vm.get(), &Ct12Kv8ViewModel::loaded);
        bool busyMeanwhile = false;
        // Runs while the fake dialog is open, which is the moment the first action is surely under
        // way. It captures locals by reference, so the test has to wait for the action before
        // returning.
        f.dialog.whileOpen = [&] {
            busyMeanwhile = vm->isBusy();
            // Pressed again while the first one runs: nothing more happens.
            vm->saveAndExport(Ct12Kv8ViewModel::Ct12);
            vm->quickExport(Ct12Kv8ViewModel::Ct12);
            vm->downloadTemplate();
        };
        vm->saveAndExport(Ct12Kv8ViewModel::Ct12);
        QVERIFY(ReportFixture::waitFinished(*vm));
        QVERIFY(busyMeanwhile);
        QVERIFY(!vm->isBusy());
        // One dialog for four requests: the three made while busy were dropped, not queued.
        QCOMPARE(f.dialog.calls.size(), 1);
        QCOMPARE(f.dialog.calls.first().proposedName, QString("CT12-KV8 - 06-2024.xlsx"));
        // The reload may be over already or still be on its way, so both cases are accepted.
        QVERIFY(loaded.count() == 1 || loaded.wait(30000));

        // The reloaded form: the period just saved, and this period carried into the last.
        QCOMPARE(ct12->period(), QString("06/2024"));
        // C23 of the period just saved becomes C21, the previous period, in the reloaded form,
        // while C23 itself keeps its 5.
        QCOMPARE(ct12->value(ct12->rowOf("C21")), QString("5"));
        QCOMPARE(ct12->value(ct12->rowOf("C23")), QString("5"));
        QCOMPARE(ct12->savedAtText(), QString("Lần lưu gần nhất: 03/05/2024 09:05"));

        const QString script = QStringLiteral(R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["CT12"]
print(json.dumps([ws["C23"].value, ws[sys.argv[2]].value, ws["A6"].value, ws["C21"].value]))
)");
        // The arguments arrive as sys.argv[1] and sys.argv[2], the workbook and the cell of row
        // 45.
        const QJsonArray cells =
            QJsonDocument::fromJson(test::runPython(script, {target, yellow})).array();
        QCOMPARE(cells.at(0).toDouble(), 5.0);
        // The comma typed in "12,5" was turned into a true number, not stored as text.
        QCOMPARE(cells.at(1).toDouble(), 12.5);
        QCOMPARE(cells.at(2).toString(), QString("Báo cáo: 06/2024"));
        // C21 was still empty when the workbook was written; the 5 checked above was carried over
        // only afterwards.
        QCOMPARE(cells.at(3).toDouble(), 0.0); // nothing typed: zero-filled
    }

    void kv8SaveKeepsItsValues()
    {
        ReportFixture f;
        auto vm = f.open();
        Ct12Kv8FormModel* kv8 = vm->kv8();
        // The first cell belongs to row 0, so its address tells Python where to look for the value
        // set on the next line.
        const QString first = kv8->cells().first().cell;
        kv8->setValue(0, "9");
        // An emptied period is allowed: the save goes through, and the proposed name just lacks
        // it.
        kv8->setPeriod("");
        const QString target = f.dir.filePath("kv8.xlsx");
        f.dialog.answer = target;
        vm->saveAndExport(Ct12Kv8ViewModel::Kv8);
        QVERIFY(ReportFixture::waitFinished(*vm));
        QCOMPARE(f.dialog.calls.last().proposedName, QString("CT12-KV8 - .xlsx"));
        const QByteArray value =
            test::runPython("import sys, openpyxl\n"
                            "print(openpyxl.load_workbook(sys.argv[1])['KV8'][sys.argv[2]].value)",
                            {target, first});
        // Python's print ends with a newline, which trimming removes before the comparison.
        QCOMPARE(value.trimmed(), QByteArray("9"));
    }

    void cancelledDialogIsNoFailure()
    {
        ReportFixture f;
        auto vm = f.open();
        // A marker text: if the cancelled export showed any notice of its own, this one would be
        // replaced.
        NoticeService::instance().show("before");
        // An empty answer is how the fake stands for a dialog closed without choosing a file.
        f.dialog.answer.reset();
        QSignalSpy finished(vm.get(), &ReportActionRunner::actionFinished);
        vm->quickExport(Ct12Kv8ViewModel::Kv8);
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        // Cancelling counts as success, so the action reports true.
        QCOMPARE(finished.last().first().toBool(), true);
        QCOMPARE(f.dialog.calls.size(), 1);
        QCOMPARE(f.dialog.calls.first().proposedName, QString("CT12-KV8 - 05-2024.xlsx"));
        QCOMPARE(NoticeService::instance().text(), QString("before"));
        // Looks in the data folder for a workbook written in spite of the cancel.
        QVERIFY(QDir(f.dir.path()).entryList({"*.xlsx"}).isEmpty());
    }

    void unwritableTargetShowsTheErrorAndKeepsTheForm()
    {
        ReportFixture f;
        auto vm = f.open();
        Ct12Kv8FormModel* ct12 = vm->ct12();
        ct12->setValue(ct12->rowOf("C23"), "8");
        // The parent folder does not exist, so the write fails after the dialog has been answered.
        f.dialog.answer = f.dir.filePath("missing-folder/x.xlsx");
        QSignalSpy loaded(vm.get(), &Ct12Kv8ViewModel::loaded);
        vm->saveAndExport(Ct12Kv8ViewModel::Ct12);
        QVERIFY(ReportFixture::waitFinished(*vm));
        QVERIFY(!vm->isBusy());
        QVERIFY2(NoticeService::instance().text().startsWith("Lỗi: "),
                 qPrintable(NoticeService::instance().text()));
        // No reload follows a failed export; it would replace the typed values with the stored
        // ones.
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(ct12->value(ct12->rowOf("C23")), QString("8"));
    }

    void missingTemplateIsALoadError()
    {
        ReportFixture f(QStringLiteral("/nonexistent/Mau.xlsx"));
        // open() returns here as well, so loaded is emitted after a failed load and the screen
        // does not stay in its loading state.
        auto vm = f.open();
        QVERIFY(!vm->isLoading());
        QVERIFY(!vm->loadError().isEmpty());
        // Without the template there are no input cells to discover, so the form is empty.
        QCOMPARE(vm->ct12()->rowCount(), 0);
    }
};

// Runs with a core application only: the save dialog is faked and the view-model needs an event
// loop but no display.
QTEST_GUILESS_MAIN(TestCt12Kv8Screen)

#include "tst_ct12_kv8_screen.moc"
