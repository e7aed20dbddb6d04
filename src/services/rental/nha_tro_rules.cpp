/*
 * Works out the state of a rental house from rows the caller has already loaded and a day it
 * passes in; nothing here reads the database or the clock. The contract checks go through
 * notEndedBefore or readDate, so they agree on what counts as a date. A filled-in but unreadable
 * end is taken two ways: room questions (isRunning, letRoomCodes, roomTenants) treat the contract
 * as still running, while the search for a tenant's current contract (activeContractFor,
 * _activeContractOf, _tenantSearchResults) passes over it.
 */
#include "nha_tro_rules.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace velmora::nha_tro
{

std::optional<QDate> readDate(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Exactly the stored form: Qt's ISO reader would also take a trailing time.
    if (trimmed.size() != 10)
        return std::nullopt;
    const QDate date = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
    // The length test alone is not enough: "2024-02-30" has ten characters but names no day, so it
    // is refused here, while "2024-1-5" already failed above.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString _fmtDate(const QString& text)
{
    const std::optional<QDate> date = readDate(text);
    return date ? date->toString(QStringLiteral("dd/MM/yyyy")) : text;
}

// The zero padding matters twice: readDate accepts ten characters only, and the sorts below
// compare dates as text. 5 March 2024 gives "2024-03-05", which sorts before "2024-10-01";
// "2024-3-5" would not.
QString storedDate(const QDate& date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString roomCode(const Row& row)
{
    return row.text(QStringLiteral("room_id")).trimmed();
}

namespace
{

QString endText(const Row& contract)
{
    // Trimmed, so an end made only of spaces counts as empty, which means an open-ended contract.
    return contract.text(QStringLiteral("end_date")).trimmed();
}

// Empty, or today or later; an unreadable end counts as running only where asked.
bool notEndedBefore(const Row& contract, const QDate& today, bool unreadableCounts)
{
    const QString end = endText(contract);
    if (end.isEmpty())
        return true;
    const std::optional<QDate> date = readDate(end);
    // The last day is included: a contract ending 2024-05-31 still runs on that day and has ended
    // on 2024-06-01.
    return date ? *date >= today : unreadableCounts;
}

} // namespace

// For a contract with a room this is the exact opposite of isEnded, because only a readable end
// before today stops it. A contract without a room is never running, whatever its end.
bool isRunning(const Row& contract, const QDate& today)
{
    return !roomCode(contract).isEmpty() && notEndedBefore(contract, today, true);
}

QSet<QString> letRoomCodes(const QList<Row>& contracts, const QDate& today)
{
    // A set, so a room shared by two tenants on separate contracts is counted once.
    QSet<QString> codes;
    for (const Row& contract : contracts)
        if (isRunning(contract, today))
            codes.insert(roomCode(contract));
    return codes;
}

bool isExpiring(const Row& contract, const QDate& today)
{
    const std::optional<QDate> end = readDate(endText(contract));
    // With today 2024-01-01 the last day that counts is 2024-01-31. An empty end reads as no date,
    // so an open-ended contract never expires.
    return end && *end >= today && *end <= today.addDays(30);
}

QList<Row> _expiringContracts(const QList<Row>& contracts, const QDate& today)
{
    QList<Row> expiring;
    for (const Row& contract : contracts)
        if (isExpiring(contract, today))
            expiring.append(contract);
    // Comparing text gives date order because yyyy-MM-dd puts the year first. The stable sort
    // keeps storage order for contracts ending on the same day.
    std::stable_sort(expiring.begin(), expiring.end(), [](const Row& a, const Row& b) {
        return a.text(QStringLiteral("end_date")) < b.text(QStringLiteral("end_date"));
    });
    return expiring;
}

// Differs from _activeContractOf when a tenant has several current contracts. If one started
// 2023-01-01 is stored before one started 2024-01-01 and both are open-ended, this returns the
// 2023 one and _activeContractOf the 2024 one.
std::optional<Row> activeContractFor(const QString& tenantId, const QList<Row>& contracts,
                                     const QDate& today)
{
    for (const Row& contract : contracts)
        if (contract.text(QStringLiteral("tenant_id")) == tenantId &&
            notEndedBefore(contract, today, false))
            return contract;
    return std::nullopt;
}

QList<Row> _contractHistory(const QString& tenantId, const QList<Row>& contracts)
{
    QList<Row> history;
    for (const Row& contract : contracts)
        if (contract.text(QStringLiteral("tenant_id")) == tenantId)
            history.append(contract);
    // Descending text order, so a contract with an empty start_date comes last.
    std::stable_sort(history.begin(), history.end(), [](const Row& a, const Row& b) {
        return a.text(QStringLiteral("start_date")) > b.text(QStringLiteral("start_date"));
    });
    return history;
}

std::optional<Row> _activeContractOf(const QString& tenantId, const QList<Row>& contracts,
                                     const QDate& today)
{
    for (const Row& contract : _contractHistory(tenantId, contracts))
        if (notEndedBefore(contract, today, false))
            return contract;
    return std::nullopt;
}

bool isEnded(const Row& contract, const QDate& today)
{
    const std::optional<QDate> end = readDate(endText(contract));
    return end && *end < today;
}

Occupancy occupancy(const QList<Row>& rooms, const QSet<QString>& letCodes)
{
    Occupancy figures;
    figures.total = int(rooms.size());
    // Counts room rows, not codes: a let code with no room in the list adds nothing, so let cannot
    // exceed total and free cannot go negative.
    for (const Row& room : rooms)
        if (letCodes.contains(roomCode(room)))
            ++figures.let;
    figures.free = figures.total - figures.let;
    // Without rooms the division would be 0/0, so percent keeps its 0. Two of three rooms let
    // gives 66.67, rounded to 67.
    if (figures.total > 0)
        figures.percent = int(std::lround(100.0 * figures.let / figures.total));
    return figures;
}

QList<Row> _filteredRooms(const QList<Row>& rooms, const QString& query)
{
    if (query.isEmpty())
        return rooms;
    QList<Row> shown;
    for (const Row& room : rooms) {
        // Joining the fields lets a query span them: zone "A" and number "101" match "a 101".
        const QString text =
            (room.text(QStringLiteral("room_id")) + u' ' + room.text(QStringLiteral("zone")) +
             u' ' + room.text(QStringLiteral("room_number")))
                .toLower();
        if (text.contains(query))
            shown.append(room);
    }
    return shown;
}

QList<_TenantHit> _tenantSearchResults(const QList<Row>& tenants, const QList<Row>& contracts,
                                       const QString& query, const QDate& today)
{
    QList<_TenantHit> hits;
    if (query.isEmpty())
        return hits;
    // Each tenant's current contract as activeContractFor finds it (the first in storage
    // order), found in one pass: a keystroke must not scan the contracts once per tenant.
    QHash<QString, qsizetype> current;
    for (qsizetype i = 0; i < contracts.size(); ++i) {
        const Row& contract = contracts.at(i);
        const QString tenantId = contract.text(QStringLiteral("tenant_id"));
        // The contains test keeps the first match. If a tenant's contracts at 0, 1 and 2 are
        // ended, running and running, index 1 is kept.
        if (!current.contains(tenantId) && notEndedBefore(contract, today, false))
            current.insert(tenantId, i);
    }
    for (const Row& tenant : tenants) {
        const QString text =
            (tenant.text(QStringLiteral("full_name")) + u' ' +
             tenant.text(QStringLiteral("id_number")) + u' ' + tenant.text(QStringLiteral("phone")))
                .toLower();
        if (!text.contains(query))
            continue;
        const auto found = current.constFind(tenant.text(QStringLiteral("tenant_id")));
        hits.append({tenant, found == current.cend() ? std::nullopt
                                                     : std::optional<Row>(contracts.at(*found))});
    }
    return hits;
}

QList<_TenantWithContract> roomTenants(const QString& code, const QList<Row>& tenants,
                                       const QList<Row>& contracts, const QDate& today)
{
    // Inserting replaces an earlier entry, so of two tenants with the same tenant_id the later row
    // is used.
    QHash<QString, Row> byId;
    for (const Row& tenant : tenants)
        byId.insert(tenant.text(QStringLiteral("tenant_id")), tenant);
    QList<_TenantWithContract> listed;
    for (const Row& contract : contracts) {
        if (roomCode(contract) != code || !notEndedBefore(contract, today, true))
            continue;
        // Contracts drive the list, so a tenant with two running contracts for this room appears
        // twice, and a contract whose tenant is not among the given tenants is left out.
        const auto tenant = byId.constFind(contract.text(QStringLiteral("tenant_id")));
        if (tenant != byId.cend())
            listed.append({*tenant, contract});
    }
    return listed;
}

} // namespace velmora::nha_tro
