/*
 * Presents the service's accounts as list rows and runs the password reset and deletion a row
 * offers. reload() swaps the whole row list inside a model reset, and data() answers from the rows
 * held at that moment. A deletion is settled when its call returns and then reloads the list,
 * while a password reset settles later through a future and leaves the rows as they are.
 */
#include "account_list_model.h"

#include "data/errors.h"
#include "notice_service.h"
#include "services/auth_service.h"

namespace velmora
{

namespace
{

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

AccountListModel::AccountListModel(AuthService* auth, QObject* parent)
    : QAbstractListModel(parent), auth_(auth)
{
}

AuthService& AccountListModel::auth() const
{
    // A null auth_ stands for the shared service, which is looked up on each call and not stored.
    // Models made without a service, as QML makes them, take this path.
    return auth_ ? *auth_ : AuthService::instance();
}

int AccountListModel::rowCount(const QModelIndex& parent) const
{
    // In a flat list only the invalid root index has children. Answering the row count for a valid
    // parent would make every row look like a parent.
    return parent.isValid() ? 0 : int(rows_.size());
}

QString AccountListModel::subtitleFor(const AccountRow& row)
{
    // The first ten characters keep the day of a yyyy-MM-ddThh:mm text and drop the time. A
    // shorter text is used whole.
    return (row.isAdmin() ? QStringLiteral("Admin") : QStringLiteral("Người dùng")) +
           QStringLiteral(" · tạo ") + row.createdAt.left(10);
}

bool AccountListModel::canDelete(const AccountRow& row) const
{
    return row.username != AuthService::systemAdminName && row.username != auth().currentUsername();
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, so at() below cannot run past the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const AccountRow& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case UsernameRole:
        return row.username;
    case SubtitleRole:
        return subtitleFor(row);
    case IconRole:
        return row.isAdmin() ? QStringLiteral("shield") : QStringLiteral("person_outline");
    case IconColorRole:
        return row.isAdmin() ? QColor(0xD9, 0x77, 0x06) : QColor(0x64, 0x74, 0x8B);
    case CanDeleteRole:
        return canDelete(row);
    case IsAdminRole:
        return row.isAdmin();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const
{
    return {{UsernameRole, "username"},   {SubtitleRole, "subtitle"},   {IconRole, "icon"},
            {IconColorRole, "iconColor"}, {CanDeleteRole, "canDelete"}, {IsAdminRole, "isAdmin"}};
}

void AccountListModel::setLoading(bool loading)
{
    // loading_ starts as true, so the first reload() clears it with a signal and later ones pass
    // through here silently.
    if (loading_ == loading)
        return;
    loading_ = loading;
    emit loadingChanged();
}

void AccountListModel::reload()
{
    // Stays empty when the listing throws, so a failed reload empties the list instead of keeping
    // old rows.
    QList<AccountRow> rows;
    try {
        rows = auth().listAccounts();
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    emit countChanged();
    setLoading(false);
}

void AccountListModel::resetPassword(const QString& username, const QString& newPassword)
{
    QFuture<QString> future;
    // Catches only what is thrown before a future exists; a failure inside the future reaches
    // onFailed below.
    try {
        future = auth().resetPassword(username, newPassword);
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
        return;
    }
    // With this as context the handlers run in the model's thread and are dropped if the model is
    // gone. The name is captured by value because the caller's reference may not last that long.
    future
        .then(this,
              [username](const QString& error) {
                  NoticeService::instance().show(error.isEmpty()
                                                     ? QStringLiteral("Đã đặt lại mật khẩu cho ") +
                                                           quoted(username) + QLatin1Char('.')
                                                     : error);
              })
        .onFailed(this, [](const VelmoraError& error) {
            NoticeService::instance().showError(error.message());
        });
}

void AccountListModel::deleteAccount(const QString& username)
{
    QString error;
    try {
        error = auth().deleteAccountByAdmin(username);
    } catch (const VelmoraError& failure) {
        NoticeService::instance().showError(failure.message());
        return;
    }
    // A non-empty answer is the service's reason for refusing. The account then stays, and no
    // reload is needed.
    if (!error.isEmpty()) {
        NoticeService::instance().show(error);
        return;
    }
    NoticeService::instance().show(QStringLiteral("Đã xoá tài khoản ") + quoted(username) +
                                   QLatin1Char('.'));
    reload();
}

QString AccountListModel::resetDialogTitle(const QString& username)
{
    return QStringLiteral("Đặt lại mật khẩu cho ") + quoted(username);
}

QString AccountListModel::deleteDialogText(const QString& username)
{
    return QStringLiteral("Xác nhận xoá tài khoản ") + quoted(username) + QLatin1Char('.');
}

} // namespace velmora
