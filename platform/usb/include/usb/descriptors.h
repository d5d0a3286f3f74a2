// The standard USB descriptors of a box as the box layer models them: the
// device descriptor, configurations with their interfaces and endpoints, and
// the string descriptors with their language. Parsed from the raw bytes the
// device answers, so that the same rules hold for every transport.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace usb {

constexpr std::uint8_t kDeviceDescriptorType = 1;
constexpr std::uint8_t kConfigDescriptorType = 2;
constexpr std::uint8_t kStringDescriptorType = 3;
constexpr std::uint8_t kInterfaceDescriptorType = 4;
constexpr std::uint8_t kEndpointDescriptorType = 5;

constexpr std::uint16_t kEnglishUs = 0x0409;

// Limits of the model: interfaces per configuration, endpoint entries per
// interface (entry 0 is the control endpoint), foreign descriptors skipped
// inside one interface.
constexpr std::size_t kMaxInterfaces = 8;
constexpr std::size_t kMaxEndpointEntries = 16;
constexpr std::size_t kMaxSkippedDescriptors = 12;

struct DeviceDescriptor {
  std::uint16_t usbVersion = 0;
  std::uint8_t deviceClass = 0;
  std::uint8_t deviceSubclass = 0;
  std::uint8_t deviceProtocol = 0;
  std::uint8_t maxPacketSize0 = 0;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t deviceRelease = 0;
  std::uint8_t manufacturerIndex = 0;
  std::uint8_t productIndex = 0;
  std::uint8_t serialNumberIndex = 0;
  std::uint8_t configurationCount = 0;
};

// The 18 bytes of a device descriptor; nullopt when shorter or of another type.
std::optional<DeviceDescriptor> ParseDeviceDescriptor(std::span<const std::uint8_t> bytes);

enum class TransferKind : std::uint8_t { kControl = 0, kIsochronous = 1, kBulk = 2, kInterrupt = 3 };

// High-bandwidth endpoints carry extra transactions per microframe in bits 11-12.
constexpr std::uint32_t MaxPacketSize(std::uint16_t wMaxPacketSize) {
  return (wMaxPacketSize & 0x7FFu) * (1u + ((wMaxPacketSize >> 11) & 3u));
}

struct CUsbEndpoint {
  std::uint8_t length = 0;
  std::uint8_t type = kEndpointDescriptorType;
  std::uint8_t address = 0;
  std::uint8_t attributes = 0;
  std::uint32_t maxPacketSize = 0;
  std::uint8_t interval = 0;

  TransferKind Kind() const { return static_cast<TransferKind>(attributes & 3); }
  bool In() const { return (address & 0x80) != 0; }
};

struct CUsbInterface {
  std::uint8_t length = 0;
  std::uint8_t type = kInterfaceDescriptorType;
  std::uint8_t interfaceNumber = 0;
  std::uint8_t alternateSetting = 0;
  std::uint8_t endpointCount = 0;  // as the descriptor states
  std::uint8_t interfaceClass = 0;
  std::uint8_t interfaceSubclass = 0;
  std::uint8_t interfaceProtocol = 0;
  std::uint8_t stringIndex = 0;
  // Its own descriptor and everything that belongs to it.
  std::uint16_t totalLength = 0;
  // The endpoints in descriptor order (entries 1 ... n of the interface).
  std::vector<CUsbEndpoint> endpoints;
  // Interface objects of the configuration with the same interface number.
  int alternateCount = 0;
};

struct CUsbConfig {
  std::uint8_t length = 0;
  std::uint8_t type = kConfigDescriptorType;
  std::uint16_t totalLength = 0;
  std::uint8_t interfaceCount = 0;  // as the descriptor states
  std::uint8_t configurationValue = 0;
  std::uint8_t stringIndex = 0;
  std::uint8_t attributes = 0;
  std::uint8_t maxPower = 0;
  std::vector<CUsbInterface> interfaces;  // one per interface descriptor, alternates apart
};

// A whole configuration descriptor set. Class-specific descriptors between
// endpoints are skipped; a truncated set yields what it holds. nullopt when
// the head is missing or not a configuration descriptor.
std::optional<CUsbConfig> ParseConfiguration(std::span<const std::uint8_t> bytes);

// String descriptor 0: the first language listed, or English (US) when the
// device lists it at all; 0 for an empty list.
std::uint16_t ChooseLanguage(std::span<const std::uint8_t> stringDescriptor0);

// The UTF-16 text of a string descriptor (empty when malformed).
std::u16string ParseStringDescriptor(std::span<const std::uint8_t> bytes);

// The interface that is current for an alternate setting: the first whose
// setting matches, else the first interface; null without interfaces.
const CUsbInterface* SelectAltInterface(const CUsbConfig& config, int alternateSetting);

}  // namespace usb
