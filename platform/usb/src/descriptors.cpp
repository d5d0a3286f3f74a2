/*
 * Turns raw descriptor bytes into the structures of the model, checking lengths before fields are
 * read. ParseConfiguration walks the set by each descriptor's own length byte and hands every
 * interface it meets to ParseInterface, which consumes the endpoints behind it and reports how far
 * it got through totalLength. The outer walk resumes from there. The string functions apply the
 * same bounds: the smaller of the bytes received and the length stated.
 */
#include "usb/descriptors.h"

#include <algorithm>

namespace usb {

namespace {

// Little-endian: the bytes 09 04 give 0x0409. The caller must ensure that at + 1 is inside the
// span.
std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Builds one interface from its descriptor at `at`; the endpoints follow it,
// possibly with class-specific descriptors in between.
CUsbInterface ParseInterface(std::span<const std::uint8_t> set, std::size_t at) {
  CUsbInterface itf;
  itf.length = set[at];
  itf.type = set[at + 1];
  itf.interfaceNumber = set[at + 2];
  itf.alternateSetting = set[at + 3];
  itf.endpointCount = set[at + 4];
  itf.interfaceClass = set[at + 5];
  itf.interfaceSubclass = set[at + 6];
  itf.interfaceProtocol = set[at + 7];
  itf.stringIndex = set[at + 8];

  std::size_t pos = at + itf.length;
  std::size_t skipped = 0;
  // The + 1 counts the control endpoint as entry 0, so at most 15 endpoints are stored.
  while (itf.endpoints.size() < itf.endpointCount && itf.endpoints.size() + 1 < kMaxEndpointEntries &&
         pos + 2 <= set.size()) {
    const std::uint8_t len = set[pos];
    const std::uint8_t type = set[pos + 1];
    // A zero length would never advance; the next interface starts its own walk.
    if (len < 2 || pos + len > set.size() || type == kInterfaceDescriptorType) break;
    // An endpoint descriptor shorter than 7 bytes lacks fields read below, so it counts as skipped
    // instead.
    if (type == kEndpointDescriptorType && len >= 7) {
      CUsbEndpoint ep;
      ep.length = len;
      ep.type = type;
      ep.address = set[pos + 2];
      ep.attributes = set[pos + 3];
      // For example 0x1400 holds size 1024 and two extra transactions, giving 3072.
      ep.maxPacketSize = MaxPacketSize(Word(set, pos + 4));
      ep.interval = set[pos + 6];
      itf.endpoints.push_back(ep);
    } else if (++skipped > kMaxSkippedDescriptors) {
      break;
    }
    pos += len;
  }
  // An interface of 9 bytes with two endpoints of 7 gives 23, the distance the caller advances.
  itf.totalLength = static_cast<std::uint16_t>(pos - at);
  return itf;
}

}  // namespace

std::optional<DeviceDescriptor> ParseDeviceDescriptor(std::span<const std::uint8_t> b) {
  if (b.size() < 18 || b[0] < 18 || b[1] != kDeviceDescriptorType) return std::nullopt;
  DeviceDescriptor d;
  d.usbVersion = Word(b, 2);
  d.deviceClass = b[4];
  d.deviceSubclass = b[5];
  d.deviceProtocol = b[6];
  d.maxPacketSize0 = b[7];
  d.vendorId = Word(b, 8);
  d.productId = Word(b, 10);
  d.deviceRelease = Word(b, 12);
  d.manufacturerIndex = b[14];
  d.productIndex = b[15];
  d.serialNumberIndex = b[16];
  d.configurationCount = b[17];
  return d;
}

std::optional<CUsbConfig> ParseConfiguration(std::span<const std::uint8_t> b) {
  if (b.size() < 9 || b[0] < 9 || b[1] != kConfigDescriptorType) return std::nullopt;
  CUsbConfig c;
  c.length = b[0];
  c.type = b[1];
  c.totalLength = Word(b, 2);
  c.interfaceCount = b[4];
  c.configurationValue = b[5];
  c.stringIndex = b[6];
  c.attributes = b[7];
  c.maxPower = b[8];

  // Bytes beyond the stated total are ignored, and a stated total larger than the data cannot lead
  // past its end.
  const std::span<const std::uint8_t> set = b.first(std::min<std::size_t>(b.size(), c.totalLength));
  std::size_t pos = 0;
  while (pos + 2 <= set.size() && c.interfaces.size() < kMaxInterfaces) {
    const std::uint8_t len = set[pos];
    if (len < 2 || pos + len > set.size()) break;
    if (set[pos + 1] == kInterfaceDescriptorType && len >= 9) {
      c.interfaces.push_back(ParseInterface(set, pos));
      // Always moves on by at least the 9 bytes of the interface descriptor.
      pos += c.interfaces.back().totalLength;
    } else {
      // The first pass steps over the configuration head itself here.
      pos += len;
    }
  }
  // Each interface counts itself too, so one without alternates gets 1.
  for (auto& itf : c.interfaces)
    for (const auto& other : c.interfaces)
      if (other.interfaceNumber == itf.interfaceNumber) ++itf.alternateCount;
  return c;
}

std::uint16_t ChooseLanguage(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b[1] != kStringDescriptorType) return 0;
  const std::size_t end = std::min<std::size_t>(b.size(), b[0]);
  if (end < 4) return 0;
  const std::uint16_t first = Word(b, 2);
  // The list 0x0407, 0x0409 yields 0x0409, although it is not first. A trailing odd byte is
  // ignored.
  for (std::size_t at = 2; at + 1 < end; at += 2)
    if (Word(b, at) == kEnglishUs) return kEnglishUs;
  return first;
}

std::u16string ParseStringDescriptor(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b[1] != kStringDescriptorType) return {};
  const std::size_t end = std::min<std::size_t>(b.size(), b[0]);
  std::u16string text;
  for (std::size_t at = 2; at + 1 < end; at += 2) text.push_back(static_cast<char16_t>(Word(b, at)));
  return text;
}

const CUsbInterface* SelectAltInterface(const CUsbConfig& config, int alternateSetting) {
  for (const auto& itf : config.interfaces)
    if (itf.alternateSetting == alternateSetting) return &itf;
  // The pointer refers into config and is valid only while its interfaces vector is left
  // unchanged.
  return config.interfaces.empty() ? nullptr : &config.interfaces.front();
}

}  // namespace usb
