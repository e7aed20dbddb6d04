/*
 * Returns the version text fixed at compile time; building without it fails.
 */
#include "services/app_version.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION comes from CMakeLists.txt"
#endif

namespace velmora
{

QString applicationVersion()
{
    return QStringLiteral(VELMORA_VERSION);
}

} // namespace velmora
