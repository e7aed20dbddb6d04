#pragma once

#include "data/errors.h"
#include "services/zip_archive.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>
#include <functional>
#include <optional>

// Reading uploaded workbooks: sheet names, and a sheet streamed row by row as cell texts.
namespace velmora::xlsx
{

// The bytes are not a readable workbook (not a ZIP package, too large once inflated,
// damaged parts). The message is shown after "File không hợp lệ: ".
class XlsxReadError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// Uploads may be large exports (a 100 000-row sheet inflates to some hundred MB), yet a
// ZIP bomb must stop long before it exhausts memory.
ZipLimits uploadLimits();

// One cell of a streamed row: its column from 0 and its text (see cellText rules below).
struct Cell {
    int column = 0;
    QString text;
};

// Gets each <row> of a sheet in document order: its number from 1 and its cells with a
// value, in column order.
using RowSink = std::function<void(qint64 rowNumber, const QList<Cell>& cells)>;

// An opened workbook package: the sheet list, number styles and the date system are read
// on opening, the shared strings the first time a cell refers to them; sheets are
// streamed on demand. Not shared between threads.
class XlsxWorkbook
{
public:
    // Throws XlsxReadError when the bytes are not a readable workbook.
    static XlsxWorkbook open(const QByteArray& bytes);

    XlsxWorkbook(XlsxWorkbook&&) noexcept;
    XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;
    ~XlsxWorkbook();

    const QStringList& sheetNames() const;
    bool uses1904Dates() const;
    // Streams the sheet at index (workbook order) into sink, rows in the order the file
    // has them (see parseUploadedXlsx for rows by number). The sheet's own part is
    // parsed as it inflates, never held whole; a stale <dimension> is ignored. Rows
    // already passed to sink stay passed when a later fault throws.
    void readSheet(int index, const RowSink& sink);
    // Refuses, with readSheet's own error, a sheet with a row or cell past Excel's size,
    // reading only the coordinates of its markup: nothing of its rows is kept.
    void checkSheetBounds(int index) const;

private:
    struct Data;
    explicit XlsxWorkbook(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d_;
};

// Sheet names in workbook order.
QStringList sheetNames(const QByteArray& bytes);

// The keys of parsed rows (the non-empty trimmed headers, first-occurrence order), shared
// by every row of one parse, with the column each key is read from.
struct ParsedHeader {
    QStringList keys;
    QHash<QString, int> index;
    QList<int> columns; // by key index
};

// One data row of an uploaded sheet: header text → trimmed cell text, in column order;
// every header has an entry (empty text where the row has no cell). Only the cells with a
// text are kept, packed into one buffer per row: a row costs what it holds, however wide
// the header.
class ParsedRow
{
public:
    ParsedRow() = default;
    // cells: (column, end of its text in packed), in column order.
    ParsedRow(QSharedPointer<const ParsedHeader> header, qint64 rowNumber, QString packed,
              QList<std::pair<int, int>> cells);

    const QStringList& keys() const;
    qsizetype size() const { return keys().size(); }
    // The row's number in the sheet, from 1 (the header row).
    qint64 rowNumber() const { return rowNumber_; }
    bool contains(const QString& key) const;
    // The text under key; empty when the key is not a header.
    QString value(const QString& key) const;
    QStringView valueAt(qsizetype index) const;
    QVariantMap toVariantMap() const;

private:
    QStringView columnText(int column) const;

    QSharedPointer<const ParsedHeader> header_;
    qint64 rowNumber_ = 0;
    QString packed_;
    QList<std::pair<int, int>> cells_;
};

// Rows of one sheet (named, else the first) under the trimmed, composed (NFC) texts of row 1, in row
// number order whatever order the file has them in. Columns with an empty header are
// skipped; when two columns share a header the right one wins, even when empty; rows
// whose values are all empty are dropped. No sheet, no such sheet or no rows: an empty
// list. Throws XlsxReadError for bytes that are not a workbook.
QList<ParsedRow> parseUploadedXlsx(const QByteArray& bytes,
                                   const std::optional<QString>& sheetName = std::nullopt);

// The same rows with the header they stand under, known even when no data row follows
// (an import checks its headers before anything else).
struct UploadedRows {
    QSharedPointer<const ParsedHeader> header;
    QList<ParsedRow> rows;
};
UploadedRows readUploadedRows(const QByteArray& bytes,
                              const std::optional<QString>& sheetName = std::nullopt);

// ---- cell text rules, exposed for tests

// Shortest round-trip decimal of a real number, laid out as ECMAScript's
// Number.prototype.toString does, except that a whole value written without exponent
// keeps ".0" (see the definition for the exact rule).
QString realText(double value);
// ISO 8601 UTC with milliseconds of a date serial number in the workbook's date system.
QString serialDateTimeText(double serial, bool date1904);
// HH:MM:SS of the time-of-day part of a serial number.
QString serialTimeText(double serial);
// Decodes the _xHHHH_ escapes Excel writes for characters XML cannot carry.
QString decodeEscapes(const QString& text);

} // namespace velmora::xlsx
