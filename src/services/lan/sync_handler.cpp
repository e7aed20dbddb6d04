#include "sync_handler.h"

#include "data/changed_rows_snapshot.h"
#include "data/device_repository.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "data/server_row_writer.h"
#include "data/timestamps.h"
#include "device_auth.h"
#include "sync_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora
{

namespace
{

const QString idKey = QStringLiteral("_id");
const QString updatedKey = QStringLiteral("updated_at");
const QString createdKey = QStringLiteral("created_at");

// Microseconds past the millisecond that QDateTime keeps ("…12.345678Z" gives 678).
int extraMicros(const QString& text)
{
    static const QRegularExpression fraction(QStringLiteral("T[0-9:]+[.,]([0-9]+)"));
    const QRegularExpressionMatch match = fraction.match(text);
    if (!match.hasMatch())
        return 0;
    const QString digits = match.captured(1);
    return digits.size() > 3 ? digits.mid(3, 3).leftJustified(3, QLatin1Char('0')).toInt() : 0;
}

QVariant scalarOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QVariant();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (const std::optional<qint64> integer = sync_body::exactInteger(number))
            return *integer;
        return number;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

// Stored rows as JSON objects, written value by value: a first sync answers with
// thousands of rows, and a QJsonObject per row would cost more than reading them. The
// members' names are written once per set of columns.
class RowJson
{
public:
    void append(QByteArray& out, const Row& row)
    {
        prepare(row);
        out.append('{');
        for (int i = 0; i < int(names_.size()); ++i) {
            if (i > 0)
                out.append(',');
            out.append(names_.at(i));
            const QByteArrayView bytes = row.cellBytes(i);
            switch (row.cellType(i)) {
            case Row::Integer:
                out.append(bytes);
                break;
            case Row::Real:
                if (std::isfinite(bytes.toDouble()))
                    out.append(bytes);
                else
                    out.append("null");
                break;
            case Row::Text:
                appendJsonUtf8(out, bytes);
                break;
            case Row::Blob:
                appendJsonString(out, row.value(i).toString());
                break;
            case Row::Null:
                out.append("null");
                break;
            }
        }
        out.append('}');
    }

    // What append() writes for the row, in bytes.
    qsizetype size(const Row& row)
    {
        prepare(row);
        qsizetype size = namesSize_ + 2 + std::max<qsizetype>(0, names_.size() - 1);
        for (int i = 0; i < int(names_.size()); ++i) {
            const QByteArrayView bytes = row.cellBytes(i);
            switch (row.cellType(i)) {
            case Row::Integer:
                size += bytes.size();
                break;
            case Row::Real:
                size += std::isfinite(bytes.toDouble()) ? bytes.size() : 4;
                break;
            case Row::Text:
                size += jsonUtf8Size(bytes);
                break;
            case Row::Blob:
                size += jsonUtf8Size(row.value(i).toString().toUtf8());
                break;
            case Row::Null:
                size += 4;
                break;
            }
        }
        return size;
    }

private:
    void prepare(const Row& row)
    {
        if (!names_.isEmpty() && row.columns() == columns_)
            return;
        columns_ = row.columns();
        names_.clear();
        namesSize_ = 0;
        for (const QString& column : columns_) {
            QByteArray name;
            appendJsonString(name, column);
            name.append(':');
            namesSize_ += name.size();
            names_.append(name);
        }
    }

    QStringList columns_;
    QList<QByteArray> names_; // "name": for each column
    qsizetype namesSize_ = 0;
};

// The body of a large sync answer, written from the snapshot its size was counted on,
// so the bytes are exactly the ones counted.
class SyncAnswerStream : public ResponseStream
{
public:
    SyncAnswerStream(std::unique_ptr<ChangedRowsSnapshot> snapshot, QByteArray prefix,
                     QList<Row> conflictRows, QByteArray suffix, qint64 size)
        : snapshot_(std::move(snapshot)), prefix_(std::move(prefix)),
          conflictRows_(std::move(conflictRows)), suffix_(std::move(suffix)), size_(size)
    {
    }

    qint64 size() const override { return size_; }

    QByteArray next(qint64 maxBytes) override
    {
        QByteArray out;
        out.reserve(maxBytes + 64 * 1024);
        const auto add = [&](const Row& row) {
            if (!first_)
                out.append(',');
            first_ = false;
            json_.append(out, row);
            return out.size() < maxBytes;
        };
        if (stage_ == Stage::prefix) {
            out += prefix_;
            snapshot_->rewind();
            stage_ = Stage::rows;
        }
        if (stage_ == Stage::rows && out.size() < maxBytes &&
            !snapshot_->visitNext([&](Row&& row) { return add(row); })) {
            stage_ = Stage::conflicts;
            snapshot_.reset(); // the read ends as soon as it is not needed
        }
        while (stage_ == Stage::conflicts && out.size() < maxBytes) {
            if (nextConflict_ < conflictRows_.size())
                add(conflictRows_.at(nextConflict_++));
            else
                stage_ = Stage::suffix;
        }
        if (stage_ == Stage::suffix && out.size() < maxBytes) {
            out += suffix_;
            stage_ = Stage::done;
        }
        return out;
    }

private:
    enum class Stage { prefix, rows, conflicts, suffix, done };
    std::unique_ptr<ChangedRowsSnapshot> snapshot_;
    QByteArray prefix_;
    QList<Row> conflictRows_;
    QByteArray suffix_;
    qint64 size_;
    RowJson json_;
    Stage stage_ = Stage::prefix;
    qsizetype nextConflict_ = 0;
    bool first_ = true;
};

} // namespace

SyncHandler::SyncHandler(LocalDatabase& database, DeviceRepository& devices)
    : database_(database), devices_(devices)
{
}

bool SyncHandler::isNewer(const QString& incoming, const QString& stored)
{
    const std::optional<QDateTime> a = timestamps::parseIso(incoming);
    const std::optional<QDateTime> b = timestamps::parseIso(stored);
    if (a && b) {
        const qint64 ms = a->toUTC().toMSecsSinceEpoch() - b->toUTC().toMSecsSinceEpoch();
        if (ms != 0)
            return ms > 0;
        return extraMicros(incoming) > extraMicros(stored);
    }
    return incoming > stored;
}

std::optional<QVariantMap> SyncHandler::sanitizeIncoming(const QString& table,
                                                         const QJsonObject& row)
{
    const QJsonValue id = row.value(idKey);
    if (!id.isString() || id.toString().isEmpty() || id.toString().size() > 64)
        return std::nullopt;
    const QJsonValue updated = row.value(updatedKey);
    if (!updated.isString() || !timestamps::parseIso(updated.toString()))
        return std::nullopt;

    QVariantMap clean;
    const QStringList columns = schema::allColumns(table);
    for (const QString& column : columns) {
        const auto it = row.constFind(column);
        if (it != row.constEnd())
            clean.insert(column, scalarOf(*it));
    }
    // A created_at of another type than text is a malformed request, not a missing value.
    const QString created = optionalText(row, createdKey);
    clean.insert(createdKey, created.isEmpty() ? updated.toString() : created);
    clean.insert(QStringLiteral("is_synced"), 1);
    const QJsonValue deleted = row.value(QStringLiteral("is_deleted"));
    const bool isDeleted =
        (deleted.isBool() && deleted.toBool()) || (deleted.isDouble() && deleted.toDouble() == 1.0);
    clean.insert(QStringLiteral("is_deleted"), isDeleted ? 1 : 0);
    return clean;
}

void SyncHandler::storeRecord(const QString& table, const sync_body::Record& record,
                              ServerRowWriter& writer, QStringList& conflicts,
                              QSet<QString>& conflictSet)
{
    if (record.status == sync_body::Record::Skipped)
        return;
    // A created_at of another type than text is a malformed request, not a missing value.
    if (record.status == sync_body::Record::Malformed)
        throw std::invalid_argument("unexpected JSON type");
    const std::optional<QString> storedUpdatedAt = database_.storedUpdatedAt(table, record.id);
    if (storedUpdatedAt && !isNewer(record.updatedAt, *storedUpdatedAt)) {
        if (!conflictSet.contains(record.id)) {
            conflictSet.insert(record.id);
            conflicts.append(record.id);
        }
        return;
    }
    writer.upsert(table, record.row);
}

LanResponse SyncHandler::handle(const QString& table, const LanRequest& request)
{
    if (!schema::isRecordTable(table))
        return errorResponse(404, QStringLiteral("Bảng không hỗ trợ."));
    const std::optional<QVariantMap> device = authDevice(devices_, request);
    if (!device)
        return errorResponse(
            401, QStringLiteral("Thiết bị chưa ghép nối, đã hết hạn hoặc token không hợp lệ."));
    // The common body is read in one pass straight into rows; anything unusual goes
    // through the general JSON reader, which answers the same.
    std::optional<sync_body::Batch> batch = sync_body::readFast(table, request);
    if (!batch) {
        const std::optional<QJsonObject> body = decodeBody(request);
        if (!body)
            return errorResponse(400, QStringLiteral("Dữ liệu gửi lên không hợp lệ."));
        batch = sync_body::fromJson(table, *body);
    }
    if (batch->refusal != 0)
        return errorResponse(batch->refusal, batch->refusalText);
    // Checked before anything is stored, so a malformed value leaves the store untouched.
    if (batch->lastSyncedAtMalformed)
        throw std::invalid_argument("unexpected JSON type");
    const QString& lastSyncedAt = batch->lastSyncedAt;

    QStringList conflicts;
    QSet<QString> conflictSet;
    // One transaction for the whole batch: 5 000 rows commit once instead of 5 000 times.
    // A record that fails stops the batch, but the rows stored before it are committed
    // first: a failed statement undoes only itself, so the transaction still holds them.
    std::exception_ptr failure;
    ServerRowWriter writer(database_);
    database_.inTransaction([&] {
        for (const sync_body::Record& record : std::as_const(batch->records)) {
            try {
                storeRecord(table, record, writer, conflicts, conflictSet);
            } catch (...) {
                failure = std::current_exception();
                return;
            }
        }
    });
    if (failure)
        std::rethrow_exception(failure);

    const QString serverTime = LocalDatabase::nowIso();
    LanResponse response = answerChanges(table, serverTime, lastSyncedAt, conflicts, conflictSet);
    devices_.touchLastSync(device->value(QStringLiteral("id")).toString());
    return response;
}

LanResponse SyncHandler::answerChanges(const QString& table, const QString& serverTime,
                                       const QString& lastSyncedAt, const QStringList& conflicts,
                                       const QSet<QString>& conflictSet)
{
    // One read of the store for the whole answer: counted once, and sent as counted.
    auto snapshot =
        std::make_unique<ChangedRowsSnapshot>(database_.filePath(), table, lastSyncedAt);
    const QByteArray prefix = "{\"server_time\":" + jsonString(serverTime) + ",\"records\":[";
    QByteArray suffix = "],\"conflicts\":[";
    for (qsizetype i = 0; i < conflicts.size(); ++i) {
        if (i > 0)
            suffix.append(',');
        appendJsonString(suffix, conflicts.at(i));
    }
    suffix += "]}";

    // A small answer is written as it is counted; a large one only counted here, and
    // written later as fast as the phone takes it.
    QByteArray whole = prefix;
    bool small = true;
    qint64 size = prefix.size();
    bool first = true;
    RowJson json;
    const auto account = [&](const Row& row) {
        if (!first) {
            ++size;
            if (small)
                whole.append(',');
        }
        first = false;
        if (!small) {
            size += json.size(row);
            return;
        }
        const qsizetype before = whole.size();
        json.append(whole, row);
        size += whole.size() - before;
        if (whole.size() > wholeAnswerBytes) {
            small = false;
            whole = QByteArray();
        }
    };
    QSet<QString> sent;
    snapshot->visitNext([&](Row&& row) {
        if (!conflictSet.isEmpty())
            sent.insert(row.text(idKey));
        account(row);
        return true;
    });
    // The phone gets the version that won of each conflict it has not just been sent.
    QList<Row> conflictRows;
    for (const QString& id : conflicts) {
        if (sent.contains(id))
            continue;
        if (std::optional<Row> stored = snapshot->getRow(id)) {
            account(*stored);
            conflictRows.append(*std::move(stored));
        }
    }
    size += suffix.size();
    if (small)
        return jsonTextResponse(whole + suffix);
    LanResponse response = jsonTextResponse({});
    response.stream = std::make_shared<SyncAnswerStream>(
        std::move(snapshot), prefix, std::move(conflictRows), std::move(suffix), size);
    return response;
}

} // namespace velmora
