// Runs the Qt Quick tests of the screens (tests/qml/tst_*.qml) offscreen against real
// services on a temporary data folder: "admin" and an ordinary user "canbo.ha" exist.
#include "app/app_services.h"
#include "common/test_support.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;

// Signs users in and out for the tests, as the sign-in screen would.
class QmlTestSupport : public QObject
{
    Q_OBJECT

public:
    static inline const QString password = QStringLiteral("matkhau-thu-01");

public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QDir().mkpath(dir_.filePath(QStringLiteral("data")));
        services_ = std::make_unique<AppServices>(dir_.filePath(QStringLiteral("data")), password);
        services_->install();
        test::await(services_->auth.ensureSystemAdmin());
        test::await(services_->auth.createAccount(QStringLiteral("canbo.ha"), password, password));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("testSupport"), this);
    }

    void cleanupTestCase()
    {
        services_->auth.logout();
        services_.reset();
    }

    // Empty when signed in.
    QString signInAs(const QString& username)
    {
        services_->auth.logout();
        return test::await(services_->auth.login(username, password));
    }
    void signOut() { services_->auth.logout(); }

    // Records for the record screens, written and read the way the screens do.
    QString insertRecord(const QString& table, const QVariantMap& values)
    {
        return services_->database.insertRow(table, values);
    }
    QVariantMap storedRecord(const QString& table, const QString& id)
    {
        const auto row = services_->database.getRow(table, id);
        return row ? row->toVariantMap() : QVariantMap();
    }
    int liveRecordCount(const QString& table)
    {
        return int(services_->database.listRows(table).size());
    }
    bool signedIn() const { return services_->auth.isSignedIn(); }

    // Records for the record screens: written and read straight through the store.
    QString insertRecord(const QString& table, const QVariantMap& values)
    {
        return services_->database.insertRow(table, values);
    }
    QString recordText(const QString& table, const QString& id, const QString& column)
    {
        const std::optional<Row> row = services_->database.getRow(table, id);
        return row ? row->text(column) : QString();
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<AppServices> services_;
};

QUICK_TEST_MAIN_WITH_SETUP(velmora_screens, QmlTestSupport)

#include "qml_tests_main.moc"
