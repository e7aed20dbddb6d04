#include "list_text.h"

namespace velmora
{

QString capitalizeFirst(const QString& value)
{
    if (value.isEmpty())
        return value;
    // Full upper-case mapping of the first unit: ß becomes SS, as the platform's
    // own upper-casing does.
    const QString first = QString(value.at(0)).toUpper();
    if (first.size() == 1 && first.at(0) == value.at(0))
        return value;
    return first + value.mid(1);
}

} // namespace velmora
