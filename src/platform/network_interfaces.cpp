/*
 * Queries the system through Qt on each call and turns the result into plain texts, with nothing
 * cached between calls.
 */
#include "network_interfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace velmora
{

QList<InterfaceAddresses> QtNetworkInterfaces::list() const
{
    QList<InterfaceAddresses> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        InterfaceAddresses entry{networkInterface.name(), {}};
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& address : entries) {
            const QHostAddress ip = address.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() ||
                ip.isLinkLocal())
                continue;
            entry.addresses.append(ip.toString());
        }
        // Added even when the filter skipped all its addresses, so callers must expect an
        // interface with an empty address list.
        result.append(entry);
    }
    return result;
}

} // namespace velmora
