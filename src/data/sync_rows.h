#pragma once

#include "row.h"

#include <QList>
#include <QString>

namespace velmora
{

class LocalDatabase;

// Reads for the phone sync that the screens never need: every row of a record table,
// soft-deleted ones included, changed after a given time.
namespace sync_rows
{

// Rows whose updated_at, compared as text, is greater than since; ordered by updated_at
// ascending (insertion order among equal times). table must be a record table.
QList<Row> changedSince(LocalDatabase& database, const QString& table, const QString& since);

} // namespace sync_rows

} // namespace velmora
