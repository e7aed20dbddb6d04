// A template filled as a record is printed: every key it names gets a value holding the
// characters XML and the runs care about, and the first key a picture as well.

#include "services/docx/docx_fill.h"

#include "services/docx/docx_analysis.h"
#include "zip_mutator.h"

#include <cstddef>
#include <cstdint>

namespace
{

// The smallest valid PNG: one transparent pixel.
const QByteArray onePixelPng =
    QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwG"
                           "A60e6kgAAAABJRU5ErkJggg==");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList keys;
    try {
        keys = velmora::docx::extractPlaceholders(bytes);
    } catch (const velmora::VelmoraError&) {
    }
    keys.append(QStringLiteral("Họ tên"));
    velmora::docx::OrderedValues values;
    for (const QString& key : std::as_const(keys).first(std::min<qsizetype>(keys.size(), 64)))
        values.append({key, QStringLiteral("Nguyễn <Văn> & \"A\"\n«x»\t]]>")});
    const velmora::docx::OrderedImages images{{keys.first(), onePixelPng}};
    try {
        velmora::docx::fillTemplate(bytes, values, images);
    } catch (const velmora::VelmoraError&) {
    }
    return 0;
}
