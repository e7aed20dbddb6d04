// The start-up window geometry and the Vietnamese words for system errors.
#include "data/local_database.h"
#include "data/errors.h"
#include "viewmodels/error_text.h"
#include "viewmodels/window_geometry.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include <new>

using namespace velmora;

// QtTest runs the private slots one after another on a single object. A slot named X_data fills a
// table, and X then runs once for each of its rows, fetching the columns by name, so a column name
// must match the QFETCH variable exactly. The write permission in LocalDatabase is the one piece
// of state that could leak from one slot to the next.
class TstShellPolish : public QObject
{
    Q_OBJECT

private slots:
    void firstGeometryFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        // 1366×768 less a 32 px panel: height shrinks so the frame fits, centred.
        QTest::newRow("1366x736 laptop") << QRect(0, 32, 1366, 736) << QRect(83, 72, 1200, 688);
        // A screen with room to spare gets the full 1200×780. The width is centred, (1920-1200)/2
        // = 360, while the top sits 16 px below the middle: (1050-780)/2 + 16 = 151.
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1050) << QRect(360, 151, 1200, 780);
        // Both sides shrink here: 1024-16 = 1008 and 700-48 = 652, which leaves 8 px at the left,
        // right and bottom and 40 px at the top.
        QTest::newRow("1024x700 never below minimum")
            << QRect(0, 0, 1024, 700) << QRect(8, 40, 1008, 652);
        // The size stops at 900×600 even though it overflows the screen. Centring would give x =
        // (800-900)/2 = -50, so the left edge is held at 0 to keep it on screen.
        QTest::newRow("smaller than the minimum")
            << QRect(0, 0, 800, 560) << QRect(0, 40, 900, 600);
        // The position must include the screen's own origin: 1920 + (1280-1200)/2 = 1960. Without
        // it the window would open on the first screen.
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QRect(1960, 138, 1200, 780);
    }
    void firstGeometryFitsTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(WindowGeometry::initial(available), expected);
    }

    void systemErrorsInVietnamese_data()
    {
        QTest::addColumn<QString>("technical");
        QTest::addColumn<QString>("starts");
        QTest::newRow("sqlite read-only") << "attempt to write a readonly database"
                                          << "Không ghi được vào thư mục dữ liệu";
        QTest::newRow("sqlite cannot open") << "unable to open database file"
                                            << "Không ghi được vào thư mục dữ liệu";
        // The path sits in the middle of this message, so it has to be recognised by the words
        // around it and not as one fixed string.
        QTest::newRow("qt not writable") << "Existing file /x/auth_session.json is not writable"
                                         << "Không ghi được vào thư mục dữ liệu";
        QTest::newRow("disk full") << "database or disk is full"
                                   << "Ổ đĩa đã đầy.";
        QTest::newRow("ENOSPC") << "No space left on device"
                                << "Ổ đĩa đã đầy.";
        QTest::newRow("locked") << "database is locked"
                                << "Dữ liệu đang được một chương trình khác";
        // Shares "database" and "disk" with the disk-full message above, so neither word alone may
        // decide which sentence is shown.
        QTest::newRow("malformed") << "database disk image is malformed"
                                   << "Tệp dữ liệu bị hỏng.";
        QTest::newRow("not a database") << "file is not a database"
                                        << "Tệp dữ liệu bị hỏng.";
        QTest::newRow("EACCES") << "Permission denied"
                                << "Tài khoản máy tính này không có quyền";
        QTest::newRow("ENOENT") << "No such file or directory"
                                << "Không tìm thấy tệp hoặc thư mục";
    }
    void systemErrorsInVietnamese()
    {
        QFETCH(QString, technical);
        QFETCH(QString, starts);
        const QString shown = userErrorText(technical);
        // Only the opening is compared, so the advice after it can be reworded without touching
        // the table.
        QVERIFY2(shown.startsWith(starts), qPrintable(shown));
        // The technical text stays, as a detail line for whoever helps.
        QVERIFY(shown.endsWith(QStringLiteral("\nChi tiết: ") + technical));
    }

    // Writes held for a damaged file fail as read-only: the officer is told of the hold, not
    // of the folder's permissions.
    void heldWritesSpeakOfTheHold()
    {
        // The flag must be off while userErrorText runs, because the same SQLite text gives the
        // folder sentence when writes are allowed.
        LocalDatabase::setWritesAllowed(false);
        const QString shown =
            userErrorText(QStringLiteral("Không lưu được: attempt to write a readonly database"));
        // Restored before the checks, since a failing QVERIFY2 leaves the slot at once and would
        // keep writes off for the slots that follow.
        LocalDatabase::setWritesAllowed(true);
        QVERIFY2(shown.startsWith(QStringLiteral("Không lưu được: Ứng dụng đang tạm dừng ghi vì "
                                                 "tệp dữ liệu có thể bị hỏng.")),
                 qPrintable(shown));
        QVERIFY(!shown.contains(QStringLiteral("quyền")));
    }

    // The words before the colon say what was being attempted and stay as they are. Only the
    // system part is replaced by a sentence, and only that part is repeated in the detail line.
    void ourContextStaysInFront()
    {
        const QString shown =
            userErrorText(QStringLiteral("Không xoá được phiên đăng nhập đã lưu: database is locked"));
        QVERIFY2(shown.startsWith(QStringLiteral(
                     "Không xoá được phiên đăng nhập đã lưu: Dữ liệu đang được một chương trình")),
                 qPrintable(shown));
        QVERIFY(shown.endsWith(QStringLiteral("\nChi tiết: database is locked")));
    }

    // A failure never reaches the officer as a class name: a bare one gets a sentence.
    void bareExceptionNamesInVietnamese_data()
    {
        QTest::addColumn<QString>("technical");
        QTest::newRow("std::exception") << "std::exception";
        QTest::newRow("std::bad_alloc") << "std::bad_alloc";
        QTest::newRow("Qt's wrapper") << "QUnhandledException";
        QTest::newRow("unknown") << "Unknown exception";
    }
    void bareExceptionNamesInVietnamese()
    {
        QFETCH(QString, technical);
        const QString shown = userErrorText(technical);
        QVERIFY2(shown.startsWith(QStringLiteral("Đã xảy ra lỗi ngoài dự kiến.")), qPrintable(shown));
        QVERIFY(shown.endsWith(QStringLiteral("\nChi tiết: ") + technical));
        // The text fed back already ends in a detail line with the class name; explaining it again
        // would stack a second sentence and a second detail.
        QCOMPARE(userErrorText(shown), shown); // shown again, said once
    }

    // What a caught failure says: ours its message, also when the thread pool wrapped it;
    // a library's bare class name a sentence.
    void caughtFailuresSpeakVietnamese()
    {
        // The exception is thrown on a pool thread and kept in the future, so it surfaces only at
        // waitForFinished. Catching std::exception by reference takes it whether it arrives as
        // itself or inside Qt's wrapper. If nothing were thrown, fromPool would stay empty and the
        // comparison would fail.
        QFuture<void> work = QtConcurrent::run(
            [] { throw IoError(QStringLiteral("Không ghi được tệp /x/y.xlsx: Permission denied")); });
        QString fromPool;
        try {
            work.waitForFinished();
        } catch (const std::exception& error) {
            fromPool = exceptionText(error);
        }
        QCOMPARE(fromPool, QStringLiteral("Không ghi được tệp /x/y.xlsx: Permission denied"));

        const QString library = exceptionText(std::bad_alloc());
        QVERIFY2(library.startsWith(QStringLiteral("Đã xảy ra lỗi ngoài dự kiến.")), qPrintable(library));
        QCOMPARE(exceptionText(std::runtime_error("database is locked")),
                 QStringLiteral("database is locked")); // explained once, where it is shown
    }

    // Text with no known system error in it comes back unchanged and without a detail line, and
    // empty text stays empty.
    void ourOwnMessagesPassThrough()
    {
        const QString ours = QStringLiteral("Tên tài khoản hoặc mật khẩu sai");
        QCOMPARE(userErrorText(ours), ours);
        QCOMPARE(userErrorText(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TstShellPolish)
#include "tst_shell_polish.moc"
