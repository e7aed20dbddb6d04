// Fills a data folder with realistic synthetic records for trying the application,
// screenshots and benchmarks: households of permanent residents with Vietnamese names,
// temporary and declared residents, managed subjects, establishments, and rental houses
// with rooms, tenants and contracts. Records go through the store's own insertRow (so
// they carry bookkeeping columns and activity-log entries like any typed record), a
// thousand to a transaction. The same seed gives the same record contents; ids and
// timestamps are the store's own.
//
//   velmora_demo --data-dir DIR [--residents N] [--temporary N] [--declared N]
//                [--subjects N] [--establishments N] [--houses N] [--rooms-per-house N]
//                [--seed N]
//
// It writes only into the folder it is given, and refuses a folder that holds anything
// but a Velmora data folder's files.

#include "app/demo_data.h"
#include "data/errors.h"
#include "data/local_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTextStream>
#include <cstdio>

using namespace velmora;

namespace
{

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Files and folders a Velmora data folder may hold; anything else means the folder is
// someone else's.
bool isDataFolderEntry(const QFileInfo& entry)
{
    static const QSet<QString> files{"velmora.db",         "velmora.db-wal",    "velmora.db-shm",
                                     "velmora.db-journal", "auth_session.json", "ct12_state.json",
                                     "kv8_state.json",     "velmora.lock"};
    static const QSet<QString> folders{"lan_tls", "photos", "bien_ban_mau"};
    if (entry.isSymLink())
        return false;
    return entry.isDir() ? folders.contains(entry.fileName()) : files.contains(entry.fileName());
}

struct Options {
    QString dataDir;
    int residents = 1000;
    int temporary = -1;
    int declared = -1;
    int subjects = -1;
    int establishments = -1;
    int houses = 5;
    int roomsPerHouse = 6;
    quint64 seed = 1;
};

const char* usage =
    "Dùng: velmora_demo --data-dir THƯ_MỤC [--residents N] [--temporary N] [--declared N]\n"
    "                   [--subjects N] [--establishments N] [--houses N]\n"
    "                   [--rooms-per-house N] [--seed N]\n";

std::optional<Options> parse(const QStringList& arguments)
{
    Options options;
    QHash<QString, int*> counts{{"--residents", &options.residents},
                                {"--temporary", &options.temporary},
                                {"--declared", &options.declared},
                                {"--subjects", &options.subjects},
                                {"--establishments", &options.establishments},
                                {"--houses", &options.houses},
                                {"--rooms-per-house", &options.roomsPerHouse}};
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (i + 1 >= arguments.size()) {
            err() << "Thiếu giá trị cho " << argument << "\n";
            return std::nullopt;
        }
        const QString value = arguments.at(++i);
        bool ok = false;
        if (argument == u"--data-dir") {
            options.dataDir = value;
            ok = !value.isEmpty();
        } else if (argument == u"--seed") {
            options.seed = value.toULongLong(&ok);
        } else if (counts.contains(argument)) {
            const int n = value.toInt(&ok);
            ok = ok && n >= 0 && n <= 10000000;
            *counts.value(argument) = n;
        }
        if (!ok) {
            err() << "Tham số không hợp lệ: " << argument << " " << value << "\n";
            return std::nullopt;
        }
    }
    if (options.dataDir.isEmpty()) {
        err() << "Chưa chỉ định thư mục dữ liệu (--data-dir).\n";
        return std::nullopt;
    }
    const auto share = [&](int& count, int divisor, int least) {
        if (count < 0)
            count = std::max(options.residents > 0 ? least : 0, options.residents / divisor);
    };
    share(options.temporary, 10, 5);
    share(options.declared, 20, 3);
    share(options.subjects, 100, 3);
    share(options.establishments, 50, 3);
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parse(app.arguments());
    if (!options) {
        err() << usage;
        return 2;
    }

    const QFileInfo folder(options->dataDir);
    if (folder.exists() && (!folder.isDir() || folder.isSymLink())) {
        err() << "Không phải thư mục: " << options->dataDir << "\n";
        return 2;
    }
    if (folder.exists()) {
        const QFileInfoList entries = QDir(options->dataDir)
                                          .entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (!isDataFolderEntry(entry)) {
                err() << "Thư mục " << options->dataDir << " chứa tệp không thuộc dữ liệu Velmora ("
                      << entry.fileName() << "); không ghi gì vào đó.\n";
                return 2;
            }
        }
    } else if (!QDir().mkpath(options->dataDir)) {
        err() << "Không tạo được thư mục " << options->dataDir << "\n";
        return 1;
    }

    try {
        LocalDatabase database(QDir(options->dataDir).filePath(QStringLiteral("velmora.db")));
        const QHash<QString, int> written = seedDemoData(
            database,
            {options->residents, options->temporary, options->declared, options->subjects,
             options->establishments, options->houses, options->roomsPerHouse},
            options->seed);

        QTextStream out(stdout);
        for (const char* table : {"nk_thuong_tru", "nk_tam_tru", "nk_khai_bao", "doi_tuong",
                                  "co_so", "nt_houses", "nt_rooms", "nt_tenants", "nt_contracts"})
            out << table << " " << written.value(QLatin1String(table)) << "\n";
    } catch (const VelmoraError& error) {
        err() << "Lỗi: " << error.message() << "\n";
        return 1;
    }
    return 0;
}
