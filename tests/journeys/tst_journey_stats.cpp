// The officer reads the residents' statistics, then fills this month's CT12 report: a letter
// typed in a number cell is refused where it is typed, and "Lưu & Xuất" (Enter in a cell)
// saves a workbook in which the typed figure is a number, as the ward's office reads it.
#include "journeys/journey_app.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;
using namespace velmora::test;

class TstJourneyStats : public QObject
{
    Q_OBJECT

    // The figure under a caption of section I, as it reads on screen.
    static QString figure(JourneyApp& app, const QString& caption)
    {
        QQuickItem* label = app.waitFor(caption);
        QQuickItem* value =
            label ? app.findObject(QStringLiteral("statValue"), label->parentItem()) : nullptr;
        return value ? value->property("text").toString() : QString();
    }

private slots:
    void statisticsThenTheCt12Report()
    {
        JourneyApp app;
        QVERIFY(app.signIn());
        QVERIFY(app.click(QStringLiteral("Thống kê Nhân khẩu")));

        // The demo data speaks the values the rules read: some stays are still running.
        QVERIFY(app.waitUntil(
            [&] { return figure(app, QStringLiteral("TT CÒN THỜI HẠN")).toInt() > 0; }));
        QVERIFY(figure(app, QStringLiteral("TẠM TRÚ")).toInt() >
                figure(app, QStringLiteral("TT CÒN THỜI HẠN")).toInt()); // and some have ended

        QVERIFY(app.click(QStringLiteral("Nhập CT12")));
        // By keyboard from the period field, which has it on opening, to the first cell the
        // officer types in (the computed ones are passed over by reading them only).
        QVERIFY(app.waitFor(QStringLiteral("Kỳ báo cáo (mm/yyyy)")));
        QString cell;
        for (int tab = 0; tab < 20 && cell.isEmpty(); ++tab) {
            app.press(Qt::Key_Tab);
            QQuickItem* at = app.focused();
            for (; at && !at->objectName().startsWith(QStringLiteral("field_")); at = at->parentItem()) {
            }
            if (at && !at->property("readOnly").toBool())
                cell = at->objectName().mid(6);
        }
        QVERIFY2(!cell.isEmpty(), qPrintable(app.screenText()));
        app.press(Qt::Key_A, Qt::ControlModifier);
        app.type(QStringLiteral("4x"));
        QVERIFY(app.waitFor(QStringLiteral("Chỉ được nhập số.")));
        app.type(QStringLiteral("2"));
        QCOMPARE(app.findObject(QStringLiteral("field_") + cell)->property("text").toString(),
                 QStringLiteral("42"));

        const QString saved = app.answerSaveWith(QStringLiteral("ct12.xlsx"));
        app.press(Qt::Key_Return);
        QVERIFY2(app.waitForContaining(QStringLiteral("Đã lưu")), qPrintable(app.screenText()));
        QVERIFY(app.waitUntil([&] { return QFileInfo(saved).size() > 0; }));
        const QString read = JourneyApp::python(QStringLiteral(R"py(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
v = ws[sys.argv[2]].value
print(type(v).__name__, v)
)py"),
                                                {saved, cell});
        QCOMPARE(read.trimmed(), QStringLiteral("int 42"));
    }
};

QTEST_MAIN(TstJourneyStats)
#include "tst_journey_stats.moc"
