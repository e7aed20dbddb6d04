#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora
{

// One network interface as the phone link sees it: its name and IPv4 address texts.
struct InterfaceAddresses {
    QString name;
    QStringList addresses;
};

// Lists the computer's network interfaces with their IPv4 addresses, in the system's
// order, leaving out loopback and link-local addresses.
class NetworkInterfaces
{
public:
    virtual ~NetworkInterfaces() = default;
    virtual QList<InterfaceAddresses> list() const = 0;
};

// The real listing, from QNetworkInterface.
class QtNetworkInterfaces : public NetworkInterfaces
{
public:
    QList<InterfaceAddresses> list() const override;
};

} // namespace velmora
