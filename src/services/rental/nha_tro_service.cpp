#include "nha_tro_service.h"

#include "services/excel/excel_io_service.h"
#include "services/excel/xlsx_reader.h"
#include "services/rental/nha_tro_rules.h"
#include "services/rental/nha_tro_text.h"

#include <QHash>
#include <QStringList>

namespace velmora
{

namespace
{

const QString houses_ = QStringLiteral("nt_houses");
const QString rooms_ = QStringLiteral("nt_rooms");
const QString tenants_ = QStringLiteral("nt_tenants");
const QString contracts_ = QStringLiteral("nt_contracts");
const QString houseSlug = QStringLiteral("house_slug");

const QString roomSheet = QStringLiteral("Phòng");
const QString tenantSheet = QStringLiteral("Khách thuê");
const QString assignHeader = QStringLiteral("Mã phòng (gán khách vào phòng)");

// Sheet header → column, in the template's order.
const QList<std::pair<QString, QString>>& roomHeaders()
{
    static const QList<std::pair<QString, QString>> headers{
        {QStringLiteral("Mã phòng"), QStringLiteral("room_id")},
        {QStringLiteral("Khu"), QStringLiteral("zone")},
        {QStringLiteral("Số phòng"), QStringLiteral("room_number")},
        {QStringLiteral("Ghi chú"), QStringLiteral("note")},
    };
    return headers;
}

const QList<std::pair<QString, QString>>& tenantHeaders()
{
    static const QList<std::pair<QString, QString>> headers{
        {QStringLiteral("Họ và tên"), QStringLiteral("full_name")},
        {QStringLiteral("Số CCCD/CMND"), QStringLiteral("id_number")},
        {QStringLiteral("Ngày sinh"), QStringLiteral("dob")},
        {QStringLiteral("Giới tính"), QStringLiteral("gender")},
        {QStringLiteral("Mối quan hệ"), QStringLiteral("relationship")},
        {QStringLiteral("Số điện thoại"), QStringLiteral("phone")},
        {QStringLiteral("Địa chỉ thường trú"), QStringLiteral("home_address")},
    };
    return headers;
}

// The non-empty cells of a row under their columns; an import never erases a value.
QVariantMap filledColumns(const xlsx::ParsedRow& row,
                          const QList<std::pair<QString, QString>>& headers, int skipFirst = 0)
{
    QVariantMap values;
    for (qsizetype i = skipFirst; i < headers.size(); ++i) {
        const QString value = row.value(headers.at(i).first);
        if (!value.isEmpty())
            values.insert(headers.at(i).second, value);
    }
    return values;
}

} // namespace

NhaTroService::NhaTroService(LocalDatabase& database) : database_(database) {}

QList<Row> NhaTroService::houses()
{
    return database_.listRows(houses_);
}

std::optional<QString> NhaTroService::addHouse(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString slug = nha_tro::newHouseSlug(trimmed);
    database_.insertRow(houses_,
                        {{QStringLiteral("slug"), slug}, {QStringLiteral("name"), trimmed}});
    return slug;
}

void NhaTroService::deleteHouse(const QString& slug)
{
    database_.inTransaction([&] {
        // Children first, so a phone never sees a live room of a deleted house.
        for (const QString& table : {contracts_, tenants_, rooms_})
            for (const Row& row : database_.listRowsWhere(table, houseSlug, slug))
                database_.softDeleteRow(table, row.text(QStringLiteral("_id")));
        for (const Row& house : database_.listRowsWhere(houses_, QStringLiteral("slug"), slug))
            database_.softDeleteRow(houses_, house.text(QStringLiteral("_id")));
    });
}

QList<Row> NhaTroService::rooms(const QString& slug)
{
    return database_.listRowsWhere(rooms_, houseSlug, slug);
}

QList<Row> NhaTroService::tenants(const QString& slug)
{
    return database_.listRowsWhere(tenants_, houseSlug, slug);
}

QList<Row> NhaTroService::contracts(const QString& slug)
{
    return database_.listRowsWhere(contracts_, houseSlug, slug);
}

QString NhaTroService::addRoom(const QString& slug, const QString& code, const QString& zone,
                               const QString& number, const QString& note)
{
    return database_.insertRow(rooms_, {{houseSlug, slug},
                                        {QStringLiteral("room_id"), code.trimmed()},
                                        {QStringLiteral("zone"), zone.trimmed()},
                                        {QStringLiteral("room_number"), number.trimmed()},
                                        {QStringLiteral("status"), QStringLiteral("available")},
                                        {QStringLiteral("note"), note.trimmed()}});
}

void NhaTroService::editRoom(const QString& roomRecordId, const QString& zone,
                             const QString& number, const QString& note)
{
    database_.updateRow(rooms_, roomRecordId,
                        {{QStringLiteral("zone"), zone.trimmed()},
                         {QStringLiteral("room_number"), number.trimmed()},
                         {QStringLiteral("note"), note.trimmed()}});
}

void NhaTroService::deleteRoom(const QString& slug, const QString& roomRecordId,
                               const QString& code)
{
    const QString trimmed = code.trimmed();
    database_.inTransaction([&] {
        for (const Row& contract : contracts(slug))
            if (nha_tro::roomCode(contract) == trimmed)
                database_.softDeleteRow(contracts_, contract.text(QStringLiteral("_id")));
        database_.softDeleteRow(rooms_, roomRecordId);
    });
}

QString NhaTroService::saveTenant(const QString& slug, const QString& roomCode,
                                  const QString& tenantRecordId, const TenantForm& form,
                                  const QDate& today)
{
    const QVariantMap tenantValues{
        {houseSlug, slug},
        {QStringLiteral("full_name"), form.fullName.trimmed()},
        {QStringLiteral("id_number"), form.idNumber.trimmed()},
        {QStringLiteral("phone"), form.phone.trimmed()},
        {QStringLiteral("home_address"), form.homeAddress.trimmed()},
        {QStringLiteral("dob"), form.dob ? nha_tro::storedDate(*form.dob) : QString()},
        {QStringLiteral("gender"), form.gender},
        {QStringLiteral("relationship"), form.relationship},
    };
    QVariantMap contractValues{
        {houseSlug, slug},
        {QStringLiteral("room_id"), roomCode},
        {QStringLiteral("start_date"), nha_tro::storedDate(form.startDate)},
        {QStringLiteral("end_date"), form.endDate ? nha_tro::storedDate(*form.endDate) : QString()},
        {QStringLiteral("payment_cycle"), form.paymentCycle},
    };

    QString id = tenantRecordId;
    database_.inTransaction([&] {
        if (id.isEmpty()) {
            const QString tenantId = nha_tro::newTenantId();
            QVariantMap values = tenantValues;
            values.insert(QStringLiteral("tenant_id"), tenantId);
            values.insert(QStringLiteral("photo"), QString());
            id = database_.insertRow(tenants_, values);
            contractValues.insert(QStringLiteral("contract_id"), nha_tro::newContractId());
            contractValues.insert(QStringLiteral("tenant_id"), tenantId);
            database_.insertRow(contracts_, contractValues);
            return;
        }
        const std::optional<Row> stored = database_.getRow(tenants_, id);
        const QString tenantId = stored ? stored->text(QStringLiteral("tenant_id")) : QString();
        database_.updateRow(tenants_, id, tenantValues);
        const std::optional<Row> current =
            nha_tro::_activeContractOf(tenantId, contracts(slug), today);
        if (current) {
            database_.updateRow(contracts_, current->text(QStringLiteral("_id")), contractValues);
        } else {
            contractValues.insert(QStringLiteral("contract_id"), nha_tro::newContractId());
            contractValues.insert(QStringLiteral("tenant_id"), tenantId);
            database_.insertRow(contracts_, contractValues);
        }
    });
    return id;
}

void NhaTroService::deleteTenant(const QString& slug, const QString& tenantRecordId)
{
    const std::optional<Row> tenant = database_.getRow(tenants_, tenantRecordId);
    if (!tenant)
        return;
    const QString tenantId = tenant->text(QStringLiteral("tenant_id"));
    database_.inTransaction([&] {
        for (const Row& contract : nha_tro::_contractHistory(tenantId, contracts(slug)))
            database_.softDeleteRow(contracts_, contract.text(QStringLiteral("_id")));
        database_.softDeleteRow(tenants_, tenantRecordId);
    });
}

QByteArray NhaTroService::_buildNhaTroTemplateXlsx()
{
    QStringList roomColumns;
    for (const auto& [header, column] : roomHeaders())
        roomColumns.append(header);
    QStringList tenantColumns;
    for (const auto& [header, column] : tenantHeaders())
        tenantColumns.append(header);
    tenantColumns.append(assignHeader);
    return ExcelIoService::buildMultiSheetTemplateXlsx(
        {{roomSheet, roomColumns}, {tenantSheet, tenantColumns}});
}

QString NhaTroService::templateFileName()
{
    return QStringLiteral("Mau nhap Nha tro.xlsx");
}

QString NhaTroService::importWorkbook(const QString& slug, const QByteArray& bytes,
                                      const QDate& today)
{
    const QStringList sheets = xlsx::sheetNames(bytes);

    // Room codes trimmed, later rooms winning; tenants by trimmed number.
    QHash<QString, QString> roomByCode;
    for (const Row& room : rooms(slug)) {
        const QString code = nha_tro::roomCode(room);
        if (!code.isEmpty())
            roomByCode.insert(code, room.text(QStringLiteral("_id")));
    }
    struct KnownTenant {
        QString recordId;
        QString tenantId;
    };
    QHash<QString, KnownTenant> tenantByNumber;
    for (const Row& tenant : tenants(slug)) {
        const QString number = tenant.text(QStringLiteral("id_number")).trimmed();
        if (!number.isEmpty())
            tenantByNumber.insert(number, {tenant.text(QStringLiteral("_id")),
                                           tenant.text(QStringLiteral("tenant_id"))});
    }
    // Contracts loaded before the import; codes and tenants compared as stored.
    QSet<std::pair<QString, QString>> joined;
    for (const Row& contract : contracts(slug))
        joined.insert(
            {contract.text(QStringLiteral("room_id")), contract.text(QStringLiteral("tenant_id"))});

    int roomsAdded = 0, roomsUpdated = 0, tenantsAdded = 0, tenantsUpdated = 0, assigned = 0,
        skipped = 0;
    if (sheets.contains(roomSheet)) {
        for (const xlsx::ParsedRow& row : xlsx::parseUploadedXlsx(bytes, roomSheet)) {
            const QString code = row.value(roomHeaders().first().first);
            if (code.isEmpty()) {
                ++skipped;
                continue;
            }
            const QVariantMap fields = filledColumns(row, roomHeaders(), 1);
            const auto existing = roomByCode.constFind(code);
            if (existing != roomByCode.cend()) {
                if (!fields.isEmpty())
                    database_.updateRow(rooms_, *existing, fields);
                ++roomsUpdated;
                continue;
            }
            QVariantMap values = fields;
            values.insert(houseSlug, slug);
            values.insert(QStringLiteral("room_id"), code);
            values.insert(QStringLiteral("status"), QStringLiteral("available"));
            roomByCode.insert(code, database_.insertRow(rooms_, values));
            ++roomsAdded;
        }
    }
    if (sheets.contains(tenantSheet)) {
        for (const xlsx::ParsedRow& row : xlsx::parseUploadedXlsx(bytes, tenantSheet)) {
            const QString number = row.value(QStringLiteral("Số CCCD/CMND"));
            if (number.isEmpty()) {
                ++skipped;
                continue;
            }
            const QVariantMap fields = filledColumns(row, tenantHeaders());
            const QString target = row.value(assignHeader);
            // The tenant and its assignment go in together: a contract never points at a
            // tenant that was not written.
            database_.inTransaction([&] {
                QString tenantId;
                const auto known = tenantByNumber.constFind(number);
                if (known == tenantByNumber.cend()) {
                    tenantId = nha_tro::newTenantId();
                    QVariantMap values = fields;
                    values.insert(houseSlug, slug);
                    values.insert(QStringLiteral("tenant_id"), tenantId);
                    values.insert(QStringLiteral("photo"), QString());
                    tenantByNumber.insert(number,
                                          {database_.insertRow(tenants_, values), tenantId});
                    ++tenantsAdded;
                } else {
                    tenantId = known->tenantId;
                    if (!fields.isEmpty())
                        database_.updateRow(tenants_, known->recordId, fields);
                    ++tenantsUpdated;
                }
                if (target.isEmpty() || !roomByCode.contains(target) ||
                    joined.contains({target, tenantId}))
                    return;
                database_.insertRow(contracts_,
                                    {{houseSlug, slug},
                                     {QStringLiteral("contract_id"), nha_tro::newContractId()},
                                     {QStringLiteral("room_id"), target},
                                     {QStringLiteral("tenant_id"), tenantId},
                                     {QStringLiteral("start_date"), nha_tro::storedDate(today)},
                                     {QStringLiteral("end_date"), QString()},
                                     {QStringLiteral("payment_cycle"), QStringLiteral("monthly")}});
                ++assigned;
            });
        }
    }

    QStringList parts;
    if (roomsAdded > 0 || roomsUpdated > 0)
        parts.append(
            QStringLiteral("Phòng: thêm %1, cập nhật %2").arg(roomsAdded).arg(roomsUpdated));
    if (tenantsAdded > 0 || tenantsUpdated > 0)
        parts.append(QStringLiteral("Khách thuê: thêm %1, cập nhật %2")
                         .arg(tenantsAdded)
                         .arg(tenantsUpdated));
    if (assigned > 0)
        parts.append(QStringLiteral("đã gán %1 khách vào phòng").arg(assigned));
    QString message =
        parts.isEmpty() ? QStringLiteral("Không có dữ liệu hợp lệ để nhập — kiểm tra tên sheet "
                                         "('Phòng'/'Khách thuê') và cột 'Mã phòng'/'Số CCCD/CMND'.")
                        : QStringLiteral("Đã nhập: ") + parts.join(QStringLiteral("; ")) + u'.';
    if (skipped > 0)
        message += QStringLiteral(" Bỏ qua %1 dòng thiếu mã định danh.").arg(skipped);
    return message;
}

} // namespace velmora
