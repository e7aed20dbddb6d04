#pragma once

#include "data/local_database.h"
#include "data/process_wide.h"
#include "data/row.h"
#include "services/excel/xlsx_reader.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace velmora
{

// What the tenant form saves: the tenant's own values and those of the contract by which
// it rents the room.
struct TenantForm {
    QString fullName;
    QString idNumber;
    QString phone;
    QString homeAddress;
    std::optional<QDate> dob;
    QString gender;       // "", "Nam", "Nữ"
    QString relationship; // one of the relationship values
    QDate startDate;
    std::optional<QDate> endDate;
    QString paymentCycle; // "", "monthly", "quarterly"
};

// The two sheets of a rental workbook, read off the UI thread before anything is written.
struct NhaTroWorkbook {
    bool hasRooms = false;
    bool hasTenants = false;
    QList<xlsx::ParsedRow> roomRows;
    QList<xlsx::ParsedRow> tenantRows;
};

// One import of a two-sheet workbook into a house, written a batch at a time so the
// window keeps drawing and shows progress: first every "Phòng" row, then every "Khách thuê"
// row. Each batch is one transaction with a savepoint per row (a tenant and its room
// assignment are one row): a row the database refuses is undone alone, the import stops
// there and every row before it stays written, so a contract never points at a room or
// tenant that was not written.
class NhaTroImport
{
public:
    // Reads the house's rooms, tenants and contracts as they are before the import.
    NhaTroImport(LocalDatabase& database, QString slug, NhaTroWorkbook workbook, QDate today);

    int total() const { return int(workbook_.roomRows.size() + workbook_.tenantRows.size()); }
    int done() const { return done_; }
    bool finished() const { return stopped_ || done_ >= total(); }
    // Why the import stopped early; empty when every row was handled.
    const QString& error() const { return error_; }
    // Writes the next rows in one transaction until the budget is spent (one row at least).
    void step(std::chrono::milliseconds budget);
    // Ends the import after the rows written so far.
    void cancel() { stopped_ = true; }
    // The closing message for the rows handled so far.
    QString message() const;

private:
    struct Counts {
        int roomsAdded = 0, roomsUpdated = 0, tenantsAdded = 0, tenantsUpdated = 0, assigned = 0,
            skipped = 0;
    };
    struct KnownTenant {
        QString recordId;
        QString tenantId;
    };
    void importRoom(const xlsx::ParsedRow& row, Counts& counts);
    void importTenant(const xlsx::ParsedRow& row, Counts& counts);

    LocalDatabase& database_;
    QString slug_;
    NhaTroWorkbook workbook_;
    QDate today_;
    QHash<QString, QString> roomByCode_;
    QHash<QString, KnownTenant> tenantByNumber_;
    QSet<std::pair<QString, QString>> joined_;
    Counts counts_;
    int done_ = 0;
    bool stopped_ = false;
    QString error_;
};

// The rental houses, their rooms, tenants and contracts, all through the record store:
// every write is logged and queued for the phone like any record. A house's rows are
// selected by its slug. Deletions that take several rows (a house with everything in it,
// a room with its contracts, a tenant with its contracts) happen in one transaction, so a
// failure halfway never leaves half a house.
class NhaTroService : public ProcessWide<NhaTroService>
{
public:
    explicit NhaTroService(LocalDatabase& database);

    QList<Row> houses();
    // The new house's slug; none when the trimmed name is empty.
    std::optional<QString> addHouse(const QString& name);
    void deleteHouse(const QString& slug);

    QList<Row> rooms(const QString& slug);
    QList<Row> tenants(const QString& slug);
    QList<Row> contracts(const QString& slug);

    QString addRoom(const QString& slug, const QString& code, const QString& zone,
                    const QString& number, const QString& note);
    void editRoom(const QString& roomRecordId, const QString& zone, const QString& number,
                  const QString& note);
    // The room and every contract of the house for its code, running or not; tenants stay.
    void deleteRoom(const QString& slug, const QString& roomRecordId, const QString& code);

    // A new tenant (tenantRecordId empty) with a new contract for the room, or an existing
    // one: its current contract (latest-started one still running) moves to this room with
    // the form's terms, or a new contract is made when it has none. The tenant's record id.
    QString saveTenant(const QString& slug, const QString& roomCode, const QString& tenantRecordId,
                       const TenantForm& form, const QDate& today);
    // The tenant and every contract it ever had in the house.
    void deleteTenant(const QString& slug, const QString& tenantRecordId);

    // The two-sheet workbook: "Phòng" then "Khách thuê"; the closing message. Throws
    // xlsx::XlsxReadError for a file that is not a workbook, and the database's error when
    // a row is refused (the rows before it stay written).
    QString importWorkbook(const QString& slug, const QByteArray& bytes, const QDate& today);
    // The sheets the import reads; pure, for the thread pool. Throws xlsx::XlsxReadError.
    static NhaTroWorkbook readWorkbook(const QByteArray& bytes);
    std::unique_ptr<NhaTroImport> startImport(const QString& slug, NhaTroWorkbook workbook,
                                              const QDate& today);
    static QByteArray _buildNhaTroTemplateXlsx();
    static QString templateFileName();

private:
    LocalDatabase& database_;
};

} // namespace velmora
