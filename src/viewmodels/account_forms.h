#pragma once

#include "auth_gate_view_model.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace velmora
{

class AuthService;

// What every account form shares: the busy flag while its call runs (the hashing runs
// on the thread pool), the error text shown in the banner, and the one submit path.
// A form destroyed before its call returns is not touched: continuations are bound
// to the form's lifetime.
class FormViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the account forms")
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorTextChanged)

public:
    bool isBusy() const { return busy_; }
    QString errorText() const { return errorText_; }
    bool hasError() const { return !errorText_.isEmpty(); }

signals:
    void busyChanged();
    void errorTextChanged();
    // The call succeeded: the screen closes (or the gate moves on).
    void succeeded();

protected:
    FormViewModel(AuthService* auth, QObject* parent);
    AuthService& auth() const;
    // Clears the previous error, turns busy on, and on return shows the error text
    // or runs onSuccess and emits succeeded(); a database failure becomes a notice.
    void submitWith(const std::function<QFuture<QString>()>& start,
                    std::function<void()> onSuccess = {});

private:
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    AuthService* auth_;
    bool busy_ = false;
    QString errorText_;
};

// The forms name their base with its namespace: the QML type registrar of Qt 6.4 does not
// resolve an unqualified base inside a namespace, and QML tools would then not see the
// base's properties.

// The sign-in card.
class LoginViewModel : public velmora::FormViewModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    // Shown when the sign-in worked but the session file could not be written.
    static inline const QString notRememberedNotice =
        QStringLiteral("Đã đăng nhập, nhưng không lưu được phiên: lần sau cần đăng nhập lại.");
    explicit LoginViewModel(QObject* parent = nullptr) : LoginViewModel(nullptr, parent) {}
    explicit LoginViewModel(AuthService* auth, QObject* parent = nullptr)
        : FormViewModel(auth, parent)
    {
    }
    Q_INVOKABLE void submit(const QString& username, const QString& password);
};

// Registration of an ordinary user from the sign-in card.
class SetupAccountViewModel : public velmora::FormViewModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    static inline const QString successNotice =
        QStringLiteral("Đã tạo tài khoản thành công. Vui lòng đăng nhập.");
    explicit SetupAccountViewModel(QObject* parent = nullptr)
        : SetupAccountViewModel(nullptr, parent)
    {
    }
    explicit SetupAccountViewModel(AuthService* auth, QObject* parent = nullptr)
        : FormViewModel(auth, parent)
    {
    }
    Q_INVOKABLE void submit(const QString& username, const QString& password,
                            const QString& confirm);
};

// The first start without an installation password: the system administrator's
// password, typed twice, before anything else.
class FirstRunViewModel : public velmora::FormViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthGateViewModel* gate READ gate WRITE setGate NOTIFY gateChanged)

public:
    static inline const QString successNotice =
        QStringLiteral("Đã tạo tài khoản quản trị \"admin\". Vui lòng đăng nhập.");
    explicit FirstRunViewModel(QObject* parent = nullptr) : FirstRunViewModel(nullptr, parent) {}
    explicit FirstRunViewModel(AuthService* auth, QObject* parent = nullptr)
        : FormViewModel(auth, parent)
    {
    }
    AuthGateViewModel* gate() const { return gate_; }
    void setGate(AuthGateViewModel* gate);
    Q_INVOKABLE void submit(const QString& password, const QString& confirm);

signals:
    void gateChanged();

private:
    QPointer<AuthGateViewModel> gate_;
};

// Changing the signed-in user's own password.
class ChangePasswordViewModel : public velmora::FormViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)

public:
    static inline const QString successNotice = QStringLiteral("Đã đổi mật khẩu thành công.");
    explicit ChangePasswordViewModel(QObject* parent = nullptr)
        : ChangePasswordViewModel(nullptr, parent)
    {
    }
    explicit ChangePasswordViewModel(AuthService* auth, QObject* parent = nullptr)
        : FormViewModel(auth, parent)
    {
    }
    QString subtitle() const;
    Q_INVOKABLE void submit(const QString& current, const QString& newPassword,
                            const QString& confirm);
};

// An administrator creating an account with a chosen role.
class RegisterAccountViewModel : public velmora::FormViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY roleChanged)
    Q_PROPERTY(int roleIndex READ roleIndex NOTIFY roleChanged)
    Q_PROPERTY(QVariantList roleOptions READ roleOptions CONSTANT)

public:
    explicit RegisterAccountViewModel(QObject* parent = nullptr)
        : RegisterAccountViewModel(nullptr, parent)
    {
    }
    explicit RegisterAccountViewModel(AuthService* auth, QObject* parent = nullptr)
        : FormViewModel(auth, parent)
    {
    }
    QString role() const { return role_; }
    // Anything but "admin" (a cleared choice included) means an ordinary user.
    void setRole(const QString& role);
    int roleIndex() const;
    QVariantList roleOptions() const;
    Q_INVOKABLE void submit(const QString& username, const QString& password,
                            const QString& confirm);

signals:
    void roleChanged();

private:
    QString role_ = QStringLiteral("user");
};

} // namespace velmora
