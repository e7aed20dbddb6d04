#pragma once

#include "data/row.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace velmora::nha_tro
{

// What the rental-house screens derive from a house's rows. Whether a room is let is never
// stored: it follows from the contracts on the day asked about. Rental dates are stored
// as yyyy-MM-dd; any other text does not read as a date.

// A stored date text, trimmed, read as yyyy-MM-dd; none otherwise.
std::optional<QDate> readDate(const QString& text);
// dd/MM/yyyy for a text that reads as a date; any other text unchanged.
QString _fmtDate(const QString& text);
// yyyy-MM-dd, the year padded to four digits.
QString storedDate(const QDate& date);

// A room's or contract's room code: its room_id trimmed.
QString roomCode(const Row& row);

// A contract with a room whose end is empty, unreadable, or today or later.
bool isRunning(const Row& contract, const QDate& today);
// The room codes of the running contracts.
QSet<QString> letRoomCodes(const QList<Row>& contracts, const QDate& today);
// A contract whose end reads as a date from today to today + 30 days, both included.
bool isExpiring(const Row& contract, const QDate& today);
// The expiring contracts sorted by their end_date text.
QList<Row> _expiringContracts(const QList<Row>& contracts, const QDate& today);

// The first contract of the house, in storage order, with the tenant's id whose end is
// empty or today or later (an unreadable end does not count here).
std::optional<Row> activeContractFor(const QString& tenantId, const QList<Row>& contracts,
                                     const QDate& today);
// All contracts of the tenant, latest start_date text first.
QList<Row> _contractHistory(const QString& tenantId, const QList<Row>& contracts);
// The first of the history whose end is empty or today or later.
std::optional<Row> _activeContractOf(const QString& tenantId, const QList<Row>& contracts,
                                     const QDate& today);
// A contract whose end reads as a date before today.
bool isEnded(const Row& contract, const QDate& today);

struct Occupancy {
    int total = 0;
    int let = 0;
    int free = 0;
    int percent = 0; // let ÷ total × 100, halves away from zero
};
Occupancy occupancy(const QList<Row>& rooms, const QSet<QString>& letCodes);

// Rooms whose room_id, zone and room_number, lower-cased and joined by spaces, contain the
// query (already trimmed and lower-cased); all rooms for an empty query.
QList<Row> _filteredRooms(const QList<Row>& rooms, const QString& query);

struct _TenantHit {
    Row tenant;
    std::optional<Row> contract;
};
// Tenants whose full_name, id_number and phone, lower-cased and joined by spaces, contain
// the query; nothing for an empty query. No folding of diacritics.
QList<_TenantHit> _tenantSearchResults(const QList<Row>& tenants, const QList<Row>& contracts,
                                       const QString& query, const QDate& today);

// The room's tenants: one entry per running contract of the room whose tenant belongs to
// the house, in the contracts' storage order.
struct _TenantWithContract {
    Row tenant;
    Row contract;
};
QList<_TenantWithContract> roomTenants(const QString& roomCode, const QList<Row>& tenants,
                                       const QList<Row>& contracts, const QDate& today);

} // namespace velmora::nha_tro
