// Raw bytes from a phone's connection after TLS: request heads read by the guard one after
// another (pipelined), each body cut off by its length, and the request the handlers get,
// its JSON body decoded.

#include "services/lan/http_guard.h"
#include "services/lan/lan_http.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const velmora::HttpGuardLimits limits;
    while (!input.isEmpty()) {
        velmora::HeadRead read = velmora::readRequestHead(input, limits.maxHeaderBytes);
        if (read.outcome != velmora::HeadRead::Outcome::complete)
            break;
        if (read.consumed <= 0 || read.consumed > input.size() || read.head.contentLength < 0)
            __builtin_trap();
        input = input.sliced(read.consumed);
        const qsizetype bodySize =
            qsizetype(std::min<qint64>(read.head.contentLength, input.size()));
        const QByteArray body = input.first(bodySize).toByteArray();
        input = input.sliced(bodySize);
        read.head.header("authorization");
        const velmora::LanRequest request = velmora::toLanRequest(std::move(read.head), body);
        request.header("content-type");
        velmora::decodeBody(request);
    }
    return 0;
}
