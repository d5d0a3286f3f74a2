/*
 * Wraps SQLite's default file layer in one that counts writes, truncates, syncs and deletes and,
 * past a set limit, answers them with an I/O error without passing them on. Name() fills the
 * method tables and registers the layer; Open pairs the file SQLite sees with a real one, to which
 * the other file methods forward. The limit and the count are global, so all files opened through
 * the layer share them.
 */
#include "store/testing/failing_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace fitting::store::testing {

namespace {

std::atomic<int> g_allowed{-1};
std::atomic<int> g_count{0};
sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

// SQLite allocates szOsFile bytes for this and hands it back as a sqlite3_file pointer, which Real
// and Open cast. It owns `real`: Open allocates it, Close frees it.
struct FaultFile {
  sqlite3_file base;  // must come first
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

// Counts the call before judging it, so refused calls count too. With a limit of 2, calls 0 and 1
// pass, and call 2 and later ones fail until the limit is set anew.
bool Fails() {
  const int n = g_count.fetch_add(1);
  const int allowed = g_allowed.load();
  return allowed >= 0 && n >= allowed;
}

int Close(sqlite3_file* f) {
  sqlite3_file* r = Real(f);
  const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
  sqlite3_free(r);
  return rc;
}
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); }
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  if (Fails()) return SQLITE_IOERR_WRITE;
  return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 s) {
  if (Fails()) return SQLITE_IOERR_TRUNCATE;
  return Real(f)->pMethods->xTruncate(Real(f), s);
}
int Sync(sqlite3_file* f, int flags) {
  if (Fails()) return SQLITE_IOERR_FSYNC;
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); }
int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int CheckReservedLock(sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); }
int FileControl(sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  auto* ff = reinterpret_cast<FaultFile*>(f);
  // The base layer needs a file object of its own, of a size known only at run time. Zeroing it
  // lets the failure branch below tell whether the base layer set pMethods and so needs an xClose.
  ff->real = static_cast<sqlite3_file*>(sqlite3_malloc(g_base->szOsFile));
  if (!ff->real) return SQLITE_NOMEM;
  std::memset(ff->real, 0, g_base->szOsFile);
  const int rc = g_base->xOpen(g_base, name, ff->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    if (ff->real->pMethods) ff->real->pMethods->xClose(ff->real);
    sqlite3_free(ff->real);
    ff->real = nullptr;
    // With pMethods null, SQLite does not call xClose on this file, whose real part has just been
    // freed.
    f->pMethods = nullptr;
    return rc;
  }
  f->pMethods = &g_methods;
  return SQLITE_OK;
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  // In SQLite's delete journal mode, removing the journal is what commits, so a failure here hits
  // the last step of a transaction.
  if (Fails()) return SQLITE_IOERR_DELETE;
  return g_base->xDelete(g_base, name, syncDir);
}
int Access(sqlite3_vfs*, const char* n, int flags, int* out) { return g_base->xAccess(g_base, n, flags, out); }
int FullPathname(sqlite3_vfs*, const char* n, int size, char* out) {
  return g_base->xFullPathname(g_base, n, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* n) { return g_base->xDlOpen(g_base, n); }
void DlError(sqlite3_vfs*, int n, char* m) { g_base->xDlError(g_base, n, m); }
void (*DlSym(sqlite3_vfs*, void* h, const char* s))(void) { return g_base->xDlSym(g_base, h, s); }
void DlClose(sqlite3_vfs*, void* h) { g_base->xDlClose(g_base, h); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int Sleep(sqlite3_vfs*, int us) { return g_base->xSleep(g_base, us); }
int CurrentTime(sqlite3_vfs*, double* t) { return g_base->xCurrentTime(g_base, t); }
int GetLastError(sqlite3_vfs*, int n, char* m) {
  return g_base->xGetLastError ? g_base->xGetLastError(g_base, n, m) : 0;
}

}  // namespace

const std::string& FailingVfs::Name() {
  static const std::string name = [] {
    g_base = sqlite3_vfs_find(nullptr);
    g_methods = {};
    g_methods.iVersion = 1;
    g_methods.xClose = Close;
    g_methods.xRead = Read;
    g_methods.xWrite = Write;
    g_methods.xTruncate = Truncate;
    g_methods.xSync = Sync;
    g_methods.xFileSize = FileSize;
    g_methods.xLock = Lock;
    g_methods.xUnlock = Unlock;
    g_methods.xCheckReservedLock = CheckReservedLock;
    g_methods.xFileControl = FileControl;
    g_methods.xSectorSize = SectorSize;
    g_methods.xDeviceCharacteristics = DeviceCharacteristics;
    g_vfs = {};
    g_vfs.iVersion = 1;
    g_vfs.szOsFile = sizeof(FaultFile);
    g_vfs.mxPathname = g_base->mxPathname;
    g_vfs.zName = "failing-writes";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    // The 0 leaves the default layer in place, so only connections that ask for this name come
    // here. SQLite keeps the pointer, so g_vfs must outlive them.
    sqlite3_vfs_register(&g_vfs, 0);
    return std::string(g_vfs.zName);
  }();
  return name;
}

void FailingVfs::FailAfter(int writes) {
  g_count = 0;
  g_allowed = writes;
}

int FailingVfs::Count() { return g_count.load(); }

}  // namespace fitting::store::testing
