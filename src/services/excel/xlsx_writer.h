#pragma once

#include "data/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// New workbooks made of text cells: one header row per sheet, then data rows.
namespace velmora::xlsx
{

// The workbook could not be produced; the message starts with "Không tạo được file Excel.".
class XlsxWriteError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// Excel keeps at most this many UTF-16 code units in one cell.
inline constexpr qsizetype maxCellChars = 32767;

// One sheet to write. cellText(row, column) gives the text of a data cell (row and column
// from 0, column below headers.size()); it is called once per cell, row by row, and must
// be safe to call from a worker thread for the duration of the write.
struct SheetContent {
    QString name;
    QStringList headers;
    qsizetype rowCount = 0;
    std::function<QString(qsizetype row, qsizetype column)> cellText;
};

// Writes the sheets in order, every cell an inline text cell without style, number format
// or width. An empty text leaves the cell absent, and a row without any text is left out.
// A workbook needs one sheet at least, so an empty list gives a single blank "Sheet1".
//
// The package is made in memory, each sheet's XML produced a block of rows at a time while
// it is deflated, so memory stays flat whatever the row count (only the compressed
// package grows).
//
// A text longer than maxCellChars is not cut: the whole workbook is refused with an
// XlsxWriteError naming the cell, so no value is lost without the user knowing. Sheet
// names follow Excel's rules (1–31 characters, none of [ ] : * ? / \, no apostrophe at
// either end, unique regardless of case).
// Pure and reentrant: callable through QtConcurrent::run.
QByteArray writeWorkbook(const QList<SheetContent>& sheets);

// Cell text as the format carries it: every character XML 1.0 cannot hold (controls
// other than tab and line feed, carriage return which parsers fold into line feeds,
// U+FFFE, U+FFFF, surrogates without their pair) as a _xHHHH_ escape, and the underscore
// of a literal "_xHHHH_" escaped so that it reads back as written. decodeEscapes gives
// the text back. Both the new workbooks and the report patcher write cells through it.
QString encodeEscapes(const QString& text);

// The common message of every failure, to which a reason may be added.
QString writeFailedMessage();

} // namespace velmora::xlsx
