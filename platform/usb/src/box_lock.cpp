/*
 * Guards a USB socket with an flock on a file whose name is built from the port path. TryAcquire
 * opens or creates that file and keeps the descriptor only if the lock is granted, so a
 * non-negative fd_ is the whole state of a held lock. Record then writes the serial and box number
 * into the same file, and RecordedBoxNumber reads the number back by path, without taking the
 * lock. Moving hands the descriptor over and leaves the source empty.
 */
#include "usb/box_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace usb {

namespace {

// Opens the lock file, creating it readable and writable for every user. In a
// sticky shared folder another user's file may only be opened for reading,
// which is enough for flock.
int OpenLockFile(const std::string& path) {
  // If the file is missing and another process creates it first, O_EXCL fails with EEXIST and the
  // next round opens the other's file. Three rounds bound the loop should the file keep vanishing.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (errno == EACCES) return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (errno != ENOENT) return -1;
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      // The umask trims the mode given to open, so it is set again here for other users.
      fchmod(fd, 0666);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

BoxLock::BoxLock(BoxLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

BoxLock& BoxLock::operator=(BoxLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::string BoxLock::PathFor(const std::string& directory, const std::string& portPath) {
  // The port path is ours, but keep the name inside the folder whatever it holds.
  std::string name;
  for (char c : portPath) {
    const bool plain =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
    name += plain ? c : '_';
  }
  if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
  return directory + "/qel-usbbox-" + name + ".lock";
}

bool BoxLock::TryAcquire(const std::string& directory, const std::string& portPath) {
  // Any lock already held is dropped first, so a failed attempt leaves the object holding nothing.
  Release();
  const int fd = OpenLockFile(PathFor(directory, portPath));
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void BoxLock::Release() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(std::exchange(fd_, -1));
}

void BoxLock::Record(long long serial, int boxNumber) {
  if (fd_ < 0) return;
  char text[64];
  const int n = std::snprintf(text, sizeof text, "serial=%lld\nnumber=%d\n", serial, boxNumber);
  // Truncating first keeps the tail of a longer old text from surviving. It fails on a descriptor
  // opened read-only, and the text then stays as it was.
  if (ftruncate(fd_, 0) != 0) return;
  [[maybe_unused]] const ssize_t written = pwrite(fd_, text, static_cast<std::size_t>(n), 0);
}

std::optional<int> BoxLock::RecordedBoxNumber(const std::string& directory, const std::string& portPath) {
  const int fd = open(PathFor(directory, portPath).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // The last byte is never read into, so strstr finds a terminator.
  char text[128] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  close(fd);
  if (n <= 0) return std::nullopt;
  const char* at = std::strstr(text, "number=");
  int number = 0;
  if (!at || std::sscanf(at, "number=%d", &number) != 1) return std::nullopt;
  if (number < 1 || number > 254) return std::nullopt;
  return number;
}

}  // namespace usb
