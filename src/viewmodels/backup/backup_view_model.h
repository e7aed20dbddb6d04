#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <functional>
#include <memory>

namespace velmora
{

class AuthService;

// What the "Sao lưu dữ liệu" page decides: making a backup (optionally with a password)
// where the save dialog says, and restoring one chosen with the file chooser. Both are the
// administrator's: a backup holds every record and every account's password hash. The work
// runs on the thread pool with progress and cancel; a checked restore shows what it holds and
// waits for the officer's confirmation, then for the restart, which puts it in place before
// anything opens the database. Every backup and restore goes into the activity log with the
// name of who made it.
class BackupViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString busyTitle READ busyTitle NOTIFY changed)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool canRestore READ canRestore CONSTANT)
    Q_PROPERTY(bool canBackup READ canRestore CONSTANT)
    Q_PROPERTY(QString restoreSummary READ restoreSummary NOTIFY changed)
    Q_PROPERTY(QString restoreFileName READ restoreFileName NOTIFY changed)
    Q_PROPERTY(bool restoreNeedsPassword READ restoreNeedsPassword NOTIFY changed)
    Q_PROPERTY(QString lastBackupPath READ lastBackupPath NOTIFY changed)

public:
    explicit BackupViewModel(QObject* parent = nullptr);
    // Tests: a data folder of their own, whether the user is the administrator, and the
    // name the activity log gives them.
    BackupViewModel(QString dataDir, bool administrator, QString user = {},
                    QObject* parent = nullptr);
    ~BackupViewModel() override;

    bool busy() const { return busy_; }
    QString busyTitle() const { return busyTitle_; }
    int progress() const { return progress_; } // 0–100
    QString errorText() const { return errorText_; }
    bool canRestore() const { return canRestore_; }
    QString restoreFileName() const;
    bool restoreNeedsPassword() const { return restoreNeedsPassword_; }
    // What a checked restore will bring back (the backup's date, the version that made it,
    // rows per table, its accounts); empty until one is checked.
    QString restoreSummary() const { return restoreSummary_; }
    QString lastBackupPath() const { return lastBackupPath_; }
    // The notice the last backup ended with (it names links that were left out).
    QString lastBackupNotice() const { return lastBackupNotice_; }

    // The name the save dialog proposes, e.g. "velmora-sao-luu-2025-03-07.vmbak".
    static QString defaultFileName(const QDate& day);
    // The name proposed for a backup saved in folder: the default one, marked when taken from a
    // damaged file, with "-2", "-3"… when that name is taken.
    static QString proposedFileName(const QDate& day, const QString& folder, bool fromDamaged);

    // Asks where the backup goes and starts it; false when it did not start (the passwords
    // differ, the dialog was cancelled or failed; errorText tells which).
    Q_INVOKABLE bool startBackup(const QString& password, const QString& confirmation);
    // Asks for a backup file and starts reading its header: true when a file was chosen.
    // restoreFileRead follows when it is a backup, errorText when it is not.
    Q_INVOKABLE bool chooseRestoreFile();
    // Reads and checks the chosen backup; once checked, restoreSummary says what it holds.
    Q_INVOKABLE bool startRestore(const QString& password);
    // The officer has seen the summary: the checked restore takes its place at the restart.
    Q_INVOKABLE bool confirmRestore();
    // The officer does not want it: the checked restore is dropped.
    Q_INVOKABLE void discardRestore();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void clearError();

    // The finished work of the last start (tests wait on it).
    QFuture<void> pending() const { return pending_; }

    // Where a restore's file comes from, and what happens once a restore is staged; the
    // application installs the real ones (a file dialog; quit and start again).
    using PathChooser = std::function<QString()>;
    static void setRestoreFileChooser(PathChooser chooser);
    static void setRestartHandler(std::function<void()> handler);
    // Whether a restart was asked for (read by the application when its loop ends).
    static bool restartRequested();

signals:
    void changed();
    void progressChanged();
    void backupFinished(const QString& path);
    void restoreStaged();
    // The chosen file's header was read: it is a backup, and whether it needs a password is known.
    void restoreFileRead();

private:
    struct Work {
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
        std::atomic<bool> cancelled{false};
        // What the pool's work calls as it goes: counts for the progress bar, and whether
        // to go on.
        static std::function<bool(qint64, qint64)> reporter(std::shared_ptr<Work> work)
        {
            return [work = std::move(work)](qint64 done, qint64 total) {
                work->done.store(done);
                work->total.store(total);
                return !work->cancelled.load();
            };
        }
    };
    void begin(const QString& title);
    void finish(const QString& error);
    void pollProgress();
    void logActivity(bool restore, const QString& what);

    QString dataDir_;
    bool canRestore_ = false;
    bool busy_ = false;
    QString busyTitle_;
    int progress_ = 0;
    QString errorText_;
    QString restorePath_;
    bool restoreNeedsPassword_ = false;
    QString user_;
    QString restoreSummary_;
    QString lastBackupPath_;
    QString lastBackupNotice_;
    std::shared_ptr<Work> work_;
    QTimer poll_;
    QFuture<void> pending_;
};

} // namespace velmora
