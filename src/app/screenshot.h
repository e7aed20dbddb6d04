#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class QQmlApplicationEngine;
class QQuickWindow;

namespace velmora
{

class AuthGateViewModel;
class AuthService;
class LocalDatabase;

// What a run that looks at a screen asked for: "--screenshot FILE" (save the window
// as a PNG and quit), "--screen NAME" (which screen to open), "--self-test" (reach
// the screen, report the start-up time, quit with 0 or, on any QML warning, non-zero).
struct ScreenRunOptions {
    QString screenshotPath;
    QString screen;
    // "--size WxH": the window's size, e.g. 1366x768; empty keeps the window's own.
    QSize windowSize;
    bool selfTest = false;
    // "--quit-at-once": quit as soon as the screen's first frame is drawn and what it opens
    // has been started, with the work it handed to other threads still running.
    bool quitAtOnce = false;

    bool active() const { return selfTest || !screenshotPath.isEmpty(); }
};

ScreenRunOptions screenRunOptionsFrom(const QStringList& arguments);
QString screenshotPathFrom(const QStringList& arguments);

// The screens --screen knows, and which of them need the seeded administrator signed in.
const QStringList& knownScreens();
bool screenNeedsSignIn(const QString& screen);

// Counts QML and JavaScript warnings (and passes every message on to Qt's handler).
void installWarningCounter();
int qmlWarningCount();

// Drives a screenshot or self-test run: signs the seeded administrator in when the
// screen needs it, waits until the screen is drawn, then saves or reports and quits.
class ScreenRun : public QObject
{
    Q_OBJECT

public:
    ScreenRun(QQmlApplicationEngine& engine, AuthGateViewModel& gate, AuthService& auth,
              ScreenRunOptions options, QString adminPassword, QElapsedTimer clock,
              QObject* parent = nullptr);

private:
    void onGateChanged();
    void whenDrawn();
    // The record screens open a seeded record over the shell once it is drawn.
    void openRecordScreen();
    void openBackupScreen();
    void openFirstRecord(QQuickWindow* window);
    // The template library screens: the "Biên bản" tab with a template chosen, then the
    // help dialog or the move sheet when the screen asks for them.
    void openLibrary(QQuickWindow* window);
    // The phone screen: paired phones seeded, the server started, its section chosen.
    void preparePhoneScreen();
    void openPhoneSection(QQuickWindow* window, int attempt);
    void openRental(QQuickWindow* window, int step);
    void finish();

    QQmlApplicationEngine& engine_;
    AuthGateViewModel& gate_;
    AuthService& auth_;
    ScreenRunOptions options_;
    QString adminPassword_;
    QElapsedTimer clock_;
    bool signingIn_ = false;
    bool reached_ = false;
};

} // namespace velmora
