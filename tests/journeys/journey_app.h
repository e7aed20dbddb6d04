#pragma once

// The real application window for journeys: the composition root's services on a data
// folder seeded by the demo generator, Main.qml loaded as main() loads it, the platform's
// dialogs answered by the test's doubles. A journey drives it only with key and mouse
// events on the window and reads what a person would: texts on screen, saved files, rows.

#include "app/app_services.h"
#include "app/demo_data.h"
#include "common/fake_platform.h"
#include "common/fake_save_dialog.h"
#include "viewmodels/auth_gate_view_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <functional>
#include <memory>

namespace velmora::test
{

class JourneyApp
{
public:
    static inline const QString adminPassword = QStringLiteral("hanh-trinh-quan-tri-01");
    // A few thousand rows: enough for paging, search and every screen's behaviour.
    static DemoCounts defaultCounts() { return {2000, 200, 100, 300, 200, 3, 4}; }
    static constexpr int defaultWait = 15000;

    explicit JourneyApp(const DemoCounts& counts = defaultCounts(), quint64 seed = 20240601)
    {
        const QString dataDir = dir_.filePath(QStringLiteral("data"));
        QDir().mkpath(dataDir);
        applyApplicationLook();
        services_ = std::make_unique<AppServices>(dataDir, adminPassword);
        services_->install();
        FileChooser::installInstance(&fileChooser);
        SaveDialog::installInstance(&saveDialog);
        seedDemoData(services_->database, counts, seed);

        gate_ = std::make_unique<AuthGateViewModel>(services_->auth, services_->dataDir);
        engine_ = std::make_unique<QQmlApplicationEngine>();
        engine_->setInitialProperties({{QStringLiteral("gate"), QVariant::fromValue(gate_.get())}});
        engine_->load(QUrl(QStringLiteral("qrc:/Velmora/Main.qml")));
        if (!engine_->rootObjects().isEmpty())
            window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
        if (window_) {
            // The officer's laptop.
            window_->setGeometry(0, 0, 1366, 768);
            window_->requestActivate();
            if (!QTest::qWaitForWindowExposed(window_))
                qWarning("the window was not shown");
            // The scene is laid out again for the new size before anything is pressed.
            if (!QTest::qWaitFor([this] {
                    return window_->contentItem()->width() == 1366 &&
                           window_->contentItem()->height() == 768;
                }))
                qWarning("the window did not take the laptop's size");
        }
        gate_->init();
    }

    ~JourneyApp()
    {
        services_->auth.logout();
        // Work still running on the pool (a listing, a fill) finishes before its services go.
        QThreadPool::globalInstance()->waitForDone();
        engine_.reset();
        gate_.reset();
        services_.reset();
    }

    JourneyApp(const JourneyApp&) = delete;
    JourneyApp& operator=(const JourneyApp&) = delete;

    QQuickWindow* window() const { return window_; }
    AppServices& services() { return *services_; }
    LocalDatabase& database() { return services_->database; }
    // A path outside the data folder, for files the officer saves or brings.
    QString scratch(const QString& name) const { return dir_.filePath(name); }

    FakeFileChooser fileChooser;
    FakeSaveDialog saveDialog;

    // ---- Finding ----------------------------------------------------------------------

    // Drawn and inside the window: visible, not faded out, not cut away by a clipping
    // ancestor (the pages of a swipe view beside the current one are visible but clipped),
    // and not on a dialog that is still fading in or already on its way out. A dialog
    // closed with Enter stays drawn through its exit transition, and its field holding
    // the very text just typed would otherwise be found, and clicked, in place of the
    // page's new line bearing that text.
    bool shown(QQuickItem* item) const
    {
        if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
            return false;
        QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (QQuickItem* up = item; up; up = up->parentItem()) {
            if (up->opacity() <= 0.01)
                return false;
            if (qstrcmp(up->metaObject()->className(), "QQuickPopupItem") == 0 && up->parent() &&
                !up->parent()->property("opened").toBool())
                return false;
            if (up != item && up->clip())
                area &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        }
        return !area.isEmpty() &&
               area.intersects(QRectF(0, 0, window_->width(), window_->height()));
    }

    // The name a person or a screen reader knows an item by: its Accessible.name, else
    // its visible text, title, label or tooltip.
    static QStringList namesOf(const QQuickItem* item)
    {
        QStringList names;
        for (QObject* child : item->children()) {
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
                const QString name = child->property("name").toString();
                if (!name.isEmpty())
                    names.append(name);
            }
        }
        for (const char* property : {"text", "title", "label", "tooltip"}) {
            const QVariant value = item->property(property);
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                names.append(value.toString());
        }
        return names;
    }

    // The shown item named exactly so that is drawn last (the topmost: a dialog's button
    // before the page's behind it), or null.
    QQuickItem* find(const QString& name, QQuickItem* within = nullptr) const
    {
        return findLast(within ? within : window_->contentItem(),
                        [&name](const QQuickItem* item) { return namesOf(item).contains(name); });
    }

    // The shown item whose name holds part (a label with a number in it, a notice).
    QQuickItem* findContaining(const QString& part, QQuickItem* within = nullptr) const
    {
        return findLast(within ? within : window_->contentItem(), [&part](const QQuickItem* item) {
            const QStringList names = namesOf(item);
            return std::any_of(names.begin(), names.end(),
                               [&part](const QString& name) { return name.contains(part); });
        });
    }

    // The shown item with this objectName, for the few things that have no name a
    // person sees (a grid's cells).
    QQuickItem* findObject(const QString& objectName, QQuickItem* within = nullptr) const
    {
        return findLast(
            within ? within : window_->contentItem(),
            [&objectName](const QQuickItem* item) { return item->objectName() == objectName; });
    }

    // Every shown item under within, in drawing order.
    QList<QQuickItem*> shownItems(QQuickItem* within = nullptr) const
    {
        QList<QQuickItem*> items;
        collectShown(within ? within : window_->contentItem(), items);
        return items;
    }

    // Waits until the named item is shown; null (and what the screen shows, logged) when
    // it is not within the time.
    QQuickItem* waitFor(const QString& name, int timeoutMs = defaultWait)
    {
        return waitForItem([&] { return find(name); }, name, timeoutMs);
    }
    QQuickItem* waitForContaining(const QString& part, int timeoutMs = defaultWait)
    {
        return waitForItem([&] { return findContaining(part); }, part, timeoutMs);
    }
    bool waitGone(const QString& name, int timeoutMs = defaultWait)
    {
        return QTest::qWaitFor([&] { return find(name) == nullptr; }, timeoutMs);
    }
    bool waitUntil(const std::function<bool()>& condition, int timeoutMs = defaultWait)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    // Every name on screen, one per line: what a failing journey saw.
    QString screenText() const
    {
        QStringList lines;
        collectNames(window_->contentItem(), lines);
        lines.removeDuplicates();
        return lines.join(QLatin1Char('\n'));
    }

    // ---- Acting -----------------------------------------------------------------------

    // Clicks the item locate() finds, in its middle, as the mouse would, once it has stopped
    // moving (a page sliding in, a dialog growing, a list drawn again): the item is looked
    // for afresh at each look, and clicked when two looks in a row find it at the same place
    // with its middle inside the window.
    bool clickWhenStill(const std::function<QQuickItem*()>& locate, int timeoutMs = defaultWait)
    {
        QRectF last;
        QPointF centre;
        const bool still = QTest::qWaitFor(
            [&] {
                QQuickItem* item = locate();
                if (!item || !shown(item) || behindPopup(item) || inBusyStack(item))
                    return false;
                const QRectF now =
                    item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                const bool same = now == last;
                last = now;
                centre = now.center();
                return same && QRectF(0, 0, window_->width(), window_->height()).contains(centre);
            },
            timeoutMs);
        if (!still)
            return false;
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return true;
    }
    // True when a person sees the item: what is drawn topmost at its middle belongs to the
    // same layer (the page, one dialog, the notices). A notice raised behind an open
    // dialog is shown, but not seen.
    bool seen(QQuickItem* item) const
    {
        if (!shown(item))
            return false;
        const QPointF centre =
            item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).center();
        const QQuickItem* top = topmostAt(window_->contentItem(), centre);
        return top && layerOf(top) == layerOf(item);
    }
    // A stack view drops every press while a page slides in or out, as it does for a
    // person clicking too soon; the page may already stand still while the transition ends.
    static bool inBusyStack(const QQuickItem* item)
    {
        for (const QQuickItem* up = item; up; up = up->parentItem()) {
            if (up->inherits("QQuickStackView") && up->property("busy").toBool())
                return true;
        }
        return false;
    }
    bool click(QQuickItem* item)
    {
        QPointer<QQuickItem> guarded(item);
        return item && clickWhenStill([guarded] { return guarded.data(); });
    }
    // Waits for the named item (under within, when given) and clicks it; in a keyboard-only
    // run, reaches it with the keyboard instead and presses it.
    bool click(const QString& name, QQuickItem* within = nullptr, int timeoutMs = defaultWait)
    {
        if (keyboardOnly)
            return reachByKeyboard(name, within, timeoutMs);
        QPointer<QQuickItem> scope(within);
        const bool scoped = within != nullptr;
        if (clickWhenStill([&] { return scoped && !scope ? nullptr : find(name, scope.data()); },
                           timeoutMs))
            return true;
        qWarning("could not click \"%s\"; the screen shows:\n%s", qPrintable(name),
                 qPrintable(screenText()));
        return false;
    }

    // Types text into whatever has the keyboard, one key at a time, Vietnamese letters
    // included (a key press carrying the letter, as an input method delivers it).
    void type(const QString& text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80 && c.isPrint())
                QTest::keyClick(window_, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, window_, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window_, key, modifiers);
    }
    QQuickItem* focused() const { return window_->activeFocusItem(); }
    // The keyboard is in the item named so (waited for: focus often moves on a later turn).
    bool waitFocused(const QString& name, int timeoutMs = defaultWait)
    {
        if (QTest::qWaitFor([&] { return focused() && namesOf(focused()).contains(name); },
                            timeoutMs))
            return true;
        QQuickItem* item = focused();
        qWarning("the keyboard is not in \"%s\" but in %s \"%s\"", qPrintable(name),
                 item ? item->metaObject()->className() : "nothing",
                 item ? qPrintable(namesOf(item).join(QLatin1String(" / "))) : "");
        return false;
    }
    // Tab, as many times as it takes, until the named item has the keyboard; false when a
    // whole round of the screen's controls went by without reaching it.
    bool tabTo(const QString& name, int mostTabs = 80)
    {
        if (focused() && namesOf(focused()).contains(name))
            return true;
        for (int i = 0; i < mostTabs; ++i) {
            press(Qt::Key_Tab);
            if (focused() && namesOf(focused()).contains(name))
                return true;
        }
        qWarning("Tab never reached \"%s\"", qPrintable(name));
        return false;
    }

    // The keyboard-only run of a journey: every click of a named control becomes what a
    // person without a mouse does. The control is waited for, then reached with Tab (with
    // the arrow keys inside an open menu or a list of options), and pressed with Space
    // (Enter in a list) unless it is a text field, which only needed the keyboard. A control Tab never reaches fails the step:
    // that is a screen the keyboard cannot work.
    bool reachByKeyboard(const QString& name, QQuickItem* within, int timeoutMs)
    {
        QPointer<QQuickItem> scope(within);
        const bool scoped = within != nullptr;
        const auto target = [&]() -> QQuickItem* {
            return scoped && !scope ? nullptr : find(name, scope.data());
        };
        if (!waitUntil([&] {
                QQuickItem* item = target();
                return item && !behindPopup(item) && !inBusyStack(item);
            },
                       timeoutMs)) {
            qWarning("never shown: \"%s\"; the screen shows:\n%s", qPrintable(name),
                     qPrintable(screenText()));
            return false;
        }
        // The control is taken once, as shown now: reaching it may scroll its label away
        // (Tab through a wide grid's headings slides the name column out of sight).
        const QPointer<QQuickItem> label(target());
        const QPointer<QQuickItem> goal(const_cast<QQuickItem*>(keyboardTarget(label)));
        // A list of options that are no controls is worked with the arrows: the named
        // option is reached when it is the list's current item.
        const auto listOfLabel = [&]() -> QQuickItem* {
            if (goal)
                return nullptr; // the option is a control of its own, reached with Tab
            for (QQuickItem* up = focused(); up && label; up = up->parentItem()) {
                if (up->inherits("QQuickItemView") && up->isAncestorOf(label))
                    return up;
            }
            return nullptr;
        };
        const auto holds = [&] {
            QQuickItem* now = focused();
            if (!now)
                return false;
            if (QQuickItem* list = listOfLabel()) {
                auto* current = list->property("currentItem").value<QQuickItem*>();
                return current && (current == label || current->isAncestorOf(label));
            }
            // Several controls may bear one name ("Chuyển vào thư mục" on every upload):
            // the one found is meant, and the name alone serves only when none was.
            if (goal)
                return now == goal.data();
            return namesOf(now).contains(name) && shown(now) &&
                   (!scoped || (scope && scope->isAncestorOf(now)));
        };
        // Forward first; a control before the one holding the keyboard in the same focus
        // scope is only reached going back (a scope is entered at its focused control).
        for (const Qt::KeyboardModifiers way : {Qt::NoModifier, Qt::ShiftModifier}) {
            for (int step = 0; step < keyboardReach && !holds(); ++step) {
                if (inMenu(focused()) || listOfLabel())
                    press(way == Qt::NoModifier ? Qt::Key_Down : Qt::Key_Up);
                else
                    press(Qt::Key_Tab, way);
            }
        }
        if (!holds()) {
            QQuickItem* now = focused();
            qWarning("the keyboard never reached \"%s\" (it is in %s \"%s\")", qPrintable(name),
                     now ? now->metaObject()->className() : "nothing",
                     now ? qPrintable(namesOf(now).join(QLatin1String(" / "))) : "");
            return false;
        }
        if (listOfLabel())
            press(Qt::Key_Return);
        else if (!isTextInput(focused()))
            press(Qt::Key_Space);
        return true;
    }
    bool keyboardOnly = qEnvironmentVariableIntValue("VELMORA_JOURNEY_KEYBOARD_ONLY") == 1;
    static constexpr int keyboardReach = 100;

    // ---- Shared steps -----------------------------------------------------------------

    // The sign-in screen by keyboard: account, Tab, password, Enter; true once the shell
    // is up.
    bool signIn(const QString& username = QStringLiteral("admin"),
                const QString& password = adminPassword)
    {
        if (!waitFor(QStringLiteral("Đăng nhập")) || !click(QStringLiteral("Tên tài khoản")))
            return false;
        type(username);
        press(Qt::Key_Tab);
        type(password);
        press(Qt::Key_Return);
        return waitGone(QStringLiteral("Đăng nhập")) &&
               waitFor(QStringLiteral("Biên bản")) != nullptr;
    }

    // Answers the next save dialog with a path beside the data folder; the file the
    // application writes there is read back by the caller.
    QString answerSaveWith(const QString& name)
    {
        const QString path = scratch(name);
        QFile::remove(path);
        saveDialog.answer = path;
        saveDialog.writesBytes = true;
        return path;
    }

    // Runs Debian's Python (python-docx, openpyxl) on a script; its output, or a null
    // string with the failure logged.
    static QString python(const QString& script, const QStringList& arguments = {})
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral("-c"), script} + arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            qWarning("python failed: %s", process.readAllStandardError().constData());
            return QString();
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The paragraphs of a saved DOCX, one a line, as python-docx reads them.
    static QString docxText(const QString& path)
    {
        return python(QStringLiteral("import sys, docx\n"
                                     "d = docx.Document(sys.argv[1])\n"
                                     "sys.stdout.buffer.write('\\n'.join(p.text for p in "
                                     "d.paragraphs).encode('utf-8'))\n"),
                      {path});
    }

    // True while a popup (a dialog, a menu, or one still fading out) covers the window and
    // the item is not on it: a person waits for it to go before clicking the page behind.
    // The notice layer shares the popup layer (to be seen over dialogs) but covers nothing.
    bool behindPopup(const QQuickItem* item) const
    {
        QQuickItem* overlay = nullptr;
        for (QQuickItem* child : window_->contentItem()->childItems()) {
            if (qstrcmp(child->metaObject()->className(), "QQuickOverlay") == 0)
                overlay = child;
        }
        if (!overlay)
            return false;
        for (const QQuickItem* up = item; up; up = up->parentItem()) {
            if (up == overlay)
                return false;
        }
        const QList<QQuickItem*> layers = overlay->childItems();
        return std::any_of(layers.begin(), layers.end(), [](const QQuickItem* layer) {
            return layer->isVisible() && layer->objectName() != QLatin1String("noticeLayer");
        });
    }

private:
    // The control the keyboard works a named item through: the item, the control it is a
    // label of (a card holding a name), or else the first control beside it (a grid row's
    // cell is opened by the row's first button). A list or a page is no control: the
    // search stops below them.
    static const QQuickItem* keyboardTarget(const QQuickItem* item)
    {
        const auto isView = [](const QQuickItem* up) {
            return up->inherits("QQuickFlickable") || up->inherits("QQuickContainer") ||
                   up->inherits("QQuickStackView");
        };
        for (const QQuickItem* up = item; up && !isView(up); up = up->parentItem()) {
            if (up->activeFocusOnTab())
                return up;
        }
        for (const QQuickItem* up = item; up && !isView(up); up = up->parentItem()) {
            if (const QQuickItem* inner = firstFocusable(up))
                return inner;
        }
        return nullptr;
    }
    static const QQuickItem* firstFocusable(const QQuickItem* item)
    {
        for (const QQuickItem* child : item->childItems()) {
            if (!child->isVisible() || !child->isEnabled())
                continue;
            if (child->activeFocusOnTab())
                return child;
            if (const QQuickItem* inner = firstFocusable(child))
                return inner;
        }
        return nullptr;
    }
    static bool inMenu(const QQuickItem* item)
    {
        for (const QQuickItem* up = item; up; up = up->parentItem()) {
            if (up->inherits("QQuickMenuItem") ||
                (up->inherits("QQuickPopupItem") && up->parent() &&
                 up->parent()->inherits("QQuickMenu")))
                return true;
        }
        return false;
    }
    static bool isTextInput(const QQuickItem* item)
    {
        return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
    }
    // The page, or the popup or notice layer, that an item is drawn in.
    const QQuickItem* layerOf(const QQuickItem* item) const
    {
        const QQuickItem* root = window_->contentItem();
        for (const QQuickItem* up = item; up && up->parentItem(); up = up->parentItem()) {
            const QQuickItem* parent = up->parentItem();
            if (parent == root || qstrcmp(parent->metaObject()->className(), "QQuickOverlay") == 0)
                return up;
        }
        return item;
    }
    // The deepest item drawn last at the scene point: children in the order they are
    // painted (by z, then in order), the last one drawing there wins.
    const QQuickItem* topmostAt(const QQuickItem* item, QPointF scenePoint) const
    {
        QList<QQuickItem*> children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            const QQuickItem* child = *it;
            if (!child->isVisible() || child->opacity() <= 0.01)
                continue;
            if (const QQuickItem* inner = topmostAt(child, scenePoint))
                return inner;
        }
        // Only what draws counts: a layer or a mouse area spread over the window is no cover.
        const QPointF local = item->mapFromScene(scenePoint);
        const bool holds = item->width() > 0 && item->height() > 0 &&
                           QRectF(0, 0, item->width(), item->height()).contains(local);
        return holds && item->flags().testFlag(QQuickItem::ItemHasContents) ? item : nullptr;
    }

    template <typename Match> QQuickItem* findLast(QQuickItem* item, const Match& match) const
    {
        if (!item || !item->isVisible())
            return nullptr;
        QQuickItem* found = nullptr;
        if (match(item) && shown(item))
            found = item;
        const QList<QQuickItem*> children = item->childItems();
        for (QQuickItem* child : children) {
            if (QQuickItem* inner = findLast(child, match))
                found = inner;
        }
        return found;
    }

    template <typename Find>
    QQuickItem* waitForItem(const Find& findIt, const QString& what, int timeoutMs)
    {
        QQuickItem* item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = findIt()) != nullptr; }, timeoutMs))
            qWarning("not shown: \"%s\"; the screen shows:\n%s", qPrintable(what),
                     qPrintable(screenText()));
        return item;
    }

    void collectShown(QQuickItem* item, QList<QQuickItem*>& items) const
    {
        if (!item || !item->isVisible())
            return;
        if (shown(item))
            items.append(item);
        for (QQuickItem* child : item->childItems())
            collectShown(child, items);
    }

    void collectNames(QQuickItem* item, QStringList& lines) const
    {
        QList<QQuickItem*> items;
        collectShown(item, items);
        for (const QQuickItem* shownItem : items)
            lines.append(namesOf(shownItem));
    }

    QTemporaryDir dir_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<AuthGateViewModel> gate_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
};

} // namespace velmora::test
