// CKRP1Controller: the KRP1 programming controller and, under its own name,
// the KC150. Frames are a 3-byte header (6-bit command, 14-bit address in
// reversed bit order, 0x0D) answered by D2 22 22, then data bytes that the
// chip keeps in reverse bit order. A command's low four bits name a register
// group; 0x20 writes it, 0x10 burns it.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <vector>

#include "controller_factories.h"
#include "controller_models.h"
#include "model_support.h"
#include "paramaccess/paramaccess.h"

namespace kwo {
namespace {

constexpr BYTE kWriteBit = 0x20;
constexpr BYTE kBurnBit = 0x10;
constexpr BYTE kAck[3] = {0xD2, 0x22, 0x22};

// Groups and the model's own commands.
constexpr LONG kValidGroup = 0;
constexpr LONG kStatusGroup = 3;
constexpr LONG kControlGroup = 4;
constexpr LONG kAudioGroup = 7;
constexpr LONG kIdentityGroup = 8;
constexpr BYTE kWriteStatus = 0x23;
constexpr BYTE kWriteOptions = 0x21;  // byte 15 of the control block
constexpr BYTE kBurnControl = 0x14;
constexpr BYTE kWriteAudio = 0x27;
constexpr BYTE kBurnAudio = 0x17;
constexpr BYTE kBypassOn = 0x25;
constexpr BYTE kBypassOff = 0x05;
constexpr LONG kBypassAddress = 13;
constexpr BYTE kBurnValid = 0x18;
constexpr BYTE kVersion1Burn = 0x29;  // brackets every burn on controller version 1
constexpr BYTE kSwitch = 0x3F;
// A 14-bit address has room for eight strides of 2048, 16384 in all. SwitchMemory uses the upper
// four by setting bit 2 of the memory number, so 7 * 2048 = 14336 still fits.
constexpr LONG kMemoryStride = 2048;
// Added to the start of a memory, so memory 2 keeps its valid location at 2 * 2048 + 32 = 4128.
// ReadValid and the valid burn in WriteBody must use the same sum.
constexpr LONG kValidOffset = 32;
// Has to be at least the largest value GroupBytes returns, because ReadBody reads a whole group
// into a buffer of this size.
constexpr LONG kMaxData = 64;
constexpr LONG kControlBytes = 32;

// The "Valid" patterns written into a memory's valid location.
constexpr BYTE kValidVersion1[16] = {0xD1, 0xC0, 0x40, 0x40, 0xC0, 0x00, 0x80, 0x80, 0x40};
constexpr BYTE kValidOther[16] = {0xB1, 0xC0, 0x40, 0x40, 0xC0, 0x00, 0x80, 0x80, 0x40, 0x40, 0x40};
// Zeros clear bit 0 of the first byte. That bit is set in both patterns above (0xD1 and 0xB1) and
// is the only one ReadValid tests.
constexpr BYTE kValidClear[16] = {};

// Bytes a read of each group returns; 0 for a group that cannot be read.
constexpr LONG GroupBytes(LONG group) {
  // Masking lets a full command such as 0x27 be looked up like its group, 7. Groups 1, 5, 9 and 13
  // end in the default, and callers treat the 0 as "cannot be read".
  switch (group & 0x0F) {
    case 0:
    case 2: return 8;
    case 3:
    case 11: return 4;
    case 4:
    case 6: return 32;
    case 7:
    case 15: return 1;
    case 8:
    case 10: return 16;
    case 12:
    case 14: return 64;
    default: return 0;
  }
}

constexpr BYTE Reverse8(BYTE value) { return BYTE(ReverseBits(value, 8)); }

// Top speed of the box -> link speed code; nullopt keeps the chip's speed.
constexpr std::optional<int> SpeedCode(LONG topSpeed) {
  // Each limit is inclusive and the highest one reached wins: 128000 gives 5, while 127999 gives
  // 4. Below 32000 there is no code, and Init leaves the status bytes alone.
  if (topSpeed >= 512000) return 7;
  if (topSpeed >= 256000) return 6;
  if (topSpeed >= 128000) return 5;
  if (topSpeed >= 64000) return 4;
  if (topSpeed >= 32000) return 3;
  return std::nullopt;
}

// Init comes first: it sets the link speed, the controller version and the cached serial, hybrid
// and MSS values that later decisions rest on. Reads and writes of a memory then run as Open, a
// body, and Close, with Close going through CloseAfter whether or not the body succeeded. All
// traffic passes through ReadGroup and WriteGroup, which share the two frame buffers, so an object
// handles one exchange at a time.
class CKRP1Controller final : public CControllerModel {
 public:
  CKRP1Controller(const ControllerClass& cls, LONG ear, ModelHost& host) : CControllerModel(cls, ear, host) {}

  HRESULT Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) override;
  HRESULT MeasureTiming(LONG* timing) override;
  HRESULT ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) override;
  HRESULT WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                      bool verify) override;
  HRESULT SwitchMemory(LONG memory, bool skipCheck) override;

  HRESULT IsKRP1(bool* isKRP1);

 private:
  // How a read or write brackets its requests.
  enum class Bracket { kNone, kBypass, kQuiet };

  HRESULT ReadGroup(LONG group, LONG address, BYTE* out, LONG count);
  HRESULT WriteGroup(BYTE command, LONG address, const BYTE* data, LONG count);
  HRESULT QuietOn();
  // After success: bypass off, then the saved audio byte (burned or written).
  // On an error path: the byte QuietOn read, written, then bypass off.
  HRESULT QuietOff(bool burn, bool success);

  HRESULT Open(Bracket bracket);
  HRESULT Close(Bracket bracket, bool burn, bool success);
  HRESULT ReadStatus(BYTE* status);
  HRESULT ReadValid(LONG memory, bool* valid);
  HRESULT ReadBody(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool quietRequests);
  HRESULT WriteBody(LONG memory, IParameters* parameters, const std::vector<RequestFields>& fields,
                    const std::vector<com::ComPtr<IRequest>>& items, bool burn, bool verify, bool quietRequests,
                    bool audioRequests, bool subAbove31);
  HRESULT WriteRequest(LONG memory, const RequestFields& fields, bool burn, bool verify, bool quietRequests,
                       bool subAbove31);
  HRESULT WriteControl(IParameters* parameters, bool burn);
  // Tells whether the caller's parameter names match the given layout variant of memory 4. Variant
  // 1 gates the fields of control byte 15 and variant 2 the flag in byte 16; null parameters give
  // false.
  bool HasRows(IParameters* parameters, LONG variant) const;
  // Matches groups 2, 6, 10 and 14 with sub-addresses 1 to 11. Only the low two bits of the
  // address count, and absolute requests are tested the same way as relative ones. One such
  // request is enough to bracket the whole read or write.
  static bool IsQuietRequest(const RequestFields& fields) {
    return (fields.address & 3) == 2 && fields.subAddress >= 1 && fields.subAddress <= 11;
  }

  LONG serial_ = 0;
  LONG hybrid_ = 0;
  bool mss_ = false;
  LONG controllerVersion_ = 0;
  // Last known valid state of memories 0 to 3; nullopt means not known. Init forgets all four,
  // since another chip may be connected, and WriteBody skips the valid burn only when the cached
  // state equals the wanted one.
  std::array<std::optional<bool>, 4> valid_{};
  // The audio state byte QuietOn read, and the one QuietOff puts back (a
  // group-7 request may replace it while quiet).
  BYTE audioRead_ = 0;
  BYTE audioSaved_ = 0;
  // Tells whether audioRead_ and audioSaved_ hold a byte from the current QuietOn. QuietOff may
  // run after QuietOn failed at its first read, and must not write back a byte left from an
  // earlier operation.
  bool audioKnown_ = false;
  // Reassigned for each exchange to three header bytes plus the data, filled with zeros. The reply
  // has the same shape: acknowledgement in bytes 0 to 2, data from byte 3.
  std::vector<BYTE> frame_, reply_;
};

HRESULT CKRP1Controller::MeasureTiming(LONG* timing) {
  LONG measured = 0;
  const HRESULT hr = box().MeasureTiming(ear(), &measured);
  if (FAILED(hr)) return hr;
  if (timing) *timing = measured;
  return S_OK;
}

namespace header {
// The command fills the top six bits and the reversed address the next fourteen. For command 0x25
// and address 13, the address reverses to 0x2C00 and the bytes are 96 C0 0D. Higher bits of either
// value are masked off silently, so callers must keep addresses below 16384.
void Put(BYTE command, LONG address, BYTE* out) {
  const std::uint32_t reversed = ReverseBits(std::uint32_t(address) & 0x3FFF, 14);
  out[0] = BYTE(((command & 0x3F) << 2) | ((reversed >> 12) & 3));
  out[1] = BYTE((reversed >> 4) & 0xFF);
  out[2] = BYTE(((reversed << 4) & 0xF0) | 0x0D);
}
}  // namespace header

// Sends the bare group number as command, without write or burn bit, and clocks zeros while the
// data comes back. The length is in bits and includes the header, so 32 bytes make 32 * 8 + 24 =
// 280. The bytes in out stay in the chip's bit order and are set only on success, and out must
// have room for count bytes.
HRESULT CKRP1Controller::ReadGroup(LONG group, LONG address, BYTE* out, LONG count) {
  frame_.assign(std::size_t(count) + 3, 0);
  reply_.assign(frame_.size(), 0);
  header::Put(BYTE(group & 0x0F), address, frame_.data());
  HRESULT hr = box().ExchangeBits(ear(), frame_.data(), reply_.data(), 24, count * 8 + 24);
  if (FAILED(hr)) return hr;
  if (!std::equal(kAck, kAck + 3, reply_.begin())) return Fail(kMsgNotSameModel);
  if (count > 0) std::memcpy(out, reply_.data() + 3, std::size_t(count));
  return S_OK;
}

// Data must already be in the chip's bit order. A count of 0 sends the header alone, as the bypass
// and switch commands do, and data may then be null.
HRESULT CKRP1Controller::WriteGroup(BYTE command, LONG address, const BYTE* data, LONG count) {
  frame_.assign(std::size_t(count) + 3, 0);
  reply_.assign(frame_.size(), 0);
  header::Put(command, address, frame_.data());
  if (count > 0) std::memcpy(frame_.data() + 3, data, std::size_t(count));
  HRESULT hr = box().ProgramBits(ear(), frame_.data(), reply_.data(), 24, count * 8 + 24, 0, 0);
  if (FAILED(hr)) return hr;
  if (!std::equal(kAck, kAck + 3, reply_.begin())) return Fail(kMsgNotSameModel);
  BYTE pause = 0;
  // Only burns wait, and only when the box asks for it; a box that fails the query gets no pause
  // and no error. A 32-byte control block waits 15 ms, a 64-byte group 25 ms.
  if ((command & kBurnBit) && SUCCEEDED(box().GetPauseAfterWrite(&pause)) && pause) Sleep(count <= 32 ? 15 : 25);
  return S_OK;
}

HRESULT CKRP1Controller::ReadStatus(BYTE* status) { return ReadGroup(kStatusGroup, 0, status, 4); }

// Works without Init, because it needs only a timed link and one read. In the chip's bit order the
// matching byte is 0x60, which reverses to 6. The result stays false on every error.
HRESULT CKRP1Controller::IsKRP1(bool* isKRP1) {
  *isKRP1 = false;
  HRESULT hr = MeasureTiming(nullptr);
  if (FAILED(hr)) return hr;
  BYTE identity[16] = {};
  if (FAILED(hr = ReadGroup(kIdentityGroup, 0, identity, 16))) return hr;
  *isKRP1 = Reverse8(identity[7]) == 6;
  return S_OK;
}

// Saves the audio byte before changing it, then writes it with bit 1 cleared and the upper four
// bits set, and turns bypass on. An audio byte of 0x0A becomes 0xF8. The saved byte must be read
// first, as it could not be recovered from the chip afterwards.
HRESULT CKRP1Controller::QuietOn() {
  audioKnown_ = false;
  BYTE audio = 0;
  HRESULT hr = ReadGroup(kAudioGroup, 0, &audio, 1);
  if (FAILED(hr)) return hr;
  audioRead_ = audioSaved_ = audio;
  audioKnown_ = true;
  const BYTE quiet = BYTE((audio & ~0x02) | 0xF0);
  if (FAILED(hr = WriteGroup(kWriteAudio, 0, &quiet, 1))) return hr;
  if ((audio & 0x02) && FAILED(hr = WriteGroup(kWriteAudio, 0, &quiet, 1))) return hr;
  return WriteGroup(kBypassOn, kBypassAddress, nullptr, 0);
}

HRESULT CKRP1Controller::QuietOff(bool burn, bool success) {
  HRESULT hr = S_OK;
  if (success) {
    hr = WriteGroup(kBypassOff, kBypassAddress, nullptr, 0);
    // The byte put back is audioSaved_, which WriteRequest may have replaced, so this is the point
    // where a group 7 request made while quiet reaches the chip.
    if (audioKnown_)
      hr = CloseAfter(hr, [&](bool) { return WriteGroup(burn ? kBurnAudio : kWriteAudio, 0, &audioSaved_, 1); });
    return hr;
  }
  // Never burn on a failed operation, and put back what the part had.
  if (audioKnown_) hr = WriteGroup(kWriteAudio, 0, &audioRead_, 1);
  return CloseAfter(hr, [&](bool) { return WriteGroup(kBypassOff, kBypassAddress, nullptr, 0); });
}

HRESULT CKRP1Controller::Open(Bracket bracket) {
  switch (bracket) {
    case Bracket::kQuiet: return QuietOn();
    case Bracket::kBypass: return WriteGroup(kBypassOn, kBypassAddress, nullptr, 0);
    default: return S_OK;
  }
}

HRESULT CKRP1Controller::Close(Bracket bracket, bool burn, bool success) {
  switch (bracket) {
    case Bracket::kQuiet: return QuietOff(burn, success);
    case Bracket::kBypass: return WriteGroup(kBypassOff, kBypassAddress, nullptr, 0);
    default: return S_OK;
  }
}

HRESULT CKRP1Controller::Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) {
  // Cleared first, so that a failure in any later step leaves the object refusing memory writes
  // and switches.
  initialised_ = false;
  HRESULT hr = MeasureTiming(timing);
  if (FAILED(hr)) return hr;
  BYTE status[4] = {};
  if (FAILED(hr = ReadStatus(status))) return hr;
  LONG top = 0;
  if (FAILED(hr = box().GetTopSpeed(&top))) return hr;
  if (const auto code = SpeedCode(top)) {
    // The code is reversed within its three bits and placed in bits 4 to 6, the BaudRate field as
    // the chip stores it. Code 6 (110) becomes 011, so 0x30 is merged in and the other five bits
    // of the byte are kept.
    status[0] = BYTE((status[0] & 0x8F) | (ReverseBits(std::uint32_t(*code), 3) << 4));
    if (FAILED(hr = WriteGroup(kWriteStatus, 0, status, 2))) return hr;
    // The status write has just changed the link speed, so the first measurement no longer holds.
    // The caller gets the new value.
    if (FAILED(hr = MeasureTiming(timing))) return hr;
  }
  // The five bits are stored reversed, so 0x10 means version 1. This must be set before the
  // ReadMemory call below, which reports it as ControllerVersion.
  controllerVersion_ = LONG(ReverseBits(status[3] & 0x1F, 5));
  if (FAILED(hr = ReadMemory(4, parameters, requests, count))) return hr;
  serial_ = qel::GetParamValue(parameters, u"SerialID");
  hybrid_ = qel::GetParamValue(parameters, u"HybridID");
  mss_ = qel::GetParamValue(parameters, u"MSS") != 0;
  initialised_ = true;
  valid_.fill(std::nullopt);
  return S_OK;
}

bool CKRP1Controller::HasRows(IParameters* parameters, LONG variant) const {
  const MemoryLayout* layout = FindMemoryLayout(controllerClass(), 4, variant);
  return parameters && SUCCEEDED(qel::CheckParameterNames(layout->rows, parameters, layout->count));
}

HRESULT CKRP1Controller::ReadValid(LONG memory, bool* valid) {
  BYTE location[8] = {};
  const HRESULT hr = ReadGroup(kValidGroup, memory * kMemoryStride + kValidOffset, location, 8);
  if (FAILED(hr)) return hr;
  *valid = (location[0] & 1) != 0;
  return S_OK;
}

HRESULT CKRP1Controller::ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) {
  // Memory 4 is let through because Init itself reads it before the object counts as initialised.
  if (memory != 4 && !initialised_) return Fail(kMsgNotInitialized);
  bool quietRequests = false;
  RequestFields fields;
  for (LONG i = 0; i < count && !quietRequests; ++i) {
    const HRESULT hr = ReadRequest(requests, i, &fields, nullptr, 0);
    if (FAILED(hr)) return hr;
    quietRequests = IsQuietRequest(fields);
  }
  // Quiet requests need at least bypass, and quiet mode where the host allows it. Without them
  // bypass is used only if the host wants it during reads.
  const Bracket bracket = quietRequests ? (host().EnableQuietMode() ? Bracket::kQuiet : Bracket::kBypass)
                          : host().EnableBypassDuringRead() ? Bracket::kBypass
                                                            : Bracket::kNone;
  HRESULT hr = Open(bracket);
  if (SUCCEEDED(hr)) hr = ReadBody(memory, parameters, requests, count, quietRequests);
  // Runs after a failed Open too, since QuietOn can fail after it has already changed the audio
  // byte. Reads pass burn as false, so the audio byte is only written back.
  return CloseAfter(hr, [&](bool success) { return Close(bracket, false, success); });
}

HRESULT CKRP1Controller::ReadBody(LONG memory, IParameters* parameters, IRequests* requests, LONG count,
                                  bool quietRequests) {
  RequestFields fields;
  BYTE buffer[kMaxData];
  const bool quietOption = quietRequests && host().EnableQuietMode();
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<IRequest> request;
    HRESULT hr = ReadRequest(requests, i, &fields, request.Out(), 0);
    if (FAILED(hr)) return hr;
    // Relative requests address a settings memory; any other number would
    // land in a foreign part of the chip.
    if (!fields.absolute && (memory < 0 || memory > 3)) return Fail(kMsgNeedAbsoluteAddress);
    const LONG group = fields.address & 0x0F;
    const LONG bytes = GroupBytes(group);
    if (!bytes) return Fail(kMsgInvalidAddress);
    LONG address = fields.subAddress;
    // Groups 0, 4, 8 and 12 are addressed in steps of 64 inside a memory: sub-address 3 of memory
    // 2 becomes 192 | 4096 = 4288. The limit of 31 keeps the first part at 1984 or less, below the
    // stride, so the two parts never overlap.
    if (!fields.absolute && (group & 3) == 0 && address >= 0 && address <= 31)
      address = address * 64 | memory * kMemoryStride;
    std::fill(buffer, buffer + kMaxData, BYTE(0));
    // In quiet mode the chip holds the altered audio byte, so the request gets the one saved by
    // QuietOn.
    if (group == kAudioGroup && quietOption) {
      buffer[0] = audioSaved_;
    } else if (FAILED(hr = ReadGroup(group, address, buffer, bytes))) {
      return hr;
    }
    if (FAILED(hr = StoreRequestData(request.Get(), buffer, kMaxData))) return hr;
  }

  if (memory >= 0 && memory <= 3) {
    bool valid = false;
    const HRESULT hr = ReadValid(memory, &valid);
    if (FAILED(hr)) return hr;
    valid_[memory] = valid;
    qel::SetParamValue(parameters, u"Valid", valid ? 1 : 0);
  } else if (memory == 4) {
    BYTE block[kControlBytes] = {};
    const HRESULT hr = ReadGroup(kControlGroup, 0, block, kControlBytes);
    if (FAILED(hr)) return hr;
    // From here on the block is in normal bit order, which the masks and shifts below expect.
    // Request data above is passed on without this step.
    for (BYTE& b : block) b = Reverse8(b);
    const auto word = [&](int at) { return LONG(block[at] << 8 | block[at + 1]); };
    qel::SetParamValue(parameters, u"MSS", block[0] & 1);
    qel::SetParamValue(parameters, u"BaudRate", (block[0] >> 1) & 7);
    qel::SetParamValue(parameters, u"CurrentTrim", block[0] >> 4);
    qel::SetParamValue(parameters, u"OscTrim", block[1] & 0x1F);
    qel::SetParamValue(parameters, u"BatteryTrim", (block[1] >> 5) & 3);
    qel::SetParamValue(parameters, u"Invalid", block[1] >> 7);
    // The bytes are widened to unsigned first, because shifting a byte of 0x80 or more by 24 would
    // overflow a signed int. A serial with its top bit set becomes a negative LONG, and
    // comparisons elsewhere use the same conversion.
    qel::SetParamValue(
        parameters, u"SerialID",
        LONG(std::uint32_t(block[3]) << 24 | std::uint32_t(block[4]) << 16 | std::uint32_t(block[5]) << 8 | block[6]));
    qel::SetParamValue(parameters, u"HybridID", block[7]);
    qel::SetParamValue(parameters, u"ManID", block[8]);
    qel::SetParamValue(parameters, u"LibraryID", word(9));
    qel::SetParamValue(parameters, u"LibraryVer", word(11));
    qel::SetParamValue(parameters, u"ProductID", word(13));
    if (HasRows(parameters, 1)) {
      qel::SetParamValue(parameters, u"ADCurrentTrim", block[15] & 7);
      qel::SetParamValue(parameters, u"MemChangeTone", (block[15] >> 3) & 1);
      qel::SetParamValue(parameters, u"MemChangeMultiBeep", (block[15] >> 4) & 1);
      qel::SetParamValue(parameters, u"PORTone", (block[15] >> 5) & 1);
      qel::SetParamValue(parameters, u"P3Switch", (block[15] >> 6) & 1);
      qel::SetParamValue(parameters, u"MemDOnly", (block[15] >> 7) & 1);
    }
    qel::SetParamValue(parameters, u"ControllerVersion", controllerVersion_);
    if (HasRows(parameters, 2)) qel::SetParamValue(parameters, u"IsKC157", block[16] >> 7);
  }
  return S_OK;
}

HRESULT CKRP1Controller::WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                                     bool verify) {
  if (!initialised_) return Fail(kMsgNotInitialized);
  HRESULT hr;
  // Guards against the chip having been exchanged since Init. Group 0 at address 0 yields the
  // serial in bytes 3 to 6, the same place as in the control block, and eight bytes are enough to
  // reach it.
  if (host().CheckSerialID()) {
    BYTE block[8] = {};
    if (FAILED(hr = ReadGroup(kValidGroup, 0, block, 8))) return hr;
    for (BYTE& b : block) b = Reverse8(b);
    const LONG serial =
        LONG(std::uint32_t(block[3]) << 24 | std::uint32_t(block[4]) << 16 | std::uint32_t(block[5]) << 8 | block[6]);
    if (serial != serial_) return Fail(kMsgNewDevice);
  }

  // All requests are read up front, so one that cannot be read ends the call before any write
  // reaches the chip.
  std::vector<RequestFields> fields(std::size_t(std::max<LONG>(count, 0)));
  std::vector<com::ComPtr<IRequest>> items(fields.size());
  for (LONG i = 0; i < count; ++i)
    if (FAILED(hr = ReadRequest(requests, i, &fields[i], items[i].Out(), kMaxData))) return hr;

  // Settings this hybrid cannot take are refused before anything is sent.
  const auto hybridIn = [&](std::initializer_list<LONG> hybrids) {
    return std::find(hybrids.begin(), hybrids.end(), hybrid_) != hybrids.end();
  };
  for (const RequestFields& f : fields) {
    if (f.absolute) continue;
    // Data that is too short counts as zero, so a request passes the checks below for bytes it
    // does not carry.
    const auto byte = [&](std::size_t at) { return at < f.data.size() ? f.data[at] : BYTE(0); };
    const bool group7 = (f.address & 0x0F) == kAudioGroup;
    const bool loudAudio = group7 ? (byte(0) & 0x0C) == 0x0C : f.subAddress == 0 && (byte(2) & 0x0C) == 0x0C;
    if (loudAudio && hybridIn({2, 4, 6, 8})) return Fail(kMsgIncompatibleConfiguration, QEL_E_INVALIDCONFIG);
    // Compares the top three bits of byte 16 as a number: 0x5F masks to 0x40 and passes, 0x60 is
    // refused.
    if (f.subAddress == 3 && (byte(16) & 0xE0) > 0x40 && hybridIn({3, 4, 5, 6, 8}))
      return Fail(kMsgIncompatibleConfiguration, QEL_E_INVALIDCONFIG);
  }

  if (memory == 4) {
    const LONG baud = qel::GetParamValue(parameters, u"BaudRate");
    if (!burn && (baud < 0 || baud > 6)) return Fail(kMsgWriteBaudRate);
    if (burn && (baud < 0 || baud > 2)) return Fail(kMsgBurnBaudRate);
  }

  // Despite its name this is also true for every controller version other than 1. It is false only
  // on version 1 when no request has a sub-address above 31, and WriteRequest then changes the
  // command for group 14.
  bool quietRequests = false, audioRequests = false, subAbove31 = controllerVersion_ != 1;
  for (const RequestFields& f : fields) {
    quietRequests = quietRequests || IsQuietRequest(f);
    audioRequests = audioRequests || (f.address & 0x0F) == kAudioGroup;
    subAbove31 = subAbove31 || f.subAddress > 31;
  }
  const Bracket bracket =
      quietRequests ? (host().EnableQuietMode() ? Bracket::kQuiet : Bracket::kBypass) : Bracket::kNone;
  // The version 1 command is the outermost bracket: sent before Open and again after Close, so
  // restoring the audio byte still falls inside it. If the first one fails, neither Open nor Close
  // runs.
  const bool version1Burn = burn && controllerVersion_ == 1;

  hr = version1Burn ? WriteGroup(kVersion1Burn, 0, nullptr, 0) : S_OK;
  if (SUCCEEDED(hr)) {
    hr = Open(bracket);
    if (SUCCEEDED(hr))
      hr = WriteBody(memory, parameters, fields, items, burn, verify, quietRequests, audioRequests, subAbove31);
    hr = CloseAfter(hr, [&](bool success) { return Close(bracket, burn, success); });
  }
  if (version1Burn) hr = CloseAfter(hr, [&](bool) { return WriteGroup(kVersion1Burn, 0, nullptr, 0); });
  return hr;
}

HRESULT CKRP1Controller::WriteBody(LONG memory, IParameters* parameters, const std::vector<RequestFields>& fields,
                                   const std::vector<com::ComPtr<IRequest>>& items, bool burn, bool verify,
                                   bool quietRequests, bool audioRequests, bool subAbove31) {
  HRESULT hr;
  if (burn && memory >= 0 && memory <= 3) {
    const bool valid = qel::GetParamValue(parameters, u"Valid") != 0;
    // An unknown state differs from both true and false, so the first burn after Init writes the
    // pattern unless a read or switch has filled the cache. The cache is updated only once the
    // burn succeeded.
    if (valid_[memory] != valid) {
      const BYTE* pattern = !valid ? kValidClear : controllerVersion_ == 1 ? kValidVersion1 : kValidOther;
      if (FAILED(hr = WriteGroup(kBurnValid, memory * kMemoryStride + kValidOffset, pattern, 16))) return hr;
      valid_[memory] = valid;
    }
    // The switch makes the burned memory the current one. A burn without requests needs it only
    // for a valid memory on version 1; one with quiet or audio requests needs it on every version
    // and is refused if the memory is not valid.
    bool toSwitch = false;
    if (fields.empty()) {
      toSwitch = valid && controllerVersion_ == 1;
    } else if (quietRequests || audioRequests) {
      if (!valid) return Fail(kMsgRegistersNeedValid);
      toSwitch = true;
    }
    // The valid check is skipped because the state was settled just above. An
    // invalid-configuration result comes from the MSS setting and is reported with the message for
    // burning instead of the one for switching.
    if (toSwitch && FAILED(hr = SwitchMemory(memory, true)))
      return hr == QEL_E_INVALIDCONFIG ? Fail(kMsgStaticModeBurn) : hr;
  }

  for (const RequestFields& f : fields)
    if (FAILED(hr = WriteRequest(memory, f, burn, verify, quietRequests, subAbove31))) return hr;

  // The control block goes last, after the requests, because WriteControl keeps byte 2 as it then
  // finds it on the chip.
  if (memory == 4) return WriteControl(parameters, burn);
  return S_OK;
}

HRESULT CKRP1Controller::WriteRequest(LONG memory, const RequestFields& f, bool burn, bool verify, bool quietRequests,
                                      bool subAbove31) {
  const LONG group = f.address & 0x0F;
  if (!burn && (group == 0 || group == 4 || group == 8 || group == 12))
    return Fail(kMsgBurnOnlyAddress, QEL_E_LOCATION);
  // Nothing is sent here: the byte waits in audioSaved_ until QuietOff writes or burns it, because
  // writing it now would end the quiet state early. Empty data keeps the saved byte, and verify
  // does not apply.
  if ((group == kAudioGroup || group == 15) && quietRequests && host().EnableQuietMode()) {
    if (!f.data.empty()) audioSaved_ = f.data[0];
    return S_OK;
  }
  if (!f.absolute && (memory < 0 || memory > 3)) return Fail(kMsgNeedAbsoluteAddress);

  std::vector<BYTE> data(f.data);
  if (controllerVersion_ == 1 && group == 12) {
    // The chip takes this group's byte 32 last.
    data.resize(kMaxData, 0);
    std::vector<BYTE> reordered(data.begin(), data.begin() + 32);
    reordered.insert(reordered.end(), data.begin() + 33, data.end());
    reordered.push_back(data[32]);
    data.swap(reordered);
  }

  // An absolute request carries its own complete command and address, so the burn flag does not
  // alter what is sent for it.
  LONG command = f.address, address = f.subAddress;
  if (!f.absolute) {
    command = group | (burn ? kBurnBit : kWriteBit);
    // This is group 14 with the write bit, and it replaces 0x1E even when burning.
    if (group == 14 && !subAbove31) command = 0x2E;
    if ((group & 2) == 0 && address >= 0 && address <= 31) address = address * 64 | memory * kMemoryStride;
  }
  HRESULT hr;
  const LONG bytes = GroupBytes(group);
  // Address 0 is the start of memory 0, shared with the control data such as the serial number. A
  // request there may change only byte 2, so the chip's current bytes are read and everything else
  // is sent back as it was. WriteControl does the reverse and leaves byte 2 alone.
  if (burn && address == 0 && (group & 2) == 0 && bytes) {
    std::vector<BYTE> chip(std::size_t(bytes), 0);
    if (FAILED(hr = ReadGroup(group, 0, chip.data(), bytes))) return hr;
    if (data.size() > 2) chip[2] = data[2];
    data.swap(chip);
  }
  if (FAILED(hr = WriteGroup(BYTE(command), address, data.data(), LONG(data.size())))) return hr;

  if (verify) {
    std::vector<BYTE> back(std::size_t(std::max<LONG>(bytes, 1)), 0);
    if (!bytes) return Fail(kMsgInvalidAddress);
    if (FAILED(hr = ReadGroup(group, address, back.data(), bytes))) return hr;
    const std::size_t n = std::min(back.size(), data.size());
    bool same = true;
    // Only the low four bits are compared, so 0xF8 read back matches 0x08 sent.
    if (group == kAudioGroup) {
      same = n == 0 || (back[0] & 0x0F) == (data[0] & 0x0F);
    } else if ((group & 2) == 0 && address == 0) {
      same = n <= 2 || back[2] == data[2];
    } else {
      std::size_t from = 0;
      // Relative requests to groups with bit 1 set leave out leading bytes: one at sub-address 1,
      // two at sub-address 11. The rest must match up to the shorter of the two lengths.
      if (!f.absolute && (group & 2)) from = address == 1 ? 1 : address == 11 ? 2 : 0;
      for (std::size_t i = from; i < n; ++i) same = same && back[i] == data[i];
    }
    if (!same) return Fail(kMsgBurnVerifyFailed);
  }
  return S_OK;
}

// Builds the block from the parameters in normal bit order, reverses it, then fills in the bytes
// the parameters do not cover from the chip's copy. The comparisons with that copy let a burn skip
// whatever is unchanged.
HRESULT CKRP1Controller::WriteControl(IParameters* parameters, bool burn) {
  BYTE chip[kControlBytes] = {};
  HRESULT hr = ReadGroup(kControlGroup, 0, chip, kControlBytes);
  if (FAILED(hr)) return hr;

  const auto value = [&](const OLECHAR* name) { return std::uint32_t(qel::GetParamValue(parameters, name)); };
  BYTE block[kControlBytes] = {};
  // CurrentTrim 5, BaudRate 2 and MSS 1 give 0x55, which goes to the chip reversed as 0xAA. Larger
  // values are cut to their field width and cannot spill into a neighbour.
  block[0] = BYTE((value(u"CurrentTrim") & 0x0F) << 4 | (value(u"BaudRate") & 7) << 1 | (value(u"MSS") & 1));
  block[1] = BYTE((value(u"Invalid") & 1) << 7 | (value(u"BatteryTrim") & 3) << 5 | (value(u"OscTrim") & 0x1F));
  const std::uint32_t serial = value(u"SerialID");
  for (int i = 0; i < 4; ++i) block[3 + i] = BYTE(serial >> (24 - 8 * i));
  block[7] = BYTE(value(u"HybridID"));
  block[8] = BYTE(value(u"ManID"));
  const std::uint32_t words[3] = {value(u"LibraryID"), value(u"LibraryVer"), value(u"ProductID")};
  for (int i = 0; i < 3; ++i) {
    block[9 + 2 * i] = BYTE(words[i] >> 8);
    block[10 + 2 * i] = BYTE(words[i]);
  }
  if (HasRows(parameters, 1))
    block[15] = BYTE((value(u"MemDOnly") & 1) << 7 | (value(u"P3Switch") & 1) << 6 | (value(u"PORTone") & 1) << 5 |
                     (value(u"MemChangeMultiBeep") & 1) << 4 | (value(u"MemChangeTone") & 1) << 3 |
                     (value(u"ADCurrentTrim") & 7));
  if (HasRows(parameters, 2)) block[16] = BYTE((value(u"IsKC157") & 1) << 7);
  serial_ = LONG(serial);
  mss_ = (value(u"MSS") & 1) != 0;

  for (BYTE& b : block) b = Reverse8(b);
  // These copies must follow the reversal, as the chip's bytes are already in its own order. Byte
  // 2 belongs to the requests, and bytes 17 to 31 have no parameter.
  block[2] = chip[2];
  std::copy(chip + 17, chip + kControlBytes, block + 17);
  // A part whose hybrid number is 6 keeps it whatever the parameter says. The cached value is then
  // taken from the final byte, so it matches the block being sent.
  if (hybrid_ == 6) block[7] = chip[7];
  hybrid_ = Reverse8(block[7]);

  // A plain write always sends the first two bytes, a burn only if they changed. Byte 0 holds the
  // baud rate, so the timing is measured again before the next frame.
  if (!burn || !std::equal(block, block + 2, chip)) {
    if (FAILED(hr = WriteGroup(kWriteStatus, 0, block, 2))) return hr;
    if (FAILED(hr = MeasureTiming(nullptr))) return hr;
  }
  if (controllerVersion_ != 1 && (!burn || block[15] != chip[15]) &&
      FAILED(hr = WriteGroup(kWriteOptions, 0, block + 15, 1)))
    return hr;
  // The whole block is burned at once, and not at all if it already matches the chip.
  if (burn && !std::equal(block, block + kControlBytes, chip)) return WriteGroup(kBurnControl, 0, block, kControlBytes);
  return S_OK;
}

HRESULT CKRP1Controller::SwitchMemory(LONG memory, bool skipCheck) {
  if (!initialised_) return Fail(kMsgNotInitialized);
  HRESULT hr;
  if (!skipCheck) {
    bool valid = false;
    if (FAILED(hr = ReadValid(memory, &valid))) return hr;
    // The cache has four entries, so a result for any other number is used here but not stored.
    if (memory >= 0 && memory <= 3) valid_[memory] = valid;
    if (!valid) return Fail(kMsgMemoryNotValid, QEL_E_DEVICE);
  }
  BYTE status[4] = {};
  // Reads the status array by reference, so it follows each new ReadStatus. The number sits
  // reversed in the top three bits: 0x40 means memory 2.
  const auto current = [&] { return LONG(Reverse8(status[2]) & 7); };
  if (controllerVersion_ == 1) {
    // Version 1 may need the switch command more than once, so the status is read before each
    // attempt. A memory already in use returns at once, even with MSS set.
    for (int round = 0; round < 4; ++round) {
      if (FAILED(hr = ReadStatus(status))) return hr;
      if (current() == memory) return S_OK;
      if (mss_) return Fail(kMsgStaticModeSwitch, QEL_E_INVALIDCONFIG);
      if (FAILED(hr = WriteGroup(kSwitch, memory * kMemoryStride, nullptr, 0))) return hr;
    }
  } else {
    if (FAILED(hr = ReadStatus(status))) return hr;
    if (current() != memory) {
      if (mss_) return Fail(kMsgStaticModeSwitch, QEL_E_INVALIDCONFIG);
      // Other versions name the target with bit 2 set: memory 2 is sent as 6 * 2048 = 12288.
      if (FAILED(hr = WriteGroup(kSwitch, (memory | 4) * kMemoryStride, nullptr, 0))) return hr;
      // The chip may not answer straight after the switch, so one failed read is forgiven and
      // repeated after a second. Only the second failure is returned.
      if (FAILED(ReadStatus(status))) {
        Sleep(1000);
        if (FAILED(hr = ReadStatus(status))) return hr;
      }
    }
  }
  if (current() != memory) return Fail(kMsgSwitchFailed);
  return S_OK;
}

}  // namespace

// On success the caller's pointer owns the new controller, and whatever it held before is
// destroyed. An unknown class and a failed allocation both leave it null and return E_OUTOFMEMORY.
HRESULT CreateKRP1Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  const ControllerClass* cls = FindControllerClass(u"KRP1");
  out->reset(cls ? new (std::nothrow) CKRP1Controller(*cls, ear, host) : nullptr);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateKC150Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  const ControllerClass* cls = FindControllerClass(u"KC150");
  out->reset(cls ? new (std::nothrow) CKRP1Controller(*cls, ear, host) : nullptr);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Uses a temporary controller that disappears on return, so nothing is cached and the caller still
// has to create and initialise the controller it wants.
HRESULT KC150PartIsKRP1(LONG ear, ModelHost& host, bool* isKRP1) {
  *isKRP1 = false;
  const ControllerClass* cls = FindControllerClass(u"KC150");
  if (!cls) return E_UNEXPECTED;
  CKRP1Controller probe(*cls, ear, host);
  return probe.IsKRP1(isKRP1);
}

}  // namespace kwo
