#pragma once

#include "data/errors.h"
#include "data/local_database.h"
#include "data/process_wide.h"
#include "data/row.h"
#include "services/excel/xlsx_reader.h"

#include <QByteArray>
#include <QDate>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

namespace velmora
{

// What a table import did: rows added, updated, and skipped for an empty key; and, when
// it ended early, where and why.
struct ImportSummary {
    int added = 0;
    int updated = 0;
    int skipped = 0;
    QString keyColumn;

    int total = 0;     // data rows of the sheet
    int processed = 0; // rows handled, in sheet order, before the import ended
    // The row the database refused (sheet row number, header row = 1) and its reason; the
    // import stops there and the rows before it stay written.
    qint64 refusedSheetRow = 0;
    QString refusedReason;
    // The user stopped the import; lastSheetRow is the last row handled (0: none).
    bool cancelled = false;
    qint64 lastSheetRow = 0;

    // "Đã thêm A, cập nhật U bản ghi." with " Bỏ qua S dòng thiếu <key>." when S > 0, led
    // by how far a cancelled import got and followed by where a refused one stopped.
    QString message() const;
};

// The import was refused before anything was written (headers that are not the table's).
class ImportError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// The user cancelled an export while the workbook was being built.
class ExportCancelled : public VelmoraError
{
public:
    ExportCancelled() : VelmoraError(QStringLiteral("Đã huỷ xuất Excel.")) {}
};

// Shared between the thread that builds an export and the one that shows its progress.
struct ExportProgress {
    std::atomic<qint64> rowsDone{0};
    std::atomic<bool> cancelled{false};
};

// The first sheet of an upload: its headers (row 1, trimmed, empty ones left out, in
// first-occurrence order) and its data rows, each knowing its row number in the sheet.
struct UploadedSheet {
    QStringList headers;
    QList<xlsx::ParsedRow> rows;

    // The sheet row of data row index as the user sees it (header row = 1); past the end,
    // where it would be if the rows had no gaps.
    qint64 sheetRow(qsizetype index) const
    {
        return index >= 0 && index < rows.size() ? rows.at(index).rowNumber() : index + 2;
    }
    QList<qint64> sheetRows() const
    {
        QList<qint64> numbers;
        numbers.reserve(rows.size());
        for (const xlsx::ParsedRow& row : rows)
            numbers.append(row.rowNumber());
        return numbers;
    }
};

class TableImport;

// Record tables as Excel workbooks: export, blank import templates, uploaded workbooks
// read into rows, and imports matched to stored records by each table's key column.
class ExcelIoService : public ProcessWide<ExcelIoService>
{
public:
    // Ordered sheet name → header list.
    using SheetMap = QList<QPair<QString, QStringList>>;
    using Records = std::shared_ptr<const QList<Row>>;
    // Key value → _id of the live record holding it.
    using KeyIndex = QHash<QString, QString>;

    explicit ExcelIoService(LocalDatabase& database);
    LocalDatabase& database() const { return database_; }

    // ---- workbooks. Pure: callable through QtConcurrent::run. Failures to build throw
    // xlsx::XlsxWriteError ("Không tạo được file Excel."); unreadable uploads throw
    // xlsx::XlsxReadError.

    // One sheet: the headers in row 1, then each row's value under each header as text
    // (missing or null → empty), every cell a text cell.
    static QByteArray _buildXlsx(const QString& sheetName, const QStringList& headers,
                                 const QList<Row>& rows);
    static QByteArray _buildXlsx(const QString& sheetName, const QStringList& headers,
                                 const QList<QVariantMap>& rows);
    static QByteArray buildTemplateXlsx(const QString& sheetName, const QStringList& headers);
    static QByteArray buildMultiSheetTemplateXlsx(const SheetMap& sheets);
    static QStringList sheetNames(const QByteArray& bytes);
    static QList<xlsx::ParsedRow> parseUploadedXlsx(const QByteArray& bytes,
                                                    const std::optional<QString>& sheetName = {});
    // The first sheet with its headers and the sheet row number of every data row, under
    // the same rules as parseUploadedXlsx.
    static UploadedSheet readUploadedSheet(const QByteArray& bytes);

    // ---- record tables

    // The table's columns in order ("doi_tuong" without "STT" and "Lịch sử thay đổi");
    // empty for a name that is not a record table.
    static QStringList excelHeaders(const QString& table);
    // The column imports match on; empty for tables without import.
    static QString importKeyColumn(const QString& table);
    // "Danh sach <title> - yyyyMMdd.xlsx" and "Mau nhap <title>.xlsx".
    static QString exportFileName(const QString& title, const QDate& today);
    static QString templateFileName(const QString& title);

    // The export of a table's records, in the order given. A value too long for a cell
    // refuses the workbook with a message naming the record (its title, else its _id)
    // and the column. With progress, rowsDone follows the work and setting cancelled
    // stops it with ExportCancelled.
    static QByteArray buildTableXlsx(const QString& table, const QString& title,
                                     const QList<Row>& records, ExportProgress* progress = nullptr);
    // The same on the thread pool, for records already listed.
    static QFuture<QByteArray> exportRecords(const QString& table, const QString& title,
                                             Records records,
                                             std::shared_ptr<ExportProgress> progress = {});
    // Every live record of the table, listed now, written on the thread pool.
    QFuture<QByteArray> exportTable(const QString& table, const QString& title) const;
    // The table's header row alone, written on the thread pool.
    QFuture<QByteArray> buildTableTemplate(const QString& table, const QString& title) const;
    // The first sheet of an upload, read on the thread pool.
    static QFuture<UploadedSheet> readUpload(const QByteArray& bytes);

    // Why these sheet headers cannot go into the table (Vietnamese, naming each header and
    // the sheet row, and the column it most likely meant), or an empty text when every
    // header is one of its data columns. Headers match columns once both are composed
    // (NFC); bookkeeping columns are refused whatever their case.
    static QString headerProblems(const QString& table, const QStringList& headers);
    // The data column each header fills, by position; empty for one that fills none.
    static QStringList importColumns(const QString& table, const QStringList& headers);
    // Trimmed key value → _id over the records in order, later records replacing earlier
    // ones; records without a key are left out. Pure.
    static KeyIndex keyIndex(const QList<Row>& records, const QString& keyColumn);

    // Writes an upload into a table with a key column, in sheet order (see TableImport),
    // in transactions of at most batchSize rows, matched against the live records of
    // the table. progress(done, total) runs after each transaction; returning false
    // cancels the import there. Throws ImportError when the headers are refused.
    ImportSummary importRows(const QString& table, const UploadedSheet& sheet,
                             const std::function<bool(int done, int total)>& progress = {},
                             int batchSize = 500);

private:
    LocalDatabase& database_;
};

// One import of an upload into a table, written a batch at a time so the caller can
// yield between batches, show progress and stop. A row with an empty key is skipped; a
// key held by a record of the index updates that record, otherwise the row is inserted
// and its key joins the index (later rows of the file update it). Empty cells never clear
// a stored value. Each batch is one transaction with a savepoint per row: a row the
// database refuses is undone alone, the import stops at it, and every row before it stays
// written.
class TableImport
{
public:
    // Throws ImportError, before anything is written, when a header is not a data column
    // of the table. A table without key column imports nothing.
    TableImport(LocalDatabase& database, QString table, UploadedSheet sheet,
                ExcelIoService::KeyIndex index);

    bool finished() const;
    int done() const { return summary_.processed; }
    int total() const { return summary_.total; }
    const ImportSummary& summary() const { return summary_; }

    // Writes the next rows in one transaction until the budget is spent or maxRows are
    // written (one row at least).
    void step(std::chrono::milliseconds budget, int maxRows = INT_MAX);
    // Ends the import after the rows written so far.
    void cancel();

private:
    LocalDatabase& database_;
    QString table_;
    UploadedSheet sheet_;
    ExcelIoService::KeyIndex index_;
    QStringList columns_;  // the column of each header
    qsizetype keyAt_ = -1; // the header of the key column
    ImportSummary summary_;
    bool stopped_ = false;
};

} // namespace velmora
