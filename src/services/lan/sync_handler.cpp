#include "sync_handler.h"

#include "data/device_repository.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "data/sync_rows.h"
#include "data/timestamps.h"
#include "device_auth.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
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
        if (number == double(qint64(number)) && std::abs(number) < 9.0e15)
            return qint64(number);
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

QJsonObject rowJson(const Row& row)
{
    QJsonObject object;
    const QStringList& columns = row.columns();
    const QVariantList& values = row.values();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QVariant& value = values.at(i);
        if (value.isNull())
            object.insert(columns.at(i), QJsonValue::Null);
        else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
            object.insert(columns.at(i), double(value.toLongLong()));
        else if (value.typeId() == QMetaType::Double)
            object.insert(columns.at(i), value.toDouble());
        else
            object.insert(columns.at(i), value.toString());
    }
    return object;
}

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

LanResponse SyncHandler::handle(const QString& table, const LanRequest& request)
{
    if (!schema::isRecordTable(table))
        return errorResponse(404, QStringLiteral("Bảng không hỗ trợ."));
    const std::optional<QVariantMap> device = authDevice(devices_, request);
    if (!device)
        return errorResponse(
            401, QStringLiteral("Thiết bị chưa ghép nối, đã hết hạn hoặc token không hợp lệ."));
    const QString invalid = QStringLiteral("Dữ liệu gửi lên không hợp lệ.");
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalid);
    const QJsonValue records = body->value(QStringLiteral("records"));
    if (!records.isUndefined() && !records.isNull() && !records.isArray())
        return errorResponse(400, invalid);
    const QJsonArray incoming = records.toArray();
    if (incoming.size() > maxRecords)
        return errorResponse(413,
                             QStringLiteral("Gửi quá nhiều bản ghi trong 1 lần (tối đa 5000)."));
    // Read before anything is stored, so a malformed value leaves the store untouched.
    const QString lastSyncedAt = optionalText(*body, QStringLiteral("last_synced_at"));

    QStringList conflicts;
    QSet<QString> conflictSet;
    const QStringList columns = schema::allColumns(table);
    const QStringList dataColumns = schema::tableColumns(table);
    // One transaction for the whole batch: 5 000 rows commit once instead of 5 000 times,
    // and a request that fails half-way stores nothing.
    database_.inTransaction([&] {
        for (const QJsonValue& entry : incoming) {
            if (!entry.isObject())
                continue;
            const std::optional<QVariantMap> clean = sanitizeIncoming(table, entry.toObject());
            if (!clean)
                continue;
            const QString id = clean->value(idKey).toString();
            if (const std::optional<Row> stored = database_.getRow(table, id)) {
                if (!isNewer(clean->value(updatedKey).toString(), stored->text(updatedKey))) {
                    if (!conflictSet.contains(id)) {
                        conflictSet.insert(id);
                        conflicts.append(id);
                    }
                    continue;
                }
            }
            QVariantMap full;
            for (const QString& column : columns) {
                QVariant value = clean->value(column);
                if (value.isNull() && dataColumns.contains(column))
                    value = QString();
                full.insert(column, value);
            }
            database_.upsertFromServer(table, full);
        }
    });

    const QString serverTime = LocalDatabase::nowIso();
    const QList<Row> changed = sync_rows::changedSince(database_, table, lastSyncedAt);
    QJsonArray out;
    QSet<QString> sent;
    for (const Row& row : changed) {
        sent.insert(row.text(idKey));
        out.append(rowJson(row));
    }
    for (const QString& id : std::as_const(conflicts)) {
        if (sent.contains(id))
            continue;
        if (const std::optional<Row> stored = database_.getRow(table, id))
            out.append(rowJson(*stored));
    }
    devices_.touchLastSync(device->value(QStringLiteral("id")).toString());

    QByteArray text = "{\"server_time\":" + jsonString(serverTime) + ",\"records\":";
    text += QJsonDocument(out).toJson(QJsonDocument::Compact);
    text += ",\"conflicts\":";
    text += QJsonDocument(QJsonArray::fromStringList(conflicts)).toJson(QJsonDocument::Compact);
    text += '}';
    return jsonTextResponse(std::move(text));
}

} // namespace velmora
