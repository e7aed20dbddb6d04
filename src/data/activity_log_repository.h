#pragma once

#include "own_table.h"
#include "process_wide.h"

#include <QString>

namespace velmora
{

class LocalDatabase;

// What happened to a record; stored by name.
enum class ActivityAction { them, sua, xoa };
QString activityActionName(ActivityAction action);

// The activity log table "lich_su_thao_tac": one row per insert, edit or soft delete
// of a record. Written only; nothing in the application reads it back.
class ActivityLogRepository : public ProcessWide<ActivityLogRepository>, private OwnTable
{
public:
    explicit ActivityLogRepository(LocalDatabase& database);
    void log(ActivityAction action, const QString& table, const QString& description);
};

} // namespace velmora
