#pragma once

#include <QString>

// Folders a restore keeps inside the data folder.
namespace velmora::backup::folders
{

// A backup being read and checked; removed whenever a check fails.
inline const QString stagingRestore = QStringLiteral("khoi_phuc_tam");
// A checked backup waiting for the next start to take its place.
inline const QString pendingRestore = QStringLiteral("khoi_phuc_dang_cho");
// The data as it was before a restore: "truoc_khoi_phuc_YYYYMMDD-HHMMSS".
inline const QString beforeRestorePrefix = QStringLiteral("truoc_khoi_phuc_");

} // namespace velmora::backup::folders
