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

// Writes the sheets in order, every cell a text cell without style, number format or
// width. An empty text leaves the cell absent. A workbook needs one sheet at least, so an
// empty list gives the library's single blank "Sheet1".
//
// The library writes to a file only: the package goes through a temporary file (and
// row-streaming scratch files) in tempFolder, or the system's temporary folder when it is
// empty, which are removed before returning. Rows are streamed, so memory stays flat
// whatever the row count.
//
// A text longer than maxCellChars is not cut: the whole workbook is refused with an
// XlsxWriteError naming the cell, so no value is lost without the user knowing.
// Pure and reentrant: callable through QtConcurrent::run.
QByteArray writeWorkbook(const QList<SheetContent>& sheets, const QString& tempFolder = {});

// The common message of every failure, to which a reason may be added.
QString writeFailedMessage();

} // namespace velmora::xlsx
