#include "xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <xlsxwriter.h>

namespace velmora::xlsx
{

namespace
{

// Column letters of a 0-based index, for messages.
QString columnName(qsizetype column)
{
    QString name;
    for (qsizetype n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + int((n - 1) % 26)));
    return name;
}

[[noreturn]] void fail(const QString& reason = {})
{
    throw XlsxWriteError(reason.isEmpty() ? writeFailedMessage()
                                          : writeFailedMessage() + u' ' + reason);
}

// Owns the library's workbook until it is closed, so every early exit frees it.
class Workbook
{
public:
    Workbook(const QByteArray& path, QByteArray tempDir) : tempDir_(std::move(tempDir))
    {
        lxw_workbook_options options{};
        // Streaming mode: one row in memory per sheet, the rest in scratch files. Strings
        // are then written inline in the sheet rather than into a shared table.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tempDir_.data();
        // No ZIP64: libzip (our reader) refuses the library's ZIP64 records as
        // inconsistent, and no sheet of ours comes near 4 GB.
        book_ = workbook_new_opt(path.constData(), &options);
        if (!book_)
            fail();
    }
    ~Workbook()
    {
        if (book_)
            workbook_close(book_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return book_; }
    lxw_error close()
    {
        lxw_workbook* book = book_;
        book_ = nullptr;
        return workbook_close(book);
    }

private:
    QByteArray tempDir_;
    lxw_workbook* book_ = nullptr;
};

void writeCell(lxw_worksheet* sheet, const QString& sheetName, qsizetype row, qsizetype column,
               const QString& text)
{
    if (text.isEmpty())
        return;
    if (text.size() > maxCellChars) {
        fail(QStringLiteral("Ô %1%2 của trang \"%3\" dài %4 ký tự, quá giới hạn %5 ký tự "
                            "của một ô Excel.")
                 .arg(columnName(column))
                 .arg(row + 1)
                 .arg(sheetName)
                 .arg(text.size())
                 .arg(maxCellChars));
    }
    // The library escapes control characters as _xHHHH_ but leaves a literal "_x0041_"
    // alone, which every reader would decode to "A": escape its underscore first.
    static const QRegularExpression escapeLike(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    const QByteArray utf8 =
        text.contains(QLatin1String("_x"))
            ? QString(text).replace(escapeLike, QStringLiteral("_x005F_")).toUtf8()
            : text.toUtf8();
    const lxw_error error =
        worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(), nullptr);
    if (error != LXW_NO_ERROR)
        fail(QString::fromUtf8(lxw_strerror(error)));
}

} // namespace

QString writeFailedMessage()
{
    return QStringLiteral("Không tạo được file Excel.");
}

QByteArray writeWorkbook(const QList<SheetContent>& sheets, const QString& tempFolder)
{
    const QString folder = tempFolder.isEmpty() ? QDir::tempPath() : tempFolder;
    QTemporaryFile output(QDir(folder).filePath(QStringLiteral("velmora-xlsx-XXXXXX.xlsx")));
    if (!output.open())
        fail(output.errorString());
    output.close(); // the library reopens the path itself

    {
        Workbook book(QFile::encodeName(output.fileName()), QFile::encodeName(folder));
        for (const SheetContent& content : sheets) {
            if (content.rowCount + 1 > 1048576 || content.headers.size() > 16384) {
                fail(QStringLiteral("Trang \"%1\" vượt quá 1 048 576 dòng hoặc 16 384 cột "
                                    "của Excel.")
                         .arg(content.name));
            }
            lxw_worksheet* sheet =
                workbook_add_worksheet(book.get(), content.name.toUtf8().constData());
            if (!sheet)
                fail(QStringLiteral("Tên trang \"%1\" không hợp lệ.").arg(content.name));
            for (qsizetype column = 0; column < content.headers.size(); ++column)
                writeCell(sheet, content.name, 0, column, content.headers.at(column));
            for (qsizetype row = 0; row < content.rowCount; ++row) {
                for (qsizetype column = 0; column < content.headers.size(); ++column)
                    writeCell(sheet, content.name, row + 1, column, content.cellText(row, column));
            }
        }
        const lxw_error error = book.close();
        if (error != LXW_NO_ERROR)
            fail(QString::fromUtf8(lxw_strerror(error)));
    }

    QFile written(output.fileName());
    if (!written.open(QIODevice::ReadOnly))
        fail(written.errorString());
    QByteArray bytes = written.readAll();
    if (bytes.isEmpty())
        fail();
    return bytes;
}

} // namespace velmora::xlsx
