#pragma once

#include "data/account_repository.h"
#include "data/bien_ban_template_repository.h"
#include "data/device_repository.h"
#include "data/local_database.h"
#include "data/session_repository.h"
#include "platform/file_chooser.h"
#include "platform/qt_save_dialog.h"
#include "services/auth_service.h"
#include "services/bien_ban_service.h"
#include "services/ct12_kv8_service.h"
#include "services/docgen_service.h"
#include "services/excel/excel_io_service.h"
#include "services/lan/lan_server.h"
#include "services/lan/lan_tls.h"
#include "services/lan/pairing_token_store.h"
#include "services/record_photo_service.h"
#include "services/rental/nha_tro_service.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <optional>

namespace velmora
{

// Where the data lives: "--data-dir DIR" (or "--data-dir=DIR"), else VELMORA_DATA_DIR,
// else the platform's per-user application data folder.
QString chooseDataDir(const QStringList& arguments, const QProcessEnvironment& environment);
// VELMORA_INITIAL_ADMIN_PASSWORD when set and not empty; otherwise the first-run page asks.
std::optional<QString> initialAdminPasswordFrom(const QProcessEnvironment& environment);

// The look every window of the application starts with: the Material style and the fonts
// that carry the Vietnamese letters. Call once the application object exists and before
// the first QML engine.
void applyApplicationLook();

// The process-wide services and repositories, built on one data folder. Nothing here
// touches the disk until first use, so a bad folder surfaces as an error page, not a crash.
class AppServices
{
public:
    AppServices(const QString& dataDir, std::optional<QString> initialAdminPassword);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    const QString dataDir;
    LocalDatabase database;
    AccountRepository accounts;
    DeviceRepository devices;
    SessionRepository sessions;
    AuthService auth;
    BienBanTemplateRepository bienBanTemplates;
    BienBanService bienBan;
    DocGenService docGen;
    Ct12Kv8Service ct12Kv8;
    RecordPhotoService recordPhotos;
    // The platform's file chooser and save dialog (tests install doubles instead).
    QtFileChooser fileChooser;
    QtSaveDialog saveDialog;
    ExcelIoService excelIo;
    NhaTroService nhaTro;
    LanTlsStore lanTls;
    PairingTokenStore pairingTokens;
    LanServer lanServer;

    // Makes these the objects instance() answers with.
    void install();

    // Returns once nothing runs on the application's thread pool. Work handed there borrows
    // these services and the view-models built on them (a photo being saved holds the photo
    // service; a finished step reports to the page that asked for it), so whoever tears
    // them down waits here first. The destructor does too.
    static void awaitPooledWork();
};

} // namespace velmora
