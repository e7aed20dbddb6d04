// An uploaded workbook: its sheet names, then the rows of its first sheet under their
// headers, as an import reads them.

#include "services/excel/xlsx_reader.h"
#include "zip_mutator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        velmora::xlsx::sheetNames(bytes);
    } catch (const velmora::VelmoraError&) {
    }
    try {
        const velmora::xlsx::UploadedRows rows = velmora::xlsx::readUploadedRows(bytes);
        for (const velmora::xlsx::ParsedRow& row : rows.rows)
            row.toVariantMap();
    } catch (const velmora::VelmoraError&) {
    }
    return 0;
}
