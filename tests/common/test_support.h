#pragma once

#include "data/account_repository.h"
#include "data/device_repository.h"
#include "data/errors.h"
#include "data/local_database.h"
#include "data/session_repository.h"
#include "services/auth_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace velmora::test
{

// Lets the event loop run (continuations on the UI thread need it) until the future
// is done, then gives its result; an exception carried by the future is rethrown.
template <typename T> T await(QFuture<T> future, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!future.isFinished())
        qFatal("future did not finish in time");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

// A fresh data folder with its own database and services, as main() builds them.
struct TempStore {
    explicit TempStore(std::optional<QString> adminPassword = QStringLiteral("quantri123"))
        : database(dir.filePath(QStringLiteral("velmora.db"))), accounts(database),
          devices(database), sessions(database),
          auth(accounts, sessions, dir.path(), std::move(adminPassword))
    {
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    LocalDatabase database;
    AccountRepository accounts;
    DeviceRepository devices;
    SessionRepository sessions;
    AuthService auth;
};

} // namespace velmora::test
