#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace velmora
{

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
    };

    explicit SingleInstance(QString dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder. Creates the folder when it is missing (the lock lives in it); a
    // folder that cannot be made is left for the start-up error page to report.
    Outcome acquire();

    // What a refused start tells the user.
    static QString refusalText(const QString& dataDir);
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
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

} // namespace velmora
