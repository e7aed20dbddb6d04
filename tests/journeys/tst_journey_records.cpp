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

    // The shown names of the grid's page, top to bottom.
    static QStringList shownNames(JourneyApp& app, QQuickItem* grid)
    {
        QList<QQuickItem*> cells;
        for (QQuickItem* item : app.shownItems(grid)) {
            if (item->objectName() == QLatin1String("cell_0"))
                cells.append(item);
        }
        std::sort(cells.begin(), cells.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList names;
        for (QQuickItem* cell : cells)
            names.append(cell->property("text").toString());
        return names;
    }

    // The record form's line field whose label starts so ("Họ Tên *" for the required one).
    static bool clickField(JourneyApp& app, const QString& label)
    {
        return app.clickWhenStill([&] {
            QQuickItem* side = app.findObject(QStringLiteral("rightSide"));
            return side ? app.findContaining(label, side) : nullptr;
        });
    }

private slots:
    // Thường trú: a resident found by a name with its diacritics, the search cleared with
    // Escape, sorted by name both ways, the next page; a resident added, corrected, asked
    // to be deleted and kept ("Huỷ bỏ"), then deleted. The database follows every step.
    void residentsFromSearchToDelete()
    {
        JourneyApp app;
        QVERIFY(app.signIn());
        const QString table = QStringLiteral("nk_thuong_tru");
        const QList<Row> residents = app.database().listRows(table);
        const QString total = QString::number(residents.size());
        QVERIFY(app.waitFor(QStringLiteral("Thường trú (") + total + QLatin1Char(')')));
        QQuickItem* grid = app.findObject(QStringLiteral("gridLoader"));
        QVERIFY(grid);
        QVERIFY(app.waitUntil([&] { return !shownNames(app, grid).isEmpty(); }));

        // Search with the name's own letters, typed at once: the screen opens with the
        // keyboard in its search field.
        const QString name = residents.at(5).text(QStringLiteral("Họ Tên"));
        QVERIFY(name.toLatin1() != name.toUtf8()); // it has letters beyond ASCII
        QVERIFY(app.waitFocused(QStringLiteral("Tìm kiếm...")));
        app.type(name);
        // The resident is on the narrowed page (others may share a part of the name, or name
        // the resident in another column), and the pager no longer counts every record.
        const QString everyRecord = QStringLiteral("(") + total + QStringLiteral(" bản ghi)");
        QVERIFY(app.waitUntil([&] {
            return shownNames(app, grid).contains(name) && !app.findContaining(everyRecord, grid);
        }));
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitForContaining(everyRecord));

        // Born from a date picked with the keyboard only: "Bộ lọc", "Từ ngày sinh", thirty
        // years back with Shift+PageUp, Enter. Every row left is born on that day or later.
        QVERIFY(app.click(QStringLiteral("Bộ lọc")));
        QVERIFY(app.click(QStringLiteral("Từ ngày sinh")));
        QVERIFY(app.waitFor(QStringLiteral("Chọn ngày")));
        for (int year = 0; year < 30; ++year)
            app.press(Qt::Key_PageUp, Qt::ShiftModifier);
        app.press(Qt::Key_Return);
        QVERIFY(app.waitGone(QStringLiteral("Chọn ngày")));
        QQuickItem* from = app.findObject(QStringLiteral("dobFrom"));
        QVERIFY(from);
        const QDate bornFrom =
            QDate::fromString(from->property("value").toString(), QStringLiteral("dd/MM/yyyy"));
        QVERIFY2(bornFrom.isValid(), qPrintable(from->property("value").toString()));
        app.press(Qt::Key_Escape); // the filter panel closes
        QVERIFY(app.waitUntil([&] { return !app.findContaining(everyRecord, grid); }));
        QVERIFY(app.waitUntil([&] {
            const QList<QQuickItem*> shownItems = app.shownItems(grid);
            int rows = 0;
            for (QQuickItem* item : shownItems) {
                if (item->objectName() != QLatin1String("cell_1"))
                    continue;
                ++rows;
                const QDate born = QDate::fromString(item->property("text").toString(),
                                                     QStringLiteral("dd/MM/yyyy"));
                if (!born.isValid() || born < bornFrom)
                    return false;
            }
            return rows > 0;
        }));
        QVERIFY(app.click(QStringLiteral("Bộ lọc")));
        QVERIFY(app.click(QStringLiteral("Bỏ tất cả bộ lọc")));
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitForContaining(everyRecord));

        // Sorted by name, up then down; then the next page.
        QVERIFY(app.click(QStringLiteral("HỌ TÊN"), grid));
        QVERIFY(app.waitFor(QStringLiteral("arrow_upward")));
        const QString firstUp = shownNames(app, grid).value(0);
        QVERIFY(app.click(QStringLiteral("HỌ TÊN"), grid));
        QVERIFY(app.waitFor(QStringLiteral("arrow_downward")));
        QVERIFY(app.waitUntil([&] { return shownNames(app, grid).value(0) != firstUp; }));
        // And from the keyboard: the heading reached with Tab, Enter, then Space on it still.
        QVERIFY(app.tabTo(QStringLiteral("HỌ TÊN")));
        app.press(Qt::Key_Return);
        QVERIFY(app.waitFor(QStringLiteral("arrow_upward")));
        QVERIFY(app.waitFocused(QStringLiteral("HỌ TÊN")));
        app.press(Qt::Key_Space);
        QVERIFY(app.waitFor(QStringLiteral("arrow_downward")));
        QVERIFY(app.click(QStringLiteral("Trang sau")));
        QVERIFY(app.waitForContaining(QStringLiteral("Trang 2/")));

        // Added. Escape with the name typed asks before throwing it away; Escape again is
        // no, and the keyboard is back in the field, where Enter saves.
        const QString added = QStringLiteral("Phạm Thị Hành Trình");
        QVERIFY(app.click(QStringLiteral("Thêm mới")));
        QVERIFY(clickField(app, QStringLiteral("Họ Tên")));
        app.type(added);
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitFor(QStringLiteral("Bỏ các thay đổi chưa lưu?")));
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitGone(QStringLiteral("Bỏ các thay đổi chưa lưu?")));
        QVERIFY(app.waitFocused(QStringLiteral("Họ Tên *")));
        app.press(Qt::Key_Return);
        const QString oneMore = QString::number(residents.size() + 1);
        QVERIFY(app.waitFor(QStringLiteral("Thường trú (") + oneMore + QLatin1Char(')')));
        QCOMPARE(app.database().listRowsWhere(table, QStringLiteral("Họ Tên"), added).size(), 1);

        // Corrected: the saved record is open; "Sửa", the name typed over, "Lưu".
        const QString corrected = QStringLiteral("Phạm Thị Đã Sửa");
        QVERIFY(app.click(QStringLiteral("Sửa"), app.findObject(QStringLiteral("rightSide"))));
        QVERIFY(clickField(app, QStringLiteral("Họ Tên")));
        app.press(Qt::Key_A, Qt::ControlModifier);
        app.type(corrected);
        QVERIFY(app.click(QStringLiteral("Lưu")));
        QVERIFY(app.waitUntil([&] {
            return app.database()
                       .listRowsWhere(table, QStringLiteral("Họ Tên"), corrected)
                       .size() == 1;
        }));
        QCOMPARE(app.database().listRowsWhere(table, QStringLiteral("Họ Tên"), added).size(), 0);

        // Asked, kept; asked again, deleted. The answers are given with the keyboard: the
        // dialog's buttons are pressed by Enter and by Space.
        QVERIFY(app.click(QStringLiteral("Xoá"), app.findObject(QStringLiteral("rightSide"))));
        QVERIFY(app.waitFor(QStringLiteral("Xoá bản ghi?")));
        QVERIFY(app.tabTo(QStringLiteral("Huỷ bỏ")));
        app.press(Qt::Key_Return);
        QVERIFY(app.waitGone(QStringLiteral("Xoá bản ghi?")));
        QCOMPARE(app.database().listRowsWhere(table, QStringLiteral("Họ Tên"), corrected).size(),
                 1);
        QVERIFY(app.click(QStringLiteral("Xoá"), app.findObject(QStringLiteral("rightSide"))));
        QVERIFY(app.waitFor(QStringLiteral("Xoá bản ghi?")));
        QVERIFY(app.tabTo(QStringLiteral("Xoá")));
        app.press(Qt::Key_Space);
        QVERIFY(app.waitFor(QStringLiteral("Thường trú (") + total + QLatin1Char(')')));
        QCOMPARE(app.database().listRowsWhere(table, QStringLiteral("Họ Tên"), corrected).size(),
                 0);
    }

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
            QStringLiteral("import sys, openpyxl\n"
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
        const QList<Row> found = app.database().listRowsWhere(QStringLiteral("doi_tuong"),
                                                              QStringLiteral("ĐDCN"), newId);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().text(QStringLiteral("Họ và tên")), newcomer);

        // Done with the record: "Đóng" gives the grid its whole width back.
        QVERIFY(app.click(QStringLiteral("Đóng"), detail));
        QVERIFY(app.waitUntil([&] { return !app.findObject(QStringLiteral("rightSide")); }));
    }
};

QTEST_MAIN(TstJourneyRecords)
#include "tst_journey_records.moc"
