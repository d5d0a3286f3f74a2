// CKC120Controller: the KC120 controller chip at frame level. Frames are a
// 3-byte header (6-bit command, 10-bit address in reversed bit order, 0x7D),
// answered by D2 82 and a status byte; in CRC mode the part adds a CRC-8 over
// the interleaved sent and received bits. Memories 0-3 hold eight 4-bit
// settings "R1" to "R8"; memory 4 is the control memory.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "block_bits.h"
#include "controller_factories.h"
#include "controller_models.h"
#include "kc155.h"
#include "model_support.h"
#include "paramaccess/paramaccess.h"

namespace kwo {
namespace {

// Pages.
constexpr LONG kConfigPage = 124;
// The link page is read at an odd address and written at the even one below it: 128 | 1 = 129.
// ResolveRequest and the verification in WriteRequests derive read addresses by the same rule.
constexpr LONG kLinkReadPage = 129;
constexpr LONG kLinkWritePage = 128;
constexpr LONG kControlPage = 120;
// Access and quiet commands (0x12) and their addresses.
constexpr BYTE kAccessCommand = 0x12;
constexpr LONG kAccessOpen = 66, kAccessClose = 67;
constexpr LONG kQuietOn = 32, kQuietOff = 33;
// Command codes.
constexpr BYTE kReadConfig = 0x31;
constexpr BYTE kReadLink = 0x32;
constexpr BYTE kWriteLink = 0x02;
constexpr BYTE kBurnControl = 0x01;
constexpr BYTE kFetch = 0x20;
constexpr BYTE kStatusFrame[3] = {0xA0, 0x00, 0x7D};
constexpr BYTE kFirmwareFrame[3] = {0xFC, 0x00, 0x7D};
constexpr BYTE kSelectionFrame[3] = {0xF8, 0x00, 0x7D};
// Raw frames of the resistor memories; the second byte is the memory number reversed.
constexpr BYTE kReadResistors = 0xFA;
// A complete first byte, unlike kReadConfig, which has the same value but is a 6-bit command.
// Exchange shifts that one left by two, so it goes out as 0xC4.
constexpr BYTE kBurnResistors = 0x31;
constexpr BYTE kWriteWorking = 0x3E;
constexpr BYTE kSelectMemory = 0xF4;
constexpr BYTE kFrameEnd = 0x7D;

constexpr BYTE kAck0 = 0xD2, kAck1 = 0x82;
// Tested in the third reply byte. It decides in InitSteps whether CRC mode starts, and in
// CheckReply whether a particular reply is checked.
constexpr BYTE kStatusCrc = 0x20;
constexpr LONG kPageBytes = 32;
// Room for the 3 header bytes and one page of 32.
constexpr LONG kMaxRawReadBytes = 35;
// Two gap bits and the 8 bits of the CRC.
constexpr LONG kCrcBits = 10;

// Control page fields (bits).
constexpr int kHybridFirst = 0, kHybridLast = 7;
constexpr int kManFirst = 8, kManLast = 17;
// The library number is split: its low byte sits here and its high byte at bits 66 to 73, behind
// the serial number. Both ends of these ranges are inclusive.
constexpr int kLibraryLowFirst = 18, kLibraryLowLast = 25;
constexpr int kProductFirst = 26, kProductLast = 33;
constexpr int kSerialFirst = 34, kSerialLast = 65;
constexpr int kLibraryHighFirst = 66, kLibraryHighLast = 73;
// Configuration and link pages.
constexpr int kConfigFirst = 48, kConfigLast = 56;
constexpr int kSpeedFirst = 14, kSpeedLast = 17;
constexpr int kLinkFlagBit = 175;

// The position gives the place in the page: entry r occupies bits 4r to 4r + 3.
constexpr const OLECHAR* kSettingNames[8] = {u"R1", u"R2", u"R3", u"R4", u"R5", u"R6", u"R7", u"R8"};

// Reverses all eight bits, so memories 0 to 3 become 0x00, 0x80, 0x40 and 0xC0.
constexpr BYTE ReversedMemory(LONG memory) { return BYTE(ReverseBits(std::uint32_t(memory) & 0xFF, 8)); }

// Transfers pass through Exchange, which builds the frame and checks the reply; SendCommand and
// SendData are its reading and writing fronts. A page read takes two frames, one to select the
// page and a Fetch to collect it. Init has to succeed first: it sets the mode bits and serial
// number that later calls use. Memory 100 stands for raw frames and needs no initialisation. Where
// requests are sent, BeginAccess and EndAccess enclose them, and the closing frames go out on
// failure too.
class CKC120Controller final : public CControllerModel {
 public:
  CKC120Controller(const ControllerClass& cls, LONG ear, ModelHost& host) : CControllerModel(cls, ear, host) {}

  HRESULT Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) override;
  HRESULT MeasureTiming(LONG* timing) override;
  HRESULT ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) override;
  HRESULT WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                      bool verify) override;
  HRESULT SwitchMemory(LONG memory, bool skipCheck) override;

 private:
  // The quiet flags of BeginAccess and EndAccess: quiet requests with the
  // quiet-mode option on, and without it.
  struct QuietFlags {
    bool withOption = false;
    bool withoutOption = false;
    bool Any() const { return withOption || withoutOption; }
  };

  // A command frame and its reply: the 24 header bits (a raw frame's first
  // three bytes) are driven, the rest clock the answer. `out` receives
  // `length` data bytes (raw: `length` is the frame's size and `out` the
  // whole reply).
  HRESULT SendCommand(BYTE command, LONG address, const BYTE* rawFrame, BYTE* out, LONG length, bool raw);
  HRESULT ReadStatus(BYTE* out, LONG count);
  // A frame carrying data, driven whole; `out` as in SendCommand.
  HRESULT SendData(BYTE command, LONG address, const BYTE* data, BYTE* out, LONG length, bool raw);
  HRESULT CheckCrc(const BYTE* sent, const BYTE* received, LONG count);
  HRESULT BeginAccess(bool hasRequests, QuietFlags quiet);
  HRESULT EndAccess(bool hasRequests, QuietFlags quiet);
  HRESULT ReadFirmwareCode(BYTE* code);

  HRESULT CheckReply(const BYTE* sent, const BYTE* reply, LONG frameBytes);
  // One transfer: `bytes` is the raw frame (raw) or the data behind the
  // header (a program frame); an exchange drives only the first 24 bits.
  HRESULT Exchange(BYTE command, LONG address, const BYTE* bytes, LONG frameBytes, bool program, BYTE* out, LONG length,
                   bool raw);
  HRESULT Fetch(BYTE* page);
  HRESULT ReadPage(BYTE command, LONG page, BYTE* out);
  HRESULT ReadControlPage(BYTE* page);
  HRESULT InitSteps(IParameters* parameters, IRequests* requests, LONG count, LONG* timing, bool* accessOpen);
  HRESULT ScanQuiet(IRequests* requests, LONG count, QuietFlags* quiet);
  HRESULT ReadRequests(LONG memory, IRequests* requests, LONG count, bool raw);
  HRESULT WriteRequests(LONG memory, IRequests* requests, LONG count, bool burn, bool verify, bool raw);
  HRESULT ResolveRequest(LONG memory, LONG* command, LONG* address, const RequestFields& fields, bool reading);
  HRESULT CheckSettingRows(IParameters* parameters);
  HRESULT WriteSettings(LONG memory, IParameters* parameters, bool burn);
  // Adds the mode found by InitSteps and keeps the result within 6 bits. With modeBits_ at 8, 0x31
  // becomes 0x39; with 0 it stays unchanged. The result means something only once the status has
  // been read.
  BYTE Mode(BYTE command) const { return BYTE((command | modeBits_) & 0x3F); }

  // Serial number of the part last initialised or burned. WriteMemory compares it with the
  // connected part when the host asks for that check.
  LONG serial_ = 0;
  LONG hybrid_ = 0;
  LONG controllerVersion_ = 0;
  // Either 0 or 8. At 0, access has to be opened before requests and closed after them, and
  // commands with bit 0x04 are refused.
  BYTE modeBits_ = 0;
  // While set, transfers are 10 bits longer. InitSteps turns it on from the status and off again
  // after the link write.
  bool crcMode_ = false;
  // Working buffers of the latest transfer. SendData still reads reply_ after Exchange returns, so
  // no other transfer may come between.
  std::vector<BYTE> frame_, reply_;
};

// The box is measured even when the caller passes null and wants no number. On failure the
// caller's value is left untouched.
HRESULT CKC120Controller::MeasureTiming(LONG* timing) {
  LONG measured = 0;
  const HRESULT hr = box().MeasureTiming(ear(), &measured);
  if (FAILED(hr)) return hr;
  if (timing) *timing = measured;
  return S_OK;
}

// The KC155's check: the part's CRC byte starts two bits after the frame.
HRESULT CKC120Controller::CheckCrc(const BYTE* sent, const BYTE* received, LONG count) {
  if (!kc155::ReplyCrcHolds(sent, received, std::size_t(count))) return Fail(kMsgReplyCrcFailed);
  return S_OK;
}

HRESULT CKC120Controller::CheckReply(const BYTE* sent, const BYTE* reply, LONG frameBytes) {
  // The first two bytes tell whether the expected model answered. The CRC is checked only if CRC
  // mode is on and this reply's own status bit announces one, so a reply without that bit passes
  // on its first two bytes alone.
  if (reply[0] != kAck0 || reply[1] != kAck1) return Fail(kMsgNotSameModel);
  if (crcMode_ && (reply[2] & kStatusCrc)) return CheckCrc(sent, reply, frameBytes);
  return S_OK;
}

HRESULT CKC120Controller::Exchange(BYTE command, LONG address, const BYTE* bytes, LONG frameBytes, bool program,
                                   BYTE* out, LONG length, bool raw) {
  // At least three bytes, because CheckReply reads reply bytes 0 to 2 and the clearing below
  // starts at byte 3.
  frameBytes = std::max<LONG>(frameBytes, 3);
  // A page frame has 35 bytes, thus 280 bits. With a CRC it has 290, and the rounding below gives
  // buffers of 37 bytes.
  const LONG bits = frameBytes * 8 + (crcMode_ ? kCrcBits : 0);
  const std::size_t size = std::size_t((bits + 7) / 8);
  frame_.assign(size, 0);
  reply_.assign(size, 0);
  if (raw) {
    if (bytes && length > 0) std::memcpy(frame_.data(), bytes, std::size_t(std::min(length, frameBytes)));
  } else {
    // The reversed address is split over two bytes. Address 129 reverses to 0x204, so command 0x32
    // gives 0xCA (0xC8 plus the top two bits, 2), then 0x04 and the end byte.
    const std::uint32_t reversed = ReverseBits(std::uint32_t(address) & 0x3FF, 10);
    frame_[0] = BYTE(((command & 0x3F) << 2) | ((reversed >> 8) & 3));
    frame_[1] = BYTE(reversed & 0xFF);
    frame_[2] = kFrameEnd;
    if (program && bytes && length > 0) std::memcpy(frame_.data() + 3, bytes, std::size_t(length));
  }
  HRESULT hr = program ? box().ProgramBits(ear(), frame_.data(), reply_.data(), 24, bits, 0, 0)
                       : box().ExchangeBits(ear(), frame_.data(), reply_.data(), 24, bits);
  if (FAILED(hr)) return hr;
  // What the part saw of an exchange: the header, then undriven (zero) bits.
  if (!program) std::fill(frame_.begin() + 3, frame_.end(), BYTE(0));
  if (FAILED(hr = CheckReply(frame_.data(), reply_.data(), frameBytes))) return hr;
  // Reached only after the reply was accepted, so a rejected reply leaves the caller's buffer as
  // it was. Raw callers get the reply from its first byte, others only the data behind the header.
  if (out && length > 0) {
    if (raw)
      std::memcpy(out, reply_.data(), std::size_t(std::min(length, frameBytes)));
    else
      std::memcpy(out, reply_.data() + 3, std::size_t(length));
  }
  return S_OK;
}

HRESULT CKC120Controller::SendCommand(BYTE command, LONG address, const BYTE* rawFrame, BYTE* out, LONG length,
                                      bool raw) {
  length = std::max<LONG>(length, 0);
  // A raw length already counts the header, any other length gets 3 bytes added. With a length of
  // 0 just the header is exchanged, which is how pages are selected and access is switched.
  return Exchange(command, address, rawFrame, raw ? length : length + 3, false, out, length, raw);
}

HRESULT CKC120Controller::SendData(BYTE command, LONG address, const BYTE* data, BYTE* out, LONG length, bool raw) {
  length = std::max<LONG>(length, 0);
  // Passes no output buffer and copies from reply_ below instead, after Exchange has accepted the
  // reply.
  HRESULT hr = Exchange(command, address, data, raw ? length : length + 3, true, nullptr, length, raw);
  if (FAILED(hr)) return hr;
  if (out && length > 0) {
    if (raw)
      std::memcpy(out, reply_.data(), std::size_t(std::min<LONG>(length, LONG(reply_.size()))));
    else
      std::memcpy(out, reply_.data() + 3, std::size_t(length));
  }
  return S_OK;
}

// The reply holds the two model bytes and then the status, so the status is out[2]. The count is
// clamped to 0 to 3, and anything beyond in the caller's buffer stays as it was.
HRESULT CKC120Controller::ReadStatus(BYTE* out, LONG count) {
  BYTE reply[3] = {};
  const HRESULT hr = SendCommand(0, 0, kStatusFrame, reply, 3, true);
  if (FAILED(hr)) return hr;
  std::memcpy(out, reply, std::size_t(std::clamp<LONG>(count, 0, 3)));
  return S_OK;
}

// Collects the page chosen by the frame before it, so nothing may be sent between the two. The
// buffer must hold 32 bytes.
HRESULT CKC120Controller::Fetch(BYTE* page) { return SendCommand(kFetch, 0, nullptr, page, kPageBytes, false); }

// If the selecting frame fails there is no fetch, since the part could then answer with a
// different page.
HRESULT CKC120Controller::ReadPage(BYTE command, LONG page, BYTE* out) {
  const HRESULT hr = SendCommand(command, page, nullptr, nullptr, 0, false);
  return FAILED(hr) ? hr : Fetch(out);
}

HRESULT CKC120Controller::ReadControlPage(BYTE* page) { return ReadPage(Mode(kReadConfig), kControlPage, page); }

HRESULT CKC120Controller::BeginAccess(bool hasRequests, QuietFlags quiet) {
  HRESULT hr = S_OK;
  // Opening is needed only with modeBits_ at 0, which is also why the command goes out without
  // Mode. If quiet mode then fails to start, the access stays open, and callers therefore run
  // EndAccess even after a failure here.
  if (hasRequests && modeBits_ == 0 &&
      FAILED(hr = SendCommand(kAccessCommand, kAccessOpen, nullptr, nullptr, 0, false)))
    return hr;
  if (quiet.Any()) hr = SendCommand(Mode(kAccessCommand), kQuietOn, nullptr, nullptr, 0, false);
  return hr;
}

// Both closing frames go out even when the first fails, so that the part
// is not left quiet.
HRESULT CKC120Controller::EndAccess(bool hasRequests, QuietFlags quiet) {
  HRESULT hr = S_OK;
  // Has to mirror the condition in BeginAccess, or an opened access would stay open.
  if (hasRequests && modeBits_ == 0) hr = SendCommand(kAccessCommand, kAccessClose, nullptr, nullptr, 0, false);
  if (quiet.Any())
    hr = CloseAfter(hr, [&](bool) { return SendCommand(Mode(kAccessCommand), kQuietOff, nullptr, nullptr, 0, false); });
  return hr;
}

HRESULT CKC120Controller::ReadFirmwareCode(BYTE* code) {
  HRESULT hr = SendCommand(0, 0, kFirmwareFrame, nullptr, 3, true);
  if (FAILED(hr)) return hr;
  Sleep(20);
  BYTE page[kPageBytes] = {};
  if (FAILED(hr = Fetch(page))) return hr;
  *code = BYTE(GetBits(page, 0, 7));
  return S_OK;
}

HRESULT CKC120Controller::Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) {
  // Cleared first, so that a failed attempt leaves the object refusing writes and reads of
  // memories 0 to 3 until Init succeeds.
  initialised_ = false;
  bool accessOpen = false;
  HRESULT hr = InitSteps(parameters, requests, count, timing, &accessOpen);
  // The access opened at 66 is closed at 67 on every path.
  if (accessOpen)
    hr = CloseAfter(hr, [&](bool) { return SendCommand(kAccessCommand, kAccessClose, nullptr, nullptr, 0, false); });
  if (FAILED(hr)) return hr;

  // The caller gets the first measurement; this one only retimes the box.
  if (FAILED(hr = MeasureTiming(nullptr))) return hr;
  // Fills the parameters from the control memory, which ReadMemory permits before initialised_ is
  // set. The serial number below comes from these parameters, so this order matters.
  if (FAILED(hr = ReadMemory(4, parameters, requests, count))) return hr;
  serial_ = qel::GetParamValue(parameters, u"SerialID");
  hybrid_ = qel::GetParamValue(parameters, u"HybridID");
  initialised_ = true;
  return S_OK;
}

// Finds out how the part communicates before sending commands that depend on it: timing, status,
// access, configuration, firmware, and last the link settings. accessOpen tells Init whether a
// closing frame is due, whatever step fails.
HRESULT CKC120Controller::InitSteps(IParameters* parameters, IRequests* requests, LONG count, LONG* timing,
                                    bool* accessOpen) {
  HRESULT hr = MeasureTiming(timing);
  if (FAILED(hr)) return hr;
  // An earlier attempt may have stopped with CRC mode on. Without this reset the status frame
  // would be 34 bits long instead of 24.
  crcMode_ = false;
  BYTE status[3] = {};
  if (FAILED(hr = ReadStatus(status, 3))) return hr;
  // The low four bits arrive in reversed order: 0001 stands for 8.
  controllerVersion_ = LONG(ReverseBits(status[2] & 0x0F, 4));
  modeBits_ = (status[2] & 0x80) ? 0 : 8;
  crcMode_ = (status[2] & kStatusCrc) != 0;
  if (crcMode_) Sleep(20);

  // The flag is set before the frame goes out, because the part may have opened access even if its
  // reply is lost.
  if (modeBits_ == 0) {
    *accessOpen = true;
    if (FAILED(hr = SendCommand(kAccessCommand, kAccessOpen, nullptr, nullptr, 0, false))) return hr;
  }
  Sleep(20);
  if (FAILED(hr = SendCommand(Mode(kReadConfig), kConfigPage, nullptr, nullptr, 0, false))) return hr;
  Sleep(20);
  BYTE config[kPageBytes] = {};
  if (FAILED(hr = Fetch(config))) return hr;
  Sleep(20);

  BYTE firmware = 0;
  if (FAILED(hr = ReadFirmwareCode(&firmware))) return hr;
  // Both conditions are needed to refuse the part. With the configuration field at 2, firmware
  // code 155 is refused and 156 accepted; any other field value passes whatever the firmware.
  if (GetBits(config, kConfigFirst, kConfigLast) == 2 && firmware <= 155) return Fail(kMsgIncompatibleConfiguration);

  BYTE link[kPageBytes] = {};
  // The page is read, changed in two places and written back whole, so the other link settings
  // keep their values.
  if (FAILED(hr = ReadPage(Mode(kReadLink), kLinkReadPage, link))) return hr;
  LONG top = 0;
  if (FAILED(hr = box().GetTopSpeed(&top))) return hr;
  SetBits(link, kSpeedFirst, kSpeedLast, std::uint32_t(kc155::SpeedCode(top)));
  SetBit(link, kLinkFlagBit, false);
  // This frame still goes out in the old mode, with a CRC if one was in use; the mode changes only
  // afterwards.
  hr = SendData(Mode(kWriteLink), kLinkWritePage, link, nullptr, kPageBytes, false);
  // The new link settings run without CRCs, whether or not the reply came back.
  crcMode_ = false;
  return hr;
}

// Looks for a single request that calls for quiet and stops at the first. With address 0x02,
// sub-address 130 counts because its low seven bits are 2, while 22 does not. It runs before any
// access is opened, so an unreadable request fails without a frame having been sent.
HRESULT CKC120Controller::ScanQuiet(IRequests* requests, LONG count, QuietFlags* quiet) {
  bool quietRequests = false;
  RequestFields fields;
  for (LONG i = 0; i < count && !quietRequests; ++i) {
    const HRESULT hr = ReadRequest(requests, i, &fields, nullptr, 0);
    if (FAILED(hr)) return hr;
    quietRequests = (fields.address & 0x02) && !(fields.address & 0x04) && (fields.subAddress & 0x7F) < 22;
  }
  const bool option = host().EnableQuietMode();
  // At most one of the two flags is set. Without a quiet request both are false and no quiet
  // frames are sent.
  quiet->withOption = quietRequests && option;
  quiet->withoutOption = quietRequests && !option;
  return S_OK;
}

HRESULT CKC120Controller::ResolveRequest(LONG memory, LONG* command, LONG* address, const RequestFields& fields,
                                         bool reading) {
  *command = fields.address;
  *address = fields.subAddress;
  if (!fields.absolute) {
    // A relative request needs one of the four settings memories. Raw requests under memory 100
    // and requests to memory 4 must therefore be absolute.
    if (memory < 0 || memory > 3) return Fail(kMsgNeedAbsoluteAddress);
    // Each memory has its own block of 128 addresses: sub-address 5 in memory 2 becomes 261.
    if (fields.address & 0x01) *address |= memory * 128;
    // Turns a write command into its reading form. Command 0x02 at 128 becomes 0x22 at 129, and
    // ReadRequests adds 0x10, which gives the 0x32 that InitSteps uses for the link page.
    if (reading) {
      *command |= 0x20;
      if (fields.address & 0x02) *address |= 1;
    }
  }
  // Applies to absolute requests as well.
  if ((fields.address & 0x04) && modeBits_ != 8) return Fail(kMsgIncompatibleCommand);
  return S_OK;
}

// Requests run in order and the first failure ends the loop; results stored by then stay in their
// requests. A raw request gets the whole reply, header included, while the others get 32 bytes.
HRESULT CKC120Controller::ReadRequests(LONG memory, IRequests* requests, LONG count, bool raw) {
  RequestFields fields;
  std::vector<BYTE> buffer;
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<IRequest> request;
    HRESULT hr = ReadRequest(requests, i, &fields, request.Out(), raw ? kMaxRawReadBytes : 0);
    if (FAILED(hr)) return hr;
    LONG command = 0, address = 0;
    if (FAILED(hr = ResolveRequest(memory, &command, &address, fields, true))) return hr;
    if (raw) {
      const LONG length = LONG(fields.data.size());
      buffer.assign(std::size_t(std::max<LONG>(length, 3)), 0);
      if (FAILED(hr = SendCommand(0, 0, fields.data.data(), buffer.data(), length, true))) return hr;
      if (FAILED(hr = StoreRequestData(request.Get(), buffer.data(), length))) return hr;
      continue;
    }
    buffer.assign(kPageBytes, 0);
    if (fields.address & 0x10) {
      // A status read: only bit 7 of the first byte carries a status bit,
      // taken from a status byte the 3-byte read does not fill (so 0).
      if (FAILED(hr = SendCommand(Mode(BYTE(command)), address, nullptr, nullptr, 0, false))) return hr;
      BYTE status[4] = {};
      if (FAILED(hr = ReadStatus(status, 3))) return hr;
      buffer[0] = BYTE(status[3] & 0x80);
    } else if (FAILED(hr = ReadPage(Mode(BYTE(command | 0x10)), address, buffer.data()))) {
      return hr;
    }
    if (FAILED(hr = StoreRequestData(request.Get(), buffer.data(), kPageBytes))) return hr;
  }
  return S_OK;
}

HRESULT CKC120Controller::CheckSettingRows(IParameters* parameters) {
  // Variant 1 is the one that names R1 to R8; variant 0 has no rows to compare with. A null
  // parameter set is refused before its names are looked at.
  const MemoryLayout* layout = FindMemoryLayout(controllerClass(), 0, 1);
  if (!parameters || FAILED(qel::CheckParameterNames(layout->rows, parameters, layout->count)))
    return Fail(kMsgWrongStructure);
  return S_OK;
}

HRESULT CKC120Controller::ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) {
  const bool raw = memory == 100;
  // Memory 4 is exempt because Init reads it before it sets initialised_.
  if (!raw && memory != 4 && !initialised_) return Fail(kMsgNotInitialized);
  HRESULT hr;
  if (raw) return ReadRequests(memory, requests, count, true);

  QuietFlags quiet;
  if (FAILED(hr = ScanQuiet(requests, count, &quiet))) return hr;
  hr = BeginAccess(count > 0, quiet);
  if (SUCCEEDED(hr)) hr = ReadRequests(memory, requests, count, false);
  // Runs even if BeginAccess failed halfway, and the page reads below come after the access has
  // been closed.
  hr = CloseAfter(hr, [&](bool) { return EndAccess(count > 0, quiet); });
  if (FAILED(hr)) return hr;

  if (memory == 4) {
    BYTE page[kPageBytes] = {};
    if (FAILED(hr = ReadControlPage(page))) return hr;
    // The high byte is moved up and joined with the low one: 0x12 and 0x34 give 0x1234.
    const LONG library = LONG(GetBits(page, kLibraryHighFirst, kLibraryHighLast) << 8 |
                              GetBits(page, kLibraryLowFirst, kLibraryLowLast));
    qel::SetParamValue(parameters, u"HybridID", LONG(GetBits(page, kHybridFirst, kHybridLast)));
    qel::SetParamValue(parameters, u"ManID", LONG(GetBits(page, kManFirst, kManLast)));
    qel::SetParamValue(parameters, u"LibraryID", library);
    qel::SetParamValue(parameters, u"ProductID", LONG(GetBits(page, kProductFirst, kProductLast)));
    qel::SetParamValue(parameters, u"SerialID", LONG(GetBits(page, kSerialFirst, kSerialLast)));
  } else if (memory >= 0 && memory <= 3 && count == 0) {
    const BYTE frame[3] = {kReadResistors, ReversedMemory(memory), kFrameEnd};
    BYTE page[kPageBytes] = {};
    if (FAILED(hr = SendCommand(0, 0, frame, nullptr, 3, true))) return hr;
    if (FAILED(hr = Fetch(page))) return hr;
    // The parameters are touched only after their names match. With requests present this branch
    // is skipped, so the settings are then not read.
    if (FAILED(hr = CheckSettingRows(parameters))) return hr;
    // R1 is bits 0 to 3, R2 bits 4 to 7, and so on up to R8 at bits 28 to 31.
    for (int r = 0; r < 8; ++r) qel::SetParamValue(parameters, kSettingNames[r], LONG(GetBits(page, r * 4, r * 4 + 3)));
  }
  return S_OK;
}

HRESULT CKC120Controller::WriteRequests(LONG memory, IRequests* requests, LONG count, bool burn, bool verify,
                                        bool raw) {
  RequestFields fields;
  std::vector<BYTE> reply;
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<IRequest> request;
    HRESULT hr = TakeRequest(requests, i, &fields, &request);
    if (FAILED(hr)) return hr;
    // Bit 0x01 without 0x04 marks an address that can only be burned. A plain write to it stops
    // here before its frame is sent, though earlier requests have already gone out.
    const bool burnOnly = (fields.address & 0x01) && !(fields.address & 0x04);
    if (!burn && burnOnly) return Fail(kMsgBurnOnlyAddress, QEL_E_LOCATION);
    LONG command = 0, address = 0;
    if (FAILED(hr = ResolveRequest(memory, &command, &address, fields, false))) return hr;
    const LONG length = LONG(fields.data.size());
    if (raw) {
      reply.assign(std::size_t(std::max<LONG>(length, 3)), 0);
      if (FAILED(hr = SendData(0, 0, fields.data.data(), reply.data(), length, true))) return hr;
      if (FAILED(hr = StoreRequestData(request.Get(), reply.data(), length))) return hr;
    } else if (FAILED(hr = SendData(Mode(BYTE(command)), address, fields.data.data(), nullptr, length, false))) {
      return hr;
    }
    // A write to page 0 changes the link: the timing is measured again.
    if (address == 0 && (command & 0x02) && FAILED(hr = MeasureTiming(nullptr))) return hr;
    // Raw frames and commands with bit 0x10 are not read back. The check follows the verify flag
    // alone, so it covers plain writes as well as burns.
    if (verify && !raw && !(command & 0x10)) {
      LONG readBack = command;
      // A command with both low bits is read back through bit 0x01 alone: 0x03 becomes 0x01, then
      // 0x31. The address is still derived from the original command, so 120 is read at 121.
      if ((readBack & 0x03) == 0x03) readBack &= ~0x02;
      const LONG from = (command & 0x02) ? address | 1 : address;
      BYTE page[kPageBytes] = {};
      if (FAILED(hr = ReadPage(Mode(BYTE(readBack | 0x30)), from, page))) return hr;
      // One page is read back, so of longer data only the first 32 bytes are compared.
      const std::size_t compared = std::size_t(std::min<LONG>(length, kPageBytes));
      if (!std::equal(fields.data.begin(), fields.data.begin() + compared, page)) return Fail(kMsgBurnVerifyFailed);
    }
  }
  return S_OK;
}

HRESULT CKC120Controller::WriteSettings(LONG memory, IParameters* parameters, bool burn) {
  HRESULT hr = CheckSettingRows(parameters);
  if (FAILED(hr)) return hr;
  BYTE frame[3 + kPageBytes] = {};
  // Burning names the target memory in the second byte, reversed. The working write sends 0 there,
  // so the memory number has no effect on it.
  frame[0] = burn ? kBurnResistors : kWriteWorking;
  frame[1] = burn ? ReversedMemory(memory) : 0x00;
  frame[2] = kFrameEnd;
  // Eight settings of 4 bits fill the first 4 data bytes; the other 28 go out as zero. A value is
  // cut to its low four bits, so 17 would be sent as 1.
  for (int r = 0; r < 8; ++r)
    SetBits(frame + 3, r * 4, r * 4 + 3, std::uint32_t(qel::GetParamValue(parameters, kSettingNames[r])) & 0x0F);
  return SendData(0, 0, frame, nullptr, LONG(sizeof frame), true);
}

HRESULT CKC120Controller::WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                                      bool verify) {
  const bool raw = memory == 100;
  HRESULT hr;
  if (raw) return WriteRequests(memory, requests, count, burn, verify, true);
  if (!initialised_) return Fail(kMsgNotInitialized);
  // Compares the part now connected with the one from Init, before anything is written. A
  // different serial number means the part was exchanged and must be initialised again.
  if (host().CheckSerialID()) {
    BYTE page[kPageBytes] = {};
    if (FAILED(hr = ReadControlPage(page))) return hr;
    if (LONG(GetBits(page, kSerialFirst, kSerialLast)) != serial_) return Fail(kMsgNewDevice);
  }

  QuietFlags quiet;
  if (FAILED(hr = ScanQuiet(requests, count, &quiet))) return hr;
  hr = BeginAccess(count > 0, quiet);
  if (SUCCEEDED(hr)) hr = WriteRequests(memory, requests, count, burn, verify, false);
  // Settings are written only when no requests were passed. Requests and parameters are
  // alternatives for memories 0 to 3.
  if (SUCCEEDED(hr) && memory >= 0 && memory <= 3 && count == 0) hr = WriteSettings(memory, parameters, burn);
  hr = CloseAfter(hr, [&](bool) { return EndAccess(count > 0, quiet); });
  if (FAILED(hr)) return hr;

  // Without burn, memory 4 sends only its requests. The page starts as zeros and is built from the
  // parameters alone, so bits outside the named fields are burned as 0.
  if (burn && memory == 4) {
    BYTE page[kPageBytes] = {};
    const LONG serial = qel::GetParamValue(parameters, u"SerialID");
    const std::uint32_t library = std::uint32_t(qel::GetParamValue(parameters, u"LibraryID"));
    SetBits(page, kHybridFirst, kHybridLast, std::uint32_t(qel::GetParamValue(parameters, u"HybridID")));
    SetBits(page, kManFirst, kManLast, std::uint32_t(qel::GetParamValue(parameters, u"ManID")));
    SetBits(page, kLibraryLowFirst, kLibraryLowLast, library & 0xFF);
    SetBits(page, kProductFirst, kProductLast, std::uint32_t(qel::GetParamValue(parameters, u"ProductID")));
    SetBits(page, kSerialFirst, kSerialLast, std::uint32_t(serial));
    SetBits(page, kLibraryHighFirst, kLibraryHighLast, (library >> 8) & 0xFF);
    if (FAILED(hr = SendData(Mode(kBurnControl), kControlPage, page, nullptr, kPageBytes, false))) return hr;
    // Updated only after the burn succeeded, so the next serial check expects the number the part
    // now holds.
    serial_ = serial;
  }
  return S_OK;
}

HRESULT CKC120Controller::SwitchMemory(LONG memory, bool skipCheck) {
  if (memory < 0 || memory > 3) return Fail(kMsgMemoryOutOfRange);
  HRESULT hr = SendCommand(0, 0, kSelectionFrame, nullptr, 3, true);
  if (FAILED(hr)) return hr;
  BYTE selection[kPageBytes] = {};
  if (FAILED(hr = Fetch(selection))) return hr;
  // The low two bits name the current memory. If it is already the wanted one, no switching frame
  // is sent.
  if ((selection[0] & 0x03) == memory) return S_OK;
  // For memory 1 the frame is F4 80 7D.
  const BYTE frame[3] = {kSelectMemory, ReversedMemory(memory), kFrameEnd};
  return SendCommand(0, 0, frame, nullptr, 3, true);
}

}  // namespace

// The caller owns the object through out, which must not be null. If the class is not found or the
// allocation fails, out is left empty and E_OUTOFMEMORY is returned. No frame is sent before Init.
HRESULT CreateKC120Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  const ControllerClass* cls = FindControllerClass(u"KC120");
  out->reset(cls ? new (std::nothrow) CKC120Controller(*cls, ear, host) : nullptr);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kwo
