// How every device operation of the chip layer reaches the processor: an
// empty KC101 memory from the caller's programmer, one request per page or
// command on its queue, one transfer, and for reads the 32 bytes of each
// request taken back. Also the address classes, the register map and the raw
// command frames that the operations put in those requests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "com/com.h"
#include "qel/programmers.h"

namespace pal {

using DevicePage = std::array<BYTE, 32>;

namespace device {

// Address classes: what a request does.
inline constexpr LONG kReadPage = 0xB0;   // read one page at the subaddress
inline constexpr LONG kWritePage = 0x30;  // write one page (also a data-log page read)
inline constexpr LONG kCommand = 0x10;    // the subaddress is the command
inline constexpr LONG kReset = 0x20;      // device reset, 32 zero bytes
inline constexpr LONG kRawFrame = 0x00;   // raw command frame, sent with kRawTransfer
// Program-word blocks by size.
inline constexpr LONG kWordBlock32 = 0x30;
inline constexpr LONG kWordBlock64 = 0x50;
inline constexpr LONG kWordBlock256 = 0x70;

// Memory numbers of a transfer.
inline constexpr SHORT kQueueTransfer = -1;  // the queue itself says what is done
inline constexpr SHORT kRawTransfer = 100;   // the queue holds raw frames

// Register map (subaddresses).
inline constexpr LONG kResetRegister = 3;
inline constexpr LONG kStimulusPage = 0x20C;
inline constexpr LONG kMemoryNumberPage = 0x400;
inline constexpr LONG kIndicatorRead = 0x400;   // + 4 x (index + base)
inline constexpr LONG kIndicatorWrite = 0x500;  // | 4 x index
inline constexpr LONG kConfigurationPage = 1132;
inline constexpr LONG kConfigurationPageKind14 = 1156;
inline constexpr LONG kLevelDetectorsSecond = 0x0800;
inline constexpr LONG kLiveValueRead = 0x1800;
inline constexpr LONG kFreeze = 0x1A00;
inline constexpr LONG kLiveValueWrite = 0x1C00;
inline constexpr LONG kRelease = 0x1E00;
inline constexpr LONG kParameterSpaceByte = 0x5000;
inline constexpr LONG kMoveParameterSpace = 0x5000;  // | 2 x space
inline constexpr LONG kParameterSpaceStatus = 0x5001;
inline constexpr LONG kLevelDetectorsFirst = 0x5800;
inline constexpr LONG kLogResetEnd = 0x6800;
inline constexpr LONG kFeedbackPath = 0x7000;
inline constexpr LONG kPlayIndicator = 0x7800;  // | 128 x index
inline constexpr LONG kToneOff = 0x7801;
inline constexpr LONG kToneOn = 0x7803;
inline constexpr LONG kLogPageBase = 0xB000;  // + page
inline constexpr LONG kIdentityPage = 0xF400;
inline constexpr LONG kProgramWords = 0x1F300;  // | (words - k)

// Raw command frames: an opcode, a 12-bit argument and the code 0xB; a
// page-carrying frame has the 32 page bytes behind those three bytes.
inline constexpr BYTE kRawAudio = 0x13;
inline constexpr BYTE kRawLogAccess = 0x1F;
inline constexpr BYTE kRawWritePage = 0x30;
inline constexpr BYTE kRawClearLogPage = 0x3D;

constexpr std::array<BYTE, 3> RawFrame(BYTE opcode, std::uint16_t argument) {
  return {opcode, BYTE((argument >> 4) & 0xFF), BYTE(((argument & 0x0F) << 4) | 0x0B)};
}
inline constexpr std::array<BYTE, 3> kAudioOff = RawFrame(kRawAudio, 1);
inline constexpr std::array<BYTE, 3> kAudioOn = RawFrame(kRawAudio, 0);
inline constexpr std::array<BYTE, 3> kLogAccess = RawFrame(kRawLogAccess, 64);
// The 35-byte frame that writes (kRawWritePage) or clears (kRawClearLogPage) a page.
std::array<BYTE, 35> RawPageFrame(BYTE opcode, std::uint16_t page, const DevicePage& bytes);

}  // namespace device

// One device transaction. Each step reports the first failure of its own
// calls and leaves the frame unusable after it; the interfaces it took are
// released when the frame goes, on every path.
class DeviceRequestFrame {
 public:
  DeviceRequestFrame() = default;
  DeviceRequestFrame(const DeviceRequestFrame&) = delete;
  DeviceRequestFrame& operator=(const DeviceRequestFrame&) = delete;

  // An empty memory of controller "KC101" (memory number 0) and its queue.
  HRESULT Open(IProgrammer2* programmer, EarConstants ear);
  // Queues one absolute request; n = 0 for reads and commands.
  HRESULT Add(LONG address, LONG subAddress, const BYTE* data = nullptr, LONG n = 0);
  HRESULT Add(LONG address, LONG subAddress, std::span<const BYTE> data) {
    return Add(address, subAddress, data.data(), LONG(data.size()));
  }
  HRESULT AddRead(LONG subAddress) { return Add(device::kReadPage, subAddress); }
  // Empties the queue for the next transfer on the same memory.
  HRESULT Clear();
  // Executes the queue as reads and hands back each request's 32 bytes, in
  // queue order; `pages` holds one entry per request and is written only
  // when everything succeeded.
  HRESULT Read(std::span<DevicePage> pages);
  // As Read, for blocks of up to maxBytes each: blocks[i] gets the bytes
  // request i answered.
  HRESULT ReadBlocks(std::vector<std::vector<BYTE>>& blocks, LONG maxBytes);
  // Executes the queue as writes and commands, or as raw frames.
  HRESULT Write(SHORT memory = device::kQueueTransfer);
  // Executes the queue as writes into the device's non-volatile memory.
  HRESULT Burn(VARIANT_BOOL verify);

 private:
  HRESULT Ready() const { return requests_ ? S_OK : E_UNEXPECTED; }

  com::ComPtr<IProgrammer2> programmer_;
  EarConstants ear_ = fLeft;
  com::ComPtr<IMemory> memory_;
  com::ComPtr<IRequests> requests_;
};

// Reports a free text as the layer's error information (no class or
// interface id) and returns hr.
HRESULT PalReportText(std::string_view text, HRESULT hr);

// What the array forms of the operations report for their arguments.
inline constexpr HRESULT kPalBadArgument = MakeHResult(0x800A0005);
inline constexpr std::string_view kArraysNotOneDimensional = "The arrays must be one-dimensional.";
inline constexpr std::string_view kArraysNotSameSize = "The arrays must be the same size.";
inline constexpr std::string_view kArrayTooSmall = "The array must be as large as specified.";

// The whole frame for a single read request.
HRESULT ReadDevicePage(IProgrammer2* programmer, EarConstants ear, LONG subAddress, DevicePage* page);
// The whole frame for a single write or command request.
HRESULT SendDeviceRequest(IProgrammer2* programmer, EarConstants ear, LONG address, LONG subAddress,
                          std::span<const BYTE> data = {}, SHORT memory = device::kQueueTransfer);

}  // namespace pal
