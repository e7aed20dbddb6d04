#pragma once

#include <QHash>
#include <QString>

namespace velmora
{

class LocalDatabase;

// How many records of each kind the demo data holds.
struct DemoCounts {
    int residents = 0;
    int temporary = 0;
    int declared = 0;
    int subjects = 0;
    int establishments = 0;
    int houses = 0;
    int roomsPerHouse = 0;
};

// Realistic synthetic records for trying the application, screenshots and benchmarks:
// households of permanent residents with Vietnamese names, temporary and declared
// residents, managed subjects, establishments, and rental houses with rooms, tenants and
// contracts. Written through the store's own insertRow (bookkeeping columns and activity
// log like any typed record), a thousand to a transaction. The same seed gives the same
// record contents; ids and timestamps are the store's own. Returns the rows written per
// table.
QHash<QString, int> seedDemoData(LocalDatabase& database, const DemoCounts& counts, quint64 seed);

} // namespace velmora
