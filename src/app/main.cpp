// Composition root: command line and data folder, the process-wide services, the
// phone server's unlock test, and the QML window.
#include "app/admin_recovery.h"
#include "app/app_services.h"
#include "app/screenshot.h"
#include "app/single_instance.h"
#include "services/app_version.h"
#include "services/backup/restore.h"
#include "services/secure_token.h"
#include "viewmodels/auth_gate_view_model.h"
#include "viewmodels/backup/backup_view_model.h"
#include "viewmodels/backup/data_integrity.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/screen_route.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;

int main(int argc, char* argv[])
{
    QElapsedTimer clock;
    clock.start();
    installWarningCounter();

    // Administrator recovery is a terminal command: no window, no display needed.
    if (std::any_of(argv + 1, argv + argc, [](const char* argument) {
            return wantsAdminPasswordReset({QString::fromLocal8Bit(argument)});
        })) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
        QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
        QCoreApplication::setApplicationVersion(applicationVersion());
        TerminalPasswordPrompt prompt;
        QTextStream out(stdout);
        QTextStream err(stderr);
        return resetAdminPassword(
            chooseDataDir(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment()),
            prompt, out, err);
    }

    // A QApplication (not a QGuiApplication): the native file dialogs live in Widgets.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    // The about page shows it as Qt.application.version.
    QApplication::setApplicationVersion(applicationVersion());
    // The installed menu entry, velmora.desktop: the desktop ties the window to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    applyApplicationLook();

    const QStringList arguments = QApplication::arguments();
    const ScreenRunOptions run = screenRunOptionsFrom(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString dataDir = chooseDataDir(arguments, environment);
    std::optional<QString> adminPassword = initialAdminPasswordFrom(environment);

    // "--screen NAME" opens a screen on a throwaway data folder with a random
    // administrator password, so nothing real is touched and nothing is built in.
    std::unique_ptr<QTemporaryDir> scratch;
    if (!run.screen.isEmpty()) {
        if (!knownScreens().contains(run.screen)) {
            std::fprintf(stderr, "unknown screen %s; known: %s\n", qPrintable(run.screen),
                         qPrintable(knownScreens().join(QStringLiteral(", "))));
            return 64;
        }
        scratch = std::make_unique<QTemporaryDir>();
        dataDir = scratch->filePath(QStringLiteral("data"));
        adminPassword = secure_token::generateUrlSafeToken(16);
        if (run.screen == QLatin1String("first-run")) {
            adminPassword.reset();
        } else if (run.screen == QLatin1String("error")) {
            // A file where the data folder's parent should be: the folder cannot be made.
            QFile blocker(scratch->filePath(QStringLiteral("blocker")));
            blocker.open(QIODevice::WriteOnly);
            dataDir = scratch->filePath(QStringLiteral("blocker/data"));
        }
        ScreenRoute::instance().setRequested(run.screen);
    }

    // Everything that holds the data folder lives in here: when it returns, the database
    // is closed and the lock released, so a restart can take the folder over.
    auto runWindow = [&]() -> int {
        // A folder its owner made read-only is opened as it stands: no lock file, no clean-up,
        // no restore, no phone server, nothing written (a second copy reading it harms none).
        const bool readOnlyFolder = LocalDatabase::isReadOnlyFolder(dataDir);
        // One copy per data folder, before anything opens the database.
        SingleInstance instance(dataDir);
        switch (readOnlyFolder ? SingleInstance::Outcome::First : instance.acquire()) {
        case SingleInstance::Outcome::First:
            break;
        case SingleInstance::Outcome::Handed:
            std::printf("Velmora đang chạy với thư mục dữ liệu này; cửa sổ đó đã được đưa lên "
                        "trước.\n");
            return 0;
        case SingleInstance::Outcome::Refused:
        case SingleInstance::Outcome::Blocked: {
            const QString text = instance.blockedText().isEmpty()
                                     ? SingleInstance::refusalText(dataDir)
                                     : instance.blockedText();
            std::fprintf(stderr, "%s\n", qPrintable(text));
            if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                QMessageBox::warning(nullptr, QStringLiteral("Velmora"), text);
            return 3;
        }
        }

        // Our own leftovers of a crash go first, then a restore checked in the last run takes
        // its place before anything opens the database.
        QString restoredNotice;
        if (readOnlyFolder) {
            DataIntegrity::instance().holdForReadOnlyFolder();
            if (backup::hasPendingRestore(dataDir))
                restoredNotice = QStringLiteral("Chưa khôi phục được dữ liệu từ bản sao lưu vì "
                                                "thư mục dữ liệu chỉ cho phép đọc.");
        } else {
            backup::cleanLeftovers(dataDir);
        }
        if (!readOnlyFolder && backup::hasPendingRestore(dataDir)) {
            try {
                const QString aside = backup::applyPendingRestore(dataDir);
                restoredNotice =
                    QStringLiteral("Đã khôi phục dữ liệu từ bản sao lưu. Dữ liệu trước "
                                   "đó được giữ trong thư mục %1.")
                        .arg(aside);
                std::printf("%s\n", qPrintable(restoredNotice));
            } catch (const backup::BackupError& error) {
                const bool interrupted = error.kind() == backup::BackupError::Kind::Interrupted;
                const QString text =
                    interrupted ? QStringLiteral("Chưa khôi phục xong dữ liệu từ bản sao lưu; "
                                                 "lần khởi động sau sẽ làm tiếp. %1")
                                      .arg(error.message())
                                : QStringLiteral("Chưa khôi phục được dữ liệu từ bản sao lưu; "
                                                 "ứng dụng mở dữ liệu hiện tại, không có gì "
                                                 "bị thay đổi. %1")
                                      .arg(error.message());
                std::fprintf(stderr, "%s\n", qPrintable(text));
                if (interrupted) {
                    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                        QMessageBox::warning(nullptr, QStringLiteral("Velmora"), text);
                    return 4;
                }
                // Everything is back as it was: the officer works on the current data.
                restoredNotice = text;
            }
        }

        AppServices services(dataDir, adminPassword);
        services.install();

        // The data file's check runs on the pool while the window comes up. A new folder has
        // nothing to check yet.
        if (QFileInfo(services.database.filePath()).size() > 0)
            DataIntegrity::instance().check(services.database.filePath());

        // Phones are served only while someone is signed in on this desktop.
        services.lanServer.setUnlockTest([&auth = services.auth] { return auth.isSignedIn(); });
        // Not awaited: the window comes up whether or not the server does.
        if (!run.active() && !readOnlyFolder)
            services.lanServer.start();

        AuthGateViewModel gate(services.auth, services.dataDir);
        QQmlApplicationEngine engine;
        engine.setInitialProperties({{QStringLiteral("gate"), QVariant::fromValue(&gate)}});
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
            [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        engine.load(QUrl(QStringLiteral("qrc:/Velmora/Main.qml")));
        if (engine.rootObjects().isEmpty())
            return 1;
        if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first())) {
            instance.setRaiseHandler([window] {
                if (window->visibility() == QWindow::Minimized)
                    window->showNormal();
                window->show();
                window->raise();
                window->requestActivate();
                std::printf("raised by a second start\n");
                std::fflush(stdout);
            });
        }
        gate.init();
        if (!restoredNotice.isEmpty())
            NoticeService::instance().show(restoredNotice, 10000);

        std::unique_ptr<ScreenRun> screenRun;
        if (run.active())
            screenRun = std::make_unique<ScreenRun>(engine, gate, services.auth, run,
                                                    adminPassword.value_or(QString()), clock);
        const int code = QApplication::exec();
        // Nothing that runs on the pool outlives what it reports to: it ends while the
        // window's view-models and the services are all still there. Left to the
        // application object, the wait would come after every one of them is gone.
        AppServices::awaitPooledWork();
        return code;
    };
    const int code = runWindow();
    if (code == 0 && BackupViewModel::restartRequested()) {
        // A checked restore waits in the data folder: the next start puts it in place.
        QThreadPool::globalInstance()->waitForDone();
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments.mid(1)))
            std::fprintf(stderr, "could not start again; start Velmora to finish the restore\n");
    }
    return code;
}