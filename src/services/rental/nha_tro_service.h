#pragma once

#include "data/local_database.h"
#include "data/process_wide.h"
#include "data/row.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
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
    // xlsx::XlsxReadError for a file that is not a workbook. Each room, and each tenant with
    // its room assignment, is one transaction: rows written stay written if a later one
    // fails, and a contract is never written without its tenant.
    QString importWorkbook(const QString& slug, const QByteArray& bytes, const QDate& today);
    static QByteArray _buildNhaTroTemplateXlsx();
    static QString templateFileName();

private:
    LocalDatabase& database_;
};

} // namespace velmora
