#include "auth_gate_view_model.h"

#include "data/errors.h"
#include "error_text.h"
#include "services/auth_service.h"
#include "services/small_file.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora
{

AuthGateViewModel::AuthGateViewModel(AuthService& auth, QString dataDir, QObject* parent)
    : QObject(parent), auth_(auth), dataDir_(std::move(dataDir))
{
    connect(&auth_, &AuthService::changed, this, &AuthGateViewModel::settle);
}

void AuthGateViewModel::init()
{
    ready_ = false;
    errorMessage_.clear();
    setState(State::Loading);
    // Everything in the data folder (accounts, records, photos) is its owner's alone; a
    // folder left open by an earlier version is tightened here.
    if (!makePrivateFolder(dataDir_)) {
        fail(QStringLiteral("Không tạo được thư mục dữ liệu %1.")
                 .arg(QDir::toNativeSeparators(dataDir_)));
        return;
    }
    // The walk visits every photo and template, so it runs on the pool and the first frame
    // does not wait for it. The administrator account must exist before any session is
    // looked up.
    QtConcurrent::run([folder = dataDir_] { tightenPrivateTree(folder); })
        .then(this, [this] { return auth_.ensureSystemAdmin(); })
        .unwrap()
        .then(this, [this] { return auth_.restoreSession(); })
        .unwrap()
        .then(this,
              [this] {
                  ready_ = true;
                  settle();
              })
        .onFailed(this, [this](const VelmoraError& error) { fail(error.message()); })
        .onFailed(this, [this](const std::exception& error) {
            fail(exceptionText(error));
        });
}

void AuthGateViewModel::settle()
{
    if (!ready_)
        return;
    try {
        if (auth_.isSignedIn())
            setState(State::SignedIn);
        else if (!auth_.hasSystemAdmin())
            setState(State::FirstRun);
        else
            setState(State::SignedOut);
    } catch (const VelmoraError& error) {
        fail(error.message());
    }
}

void AuthGateViewModel::fail(const QString& message)
{
    ready_ = false;
    errorMessage_ = userErrorText(message);
    setState(State::Failed);
    emit stateChanged(); // the message may change while the state stays Failed
}

void AuthGateViewModel::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged();
}

} // namespace velmora
