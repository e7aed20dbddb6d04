#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace velmora
{

// The lock file "velmora.lock" of a data folder. Only a regular file counts; it is held with
// the system's advisory lock (flock) on the open file, which the system lets go when the
// holder ends however it ends, so a lock without a live holder is free whatever it says
// inside. Anything else by that name (a folder, a named pipe, a link) is never opened
// blocking or followed: the start stops with a message naming it.
class FolderLock
{
public:
    enum class State {
        Held,    // this process holds the folder
        Taken,   // another live process holds it
        Blocked, // something that is not our lock file is in the way: see problem()
        Unusable // the file cannot be made (a read-only or missing folder)
    };
    explicit FolderLock(QString path);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State tryLock();
    // What is in the way, told to the officer, for Blocked.
    QString problem() const { return problem_; }

private:
    QString path_;
    int fd_ = -1;
    QString problem_;
};

// One running copy per data folder. Two copies writing one database, each with its own
// phone server, would interleave their records and lose the officer's work, so the first
// copy holds a lock file in the folder (a lock left by a crashed copy is recovered: its
// process is gone) and listens on a local socket named after the folder. A second start
// on the same folder asks the first to bring its window to the front and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        First,   // this copy holds the folder; go on starting
        Handed,  // another copy runs on the folder and was asked to come to the front
        Refused, // another copy holds the folder but could not be reached
        Blocked, // the lock's name is taken by something else: blockedText() says what
    };

    explicit SingleInstance(QString dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder. Creates the folder when it is missing (the lock lives in it); a
    // folder that cannot be made is left for the start-up error page to report.
    Outcome acquire();

    // What a refused start tells the user.
    static QString refusalText(const QString& dataDir);
    // What a blocked start tells the user: the path and what to do.
    QString blockedText() const { return blockedText_; }
    // The lock file that marks a folder as in use.
    static QString lockPathFor(const QString& dataDir);
    // The local socket's name for a folder: the same for every spelling of its path.
    static QString socketNameFor(const QString& dataDir);

    // What bringing this copy forward means, once there is a window to bring. A second
    // start during this copy's own start-up is remembered and handled here.
    void setRaiseHandler(std::function<void()> handler);

signals:
    // A second start asked this copy to show its window.
    void raiseRequested();

private:
    bool askRunningCopyToRaise() const;

    void raise();

    QString dataDir_;
    std::function<void()> raiseHandler_;
    bool raisePending_ = false;
    std::unique_ptr<FolderLock> lock_;
    QString blockedText_;
    QLocalServer server_;
};

} // namespace velmora
