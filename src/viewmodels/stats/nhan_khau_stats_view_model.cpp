#include "nhan_khau_stats_view_model.h"

#include "data/errors.h"
#include "data/local_database.h"
#include "services/ct12_kv8_service.h"
#include "services/future_util.h"
#include "viewmodels/error_text.h"
#include "viewmodels/page_navigator.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora
{

namespace
{

QVariantMap box(const QString& caption, int value)
{
    return {{QStringLiteral("caption"), caption}, {QStringLiteral("value"), value}};
}

// One card: its lines with the bar length of each (the card's largest count fills the
// bar) and, on the first two cards, the share of the residents.
QVariantMap card(const QString& key, const QString& title, const StatBreakdown& pairs, int sharesOf)
{
    // Stays 0 for a card with no lines or only zero counts; the proportion below is then 0.0
    // instead of a division by zero.
    int largest = 0;
    for (const auto& pair : pairs)
        largest = std::max(largest, pair.second);
    QVariantList lines;
    // With counts 40 and 10 the proportions are 1.0 and 0.25. The share is measured against
    // sharesOf, not against the sum of the card's own lines.
    for (const auto& [label, count] : pairs) {
        lines.append(QVariantMap{
            {QStringLiteral("label"), label},
            {QStringLiteral("count"), count},
            {QStringLiteral("share"),
             sharesOf > 0 ? ResidentStats::percentText(count, sharesOf) : QString()},
            {QStringLiteral("proportion"), largest > 0 ? double(count) / largest : 0.0},
        });
    }
    // The chart flag hangs on the key text "age", so that key must stay the same here and in
    // cardsFor().
    return {{QStringLiteral("key"), key},
            {QStringLiteral("title"), title},
            {QStringLiteral("lines"), lines},
            {QStringLiteral("emptyText"),
             pairs.isEmpty() ? NhanKhauStatsViewModel::emptyCardText : QString()},
            {QStringLiteral("chart"), key == QLatin1String("age")}};
}

} // namespace

NhanKhauStatsViewModel::NhanKhauStatsViewModel(QObject* parent)
    : ReportActionRunner(nullptr, nullptr, parent), database_(nullptr)
{
}

NhanKhauStatsViewModel::NhanKhauStatsViewModel(LocalDatabase& database, Ct12Kv8Service& service,
                                               SaveDialog& saveDialog, QObject* parent)
    : ReportActionRunner(&service, &saveDialog, parent), database_(&database)
{
}

LocalDatabase& NhanKhauStatsViewModel::database() const
{
    // Without a database of its own the view-model asks for the shared instance at each use, not
    // at construction.
    return database_ ? *database_ : LocalDatabase::instance();
}

int NhanKhauStatsViewModel::columnsFor(double availableWidth)
{
    // n cards of 340 px with 16 px gaps need n * 356 - 16 px, hence the gap added before dividing.
    // At 1052 px this gives 1068 / 356 = 3 columns, at 1051 px it gives 2.
    const int columns = int(std::floor((availableWidth + cardSpacing) / columnStep));
    // The lower bound also keeps cardWidthFor() from dividing by zero on a very narrow page.
    return std::clamp(columns, 1, 4);
}

double NhanKhauStatsViewModel::cardWidthFor(double availableWidth)
{
    const int columns = columnsFor(availableWidth);
    // The gaps come off first and the cards share the rest, so a row fills the width: 1100 px
    // gives 3 columns of (1100 - 32) / 3 = 356 px.
    return (availableWidth - (columns - 1) * cardSpacing) / columns;
}

QString NhanKhauStatsViewModel::sectionITitle() const
{
    return QStringLiteral("I. Hộ, nhân khẩu hiện đang cư trú");
}

QString NhanKhauStatsViewModel::legendHtml() const
{
    // The pieces are joined into one HTML string, so plain text is escaped, including the
    // quotation marks in it.
    const auto plain = [](const QString& text) { return text.toHtmlEscaped(); };
    // The highlights keep dark text on their light fills in either brightness.
    const auto marked = [](const QString& text, const char* fill) {
        // Both arguments go into one arg() call, which replaces them in a single pass, so a
        // percent sign in the text would not be taken for a placeholder.
        return QStringLiteral("<b><span style=\"background-color:%1; color:#1F2937\">&nbsp;%2&nbsp;"
                              "</span></b>")
            .arg(QLatin1String(fill), text.toHtmlEscaped());
    };
    return plain(QStringLiteral("Quy ước trong file mẫu: ")) +
           marked(QStringLiteral("ô màu vàng"), "#FFF59D") +
           plain(QStringLiteral(" = ô nhập dữ liệu sự kiện kỳ này; ")) +
           marked(QStringLiteral("ô màu xám"), "#D9DEE5") +
           plain(QStringLiteral(" = công thức tự tính (giữ nguyên). Mục I \"Kỳ này\" được tự "
                                "tổng hợp từ Thường trú; Kỳ trước tự lấy từ \"Kỳ này\" của lần "
                                "lưu trước."));
}

QVariantList NhanKhauStatsViewModel::sectionIFor(const ResidentStatistics& stats)
{
    return {box(QStringLiteral("Tổng số hộ"), stats.households),
            box(QStringLiteral("Tổng số nhân khẩu"), stats.residents),
            box(QStringLiteral("Nhân khẩu nữ"), stats.women),
            box(QStringLiteral("Nhân khẩu nam"), stats.men),
            box(QStringLiteral("Từ 14 tuổi trở lên"), stats.aged14OrMore),
            box(QStringLiteral("Tạm trú"), stats.temporary),
            box(QStringLiteral("TT còn thời hạn"), stats.temporaryValid),
            box(QStringLiteral("Khai báo nơi ở"), stats.declarations)};
}

QVariantList NhanKhauStatsViewModel::cardsFor(const ResidentStatistics& stats)
{
    // The last argument is the total for the shares; 0 leaves the share text of a card's lines
    // empty.
    QVariantList cards{
        card(QStringLiteral("neighbourhood"), QStringLiteral("II. Theo khu phố"),
             stats.byNeighbourhood, stats.residents),
        card(QStringLiteral("age"), QStringLiteral("III. Phân bố độ tuổi"), stats.byAgeBand,
             stats.residents),
        card(QStringLiteral("ethnicity"), QStringLiteral("IV. Dân tộc"), stats.byEthnicity, 0),
        card(QStringLiteral("religion"), QStringLiteral("V. Tôn giáo"), stats.byReligion, 0),
        card(QStringLiteral("nationality"), QStringLiteral("VI. Quốc tịch"), stats.byNationality,
             0),
        card(QStringLiteral("marital"), QStringLiteral("VII. Tình trạng hôn nhân"),
             stats.byMaritalStatus, 0),
    };
    // This card is left out when it has no lines, while the others stay and show their empty text.
    // The titles are fixed, so the numbering then goes from VII to IX.
    if (!stats.byCategory.isEmpty())
        cards.append(card(QStringLiteral("category"), QStringLiteral("VIII. Diện quản lý"),
                          stats.byCategory, 0));
    cards.append(card(QStringLiteral("declaration"), QStringLiteral("IX. Khai báo nơi ở hiện nay"),
                      stats.byDeclarationStatus, 0));
    return cards;
}

void NhanKhauStatsViewModel::refresh()
{
    const quint64 serial = ++loadSerial_;
    if (!loading_) {
        loading_ = true;
        emit loadingChanged();
    }
    QString path;
    try {
        database().database(); // the readers need the file made and its tables created
        path = database().filePath();
    } catch (...) {
        // The exception is packed into a failed future so that finishLoad() treats it like a
        // failed count. It runs directly here, before refresh() returns.
        finishLoad(serial, failedFuture<ResidentStatistics>(std::current_exception()));
        return;
    }
    // The template is one small file read once; the service keeps it.
    templateAvailable_ = service().hasTemplate().result();
    // The continuation takes the future rather than the figures, so a failed count reaches
    // finishLoad() as well.
    ResidentStats::loadInBackground(path, today())
        .then(this, [this, serial](QFuture<ResidentStatistics> done) {
            finishLoad(serial, std::move(done));
        });
}

void NhanKhauStatsViewModel::finishLoad(quint64 serial, QFuture<ResidentStatistics> done)
{
    // An outdated count also leaves loading_ true, because the newest one still has to clear it.
    if (serial != loadSerial_)
        return; // a newer load is on its way
    try {
        // result() rethrows a failure before the assignment, so stats_ keeps the figures it had.
        stats_ = done.result();
        loadError_.clear();
    } catch (const std::exception& error) {
        loadError_ = userErrorText(exceptionText(error));
    }
    // Rebuilt after an error too, from whatever stats_ still holds, so the screen has its boxes
    // and cards either way.
    sectionI_ = sectionIFor(stats_);
    cards_ = cardsFor(stats_);
    loading_ = false;
    // Also the notify signal of templateAvailable, which refresh() may have changed before the
    // count began.
    emit statisticsChanged();
    emit loadingChanged();
    emit loaded();
}

void NhanKhauStatsViewModel::openReport(int tab)
{
    // Set before the page opens, so the return from it is recognised.
    reportOpened_ = true;
    PageNavigator::instance().open(QStringLiteral("NhanKhauCt12Kv8Screen"),
                                   {{QStringLiteral("initialTab"), tab}},
                                   QStringLiteral("CT12 / KV8"));
}

// The flag is read and cleared in one step, so one openReport() leads to at most one refresh(),
// however often the page shows again.
void NhanKhauStatsViewModel::pageShownAgain()
{
    // Coming back from the report screen reads the figures again; any other return
    // (a record page opened from elsewhere) leaves them as they are.
    if (!std::exchange(reportOpened_, false))
        return;
    refresh();
}

void NhanKhauStatsViewModel::quickExport()
{
    // The date in the file name is taken at the press, not when the workbook is ready.
    _run([this] { return service().exportCt12Quick(); }, report_files::quickExportName(today()));
}

void NhanKhauStatsViewModel::downloadTemplate()
{
    _run([this] { return service()._templateBytes(); }, report_files::blankFormName());
}

} // namespace velmora
