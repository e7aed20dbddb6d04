#include "bulk_copy_vfs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

namespace velmora::bulk_copy_vfs
{

namespace
{

// SQLite's own unix layer takes at most 128 KiB - 1 per call (it is made for pages of up to
// 64 KiB): the runs are 64 KiB, sixteen pages of the usual size.
constexpr int chunk = 64 << 10;

// One buffer serves either way: bytes read ahead of the reader (clean), or writes gathered
// into one run not yet handed down (dirty).
struct BulkFile {
    sqlite3_file base;
    sqlite3_file* real; // the underlying file, allocated right after this struct
    bool bulk;          // a main database file; anything else goes through untouched
    char* buffer;
    sqlite3_int64 bufferAt;
    int bufferLength;
    bool dirty;
};

BulkFile* of(sqlite3_file* file)
{
    return reinterpret_cast<BulkFile*>(file);
}

int flush(BulkFile* f)
{
    if (!f->dirty) {
        f->bufferLength = 0; // read-ahead bytes are dropped: the file may change from here
        return SQLITE_OK;
    }
    const int rc = f->real->pMethods->xWrite(f->real, f->buffer, f->bufferLength, f->bufferAt);
    f->dirty = false;
    f->bufferLength = 0;
    return rc;
}

int xClose(sqlite3_file* file)
{
    BulkFile* f = of(file);
    // A failure here has no one to tell: copies flush through fileControl before closing.
    flush(f);
    std::free(f->buffer);
    f->buffer = nullptr;
    return f->real->pMethods->xClose(f->real);
}

int xRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    BulkFile* f = of(file);
    if (!f->bulk)
        return f->real->pMethods->xRead(f->real, out, amount, offset);
    if (f->dirty) {
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
    }
    if (f->bufferLength > 0 && offset >= f->bufferAt &&
        offset + amount <= f->bufferAt + f->bufferLength) {
        std::memcpy(out, f->buffer + (offset - f->bufferAt), size_t(amount));
        return SQLITE_OK;
    }
    f->bufferLength = 0;
    sqlite3_int64 size = 0;
    if (amount >= chunk || !f->buffer ||
        f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK || offset + amount > size)
        return f->real->pMethods->xRead(f->real, out, amount, offset);
    // Only bytes the file holds are read ahead, so the read below is never short.
    const int ahead = int(std::min<sqlite3_int64>(chunk, size - offset));
    if (f->real->pMethods->xRead(f->real, f->buffer, ahead, offset) != SQLITE_OK)
        return f->real->pMethods->xRead(f->real, out, amount, offset);
    f->bufferAt = offset;
    f->bufferLength = ahead;
    std::memcpy(out, f->buffer, size_t(amount));
    return SQLITE_OK;
}

int xWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    BulkFile* f = of(file);
    if (!f->bulk || !f->buffer)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    if (f->dirty && offset == f->bufferAt + f->bufferLength && f->bufferLength + amount <= chunk) {
        std::memcpy(f->buffer + f->bufferLength, data, size_t(amount));
        f->bufferLength += amount;
        return SQLITE_OK;
    }
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    if (amount >= chunk)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    std::memcpy(f->buffer, data, size_t(amount));
    f->bufferAt = offset;
    f->bufferLength = amount;
    f->dirty = true;
    return SQLITE_OK;
}

// Every other operation sees the file as it is: gathered writes go down first, and bytes
// read ahead are dropped (a lock taken or released may mean another connection wrote).
template <typename Call> int settled(sqlite3_file* file, Call&& call)
{
    BulkFile* f = of(file);
    if (f->bulk) {
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
    }
    return call(f->real);
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    return settled(file, [&](sqlite3_file* r) { return r->pMethods->xTruncate(r, size); });
}
int xSync(sqlite3_file* file, int flags)
{
    return settled(file, [&](sqlite3_file* r) { return r->pMethods->xSync(r, flags); });
}
int xFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return settled(file, [&](sqlite3_file* r) { return r->pMethods->xFileSize(r, size); });
}
int xLock(sqlite3_file* file, int level)
{
    return settled(file, [&](sqlite3_file* r) { return r->pMethods->xLock(r, level); });
}
int xUnlock(sqlite3_file* file, int level)
{
    return settled(file, [&](sqlite3_file* r) { return r->pMethods->xUnlock(r, level); });
}
int xCheckReservedLock(sqlite3_file* file, int* out)
{
    return of(file)->real->pMethods->xCheckReservedLock(of(file)->real, out);
}
int xFileControl(sqlite3_file* file, int op, void* arg)
{
    if (op == flushOpcode && of(file)->bulk)
        return flush(of(file));
    return settled(file, [&](sqlite3_file* r) { return r->pMethods->xFileControl(r, op, arg); });
}
int xSectorSize(sqlite3_file* file)
{
    return of(file)->real->pMethods->xSectorSize(of(file)->real);
}
int xDeviceCharacteristics(sqlite3_file* file)
{
    return of(file)->real->pMethods->xDeviceCharacteristics(of(file)->real);
}
int xShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out)
{
    return of(file)->real->pMethods->xShmMap(of(file)->real, page, size, extend, out);
}
int xShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    // A read transaction of the write-ahead log begins or ends here.
    return settled(file,
                   [&](sqlite3_file* r) { return r->pMethods->xShmLock(r, offset, n, flags); });
}
void xShmBarrier(sqlite3_file* file)
{
    of(file)->real->pMethods->xShmBarrier(of(file)->real);
}
int xShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return settled(file, [&](sqlite3_file* r) { return r->pMethods->xShmUnmap(r, deleteFlag); });
}
int xFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    // No memory mapping: every byte goes through xRead.
    (void)file;
    (void)offset;
    (void)amount;
    *out = nullptr;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* at)
{
    (void)file;
    (void)offset;
    (void)at;
    return SQLITE_OK;
}

const sqlite3_io_methods methods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

sqlite3_vfs* real(sqlite3_vfs* vfs)
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    BulkFile* f = of(file);
    std::memset(f, 0, sizeof(BulkFile));
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = real(vfs)->xOpen(real(vfs), name, f->real, flags, outFlags);
    if (f->real->pMethods == nullptr)
        return rc; // nothing was opened: SQLite must not call xClose on it
    f->base.pMethods = &methods;
    f->bulk = (flags & SQLITE_OPEN_MAIN_DB) != 0 && f->real->pMethods->iVersion >= 3;
    if (f->bulk)
        f->buffer = static_cast<char*>(std::malloc(chunk)); // none: every call goes through
    return rc;
}
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return real(vfs)->xDelete(real(vfs), name, syncDir);
}
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return real(vfs)->xAccess(real(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return real(vfs)->xFullPathname(real(vfs), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return real(vfs)->xDlOpen(real(vfs), name);
}
void vfsDlError(sqlite3_vfs* vfs, int size, char* out)
{
    real(vfs)->xDlError(real(vfs), size, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return real(vfs)->xDlSym(real(vfs), handle, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* handle)
{
    real(vfs)->xDlClose(real(vfs), handle);
}
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return real(vfs)->xRandomness(real(vfs), size, out);
}
int vfsSleep(sqlite3_vfs* vfs, int micros)
{
    return real(vfs)->xSleep(real(vfs), micros);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out)
{
    return real(vfs)->xCurrentTime(real(vfs), out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out)
{
    return real(vfs)->xGetLastError ? real(vfs)->xGetLastError(real(vfs), size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return real(vfs)->xCurrentTimeInt64(real(vfs), out);
}

} // namespace

int flushWrites(sqlite3* db)
{
    const int rc = sqlite3_file_control(db, "main", flushOpcode, nullptr);
    return rc == SQLITE_NOTFOUND ? SQLITE_OK : rc;
}

const char* name()
{
    static sqlite3_vfs vfs;
    static std::once_flag registered;
    std::call_once(registered, [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        vfs.iVersion = 2;
        vfs.szOsFile = int(sizeof(BulkFile)) + base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = "velmora-bulk-copy";
        vfs.pAppData = base;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        sqlite3_vfs_register(&vfs, 0);
    });
    return vfs.zName;
}

} // namespace velmora::bulk_copy_vfs
