// A template as the officer uploads it: the check made when it is added, then the two
// analyses the forms and the phone are built from.

#include "services/docx/docx_analysis.h"
#include "services/docx/docx_fill.h"
#include "zip_mutator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // Refusals are answers; anything else escaping (or a crash, a hang) is a finding.
    try {
        velmora::docx::checkTemplate(bytes);
    } catch (const velmora::VelmoraError&) {
    }
    try {
        velmora::docx::extractPlaceholders(bytes);
    } catch (const velmora::VelmoraError&) {
    }
    try {
        velmora::docx::extractDocumentFlow(bytes);
    } catch (const velmora::VelmoraError&) {
    }
    return 0;
}
