#include "common/test_support.h"
#include "services/ct12_kv8_service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace velmora;
using velmora::test::await;
using velmora::test::TempStore;

namespace
{

const QString assetPath =
    QStringLiteral(VELMORA_SOURCE_DIR "/assets/nhan_khau/Mau - CT12 - KV8.xlsx");

// One row of a CSV file as LibreOffice writes it (quotes only around fields that need them).
QStringList csvFields(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar ch = line.at(i);
        if (quoted) {
            if (ch == '"' && i + 1 < line.size() && line.at(i + 1) == '"')
                field += '"', ++i;
            else if (ch == '"')
                quoted = false;
            else
                field += ch;
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.append(field);
            field.clear();
        } else {
            field += ch;
        }
    }
    fields.append(field);
    return fields;
}

QList<QStringList> readCsv(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        rows.append(csvFields(line.trimmed()));
    return rows;
}

} // namespace

// LibreOffice opens a filled report, recalculates it and shows the typed values and the
// totals that depend on them.
class TstCt12Kv8LibreOffice : public QObject
{
    Q_OBJECT

    QString soffice_;
    QTemporaryDir work_;

    // Converts with a profile folder of its own; soffice exits 0 even when it fails, so
    // the caller checks the output file.
    void convert(const QString& input, const QString& filter, const QString& outDir)
    {
        QProcess process;
        process.start(soffice_, {"-env:UserInstallation=file://" + work_.filePath("profile"),
                                 "--headless", "--convert-to", filter, "--outdir", outDir, input});
        QVERIFY(process.waitForFinished(120000));
    }

private slots:
    void initTestCase()
    {
        soffice_ = QStandardPaths::findExecutable("soffice");
        if (soffice_.isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
    }

    void recalculatesTotalsOfAFilledReport()
    {
        // A template saved by a spreadsheet program carries cached formula results (all
        // zero here); the filled report must not show them.
        const QString resavedDir = work_.filePath("resaved");
        QDir().mkpath(resavedDir);
        QFile::copy(assetPath, work_.filePath("template.xlsx"));
        convert(work_.filePath("template.xlsx"), "xlsx:Calc Office Open XML", resavedDir);
        QFile resaved(resavedDir + "/template.xlsx");
        QVERIFY2(resaved.open(QIODevice::ReadOnly), "LibreOffice did not write the workbook");

        TempStore store;
        for (const char* household : {"HS-1", "HS-1", "HS-2"})
            store.database.insertRow("nk_thuong_tru", {{"Số hồ sơ cư trú", household}});
        Ct12Kv8Service service(store.dir.path(), store.database,
                               Ct12Kv8Service::TemplateBytes{resaved.readAll()});
        await(service.submitCt12(
            "06/2024", {{"B45", "2"}, {"C45", "3"}, {"E45", "4,5"}, {"G45", "5"}, {"C12", "1"}}));
        const QByteArray bytes = await(service.submitKv8("06/2024", {{"B12", "7"}, {"E12", "2"}}));

        const QString filled = work_.filePath("filled.xlsx");
        QFile out(filled);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        // Every sheet to its own CSV file: the last token (-1) of the filter options.
        const QString csvDir = work_.filePath("csv");
        QDir().mkpath(csvDir);
        convert(filled,
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                csvDir);
        const QList<QStringList> ct12 = readCsv(csvDir + "/filled-CT12.csv");
        const QList<QStringList> kv8 = readCsv(csvDir + "/filled-KV8.csv");
        QVERIFY2(ct12.size() > 69 && kv8.size() > 47, "LibreOffice did not write the CSV files");

        auto at = [](const QList<QStringList>& rows, int row, int column) {
            return rows.value(row - 1).value(column - 1);
        };
        QCOMPARE(at(ct12, 6, 1), QStringLiteral("Báo cáo: 06/2024"));
        QCOMPARE(at(ct12, 45, 2), QStringLiteral("2"));
        QCOMPARE(at(ct12, 45, 5), QStringLiteral("4.5"));
        QCOMPARE(at(ct12, 45, 8), QStringLiteral("12.5")); // =C45+E45+G45
        QCOMPARE(at(ct12, 14, 2), QStringLiteral("2"));    // households
        QCOMPARE(at(ct12, 14, 3), QStringLiteral("3"));    // residents
        QCOMPARE(at(ct12, 13, 3), QStringLiteral("2"));    // change: C14 − the saved C12
        QCOMPARE(at(ct12, 14, 6), QStringLiteral("3"));    // under 14: C14 − E14
        QCOMPARE(at(kv8, 12, 2), QStringLiteral("7"));
        QCOMPARE(at(kv8, 12, 12), QStringLiteral("9")); // the KV8 row total
        QCOMPARE(at(kv8, 47, 2), QStringLiteral("2"));  // ='CT12'!B14
        QCOMPARE(at(kv8, 47, 3), QStringLiteral("3"));  // ='CT12'!C14
        QCOMPARE(at(kv8, 47, 7), QStringLiteral("3"));  // ='CT12'!C45
    }

    // A period and a value holding characters XML cannot carry: the report stays a valid
    // workbook whose every row LibreOffice shows, with the texts as typed.
    void opensAReportWithCharactersXmlCannotCarry()
    {
        TempStore store;
        Ct12Kv8Service service(store.dir.path(), store.database, assetPath);
        await(service.submitCt12(QStringLiteral("06/2024\u0001"), {{"C12", "1"}}));
        const QByteArray bytes = await(service.submitKv8(
            QStringLiteral("06/2024\u0001"),
            {{"B12", "7"}, {"B120", QStringLiteral("a\uFFFFb\u001Fc")}, {"E12", "2"}}));
        const QString filled = work_.filePath("escaped.xlsx");
        QFile out(filled);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const QString csvDir = work_.filePath("csv-escaped");
        QDir().mkpath(csvDir);
        convert(filled,
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                csvDir);
        const QList<QStringList> ct12 = readCsv(csvDir + "/escaped-CT12.csv");
        const QList<QStringList> kv8 = readCsv(csvDir + "/escaped-KV8.csv");
        QVERIFY2(ct12.size() > 69 && kv8.size() > 120, "LibreOffice did not write every row");
        QCOMPARE(ct12.at(5).value(0), QStringLiteral("Báo cáo: 06/2024\u0001"));
        QCOMPARE(kv8.at(11).value(1), QStringLiteral("7"));
        QCOMPARE(kv8.at(11).value(11), QStringLiteral("9")); // the row total after the cell
        QCOMPARE(kv8.at(119).value(1), QStringLiteral("a\uFFFFb\u001Fc"));
    }
};

QTEST_GUILESS_MAIN(TstCt12Kv8LibreOffice)
#include "tst_ct12_kv8_libreoffice.moc"
