// Composition root: command line and data folder, the process-wide services, the
// phone server's unlock test, and the QML window.
#include "app/app_services.h"
#include "app/screenshot.h"
#include "viewmodels/auth_gate_view_model.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;

int main(int argc, char* argv[])
{
    // A QApplication (not a QGuiApplication): the native file dialogs live in Widgets.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    AppServices services(chooseDataDir(QApplication::arguments(), environment),
                         initialAdminPasswordFrom(environment));
    services.install();

    // Phones are served only while someone is signed in on this desktop.
    services.lanServer.setUnlockTest([&auth = services.auth] { return auth.isSignedIn(); });
    // Not awaited: the window comes up whether or not the server does.
    services.lanServer.start();

    AuthGateViewModel gate(services.auth, services.dataDir);
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("gate"), QVariant::fromValue(&gate)}});
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Velmora/Main.qml")));
    gate.init();
    if (const QString shot = screenshotPathFrom(QApplication::arguments()); !shot.isEmpty())
        scheduleScreenshot(engine, shot);
    return QApplication::exec();
}
