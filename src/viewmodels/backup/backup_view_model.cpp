/*
 * Runs backups and restores for a page: input is checked here, the archive work goes to the thread
 * pool, and results return through continuations bound to the view model. begin() and finish()
 * bracket each run, which has one Work record holding the cancel flag and the counters that a
 * timer turns into a percentage. A restore goes through choosing a file, staging it, and then
 * confirming or discarding it. Confirming only logs the step and asks for a restart, at which the
 * staged data is applied.
 */
#include "backup_view_model.h"

#include "data/local_database.h"
#include "data/safety_net_log.h"
#include "data/schema.h"
#include "platform/save_dialog.h"
#include "services/auth_service.h"
#include "services/backup/backup_archive.h"
#include "services/backup/restore.h"
#include "viewmodels/backup/data_integrity.h"
#include "viewmodels/error_text.h"
#include "viewmodels/notice_service.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QDateTime>
#include <QException>
#include <QLocale>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora
{

namespace
{

BackupViewModel::PathChooser& restoreChooser()
{
    // A function-local static returned by reference, so setRestoreFileChooser() can replace the
    // dialog for the whole process. An empty path means that no file was chosen.
    static BackupViewModel::PathChooser chooser = [] {
        return QFileDialog::getOpenFileName(
            nullptr, QStringLiteral("Chọn bản sao lưu"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("Bản sao lưu (*.%1)").arg(backup::fileExtension));
    };
    return chooser;
}

// Set before the event loop is told to quit, so restartRequested() can still tell a restart from
// an ordinary exit after the loop has ended.
std::atomic<bool> restartWanted{false};

std::function<void()>& restartHandler()
{
    static std::function<void()> handler = [] {
        restartWanted.store(true);
        QCoreApplication::quit();
    };
    return handler;
}

// What a failed backup or restore tells the officer, and whether it was his own cancel.
struct Failure {
    QString text;
    bool cancelled = false;
};

Failure failureOf(const std::exception& error)
{
    // This general text remains for an exception that is neither a cancel nor a VelmoraError.
    Failure failure{QStringLiteral("Đã xảy ra lỗi không xác định."), false};
    withThrown(error, [&failure](const std::exception* thrown) {
        const auto* backupError = dynamic_cast<const backup::BackupError*>(thrown);
        // Tested before the general case, so a cancel carries no text and callers show no error
        // for it. A BackupError of another kind goes on to the next test.
        if (backupError && backupError->kind() == backup::BackupError::Kind::Cancelled)
            failure = {{}, true};
        else if (const auto* ours = dynamic_cast<const VelmoraError*>(thrown))
            failure.text = userErrorText(ours->message());
    });
    return failure;
}

QString countText(qint64 count)
{
    // Groups digits the Vietnamese way: 12345 becomes "12.345".
    return QLocale(QLocale::Vietnamese).toString(count);
}

// What the officer sees before confirming a restore: when the backup was made and by which
// version, how many rows each table brings back, and which accounts.
QString summaryOf(const backup::Manifest& manifest)
{
    QStringList lines;
    // Comes first so the warning about a damaged source stands above the figures it puts in doubt.
    if (manifest.sourceDamaged)
        lines.append(QStringLiteral("Cảnh báo: bản sao lưu này được tạo từ tệp dữ liệu bị hỏng; "
                                    "chỉ khôi phục được những gì còn đọc được.%1")
                         .arg(manifest.partlyRead.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" Bảng đọc không hết: %1.")
                                        .arg(manifest.partlyRead.join(QStringLiteral(", ")))));
    // A time that cannot be parsed is shown as unknown. A valid one is converted to local time for
    // display.
    const QDateTime created = QDateTime::fromString(manifest.createdAt, Qt::ISODateWithMs);
    lines.append(QStringLiteral("Bản sao lưu tạo lúc %1, bằng phiên bản %2 của ứng dụng.")
                     .arg(created.isValid()
                              ? created.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                              : QStringLiteral("(không rõ)"),
                          manifest.applicationVersion.isEmpty() ? QStringLiteral("(không rõ)")
                                                                : manifest.applicationVersion));
    QStringList counts;
    // Follows the tables of the current schema, not those of the manifest: a table the manifest
    // does not list shows 0, and one only the manifest knows is not shown.
    for (const schema::TableDef& table : schema::tables())
        counts.append(QStringLiteral("%1: %2").arg(
            table.displayName, countText(manifest.tableCounts.value(table.name))));
    lines.append(QStringLiteral("Số bản ghi — ") + counts.join(QStringLiteral("; ")) +
                 QLatin1Char('.'));
    lines.append(QStringLiteral("Tài khoản (%1): %2.")
                     .arg(countText(manifest.accountNames.size()),
                          manifest.accountNames.isEmpty()
                              ? QStringLiteral("không có")
                              : manifest.accountNames.join(QStringLiteral(", "))));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The folder, the administrator right and the user name are read once, here, so a later change of
// sign-in does not reach an existing view model. Without an AuthService the user counts as no
// administrator and has no name.
BackupViewModel::BackupViewModel(QObject* parent)
    : BackupViewModel(QFileInfo(LocalDatabase::instance().filePath()).absolutePath(),
                      AuthService::hasInstance() && AuthService::instance().isAdmin(),
                      AuthService::hasInstance() ? AuthService::instance().currentUsername()
                                                 : QString(),
                      parent)
{
}

BackupViewModel::BackupViewModel(QString dataDir, bool administrator, QString user,
                                 QObject* parent)
    : QObject(parent), dataDir_(std::move(dataDir)), canRestore_(administrator),
      user_(std::move(user))
{
    // Only sets the interval; the timer runs between begin() and finish().
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &BackupViewModel::pollProgress);
    // Closing the window stops the work as closing the page does. The application waits
    // for its pool before the pages go, so a backup left running would keep it open.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &BackupViewModel::cancel);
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
    // With year, month and day in this order, sorting by name also sorts the backups by date.
    return QStringLiteral("velmora-sao-luu-%1.%2")
        .arg(day.toString(QStringLiteral("yyyy-MM-dd")), backup::fileExtension);
}

QString BackupViewModel::proposedFileName(const QDate& day, const QString& folder,
                                          bool fromDamaged)
{
    // A backup taken from a damaged file says so in its name, and never takes the name of
    // one already there (the day's earlier, good backup above all).
    const QString base = QFileInfo(defaultFileName(day)).completeBaseName() +
                         (fromDamaged ? QStringLiteral("-tu-tep-hong") : QString());
    QString name = base + QLatin1Char('.') + backup::fileExtension;
    // Numbering starts at 2 for the first clash: if the plain name and "-2" both exist, the
    // proposal ends in "-3".
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(name)); ++n)
        name = QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(backup::fileExtension);
    return name;
}

void BackupViewModel::begin(const QString& title)
{
    // Each run gets a fresh record, so a cancel meant for an earlier run cannot stop this one.
    // Callers must check busy_ first, because a second begin() would detach the record of the run
    // in progress.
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
    // Ends a run whether it succeeded, failed or was cancelled; an empty text means there is no
    // error to show. The reset drops only this side's share of the record, and a worker still
    // holding its own copy keeps it alive.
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
    // A total of 0 means the size is not known yet and shows as 0 %, which also avoids dividing by
    // zero. Multiplying first keeps the fraction until the end: 350 of 800 gives 43.
    const qint64 total = work_->total.load();
    const int percent = total > 0 ? int(work_->done.load() * 100 / total) : 0;
    // Ten polls a second would otherwise signal even when the whole percentage has not moved.
    if (percent != progress_) {
        progress_ = percent;
        emit progressChanged();
    }
}

void BackupViewModel::logActivity(bool restore, const QString& what)
{
    // Without an open database there is nowhere to write the entry, so it is skipped.
    if (!LocalDatabase::hasInstance())
        return;
    try {
        logSafetyNetAction(LocalDatabase::instance(),
                           restore ? SafetyNetAction::khoiPhuc : SafetyNetAction::saoLuu,
                           QStringLiteral("%1 — người thực hiện: %2").arg(what, user_));
    } catch (const std::exception& error) {
        // A held or read-only file takes no entry; the backup itself stands.
        qWarning("activity log entry not written: %s", error.what());
    }
}

// True means only that the work has started. Success arrives later through backupFinished(), and a
// failure through the error text.
bool BackupViewModel::startBackup(const QString& password, const QString& confirmation)
{
    // Refused without a message, so the state shown for the running work is not disturbed.
    if (busy_)
        return false;
    // Despite its name, canRestore_ holds the administrator right for backups as well.
    if (!canRestore_) {
        errorText_ = QStringLiteral("Chỉ quản trị viên được sao lưu dữ liệu.");
        emit changed();
        return false;
    }
    // Checked before the dialog opens, so a typing mistake does not cost the user a choice of
    // file.
    if (password != confirmation) {
        errorText_ = QStringLiteral("Hai lần nhập mật khẩu không khớp.");
        emit changed();
        return false;
    }
    std::optional<QString> chosen;
    try {
        // Nothing to hand over yet: the dialog only confirms the place (and any overwrite);
        // the backup replaces what it leaves there once it is whole.
        // The dialog opens in the documents folder.
        chosen = SaveDialog::instance().chooseSavePath(
            QStringLiteral("Sao lưu dữ liệu"),
            proposedFileName(QDate::currentDate(),
                             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                             DataIntegrity::instance().damaged()),
            {});
    } catch (const VelmoraError& error) {
        errorText_ = userErrorText(error.message());
        emit changed();
        return false;
    }
    // Closing the dialog without a choice is no error, and nothing has been started yet.
    if (!chosen)
        return false;
    const QString path = *chosen;
    // An empty file the dialog left stands for the backup; it goes if the backup fails.
    const bool placeholder = QFileInfo(path).exists() && QFileInfo(path).size() == 0;

    begin(QStringLiteral("Đang sao lưu dữ liệu"));
    // The worker gets copies and a share of the record, never this object, because the page may be
    // destroyed while the pool is still writing.
    const std::shared_ptr<Work> work = work_;
    const QString dataDir = dataDir_;
    const bool fromDamaged = DataIntegrity::instance().damaged();
    // The handlers have this as context, so they run in its thread and may touch its fields; they
    // do not run once it is destroyed.
    pending_ = QtConcurrent::run([work, dataDir, path, password, fromDamaged] {
                   return backup::writeBackup(dataDir, path, password, Work::reporter(work),
                                              fromDamaged);
               })
                   .then(this,
                         [this, path](const QStringList& links) {
                             lastBackupPath_ = path;
                             // Written after the archive is complete, so a backup does not contain
                             // the entry about itself.
                             logActivity(false, QStringLiteral("Sao lưu dữ liệu vào %1").arg(path));
                             finish({});
                             QString notice = QStringLiteral("Đã sao lưu dữ liệu vào %1").arg(path);
                             if (!links.isEmpty())
                                 notice += QStringLiteral(". Không sao lưu %1 mục là liên kết "
                                                          "(không đi theo liên kết): %2")
                                               .arg(links.size())
                                               .arg(links.join(QStringLiteral(", ")));
                             lastBackupNotice_ = notice;
                             NoticeService::instance().show(notice);
                             emit backupFinished(path);
                         })
                   .onFailed(this, [this, path, placeholder](const std::exception& error) {
                       // Removes only a file that was empty before the run and still is. An older
                       // backup chosen for overwriting is not deleted by a failure.
                       if (placeholder && QFileInfo(path).size() == 0)
                           QFile::remove(path);
                       const Failure failure = failureOf(error);
                       // A cancel was the user's own wish, so it leaves the error text empty and
                       // is confirmed by a notice instead.
                       finish(failure.cancelled
                                  ? QString()
                                  : QStringLiteral("Không sao lưu được: ") + failure.text);
                       if (failure.cancelled)
                           NoticeService::instance().show(QStringLiteral("Đã huỷ sao lưu."));
                   });
    return true;
}

bool BackupViewModel::chooseRestoreFile()
{
    if (busy_ || !canRestore_)
        return false;
    const QString path = restoreChooser()();
    // Leaving the dialog keeps the earlier selection, since the fields are cleared only once a new
    // path is there.
    if (path.isEmpty())
        return false;
    // Cleared before the read, so a file whose header cannot be read leaves nothing selected and
    // startRestore() refuses to run.
    restorePath_.clear();
    restoreNeedsPassword_ = false;
    // The file may sit on a slow or failing stick: its header is read on the pool, and the
    // window keeps answering while it is. A cancel is honoured once the read returns (the
    // read itself cannot be cut short).
    begin(QStringLiteral("Đang đọc bản sao lưu"));
    pending_ = QtConcurrent::run([path] { return backup::needsPassword(path); })
                   .then(this,
                         [this, path](bool needsPassword) {
                             // Must be read before finish(), which drops the record along with its
                             // cancel flag.
                             const bool cancelled = !work_ || work_->cancelled.load();
                             finish({});
                             if (cancelled)
                                 return;
                             restorePath_ = path;
                             restoreNeedsPassword_ = needsPassword;
                             // finish() has already signalled, but before the path was set, so the
                             // new selection needs a signal of its own.
                             emit changed();
                             emit restoreFileRead();
                         })
                   .onFailed(this, [this](const std::exception& error) {
                       finish(failureOf(error).text);
                   });
    return true;
}

bool BackupViewModel::startRestore(const QString& password)
{
    if (busy_ || !canRestore_ || restorePath_.isEmpty())
        return false;
    begin(QStringLiteral("Đang kiểm tra bản sao lưu"));
    // An empty summary means that nothing is ready to confirm, so the result of an earlier staging
    // must not outlast the start of a new one.
    restoreSummary_.clear();
    const std::shared_ptr<Work> work = work_;
    const QString dataDir = dataDir_;
    const QString path = restorePath_;
    const QString user = user_;
    pending_ = QtConcurrent::run([work, dataDir, path, password, user] {
                   return backup::stageRestore(dataDir, path, password, Work::reporter(work),
                                               user);
               })
                   .then(this,
                         [this](const backup::Manifest& manifest) {
                             // Set before finish(), whose changed() then shows the summary and the
                             // end of the work together.
                             restoreSummary_ = summaryOf(manifest);
                             finish({});
                             emit restoreStaged();
                         })
                   .onFailed(this, [this](const std::exception& error) {
                       const Failure failure = failureOf(error);
                       // The text is empty after a cancel, so the page then returns to rest
                       // without an error.
                       finish(failure.text);
                   });
    return true;
}

bool BackupViewModel::confirmRestore()
{
    // Needs both the summary the user has seen and a staged restore still present in the data
    // folder, as the summary alone does not prove the latter.
    if (busy_ || !canRestore_ || restoreSummary_.isEmpty() ||
        !backup::hasPendingRestore(dataDir_))
        return false;
    // Logged before the restart handler runs, because that handler may end the application.
    logActivity(true, QStringLiteral("Khôi phục dữ liệu từ %1 (áp dụng khi khởi động lại)")
                          .arg(restorePath_));
    restoreSummary_.clear();
    emit changed();
    // The first call fetches the handler and the second runs it.
    restartHandler()();
    return true;
}

void BackupViewModel::discardRestore()
{
    if (busy_ || restoreSummary_.isEmpty())
        return;
    // Removes the staged data from the folder before the summary goes, so the page does not report
    // it gone too early.
    backup::discardPendingRestore(dataDir_);
    restoreSummary_.clear();
    emit changed();
}

void BackupViewModel::cancel()
{
    // Only raises the flag. busy_ stays true until the worker has stopped and its continuation
    // calls finish(); with no run in progress nothing happens.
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
    // Applies to all view models in the process. The chooser must be callable, since invoking an
    // empty std::function throws.
    restoreChooser() = std::move(chooser);
}

void BackupViewModel::setRestartHandler(std::function<void()> handler)
{
    restartHandler() = std::move(handler);
}

bool BackupViewModel::restartRequested()
{
    // Set by the default handler alone; a replacement given to setRestartHandler() leaves it
    // false.
    return restartWanted.load();
}

} // namespace velmora
