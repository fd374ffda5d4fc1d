// The failing disk's file layer (built apart: SQLite's header names a type that the tests' helpers
// name as a function).
#include "failing_disk.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace {

// Puts a pass-through file layer in front of SQLite's default VFS, so that a test can make file
// operations fail on demand. Opening a file goes through open(), which lets the real VFS open its
// own file object behind the layer's header and stamps the header with the current drop-out count.
// Later calls arrive through the table from methods() and are forwarded to that real object,
// unless the shared count or the absent flag makes them return an error first. Both are
// process-wide atomics, so one switch reaches the files of every connection using the layer, on
// whichever thread.
class Layer {
public:
    static bool install() {
        // The static initializer runs once. A second pass would find this layer as the default VFS
        // and make it forward to itself.
        static const bool installed = [] {
            sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
            if (!real) return false;
            static sqlite3_vfs vfs;
            // Entries not replaced below, such as file deletion, remain the real VFS's functions
            // and ignore both switches.
            vfs = *real;
            vfs.zName = "failing-disk";
            vfs.pAppData = real;
            // SQLite allocates this many bytes per file, which leaves room for the real VFS's
            // object right after the header.
            vfs.szOsFile = int(sizeof(File)) + real->szOsFile;
            vfs.xOpen = &open;
            return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
        }();
        return installed;
    }
    // A file opened at count 0 is dead once this makes it 1 (0 < 1); one opened afterwards carries
    // 1 and works (1 < 1 is false).
    static void dropOut() { ++deadBefore(); }
    static void away(bool on) { absent() = on; }

private:
    struct File {
        // Must stay first: SQLite's sqlite3_file pointer is cast to File and back.
        sqlite3_file base;
        int generation;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static std::atomic<int>& deadBefore() {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<bool>& absent() {
        static std::atomic<bool> a{false};
        return a;
    }
    static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return of(f)->real(); }
    static bool dead(sqlite3_file* f) { return absent() || of(f)->generation < deadBefore(); }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        File* f = of(file);
        // Leaves pMethods null, which tells SQLite after a failed open that there is nothing to
        // close.
        std::memset(f, 0, sizeof(File));
        if (absent()) return SQLITE_CANTOPEN;
        auto* under = static_cast<sqlite3_vfs*>(vfs->pAppData);
        const int rc = under->xOpen(under, name, f->real(), flags, outFlags);
        if (rc != SQLITE_OK || !f->real()->pMethods) return rc;
        f->generation = deadBefore();
        f->base.pMethods = methods();
        return SQLITE_OK;
    }

    // Not checked for a dead file, so the real handle is released even after a drop-out.
    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
        // Tests only absent(), not dead(): a dropped-out file stays readable until the disk is
        // away.
        if (absent()) return SQLITE_IOERR_READ;
        return real(f)->pMethods->xRead(real(f), p, n, at);
    }
    static int write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
        if (dead(f)) return SQLITE_IOERR_WRITE;
        return real(f)->pMethods->xWrite(real(f), p, n, at);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) {
        if (dead(f)) return SQLITE_IOERR_TRUNCATE;
        return real(f)->pMethods->xTruncate(real(f), size);
    }
    static int sync(sqlite3_file* f, int flags) {
        if (dead(f)) return SQLITE_IOERR_FSYNC;
        return real(f)->pMethods->xSync(real(f), flags);
    }
    static int size(sqlite3_file* f, sqlite3_int64* out) { return real(f)->pMethods->xFileSize(real(f), out); }
    // Locking is forwarded even for a dead file, so its connection can still give up its locks.
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int reserved(sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int control(sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int shmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }
    static int fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
        *out = nullptr;  // no memory-mapped reads: every read comes through read()
        return SQLITE_OK;
    }
    static int unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

    static const sqlite3_io_methods* methods() {
        // Entries are positional. Version 3 makes SQLite look at the shared-memory entries, which
        // write-ahead logging uses, and at fetch and unfetch.
        static const sqlite3_io_methods m = {3,        &close,   &read,     &write,     &truncate, &sync,
                                             &size,    &lock,    &unlock,   &reserved,  &control,  &sector,
                                             &device,  &shmMap,  &shmLock,  &shmBarrier, &shmUnmap, &fetch,
                                             &unfetch};
        return &m;
    }
};

}  // namespace

namespace dbtest {

bool FailingDisk::install() { return Layer::install(); }
void FailingDisk::dropOut() { Layer::dropOut(); }
void FailingDisk::away(bool on) { Layer::away(on); }

}  // namespace dbtest
