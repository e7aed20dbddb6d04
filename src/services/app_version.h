#pragma once

#include <QString>

namespace velmora
{

// The application's version as CMake's project(VERSION) sets it: the about page, every
// backup's manifest and the package show the same one.
QString applicationVersion();

} // namespace velmora
