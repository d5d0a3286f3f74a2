// CKC155Controller: the KC155 controller chip, at frame level. 32-byte pages
// addressed by 14-bit page addresses that go out bit-reversed, an optional
// CRC-8 over the interleaved sent and received bits, the four "Valid" bits of
// the valid page, the identity page, and quiet / static-mode handling per
// hybrid group.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "controller_model.h"
#include "model_support.h"

namespace kwo {

namespace kc155 {

using Page = std::array<BYTE, 32>;

inline constexpr BYTE kAckFirst = 0xD2;
inline constexpr BYTE kAckSecond = 0x42;
inline constexpr BYTE kStatusLegacy = 0x80;  // clear: the part takes the mode bits 8
inline constexpr BYTE kStatusCrc = 0x20;
inline constexpr BYTE kStatusSound = 0x10;  // clear: the part is muted
inline constexpr BYTE kModeBits = 0x08;

// Commands (before the mode bits are ORed in).
inline constexpr BYTE kAccess = 0x12;  // open / close access, mute / unmute
inline constexpr BYTE kReadPage20 = 0x31;
inline constexpr BYTE kReadLink = 0x32;
inline constexpr BYTE kWriteLink = 0x02;
inline constexpr BYTE kSetSpeed = 0x1D;
inline constexpr BYTE kReadRegisterPage = 0x36;
inline constexpr BYTE kBurnRegisterPage = 0x06;
inline constexpr BYTE kQuiet = 0x14;
inline constexpr BYTE kSwitch = 0x1E;
inline constexpr BYTE kFetch = 0x20;

// Addresses.
inline constexpr LONG kOpenAccess = 66;
inline constexpr LONG kCloseAccess = 67;
inline constexpr LONG kUnmute = 42;
inline constexpr LONG kMute = 43;
inline constexpr LONG kHybridPage = 20;
inline constexpr LONG kLinkWrite = 16;
inline constexpr LONG kLinkRead = 17;
inline constexpr LONG kEndOfInit = 22;
inline constexpr LONG kValidPage = 1000;
inline constexpr LONG kIdentityPage = 2024;
inline constexpr LONG kQuietOn = 338;
inline constexpr LONG kQuietOff = 346;

inline constexpr BYTE kStatusFrame[3] = {0xA0, 0x00, 0x0B};
inline constexpr BYTE kStaticOn[3] = {0x7B, 0x00, 0x1B};
inline constexpr BYTE kStaticOff[3] = {0x7B, 0x00, 0x0B};
inline constexpr BYTE kIdentityMarker = 0xAD;

// Identity page fields (bit 0 = most significant bit of byte 0, inclusive).
inline constexpr int kSerialFirst = 154, kSerialLast = 185;
inline constexpr int kHybridFirst = 186, kHybridLast = 193;
inline constexpr int kLibraryFirst = 194, kLibraryLast = 208;
inline constexpr int kProductFirst = 209, kProductLast = 216;
inline constexpr int kManFirst = 217, kManLast = 224;
inline constexpr int kPreservedFirst = 233, kPreservedLast = 240;
inline constexpr int kMarkerFirst = 241, kMarkerLast = 248;
// Link page fields.
inline constexpr int kSpeedFirst = 15, kSpeedLast = 18;
inline constexpr int kLinkFlagBit = 33;

// The "Valid" bit of memory n (0 to 3) in the valid page.
constexpr int ValidBit(LONG memory) { return 255 - int(memory); }

// The command header: the 6-bit command, the 14-bit address with bit 0 sent
// first, then 1011.
constexpr std::array<BYTE, 3> Header(BYTE command, LONG address) {
  const std::uint32_t reversed = ReverseBits(std::uint32_t(address) & 0x3FFF, 14);
  return {BYTE(((command & 0x3F) << 2) | ((reversed >> 12) & 3)), BYTE((reversed >> 4) & 0xFF),
          BYTE(((reversed << 4) & 0xF0) | 0x0B)};
}

// The link speed code for a box's top speed (bits per second).
constexpr int SpeedCode(LONG topSpeed) {
  if (topSpeed < 32000) return 2;
  if (topSpeed < 64000) return 3;
  if (topSpeed < 128000) return 4;
  if (topSpeed < 256000) return 5;
  if (topSpeed < 512000) return 6;
  if (topSpeed < 1024000) return 7;
  return 8;
}

// The CRC check of a reply: `n` pairs of sent and received bytes, interleaved
// bit by bit (received first), then the CRC byte that spans the received
// bytes n and n + 1. True when the CRC-8 of that stream is 0.
bool ReplyCrcHolds(const BYTE* sent, const BYTE* received, std::size_t n);

// Hybrid groups.
constexpr bool TakesLinkPage(LONG hybrid) {
  return hybrid == 0 || hybrid == 1 || hybrid == 9 || hybrid == 15 || hybrid == 16;
}
constexpr bool QuietByCommand(LONG hybrid) { return hybrid >= 2 && hybrid <= 8; }
constexpr bool QuietByStaticMode(LONG hybrid) { return (hybrid >= 31 && hybrid <= 33) || hybrid == 35; }
// The newer hybrids: speed by command, refused in the legacy mode.
constexpr bool NewerHybrid(LONG hybrid) {
  return (hybrid >= 2 && hybrid <= 8) || (hybrid >= 10 && hybrid <= 14) || QuietByStaticMode(hybrid);
}
// Hybrids whose serial ID is checked before every write (2 to 5 only when asked).
constexpr bool AlwaysChecksSerial(LONG hybrid) { return (hybrid >= 6 && hybrid <= 8) || QuietByStaticMode(hybrid); }
constexpr bool ChecksSerialWhenAsked(LONG hybrid) { return hybrid >= 2 && hybrid <= 5; }
// Hybrids whose identity and link burns read back from other pages.
constexpr bool MovedReadBack(LONG hybrid) { return (hybrid >= 2 && hybrid <= 4) || QuietByStaticMode(hybrid); }

}  // namespace kc155

class CKC155Controller final : public CControllerModel {
 public:
  CKC155Controller(const ControllerClass& cls, LONG ear, ModelHost& host);

  HRESULT Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) override;
  HRESULT MeasureTiming(LONG* timing) override;
  HRESULT ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) override;
  HRESULT WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                      bool verify) override;
  HRESULT SwitchMemory(LONG memory, bool skipCheck) override;

  // What Init and the requests left in the model.
  std::uint32_t serialId() const { return serial_; }
  LONG hybridId() const { return hybrid_; }
  BYTE modeBits() const { return modeBits_; }
  bool crcMode() const { return crcMode_; }
  bool muted() const { return muted_; }
  bool staticMode() const { return static_; }
  BYTE controllerVersion() const { return version_; }
  bool cachedValid(LONG memory) const { return valid_[std::size_t(memory & 3)]; }

 private:
  // A command frame (or `raw` bytes as given) exchanged over (length + 3) x 8
  // bits, 16 more in CRC mode; `out` receives `length` data bytes (raw: the
  // whole reply, as many bytes as the frame).
  HRESULT SendCommand(BYTE command, LONG address, std::span<const BYTE> raw, BYTE* out, LONG length, bool isRaw);
  HRESULT ReadStatus(BYTE* out, LONG n);
  // A write frame: header and data (or `raw` bytes as given) by ProgramBits.
  HRESULT SendData(BYTE command, LONG address, std::span<const BYTE> data, BYTE* out, bool isRaw);
  HRESULT CheckCrc(const BYTE* sent, const BYTE* received, std::size_t n);
  HRESULT BeginAccess(bool hasRequests, bool quiet);
  HRESULT EndAccess(bool hasRequests, bool quiet);

  HRESULT CheckReply(const std::vector<BYTE>& sent, const std::vector<BYTE>& reply, std::size_t frameBytes);
  HRESULT ReadPage(BYTE command, LONG address, kc155::Page* page);
  // Switching to a memory being burned: nothing while static or muted.
  HRESULT SwitchForBurn(LONG memory);
  HRESULT SwitchAfterBurn(LONG memory);
  void PutIdentity(BYTE* page, IParameters* parameters) const;
  HRESULT WriteRequests(LONG memory, IParameters* parameters, const std::vector<RequestFields>& fields,
                        const std::vector<com::ComPtr<IRequest>>& requests, bool burn, bool verify, bool raw,
                        bool touchesRegisters, std::vector<BYTE>* identityData);
  HRESULT BurnIdentity(IParameters* parameters, bool checkSerial, const kc155::Page* identityRead,
                       const std::vector<BYTE>* identityData);

  std::uint32_t serial_ = 0;
  LONG hybrid_ = 0;
  BYTE version_ = 0;
  BYTE modeBits_ = 0;
  bool crcMode_ = false;
  bool static_ = false;
  bool muted_ = false;
  std::array<bool, 4> valid_{};
  BYTE preserved_ = 0;
  std::vector<BYTE> frame_, reply_;
};

}  // namespace kwo
