// A report template chosen by the officer: its input cells found, then both forms written
// into it and the package saved.

#include "services/ct12_kv8_service.h"
#include "services/excel/xlsx_patch.h"
#include "zip_mutator.h"

#include <cstddef>
#include <cstdint>

using velmora::Ct12Kv8Service;

// One fuzz run readies the input bytes, opens them as a workbook to discover the input cells of
// both forms, and hands the same readied bytes with the two value maps to the filler. A
// VelmoraError from any step ends the run as an ordinary refusal; other exceptions escape to the
// fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Wraps the fuzzer's buffer without copying, so these bytes are valid only during this call.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QByteArray prepared = Ct12Kv8Service::_excelReadyBytes(bytes);
        // Fixed cells give the filler work even when discovery finds none; one value holds
        // characters XML must escape.
        velmora::ReportValues ct12{{QStringLiteral("B14"), QStringLiteral("12")},
                                   {QStringLiteral("C14"), QStringLiteral("3.5")},
                                   {QStringLiteral("A1"), QStringLiteral("chữ <&>")}};
        velmora::ReportValues kv8{{QStringLiteral("C9"), QStringLiteral("7")},
                                  {QStringLiteral("D10"), QStringLiteral("-0")}};
        {
            velmora::xlsx_patch::XlsxWorkbook workbook =
                velmora::xlsx_patch::XlsxWorkbook::open(prepared);
            for (const velmora::Ct12InputCell& cell : Ct12Kv8Service::_discoverCt12Inputs(workbook))
                ct12.insert(cell.cell, QStringLiteral("1"));
            for (const velmora::Ct12InputCell& cell : Ct12Kv8Service::_discoverKv8Inputs(workbook))
                kv8.insert(cell.cell, QStringLiteral("2"));
        }
        Ct12Kv8Service::fillReport(prepared, ct12, QStringLiteral("Quý 1/2025"), kv8);
    } catch (const velmora::VelmoraError&) {
    }
    return 0;
}
