/*
 * Runs the account forms: each submit() wraps one AuthService call in a lambda and passes it to
 * submitWith(), which guards against double submits and sorts the outcome. A text delivered by the
 * future is an error for the form's banner, an empty text means success, and a thrown exception
 * becomes a notice. On success the form's own step runs first, then succeeded() is emitted.
 */
#include "account_forms.h"
#include "error_text.h"

#include "auth_gate_view_model.h"
#include "data/errors.h"
#include "notice_service.h"
#include "services/auth_service.h"

namespace velmora
{

FormViewModel::FormViewModel(AuthService* auth, QObject* parent) : QObject(parent), auth_(auth) {}

// Without a service passed in, as with the parent-only constructors, the shared instance is looked
// up at each call.
AuthService& FormViewModel::auth() const
{
    return auth_ ? *auth_ : AuthService::instance();
}

void FormViewModel::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void FormViewModel::setErrorText(const QString& text)
{
    if (errorText_ == text)
        return;
    errorText_ = text;
    emit errorTextChanged();
}

// start runs at once on the calling thread; only its future is awaited. Every path out of here
// after the busy check turns busy off again, otherwise the form would refuse all later submits.
void FormViewModel::submitWith(const std::function<QFuture<QString>()>& start,
                               std::function<void()> onSuccess)
{
    if (busy_)
        return; // a second Enter while hashing must not start a second call
    setErrorText(QString());
    setBusy(true);
    QFuture<QString> future;
    try {
        // The call can throw before there is a future, and the handlers attached below would not
        // see that.
        future = start();
    } catch (const VelmoraError& error) {
        setBusy(false);
        NoticeService::instance().showError(error.message());
        return;
    }
    future
        .then(this,
              [this, onSuccess](const QString& error) {
                  // Busy ends before onSuccess and succeeded(), so code reacting to them finds the
                  // form ready for another submit.
                  setBusy(false);
                  if (!error.isEmpty()) {
                      setErrorText(error);
                      return;
                  }
                  if (onSuccess)
                      onSuccess();
                  emit succeeded();
              })
        .onFailed(this,
                  [this](const VelmoraError& error) {
                      setBusy(false);
                      NoticeService::instance().showError(error.message());
                  })
        .onFailed(this, [this](const std::exception& error) {
            setBusy(false);
            NoticeService::instance().showError(exceptionText(error));
        });
}

void LoginViewModel::submit(const QString& username, const QString& password)
{
    // On success the gate replaces this screen; the notice outlives it.
    submitWith([=, this] { return auth().login(username, password); },
               [this] {
                   if (!auth().isSessionRemembered())
                       NoticeService::instance().show(notRememberedNotice, 6000);
               });
}

void SetupAccountViewModel::submit(const QString& username, const QString& password,
                                   const QString& confirm)
{
    submitWith([=, this] { return auth().createAccount(username, password, confirm); },
               [] { NoticeService::instance().show(successNotice, 4000); });
}

void FirstRunViewModel::setGate(AuthGateViewModel* gate)
{
    if (gate_ == gate)
        return;
    gate_ = gate;
    emit gateChanged();
}

void FirstRunViewModel::submit(const QString& password, const QString& confirm)
{
    submitWith([=, this] { return auth().createSystemAdmin(password, confirm); },
               [this] {
                   NoticeService::instance().show(successNotice, 4000);
                   // The gate is optional and held by a QPointer, so it reads as null once
                   // destroyed.
                   if (gate_)
                       gate_->refresh();
               });
}

QString ChangePasswordViewModel::subtitle() const
{
    return QStringLiteral("Tài khoản: ") + auth().currentUsername();
}

void ChangePasswordViewModel::submit(const QString& current, const QString& newPassword,
                                     const QString& confirm)
{
    submitWith([=, this] { return auth().changeOwnPassword(current, newPassword, confirm); },
               [] { NoticeService::instance().show(successNotice, 4000); });
}

void RegisterAccountViewModel::setRole(const QString& role)
{
    // The match is exact: "Admin" or an empty text gives "user", so an unclear choice never grants
    // more rights.
    const QString chosen =
        role == QLatin1String("admin") ? QStringLiteral("admin") : QStringLiteral("user");
    if (chosen == role_)
        return;
    role_ = chosen;
    emit roleChanged();
}

// The numbers are positions in roleOptions(): 0 is "user", 1 is "admin". Reordering that list
// means changing this too.
int RegisterAccountViewModel::roleIndex() const
{
    return role_ == QLatin1String("admin") ? 1 : 0;
}

QVariantList RegisterAccountViewModel::roleOptions() const
{
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("Người dùng")},
                        {QStringLiteral("value"), QStringLiteral("user")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("Admin")},
                        {QStringLiteral("value"), QStringLiteral("admin")}}};
}

void RegisterAccountViewModel::submit(const QString& username, const QString& password,
                                      const QString& confirm)
{
    const QString role = role_;
    // No success step is passed, so the screen learns of the new account through succeeded()
    // alone.
    submitWith([=, this] { return auth().createAccount(username, password, confirm, role); });
}

} // namespace velmora
