// Inserts records one call at a time and prints each returned id at once, so a parent
// that kills this process knows exactly which inserts had returned.
#include "data/local_database.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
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
