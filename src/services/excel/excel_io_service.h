#pragma once

#include "data/errors.h"
#include "data/local_database.h"
#include "data/process_wide.h"
#include "data/row.h"
#include "services/excel/xlsx_reader.h"

#include <QByteArray>
#include <QDate>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace velmora
{

// What a table import did: rows added, updated, and skipped for an empty key.
struct ImportSummary {
    int added = 0;
    int updated = 0;
    int skipped = 0;
    QString keyColumn;

    // "Đã thêm A, cập nhật U bản ghi." with " Bỏ qua S dòng thiếu <key>." when S > 0.
    QString message() const;
};

// An import stopped at a row the database refused; the rows before it stay written and
// are counted in summary.
class ImportError : public VelmoraError
{
public:
    ImportError(const QString& message, ImportSummary summary)
        : VelmoraError(message), summary_(std::move(summary))
    {
    }
    const ImportSummary& summary() const { return summary_; }

private:
    ImportSummary summary_;
};

// Record tables as Excel workbooks: export, blank import templates, uploaded workbooks
// read into rows, and imports matched to stored records by each table's key column.
class ExcelIoService : public ProcessWide<ExcelIoService>
{
public:
    // Ordered sheet name → header list.
    using SheetMap = QList<QPair<QString, QStringList>>;

    explicit ExcelIoService(LocalDatabase& database);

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

    // ---- record tables

    // The table's columns in order ("doi_tuong" without "STT" and "Lịch sử thay đổi");
    // empty for a name that is not a record table.
    static QStringList excelHeaders(const QString& table);
    // The column imports match on; empty for tables without import.
    static QString importKeyColumn(const QString& table);
    // "Danh sach <title> - yyyyMMdd.xlsx" and "Mau nhap <title>.xlsx".
    static QString exportFileName(const QString& title, const QDate& today);
    static QString templateFileName(const QString& title);

    // Every live record of the table, listed now, written on the thread pool.
    QFuture<QByteArray> exportTable(const QString& table, const QString& title) const;
    // The table's header row alone, written on the thread pool.
    QFuture<QByteArray> buildTableTemplate(const QString& table, const QString& title) const;
    // The first sheet of an upload, read on the thread pool.
    static QFuture<QList<xlsx::ParsedRow>> readUpload(const QByteArray& bytes);

    // Writes uploaded rows into a table with a key column, in sheet order: a row with an
    // empty key is skipped; a key held by a live record updates that record, otherwise
    // the row is inserted (and later rows with the same key update it). Empty cells
    // never clear a stored value. Rows are written in transactions of batchSize rows;
    // progress(done, total) runs after each. A row the database refuses stops the
    // import with ImportError; the rows before it stay written. A table without key
    // column imports nothing.
    ImportSummary importRows(const QString& table, const QList<xlsx::ParsedRow>& rows,
                             const std::function<void(int done, int total)>& progress = {},
                             int batchSize = 500);

private:
    LocalDatabase& database_;
};

} // namespace velmora
