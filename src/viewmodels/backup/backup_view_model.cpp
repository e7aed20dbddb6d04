#include "backup_view_model.h"

#include "data/local_database.h"
#include "platform/save_dialog.h"
#include "services/auth_service.h"
#include "services/backup/backup_archive.h"
#include "services/backup/restore.h"
#include "viewmodels/notice_service.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora
{

namespace
{

BackupViewModel::PathChooser& restoreChooser()
{
    static BackupViewModel::PathChooser chooser = [] {
        return QFileDialog::getOpenFileName(
            nullptr, QStringLiteral("Chọn bản sao lưu"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("Bản sao lưu (*.%1)").arg(backup::fileExtension));
    };
    return chooser;
}

std::atomic<bool> restartWanted{false};

std::function<void()>& restartHandler()
{
    static std::function<void()> handler = [] {
        restartWanted.store(true);
        QCoreApplication::quit();
    };
    return handler;
}

QString errorOf(const std::exception& error)
{
    if (const auto* known = dynamic_cast<const VelmoraError*>(&error))
        return known->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

BackupViewModel::BackupViewModel(QObject* parent)
    : BackupViewModel(QFileInfo(LocalDatabase::instance().filePath()).absolutePath(),
                      AuthService::hasInstance() && AuthService::instance().isAdmin(), parent)
{
}

BackupViewModel::BackupViewModel(QString dataDir, bool canRestore, QObject* parent)
    : QObject(parent), dataDir_(std::move(dataDir)), canRestore_(canRestore)
{
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &BackupViewModel::pollProgress);
}

BackupViewModel::~BackupViewModel()
{
    // A closed page stops its work; the result comes back to nobody.
    if (work_)
        work_->cancelled.store(true);
}

QString BackupViewModel::restoreFileName() const
{
    return restorePath_.isEmpty() ? QString() : QFileInfo(restorePath_).fileName();
}

QString BackupViewModel::defaultFileName(const QDate& day)
{
    return QStringLiteral("velmora-sao-luu-%1.%2")
        .arg(day.toString(QStringLiteral("yyyy-MM-dd")), backup::fileExtension);
}

void BackupViewModel::begin(const QString& title)
{
    work_ = std::make_shared<Work>();
    busy_ = true;
    busyTitle_ = title;
    progress_ = 0;
    errorText_.clear();
    poll_.start();
    emit changed();
    emit progressChanged();
}

void BackupViewModel::finish(const QString& error)
{
    poll_.stop();
    busy_ = false;
    work_.reset();
    errorText_ = error;
    emit changed();
}

void BackupViewModel::pollProgress()
{
    if (!work_)
        return;
    const qint64 total = work_->total.load();
    const int percent = total > 0 ? int(work_->done.load() * 100 / total) : 0;
    if (percent != progress_) {
        progress_ = percent;
        emit progressChanged();
    }
}

bool BackupViewModel::startBackup(const QString& password, const QString& confirmation)
{
    if (busy_)
        return false;
    if (password != confirmation) {
        errorText_ = QStringLiteral("Hai lần nhập mật khẩu không khớp.");
        emit changed();
        return false;
    }
    std::optional<QString> chosen;
    try {
        // Nothing to hand over yet: the dialog only confirms the place (and any overwrite);
        // the backup replaces what it leaves there once it is whole.
        chosen = SaveDialog::instance().chooseSavePath(QStringLiteral("Sao lưu dữ liệu"),
                                                       defaultFileName(QDate::currentDate()), {});
    } catch (const VelmoraError& error) {
        errorText_ = error.message();
        emit changed();
        return false;
    }
    if (!chosen)
        return false;
    const QString path = *chosen;
    // An empty file the dialog left stands for the backup; it goes if the backup fails.
    const bool placeholder = QFileInfo(path).exists() && QFileInfo(path).size() == 0;

    begin(QStringLiteral("Đang sao lưu dữ liệu"));
    const std::shared_ptr<Work> work = work_;
    const QString dataDir = dataDir_;
    pending_ = QtConcurrent::run([work, dataDir, path, password] {
                   backup::writeBackup(dataDir, path, password, [work](qint64 done, qint64 total) {
                       work->done.store(done);
                       work->total.store(total);
                       return !work->cancelled.load();
                   });
               })
                   .then(this,
                         [this, path] {
                             lastBackupPath_ = path;
                             finish({});
                             NoticeService::instance().show(
                                 QStringLiteral("Đã sao lưu dữ liệu vào %1").arg(path));
                             emit backupFinished(path);
                         })
                   .onFailed(this, [this, path, placeholder](const std::exception& error) {
                       if (placeholder && QFileInfo(path).size() == 0)
                           QFile::remove(path);
                       const auto* failure = dynamic_cast<const backup::BackupError*>(&error);
                       const bool cancelled =
                           failure && failure->kind() == backup::BackupError::Kind::Cancelled;
                       finish(cancelled ? QString()
                                        : QStringLiteral("Không sao lưu được: ") + errorOf(error));
                       if (cancelled)
                           NoticeService::instance().show(QStringLiteral("Đã huỷ sao lưu."));
                   });
    return true;
}

bool BackupViewModel::chooseRestoreFile()
{
    if (busy_ || !canRestore_)
        return false;
    const QString path = restoreChooser()();
    if (path.isEmpty())
        return false;
    try {
        restoreNeedsPassword_ = backup::needsPassword(path);
        restorePath_ = path;
        errorText_.clear();
    } catch (const VelmoraError& error) {
        restorePath_.clear();
        restoreNeedsPassword_ = false;
        errorText_ = error.message();
    }
    emit changed();
    return !restorePath_.isEmpty();
}

bool BackupViewModel::startRestore(const QString& password)
{
    if (busy_ || !canRestore_ || restorePath_.isEmpty())
        return false;
    begin(QStringLiteral("Đang kiểm tra bản sao lưu"));
    const std::shared_ptr<Work> work = work_;
    const QString dataDir = dataDir_;
    const QString path = restorePath_;
    pending_ = QtConcurrent::run([work, dataDir, path, password] {
                   backup::stageRestore(dataDir, path, password, [work](qint64 done, qint64 total) {
                       work->done.store(done);
                       work->total.store(total);
                       return !work->cancelled.load();
                   });
               })
                   .then(this,
                         [this] {
                             finish({});
                             emit restoreStaged();
                             restartHandler()();
                         })
                   .onFailed(this, [this](const std::exception& error) {
                       const auto* failure = dynamic_cast<const backup::BackupError*>(&error);
                       const bool cancelled =
                           failure && failure->kind() == backup::BackupError::Kind::Cancelled;
                       finish(cancelled ? QString() : errorOf(error));
                   });
    return true;
}

void BackupViewModel::cancel()
{
    if (work_)
        work_->cancelled.store(true);
}

void BackupViewModel::clearError()
{
    if (errorText_.isEmpty())
        return;
    errorText_.clear();
    emit changed();
}

void BackupViewModel::setRestoreFileChooser(PathChooser chooser)
{
    restoreChooser() = std::move(chooser);
}

void BackupViewModel::setRestartHandler(std::function<void()> handler)
{
    restartHandler() = std::move(handler);
}

bool BackupViewModel::restartRequested()
{
    return restartWanted.load();
}

} // namespace velmora
