#include "resident_stats.h"

#include "data/dmy_date.h"
#include "data/errors.h"
#include "data/record_lister.h"
#include "services/pure_task.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace velmora
{

namespace
{

const QString unknownLabel = QStringLiteral("(Không rõ)");

QString trimmedText(const Row& row, const QString& column)
{
    return row.text(column).trimmed();
}

// Counts in first-seen order, so that the stable sort below keeps a predictable order
// among equal counts.
QList<QPair<QString, int>> tally(const QList<Row>& rows, const QString& column)
{
    QHash<QString, int> position;
    QList<QPair<QString, int>> counts;
    for (const Row& row : rows) {
        QString value = trimmedText(row, column);
        if (value.isEmpty())
            value = unknownLabel;
        const auto it = position.constFind(value);
        if (it == position.cend()) {
            position.insert(value, int(counts.size()));
            counts.append({value, 1});
        } else {
            ++counts[*it].second;
        }
    }
    return counts;
}

} // namespace

const QStringList& ResidentStats::ageBandLabels()
{
    static const QStringList labels{
        QStringLiteral("Dưới 6 tuổi"),  QStringLiteral("6 - 13 tuổi"),
        QStringLiteral("14 - 17 tuổi"), QStringLiteral("18 - 30 tuổi"),
        QStringLiteral("31 - 45 tuổi"), QStringLiteral("46 - 60 tuổi"),
        QStringLiteral("Trên 60 tuổi"), QStringLiteral("Không xác định"),
    };
    return labels;
}

QString ResidentStats::ageBand(std::optional<int> age)
{
    const QStringList& labels = ageBandLabels();
    if (!age)
        return labels.at(7);
    const int a = *age;
    if (a <= 5) // a birth date in the future gives a negative age: youngest band
        return labels.at(0);
    if (a <= 13)
        return labels.at(1);
    if (a <= 17)
        return labels.at(2);
    if (a <= 30)
        return labels.at(3);
    if (a <= 45)
        return labels.at(4);
    if (a <= 60)
        return labels.at(5);
    return labels.at(6);
}

StatBreakdown ResidentStats::countBy(const QList<Row>& rows, const QString& column)
{
    StatBreakdown counts = tally(rows, column);
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return counts;
}

QString ResidentStats::percentText(int count, int residents)
{
    if (residents <= 0)
        return {};
    return QString::number(double(count) * 100.0 / double(residents), 'f', 1) + u'%';
}

bool ResidentStats::isWoman(const QString& genderText)
{
    return genderText.normalized(QString::NormalizationForm_C)
        .toLower()
        .contains(QStringLiteral("nữ"));
}

ResidentStatistics ResidentStats::compute(const QList<Row>& permanent, const QList<Row>& temporary,
                                          const QList<Row>& declarations, const QDate& today)
{
    ResidentStatistics stats;

    QSet<QString> households;
    QList<int> bandCounts(ageBandLabels().size(), 0);
    for (const Row& row : permanent) {
        const QString household = trimmedText(row, QStringLiteral("Số hồ sơ cư trú"));
        if (!household.isEmpty())
            households.insert(household);
        if (isWoman(row.text(QStringLiteral("Giới tính"))))
            ++stats.women;
        std::optional<int> age;
        if (const auto birth = dmy_date::parseDmy(row.text(QStringLiteral("Ngày sinh"))))
            age = dmy_date::ageOn(*birth, today);
        if (age && *age >= 14)
            ++stats.aged14OrMore;
        ++bandCounts[ageBandLabels().indexOf(ageBand(age))];
    }
    stats.households = int(households.size());
    stats.residents = int(permanent.size());
    stats.men = stats.residents - stats.women;

    stats.temporary = int(temporary.size());
    for (const Row& row : temporary)
        if (row.text(QStringLiteral("Tình trạng cư trú")).toLower().contains(u"còn"))
            ++stats.temporaryValid;
    stats.declarations = int(declarations.size());

    StatBreakdown neighbourhoods = tally(permanent, QStringLiteral("Khu phố"));
    std::sort(neighbourhoods.begin(), neighbourhoods.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [label, count] : neighbourhoods)
        label.prepend(QStringLiteral("Khu phố "));
    stats.byNeighbourhood = neighbourhoods;

    for (qsizetype i = 0; i < ageBandLabels().size(); ++i)
        stats.byAgeBand.append({ageBandLabels().at(i), bandCounts.at(i)});

    stats.byEthnicity = countBy(permanent, QStringLiteral("Dân tộc"));
    stats.byReligion = countBy(permanent, QStringLiteral("Tôn giáo"));
    stats.byNationality = countBy(permanent, QStringLiteral("Quốc tịch"));
    stats.byMaritalStatus = countBy(permanent, QStringLiteral("Tình trạng hôn nhân"));
    stats.byCategory = countBy(permanent, QStringLiteral("Diện"));
    stats.byDeclarationStatus = countBy(declarations, QStringLiteral("Trạng thái khai báo"));
    return stats;
}

ResidentStatistics ResidentStats::load(LocalDatabase& database, const QDate& today)
{
    return compute(database.listRows(QStringLiteral("nk_thuong_tru")),
                   database.listRows(QStringLiteral("nk_tam_tru")),
                   database.listRows(QStringLiteral("nk_khai_bao")), today);
}

QFuture<ResidentStatistics> ResidentStats::loadInBackground(const QString& databasePath,
                                                            const QDate& today)
{
    // Only the columns counted: a tenth of what the registers hold.
    QList<QFuture<RecordListing>> listings{
        listLiveColumnsInBackground(
            databasePath, QStringLiteral("nk_thuong_tru"),
            {QStringLiteral("Số hồ sơ cư trú"), QStringLiteral("Giới tính"),
             QStringLiteral("Ngày sinh"), QStringLiteral("Khu phố"), QStringLiteral("Dân tộc"),
             QStringLiteral("Tôn giáo"), QStringLiteral("Quốc tịch"),
             QStringLiteral("Tình trạng hôn nhân"), QStringLiteral("Diện")}),
        listLiveColumnsInBackground(databasePath, QStringLiteral("nk_tam_tru"),
                                    {QStringLiteral("Tình trạng cư trú")}),
        listLiveColumnsInBackground(databasePath, QStringLiteral("nk_khai_bao"),
                                    {QStringLiteral("Trạng thái khai báo")}),
    };
    return QtFuture::whenAll(listings.begin(), listings.end())
        .then([today](const QList<QFuture<RecordListing>>& done) {
            // Still on a pool thread: the counting stays off the caller's thread too.
            QList<RecordListing> tables;
            for (const QFuture<RecordListing>& listing : done) {
                tables.append(listing.result());
                if (!tables.last().error.isEmpty())
                    throw VelmoraError(tables.last().error);
            }
            return compute(*tables.at(0).rows, *tables.at(1).rows, *tables.at(2).rows, today);
        });
}

} // namespace velmora
