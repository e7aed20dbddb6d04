#pragma once

#include "data/errors.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace velmora::xlsx_patch
{

// A workbook package that cannot be read as one (missing parts, broken XML).
class XlsxError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// "A" → 1, "AA" → 27; 0 for anything that is not upper-case column letters.
int columnNumber(const QString& letters);
QString columnLetters(int column);
// "B14" for row 14, column 2.
QString cellName(int row, int column);
// Row and column (both 1-based) of an A1 coordinate such as "B14"; none for anything else.
std::optional<std::pair<int, int>> parseCellName(const QString& name);

enum class CellKind { Empty, Number, Text, Boolean, Error };

// What a cell holds, as read from the sheet: a formula cell reports its cached value
// (if any) and `formula` true.
struct CellInfo {
    CellKind kind = CellKind::Empty;
    QString text;      // the text, or the number's decimal form
    double number = 0; // for numbers
    bool formula = false;
    int styleIndex = 0; // index into cellXfs
};

class XlsxWorkbook;

// One worksheet kept as its XML tree, so writing a value touches that cell element and
// nothing else of the sheet.
class XlsxSheet
{
public:
    ~XlsxSheet();
    XlsxSheet(const XlsxSheet&) = delete;
    XlsxSheet& operator=(const XlsxSheet&) = delete;

    CellInfo cell(int row, int column) const;
    // Largest row number that holds a cell element.
    int maxRow() const;
    // Merged ranges as written in the sheet ("A1:C3").
    QStringList mergedRanges() const;

    void setInteger(int row, int column, qint64 value);
    void setNumber(int row, int column, double value);
    // Written as an inline string, so the shared-string table is never rewritten.
    void setText(int row, int column, const QString& value);

private:
    friend class XlsxWorkbook;
    struct Impl;
    explicit XlsxSheet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// An XLSX package opened for reading cells and patching their values in place. Every
// part other than the changed worksheets and workbook.xml is written back byte for
// byte, so styles, merges, widths, heights and formulas stay exactly as they were.
class XlsxWorkbook
{
public:
    ~XlsxWorkbook();
    XlsxWorkbook(XlsxWorkbook&&) noexcept;
    XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;

    // Throws ZipError / XlsxError when the bytes are not a readable workbook.
    static XlsxWorkbook open(const QByteArray& bytes);

    QStringList sheetNames() const; // workbook order
    bool hasSheet(const QString& name) const;
    // Throws XlsxError when there is no sheet of that name.
    XlsxSheet& sheet(const QString& name);

    // Background colour of a cell style as an ARGB hex text ("FFFFFF00"), with indexed and
    // theme colours resolved; empty when the style has no pattern fill.
    QString fillArgb(int styleIndex) const;

    // The package with the changed sheets. Cached results of formulas are dropped and
    // the workbook asks for a full recalculation on load, so totals that depend on the
    // written values are never shown stale.
    QByteArray save();

private:
    struct Impl;
    explicit XlsxWorkbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace velmora::xlsx_patch
