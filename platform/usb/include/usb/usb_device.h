// One opened USB device with its descriptors read and modelled: the layer the
// box uses for configurations, the current interface and its endpoints.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "usb/descriptors.h"
#include "usb/transport.h"

namespace usb {

// Descriptor requests wait this long.
constexpr unsigned kDescriptorTimeoutMs = 5000;
// Configurations kept per device.
constexpr std::size_t kMaxConfigurations = 2;

class CUsbDevice {
 public:
  CUsbDevice() = default;
  CUsbDevice(const CUsbDevice&) = delete;
  CUsbDevice& operator=(const CUsbDevice&) = delete;
  ~CUsbDevice() { CloseDevice(); }

  // Opens the device in `portPath` and reads its device descriptor, language,
  // strings and configurations. Talks to the device only through standard
  // descriptor requests; claims nothing.
  Status OpenDevice(Transport& transport, const std::string& portPath);
  void CloseDevice();
  bool IsOpen() const { return raw_ != nullptr; }
  // Port reset; reopens the device when it came back as a new one.
  Status ResetDevice();

  // Claims the first interface of configuration 0 and makes the interface of
  // its current alternate setting current. kBusy when another handle holds it.
  Status ClaimInterface();
  void ReleaseInterface();
  bool Claimed() const { return claimed_; }

  const std::string& PortPath() const { return portPath_; }
  const DeviceDescriptor& Descriptor() const { return descriptor_; }
  std::uint16_t Language() const { return language_; }
  const std::u16string& Manufacturer() const { return manufacturer_; }
  const std::u16string& Product() const { return product_; }
  const std::u16string& SerialNumber() const { return serialNumber_; }
  const std::vector<CUsbConfig>& Configurations() const { return configs_; }
  const CUsbInterface* CurrentInterface() const { return current_; }

  // Endpoint entry i of the current interface: 0 is the control endpoint, 1 ...
  // the endpoints in descriptor order; null beyond them.
  const CUsbEndpoint* EndpointEntry(std::size_t i) const;
  // By address: 0 is the control endpoint; null when the interface has none.
  const CUsbEndpoint* FindEndpoint(std::uint8_t address) const;

  TransferResult Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs);
  TransferResult ControlWrite(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                              std::span<std::uint8_t> data, unsigned timeoutMs);

 private:
  Status ReadDescriptors();
  TransferResult GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language,
                               std::vector<std::uint8_t>* out, std::uint16_t length);
  std::u16string ReadString(std::uint8_t index);

  Transport* transport_ = nullptr;
  std::unique_ptr<RawDevice> raw_;
  std::string portPath_;
  DeviceDescriptor descriptor_;
  std::uint16_t language_ = 0;
  std::u16string manufacturer_, product_, serialNumber_;
  std::vector<CUsbConfig> configs_;
  const CUsbInterface* current_ = nullptr;
  CUsbEndpoint control_;
  bool claimed_ = false;
  std::uint8_t claimedNumber_ = 0;
};

}  // namespace usb
