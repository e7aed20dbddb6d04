/*
 * Checks how the application is put together: where the data folder and the first administrator
 * password come from, and whether the services share the same objects. The first two tests pass a
 * hand-built environment to free functions, so VELMORA variables set on the machine play no part.
 * The others build AppServices on a temporary folder, and install() has to run before instance()
 * can be compared with its members.
 */
#include "app/app_services.h"
#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace velmora;

class TstAppServices : public QObject
{
    Q_OBJECT
private slots:
    void dataFolder_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environmentValue");
        QTest::addColumn<QString>("expected");
        // The flag wins over the variable: /tmp/a is chosen although the environment says /tmp/e.
        QTest::newRow("flag") << QStringList{"velmora", "--data-dir", "/tmp/a"} << "/tmp/e"
                              << "/tmp/a";
        // The trailing slash is dropped, so /tmp/b/ comes back as /tmp/b.
        QTest::newRow("flag with =") << QStringList{"velmora", "--data-dir=/tmp/b/"} << ""
                                     << "/tmp/b";
        QTest::newRow("environment") << QStringList{"velmora"} << "/tmp/e"
                                     << "/tmp/e";
        // A flag with nothing after it is passed over, and the choice moves on to the environment.
        QTest::newRow("flag without value") << QStringList{"velmora", "--data-dir"} << "/tmp/e"
                                            << "/tmp/e";
        // The expected folder is asked from Qt at run time because it differs by platform and
        // user.
        QTest::newRow("default") << QStringList{"velmora"} << ""
                                 << QStandardPaths::writableLocation(
                                        QStandardPaths::AppDataLocation);
    }
    void dataFolder()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environmentValue);
        QFETCH(QString, expected);
        QProcessEnvironment environment;
        // An empty cell leaves the variable out altogether, so the default row tests an absent
        // variable, not one holding empty text.
        if (!environmentValue.isEmpty())
            environment.insert("VELMORA_DATA_DIR", environmentValue);
        QCOMPARE(chooseDataDir(arguments, environment), expected);
    }

    void initialAdminPassword()
    {
        QProcessEnvironment environment;
        QVERIFY(!initialAdminPasswordFrom(environment));
        environment.insert("VELMORA_INITIAL_ADMIN_PASSWORD", "");
        // A variable that is set but empty counts as absent, so no account can start with an empty
        // password from here.
        QVERIFY(!initialAdminPasswordFrom(environment));
        environment.insert("VELMORA_INITIAL_ADMIN_PASSWORD", "mật khẩu đầu");
        QCOMPARE(*initialAdminPasswordFrom(environment), QString("mật khẩu đầu"));
    }

    void lanServerIsLockedWhileNobodyIsSignedIn()
    {
        QTemporaryDir dir;
        AppServices services(dir.path(), QString("quantri123"));
        QVERIFY(services.lanServer.isUnlocked()); // until start-up wires the test
        // The test is asked again at each check, not once when it is set, so the lock can follow
        // later sign-ins. Here nobody has signed in, hence locked.
        services.lanServer.setUnlockTest([&] { return services.auth.isSignedIn(); });
        QVERIFY(!services.lanServer.isUnlocked());
        // A test that fails keeps phones out rather than letting them in.
        services.lanServer.setUnlockTest([]() -> bool { throw std::runtime_error("hỏng"); });
        QVERIFY(!services.lanServer.isUnlocked());
        services.install();
        // Addresses are compared, not contents: an equal but separate object would fail.
        QCOMPARE(&AuthService::instance(), &services.auth);
        QCOMPARE(&LocalDatabase::instance(), &services.database);
        QCOMPARE(services.database.filePath(), QDir(dir.path()).filePath("velmora.db"));
    }

    void phoneLinkUsesTheInstalledStores()
    {
        // The server started by the application must serve with the identity, tokens and
        // photo folder the rest of the application sees, not private copies of its own.
        QTemporaryDir dir;
        AppServices services(dir.path(), QString("quantri123"));
        services.install();
        const int port = test::await(services.lanServer.start());
        // start() yields the port it settled on, which may be any in the range, so no fixed number
        // is expected.
        QVERIFY(port >= LanServer::firstPort && port <= LanServer::lastPort);
        // Loaded after the server has started: equal fingerprints show that this call returns the
        // identity already being served and does not make a new one.
        const LanTlsIdentity identity = test::await(services.lanTls.loadOrCreate());
        QCOMPARE(services.lanServer.fingerprint(), identity.fingerprint);
        QVERIFY(services.lanTls.certPath().startsWith(dir.path()));
        QCOMPARE(&PairingTokenStore::instance(), &services.pairingTokens);
        QCOMPARE(&RecordPhotoService::instance(), &services.recordPhotos);
    }

    void builtInAssetsAreCompiledIn()
    {
        // The services read their built-in templates and the report workbook from the
        // application's resources, whatever folder the data lives in.
        for (const QString& path :
             {QString(":/assets/bien_ban/doi_tuong/Mau - Bien ban cam hoa giao duc.docx"),
              QString(":/assets/bien_ban/doi_tuong/Mau - Bien ban xet nghiem ma tuy.docx"),
              QString(":/") + Ct12Kv8Service::templateAssetPath}) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            // Office documents of this kind are ZIP archives, which begin with the letters PK; a
            // resource that is empty or replaced by text fails here.
            QVERIFY(file.readAll().startsWith("PK"));
        }
        QTemporaryDir dir;
        AppServices services(dir.path(), QString("quantri123"));
        QVERIFY(test::await(services.ct12Kv8.hasTemplate()));
    }
};

QTEST_GUILESS_MAIN(TstAppServices)
#include "tst_app_services.moc"
