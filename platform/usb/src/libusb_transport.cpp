// The libusb-1.0 backend: real boxes on the bus.
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "usb/transport.h"

namespace usb {

namespace {

// Not-found maps to kNoDevice because libusb_reset_device returns it when the device has to be
// opened again, which is what Reset promises its callers. Codes without a case of their own become
// kError.
Status FromLibusb(int rc) {
  switch (rc) {
    case LIBUSB_SUCCESS: return Status::kOk;
    case LIBUSB_ERROR_TIMEOUT: return Status::kTimeout;
    case LIBUSB_ERROR_BUSY: return Status::kBusy;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return Status::kNoDevice;
    case LIBUSB_ERROR_ACCESS: return Status::kAccess;
    default: return Status::kError;
  }
}

// Bus 1 with ports 2 and 10 gives "1-2.10". A device without port numbers, such as a root hub,
// gets "-0" after the bus. Open compares against this same text, so both must keep one format.
std::string PortPathOf(libusb_device* device) {
  std::uint8_t ports[8];
  const int n = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string path = std::to_string(libusb_get_bus_number(device));
  if (n <= 0) return path + "-0";
  for (int i = 0; i < n; ++i) {
    path += i == 0 ? '-' : '.';
    path += std::to_string(ports[i]);
  }
  return path;
}

// Owns the handle and closes it on destruction. It must be destroyed before the Libusb object,
// whose destructor ends the context the handle belongs to.
class LibusbDevice final : public RawDevice {
 public:
  explicit LibusbDevice(libusb_device_handle* handle) : handle_(handle) {}
  ~LibusbDevice() override { libusb_close(handle_); }

  TransferResult Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::span<std::uint8_t> data, unsigned timeoutMs) override {
    const int rc = libusb_control_transfer(handle_, requestType, request, value, index, data.data(),
                                           static_cast<std::uint16_t>(data.size()), timeoutMs);
    // A negative result is an error code; otherwise it is the number of bytes moved, which may be
    // fewer than asked for.
    if (rc < 0) return {FromLibusb(rc), 0};
    return {Status::kOk, rc};
  }

  TransferResult Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs) override {
    // Synchronous: on a timeout libusb has cancelled the transfer before it
    // returns, so nothing lands in the buffer afterwards.
    int done = 0;
    const int rc =
        libusb_bulk_transfer(handle_, endpoint, data.data(), static_cast<int>(data.size()), &done, timeoutMs);
    // The count is passed on even with an error status, since part of the data may have moved
    // before a timeout.
    return {FromLibusb(rc), done};
  }

  Status ClaimInterface(std::uint8_t number) override { return FromLibusb(libusb_claim_interface(handle_, number)); }
  void ReleaseInterface(std::uint8_t number) override { libusb_release_interface(handle_, number); }
  Status Reset() override { return FromLibusb(libusb_reset_device(handle_)); }

 private:
  libusb_device_handle* handle_;
};

class Libusb final : public Transport {
 public:
  ~Libusb() override {
    if (context_) libusb_exit(context_);
  }

  std::vector<DeviceEntry> Enumerate() override {
    std::vector<DeviceEntry> found;
    libusb_context* ctx = Context();
    if (!ctx) return found;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    // A failed listing returns a negative count, so the loop does not run and list stays null.
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) continue;
      found.push_back({PortPathOf(list[i]), d.idVendor, d.idProduct});
    }
    // The 1 also drops the list's reference on each device. An open handle keeps its own
    // reference, so Open can free the list the same way.
    if (list) libusb_free_device_list(list, 1);
    std::sort(found.begin(), found.end(),
              [](const DeviceEntry& a, const DeviceEntry& b) { return Key(a.portPath) < Key(b.portPath); });
    return found;
  }

  Status Open(const std::string& portPath, std::unique_ptr<RawDevice>* out) override {
    libusb_context* ctx = Context();
    if (!ctx) return Status::kNoDevice;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    // Stands when no device sits in the requested socket.
    Status status = Status::kNoDevice;
    for (ssize_t i = 0; i < n; ++i) {
      if (PortPathOf(list[i]) != portPath) continue;
      libusb_device_handle* handle = nullptr;
      const int rc = libusb_open(list[i], &handle);
      status = FromLibusb(rc);
      if (rc == LIBUSB_SUCCESS) {
        // Lets libusb detach a kernel driver when an interface is claimed and reattach it on
        // release. The result is ignored, as platforms without this support can still open the
        // device.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        *out = std::make_unique<LibusbDevice>(handle);
      }
      // The first match settles the outcome, even if opening it failed.
      break;
    }
    if (list) libusb_free_device_list(list, 1);
    return status;
  }

  std::string LockDirectory() override {
    // An empty variable counts as unset.
    if (const char* dir = std::getenv("QEL_USB_LOCK_DIR"); dir && *dir) return dir;
    // Shared by every user of the machine, so that all of them exclude each other.
    if (access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
    return "/tmp";
  }

 private:
  // Sorts "1-2.10" after "1-2.9".
  static std::vector<int> Key(const std::string& path) {
    std::vector<int> key;
    int v = 0;
    for (char c : path) {
      if (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
      } else {
        key.push_back(v);
        v = 0;
      }
    }
    // The last number has no separator behind it, so it is added here.
    key.push_back(v);
    return key;
  }

  libusb_context* Context() {
    // Starts libusb on first use, once even with several threads. A failed start is not retried:
    // the context stays null, Enumerate finds nothing and Open returns kNoDevice.
    std::call_once(started_, [this] {
      if (libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
    });
    return context_;
  }

  std::once_flag started_;
  libusb_context* context_ = nullptr;
};

}  // namespace

Transport& LibusbTransport() {
  // Built on the first call and destroyed at process exit, which also ends the libusb context.
  static Libusb transport;
  return transport;
}

}  // namespace usb
