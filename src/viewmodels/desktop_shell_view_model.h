#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class AuthService;

// What the desktop shell decides: its four sections and the page of each, the section
// shown, whether a click starts the fade, the account menu for the signed-in role,
// and signing out.
class DesktopShellViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY accountChanged)
    Q_PROPERTY(QString username READ username NOTIFY accountChanged)

public:
    explicit DesktopShellViewModel(QObject* parent = nullptr)
        : DesktopShellViewModel(nullptr, parent)
    {
    }
    explicit DesktopShellViewModel(AuthService* auth, QObject* parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    QVariantList sections() const;
    // {value, label, dividerBefore}: "change_password", "manage_accounts" for
    // administrators only, then "logout" after a divider.
    QVariantList menuEntries() const;
    QString username() const;

    // True when the section changed (the page then fades in); the item already shown
    // changes nothing.
    Q_INVOKABLE bool selectTab(int index);
    // The page of a section: the section's own screen once the application carries it,
    // a page with its title until then.
    Q_INVOKABLE QUrl pageUrl(int index) const;
    // What the placeholder page needs (its title); nothing for a section's own screen.
    Q_INVOKABLE QVariantMap pageProperties(int index) const;
    Q_INVOKABLE void logout();

signals:
    void selectedIndexChanged();
    void accountChanged();

private:
    AuthService& auth() const;

    AuthService* auth_;
    int selectedIndex_ = 0;
};

} // namespace velmora
