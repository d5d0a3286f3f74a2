// The operations that read or set one small thing on the processor: chip
// identity, memory number, reset, directional freeze, live value and the
// parameter spaces; and the ones that answer without the device.
#include <algorithm>
#include <cstdio>
#include <string>

#include "device_requests.h"
#include "pal_bits.h"
#include "pal_device.h"
#include "pal_messages.h"

namespace pal {

namespace {

constexpr LONG kMaxNameBuffer = 32;
// Six name characters plus the terminator ReadChipIdentity writes into the last place.
constexpr int kFirmwareBuffer = 7;

// Parameter-space status page: a 20-bit count, then 10-bit slots.
constexpr int kSpaceCountBits = 20;
constexpr int kSlotBits = 10;
// All ten bits of a slot set.
constexpr int kPassedSlot = 1023;
// Slots that fit in one page; a larger count cannot be read from it.
constexpr int kSlotsInPage = (8 * 32 - kSpaceCountBits) / kSlotBits;
constexpr LONG kMaxSpace = 0x3FF;

// Live value register: Q2.14 in bits 0..15.
constexpr int kLiveBits = 16, kLiveFraction = 14;

constexpr BYTE kCommandData[3] = {0, 0, 0};

bool HasDirectionalFreeze(int kind) { return kind == 1 || kind == 14; }

}  // namespace

HRESULT ReadChipIdentity(IProgrammer2* programmer, EarConstants ear, char* name, LONG length, LONG* major, LONG* minor,
                         LONG* build) {
  // A null name is accepted when length is 0 or less, for callers that want just the version
  // numbers.
  if (!major || !minor || !build || (length > 0 && !name)) return E_POINTER;
  DevicePage page{};
  const HRESULT hr = ReadDevicePage(programmer, ear, device::kIdentityPage, &page);
  if (FAILED(hr)) return hr;
  // The limit keeps the copy within 32 bytes, and a negative length becomes 0, which skips the
  // name.
  length = std::clamp<LONG>(length, 0, kMaxNameBuffer);
  if (length > 0) {
    std::copy_n(page.begin(), length, name);
    // Gives up the last copied byte for the terminator, so a length of 7 yields at most six
    // characters.
    name[length - 1] = 0;
  }
  *major = page[ChipIdentityPage::kMajor];
  *minor = page[ChipIdentityPage::kMinor];
  *build = page[ChipIdentityPage::kBuild];
  return S_OK;
}

HRESULT ReadChipVersion(IProgrammer2* programmer, EarConstants ear, ChipVersion* version) {
  if (!version) return E_POINTER;
  char name[kFirmwareBuffer] = {};
  // Read into a local so that *version keeps its old contents when the read fails.
  ChipVersion read;
  const HRESULT hr = ReadChipIdentity(programmer, ear, name, kFirmwareBuffer, &read.major, &read.minor, &read.build);
  if (SUCCEEDED(hr)) *version = read;
  return hr;
}

HRESULT ReadFirmwareID(IProgrammer2* programmer, EarConstants ear, BSTR* text) {
  if (!text) return E_POINTER;
  char name[kFirmwareBuffer] = {};
  LONG major = 0, minor = 0, build = 0;
  HRESULT hr = ReadChipIdentity(programmer, ear, name, kFirmwareBuffer, &major, &minor, &build);
  if (FAILED(hr)) return hr;
  // Names that begin with R carry five significant characters, the others six.
  const std::size_t shown = name[0] == 'R' ? 5 : 6;
  // Stops at an early terminator, so a short name is not padded with zero bytes. ABCDEF with
  // version 1, 2, 3 ends up as "ABCDEF 1.2.3".
  std::string id(name, std::find(name, name + shown, '\0'));
  char version[40];
  // Three 32-bit numbers of up to 11 characters, the space, two dots and the terminator need 37
  // bytes at most.
  std::snprintf(version, sizeof version, " %d.%d.%d", int(major), int(minor), int(build));
  id += version;
  const BSTR result = com::AllocUtf8(id);
  // *text is assigned after this check, so it stays untouched on failure; on success the caller
  // owns the string.
  if (!result) return E_OUTOFMEMORY;
  *text = result;
  return S_OK;
}

HRESULT ReadSWIntVersion(IProgrammer2* programmer, EarConstants ear, LONG* version) {
  if (!version) return E_POINTER;
  DevicePage page{};
  const HRESULT hr = ReadDevicePage(programmer, ear, device::kIdentityPage, &page);
  if (SUCCEEDED(hr)) *version = page[ChipIdentityPage::kInterfaceVersion];
  return hr;
}

HRESULT ReadMemNo(IProgrammer2* programmer, EarConstants ear, LONG* memory) {
  if (!memory) return E_POINTER;
  DevicePage page{};
  const HRESULT hr = ReadDevicePage(programmer, ear, device::kMemoryNumberPage, &page);
  // The number is in bits 4 and 5 of byte 2 and runs from 0 to 3: 0x25 gives 2.
  if (SUCCEEDED(hr)) *memory = (page[2] >> 4) & 3;
  return hr;
}

HRESULT ResetDevice(IProgrammer2* programmer, EarConstants ear) {
  const BYTE zeros[32] = {};
  return SendDeviceRequest(programmer, ear, device::kReset, device::kResetRegister, zeros);
}

HRESULT EnableADMFreeze(int deviceKind, IProgrammer2* programmer, EarConstants ear, SHORT enable) {
  // Other device kinds are turned away before a request is sent.
  if (!HasDirectionalFreeze(deviceKind)) return PalRaiseMessage(60, kPalDeviceError);
  // Any non-zero enable freezes; 0 releases.
  return SendDeviceRequest(programmer, ear, device::kCommand, enable ? device::kFreeze : device::kRelease,
                           kCommandData);
}

HRESULT ReadLiveValue(IProgrammer2* programmer, EarConstants ear, double* value) {
  if (!value) return E_POINTER;
  DevicePage page{};
  // A failed read is the caller's to see: the value would be stale.
  const HRESULT hr = ReadDevicePage(programmer, ear, device::kLiveValueRead, &page);
  if (FAILED(hr)) return hr;
  BitImage image;
  // As Q2.14, code 0x4000 stands for 1.0 and 0xC000 for -1.0.
  image.FromBytes(page.data(), int(page.size()));
  *value = DequantizeSigned(image.Range(0, kLiveBits - 1).Get(), kLiveBits, kLiveFraction, 0);
  return S_OK;
}

HRESULT WriteLiveValue(IProgrammer2* programmer, EarConstants ear, double value) {
  BitImage image;
  // Must use the same width and fraction as ReadLiveValue. One step is 1/16384, so 0.5 goes out as
  // 8192.
  image.Range(0, kLiveBits - 1).Set(QuantizeFixed(value, kLiveBits, kLiveFraction, true, 0));
  DevicePage page{};
  image.ToBytes(page.data(), int(page.size()));
  return SendDeviceRequest(programmer, ear, device::kWritePage, device::kLiveValueWrite, page);
}

HRESULT MoveParameterSpace(IProgrammer2* programmer, EarConstants ear, LONG space) {
  // Outside the slot range the space would turn into a different command.
  if (space < 0 || space > kMaxSpace) return PalReportText("The parameter space must be from 0 to 1023.", E_INVALIDARG);
  // Doubling puts the number in bits 1 to 10 and leaves bit 0 to the command constant: 1023
  // becomes 0x7FE.
  return SendDeviceRequest(programmer, ear, device::kCommand, device::kMoveParameterSpace | (space * 2));
}

// Walks the slots from the front, past those that read 1023, to the first with another value. A
// count of 3 with slots 1023, 1023, 5 reports 3 spaces, current 5 and, on a device that starts
// from 6, 4 remaining. The outputs are written after a successful read; current is -1 when no such
// slot is found.
HRESULT GetParameterSpaceStatus(int deviceKind, IProgrammer2* programmer, EarConstants ear, SHORT* spaces,
                                SHORT* current, SHORT* remaining) {
  if (!spaces || !current || !remaining) return E_POINTER;
  DevicePage page{};
  const HRESULT hr = ReadDevicePage(programmer, ear, device::kParameterSpaceStatus, &page);
  if (FAILED(hr)) return hr;
  BitImage image;
  image.FromBytes(page.data(), int(page.size()));
  const int count = image.Range(0, kSpaceCountBits - 1).Get();
  // The starting number depends on the device kind: 2 for kinds 6 and 8, 6 for the others.
  int left = deviceKind == 6 || deviceKind == 8 ? 2 : 6;
  int found = -1;
  // A page has room for 23 slots, the last in bits 240 to 249; the smaller bound keeps a larger
  // count from reading past the image.
  for (int i = 0; i < std::min(count, kSlotsInPage); ++i) {
    const int first = kSpaceCountBits + kSlotBits * i;
    const int slot = image.Range(first, first + kSlotBits - 1).Get();
    if (slot != kPassedSlot) {
      found = slot;
      break;
    }
    // Reached for passed slots alone, so the current one still counts as remaining.
    --left;
  }
  *spaces = SHORT(count);
  *current = SHORT(found);
  *remaining = SHORT(left);
  return S_OK;
}

HRESULT ReadSpaceByte(int deviceKind, IProgrammer2* programmer, EarConstants ear, LONG* value) {
  // The kind is checked before the pointer, so an unsupported device gets the message even with a
  // null value.
  if (deviceKind != 14) return PalRaiseMessage(60, kPalDeviceError);
  if (!value) return E_POINTER;
  DevicePage page{};
  const HRESULT hr = ReadDevicePage(programmer, ear, device::kParameterSpaceByte, &page);
  // Stored on success alone; after a failed read the caller's value is as it was.
  if (SUCCEEDED(hr)) *value = page[0];
  return hr;
}

}  // namespace pal
