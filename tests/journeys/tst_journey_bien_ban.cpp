// The officer makes official records on the "Biên bản" tab: picks a template, fills it
// from a person found by the search, and saves the DOCX. Whatever the order of the
// clicks, the saved file is the template he picked, with that person's values.
#include "common/bien_ban_support.h"
#include "journeys/journey_app.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;
using namespace velmora::test;

class TstJourneyBienBan : public QObject
{
    Q_OBJECT

    struct Template {
        QString label;
        QString line; // a line only this template has
    };

    // The library's tab, with a template of the officer's own uploaded beside the two
    // built in: the file chooser brings the DOCX, the name dialog takes the proposed name.
    static bool openLibraryWithUpload(JourneyApp& app, const Template& own)
    {
        if (!app.find(QStringLiteral("MẪU VĂN BẢN")) &&
            (!app.click(QStringLiteral("Biên bản")) || !app.waitFor(QStringLiteral("MẪU VĂN BẢN"))))
            return false;
        app.fileChooser.answer = {
            {own.label + QStringLiteral(".docx"),
             minimalDocx({QStringLiteral("BIÊN BẢN"), own.line,
                          QStringLiteral("Họ và tên: «HoTen»; giới tính: «GioiTinh».")})}};
        if (!app.click(QStringLiteral("Tải mẫu riêng")) || !app.waitFor(QStringLiteral("Tên mẫu")))
            return false;
        return app.click(QStringLiteral("Lưu")) && app.waitFor(own.label) != nullptr;
    }

    // Picks the template, finds the person by the number on the card, applies the first
    // result with Enter and saves; the path written, or empty.
    static QString fillAndSave(JourneyApp& app, const Template& picked, const QString& personId,
                               const QString& personName, const QString& fileName)
    {
        // The row in the list, not the open form's title of the same name.
        if (!app.click(picked.label, app.findObject(QStringLiteral("libraryList"))))
            return {};
        return fillOpenFormAndSave(app, personId, personName, fileName);
    }

    static QString fillOpenFormAndSave(JourneyApp& app, const QString& personId,
                                       const QString& personName, const QString& fileName)
    {
        if (!app.waitFor(QStringLiteral("Tạo văn bản")))
            return {};
        if (!app.click(QStringLiteral("Tên, số CCCD, số điện thoại...")))
            return {};
        app.type(personId);
        // The result row (the notice of an earlier fill names the person too).
        if (!app.waitFor(personName + QStringLiteral(" (") + personId + QLatin1Char(')')))
            return {};
        app.press(Qt::Key_Return);
        // The person's name is in the document's preview.
        QQuickItem* form = app.findObject(QStringLiteral("bienBanFormScreen"));
        if (!form ||
            !app.waitUntil([&] { return app.findContaining(personName, form) != nullptr; }))
            return {};
        const QString path = app.answerSaveWith(fileName);
        const qsizetype before = app.saveDialog.calls.size();
        if (!app.click(QStringLiteral("Tạo văn bản")) ||
            !app.waitUntil([&] { return app.saveDialog.calls.size() > before; }) ||
            !app.waitUntil([&] { return QFileInfo(path).size() > 0; }))
            return {};
        return path;
    }

    // A folder of the library holding one upload of its own: "Thư mục mới", the name, "Lưu";
    // "Tải mẫu riêng"; "Chuyển vào thư mục" and the folder in the sheet.
    static bool folderWith(JourneyApp& app, const QString& folder, const Template& own)
    {
        if (!app.click(QStringLiteral("Thư mục mới")) || !app.waitUntil([&] {
                return app.focused() &&
                       JourneyApp::namesOf(app.focused()).contains(QStringLiteral("Tên thư mục"));
            }))
            return false;
        app.type(folder);
        if (!app.click(QStringLiteral("Lưu")) || !app.waitForContaining(folder.toUpper()))
            return false;
        if (!openLibraryWithUpload(app, own))
            return false;
        // The upload waits under "CHƯA PHÂN LOẠI", the last card of the list.
        return app.click(QStringLiteral("Chuyển vào thư mục")) && app.click(folder) &&
               app.waitForContaining(folder.toUpper() + QStringLiteral(" (1)"));
    }

private slots:
    // One template, another, a third, then the first again: each saved file is the one
    // picked, proposed under its own name, filled with the person.
    void eachPickFillsThePickedTemplate()
    {
        JourneyApp app;
        QVERIFY(app.signIn());
        const Template camHoa{QStringLiteral("Biên bản cảm hóa giáo dục"),
                              QStringLiteral("Về việc cảm hóa, giáo dục đối tượng")};
        const Template xetNghiem{QStringLiteral("Biên bản xét nghiệm ma túy"),
                                 QStringLiteral("Xét nghiệm chất ma túy trong cơ thể")};
        const Template own{QStringLiteral("Biên bản làm việc tại nhà"),
                           QStringLiteral("Về việc làm việc tại nơi cư trú")};
        QVERIFY(openLibraryWithUpload(app, own));

        const Row person = app.database().listRows(QStringLiteral("doi_tuong")).at(7);
        const QString name = person.text(QStringLiteral("Họ và tên"));
        const QString id = person.text(QStringLiteral("ĐDCN"));
        QVERIFY(!name.isEmpty() && !id.isEmpty());

        const QList<Template> order{camHoa, xetNghiem, own, camHoa};
        for (int i = 0; i < order.size(); ++i) {
            const Template& picked = order.at(i);
            const QString path =
                fillAndSave(app, picked, id, name, QStringLiteral("ban-%1.docx").arg(i));
            QVERIFY2(!path.isEmpty(), qPrintable(picked.label));
            QCOMPARE(app.saveDialog.calls.last().proposedName,
                     QString(picked.label).replace(QLatin1Char(' '), QLatin1Char('_')) +
                         QStringLiteral(".docx"));
            const QString text = JourneyApp::docxText(path);
            QVERIFY2(text.contains(picked.line), qPrintable(picked.label + "\n" + text));
            for (const Template& other : order) {
                if (other.label != picked.label)
                    QVERIFY2(!text.contains(other.line), qPrintable(picked.label + "\n" + text));
            }
            QVERIFY2(text.contains(QStringLiteral("Họ và tên: ") + name + QLatin1Char(';')),
                     qPrintable(text));
        }
    }

    // "Tạo hàng loạt cho 1 người" on one folder, the other, then the first again: each
    // saved file is made from the folder named in the pane's header.
    void eachFolderMakesItsOwnDocuments()
    {
        JourneyApp app;
        QVERIFY(app.signIn());
        QVERIFY(app.click(QStringLiteral("Biên bản")));
        QVERIFY(app.waitFor(QStringLiteral("MẪU VĂN BẢN")));
        const QList<QPair<QString, Template>> folders{
            {QStringLiteral("Hồ sơ tháng năm"),
             {QStringLiteral("Biên bản giao nhận"), QStringLiteral("Về việc giao nhận giấy tờ")}},
            {QStringLiteral("Hồ sơ tháng sáu"),
             {QStringLiteral("Biên bản vi phạm"), QStringLiteral("Về việc vi phạm hành chính")}}};
        for (const auto& [folder, own] : folders)
            QVERIFY2(folderWith(app, folder, own), qPrintable(folder));

        const Row person = app.database().listRows(QStringLiteral("doi_tuong")).at(3);
        const QString name = person.text(QStringLiteral("Họ và tên"));
        const QString id = person.text(QStringLiteral("ĐDCN"));
        const QList<int> order{0, 1, 0};
        for (int i = 0; i < order.size(); ++i) {
            const auto& [folder, own] = folders.at(order.at(i));
            QQuickItem* header = app.findObject(QStringLiteral("folderHeader_") + folder);
            QVERIFY(header);
            QVERIFY(app.click(QStringLiteral("Tuỳ chọn thư mục"), header));
            QVERIFY(app.click(QStringLiteral("Tạo hàng loạt cho 1 người")));
            QVERIFY(app.waitUntil([&] {
                QQuickItem* title = app.findObject(QStringLiteral("formPaneTitle"));
                return title && title->property("text").toString() == folder;
            }));
            const QString path =
                fillOpenFormAndSave(app, id, name, QStringLiteral("thu-muc-%1.docx").arg(i));
            QVERIFY2(!path.isEmpty(), qPrintable(folder));
            QCOMPARE(app.saveDialog.calls.last().proposedName,
                     QString(folder).replace(QLatin1Char(' '), QLatin1Char('_')) +
                         QStringLiteral(".docx"));
            const QString text = JourneyApp::docxText(path);
            QVERIFY2(text.contains(own.line), qPrintable(folder + "\n" + text));
            QVERIFY2(text.contains(QStringLiteral("Họ và tên: ") + name + QLatin1Char(';')),
                     qPrintable(text));
        }
    }
};

QTEST_MAIN(TstJourneyBienBan)
#include "tst_journey_bien_ban.moc"
