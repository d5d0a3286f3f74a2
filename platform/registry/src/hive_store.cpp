/*
 * Finds each hive's file, reads it into a tree under a shared flock, and changes it by reading,
 * cloning, editing, serializing and renaming under an exclusive one. Both paths go through Parsed,
 * which hands out a const tree from a per-path cache while the text on disk is unchanged. A change
 * edits a private clone, so trees already handed to readers stay as they were. The cache and the
 * machine path override each have their own mutex, while the description of a damaged hive is kept
 * per thread.
 */
#include "hive_store.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace com::reg::internal {

namespace {

// Permission errors and a read-only file system become ERROR_ACCESS_DENIED; other errors take the
// caller's code, which tells a failed read from a failed write.
LONG ErrorOfErrno(int error, LONG otherwise) {
  return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED : otherwise;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". Both "/" and "." map to themselves, which
// is what ends the climb in MakeFolders.
std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the missing folders of `folder`, outermost first.
int MakeFolders(const std::string& folder) {
  std::vector<std::string> missing;
  // With only /a present, /a/b/c collects /a/b/c and then /a/b, so the list has to be created from
  // its end.
  for (std::string f = folder;; f = Folder(f)) {
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      break;
    }
    missing.push_back(f);
    if (Folder(f) == f) break;
  }
  // EEXIST is no failure: another process may have made the same folder since the stat.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return errno;
  return 0;
}

// An flock on "<hive>.lock", released when the object goes.
class HiveLock {
 public:
  HiveLock(const std::string& hivePath, bool exclusive) {
    // The lock has its own file because ReplaceFile gives the hive a new inode, and a lock on the
    // old inode would not hold off a process that opens the new one.
    const std::string path = hivePath + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A reader that may not create or write the lock file can still take a shared lock through a
    // read-only descriptor.
    if (fd_ < 0 && !exclusive) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        ::close(std::exchange(fd_, -1));
        return;
      }
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// The whole file; ENOENT reads as an empty text.
int ReadWholeFile(const std::string& path, std::string* text) {
  text->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

int WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so each round goes on from the first unwritten byte.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Temporary file beside the hive, flushed, then renamed over it: readers see
// the old or the new hive, never a half-written one.
int ReplaceFile(const std::string& path, const std::string& text) {
  // The temporary file lies in the hive's own folder because rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  struct stat st {};
  // mkstemp creates a private file, so the old hive's permission bits are carried over; a new hive
  // gets 0644.
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  int e = WriteAll(fd, text);
  if (!e && ::fchmod(fd, mode) != 0) e = errno;
  // The text must be on disk before the rename, or a crash could leave the hive's name on an
  // incomplete file.
  if (!e && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && !e) e = errno;
  if (!e && ::rename(temp.c_str(), path.c_str()) != 0) e = errno;
  if (e) {
    ::unlink(temp.c_str());
    return e;
  }
  // Flushing the folder makes the rename itself durable. The hive is already replaced by now, so a
  // failure here is not reported.
  const int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

// The last tree parsed per file, reused only while the file's text is the
// same, so a cached tree can never hide another process's write.
struct ParsedHive {
  std::string text;
  std::shared_ptr<const RegistryKey> tree;
};
std::mutex cacheLock;
std::map<std::string, ParsedHive>& Cache() {
  static std::map<std::string, ParsedHive> cache;
  return cache;
}

thread_local std::string t_lastDamage;

// Records why `path` was refused and gives ERROR_BADDB.
LONG Damaged(const std::string& path, const HiveDamage& damage) {
  t_lastDamage = path + ", line " + std::to_string(damage.line) + ": " + damage.what;
  return ERROR_BADDB;
}

std::shared_ptr<const RegistryKey> Parsed(const std::string& path, const std::string& text, HiveDamage* damage) {
  {
    std::lock_guard guard(cacheLock);
    auto it = Cache().find(path);
    if (it != Cache().end() && it->second.text == text) return it->second.tree;
  }
  // Parsing runs without the mutex, so two threads may parse the same text at once. The later one
  // replaces the cache entry, and both trees live on through their shared_ptr.
  std::shared_ptr<const RegistryKey> tree = ParseHive(text, damage);
  if (!tree) return nullptr;
  std::lock_guard guard(cacheLock);
  Cache()[path] = ParsedHive{text, tree};
  return tree;
}

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.config";
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir) + "/.config";
  return "/tmp";
}

std::mutex machineHiveLock;
std::string& MachineHiveOverride() {
  static std::string path;
  return path;
}

// An installed runtime lies in <prefix>/lib; its machine hive in
// <prefix>/etc/quorix, so a tree moved or installed elsewhere keeps its own.
std::string MachineHiveBesideRuntime() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&MachineHiveBesideRuntime), &info) == 0 || !info.dli_fname ||
      info.dli_fname[0] != '/')
    return "/usr/local/etc/quorix/machine.reg";
  std::string folder = Folder(info.dli_fname);
  const std::string parent = Folder(folder);
  // /opt/x/lib/a.so gives a path under /opt/x/etc. For /lib/a.so the parent "/" is dropped, so the
  // result does not start with two slashes.
  return (parent == "/" ? std::string() : parent) + "/etc/quorix/machine.reg";
}

}  // namespace

void SetMachineHive(std::string path) {
  std::lock_guard guard(machineHiveLock);
  MachineHiveOverride() = std::move(path);
}

// The override wins for the machine hive, then QEL_REGISTRY_DIR for either hive, then each hive's
// default place. The environment is read again on each call.
std::string HivePath(HiveId hive) {
  const char* name = hive == HiveId::Machine ? "machine.reg" : "user.reg";
  if (hive == HiveId::Machine) {
    std::lock_guard guard(machineHiveLock);
    if (!MachineHiveOverride().empty()) return MachineHiveOverride();
  }
  const char* dir = std::getenv("QEL_REGISTRY_DIR");
  if (dir && dir[0]) return std::string(dir) + "/" + name;
  if (hive == HiveId::Machine) return MachineHiveBesideRuntime();
  return UserConfigFolder() + "/quorix/" + name;
}

LONG ReadHive(HiveId hive, std::shared_ptr<const RegistryKey>* tree) {
  const std::string path = HivePath(hive);
  std::string text;
  {
    // Without a lock file (a read-only folder) the atomic replace still keeps
    // reads whole.
    HiveLock lock(path, false);
    if (int e = ReadWholeFile(path, &text)) return ErrorOfErrno(e, ERROR_CANTREAD);
  }
  HiveDamage damage;
  auto parsed = Parsed(path, text, &damage);
  if (!parsed) return Damaged(path, damage);
  *tree = std::move(parsed);
  return ERROR_SUCCESS;
}

LONG ChangeHive(HiveId hive, const HiveChange& change) {
  const std::string path = HivePath(hive);
  if (int e = MakeFolders(Folder(path))) return ErrorOfErrno(e, ERROR_CANTWRITE);
  HiveLock lock(path, true);
  if (!lock.Held()) return ErrorOfErrno(lock.Error(), ERROR_CANTWRITE);
  std::string text;
  if (int e = ReadWholeFile(path, &text)) return ErrorOfErrno(e, ERROR_CANTREAD);
  HiveDamage damage;
  auto current = Parsed(path, text, &damage);
  if (!current) return Damaged(path, damage);
  // The parsed tree is shared with readers through the cache, so the change works on a copy, and a
  // failed change simply drops it.
  std::shared_ptr<RegistryKey> root = current->Clone();
  bool changed = false;
  // The exclusive lock is still held here, so a change that itself read or changed the same hive
  // would wait for itself.
  const LONG rc = change(*root, changed);
  if (rc != ERROR_SUCCESS || !changed) return rc;
  std::string updated = SerializeHive(*root);
  if (int e = ReplaceFile(path, updated)) return ErrorOfErrno(e, ERROR_CANTWRITE);
  std::lock_guard guard(cacheLock);
  // Stores the tree just written, so the next read that finds this text skips the parse.
  Cache()[path] = ParsedHive{std::move(updated), std::move(root)};
  return ERROR_SUCCESS;
}

const std::string& LastDamage() { return t_lastDamage; }

}  // namespace com::reg::internal
