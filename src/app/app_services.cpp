/*
 * Picks the data folder and builds, publishes and tears down the services the application runs on.
 * The constructor wires the repositories and services to one database, install() puts pointers to
 * them behind each class's instance(), and the destructor takes them away again. Those pointers
 * are borrowed, so the AppServices object has to outlive whatever asks for an instance.
 */
#include "app_services.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QThreadPool>

namespace velmora
{

// The first match wins, and index 0 is skipped as the program's name. "--data-dir" as the last
// argument has no value, so the search falls through to the environment. Folders from the flag or
// the environment become absolute here, so a later change of working directory cannot move the
// data: "x/../data" given in /srv becomes /srv/data.
QString chooseDataDir(const QStringList& arguments, const QProcessEnvironment& environment)
{
    const QString flag = QStringLiteral("--data-dir");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == flag && i + 1 < arguments.size())
            return QDir::cleanPath(QDir(arguments.at(i + 1)).absolutePath());
        if (argument.startsWith(flag + QLatin1Char('=')))
            return QDir::cleanPath(QDir(argument.mid(flag.size() + 1)).absolutePath());
    }
    const QString fromEnvironment = environment.value(QStringLiteral("VELMORA_DATA_DIR"));
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(QDir(fromEnvironment).absolutePath());
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::optional<QString> initialAdminPasswordFrom(const QProcessEnvironment& environment)
{
    const QString password = environment.value(QStringLiteral("VELMORA_INITIAL_ADMIN_PASSWORD"));
    // value() gives an empty string for an unset variable, so unset and empty end the same way.
    if (password.isEmpty())
        return std::nullopt;
    return password;
}

void applyApplicationLook()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/velmora.png")));
    // Qt Quick Controls settles its style when it is first loaded, so a later call would change
    // nothing.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Roboto carries the Vietnamese letters; Noto Sans covers anything it lacks.
    QFont font(QStringLiteral("Roboto"));
    font.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Noto Sans")});
    QApplication::setFont(font);
}

// Members are built in the order the header declares them, whatever the order written here. Each
// must be declared after the ones it is handed: accounts and sessions before auth,
// bienBanTemplates before bienBan, bienBan before docGen.
AppServices::AppServices(const QString& dataDir, std::optional<QString> initialAdminPassword)
    : dataDir(dataDir), database(QDir(dataDir).filePath(QStringLiteral("velmora.db"))),
      accounts(database), devices(database), sessions(database),
      auth(accounts, sessions, dataDir, std::move(initialAdminPassword)),
      bienBanTemplates(database, dataDir), bienBan(database, bienBanTemplates, QStringLiteral(":")),
      docGen(database, bienBan),
      ct12Kv8(dataDir, database, QStringLiteral(":/") + Ct12Kv8Service::templateAssetPath),
      recordPhotos(dataDir), excelIo(database), nhaTro(database), lanTls(dataDir)
{
}

AppServices::~AppServices()
{
    // Comes before the instances are cleared, since work still in the pool may ask for one.
    awaitPooledWork();
    // The database stands for the whole set: if another object's database is the installed one,
    // that set is left in place.
    if (LocalDatabase::hasInstance() && &LocalDatabase::instance() == &database) {
        LocalDatabase::installInstance(nullptr);
        ActivityLogRepository::installInstance(nullptr);
        AccountRepository::installInstance(nullptr);
        DeviceRepository::installInstance(nullptr);
        SessionRepository::installInstance(nullptr);
        AuthService::installInstance(nullptr);
        BienBanTemplateRepository::installInstance(nullptr);
        BienBanService::installInstance(nullptr);
        DocGenService::installInstance(nullptr);
        Ct12Kv8Service::installInstance(nullptr);
        RecordPhotoService::installInstance(nullptr);
        FileChooser::installInstance(nullptr);
        SaveDialog::installInstance(nullptr);
        ExcelIoService::installInstance(nullptr);
        NhaTroService::installInstance(nullptr);
        LanTlsStore::installInstance(nullptr);
        PairingTokenStore::installInstance(nullptr);
        LanServer::installInstance(nullptr);
    }
}

// Waits without a time limit. Calling it from a pool thread would hang, as that thread would wait
// for itself.
void AppServices::awaitPooledWork()
{
    QThreadPool::globalInstance()->waitForDone();
}

// Each line needs its counterpart in the destructor, or instance() would go on handing out a
// pointer to a destroyed member.
void AppServices::install()
{
    LocalDatabase::installInstance(&database);
    ActivityLogRepository::installInstance(&database.activityLog());
    AccountRepository::installInstance(&accounts);
    DeviceRepository::installInstance(&devices);
    SessionRepository::installInstance(&sessions);
    AuthService::installInstance(&auth);
    BienBanTemplateRepository::installInstance(&bienBanTemplates);
    BienBanService::installInstance(&bienBan);
    DocGenService::installInstance(&docGen);
    Ct12Kv8Service::installInstance(&ct12Kv8);
    RecordPhotoService::installInstance(&recordPhotos);
    FileChooser::installInstance(&fileChooser);
    SaveDialog::installInstance(&saveDialog);
    ExcelIoService::installInstance(&excelIo);
    NhaTroService::installInstance(&nhaTro);
    LanTlsStore::installInstance(&lanTls);
    PairingTokenStore::installInstance(&pairingTokens);
    LanServer::installInstance(&lanServer);
}

} // namespace velmora
