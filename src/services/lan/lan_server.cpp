#include "lan_server.h"

namespace velmora
{

LanServer::LanServer(QObject* parent) : QObject(parent) {}

QFuture<int> LanServer::start()
{
    return QtFuture::makeReadyFuture(port_);
}

} // namespace velmora
