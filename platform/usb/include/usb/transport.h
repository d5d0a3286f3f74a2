// The transport below the USB box: finds the devices on the bus and moves
// bytes to and from one of them. Two backends: libusb-1.0 for real boxes and a
// simulated bus whose boxes run a firmware model.
//
// The backend: QEL_USB_TRANSPORT="simulated" selects the simulated bus and
// "libusb" the real one; without it the simulated bus stands in whenever the
// simulated drivers do (QEL_SIMULATED_DRIVERS=1, or the machine value
// "SimulatedDrivers" = 1 under HKLM\SOFTWARE\Dravik\QEL, which the build
// tree's registry carries). An installation has neither: libusb.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace usb {

enum class Status {
  kOk,
  kTimeout,   // nothing arrived in time (the transfer was cancelled)
  kBusy,      // the interface is claimed by another handle or process
  kNoDevice,  // gone, or re-enumerated after a reset
  kAccess,    // no permission to open the device
  kError,
};

struct DeviceEntry {
  // "<bus>-<port>.<port>...": names the socket the device sits in, known
  // without talking to the device.
  std::string portPath;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

struct TransferResult {
  Status status = Status::kError;
  int transferred = 0;
  bool Ok() const { return status == Status::kOk; }
};

// Request type bits of a control transfer.
constexpr std::uint8_t kDeviceToHost = 0x80;
constexpr std::uint8_t kTypeStandard = 0x00;
constexpr std::uint8_t kTypeVendor = 0x40;
constexpr std::uint8_t kRecipientDevice = 0x00;
constexpr std::uint8_t kRecipientInterface = 0x01;

// One opened device; used by one thread at a time. Transfers are synchronous:
// when one returns, nothing writes into its buffer any more.
class RawDevice {
 public:
  virtual ~RawDevice() = default;
  // Control transfer on endpoint 0; the direction comes from bit 7 of requestType.
  virtual TransferResult Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                 std::uint16_t index, std::span<std::uint8_t> data, unsigned timeoutMs) = 0;
  // Bulk transfer; the direction comes from bit 7 of the endpoint address.
  virtual TransferResult Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs) = 0;
  virtual Status ClaimInterface(std::uint8_t number) = 0;
  virtual void ReleaseInterface(std::uint8_t number) = 0;
  // Resets the device's port. kNoDevice: it came back as a new device and
  // must be opened again.
  virtual Status Reset() = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Every device present, in bus and port order.
  virtual std::vector<DeviceEntry> Enumerate() = 0;
  virtual Status Open(const std::string& portPath, std::unique_ptr<RawDevice>* out) = 0;
  // Where the lock files of the boxes live.
  virtual std::string LockDirectory() = 0;
};

// The process's libusb transport (no devices when libusb cannot start).
Transport& LibusbTransport();
// The backend chosen as above (the simulated bus gets its default box if
// nobody has set it up).
Transport& SelectedTransport();
bool SimulatedTransportSelected();

}  // namespace usb
