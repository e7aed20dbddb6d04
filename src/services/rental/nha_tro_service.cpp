/*
 * Keeps rental houses, rooms, tenants and contracts as rows of the local database, and imports
 * rooms and tenants from a two-sheet workbook. Rooms, tenants and contracts point at their house
 * by house_slug, and a tenant is tied to a room only through a contract row holding both tenant_id
 * and room_id. An import runs from readWorkbook to startImport, then step is called until
 * finished() is true, and message() or error() tells the outcome. The job looks rows up in indexes
 * built when it starts, which have to stay in line with the rows that were committed.
 */
#include "nha_tro_service.h"

#include "data/row_savepoint.h"
#include "services/excel/excel_io_service.h"
#include "services/excel/xlsx_reader.h"
#include "services/rental/nha_tro_rules.h"
#include "services/rental/nha_tro_text.h"

#include <QElapsedTimer>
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
// Column by which rooms, tenants and contracts name their house; the house row itself keeps the
// same value under "slug".
const QString houseSlug = QStringLiteral("house_slug");

// These two names must stay in composed Unicode form (NFC): readWorkbook normalises the names
// found in the file, not these, before comparing.
const QString roomSheet = QStringLiteral("Phòng");
const QString tenantSheet = QStringLiteral("Khách thuê");
// Kept out of tenantHeaders because it is no tenant column: the template adds it at the end, and
// importTenant turns its value into a contract.
const QString assignHeader = QStringLiteral("Mã phòng (gán khách vào phòng)");

// Sheet header → column, in the template's order.
const QList<std::pair<QString, QString>>& roomHeaders()
{
    // The room code has to stay first: importRoom reads the code from the first header and skips
    // that one entry when collecting the other columns.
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
    // These texts are also the keys under which an uploaded row is read, so changing one changes
    // which column of a user's file is recognised. importTenant looks up the identity number by
    // its own copy of that header, which has to match.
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
    // Only filled cells get a key, so a row with just "Khu" set to "A" gives {zone: "A"} and the
    // update names no other column.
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
    // The returned slug is the key for everything that follows: rooms, tenants and contracts are
    // stored and listed under it, so it is handed back to the caller.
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
        // Every house row carrying the slug goes, not just the first.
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
    // The code is stored trimmed, matching how roomCode reads it back. The methods here write
    // status only when a room is created; whether the room is let is worked out from its contracts
    // instead.
    return database_.insertRow(rooms_, {{houseSlug, slug},
                                        {QStringLiteral("room_id"), code.trimmed()},
                                        {QStringLiteral("zone"), zone.trimmed()},
                                        {QStringLiteral("room_number"), number.trimmed()},
                                        {QStringLiteral("status"), QStringLiteral("available")},
                                        {QStringLiteral("note"), note.trimmed()}});
}

// The room code cannot be changed here: contracts refer to a room by its room_id text, so a new
// code would cut them off from it. Unlike the import, a blank argument is written and clears the
// stored value.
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
    // Both sides are compared trimmed, so a contract stored with stray spaces around its code is
    // still found. The contracts go before the room, in the same transaction.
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
    // Holds neither tenant_id nor photo, so saving an existing tenant does not write those two
    // columns; they are added below only for a new one.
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
    // contract_id and tenant_id are left out on purpose of reuse: updating a contract must not
    // give it a new identity, so only the branches that insert one add them. An absent end date is
    // stored as empty text, which the rules read as open-ended.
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
            // Leaves only the lambda. saveTenant goes on to return the new record id once the
            // transaction is done.
            return;
        }
        // The record id passed in finds the tenant's row, but contracts are linked by tenant_id,
        // so that value has to be read from the stored row first.
        const std::optional<Row> stored = database_.getRow(tenants_, id);
        const QString tenantId = stored ? stored->text(QStringLiteral("tenant_id")) : QString();
        database_.updateRow(tenants_, id, tenantValues);
        const std::optional<Row> current =
            nha_tro::_activeContractOf(tenantId, contracts(slug), today);
        if (current) {
            // Overwrites the contract in place, room_id and start_date included, so moving a
            // tenant from one room to another leaves no separate contract for the old room.
            database_.updateRow(contracts_, current->text(QStringLiteral("_id")), contractValues);
        } else {
            // Reached when each earlier contract has ended or has an unreadable end; those rows
            // stay as history beside the new one.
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
    // An unknown record id ends here with nothing deleted, since without the row there is no
    // tenant_id to find contracts by.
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
    // Built from the same header lists the import reads, so a filled-in template comes back with
    // the column names importRoom and importTenant look for.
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

NhaTroWorkbook NhaTroService::readWorkbook(const QByteArray& bytes)
{
    NhaTroWorkbook workbook;
    // A sheet renamed on a keyboard that types combining marks still looks like ours.
    const QStringList sheets = xlsx::sheetNames(bytes);
    const auto sheetNamed = [&sheets](const QString& wanted) -> std::optional<QString> {
        // Returns the name as spelled in the file, not the wanted one, because parseUploadedXlsx
        // is then asked for that sheet. A name typed as "o" plus a combining grave accent equals
        // "ò" only after normalising.
        for (const QString& sheet : sheets)
            if (sheet.normalized(QString::NormalizationForm_C) == wanted)
                return sheet;
        return std::nullopt;
    };
    const std::optional<QString> rooms = sheetNamed(roomSheet);
    const std::optional<QString> tenants = sheetNamed(tenantSheet);
    // The flags tell a missing sheet from one that is present but has no rows; both leave an empty
    // list.
    workbook.hasRooms = rooms.has_value();
    workbook.hasTenants = tenants.has_value();
    if (rooms)
        workbook.roomRows = xlsx::parseUploadedXlsx(bytes, rooms);
    if (tenants)
        workbook.tenantRows = xlsx::parseUploadedXlsx(bytes, tenants);
    return workbook;
}

std::unique_ptr<NhaTroImport>
NhaTroService::startImport(const QString& slug, NhaTroWorkbook workbook, const QDate& today)
{
    // The job reads the house's rows right here, so rooms or tenants changed by other means before
    // the last step are not seen by it. It also keeps a reference to the database, which must
    // outlive it.
    return std::make_unique<NhaTroImport>(database_, slug, std::move(workbook), today);
}

QString NhaTroService::importWorkbook(const QString& slug, const QByteArray& bytes,
                                      const QDate& today)
{
    NhaTroImport job(database_, slug, readWorkbook(bytes), today);
    // With a budget of an hour, one step normally takes the whole workbook in a single
    // transaction. The loop covers the case where rows are left over.
    while (!job.finished())
        job.step(std::chrono::hours(1));
    // Checked only after the loop, when the rows before the refused one are already committed; the
    // exception does not undo them.
    if (!job.error().isEmpty())
        throw VelmoraError(job.error());
    return job.message();
}

NhaTroImport::NhaTroImport(LocalDatabase& database, QString slug, NhaTroWorkbook workbook,
                           QDate today)
    : database_(database), slug_(std::move(slug)), workbook_(std::move(workbook)), today_(today)
{
    // Room codes trimmed, later rooms winning; tenants by trimmed number.
    for (const Row& room : database_.listRowsWhere(rooms_, houseSlug, slug_)) {
        const QString code = nha_tro::roomCode(room);
        if (!code.isEmpty())
            roomByCode_.insert(code, room.text(QStringLiteral("_id")));
    }
    for (const Row& tenant : database_.listRowsWhere(tenants_, houseSlug, slug_)) {
        const QString number = tenant.text(QStringLiteral("id_number")).trimmed();
        // Tenants without a number are left out of the index, so no imported row can match them.
        if (!number.isEmpty())
            tenantByNumber_.insert(number, {tenant.text(QStringLiteral("_id")),
                                            tenant.text(QStringLiteral("tenant_id"))});
    }
    // Contracts as they were before the import; codes and tenants compared as stored.
    for (const Row& contract : database_.listRowsWhere(contracts_, houseSlug, slug_))
        joined_.insert(
            {contract.text(QStringLiteral("room_id")), contract.text(QStringLiteral("tenant_id"))});
}

void NhaTroImport::importRoom(const xlsx::ParsedRow& row, Counts& counts)
{
    const QString code = row.value(roomHeaders().first().first);
    // A room without a code cannot be matched or assigned to, so the row is only counted as
    // skipped and the import goes on.
    if (code.isEmpty()) {
        ++counts.skipped;
        return;
    }
    const QVariantMap fields = filledColumns(row, roomHeaders(), 1);
    const auto existing = roomByCode_.constFind(code);
    if (existing != roomByCode_.cend()) {
        // A row with nothing but a known code writes nothing, yet still counts as updated.
        if (!fields.isEmpty())
            database_.updateRow(rooms_, *existing, fields);
        ++counts.roomsUpdated;
        return;
    }
    QVariantMap values = fields;
    values.insert(houseSlug, slug_);
    values.insert(QStringLiteral("room_id"), code);
    values.insert(QStringLiteral("status"), QStringLiteral("available"));
    const QString id = database_.insertRow(rooms_, values);
    // Indexed at once for the rows that follow: a second row with the same code updates this room
    // instead of adding another, and the tenant rows, which come after all room rows, can be
    // assigned to it.
    roomByCode_.insert(code, id);
    ++counts.roomsAdded;
}

void NhaTroImport::importTenant(const xlsx::ParsedRow& row, Counts& counts)
{
    const QString number = row.value(QStringLiteral("Số CCCD/CMND"));
    // The identity number is the only key for recognising a tenant, so a row without it is skipped
    // even when a name is given.
    if (number.isEmpty()) {
        ++counts.skipped;
        return;
    }
    const QVariantMap fields = filledColumns(row, tenantHeaders());
    const QString target = row.value(assignHeader);
    QString tenantId;
    const auto known = tenantByNumber_.constFind(number);
    if (known == tenantByNumber_.cend()) {
        tenantId = nha_tro::newTenantId();
        QVariantMap values = fields;
        values.insert(houseSlug, slug_);
        values.insert(QStringLiteral("tenant_id"), tenantId);
        values.insert(QStringLiteral("photo"), QString());
        // Keeps both ids because they serve different ends: the record id is needed to update the
        // row if the number turns up again, the tenant id to link contracts.
        tenantByNumber_.insert(number, {database_.insertRow(tenants_, values), tenantId});
        ++counts.tenantsAdded;
    } else {
        tenantId = known->tenantId;
        if (!fields.isEmpty())
            database_.updateRow(tenants_, known->recordId, fields);
        ++counts.tenantsUpdated;
    }
    // No contract is made when the cell is blank, when the code belongs to no room of the house,
    // or when the tenant already had a contract for that room. Ended contracts count too, since
    // joined_ ignores dates, so importing the same file again does not let the room anew. The
    // tenant's own values are saved in each case.
    if (target.isEmpty() || !roomByCode_.contains(target) || joined_.contains({target, tenantId}))
        return;
    // The sheet gives no terms, so the contract starts on the import day, has no end and is paid
    // monthly.
    database_.insertRow(contracts_, {{houseSlug, slug_},
                                     {QStringLiteral("contract_id"), nha_tro::newContractId()},
                                     {QStringLiteral("room_id"), target},
                                     {QStringLiteral("tenant_id"), tenantId},
                                     {QStringLiteral("start_date"), nha_tro::storedDate(today_)},
                                     {QStringLiteral("end_date"), QString()},
                                     {QStringLiteral("payment_cycle"), QStringLiteral("monthly")}});
    ++counts.assigned;
}

// Failures are handled at two levels: a refused row is undone through its savepoint and the rest
// of the batch is kept, while a failed transaction puts the indexes back and drops the batch.
// Either one stops the import for good, and later calls return at once.
void NhaTroImport::step(std::chrono::milliseconds budget)
{
    if (finished())
        return;
    QElapsedTimer clock;
    clock.start();
    // The indexes change with the rows written; kept only when the batch is committed.
    const auto rooms = roomByCode_;
    // Qt containers share their data until one side changes, so these copies cost little for a
    // batch that adds nothing to the indexes.
    const auto tenants = tenantByNumber_;
    // Progress is counted in locals and copied back only after the transaction succeeds, so
    // counts_ and done_ never include a batch that was not written.
    Counts counts = counts_;
    int done = done_;
    const int roomCount = int(workbook_.roomRows.size());
    try {
        database_.inTransaction([&] {
            int handled = 0;
            // The first row is taken whatever the budget, so a caller looping until finished()
            // gets there even with a budget of zero, at one row per call. The clock is read
            // between rows, so one slow row can overrun the budget.
            while (done < total() &&
                   (handled == 0 || std::chrono::milliseconds(clock.elapsed()) < budget)) {
                ++handled;
                RowSavepoint savepoint(database_.database());
                try {
                    // One counter runs over both sheets: with 3 room rows, 0 to 2 are rooms and 3
                    // is the first tenant row.
                    if (done < roomCount)
                        importRoom(workbook_.roomRows.at(done), counts);
                    else
                        importTenant(workbook_.tenantRows.at(done - roomCount), counts);
                    savepoint.release();
                } catch (const VelmoraError& error) {
                    // Undo this row alone; the batch so far is committed below.
                    savepoint.rollback();
                    error_ = error.message();
                    stopped_ = true;
                    // A normal return rather than a throw, so the transaction commits the rows
                    // before this one. done is not advanced, so it stays at the refused row.
                    return;
                }
                ++done;
            }
        });
    } catch (const VelmoraError& error) {
        // The transaction itself failed: nothing of this batch is written.
        roomByCode_ = rooms;
        tenantByNumber_ = tenants;
        error_ = error.message();
        stopped_ = true;
        return;
    }
    // Also reached after a refused row, so the rows committed before it show up in done() and
    // message().
    counts_ = counts;
    done_ = done;
}

QString NhaTroImport::message() const
{
    const Counts& c = counts_;
    QStringList parts;
    // Both figures appear as soon as one is above zero: 2 rooms added and none updated reads
    // "Phòng: thêm 2, cập nhật 0".
    if (c.roomsAdded > 0 || c.roomsUpdated > 0)
        parts.append(
            QStringLiteral("Phòng: thêm %1, cập nhật %2").arg(c.roomsAdded).arg(c.roomsUpdated));
    if (c.tenantsAdded > 0 || c.tenantsUpdated > 0)
        parts.append(QStringLiteral("Khách thuê: thêm %1, cập nhật %2")
                         .arg(c.tenantsAdded)
                         .arg(c.tenantsUpdated));
    if (c.assigned > 0)
        parts.append(QStringLiteral("đã gán %1 khách vào phòng").arg(c.assigned));
    // With no part to report, the text points to the sheet and column names instead, as a misnamed
    // sheet or column leaves no usable rows.
    QString message =
        parts.isEmpty() ? QStringLiteral("Không có dữ liệu hợp lệ để nhập — kiểm tra tên sheet "
                                         "('Phòng'/'Khách thuê') và cột 'Mã phòng'/'Số CCCD/CMND'.")
                        : QStringLiteral("Đã nhập: ") + parts.join(QStringLiteral("; ")) + u'.';
    // Added in both cases, so a file whose rows all lack their code or number still tells how many
    // were passed over.
    if (c.skipped > 0)
        message += QStringLiteral(" Bỏ qua %1 dòng thiếu mã định danh.").arg(c.skipped);
    return message;
}

} // namespace velmora
