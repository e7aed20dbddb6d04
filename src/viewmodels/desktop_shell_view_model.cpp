/*
 * Feeds the desktop shell from one fixed table of sections, whose row index is shared by the tab
 * selection, the page address and the page properties. The account menu and the user name are read
 * from the AuthService at each call, and its change signal is passed on so that bindings read them
 * again. Signing out goes to the same service, and an error text it returns is shown as a notice.
 */
#include "desktop_shell_view_model.h"

#include "notice_service.h"
#include "screen_catalog.h"
#include "services/auth_service.h"

namespace velmora
{

namespace
{

struct Section {
    const char* icon;
    QString label;
    const char* screen;
};

// The order of the rows is the tab order: moving one changes what an index means to selectTab,
// pageUrl and pageProperties alike.
const QList<Section>& sectionList()
{
    static const QList<Section> sections{
        {"grid_view", QStringLiteral("Quản lý"), "DesktopQuanLyScreen"},
        {"smartphone", QStringLiteral("Kết nối điện thoại"), "KetNoiDienThoaiScreen"},
        {"lock_outline", QStringLiteral("Quyền riêng tư"), "QuyenRiengTuScreen"},
        {"info_outline", QStringLiteral("Giới thiệu"), "GioiThieuScreen"},
    };
    return sections;
}

QVariantMap entry(const char* value, const QString& label, bool dividerBefore = false)
{
    return {{QStringLiteral("value"), QLatin1String(value)},
            {QStringLiteral("label"), label},
            {QStringLiteral("dividerBefore"), dividerBefore}};
}

} // namespace

DesktopShellViewModel::DesktopShellViewModel(AuthService* auth, QObject* parent)
    : QObject(parent), auth_(auth)
{
    // The constructor parameter hides the method of the same name, hence this->; the method also
    // covers a null parameter.
    connect(&this->auth(), &AuthService::changed, this, &DesktopShellViewModel::accountChanged);
}

AuthService& DesktopShellViewModel::auth() const
{
    // A null pointer from the constructor stands for the shared service.
    return auth_ ? *auth_ : AuthService::instance();
}

QVariantList DesktopShellViewModel::sections() const
{
    QVariantList list;
    for (const Section& section : sectionList())
        list.append(QVariantMap{{QStringLiteral("icon"), QLatin1String(section.icon)},
                                {QStringLiteral("label"), section.label}});
    return list;
}

QVariantList DesktopShellViewModel::menuEntries() const
{
    QVariantList list{entry("change_password", QStringLiteral("Đổi mật khẩu"))};
    // A backup holds every record and every account's password hash: the administrator's.
    if (auth().isAdmin()) {
        list.append(entry("manage_accounts", QStringLiteral("Quản lý tài khoản")));
        list.append(entry("backup", QStringLiteral("Sao lưu dữ liệu")));
    }
    list.append(entry("logout", QStringLiteral("Đăng xuất"), true));
    return list;
}

QString DesktopShellViewModel::username() const
{
    return auth().currentUsername();
}

bool DesktopShellViewModel::selectTab(int index)
{
    // With four sections, 0 to 3 are accepted; the return value tells the caller whether anything
    // changed.
    if (index == selectedIndex_ || index < 0 || index >= sectionList().size())
        return false;
    selectedIndex_ = index;
    emit selectedIndexChanged();
    return true;
}

QUrl DesktopShellViewModel::pageUrl(int index) const
{
    if (index < 0 || index >= sectionList().size())
        return QUrl();
    return ScreenCatalog::urlFor(QLatin1String(sectionList().at(index).screen));
}

QVariantMap DesktopShellViewModel::pageProperties(int index) const
{
    // The range is tested first because at() must not be given a bad index. A title is returned
    // only when the catalog answered with the placeholder page.
    if (index < 0 || index >= sectionList().size() ||
        pageUrl(index) != ScreenCatalog::placeholderUrl())
        return {};
    return {{QStringLiteral("title"), sectionList().at(index).label}};
}

void DesktopShellViewModel::logout()
{
    // Signed out either way; a sign-in that may survive the restart must not go unnoticed.
    if (const QString problem = auth().logout(); !problem.isEmpty())
        NoticeService::instance().showError(problem);
}

} // namespace velmora
