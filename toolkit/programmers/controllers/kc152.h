// CKC152Controller: the KC152 controller chip, at frame level. Frames carry a
// CRC-16 (polynomial 0x8005) in both directions; memory is addressed in four
// banks of blocks of 16-bit words, and a read is a command frame followed by
// a fetch frame whose reply brings the words.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "controller_model.h"

namespace kwo {

namespace kc152 {

inline constexpr BYTE kAckFirst = 0xD2;
inline constexpr BYTE kAckSecond = 0x02;

// Command bits: bits 5-4 the request's Address, then write, burn and the bank.
inline constexpr BYTE kWrite = 0x08;
inline constexpr BYTE kBurn = 0x04;
inline constexpr BYTE kFetch = 0x0C;

// Fixed locations (command, address).
inline constexpr LONG kValidWord = 4033;  // any bank: "Valid" in bit 0 of the second byte
inline constexpr BYTE kIdentityBank = 3;
inline constexpr LONG kIdentityBlock = 18440;  // 16 bytes
inline constexpr LONG kSerialCheck = 18439;    // the first 14 bytes
inline constexpr BYTE kAlgorithmCommand = 32;
inline constexpr LONG kAlgorithmWord = 577;
inline constexpr LONG kStatusWord = 22145;  // bank 3: bit 4 of the second byte = static mode
inline constexpr BYTE kStaticModeBit = 0x10;
inline constexpr BYTE kProcessingCommand = 24;
inline constexpr LONG kPause = 8320;
inline constexpr LONG kResume = 8384;
inline constexpr LONG kBurnGuard = 66;
inline constexpr BYTE kGuardOpen[4] = {0x00, 0x06, 0x00, 0x00};
inline constexpr BYTE kGuardClose[4] = {0x00, 0x06, 0x0C, 0x00};
inline constexpr BYTE kLinkCommand = 40;
inline constexpr LONG kLinkWord = 129;
inline constexpr BYTE kIdentityBurnCommand = 39;
inline constexpr LONG kIdentityBurnAddress = 8;
inline constexpr BYTE kSwitchCommand = 0x3C;
inline constexpr LONG kStaticBlock = 0x2080;  // the pause block: requests here keep the part paused
inline constexpr LONG kRunningBlock = 0x20C0;

// The header: command (6 bits), then the 15-bit address, then three zero bits.
constexpr std::array<BYTE, 3> Header(BYTE command, LONG address) {
  return {BYTE(((command & 0x3F) << 2) | ((address >> 13) & 3)), BYTE((address >> 5) & 0xFF),
          BYTE((address << 3) & 0xF8)};
}

// The link-speed code for a box's top speed (bits per second).
constexpr BYTE SpeedCode(LONG topSpeed) {
  if (topSpeed < 64000) return 0x00;
  if (topSpeed < 256000) return 0x0C;
  return 0x18;
}

// Bytes a read of `address` brings: two per word, the low six bits count words.
constexpr LONG ReadBytes(LONG address) { return 2 * (address & 0x3F); }

// Where a register block written for a request reads back from, for the
// burn verification; -1 for a block that cannot be verified.
int ReadBackBlock(int writtenBlock);

// Blocks read with Address 1 while the part keeps running (resumed, not paused).
constexpr bool LiveBlock(LONG block) {
  return block == 0x2E80 || block == 0x3100 || block == 0x3180 || block == 0x3200;
}

}  // namespace kc152

class CKC152Controller final : public CControllerModel {
 public:
  CKC152Controller(const ControllerClass& cls, LONG ear, ModelHost& host);

  HRESULT Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) override;
  HRESULT MeasureTiming(LONG* timing) override;
  HRESULT ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) override;
  HRESULT WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                      bool verify) override;
  HRESULT SwitchMemory(LONG memory, bool skipCheck) override;

  // A command frame and the fetch of its `n` bytes.
  HRESULT ReadBlock(BYTE command, LONG address, BYTE* out, LONG n);
  HRESULT WriteBlock(BYTE command, LONG address, const BYTE* data, LONG n);

  std::uint32_t serialId() const { return serial_; }
  LONG hybridId() const { return hybrid_; }
  bool staticMode() const { return static_; }
  // The cached "Valid" flag of a memory: 0, 1 or -1 (unknown).
  int cachedValid(LONG memory) const { return valid_[std::size_t(memory & 3)]; }

 private:
  HRESULT CheckAck(const std::vector<BYTE>& reply);
  HRESULT WriteBody(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn, bool verify);

  std::uint32_t serial_ = 0;
  LONG hybrid_ = 0;
  bool static_ = false;
  std::array<int, 4> valid_{-1, -1, -1, -1};
  std::vector<BYTE> frame_, reply_;
};

}  // namespace kwo
