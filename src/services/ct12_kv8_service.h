#pragma once

#include "data/process_wide.h"
#include "data/row.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace velmora
{

class LocalDatabase;

namespace xlsx_patch
{
class XlsxSheet;
class XlsxWorkbook;
} // namespace xlsx_patch

// One cell of a report form that the officer fills.
struct Ct12InputCell {
    QString cell;    // A1 coordinate, e.g. "B14"
    QString label;   // built from the headings above the cell, never empty
    QString section; // the form section the cell belongs to
    bool autoComputed = false;

    bool operator==(const Ct12InputCell&) const = default;
};

// Cell coordinate → text: how values travel between the form, the state files and the
// workbook.
using ReportValues = QMap<QString, QString>;

// What a form starts from: the values, the last period entered and when it was saved
// (both empty when nothing was saved yet).
struct ReportDefaults {
    ReportValues values;
    QString lastPeriod;
    QString savedAt;
};

// A typed cell value chosen from a text the officer entered.
struct ReportCellValue {
    enum class Kind { Integer, Real, Text };
    Kind kind = Kind::Text;
    qint64 integer = 0;
    double real = 0;
    QString text;
};

// Rewrites absolute relationship targets under /xl/ as relative ones; the template
// bytes come back unchanged when no relationship part needed it.
QByteArray _normalizeXlsxRelsPaths(const QByteArray& xlsx);

// Fills the CT12 and KV8 report forms into a fresh copy of the report template, finding
// the cells to fill from the template itself, computing the CT12 resident figures, and
// keeping each form's last entries in its state file in the support folder.
class Ct12Kv8Service : public ProcessWide<Ct12Kv8Service>
{
public:
    static inline const QString templateAssetPath =
        QStringLiteral("assets/nhan_khau/Mau - CT12 - KV8.xlsx");
    static inline const QString ct12StateFileName = QStringLiteral("ct12_state.json");
    static inline const QString kv8StateFileName = QStringLiteral("kv8_state.json");
    static inline const QString writerFailedText = QStringLiteral("Không tạo được file Excel.");

    // Gives the local date and time; tests pin it so ages and saved-at texts are fixed.
    using Clock = std::function<QDateTime()>;
    struct TemplateBytes {
        QByteArray bytes;
    };

    // The template is read from templatePath on first need.
    Ct12Kv8Service(QString supportDir, LocalDatabase& database, QString templatePath,
                   Clock clock = {});
    // The template is given as bytes (an empty array counts as a template that cannot be
    // loaded).
    Ct12Kv8Service(QString supportDir, LocalDatabase& database, TemplateBytes templateBytes,
                   Clock clock = {});
    Ct12Kv8Service(const Ct12Kv8Service&) = delete;
    Ct12Kv8Service& operator=(const Ct12Kv8Service&) = delete;

    QFuture<bool> hasTemplate();
    QFuture<QByteArray> _templateBytes();
    QFuture<QList<Ct12InputCell>> ct12Inputs();
    QFuture<QList<Ct12InputCell>> kv8Inputs();
    QFuture<ReportValues> ct12AutoValues();
    QFuture<ReportDefaults> ct12Defaults();
    QFuture<ReportDefaults> kv8Defaults();
    QFuture<QByteArray> submitCt12(const QString& period, const ReportValues& values);
    QFuture<QByteArray> submitKv8(const QString& period, const ReportValues& values);
    QFuture<QByteArray> exportCt12Quick();
    QFuture<QByteArray> exportKv8Quick();

    QString ct12StatePath() const;
    QString kv8StatePath() const;

    // The pure pieces below touch no service state and are safe to run on worker threads.

    // The template prepared for reading: relationship targets made relative.
    static QByteArray _excelReadyBytes(const QByteArray& templateBytes);
    // Up to the four nearest headings above the cell, top to bottom, joined by " / ".
    static QString _labelFor(const xlsx_patch::XlsxSheet& sheet, int row, int column);
    static QList<Ct12InputCell> _discoverCt12Inputs(xlsx_patch::XlsxWorkbook& workbook);
    static QList<Ct12InputCell> _discoverKv8Inputs(xlsx_patch::XlsxWorkbook& workbook);
    static QString kv8SectionFor(int row);
    static ReportCellValue _numericOrTextCell(const QString& value);
    static void _writeCt12(xlsx_patch::XlsxWorkbook& workbook, const ReportValues& values,
                           const QString& period);
    static void _writeKv8(xlsx_patch::XlsxWorkbook& workbook, const ReportValues& values);
    // The filled report: CT12 always, KV8 only when its values are given.
    static QByteArray fillReport(const QByteArray& preparedTemplate, const ReportValues& ct12,
                                 const QString& ct12Period, const std::optional<ReportValues>& kv8);
    static ReportValues computeCt12AutoValues(const QList<Row>& residents, const QDate& today);
    // Saved values with the automatic figures on top and each "Kỳ này" row carried into
    // its "Kỳ trước" row.
    static ReportValues applyCt12Defaults(const ReportValues& saved, const ReportValues& automatic);
    // The values map of a state object: every key and value as text.
    static ReportValues valuesFromState(const QJsonObject& state);
    // State file text with its members in the fixed order last_period, values, saved_at.
    static QByteArray stateJson(const QString& period, const ReportValues& values,
                                const QString& savedAt);
    // The decoded state, or {"last_period": "", "values": {}} when missing or damaged.
    static QJsonObject readState(const QString& path);

private:
    QByteArray loadTemplate();
    QByteArray preparedBytes();
    void ensureInputs();
    void writeState(const QString& path, const QString& period, const ReportValues& values);
    ReportDefaults defaultsFrom(const QString& path) const;
    QFuture<ReportValues> autoValuesAsync();
    QFuture<ReportDefaults> ct12DefaultsAsync();
    QFuture<QByteArray> fillAsync(ReportValues ct12, QString ct12Period,
                                  std::optional<ReportValues> kv8);
    // The workbook with CT12 filled from its defaults (and KV8 when given).
    QFuture<QByteArray> fillWithCt12Defaults(std::optional<ReportValues> kv8);

    QString supportDir_;
    LocalDatabase& database_;
    QString templatePath_;
    Clock clock_;
    std::optional<QByteArray> templateBytes_;
    std::optional<QByteArray> preparedBytes_;
    std::optional<QList<Ct12InputCell>> ct12Inputs_;
    std::optional<QList<Ct12InputCell>> kv8Inputs_;
};

} // namespace velmora
