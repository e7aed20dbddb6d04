#pragma once

#include "data/local_database.h"
#include "data/row.h"

#include <QDate>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace velmora
{

// A breakdown: (label, count) pairs in display order.
using StatBreakdown = QList<QPair<QString, int>>;

// The figures of the resident statistics screen.
struct ResidentStatistics {
    int households = 0;
    int residents = 0;
    int women = 0;
    int men = 0;
    int aged14OrMore = 0;
    int temporary = 0;
    int temporaryValid = 0;
    int declarations = 0;
    StatBreakdown byNeighbourhood; // "Khu phố " + text, in text order
    StatBreakdown byAgeBand;       // every band, in band order
    StatBreakdown byEthnicity;
    StatBreakdown byReligion;
    StatBreakdown byNationality;
    StatBreakdown byMaritalStatus;
    StatBreakdown byCategory;
    StatBreakdown byDeclarationStatus;

    bool operator==(const ResidentStatistics&) const = default;
};

// Counts over the three resident registers: totals, women and men, ages, temporary
// residence, and the breakdowns by column. Pure over the rows given.
class ResidentStats
{
public:
    // The live rows of nk_thuong_tru, nk_tam_tru and nk_khai_bao; ages as of today.
    static ResidentStatistics compute(const QList<Row>& permanent, const QList<Row>& temporary,
                                      const QList<Row>& declarations, const QDate& today);
    // Lists the three tables' live rows and computes on them.
    static ResidentStatistics load(LocalDatabase& database, const QDate& today);
    // The same off the calling thread: the three tables are read in parallel through
    // read-only connections of their own to the database file, and the figures computed
    // on the thread pool. A failure to read comes back as the future's exception.
    static QFuture<ResidentStatistics> loadInBackground(const QString& databasePath,
                                                        const QDate& today);

    // Trimmed values of the column counted, "(Không rõ)" for missing or empty ones,
    // largest count first.
    static StatBreakdown countBy(const QList<Row>& rows, const QString& column);
    // The band label of an age; "Không xác định" without one.
    static QString ageBand(std::optional<int> age);
    static const QStringList& ageBandLabels();
    // Whether a "Giới tính" text marks a woman: it contains "nữ" whatever the case, in
    // composed or decomposed form (some Vietnamese keyboards type decomposed letters). The
    // one rule for every count of women, here and in the reports.
    static bool isWoman(const QString& genderText);
    // count × 100 ÷ residents with one decimal and "%" ("12.5%"); empty when there is no
    // resident to share.
    static QString percentText(int count, int residents);
};

} // namespace velmora
