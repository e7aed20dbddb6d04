/*
 * Turns stored records into Excel workbooks and uploaded workbooks back into stored records. An
 * export wraps the rows in a cell callback that the workbook writer reads from; pool tasks get
 * rows and headers gathered beforehand, so the database is read on the calling thread. An import
 * first checks the sheet's headers against the table's columns, then writes row by row through
 * TableImport, where each step is one transaction. Rows find their record through a key index that
 * is filled before the first step and grows with each insert, so steps must run one after another
 * on the same job.
 */
#include "excel_io_service.h"

#include "data/row_savepoint.h"
#include "data/schema.h"
#include "services/excel/xlsx_writer.h"
#include "services/future_util.h"
#include "services/pure_task.h"

#include <QElapsedTimer>
#include <QHash>

namespace velmora
{

namespace
{

// Cell texts of record rows: a row's own header decides where each column sits, so the
// positions are looked up once per distinct header rather than once per cell. A value too
// long for a cell is refused here, where the record it belongs to is still known.
xlsx::SheetContent recordSheet(const QString& sheetName, const QStringList& headers,
                               const QList<Row>& rows, const QString& titleColumn = {},
                               ExportProgress* progress = nullptr)
{
    // Column positions of the last header list seen. The list's address serves as the cache key,
    // which stays valid because the callback holds its own copy of the rows.
    struct Lookup {
        const QStringList* columns = nullptr;
        QList<int> positions;
    };
    // Held by pointer because the callback's call operator is const and copies of it must share
    // one cache. The callback writes to it on reading cells, so one sheet's cells must not be read
    // from two threads at once.
    auto lookup = std::make_shared<Lookup>();
    return xlsx::SheetContent{
        sheetName, headers, rows.size(),
        [rows, headers, lookup, titleColumn, progress](qsizetype r, qsizetype c) -> QString {
            const Row& row = rows.at(r);
            // Once per row is enough for progress and cancelling. The value stored is the number
            // of rows before this one, so the first row reports 0.
            if (c == 0 && progress) {
                progress->rowsDone.store(r, std::memory_order_relaxed);
                if (progress->cancelled.load(std::memory_order_relaxed))
                    throw ExportCancelled();
            }
            // Rows that share one column list cost a single pointer comparison here; a row with
            // another list has its positions looked up afresh, even if the names are equal.
            if (lookup->columns != &row.columns()) {
                lookup->columns = &row.columns();
                lookup->positions.clear();
                for (const QString& header : headers)
                    lookup->positions.append(int(row.columns().indexOf(header)));
            }
            // A header the row does not have was stored as -1 and gives an empty cell instead of
            // an error.
            const int position = lookup->positions.at(c);
            QString text = position < 0 ? QString() : row.value(position).toString();
            if (text.size() > xlsx::maxCellChars) {
                QString name = titleColumn.isEmpty() ? QString() : row.text(titleColumn).trimmed();
                if (name.isEmpty())
                    name = row.text(QStringLiteral("_id"));
                // A title can itself be very long, so the message shows at most 80 characters of
                // it and an ellipsis.
                if (name.size() > 80)
                    name = name.left(80) + u'…';
                throw xlsx::XlsxWriteError(
                    xlsx::writeFailedMessage() +
                    QStringLiteral(" Bản ghi \"%1\", cột \"%2\": giá trị dài %3 ký tự, quá giới "
                                   "hạn %4 ký tự của một ô Excel. Hãy rút gọn giá trị này rồi "
                                   "xuất lại.")
                        .arg(name, headers.at(c))
                        .arg(text.size())
                        .arg(xlsx::maxCellChars));
            }
            return text;
        }};
}

// Expects the composed form of a header, as comparable() gives it; only case is ignored here.
bool isBookkeeping(const QString& column)
{
    for (const QString& bookkeeping : schema::bookkeepingColumns()) {
        if (column.compare(bookkeeping, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// "Đã thêm A, cập nhật U bản ghi." and the skipped rows.
QString countsText(const ImportSummary& summary)
{
    QString text =
        QStringLiteral("Đã thêm %1, cập nhật %2 bản ghi.").arg(summary.added).arg(summary.updated);
    if (summary.skipped > 0)
        text +=
            QStringLiteral(" Bỏ qua %1 dòng thiếu %2.").arg(summary.skipped).arg(summary.keyColumn);
    return text;
}

// Ends a database reason with a full stop so that another sentence can follow it: "disk full"
// becomes "disk full.", while an empty reason stays empty.
QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    return text;
}

} // namespace

QString ImportSummary::message() const
{
    QString text = countsText(*this);
    // Cancelled and refused do not meet in one TableImport: either one stops the job, and cancel()
    // does nothing to a stopped job.
    if (cancelled) {
        QString head = QStringLiteral("Đã huỷ nhập sau %1/%2 dòng").arg(processed).arg(total);
        if (lastSheetRow > 0)
            head += QStringLiteral(" (đến dòng %1 của trang)").arg(lastSheetRow);
        text = head + QStringLiteral(". ") + text;
    }
    if (refusedSheetRow > 0) {
        // The first arg fills both places marked %1. The reason goes in last, so a percent sign
        // followed by a digit in it is kept as text.
        text += QStringLiteral(" Dừng ở dòng %1: %2 Các dòng từ dòng %1 trở đi chưa được nhập.")
                    .arg(refusedSheetRow)
                    .arg(sentence(refusedReason));
    }
    return text;
}

ExcelIoService::ExcelIoService(LocalDatabase& database) : database_(database) {}

QByteArray ExcelIoService::_buildXlsx(const QString& sheetName, const QStringList& headers,
                                      const QList<Row>& rows)
{
    return xlsx::writeWorkbook({recordSheet(sheetName, headers, rows)});
}

QByteArray ExcelIoService::_buildXlsx(const QString& sheetName, const QStringList& headers,
                                      const QList<QVariantMap>& rows)
{
    // Capturing by reference is enough here because the workbook is finished before this function
    // returns.
    xlsx::SheetContent sheet{sheetName, headers, rows.size(),
                             [&rows, &headers](qsizetype r, qsizetype c) {
                                 return rows.at(r).value(headers.at(c)).toString();
                             }};
    return xlsx::writeWorkbook({sheet});
}

QByteArray ExcelIoService::buildTemplateXlsx(const QString& sheetName, const QStringList& headers)
{
    // The empty list is spelled with its type to choose between the two _buildXlsx overloads;
    // plain braces would fit both.
    return _buildXlsx(sheetName, headers, QList<Row>());
}

QByteArray ExcelIoService::buildMultiSheetTemplateXlsx(const SheetMap& sheets)
{
    QList<xlsx::SheetContent> contents;
    for (const auto& [name, headers] : sheets)
        contents.append(xlsx::SheetContent{name, headers, 0, {}});
    return xlsx::writeWorkbook(contents);
}

QStringList ExcelIoService::sheetNames(const QByteArray& bytes)
{
    return xlsx::sheetNames(bytes);
}

QList<xlsx::ParsedRow> ExcelIoService::parseUploadedXlsx(const QByteArray& bytes,
                                                         const std::optional<QString>& sheetName)
{
    return xlsx::parseUploadedXlsx(bytes, sheetName);
}

UploadedSheet ExcelIoService::readUploadedSheet(const QByteArray& bytes)
{
    xlsx::UploadedRows read = xlsx::readUploadedRows(bytes);
    UploadedSheet sheet;
    // A sheet without a header row gives an empty header list, not an error.
    sheet.headers = read.header ? read.header->keys : QStringList();
    sheet.rows = std::move(read.rows);
    return sheet;
}

QStringList ExcelIoService::excelHeaders(const QString& table)
{
    if (!schema::isRecordTable(table))
        return {};
    QStringList headers = schema::tableColumns(table);
    if (table == u"doi_tuong") {
        headers.removeAll(QStringLiteral("STT"));
        headers.removeAll(QStringLiteral("Lịch sử thay đổi"));
    }
    return headers;
}

QString ExcelIoService::importKeyColumn(const QString& table)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("doi_tuong"), QStringLiteral("ĐDCN")},
        {QStringLiteral("nk_thuong_tru"), QStringLiteral("Số Căn Cước/Số ĐDCN")},
        {QStringLiteral("nk_tam_tru"), QStringLiteral("Số đinh danh cá nhân")},
        {QStringLiteral("nk_khai_bao"), QStringLiteral("Số đinh danh cá nhân")},
    };
    // A table not listed gives an empty name, which TableImport takes as having nothing to import.
    return keys.value(table);
}

QString ExcelIoService::exportFileName(const QString& title, const QDate& today)
{
    // Both values go in through one arg call, so a "%2" inside the title is not mistaken for the
    // place of the date.
    return QStringLiteral("Danh sach %1 - %2.xlsx")
        .arg(title, today.toString(QStringLiteral("yyyyMMdd")));
}

QString ExcelIoService::templateFileName(const QString& title)
{
    return QStringLiteral("Mau nhap %1.xlsx").arg(title);
}

QByteArray ExcelIoService::buildTableXlsx(const QString& table, const QString& title,
                                          const QList<Row>& records, ExportProgress* progress)
{
    QByteArray bytes = xlsx::writeWorkbook({recordSheet(title, excelHeaders(table), records,
                                                        schema::titleColumnFor(table), progress)});
    // The cell callback counts only the rows before the current one, so 3 records would end at 2;
    // this brings the count to 3 once the workbook is complete.
    if (progress)
        progress->rowsDone.store(records.size());
    return bytes;
}

QFuture<QByteArray> ExcelIoService::exportRecords(const QString& table, const QString& title,
                                                  Records records,
                                                  std::shared_ptr<ExportProgress> progress)
{
    // A null list is exported as an empty one, since the task below dereferences it. The task also
    // owns a share of progress, which keeps the raw pointer given to buildTableXlsx valid until
    // the work ends.
    if (!records)
        records = std::make_shared<const QList<Row>>();
    return runPure([table, title, records, progress]() {
        return buildTableXlsx(table, title, *records, progress.get());
    });
}

QFuture<QByteArray> ExcelIoService::exportTable(const QString& table, const QString& title) const
{
    // The records are listed before the pool task is created, so the workbook shows the table as
    // it was at the call and later changes do not reach it.
    return guardedStart<QByteArray>([&]() {
        return exportRecords(table, title,
                             std::make_shared<const QList<Row>>(database_.listRows(table)));
    });
}

QFuture<QByteArray> ExcelIoService::buildTableTemplate(const QString& table,
                                                       const QString& title) const
{
    // The headers are worked out while the lambda is being made, on the calling thread.
    return runPure(
        [title, headers = excelHeaders(table)]() { return buildTemplateXlsx(title, headers); });
}

QFuture<UploadedSheet> ExcelIoService::readUpload(const QByteArray& bytes)
{
    return runPure([bytes]() { return readUploadedSheet(bytes); });
}

namespace
{

// Header and column as compared: composed (a header typed with combining marks looks the
// same as the column and must find it) and, for suggestions, without case.
QString comparable(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Edits (insert, delete, replace one character) from a to b.
qsizetype editDistance(QStringView a, QStringView b)
{
    // One row of the usual distance table is enough: after pass i, row[j] is the distance from the
    // first i characters of a to the first j of b. From "ab" to "abc" the row goes 0 1 2 3, then 1
    // 0 1 2, then 2 1 0 1, so the answer is 1.
    QList<qsizetype> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // The value up and to the left must be saved before it is overwritten, as replacing a
        // character builds on it.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[j];
            row[j] = std::min(
                {above + 1, row[j - 1] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The column a header that matches none was most likely meant to be, when one is close
// enough to be worth naming: a case or accent slip, a letter or two off.
QString nearestColumn(const QString& header, const QStringList& columns)
{
    const QString folded = comparable(header).toCaseFolded();
    QString best;
    // One more than the largest distance accepted, as the test below is strict. A 4-letter header
    // allows 2 edits, a 12-letter one 4. Each hit lowers the bound, so among equally close columns
    // the first one wins, and with none close enough the result is empty.
    qsizetype bestDistance = std::max<qsizetype>(2, folded.size() / 3) + 1;
    for (const QString& column : columns) {
        const qsizetype distance = editDistance(folded, comparable(column).toCaseFolded());
        if (distance < bestDistance) {
            best = column;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

QStringList ExcelIoService::importColumns(const QString& table, const QStringList& headers)
{
    QStringList result;
    if (!schema::isRecordTable(table))
        return result;
    // Maps the composed form back to the schema's own spelling, which is the one the database
    // calls must use.
    QHash<QString, QString> byComparable;
    for (const QString& column : schema::tableColumns(table))
        byComparable.insert(comparable(column), column);
    for (const QString& header : headers) {
        const QString form = comparable(header);
        // The result keeps one entry per header, even an empty one, because callers pair the two
        // lists by position.
        result.append(isBookkeeping(form) ? QString() : byComparable.value(form));
    }
    return result;
}

QString ExcelIoService::headerProblems(const QString& table, const QStringList& headers)
{
    if (!schema::isRecordTable(table))
        return {};
    const QStringList& columns = schema::tableColumns(table);
    const QStringList matched = importColumns(table, headers);
    QStringList problems;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QString& header = headers.at(i);
        // SQLite matches column names without regard to case, so "IS_DELETED" would reach
        // the soft-deletion mark and "_ID" the record's identity.
        if (isBookkeeping(comparable(header))) {
            // Tested before the match, since importColumns gives an empty entry for bookkeeping
            // and unknown headers alike and only this test tells them apart.
            problems.append(
                QStringLiteral("cột \"%1\" là cột hệ thống, không nhập từ Excel được").arg(header));
            continue;
        }
        if (!matched.at(i).isEmpty())
            continue;
        QString problem = QStringLiteral("cột \"%1\" không có trong bảng %2")
                              .arg(header, schema::tableDisplayName(table));
        const QString nearest = nearestColumn(header, columns);
        if (!nearest.isEmpty())
            problem += QStringLiteral(" (có phải \"%1\"?)").arg(nearest);
        // Problems are collected over all headers so that the user can correct the sheet in one
        // go.
        problems.append(problem);
    }
    if (problems.isEmpty())
        return {};
    return QStringLiteral("Dòng 1: %1. Chưa nhập dòng nào.")
        .arg(problems.join(QStringLiteral("; ")));
}

ExcelIoService::KeyIndex ExcelIoService::keyIndex(const QList<Row>& records,
                                                  const QString& keyColumn)
{
    KeyIndex index;
    if (keyColumn.isEmpty())
        return index;
    index.reserve(records.size());
    for (const Row& record : records) {
        // Trimmed just as TableImport::step trims the key cell; if the two differed, an existing
        // record would be missed and inserted a second time. Case still counts in the comparison.
        const QString key = record.text(keyColumn).trimmed();
        if (!key.isEmpty())
            index.insert(key, record.text(QStringLiteral("_id")));
    }
    return index;
}

ImportSummary ExcelIoService::importRows(const QString& table, const UploadedSheet& sheet,
                                         const std::function<bool(int, int)>& progress,
                                         int batchSize)
{
    // The table is listed once, before the first batch, and only if it has a key column.
    const QString key = importKeyColumn(table);
    TableImport job(database_, table, sheet,
                    key.isEmpty() ? KeyIndex() : keyIndex(database_.listRows(table), key));
    while (!job.finished()) {
        // An hour is meant to outlast any batch, leaving the row limit in charge. The limit is at
        // least 1 because with 0 no row would be handled and this loop would not end.
        job.step(std::chrono::hours(1), std::max(1, batchSize));
        // progress also runs after the last batch. Returning false there changes nothing, as an
        // import with all its rows handled is not reported as cancelled.
        if (progress && !progress(job.done(), job.total()) && !job.finished())
            job.cancel();
    }
    return job.summary();
}

TableImport::TableImport(LocalDatabase& database, QString table, UploadedSheet sheet,
                         ExcelIoService::KeyIndex index)
    : database_(database), table_(std::move(table)), sheet_(std::move(sheet)),
      index_(std::move(index))
{
    // From here on only the members hold the data; the parameters they were moved from must not be
    // read.
    summary_.keyColumn = ExcelIoService::importKeyColumn(table_);
    // Returning here leaves the total at 0, so the job is finished from the start and its headers
    // are not checked.
    if (summary_.keyColumn.isEmpty())
        return;
    const QString problems = ExcelIoService::headerProblems(table_, sheet_.headers);
    if (!problems.isEmpty())
        throw ImportError(problems);
    columns_ = ExcelIoService::importColumns(table_, sheet_.headers);
    // If two headers compose to the key column, the last one counts, in line with step(), where a
    // later non-empty cell replaces an earlier one. Without a key header this is -1 and every row
    // is skipped.
    keyAt_ = columns_.lastIndexOf(summary_.keyColumn);
    summary_.total = int(sheet_.rows.size());
}

bool TableImport::finished() const
{
    return stopped_ || summary_.processed >= summary_.total;
}

void TableImport::step(std::chrono::milliseconds budget, int maxRows)
{
    if (finished())
        return;
    QElapsedTimer clock;
    clock.start();
    ImportSummary batch = summary_; // becomes the summary once the batch is committed
    try {
        // The lambda changes only the copy of the summary, so a failed transaction leaves the real
        // counters as they were.
        database_.inTransaction([&]() {
            int handled = 0;
            // The first row is taken whatever the budget, so each call moves the import forward
            // even with a budget of 0.
            while (batch.processed < batch.total && handled < maxRows &&
                   (handled == 0 || std::chrono::milliseconds(clock.elapsed()) < budget)) {
                const int at = batch.processed;
                const xlsx::ParsedRow& row = sheet_.rows.at(at);
                ++handled;
                const QString key =
                    keyAt_ < 0 ? QString() : row.valueAt(keyAt_).toString().trimmed();
                // A skipped row counts as processed and uses up part of maxRows, so a sheet full
                // of rows without keys still gives way to the caller between steps.
                if (key.isEmpty()) {
                    ++batch.skipped;
                    ++batch.processed;
                    continue;
                }
                QVariantMap values;
                // Cells and headers line up by position, so a row must not have more cells than
                // there are headers.
                for (qsizetype i = 0; i < row.size(); ++i) {
                    const QStringView value = row.valueAt(i);
                    if (!value.isEmpty())
                        values.insert(columns_.at(i), value.toString());
                }
                // Has to be opened inside the transaction and anew for each row, so that undoing
                // one row leaves the earlier ones of the batch in place.
                RowSavepoint savepoint(database_.database());
                try {
                    const auto found = index_.constFind(key);
                    if (found == index_.cend()) {
                        // The new _id joins the index at once: if a new key stands on two rows,
                        // the first adds the record and the second updates it, counting 1 added
                        // and 1 updated. The index is not restored after a failure, which is fine
                        // because a failure ends the import.
                        index_.insert(key, database_.insertRow(table_, values));
                        ++batch.added;
                    } else {
                        database_.updateRow(table_, *found, values);
                        ++batch.updated;
                    }
                    savepoint.release();
                } catch (const VelmoraError& error) {
                    // Undo this row alone; the batch so far is committed below.
                    savepoint.rollback();
                    // Processed is not raised for the refused row, so it counts just the rows
                    // before it. The row number comes from the sheet, where gaps can set it apart
                    // from the position in the list.
                    batch.refusedSheetRow = sheet_.sheetRow(at);
                    batch.refusedReason = error.message();
                    // Leaving by return and not by an exception lets the transaction commit the
                    // rows before this one.
                    return;
                }
                ++batch.processed;
            }
        });
    } catch (const VelmoraError& error) {
        // The transaction itself failed (full disk, lost lock): none of this batch is
        // written, so the counters stay where the last commit left them.
        summary_.refusedSheetRow = sheet_.sheetRow(summary_.processed);
        summary_.refusedReason = error.message();
        stopped_ = true;
        return;
    }
    // Reached only after the commit, so added, updated and processed describe rows that are really
    // stored.
    summary_ = batch;
    if (summary_.refusedSheetRow > 0)
        stopped_ = true;
}

// Meant to be called between steps: it undoes nothing and only keeps further steps from running.
void TableImport::cancel()
{
    if (finished())
        return;
    summary_.cancelled = true;
    // The last handled row is at processed - 1. Before the first row there is none, and the 0
    // makes message() leave the row number out.
    summary_.lastSheetRow = summary_.processed > 0 ? sheet_.sheetRow(summary_.processed - 1) : 0;
    stopped_ = true;
}

} // namespace velmora
