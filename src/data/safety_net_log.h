#pragma once

#include <QString>

namespace velmora
{

class LocalDatabase;

// Backups and restores in the activity log "lich_su_thao_tac" (hanh_dong "sao_luu" or
// "khoi_phuc"); the description names who made them.
enum class SafetyNetAction { saoLuu, khoiPhuc };
void logSafetyNetAction(LocalDatabase& database, SafetyNetAction action,
                        const QString& description);

// Creates the activity log's table where missing, writing no entry.
void ensureActivityLogTable(LocalDatabase& database);

} // namespace velmora
