#pragma once

#include "data/account_repository.h"

#include <QAbstractListModel>
#include <QColor>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class AuthService;

// The accounts of the management screen in creation order, with what each row shows
// and allows: the reset button on every row, the delete button except on the
// signed-in account and on "admin". Resets and deletions report through notices.
class AccountListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        UsernameRole = Qt::UserRole + 1,
        SubtitleRole,
        IconRole,
        IconColorRole,
        CanDeleteRole,
        IsAdminRole,
    };
    Q_ENUM(Role)

    explicit AccountListModel(QObject* parent = nullptr) : AccountListModel(nullptr, parent) {}
    explicit AccountListModel(AuthService* auth, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isLoading() const { return loading_; }
    int count() const { return int(rows_.size()); }

    Q_INVOKABLE void reload();
    // "Đặt lại" in the reset dialog: any text, an empty one included, goes to the service.
    Q_INVOKABLE void resetPassword(const QString& username, const QString& newPassword);
    Q_INVOKABLE void deleteAccount(const QString& username);

    Q_INVOKABLE static QString resetDialogTitle(const QString& username);
    Q_INVOKABLE static QString deleteDialogText(const QString& username);
    static QString subtitleFor(const AccountRow& row);
    bool canDelete(const AccountRow& row) const;

signals:
    void loadingChanged();
    void countChanged();

private:
    AuthService& auth() const;
    void setLoading(bool loading);

    AuthService* auth_;
    QList<AccountRow> rows_;
    bool loading_ = true;
};

} // namespace velmora
