// The text of a QR code read from the back of an identity card, or pasted by hand.

#include "services/rental/nha_tro_text.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto fields = velmora::nha_tro::_parseCccdQr(text))
        fields->dobIsDate();
    return 0;
}
