#include "excel_io_service.h"

#include "data/schema.h"
#include "services/excel/xlsx_writer.h"
#include "services/future_util.h"
#include "services/pure_task.h"

#include <QHash>

namespace velmora
{

namespace
{

// Cell texts of record rows: a row's own header decides where each column sits, so the
// positions are looked up once per distinct header rather than once per cell.
xlsx::SheetContent recordSheet(const QString& sheetName, const QStringList& headers,
                               const QList<Row>& rows)
{
    struct Lookup {
        const QStringList* columns = nullptr;
        QList<int> positions;
    };
    auto lookup = std::make_shared<Lookup>();
    return xlsx::SheetContent{sheetName, headers, rows.size(),
                              [rows, headers, lookup](qsizetype r, qsizetype c) -> QString {
                                  const Row& row = rows.at(r);
                                  if (lookup->columns != &row.columns()) {
                                      lookup->columns = &row.columns();
                                      lookup->positions.clear();
                                      for (const QString& header : headers)
                                          lookup->positions.append(
                                              int(row.columns().indexOf(header)));
                                  }
                                  const int position = lookup->positions.at(c);
                                  return position < 0 ? QString() : row.value(position).toString();
                              }};
}

bool isBookkeeping(const QString& column)
{
    return schema::bookkeepingColumns().contains(column);
}

} // namespace

QString ImportSummary::message() const
{
    QString text = QStringLiteral("Đã thêm %1, cập nhật %2 bản ghi.").arg(added).arg(updated);
    if (skipped > 0)
        text += QStringLiteral(" Bỏ qua %1 dòng thiếu %2.").arg(skipped).arg(keyColumn);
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
    xlsx::SheetContent sheet{sheetName, headers, rows.size(),
                             [&rows, &headers](qsizetype r, qsizetype c) {
                                 return rows.at(r).value(headers.at(c)).toString();
                             }};
    return xlsx::writeWorkbook({sheet});
}

QByteArray ExcelIoService::buildTemplateXlsx(const QString& sheetName, const QStringList& headers)
{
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
    return keys.value(table);
}

QString ExcelIoService::exportFileName(const QString& title, const QDate& today)
{
    return QStringLiteral("Danh sach %1 - %2.xlsx")
        .arg(title, today.toString(QStringLiteral("yyyyMMdd")));
}

QString ExcelIoService::templateFileName(const QString& title)
{
    return QStringLiteral("Mau nhap %1.xlsx").arg(title);
}

QFuture<QByteArray> ExcelIoService::exportTable(const QString& table, const QString& title) const
{
    return guardedStart<QByteArray>([&]() {
        const QList<Row> rows = database_.listRows(table);
        return runPure([title, headers = excelHeaders(table), rows]() {
            return _buildXlsx(title, headers, rows);
        });
    });
}

QFuture<QByteArray> ExcelIoService::buildTableTemplate(const QString& table,
                                                       const QString& title) const
{
    return runPure(
        [title, headers = excelHeaders(table)]() { return buildTemplateXlsx(title, headers); });
}

QFuture<QList<xlsx::ParsedRow>> ExcelIoService::readUpload(const QByteArray& bytes)
{
    return runPure([bytes]() { return parseUploadedXlsx(bytes); });
}

ImportSummary ExcelIoService::importRows(const QString& table, const QList<xlsx::ParsedRow>& rows,
                                         const std::function<void(int, int)>& progress,
                                         int batchSize)
{
    ImportSummary summary;
    summary.keyColumn = importKeyColumn(table);
    if (summary.keyColumn.isEmpty())
        return summary;

    QHash<QString, QString> index; // key value → _id, later records replacing earlier ones
    for (const Row& record : database_.listRows(table)) {
        const QString key = record.text(summary.keyColumn).trimmed();
        if (!key.isEmpty())
            index.insert(key, record.text(QStringLiteral("_id")));
    }

    const int total = int(rows.size());
    std::optional<QString> failure;
    int next = 0;
    while (next < total && !failure) {
        const int end = std::min(total, next + std::max(1, batchSize));
        database_.inTransaction([&]() {
            for (; next < end; ++next) {
                const xlsx::ParsedRow& row = rows.at(next);
                const QString key = row.value(summary.keyColumn).trimmed();
                if (key.isEmpty()) {
                    ++summary.skipped;
                    continue;
                }
                // Empty cells never clear a stored value. Bookkeeping columns are not
                // the sheet's to set: a stray "_id" or "is_deleted" header would
                // otherwise re-key or hide records.
                QVariantMap values;
                for (qsizetype i = 0; i < row.size(); ++i) {
                    const QStringView value = row.valueAt(i);
                    if (!value.isEmpty() && !isBookkeeping(row.keys().at(i)))
                        values.insert(row.keys().at(i), value.toString());
                }
                try {
                    const auto found = index.constFind(key);
                    if (found == index.cend()) {
                        index.insert(key, database_.insertRow(table, values));
                        ++summary.added;
                    } else {
                        database_.updateRow(table, *found, values);
                        ++summary.updated;
                    }
                } catch (const VelmoraError& error) {
                    // Keep what this batch wrote before the refused row.
                    failure = QStringLiteral("Dừng nhập ở dòng dữ liệu thứ %1: %2")
                                  .arg(next + 1)
                                  .arg(error.message());
                    return;
                }
            }
        });
        if (progress)
            progress(next, total);
    }
    if (failure)
        throw ImportError(*failure, summary);
    return summary;
}

} // namespace velmora
