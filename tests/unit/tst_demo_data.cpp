// The demo-data tool, run as the user runs it, on temporary folders.
#include "data/local_database.h"
#include "services/resident_stats.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace
{

// The -1 stays in place when no process was run, so such a result cannot pass for success (0) or a
// refusal (2).
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts a new process for each call and waits for it to end, so its database is closed before a
// test opens the same file.
Run runDemo(const QStringList& arguments)
{
#ifdef VELMORA_DEMO_EXECUTABLE
    QProcess process;
    process.start(QStringLiteral(VELMORA_DEMO_EXECUTABLE), arguments);
    // Allows five minutes. A tool that did not start also ends up here, and qFatal then stops the
    // whole program.
    if (!process.waitForFinished(300000))
        qFatal("velmora_demo did not finish");
    return Run{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
               QString::fromUtf8(process.readAllStandardError())};
#else
    // Keeps the file compiling when the tool is not built; initTestCase then skips the tests, so
    // this result is not checked.
    Q_UNUSED(arguments);
    return {};
#endif
}

} // namespace

class TestDemoData : public QObject
{
    Q_OBJECT

private slots:
    // A skip in this slot applies to the whole class, so no other slot needs the same check.
    void initTestCase()
    {
#ifndef VELMORA_DEMO_EXECUTABLE
        QSKIP("the demo tool is not part of this build");
#endif
    }

    void fillsEveryTable()
    {
        QTemporaryDir dir;
        // This subfolder does not exist yet, so the tool has to create it.
        const QString data = dir.filePath("data");
        const Run run = runDemo({"--data-dir", data, "--residents", "40", "--temporary", "40",
                                 "--declared", "5", "--subjects", "4", "--establishments", "3",
                                 "--houses", "2", "--rooms-per-house", "4", "--seed", "7"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        LocalDatabase database(QDir(data).filePath("velmora.db"));
        // The rooms follow from the arguments: 2 houses with 4 rooms each give 8. The other counts
        // are passed directly.
        const QList<QPair<QString, int>> counts{
            {"nk_thuong_tru", 40}, {"nk_tam_tru", 40}, {"nk_khai_bao", 5}, {"doi_tuong", 4},
            {"co_so", 3},          {"nt_houses", 2},  {"nt_rooms", 8}};
        for (const auto& [table, count] : counts)
            QCOMPARE(database.listRows(table).size(), count);
        const QList<Row> residents = database.listRows("nk_thuong_tru");
        const QRegularExpression dmy(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
        // One name outside ASCII is enough. The flag is collected over the rows because a single
        // name may have no accents.
        bool diacritics = false;
        for (const Row& row : residents) {
            QVERIFY2(dmy.match(row.text("Ngày sinh")).hasMatch(),
                     qPrintable(row.text("Ngày sinh")));
            // The bare name: the statistics put "Khu phố " in front of it.
            QVERIFY2(
                QRegularExpression(QStringLiteral("^[1-8]$")).match(row.text("Khu phố")).hasMatch(),
                qPrintable(row.text("Khu phố")));
            QVERIFY(!row.text("Dân tộc").isEmpty());
            QCOMPARE(row.text("Số Căn Cước/Số ĐDCN").size(), 12);
            diacritics =
                diacritics || row.text("Họ Tên").contains(QRegularExpression("[^\\x00-\\x7f]"));
        }
        QVERIFY(diacritics);
        QCOMPARE(residents.at(0).text("Mối quan hệ với chủ hộ"), QStringLiteral("Chủ hộ"));

        // Temporary stays speak the statuses the statistics count, and agree with their
        // end dates: some still valid, some run out.
        for (const Row& stay : database.listRows("nk_tam_tru")) {
            // A date that is not in day/month/year form gives an invalid QDate, which the next
            // check catches before the comparison.
            const QDate ends = QDate::fromString(stay.text("Ngày hết hạn tạm trú"), "dd/MM/yyyy");
            QVERIFY(ends.isValid());
            // The boundary is inclusive: a stay that ends on 01/01/2026 is still valid that day.
            QCOMPARE(stay.text("Tình trạng cư trú"),
                     ends >= QDate(2026, 1, 1) ? QStringLiteral("Còn thời hạn")
                                               : QStringLiteral("Hết hạn"));
        }
        // Uses the same day as the loop above, so the statistics and the stored statuses are
        // judged by one date. The valid count must lie strictly between 0 and 40, which proves
        // that both kinds occur.
        const ResidentStatistics stats = ResidentStats::load(database, QDate(2026, 1, 1));
        QCOMPARE(stats.temporary, 40);
        QVERIFY2(stats.temporaryValid > 0 && stats.temporaryValid < 40,
                 qPrintable(QString::number(stats.temporaryValid)));

        // Rental records hang together: ids in their forms, contracts of known tenants.
        const QList<Row> houses = database.listRows("nt_houses");
        QVERIFY(QRegularExpression("^[a-z0-9-]+-[0-9a-f]{8}$")
                    .match(houses.at(0).text("slug"))
                    .hasMatch());
        // Collected first, so that each contract below can be checked against the known tenants.
        QStringList tenantIds;
        for (const Row& tenant : database.listRows("nt_tenants")) {
            QVERIFY(
                QRegularExpression("^T[0-9a-f]{8}$").match(tenant.text("tenant_id")).hasMatch());
            tenantIds.append(tenant.text("tenant_id"));
        }
        const QList<Row> contracts = database.listRows("nt_contracts");
        // As many contracts as tenants; the loop then checks that each one names an existing
        // tenant.
        QCOMPARE(contracts.size(), tenantIds.size());
        for (const Row& contract : contracts) {
            QVERIFY(tenantIds.contains(contract.text("tenant_id")));
            QVERIFY(QRegularExpression("^C[0-9a-f]{8}$")
                        .match(contract.text("contract_id"))
                        .hasMatch());
        }

        // The same seed gives the same records.
        const QString again = dir.filePath("again");
        // Leaves out the other counts on purpose to the check: the residents' names must depend on
        // the seed, not on how many other records are requested.
        QCOMPARE(runDemo({"--data-dir", again, "--residents", "40", "--seed", "7"}).exitCode, 0);
        LocalDatabase second(QDir(again).filePath("velmora.db"));
        const QList<Row> secondResidents = second.listRows("nk_thuong_tru");
        // Compares by position, so it relies on both databases having 40 residents and listing
        // them in the same order.
        for (int i = 0; i < residents.size(); ++i)
            QCOMPARE(secondResidents.at(i).text("Họ Tên"), residents.at(i).text("Họ Tên"));
    }

    // It never writes where it was not sent.
    void refusesForeignFolders()
    {
        QTemporaryDir dir;
        // Without a data folder the tool must refuse with exit code 2 instead of choosing a place
        // itself.
        QCOMPARE(runDemo({"--residents", "5"}).exitCode, 2);

        QFile foreign(dir.filePath("luận văn.docx"));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.write("không được đụng vào");
        // Closed before the tool runs, so the file is complete on disk.
        foreign.close();
        const Run run = runDemo({"--data-dir", dir.path(), "--residents", "5"});
        QCOMPARE(run.exitCode, 2);
        // The message has to name the file that caused the refusal, and no database may be left
        // beside it.
        QVERIFY(run.err.contains(QStringLiteral("luận văn.docx")));
        QVERIFY(!QFile::exists(dir.filePath("velmora.db")));

        // Two more refusals with the same code: a data folder that is really a file, and a
        // negative count.
        QCOMPARE(runDemo({"--data-dir", foreign.fileName(), "--residents", "5"}).exitCode, 2);
        QCOMPARE(runDemo({"--data-dir", dir.filePath("x"), "--residents", "-3"}).exitCode, 2);
    }

    // A folder the application already uses gets more records.
    void addsToDataFolder()
    {
        QTemporaryDir dir;
        QCOMPARE(runDemo({"--data-dir", dir.path(), "--residents", "3", "--houses", "0"}).exitCode,
                 0);
        // The first run left velmora.db here, so the folder is no longer empty but is recognised
        // as the application's own. The second run adds to it, and 3 + 3 gives the 6 rows expected
        // below.
        QCOMPARE(runDemo({"--data-dir", dir.path(), "--residents", "3", "--houses", "0"}).exitCode,
                 0);
        LocalDatabase database(QDir(dir.path()).filePath("velmora.db"));
        QCOMPARE(database.listRows("nk_thuong_tru").size(), 6);
    }
};

// Supplies a main() without a GUI; the tool itself runs as a separate process.
QTEST_GUILESS_MAIN(TestDemoData)
#include "tst_demo_data.moc"
