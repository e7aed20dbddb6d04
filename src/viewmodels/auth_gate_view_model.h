#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class AuthService;

// Decides what the root of the window shows: the loading indicator until the
// system administrator exists and a remembered session has been looked at, then the
// first-run page, the sign-in screen or the shell, following every sign-in change.
// A data folder or database that cannot be used ends in the error state with a
// message that names the path.
class AuthGateViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application at start-up")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

public:
    enum class State { Loading, FirstRun, SignedOut, SignedIn, Failed };
    Q_ENUM(State)

    AuthGateViewModel(AuthService& auth, QString dataDir, QObject* parent = nullptr);

    State state() const { return state_; }
    QString errorMessage() const { return errorMessage_; }

    // Runs the start-up work again (also the "Thử lại" action of the error page).
    Q_INVOKABLE void init();
    // Looks at the account store again (after the first-run page created "admin").
    Q_INVOKABLE void refresh() { settle(); }

signals:
    void stateChanged();

private:
    void settle();
    void fail(const QString& message);
    void setState(State state);

    AuthService& auth_;
    QString dataDir_;
    State state_ = State::Loading;
    bool ready_ = false;
    QString errorMessage_;
};

} // namespace velmora
