#pragma once

struct sqlite3;

namespace velmora::bulk_copy_vfs
{

// Name of a SQLite file layer for copying a whole database page by page (the online backup):
// SQLite reads and writes one 4 KiB page per system call, which is most of a copy's cost.
// Through this layer a main database file is read ahead 64 KiB at a time and its writes are
// gathered into runs of that size; journals and write-ahead logs go through untouched.
// Registered (not as the default) on first use; pass it to sqlite3_open_v2.
const char* name();

// Hands the gathered writes of db's main file down to the file system and returns SQLite's
// code for how that went. Call it before closing a connection that wrote: SQLite does not
// report a failure while closing, and without syncs nothing else makes the writes go down.
int flushWrites(sqlite3* db);

// The file control that does it (a number SQLite leaves to file layers).
constexpr int flushOpcode = 0x56424b01;

} // namespace velmora::bulk_copy_vfs
