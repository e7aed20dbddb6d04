#include "common/fake_save_dialog.h"
#include "common/xlsx_oracle.h"
#include "data/errors.h"
#include "platform/qt_save_dialog.h"
#include "services/excel/file_share.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace velmora;

class TestFileShare : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void titleAndProposedName_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("title");
        QTest::newRow("no subject") << ""
                                    << "Lưu văn bản";
        QTest::newRow("subject") << "Biên bản vi phạm"
                                 << "Biên bản vi phạm";
    }
    void titleAndProposedName()
    {
        QFETCH(QString, subject);
        QFETCH(QString, title);
        test::FakeSaveDialog dialog;
        saveAndShareBytes(dialog, "bytes", "Mau nhap Đối tượng.xlsx", subject);
        QCOMPARE(dialog.calls.size(), 1);
        QCOMPARE(dialog.calls.at(0).title, title);
        QCOMPARE(dialog.calls.at(0).proposedName, QStringLiteral("Mau nhap Đối tượng.xlsx"));
        QCOMPARE(dialog.calls.at(0).bytes, QByteArray("bytes"));
    }

    // Cancel writes nothing; a dialog that did not store the bytes gets them written;
    // one that stored its own content keeps it.
    void writesOnlyWhenNeeded_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("dialogWrites");
        QTest::addColumn<QByteArray>("onDisk"); // empty: no file
        QTest::newRow("cancelled") << true << false << QByteArray();
        QTest::newRow("dialog did not write") << false << false << QByteArray("workbook");
        QTest::newRow("dialog wrote") << false << true << QByteArray("written by dialog");
    }
    void writesOnlyWhenNeeded()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, dialogWrites);
        QFETCH(QByteArray, onDisk);
        const QString path = dir_.filePath(QStringLiteral("%1.xlsx").arg(QTest::currentDataTag()));
        test::FakeSaveDialog dialog;
        if (!cancel)
            dialog.answer = path;
        dialog.writesBytes = dialogWrites;
        dialog.bytesItWrites = "written by dialog";
        saveAndShareBytes(dialog, "workbook", "a.xlsx");
        QCOMPARE(QFile::exists(path), !onDisk.isEmpty());
        QCOMPARE(test::readFileBytes(path), onDisk);
    }

    void failedWriteRaises()
    {
        test::FakeSaveDialog dialog;
        dialog.answer = dir_.filePath("missing-folder/a.xlsx");
        QVERIFY_THROWS_EXCEPTION(IoError, saveAndShareBytes(dialog, "x", "a.xlsx"));
    }

    void installedDialog()
    {
        test::FakeSaveDialog dialog;
        dialog.answer = dir_.filePath("installed.xlsx");
        SaveDialog::installInstance(&dialog);
        saveAndShareBytes("abc", "installed.xlsx");
        SaveDialog::installInstance(nullptr);
        QCOMPARE(test::readFileBytes(dir_.filePath("installed.xlsx")), QByteArray("abc"));
    }

    // The Qt dialog stores the bytes itself, so replacing an existing file the user
    // chose really replaces it.
    void qtDialogReplacesExistingFile()
    {
        const QString path = dir_.filePath("existing.xlsx");
        test::writeFile(path, "old content");
        QTimer::singleShot(0, this, [path]() { answerDialog(path); });
        QtSaveDialog dialog;
        saveAndShareBytes(dialog, "new content", "existing.xlsx", "Xuất Excel");
        QCOMPARE(test::readFileBytes(path), QByteArray("new content"));
    }

    void qtDialogCancelled()
    {
        const QString path = dir_.filePath("never.xlsx");
        QTimer::singleShot(0, this, []() { answerDialog({}); });
        QtSaveDialog dialog;
        saveAndShareBytes(dialog, "x", "never.xlsx");
        QVERIFY(!QFile::exists(path));
    }

private:
    // Finds the open file dialog and accepts path, or rejects it when path is empty;
    // keeps trying until the dialog shows up.
    static void answerDialog(const QString& path)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            QCOMPARE(dialog->windowTitle().isEmpty(), false);
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->setOption(QFileDialog::DontConfirmOverwrite);
                dialog->selectFile(path);
                QMetaObject::invokeMethod(dialog, "accept");
            }
            return;
        }
        QTimer::singleShot(20, [path]() { answerDialog(path); });
    }
};

QTEST_MAIN(TestFileShare)
#include "tst_file_share.moc"
