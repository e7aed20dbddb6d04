#include "screenshot.h"

#include "services/auth_service.h"
#include "viewmodels/auth_gate_view_model.h"

#include <QCoreApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

namespace velmora
{

namespace
{

QString optionValue(const QStringList& arguments, const QString& flag)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == flag && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (arguments.at(i).startsWith(flag + QLatin1Char('=')))
            return arguments.at(i).mid(flag.size() + 1);
    }
    return QString();
}

std::atomic<int> warningCount{0};
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QLatin1String category(context.category ? context.category : "");
    const bool fromQml =
        category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js")) ||
        category.startsWith(QLatin1String("qt.qml")) || message.contains(QLatin1String(".qml:"));
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml)
        ++warningCount;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Animations (page switches, the theme) settle well within this.
constexpr int settleMs = 700;
constexpr int giveUpMs = 30000;

} // namespace

ScreenRunOptions screenRunOptionsFrom(const QStringList& arguments)
{
    ScreenRunOptions options;
    options.screenshotPath = optionValue(arguments, QStringLiteral("--screenshot"));
    options.screen = optionValue(arguments, QStringLiteral("--screen"));
    options.selfTest = arguments.contains(QStringLiteral("--self-test"));
    return options;
}

QString screenshotPathFrom(const QStringList& arguments)
{
    return optionValue(arguments, QStringLiteral("--screenshot"));
}

const QStringList& knownScreens()
{
    static const QStringList screens{QStringLiteral("login"),
                                     QStringLiteral("setup"),
                                     QStringLiteral("first-run"),
                                     QStringLiteral("shell"),
                                     QStringLiteral("change-password"),
                                     QStringLiteral("manage-accounts"),
                                     QStringLiteral("register-account"),
                                     QStringLiteral("about"),
                                     QStringLiteral("privacy"),
                                     QStringLiteral("error")};
    return screens;
}

bool screenNeedsSignIn(const QString& screen)
{
    static const QStringList signedIn{
        QStringLiteral("shell"),           QStringLiteral("change-password"),
        QStringLiteral("manage-accounts"), QStringLiteral("register-account"),
        QStringLiteral("about"),           QStringLiteral("privacy")};
    return signedIn.contains(screen);
}

void installWarningCounter()
{
    previousHandler = qInstallMessageHandler(countingHandler);
}

int qmlWarningCount()
{
    return warningCount.load();
}

ScreenRun::ScreenRun(QQmlApplicationEngine& engine, AuthGateViewModel& gate, AuthService& auth,
                     ScreenRunOptions options, QString adminPassword, QElapsedTimer clock,
                     QObject* parent)
    : QObject(parent), engine_(engine), gate_(gate), auth_(auth), options_(std::move(options)),
      adminPassword_(std::move(adminPassword)), clock_(clock)
{
    connect(&gate_, &AuthGateViewModel::stateChanged, this, &ScreenRun::onGateChanged);
    QTimer::singleShot(giveUpMs, this, [] {
        std::fprintf(stderr, "the requested screen was not reached in time\n");
        QCoreApplication::exit(3);
    });
    onGateChanged();
}

void ScreenRun::onGateChanged()
{
    if (reached_)
        return;
    using State = AuthGateViewModel::State;
    const State state = gate_.state();
    State wanted = State::SignedOut;
    if (options_.screen == QLatin1String("first-run"))
        wanted = State::FirstRun;
    else if (options_.screen == QLatin1String("error"))
        wanted = State::Failed;
    else if (screenNeedsSignIn(options_.screen))
        wanted = State::SignedIn;

    if (wanted == State::SignedIn && state == State::SignedOut && !signingIn_) {
        signingIn_ = true;
        // The account list is worth looking at with a few ordinary users in it.
        QFuture<QString> seeded = QtFuture::makeReadyFuture(QString());
        if (options_.screen == QLatin1String("manage-accounts") ||
            options_.screen == QLatin1String("register-account")) {
            seeded = auth_.createAccount(QStringLiteral("canbo.ha"), adminPassword_, adminPassword_)
                         .then(this,
                               [this](const QString&) {
                                   return auth_.createAccount(QStringLiteral("nguyen.van.an"),
                                                              adminPassword_, adminPassword_);
                               })
                         .unwrap();
        }
        seeded
            .then(this,
                  [this](const QString&) {
                      return auth_.login(QStringLiteral("admin"), adminPassword_);
                  })
            .unwrap()
            .then(this, [](const QString& error) {
                if (!error.isEmpty()) {
                    std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error));
                    QCoreApplication::exit(4);
                }
            });
        return;
    }
    if (state != wanted)
        return;
    reached_ = true;
    whenDrawn();
}

void ScreenRun::whenDrawn()
{
    const auto roots = engine_.rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window) {
        std::fprintf(stderr, "no window\n");
        QCoreApplication::exit(1);
        return;
    }
    // The first frame drawn after the screen is in place. frameSwapped comes from the
    // render thread, so a second swap may already be queued when the first is handled:
    // disconnecting is not enough, the flag keeps the report to one.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto handled = std::make_shared<bool>(false);
    *connection = connect(window, &QQuickWindow::frameSwapped, this, [this, connection, handled] {
        disconnect(*connection);
        if (std::exchange(*handled, true))
            return;
        if (options_.selfTest)
            std::printf("ready in %lld ms\n", static_cast<long long>(clock_.elapsed()));
        std::fflush(stdout);
        // A plain self-test ends at the first frame of the sign-in screen; a named screen
        // is given time to open what it opens on top, so its warnings count too.
        if (options_.screenshotPath.isEmpty() && options_.screen.isEmpty())
            finish();
        else
            QTimer::singleShot(settleMs, this, &ScreenRun::finish);
    });
    window->update();
}

void ScreenRun::finish()
{
    int code = 0;
    if (!options_.screenshotPath.isEmpty()) {
        const auto roots = engine_.rootObjects();
        auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        if (!window || !window->grabWindow().save(options_.screenshotPath)) {
            std::fprintf(stderr, "screenshot not written: %s\n",
                         qPrintable(options_.screenshotPath));
            code = 1;
        }
    }
    if (options_.selfTest && qmlWarningCount() > 0) {
        std::fprintf(stderr, "%d QML warning(s)\n", qmlWarningCount());
        code = 2;
    }
    QCoreApplication::exit(code);
}

} // namespace velmora
