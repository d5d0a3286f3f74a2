// Exclusive use of one USB box between programmer objects and processes.
//
// One lock file per socket, named by the port path, which is known before any
// byte goes to the box: <lock directory>/qel-usbbox-<port path>.lock (the
// directory is /run/lock for real boxes, or QEL_USB_LOCK_DIR). The holder keeps
// an flock on its own open file description, so a second object in the same
// process is refused just like another process; the lock dies with its holder.
// The file's text records the box's serial number and box number once known,
// so that others can leave that number free when they renumber boxes.
#pragma once

#include <optional>
#include <string>

namespace usb {

class BoxLock {
 public:
  BoxLock() = default;
  BoxLock(const BoxLock&) = delete;
  BoxLock& operator=(const BoxLock&) = delete;
  BoxLock(BoxLock&& other) noexcept;
  BoxLock& operator=(BoxLock&& other) noexcept;
  ~BoxLock() { Release(); }

  static std::string PathFor(const std::string& directory, const std::string& portPath);

  // Takes the lock without waiting; false when someone else holds it (or the
  // file cannot be made).
  bool TryAcquire(const std::string& directory, const std::string& portPath);
  void Release();
  bool Held() const { return fd_ >= 0; }

  // Rewrites the file's text while held (a failure to write is harmless).
  void Record(long long serial, int boxNumber);
  // The box number another holder recorded; nullopt when none.
  static std::optional<int> RecordedBoxNumber(const std::string& directory, const std::string& portPath);

 private:
  int fd_ = -1;
};

}  // namespace usb
