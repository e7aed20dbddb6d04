#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora
{

// The database's health as the shell shows it. At start the file is checked on the thread
// pool through a read-only connection, and nothing is written until the answer is in; a
// damaged file turns every connection read-only until the user says to go on writing, and
// the shell keeps a banner up while it is damaged. A read-only data folder gets the same
// banner, without the ways out: nothing here can make it writable.
class DataIntegrity : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool damaged READ damaged NOTIFY changed)
    Q_PROPERTY(bool writesHeld READ writesHeld NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(bool readOnlyFolder READ readOnlyFolder NOTIFY changed)

public:
    static DataIntegrity& instance();
    static DataIntegrity* create(QQmlEngine*, QJSEngine*);

    // Checks the file off the UI thread; the answer lands on this object's thread.
    QFuture<void> check(const QString& databasePath);

    // The data folder opened read-only (LocalDatabase::isReadOnlyFolder): said on the banner.
    void holdForReadOnlyFolder();

    bool damaged() const { return damaged_; }
    bool readOnlyFolder() const;
    // The start-up check has not answered yet: writes wait for it.
    bool checking() const { return checking_; }
    bool writesHeld() const { return writesHeld_; }
    QString problem() const { return problem_; }
    QString bannerText() const;

    // The user's word: write to the damaged file after all.
    Q_INVOKABLE void allowWrites();
    // Back to the state of a new process (tests).
    void reset();

signals:
    void changed();

private:
    DataIntegrity() = default;
    void report(bool sound, const QString& problem);

    bool damaged_ = false;
    bool writesHeld_ = false;
    bool checking_ = false;
    QString problem_;
};

} // namespace velmora
