// CKC101Controller: the KC101 controller chip, at frame level. It turns a
// memory's requests into KC101 command frames (single wire or I2C), keeps the
// memory-valid flags, the identity block and the link settings of the part.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "controller_model.h"

namespace kwo {

// Device constants of the KC101.
namespace kc101 {
inline constexpr std::uint16_t kIdentityRead = 0x4FD;
inline constexpr std::uint16_t kIdentityWrite = 0x4FC;
inline constexpr std::uint16_t kValidRead = 0x47D;
inline constexpr std::uint16_t kValidWrite = 0x47C;
inline constexpr std::uint16_t kSerialBlock = 0xF400;
inline constexpr std::uint16_t kLinkBlock = 0x0001;
inline constexpr std::uint16_t kExtraBlock = 0x046D;
inline constexpr std::uint16_t kSwitchBase = 0x4000;
inline constexpr std::uint8_t kSetAddress = 0x10;
inline constexpr std::uint8_t kWriteLink = 0x20;
inline constexpr std::uint8_t kWriteBlock = 0x30;
inline constexpr std::uint8_t kStatus = 0x80;
inline constexpr std::uint8_t kFetch32 = 0xA0;
inline constexpr std::uint8_t kIdentityMarker = 0xAD;
inline constexpr std::uint8_t kBadCrcReceived = 0x20;
inline constexpr std::uint8_t kStatusExcuse = 0x80;
inline constexpr std::uint8_t kQuietOn[3] = {0x13, 0x00, 0x1B};
inline constexpr std::uint8_t kQuietOff[3] = {0x13, 0x00, 0x0B};

// The parameter names the model reads and writes, and the memory whose layout holds each.
inline constexpr const char16_t* kValid = u"Valid";
inline constexpr const char16_t* kSerialID = u"SerialID";
inline constexpr const char16_t* kHybridID = u"HybridID";
inline constexpr const char16_t* kManID = u"ManID";
inline constexpr const char16_t* kLibraryID = u"LibraryID";
inline constexpr const char16_t* kProductID = u"ProductID";
inline constexpr const char16_t* kControllerVersion = u"ControllerVersion";
struct ParameterUse {
  LONG memory;
  const char16_t* name;
};
inline constexpr ParameterUse kParameterUses[] = {
    {0, kValid},    {1, kValid}, {2, kValid},     {3, kValid},     {4, kSerialID},
    {4, kHybridID}, {4, kManID}, {4, kLibraryID}, {4, kProductID}, {4, kControllerVersion},
};

// Bytes of a fetch or block write by the size bits (0x60) of a command; 0 without.
constexpr LONG SizeOf(LONG command) {
  switch (command & 0x60) {
    case 0x20: return 32;
    case 0x40: return 64;
    case 0x60: return 256;
    default: return 0;
  }
}

// Frame header: byte 0 = c | (a >> 12) & 0x0F, byte 1 = (a >> 4) & 0xFF,
// byte 2 = ((a & 0x0F) << 4) | 0x0B.
constexpr void Header(std::uint8_t command, std::uint16_t address, std::uint8_t* out) {
  out[0] = std::uint8_t(command | ((address >> 12) & 0x0F));
  out[1] = std::uint8_t((address >> 4) & 0xFF);
  out[2] = std::uint8_t(((address & 0x0F) << 4) | 0x0B);
}

// The link speed code for a box's top speed.
constexpr int SpeedCode(LONG topSpeed) {
  if (topSpeed < 32000) return 2;
  if (topSpeed < 64000) return 3;
  if (topSpeed < 128000) return 4;
  if (topSpeed < 256000) return 5;
  if (topSpeed < 512000) return 6;
  if (topSpeed < 1024000) return 7;
  return 8;
}
}  // namespace kc101

class CKC101Controller final : public CControllerModel {
 public:
  CKC101Controller(const ControllerClass& cls, LONG ear, ModelHost& host, bool usesI2C);

  HRESULT Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) override;
  HRESULT MeasureTiming(LONG* timing) override;
  HRESULT ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) override;
  HRESULT WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                      bool verify) override;
  HRESULT SwitchMemory(LONG memory, bool skipCheck) override;
  LONG GetSwitchableMemoryCount() const override { return switchable_; }

  // Frame primitives.
  // One frame and its reply; `data` carries the fetched bytes out (raw: the
  // whole frame in and the whole reply out, `length` bytes).
  HRESULT SendCommand(std::uint8_t command, std::uint16_t address, BYTE* data, LONG length, bool raw,
                      bool skipCrcCheck);
  HRESULT ReadStatus(BYTE* bytes, LONG count);
  // A write frame; `reply` (optional, `length` bytes) receives the reply's data
  // (raw: the whole reply).
  HRESULT SendData(std::uint8_t command, std::uint16_t address, const BYTE* data, BYTE* reply, LONG length, bool raw,
                   DWORD pauseMs);
  HRESULT CheckCrc(const BYTE* bytes, LONG length);
  HRESULT QuietOn();
  HRESULT QuietOff();
  HRESULT ReadI2CStatus(BYTE* bytes);

  bool usesI2C() const { return usesI2C_; }
  bool crcMode() const { return crcMode_; }
  bool quietByRequests() const { return quietByRequests_; }

 private:
  // The reply in reply_ (of `transfer` bytes): identity and status checked,
  // its data (raw: the whole reply) copied out, timing no longer fresh.
  HRESULT AcceptReply(LONG transfer, BYTE* out, LONG length, bool raw);
  // Set address (read flavour) and fetch `length` bytes.
  HRESULT FetchBlock(std::uint16_t address, BYTE* out, LONG length);
  HRESULT ReadControl(IParameters* parameters, IRequests* requests, LONG count);
  bool SixMemories() const { return hybrid_ == 1 && extraMarker_ > 0; }
  void PutValidFlags(BYTE* block) const;
  void PutIdentity(BYTE* block, IParameters* parameters) const;
  HRESULT ReadSerial(LONG* serial);
  HRESULT RunWrite(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn, bool verify,
                   bool control, bool raw, bool registerRequests);

  bool usesI2C_;
  bool crcMode_ = false;
  bool i2cAligned_ = false;
  bool quietByRequests_ = false;
  bool timingFresh_ = false;
  LONG serial_ = 0;
  LONG hybrid_ = 0;
  LONG controllerVersion_ = 0;
  std::uint8_t preserved_ = 0;
  std::uint8_t extraMarker_ = 0;
  DWORD writePause_ = 0;
  DWORD longWritePause_ = 0;
  LONG switchable_ = 4;
  std::array<bool, 6> valid_{};
  std::array<BYTE, 32> identity_{};
  std::vector<BYTE> frame_, reply_;  // reused frame buffers, sized per frame
};

}  // namespace kwo
