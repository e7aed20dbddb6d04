// A child process killed mid-way by the durability tests.
//   velmora_insert_worker DB COUNT: inserts records one call at a time and prints each
//   returned id at once, so a parent that kills this process knows exactly which inserts had
//   returned.
//   velmora_insert_worker --apply-restore DIR N: applies the restore waiting in DIR as a start
//   does, and kills itself (SIGKILL) at its N-th rename, the steps a restore is made of.
#include "data/local_database.h"
#include "services/backup/restore.h"

#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int renamesBeforeKill = 0;
}

// Takes the place of the C library's rename for this program: every rename of the restore
// and of the small files it writes comes through here.
extern "C" int rename(const char* from, const char* to) noexcept
{
    if (renamesBeforeKill > 0 && --renamesBeforeKill == 0)
        ::kill(::getpid(), SIGKILL);
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--apply-restore")) {
        renamesBeforeKill = arguments.at(3).toInt();
        try {
            velmora::backup::applyPendingRestore(arguments.at(2));
        } catch (const velmora::VelmoraError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.message()));
            return 1;
        }
        return 0;
    }
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: velmora_insert_worker DB COUNT\n");
        return 2;
    }
    velmora::LocalDatabase database(arguments.at(1));
    const int count = arguments.at(2).toInt();
    for (int i = 0; i < count; ++i) {
        const QString id =
            database.insertRow(QStringLiteral("nk_thuong_tru"),
                               {{QStringLiteral("Họ Tên"), QStringLiteral("Nguyễn Văn %1").arg(i)},
                                {QStringLiteral("Ngày sinh"), QStringLiteral("01/02/1990")},
                                {QStringLiteral("Địa chỉ thường trú"),
                                 QStringLiteral("12 Lê Lợi, phường Bến Thành")}});
        std::printf("%s\n", qPrintable(id));
        std::fflush(stdout);
    }
    return 0;
}
