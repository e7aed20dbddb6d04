// The officer's record tables: find a subject by the number on the card, read the grid,
// open the record, take the table out to Excel, change it there and bring it back.
#include "journeys/journey_app.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;
using namespace velmora::test;

class TstJourneyRecords : public QObject
{
    Q_OBJECT

    // The grid's search, typed as a person types it.
    static bool search(JourneyApp& app, const QString& text)
    {
        if (!app.click(QStringLiteral("Tìm kiếm...")))
            return false;
        app.type(text);
        return true;
    }

    // The first cell of the shown page whose text does not fit its column, or empty when
    // every one is whole. A column is capped at 320 px: longer texts are cut on purpose.
    static QString firstCutCell(JourneyApp& app, QQuickItem* grid)
    {
        for (QQuickItem* item : app.shownItems(grid)) {
            if (item->objectName().startsWith(QLatin1String("cell_")) &&
                item->width() + 0.5 < std::min(item->implicitWidth(), 320.0))
                return item->property("text").toString();
        }
        return {};
    }

private slots:
    // "Xuất Excel", the workbook changed by hand (one name, one new subject), "Nhập từ
    // Excel": the header counts the new subject and the open record shows the new name at
    // once, without leaving the tab.
    void importedWorkbookShowsAtOnce()
    {
        JourneyApp app;
        QVERIFY(app.signIn());
        const QList<Row> subjects = app.database().listRows(QStringLiteral("doi_tuong"));
        const QString count = QString::number(subjects.size());
        const Row person = subjects.at(11);
        const QString id = person.text(QStringLiteral("ĐDCN"));
        const QString name = person.text(QStringLiteral("Họ và tên"));

        QVERIFY(app.click(QStringLiteral("Đối tượng")));
        QVERIFY(app.waitFor(QStringLiteral("Đối tượng (") + count + QLatin1Char(')')));
        // The columns fit the first page as soon as it is shown: names and 12-digit numbers
        // are whole, not "079078900…".
        QQuickItem* grid = app.findObject(QStringLiteral("gridLoader"));
        QVERIFY(grid);
        QVERIFY(app.waitUntil([&] { return app.findObject(QStringLiteral("cell_0"), grid); }));
        QCOMPARE(firstCutCell(app, grid), QString());

        // The subject found by the number, opened from the grid.
        QVERIFY(search(app, id));
        QVERIFY(app.waitUntil([&] { return app.find(name, grid) != nullptr; }));
        QVERIFY(app.click(name, grid));
        QQuickItem* detail = app.findObject(QStringLiteral("rightSide"));
        QVERIFY(detail);
        QVERIFY(app.waitUntil([&] { return app.find(name, detail) != nullptr; }));

        // Out to Excel.
        const QString exported = app.answerSaveWith(QStringLiteral("doi-tuong.xlsx"));
        QVERIFY(app.click(QStringLiteral("Excel")));
        QVERIFY(app.click(QStringLiteral("Xuất Excel")));
        QVERIFY(app.waitUntil([&] { return QFileInfo(exported).size() > 0; }));

        // Changed as an officer changes it, in the spreadsheet program.
        const QString changed = app.scratch(QStringLiteral("doi-tuong-sua.xlsx"));
        const QString newName = QStringLiteral("Trần Thị Đổi Mới");
        const QString newId = QStringLiteral("079199001234");
        const QString newcomer = QStringLiteral("Lê Văn Mới Đến");
        const QString header = JourneyApp::python(
            QStringLiteral(
                "import sys, openpyxl\n"
                "src, dst, key, new_name, new_id, newcomer = sys.argv[1:]\n"
                "wb = openpyxl.load_workbook(src)\n"
                "ws = wb.worksheets[0]\n"
                "for r in range(1, 6):\n"
                "    heads = [c.value for c in ws[r]]\n"
                "    if 'ĐDCN' in heads:\n"
                "        break\n"
                "cols = {h: i + 1 for i, h in enumerate(heads) if h}\n"
                "k, n = cols['ĐDCN'], cols['Họ và tên']\n"
                "last = ws.max_row\n"
                "for row in range(r + 1, last + 1):\n"
                "    if str(ws.cell(row, k).value) == key:\n"
                "        ws.cell(row, n).value = new_name\n"
                "ws.cell(last + 1, k).value = new_id\n"
                "ws.cell(last + 1, n).value = newcomer\n"
                "wb.save(dst)\n"
                "print(r)\n"),
            {exported, changed, id, newName, newId, newcomer});
        QVERIFY2(!header.isEmpty(), "openpyxl could not change the exported workbook");
        QFile file(changed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        app.fileChooser.answer = {{QStringLiteral("doi-tuong-sua.xlsx"), file.readAll()}};

        // Back in.
        QVERIFY(app.click(QStringLiteral("Excel")));
        QVERIFY(app.click(QStringLiteral("Nhập từ Excel")));
        QVERIFY(app.waitForContaining(QStringLiteral("Đã thêm 1, cập nhật")));
        const QString newCount = QString::number(subjects.size() + 1);
        QVERIFY(app.waitFor(QStringLiteral("Đối tượng (") + newCount + QLatin1Char(')')));
        detail = app.findObject(QStringLiteral("rightSide"));
        QVERIFY(detail);
        QVERIFY(app.waitUntil([&] { return app.find(newName, detail) != nullptr; }));

        // And the rows are what the screen says.
        QCOMPARE(app.database().listRows(QStringLiteral("doi_tuong")).size(), subjects.size() + 1);
        const QList<Row> found =
            app.database().listRowsWhere(QStringLiteral("doi_tuong"), QStringLiteral("ĐDCN"), newId);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().text(QStringLiteral("Họ và tên")), newcomer);
    }
};

QTEST_MAIN(TstJourneyRecords)
#include "tst_journey_records.moc"
