#include "resident_stats.h"

#include "data/dmy_date.h"
#include "data/errors.h"
#include "data/record_lister.h"
#include "services/pure_task.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <vector>

namespace velmora
{

namespace
{

const QString unknownLabel = QStringLiteral("(Không rõ)");

// Counts per key in the order the keys first came.
template <typename Key> class OrderedCounts
{
public:
    // Adds n to the key's count; a key seen for the first time is stored as own(key).
    template <typename Own = std::identity> void add(const Key& key, int n, Own own = {})
    {
        const auto it = position_.constFind(key);
        if (it != position_.cend()) {
            counts_[*it].second += n;
            return;
        }
        const Key stored = own(key); // one copy, shared by the index and the list
        position_.insert(stored, int(counts_.size()));
        counts_.append({stored, n});
    }
    const QList<QPair<Key, int>>& counts() const { return counts_; }

private:
    QHash<Key, int> position_;
    QList<QPair<Key, int>> counts_;
};

// The count of each distinct cell of one column, in first-seen order, kept as SQLite's
// own bytes. A register of 100 000 residents holds a few hundred distinct values per
// counted column (a few tens of thousands of birth dates at most), so decoding, trimming
// and judging each distinct value once is what keeps the screen quick; a row costs one
// hash lookup per column.
class CellTally
{
public:
    explicit CellTally(QString column) : column_(std::move(column)) {}

    void add(const Row& row)
    {
        // Rows of one listing share their column list: the position is looked up once.
        const QStringList& columns = row.columns();
        if (&columns != columnsSeen_) {
            columnsSeen_ = &columns;
            index_ = int(columns.indexOf(column_));
        }
        // A cell's bytes decode to exactly its text, whatever its type; none is empty.
        const QByteArrayView bytes = row.cellBytes(index_);
        // The lookup borrows the row's bytes; only a value seen for the first time is copied.
        counts_.add(QByteArray::fromRawData(bytes.data(), bytes.size()), 1,
                    [](const QByteArray& raw) { return QByteArray(raw.constData(), raw.size()); });
    }

    // Adds the counts of rows that all come after this tally's: values new to this tally
    // follow its own in first-seen order.
    void addLater(const CellTally& later)
    {
        for (const auto& [bytes, count] : later.counts_.counts())
            counts_.add(bytes, count);
    }

    // Each distinct text with its count, in first-seen order.
    template <typename Visit> void forEach(Visit visit) const
    {
        for (const auto& [bytes, count] : counts_.counts())
            visit(QString::fromUtf8(bytes), count);
    }

    // Trimmed texts with their counts, "(Không rõ)" for empty ones, in the order each
    // first appeared: values differing only by surrounding spaces are one value.
    QList<QPair<QString, int>> trimmedCounts() const
    {
        OrderedCounts<QString> labels;
        forEach([&](const QString& text, int count) {
            const QString value = text.trimmed();
            labels.add(value.isEmpty() ? unknownLabel : value, count);
        });
        return labels.counts();
    }

private:
    QString column_;
    const QStringList* columnsSeen_ = nullptr;
    int index_ = -1;
    OrderedCounts<QByteArray> counts_;
};

CellTally tallyOf(const QList<Row>& rows, const QString& column)
{
    CellTally tally(column);
    for (const Row& row : rows)
        tally.add(row);
    return tally;
}

StatBreakdown largestFirst(StatBreakdown counts)
{
    // Stable: equal counts keep the order in which their values first appeared.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return counts;
}

// The permanent register's columns the statistics read, in the order compute() uses them.
const QStringList& countedColumns()
{
    static const QStringList columns{QStringLiteral("Số hồ sơ cư trú"),
                                     QStringLiteral("Giới tính"),
                                     QStringLiteral("Ngày sinh"),
                                     QStringLiteral("Khu phố"),
                                     QStringLiteral("Dân tộc"),
                                     QStringLiteral("Tôn giáo"),
                                     QStringLiteral("Quốc tịch"),
                                     QStringLiteral("Tình trạng hôn nhân"),
                                     QStringLiteral("Diện")};
    return columns;
}

int ageBandIndex(std::optional<int> age)
{
    if (!age)
        return 7;
    const int a = *age;
    if (a <= 5) // a birth date in the future gives a negative age: youngest band
        return 0;
    if (a <= 13)
        return 1;
    if (a <= 17)
        return 2;
    if (a <= 30)
        return 3;
    if (a <= 45)
        return 4;
    if (a <= 60)
        return 5;
    return 6;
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
    return ageBandLabels().at(ageBandIndex(age));
}

StatBreakdown ResidentStats::countBy(const QList<Row>& rows, const QString& column)
{
    return largestFirst(tallyOf(rows, column).trimmedCounts());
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

namespace
{

// The counted columns of one stretch of the permanent register.
struct PermanentTallies {
    PermanentTallies()
    {
        columns.reserve(countedColumns().size());
        for (const QString& column : countedColumns())
            columns.emplace_back(column);
    }
    void add(const Row& row)
    {
        ++rows;
        for (CellTally& tally : columns)
            tally.add(row);
    }
    void addLater(const PermanentTallies& later)
    {
        rows += later.rows;
        for (std::size_t i = 0; i < columns.size(); ++i)
            columns[i].addLater(later.columns[i]);
    }

    std::vector<CellTally> columns; // in the order of countedColumns()
    int rows = 0;
};

// What the three registers give the figures, row by row. Each register is fed on its own
// (the background load reads them in parallel, the permanent one in stretches of rows
// read at once), then the figures are made from the distinct values.
class RegisterTallies
{
public:
    explicit RegisterTallies(int permanentParts = 1)
        : permanentParts_(std::size_t(std::max(1, permanentParts))),
          temporaryStatus_(QStringLiteral("Tình trạng cư trú")),
          declarationStatus_(QStringLiteral("Trạng thái khai báo"))
    {
    }

    // Rows of part i all come after those of part i - 1.
    void addPermanent(const Row& row, int part = 0) { permanentParts_[std::size_t(part)].add(row); }
    void addTemporary(const Row& row)
    {
        ++temporary_;
        temporaryStatus_.add(row);
    }
    void addDeclaration(const Row& row)
    {
        ++declarations_;
        declarationStatus_.add(row);
    }

    ResidentStatistics figures(const QDate& today)
    {
        for (std::size_t i = 1; i < permanentParts_.size(); ++i)
            permanentParts_[0].addLater(permanentParts_[i]);
        permanentParts_.resize(1);
        return figuresOf(permanentParts_[0], today);
    }

private:
    ResidentStatistics figuresOf(const PermanentTallies& permanentRegister,
                                 const QDate& today) const
    {
        const std::vector<CellTally>& permanent = permanentRegister.columns;
        ResidentStatistics stats;
        QSet<QString> householdIds;
        permanent[0].forEach([&](const QString& text, int) {
            const QString household = text.trimmed();
            if (!household.isEmpty())
                householdIds.insert(household);
        });
        stats.households = int(householdIds.size());
        stats.residents = permanentRegister.rows;
        permanent[1].forEach([&](const QString& text, int count) {
            if (ResidentStats::isWoman(text))
                stats.women += count;
        });
        stats.men = stats.residents - stats.women;

        QList<int> bandCounts(ResidentStats::ageBandLabels().size(), 0);
        permanent[2].forEach([&](const QString& text, int count) {
            std::optional<int> age;
            if (const auto birth = dmy_date::parseDmy(text))
                age = dmy_date::ageOn(*birth, today);
            if (age && *age >= 14)
                stats.aged14OrMore += count;
            bandCounts[ageBandIndex(age)] += count;
        });
        for (qsizetype i = 0; i < bandCounts.size(); ++i)
            stats.byAgeBand.append({ResidentStats::ageBandLabels().at(i), bandCounts.at(i)});

        stats.temporary = temporary_;
        temporaryStatus_.forEach([&](const QString& text, int count) {
            if (text.toLower().contains(u"còn"))
                stats.temporaryValid += count;
        });
        stats.declarations = declarations_;

        StatBreakdown neighbourhoods = permanent[3].trimmedCounts();
        std::sort(neighbourhoods.begin(), neighbourhoods.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [label, count] : neighbourhoods)
            label.prepend(QStringLiteral("Khu phố "));
        stats.byNeighbourhood = neighbourhoods;

        stats.byEthnicity = largestFirst(permanent[4].trimmedCounts());
        stats.byReligion = largestFirst(permanent[5].trimmedCounts());
        stats.byNationality = largestFirst(permanent[6].trimmedCounts());
        stats.byMaritalStatus = largestFirst(permanent[7].trimmedCounts());
        stats.byCategory = largestFirst(permanent[8].trimmedCounts());
        stats.byDeclarationStatus = largestFirst(declarationStatus_.trimmedCounts());
        return stats;
    }

    std::vector<PermanentTallies> permanentParts_;
    CellTally temporaryStatus_;
    CellTally declarationStatus_;
    int temporary_ = 0;
    int declarations_ = 0;
};

} // namespace

ResidentStatistics ResidentStats::compute(const QList<Row>& permanent, const QList<Row>& temporary,
                                          const QList<Row>& declarations, const QDate& today)
{
    RegisterTallies tallies;
    for (const Row& row : permanent)
        tallies.addPermanent(row);
    for (const Row& row : temporary)
        tallies.addTemporary(row);
    for (const Row& row : declarations)
        tallies.addDeclaration(row);
    return tallies.figures(today);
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
    // Only the columns counted, tallied as they are read: no register is held as rows.
    // The permanent register, by far the largest, is read in two stretches at once.
    constexpr int permanentParts = 2;
    const auto tallies = std::make_shared<RegisterTallies>(permanentParts);
    std::vector<std::function<void(Row &&)>> permanentVisitors;
    for (int part = 0; part < permanentParts; ++part)
        permanentVisitors.push_back(
            [tallies, part](Row&& row) { tallies->addPermanent(row, part); });
    QList<QFuture<QString>> reads{
        visitLiveColumnsInParts(databasePath, QStringLiteral("nk_thuong_tru"), countedColumns(),
                                std::move(permanentVisitors)),
        visitLiveColumnsInBackground(databasePath, QStringLiteral("nk_tam_tru"),
                                     {QStringLiteral("Tình trạng cư trú")},
                                     [tallies](Row&& row) { tallies->addTemporary(row); }),
        visitLiveColumnsInBackground(databasePath, QStringLiteral("nk_khai_bao"),
                                     {QStringLiteral("Trạng thái khai báo")},
                                     [tallies](Row&& row) { tallies->addDeclaration(row); }),
    };
    return QtFuture::whenAll(reads.begin(), reads.end())
        .then([tallies, today](const QList<QFuture<QString>>& done) {
            // Still on a pool thread: the figures are made off the caller's thread too.
            for (const QFuture<QString>& read : done)
                if (!read.result().isEmpty())
                    throw VelmoraError(read.result());
            return tallies->figures(today);
        });
}

} // namespace velmora
