/*
 * Drives the chip by turning requests into command frames, over a single wire or I2C, with or
 * without CRCs. Init must succeed first: it finds the CRC mode, the identity and the write pauses,
 * rewrites the link settings and does a control read, and the other operations rely on that cached
 * state. Reads set an address and then fetch from it; writes send one frame per request and may
 * read it back. Valid flags and identity fields are cached and patched into outgoing blocks.
 * Single-wire replies land in the shared buffer reply_, so each must be used before the next
 * frame.
 */
#include "kc101/kc101_controller.h"

#include <algorithm>
#include <cstring>

#include "block_bits.h"
#include "controller_factories.h"
#include "crc.h"
#include "paramaccess/paramaccess.h"

namespace kwo {

using namespace kc101;

namespace {

constexpr LONG kFirstReadBytes = 512;
constexpr LONG kMaxRequestBytes = 65536;

// Identity block fields (bits).
constexpr int kHybridFirst = 186, kHybridLast = 193;
constexpr int kLibraryFirst = 194, kLibraryLast = 208;
constexpr int kProductFirst = 209, kProductLast = 216;
constexpr int kManFirst = 217, kManLast = 224;
constexpr int kPreservedFirst = 233, kPreservedLast = 240;
constexpr int kMarkerFirst = 241, kMarkerLast = 248;
// Serial block fields.
constexpr int kSerialFirst = 168, kSerialLast = 199;
constexpr int kTrimBits[3] = {120, 128, 136};
constexpr int kExtraMarkerFirst = 144, kExtraMarkerLast = 151;
// Link block fields.
constexpr int kVersionFirst = 2, kVersionLast = 5;
constexpr int kSpeedFirst = 14, kSpeedLast = 17;
constexpr int kCrcModeBit = 18;

// Pages 31 (valid flags) and 63 (identity) of the page images; the device
// tables above 0x800 have subaddresses that end the same way.
constexpr bool IsValidPage(LONG address) { return address < 0x800 && (address & 0xFC) == 0x7C; }
// The mask drops the two lowest bits, so the read address 0x4FD and the write address 0x4FC both
// count as the identity page.
constexpr bool IsIdentityPage(LONG address) { return address < 0x800 && (address & 0xFC) == 0xFC; }

// The valid flag of memory m in the valid block.
constexpr int ValidBit(LONG m) { return m < 4 ? 255 - int(m) : 51 - int(m); }

// The stored value 192 is reported as hybrid 4, so the comparisons with 4 elsewhere cover both.
LONG HybridFrom(const BYTE* identity) {
  const LONG hybrid = LONG(GetBits(identity, kHybridFirst, kHybridLast));
  return hybrid == 192 ? 4 : hybrid;
}

// For the other hybrids Init sends back the speed field just as it read it from the link block.
bool HybridTakesLinkSpeed(LONG hybrid) {
  return hybrid == 0 || hybrid == 1 || (hybrid >= 4 && hybrid <= 9) || hybrid == 13;
}

// Keeps the first failure's error information while a clean-up step runs.
class KeepErrorInfo {
 public:
  // GetErrorInfo also clears the thread's error object, so the destructor has to put it back.
  KeepErrorInfo() { GetErrorInfo(0, info_.Out()); }
  ~KeepErrorInfo() { SetErrorInfo(0, info_.Get()); }

 private:
  com::ComPtr<IErrorInfo> info_;
};

// A request's fields and all of its bytes, sized from the request itself.
HRESULT TakeRequest(IRequests* requests, LONG index, RequestFields* fields, com::ComPtr<IRequest>* request) {
  HRESULT hr = ReadRequest(requests, index, fields, request->Out(), kFirstReadBytes);
  if (FAILED(hr)) return hr;
  // A full first buffer may mean that more bytes are waiting, so the request is read again with
  // the large limit. A request of exactly 512 bytes is read twice and comes out the same.
  if (LONG(fields->data.size()) == kFirstReadBytes) {
    fields->data.resize(kMaxRequestBytes);
    LONG actual = 0;
    hr = (*request)->GetData(kMaxRequestBytes, fields->data.data(), &actual);
    if (FAILED(hr)) return hr;
    fields->data.resize(std::size_t(std::max<LONG>(actual, 0)));
  }
  return S_OK;
}

}  // namespace

HRESULT CreateKC101Controller(const ControllerClass& cls, LONG ear, ModelHost& host, bool usesI2C,
                              std::unique_ptr<CControllerModel>* out) {
  out->reset(new (std::nothrow) CKC101Controller(cls, ear, host, usesI2C));
  return *out ? S_OK : E_OUTOFMEMORY;
}

CKC101Controller::CKC101Controller(const ControllerClass& cls, LONG ear, ModelHost& host, bool usesI2C)
    : CControllerModel(cls, ear, host), usesI2C_(usesI2C) {}

// The length leaves out the two CRC bytes: an I2C fetch of 32 bytes passes 35 although 37 were
// read. A negative length passes without a check.
HRESULT CKC101Controller::CheckCrc(const BYTE* bytes, LONG length) {
  if (length < 0) return S_OK;
  if (!CheckCrc16(bytes, std::size_t(length))) return Fail(kMsgReplyCrcFailed);
  return S_OK;
}

// Judges a single-wire reply by its first three bytes: 0xD2 0x43 names the model and the third is
// the status. Data are copied only after both checks, so a rejected reply leaves the caller's
// buffer untouched.
HRESULT CKC101Controller::AcceptReply(LONG transfer, BYTE* out, LONG length, bool raw) {
  if (transfer < 3 || reply_[0] != 0xD2 || reply_[1] != 0x43) return Fail(kMsgNotSameModel);
  const BYTE status = reply_[2];
  // Status 0x20 alone is a failure, while 0xA0 passes because the excuse bit is set. Right after a
  // timing measurement the flag is let through as well.
  if ((status & kBadCrcReceived) && !(status & kStatusExcuse) && !timingFresh_) return Fail(kMsgDeviceReceivedBadCrc);
  if (out && length) {
    if (raw)
      std::memcpy(out, reply_.data(), std::size_t(std::min(length, transfer)));
    else
      std::memcpy(out, reply_.data() + 3, std::size_t(length));
  }
  // Only an accepted reply ends the grace given by MeasureTiming, so a reply that fails the checks
  // above leaves it in force.
  timingFresh_ = false;
  return S_OK;
}

// Sends a command without payload and brings back what the part returns. A command with bit 0x10
// only sets the address; otherwise length bytes are fetched, and address 0 means from the address
// set before. That is why most reads here are a pair of calls that must not be separated by other
// frames.
HRESULT CKC101Controller::SendCommand(std::uint8_t command, std::uint16_t address, BYTE* data, LONG length, bool raw,
                                      bool skipCrcCheck) {
  if (length < 0) length = 0;
  if (usesI2C_) {
    if (raw) return Fail(kMsgRawI2CRead);
    if (command & 0x10) {
      BYTE header[5];
      Header(command, address, header);
      if (crcMode_) AppendCrc16(header, 3);
      return box().I2CWrite(ear(), header, crcMode_ ? 5 : 3);
    }
    if (address == 0) {
      const LONG count = length + 3 + (crcMode_ ? 2 : 0);
      reply_.assign(std::size_t(count), 0);
      HRESULT hr = box().I2CRead(ear(), reply_.data(), count);
      if (FAILED(hr)) return hr;
      if (crcMode_ && !skipCrcCheck && FAILED(hr = CheckCrc(reply_.data(), length + 3))) return hr;
      // When i2cAligned_ is false the reply starts with 20 header bits, so the data begin in the
      // middle of byte 2 and must be shifted bit by bit.
      if (data) CopyBits(reply_.data(), i2cAligned_ ? 0 : 20, data, 0, std::size_t(length) * 8);
      return S_OK;
    }
    BYTE request[5] = {BYTE((command & 0x9F) | ((address & 0xE7) << 2)), 0, 0, 0, 0};
    if (crcMode_) AppendCrc16(request, 3);
    HRESULT hr = box().I2CWrite(ear(), request, crcMode_ ? 5 : 1);
    if (FAILED(hr)) return hr;
    const LONG count = length + (crcMode_ ? 2 : 0);
    reply_.assign(std::size_t(std::max<LONG>(count, 1)), 0);
    if (FAILED(hr = box().I2CRead(ear(), reply_.data(), count))) return hr;
    if (data && length) std::memcpy(data, reply_.data(), std::size_t(length));
    return S_OK;
  }

  const LONG frameBytes = raw ? length : 3 + length;
  const LONG withCrc = frameBytes + (crcMode_ ? 2 : 0);
  const bool program = command & 0x10;
  // A fetch in CRC mode clocks 16 more bits: the part's own CRC.
  const LONG transfer = program || !crcMode_ ? withCrc : withCrc + 2;
  // For a 32-byte fetch in CRC mode, 35 frame bytes grow to 37 with the sent CRC and to 39 with
  // the part's own.
  frame_.assign(std::size_t(std::max<LONG>(transfer, 3)), 0);
  reply_.assign(frame_.size(), 0);
  if (raw) {
    if (length) std::memcpy(frame_.data(), data, std::size_t(length));
  } else {
    Header(command, address, frame_.data());
  }
  if (crcMode_) AppendCrc16(frame_.data(), std::size_t(frameBytes));
  const LONG bits = transfer * 8;
  // At most the three header bytes are marked as sent; the rest of the transfer is there to clock
  // the reply in.
  const LONG sent = std::min<LONG>(24, bits);
  HRESULT hr;
  if (program || crcMode_) {
    hr = box().ProgramBits(ear(), frame_.data(), reply_.data(), sent, bits, 0, 0);
  } else {
    Sleep(30);
    hr = box().ExchangeBits(ear(), frame_.data(), reply_.data(), sent, bits);
  }
  if (FAILED(hr)) return hr;
  // The check covers all but the last two bytes, 37 of 39 for a 32-byte fetch. Address commands
  // skip it and rely on the status byte in AcceptReply.
  if (!program && crcMode_ && !skipCrcCheck && FAILED(hr = CheckCrc(reply_.data(), transfer - 2))) return hr;
  return AcceptReply(transfer, data, length, raw);
}

// Sends its frame without a CRC whatever the mode, and leaves the status byte to the caller. Init
// depends on this: a part that expects CRCs answers with the bad-CRC flag, which AcceptReply could
// turn into a failure.
HRESULT CKC101Controller::ReadStatus(BYTE* bytes, LONG count) {
  // The raised count is also the number of bytes copied out, so the caller's buffer needs room for
  // three even when it asks for fewer.
  count = std::max<LONG>(count, 3);
  frame_.assign(std::size_t(count), 0);
  reply_.assign(std::size_t(count), 0);
  Header(kStatus, 0, frame_.data());
  HRESULT hr = box().ExchangeBits(ear(), frame_.data(), reply_.data(), 24, count * 8);
  if (FAILED(hr)) return hr;
  if (reply_[0] != 0xD2 || reply_[1] != 0x43) return Fail(kMsgNotSameModel);
  std::memcpy(bytes, reply_.data(), std::size_t(count));
  return S_OK;
}

// Sends a command with its payload and then waits pauseMs. Over I2C the reply buffer is never
// filled; over the single wire the pause comes before the reply is judged, so it has passed even
// when the reply is refused.
HRESULT CKC101Controller::SendData(std::uint8_t command, std::uint16_t address, const BYTE* data, BYTE* reply,
                                   LONG length, bool raw, DWORD pauseMs) {
  if (length < 0) length = 0;
  const LONG frameBytes = raw ? length : 3 + length;
  if (usesI2C_) {
    std::vector<BYTE> source(std::size_t(frameBytes), 0);
    if (raw) {
      if (length) std::memcpy(source.data(), data, std::size_t(length));
    } else {
      Header(command, address, source.data());
      if (length) std::memcpy(source.data() + 3, data, std::size_t(length));
    }
    std::vector<BYTE> out;
    // For a 32-byte block, 35 source bytes hold 280 bits; 276 are kept, the last four bits stay
    // zero, and the CRC takes bytes 35 and 36.
    if ((command & 0x10) && frameBytes >= 3) {
      // The four bits 1011 are dropped: the data follow the 20 header bits.
      out.assign(std::size_t(frameBytes) + 2, 0);
      CopyBits(source.data(), 0, out.data(), 0, 20);
      CopyBits(source.data(), 24, out.data(), 20, std::size_t(frameBytes) * 8 - 24);
      if (crcMode_) AppendCrc16(out.data(), std::size_t(frameBytes));
      out.resize(std::size_t(frameBytes + (crcMode_ ? 2 : 0)));
    } else if (raw) {
      out = source;
    } else {
      out.assign(std::size_t(1 + length + (crcMode_ ? 4 : 0)), 0);
      // The link write 0x20 to address 0x0001 gives 0x24 as its single header byte.
      out[0] = BYTE(command | (address >> 12) | ((address & 0x0F) << 2));
      if (length) std::memcpy(out.data() + 1, data, std::size_t(length));
      // The CRC also covers two zero bytes after the data: 32 data bytes make a frame of 37, with
      // the CRC in the last two.
      if (crcMode_) AppendCrc16(out.data(), std::size_t(1 + length + 2));
    }
    const HRESULT hr = box().I2CWrite(ear(), out.data(), LONG(out.size()));
    if (FAILED(hr)) return hr;
    Sleep(pauseMs);
    return S_OK;
  }

  const LONG transfer = frameBytes + (crcMode_ ? 2 : 0);
  frame_.assign(std::size_t(std::max<LONG>(transfer, 3)), 0);
  reply_.assign(frame_.size(), 0);
  if (raw) {
    if (length) std::memcpy(frame_.data(), data, std::size_t(length));
  } else {
    Header(command, address, frame_.data());
    if (length) std::memcpy(frame_.data() + 3, data, std::size_t(length));
  }
  if (crcMode_) AppendCrc16(frame_.data(), std::size_t(frameBytes));
  const LONG bits = transfer * 8;
  HRESULT hr = box().ProgramBits(ear(), frame_.data(), reply_.data(), std::min<LONG>(24, bits), bits, 0, 0);
  if (FAILED(hr)) return hr;
  Sleep(pauseMs);
  return AcceptReply(transfer, reply, length, raw);
}

// Does nothing when a raw request has already quieted the part, so that the caller's own sequence
// stays in charge. The three constant bytes equal Header(0x10, 0x3001); the command is still
// passed because its 0x10 bit selects the packed I2C form, which turns 13 00 1B into 13 00 10.
HRESULT CKC101Controller::QuietOn() {
  if (quietByRequests_) return S_OK;
  return SendData(kSetAddress, 0x3001, kQuietOn, nullptr, 3, true, 150);
}

HRESULT CKC101Controller::QuietOff() {
  if (quietByRequests_) return S_OK;
  return SendData(kSetAddress, 0x3000, kQuietOff, nullptr, 3, true, 150);
}

// Reads three bytes without checking them, so bytes needs room for three. The CRC is always
// computed but goes out only in CRC mode.
HRESULT CKC101Controller::ReadI2CStatus(BYTE* bytes) {
  BYTE request[5] = {0x84, 0x00, 0x00, 0, 0};
  AppendCrc16(request, 3);
  HRESULT hr = box().I2CWrite(ear(), request, crcMode_ ? 5 : 1);
  if (FAILED(hr)) return hr;
  return box().I2CRead(ear(), bytes, 3);
}

// Marks the timing as fresh, which makes the next reply pass even with the bad-CRC flag set. The
// timing pointer may be null.
HRESULT CKC101Controller::MeasureTiming(LONG* timing) {
  LONG measured = 0;
  const HRESULT hr = box().MeasureTiming(ear(), &measured);
  if (FAILED(hr)) return hr;
  timingFresh_ = true;
  if (timing) *timing = measured;
  return S_OK;
}

// Length must be 32, 64 or 256: any other value is sent as a 32-byte fetch while the transfer is
// still sized by length.
HRESULT CKC101Controller::FetchBlock(std::uint16_t address, BYTE* out, LONG length) {
  HRESULT hr = SendCommand(kSetAddress, address, nullptr, 0, false, false);
  if (FAILED(hr)) return hr;
  const std::uint8_t fetch = length == 256 ? 0xE0 : length == 64 ? 0xC0 : kFetch32;
  return SendCommand(fetch, 0, out, length, false, false);
}

HRESULT CKC101Controller::ReadSerial(LONG* serial) {
  BYTE block[32] = {};
  const HRESULT hr = FetchBlock(kSerialBlock, block, 32);
  if (FAILED(hr)) return hr;
  *serial = LONG(GetBits(block, kSerialFirst, kSerialLast));
  return S_OK;
}

// Brings the part and the cached state into step. The order matters: the CRC mode must be known
// before the first checked fetch, the identity before the pauses and the memory count, and the
// link settings must be in place before the control read at the end.
HRESULT CKC101Controller::Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) {
  // Cleared first, so that a failure at any later step leaves ReadMemory and WriteMemory refusing
  // ordinary memories.
  initialised_ = false;
  quietByRequests_ = false;
  BYTE link[32] = {};
  HRESULT hr;
  if (!usesI2C_) {
    if (FAILED(hr = MeasureTiming(timing))) return hr;
    BYTE status[3] = {};
    if (FAILED(hr = ReadStatus(status, 3))) return hr;
    Sleep(100);
    timingFresh_ = true;
    // The status frame carried no CRC, so a complaint about a bad one shows that the part is in
    // CRC mode.
    crcMode_ = (status[2] & kBadCrcReceived) != 0;
    if (crcMode_) Sleep(20);
    if (FAILED(hr = SendCommand(kFetch32, kLinkBlock, link, 32, false, false))) return hr;
  } else {
    if (timing) *timing = 0;
    BYTE request[5] = {0x84, 0x00, 0x00, 0, 0};
    // The mode isn't known yet, so this request carries its CRC regardless; bit 18 of the link
    // block then tells the mode.
    AppendCrc16(request, 3);
    if (FAILED(hr = box().I2CWrite(ear(), request, 5))) return hr;
    if (FAILED(hr = box().I2CRead(ear(), link, 32))) return hr;
    crcMode_ = GetBit(link, kCrcModeBit);
  }
  controllerVersion_ = LONG(GetBits(link, kVersionFirst, kVersionLast));
  if (FAILED(hr = SendCommand(kSetAddress, kIdentityRead, nullptr, 0, false, false))) return hr;
  if (usesI2C_) {
    // The probe is copied from bit 0. If it starts with 0xD2 0x43, the reply carries a header and
    // later fetches skip 20 bits; otherwise the data begin at once. The identity fetch below then
    // uses the right offset.
    i2cAligned_ = true;
    BYTE probe[32] = {};
    if (FAILED(hr = SendCommand(kFetch32, 0, probe, 32, false, false))) return hr;
    if (probe[0] == 0xD2 && probe[1] == 0x43) i2cAligned_ = false;
  }
  if (FAILED(hr = SendCommand(kFetch32, 0, identity_.data(), 32, false, false))) return hr;
  hybrid_ = HybridFrom(identity_.data());
  preserved_ = BYTE(GetBits(identity_.data(), kPreservedFirst, kPreservedLast));

  writePause_ = longWritePause_ = 0;
  BYTE serial[32] = {};
  if (FAILED(hr = FetchBlock(kSerialBlock, serial, 32))) return hr;
  const auto trim = [&](int i) { return GetBits(serial, kTrimBits[i], kTrimBits[i] + 7); };
  // Only these early trim values need a pause: hybrid 1 with trims 0, 0, 29 waits 25 ms after
  // writes, with 0, 0, 30 not at all.
  if ((hybrid_ == 5 && trim(0) == 0 && trim(1) == 0 && trim(2) < 36) ||
      (hybrid_ == 1 && trim(0) == 0 && trim(1) == 0 && trim(2) < 30))
    writePause_ = longWritePause_ = 25;
  extraMarker_ = BYTE(GetBits(serial, kExtraMarkerFirst, kExtraMarkerLast));
  // Depends on hybrid_ and extraMarker_, both set above. The count is also the number under which
  // the control memory is read below.
  switchable_ = SixMemories() ? 6 : 4;

  // Link settings: the box's speed over the single wire, where CRCs are
  // dropped; I2C keeps them.
  bool newCrc = true;
  if (!usesI2C_) {
    LONG top = 0;
    if (FAILED(hr = box().GetTopSpeed(&top))) return hr;
    if (HybridTakesLinkSpeed(hybrid_)) SetBits(link, kSpeedFirst, kSpeedLast, std::uint32_t(SpeedCode(top)));
    newCrc = false;
  }
  SetBit(link, kCrcModeBit, newCrc);
  // Goes out in the old CRC mode, since the part changes over only through this write. Over the
  // single wire the timing is then measured again, because the link settings may have changed.
  if (FAILED(hr = SendData(kWriteLink, kLinkBlock, link, nullptr, 32, false, 0))) return hr;
  if (!usesI2C_ && FAILED(hr = MeasureTiming(timing))) return hr;
  crcMode_ = newCrc;

  // initialised_ is still false here; ReadMemory makes an exception for exactly this memory
  // number.
  if (FAILED(hr = ReadMemory(switchable_, parameters, requests, count))) return hr;
  // The control read has just filled these parameters. The serial number kept here is the one
  // WriteMemory compares with later.
  serial_ = qel::GetParamValue(parameters, kSerialID);
  hybrid_ = qel::GetParamValue(parameters, kHybridID);
  if (hybrid_ == 4 || hybrid_ == 6 || hybrid_ == 8) {
    BYTE extra[32] = {};
    if (FAILED(hr = FetchBlock(kExtraBlock, extra, 32))) return hr;
  }
  initialised_ = true;
  return S_OK;
}

HRESULT CKC101Controller::ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) {
  if (memory == 100) return Fail(kMsgLowLevelCommand);
  // Whether this is the control memory is decided by the host's check of the parameters, not by
  // the memory number.
  const bool control =
      memory >= 0 && memory <= 100 && SUCCEEDED(host().CheckParametersAgainstLayout(ear(), parameters, 1));
  if (!initialised_ && memory != switchable_) return Fail(kMsgNotInitialized);

  std::vector<BYTE> validBlock, identityBlock;
  RequestFields fields;
  std::vector<BYTE> buffer;
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<IRequest> request;
    HRESULT hr = ReadRequest(requests, i, &fields, request.Out(), 0);
    if (FAILED(hr)) return hr;
    LONG command = fields.address, address = fields.subAddress;
    if (!fields.absolute) {
      if (memory < 0 || memory >= switchable_) return Fail(kMsgNeedAbsoluteAddress);
      // Moves a relative address into the chosen memory: 0x400 with memory 2 becomes 0x480.
      if (address & 0x400) address |= memory << 6;
      if (!(command & 0x10)) command |= 0x80;
    }
    if (command & 0x10) command &= ~0x80;
    const LONG size = SizeOf(command);
    if (!size) return Fail(kMsgLowLevelCommand);
    buffer.assign(std::size_t(size), 0);
    if ((command & 0x10) || address != 0) {
      // Reading uses the odd address below 0x8000: a request of command 0x30 at 0x400 goes out as
      // command 0x10 at 0x401, followed by fetch 0xA0 at address 0.
      const LONG pointer = address | (((command & 0x10) && !(address & 0x8000)) ? 1 : 0);
      if (FAILED(
              hr = SendCommand(std::uint8_t(command & ~0x60 & 0xFF), std::uint16_t(pointer), nullptr, 0, false, false)))
        return hr;
      if (FAILED(hr = SendCommand(std::uint8_t((command & 0x60) | 0x80), 0, buffer.data(), size, false, false)))
        return hr;
    } else {
      if (FAILED(hr = SendCommand(std::uint8_t(command & 0xFF), std::uint16_t(address), buffer.data(), size, false,
                                  false)))
        return hr;
    }
    if (FAILED(hr = StoreRequestData(request.Get(), buffer.data(), size))) return hr;
    // Keeps blocks that the requests read anyway, so the control part below fetches them only when
    // no request covered them.
    if (size >= 32 && IsValidPage(address)) validBlock.assign(buffer.begin(), buffer.begin() + 32);
    if (size >= 32 && IsIdentityPage(address)) identityBlock.assign(buffer.begin(), buffer.begin() + 32);
  }

  // For an ordinary memory the flag comes from the cache, not from the part.
  if (!control && memory >= 0 && memory < switchable_) qel::SetParamValue(parameters, kValid, valid_[memory] ? 1 : 0);
  if (control) {
    HRESULT hr;
    if (validBlock.empty()) {
      validBlock.assign(32, 0);
      if (FAILED(hr = FetchBlock(kValidRead, validBlock.data(), 32))) return hr;
    }
    // Memories 0 to 3 use bits 255 down to 252, memories 4 and 5 bits 47 and 46. The last two are
    // reported as false unless the part has six memories.
    for (int m = 0; m < 4; ++m) valid_[m] = GetBit(validBlock.data(), ValidBit(m));
    const bool six = SixMemories();
    valid_[4] = six && GetBit(validBlock.data(), ValidBit(4));
    valid_[5] = six && GetBit(validBlock.data(), ValidBit(5));
    if (identityBlock.empty()) {
      identityBlock.assign(32, 0);
      if (FAILED(hr = FetchBlock(kIdentityRead, identityBlock.data(), 32))) return hr;
    }
    std::copy(identityBlock.begin(), identityBlock.end(), identity_.begin());
    qel::SetParamValue(parameters, kHybridID, HybridFrom(identity_.data()));
    qel::SetParamValue(parameters, kLibraryID, LONG(GetBits(identity_.data(), kLibraryFirst, kLibraryLast)));
    qel::SetParamValue(parameters, kProductID, LONG(GetBits(identity_.data(), kProductFirst, kProductLast)));
    qel::SetParamValue(parameters, kManID, LONG(GetBits(identity_.data(), kManFirst, kManLast)));
    qel::SetParamValue(parameters, kControllerVersion, controllerVersion_);
    preserved_ = BYTE(GetBits(identity_.data(), kPreservedFirst, kPreservedLast));
    LONG serial = 0;
    if (FAILED(hr = ReadSerial(&serial))) return hr;
    qel::SetParamValue(parameters, kSerialID, serial);
  }
  return S_OK;
}

// Puts the cached flags over the caller's, so writing this page can't change validity by accident.
// With four memories the bits for 4 and 5 stay as the caller gave them.
void CKC101Controller::PutValidFlags(BYTE* block) const {
  for (int m = 0; m < 4; ++m) SetBit(block, ValidBit(m), valid_[m]);
  if (SixMemories()) {
    SetBit(block, ValidBit(4), valid_[4]);
    SetBit(block, ValidBit(5), valid_[5]);
  }
}

// Takes the IDs from the parameters, but one byte from the last identity read, which so survives a
// rewrite; the marker is always 0xAD.
void CKC101Controller::PutIdentity(BYTE* block, IParameters* parameters) const {
  SetBits(block, kHybridFirst, kHybridLast, std::uint32_t(qel::GetParamValue(parameters, kHybridID)));
  SetBits(block, kLibraryFirst, kLibraryLast, std::uint32_t(qel::GetParamValue(parameters, kLibraryID)));
  SetBits(block, kProductFirst, kProductLast, std::uint32_t(qel::GetParamValue(parameters, kProductID)));
  SetBits(block, kManFirst, kManLast, std::uint32_t(qel::GetParamValue(parameters, kManID)));
  SetBits(block, kPreservedFirst, kPreservedLast, preserved_);
  SetBits(block, kMarkerFirst, kMarkerLast, kIdentityMarker);
}

HRESULT CKC101Controller::WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                                      bool verify) {
  const bool control =
      memory >= 0 && memory <= 100 && SUCCEEDED(host().CheckParametersAgainstLayout(ear(), parameters, 1));
  const bool raw = memory == 100;
  if (raw && burn) return Fail(kMsgLowLevelCommand);
  if (!initialised_) return Fail(kMsgNotInitialized);
  HRESULT hr;
  // If the host asks for it, the serial number is read again, so that a part swapped since Init is
  // refused before anything is written.
  if (host().CheckSerialID()) {
    LONG serial = 0;
    if (FAILED(hr = ReadSerial(&serial))) return hr;
    if (serial != serial_) return Fail(kMsgNewDevice);
  }

  bool registerRequests = false;
  for (LONG i = 0; i < count && !registerRequests; ++i) {
    RequestFields fields;
    if (FAILED(hr = ReadRequest(requests, i, &fields, nullptr, 0))) return hr;
    // Looks for subaddresses below 0x800 with bit 0x200 set: 0x600 counts, 0xE00 doesn't. One such
    // request is enough for the whole call.
    registerRequests = !(fields.subAddress & 0xF800) && (fields.subAddress & 0x200);
  }

  if (burn && memory >= 0 && memory < switchable_ && !control) {
    const bool valid = qel::GetParamValue(parameters, kValid) != 0;
    bool becameValid = false;
    if (valid != valid_[memory]) {
      becameValid = valid;
      valid_[memory] = valid;
      BYTE block[32] = {};
      // The block is read, one bit changed and the block written back, so the other memories'
      // flags and the rest of the page survive.
      if (FAILED(hr = FetchBlock(kValidRead, block, 32))) return hr;
      SetBit(block, ValidBit(memory), valid);
      if (FAILED(hr = SendData(kWriteBlock, kValidWrite, block, nullptr, 32, false, writePause_))) return hr;
    }
    if (registerRequests && !valid) return Fail(kMsgRegistersNeedValid);
    // With no requests RunWrite has nothing to burn and won't switch, so a memory that has just
    // become valid is selected here.
    if (count == 0 && becameValid && !quietByRequests_ && FAILED(hr = SwitchMemory(memory, true))) return hr;
  }

  // Quiet while registers change; whatever happens in between, the part does
  // not stay quiet: QuietOff follows every QuietOn that went out, even one
  // whose reply failed (the part may have taken the frame).
  const bool quiet = !burn && registerRequests && !raw;
  const bool quietSent = quiet && !quietByRequests_;
  hr = quiet ? QuietOn() : S_OK;
  if (SUCCEEDED(hr)) hr = RunWrite(memory, parameters, requests, count, burn, verify, control, raw, registerRequests);
  // A raw sequence's frames are the caller's: QuietOff (by its own rule) only
  // when the whole sequence went through.
  const bool rawQuietOff = raw && !burn && registerRequests && SUCCEEDED(hr);
  if ((quietSent || rawQuietOff) && !quietByRequests_) {
    if (FAILED(hr)) {
      // The first failure is what the caller should see, so QuietOff's result is dropped and its
      // error information overwritten. On success QuietOff's own failure becomes the result.
      KeepErrorInfo keep;
      QuietOff();
    } else {
      hr = QuietOff();
    }
  }
  return hr;
}

HRESULT CKC101Controller::RunWrite(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                                   bool verify, bool control, bool raw, bool registerRequests) {
  HRESULT hr;
  bool identityWritten = false;
  RequestFields fields;
  std::vector<BYTE> reply, readBack;
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<IRequest> request;
    if (FAILED(hr = TakeRequest(requests, i, &fields, &request))) return hr;
    LONG command = fields.address, address = fields.subAddress;
    if (!fields.absolute) {
      if (memory < 0 || memory >= switchable_) return Fail(kMsgNeedAbsoluteAddress);
      if (address & 0x400) address |= memory << 6;
      // Bit 0x200 separates registers from stored memory. For memory 1, address 0x600 becomes
      // 0x640, and a burn clears the bit to give 0x440.
      if (burn) address &= ~0x200;
      if (!(command & 0x10)) command |= 0x80;
    }
    if (command & 0x10) command &= ~0x80;
    std::vector<BYTE>& data = fields.data;
    const LONG length = LONG(data.size());
    // The request's bytes are patched before sending, so the verify below compares with what
    // really went out.
    if (!raw && length >= 32 && IsValidPage(address)) PutValidFlags(data.data());
    if (!raw && length >= 32 && IsIdentityPage(address)) {
      PutIdentity(data.data(), parameters);
      identityWritten = true;
    }
    const LONG area = address & 0xF800;
    // The area is the top five address bits: 0x3A10 falls in 0x3800. Hybrid 13 uses the ordinary
    // pause there too.
    const DWORD pause = (hybrid_ != 13 && (area == 0x3800 || area == 0x4800)) ? longWritePause_ : writePause_;
    if (raw) {
      reply.assign(data.size(), 0);
      if (FAILED(hr = SendData(std::uint8_t(command & 0xFF), std::uint16_t(address), data.data(), reply.data(), length,
                               true, pause)))
        return hr;
      // Raw frames may quiet the part themselves: 13 00 1B sets the flag and 13 00 0B clears it.
      // While it is set, QuietOn and QuietOff send nothing.
      if (length >= 3 && data[0] == kQuietOn[0] && data[1] == kQuietOn[1]) {
        if (data[2] == kQuietOn[2]) quietByRequests_ = true;
        if (data[2] == kQuietOff[2]) quietByRequests_ = false;
      }
      // I2C writes return no reply, so the request keeps its bytes there.
      if (!usesI2C_ && FAILED(hr = StoreRequestData(request.Get(), reply.data(), length))) return hr;
      continue;
    }
    if (FAILED(hr = SendData(std::uint8_t(command & 0xFF), std::uint16_t(address), data.data(), nullptr, length, false,
                             pause)))
      return hr;
    const LONG size = SizeOf(command);
    if (verify && size) {
      // Reads back from stored memory at the odd address, 0x441 for a burn to 0x440. Only the
      // bytes that both the block and the request have are compared.
      const LONG pointer = (address | 1) & ~0x200;
      readBack.assign(std::size_t(size), 0);
      if (FAILED(
              hr = SendCommand(std::uint8_t(command & ~0x60 & 0xFF), std::uint16_t(pointer), nullptr, 0, false, false)))
        return hr;
      if (FAILED(hr = SendCommand(std::uint8_t((command & 0x60) | 0x80), 0, readBack.data(), size, false, false)))
        return hr;
      const std::size_t compared = std::size_t(std::min(size, length));
      if (!std::equal(readBack.begin(), readBack.begin() + compared, data.begin())) return Fail(kMsgBurnVerifyFailed);
    }
  }
  // The burn went to stored memory instead of the registers, so the part is told to switch to that
  // memory afterwards.
  if (registerRequests && burn && !control && FAILED(hr = SwitchMemory(memory, true))) return hr;
  // Without a request for the identity page the new IDs would be lost, so the cached block is
  // patched and written. The cache takes the change only once the write succeeded.
  if (burn && control && !identityWritten) {
    std::array<BYTE, 32> block = identity_;
    PutIdentity(block.data(), parameters);
    if (FAILED(hr = SendData(kWriteBlock, kIdentityWrite, block.data(), nullptr, 32, false, writePause_))) return hr;
    identity_ = block;
  }
  return S_OK;
}

HRESULT CKC101Controller::SwitchMemory(LONG memory, bool skipCheck) {
  HRESULT hr;
  // The flag is read from the part and refreshes the cache, so a memory made invalid elsewhere is
  // refused.
  if (!skipCheck && memory >= 0 && memory < switchable_) {
    BYTE block[32] = {};
    if (FAILED(hr = FetchBlock(kValidRead, block, 32))) return hr;
    valid_[memory] = GetBit(block, ValidBit(memory));
    if (!valid_[memory]) return Fail(kMsgMemoryNotValid, QEL_E_DEVICE);
  }
  // Memory 2 gives address 0x4080 and the frame 14 08 0B. The 600 ms pause follows before any
  // other frame.
  return SendData(kSetAddress, std::uint16_t(kSwitchBase + 64 * memory), nullptr, nullptr, 0, false, 600);
}

}  // namespace kwo
