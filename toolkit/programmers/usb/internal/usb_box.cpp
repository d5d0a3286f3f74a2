/*
 * Drives the USB programming boxes through fixed-size frames: a method fills a frame, and Transact
 * sends it in packets and overwrites it with the answer. EnumerateBoxes finds the boxes, with
 * TakeBox locking, opening and claiming each one and AskBox reading its kind, serial and number;
 * Open then keeps the session of the selected box. Packets go to active_, which discovery moves
 * from box to box and puts back at the end. Methods that talk to a box hold DeviceLock and call
 * each other while holding it, so it must allow re-entry; stateMutex_ guards the selection and the
 * connected list.
 */
#include "usb_box.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

#include "com/registry.h"
#include "qel/programmers.h"
#include "usb_messages.h"
#include "usb_timing.h"

namespace kwo {

namespace {

using Frame = std::array<BYTE, kLongFrameSize>;

// The command pairs are indexed by Side(ear): ear 0 measures with 11, any other ear with 1.
constexpr BYTE kCmdTiming[2] = {11, 1};  // [left, right]
constexpr BYTE kCmdExchange[2] = {12, 2};
constexpr BYTE kCmdPresence[2] = {13, 3};
constexpr BYTE kCmdSetTiming[2] = {14, 4};
constexpr BYTE kCmdI2CWrite[2] = {17, 8};
constexpr BYTE kCmdI2CRead[2] = {18, 9};
constexpr BYTE kCmdSetBoxNumber = 0xDC;
constexpr BYTE kCmdBoxInformation = 0xDD;
constexpr BYTE kCmdI2CSpeed = 0xDF;

constexpr BYTE kItemSerialKind1 = 0x09;
constexpr BYTE kItemIdentity = 0x0D;
constexpr BYTE kItemSerialGeneric = 0x14;

// The two markers go into byte 72 of the two requests that MeasureTiming sends.
constexpr BYTE kMarkerFirst = 0xFB;
constexpr BYTE kMarkerSecond = 0xF6;
// Takes the place of the sent-byte count in byte 72. Real counts end at 69, so the two cannot be
// confused.
constexpr BYTE kBurnMarker = 0xFF;
// In an answer's box-number byte this means the box has no number. Transfers report that as
// unplugged, and discovery gives the box a new number.
constexpr BYTE kNotNumbered = 0xFF;
// Same value as kNotNumbered but read at another position, so the two checks must not swap their
// offsets.
constexpr BYTE kAcknowledged = 0xFF;

// Answer positions of the short and the long frame.
constexpr std::size_t kShortAck = 69, kShortCountHigh = 71, kShortCountLow = 72, kShortBoxNumber = 73;
// Each long position lies 192 bytes, three full packets, after its short one: 69 + 192 = 261.
constexpr std::size_t kLongAck = 261, kLongCountHigh = 263, kLongCountLow = 264, kLongBoxNumber = 265;

// Data room of one frame: exchange bytes after the code, answer bytes before
// the box number, I2C bytes before the acknowledge byte.
constexpr LONG kMaxSendBytes = 69;
// An answer fills bytes 0 to 72, right up to the box number in 73.
constexpr LONG kMaxReplyBytes = 73;
// An answer ends at byte 260, just before the acknowledge. A write starts at byte 2 and so ends at
// 262, just before the count in 263.
constexpr LONG kMaxI2CBytes = 261;

// The EZ-USB processor hold register of each box generation.
constexpr std::uint16_t kHoldRegisterKind1 = 0x7F92;
constexpr std::uint16_t kHoldRegisterGeneric = 0xE600;
constexpr BYTE kFirmwareLoadRequest = 0xA0;

constexpr std::uint8_t kGenericOut = 0x01;
constexpr std::uint8_t kGenericIn = 0x81;
constexpr std::uint8_t kGenericFlush = 0x02;

constexpr int Side(LONG ear) { return ear != 0 ? 1 : 0; }
// Rounds up to whole bytes: 8 bits take 1 byte, 9 bits take 2.
constexpr LONG Bytes(LONG bits) { return (bits + 7) / 8; }

// The bytes 00 00 01 02 give 258. Widening to unsigned before the shift keeps a set top bit from
// overflowing a signed int.
LONG HighFirst(const BYTE* b) {
  return static_cast<LONG>((std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
                           b[3]);
}
// The same for the opposite byte order: 02 01 00 00 gives 258.
LONG LowFirst(const BYTE* b) {
  return static_cast<LONG>((std::uint32_t(b[3]) << 24) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[1]) << 8) |
                           b[0]);
}

// Timing values: the high byte goes out only above 255.
void PutTimingValue(BYTE* at, LONG v) {
  // For example 300 goes out as 1 and 44, and 200 as 0 and 200.
  at[0] = v > 255 ? static_cast<BYTE>(v >> 8) : 0;
  at[1] = static_cast<BYTE>(v);
}

// The boxes this process has opened, by port path: what discovery reports for
// them instead of asking them.
struct OpenBox {
  LONG serial;
  int boxNumber;
};
// Every access to OpenBoxes() has to hold this mutex, as the map is shared by all box objects of
// the process.
std::mutex& OpenBoxesMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, OpenBox>& OpenBoxes() {
  static std::map<std::string, OpenBox> boxes;
  return boxes;
}
// Returns a copy, so the caller keeps nothing that points into the map once the lock is gone.
std::optional<OpenBox> FindOpenBox(const std::string& path) {
  std::lock_guard lock(OpenBoxesMutex());
  auto it = OpenBoxes().find(path);
  if (it == OpenBoxes().end()) return std::nullopt;
  return it->second;
}

// A port reset, but only when nobody holds the interface: claiming it first
// proves that.
usb::Status ResetIfFree(usb::Transport& transport, const std::string& path) {
  std::unique_ptr<usb::RawDevice> raw;
  const usb::Status opened = transport.Open(path, &raw);
  if (opened != usb::Status::kOk) return opened;
  // A busy claim is passed on as it is; TakeBox reads it as a box that someone else holds.
  const usb::Status claim = raw->ClaimInterface(0);
  if (claim != usb::Status::kOk) return claim;
  const usb::Status reset = raw->Reset();
  if (reset == usb::Status::kOk) raw->ReleaseInterface(0);
  return reset;
}

}  // namespace

CUsbBox::CUsbBox(usb::Transport& transport, DeviceClock* clock, const char16_t* errorSource)
    : transport_(transport), clock_(clock ? *clock : SystemDeviceClock()), errorSource_(errorSource) {}

CUsbBox::~CUsbBox() { DropSession(); }

HRESULT CUsbBox::Fail(int message) {
  const UsbBoxMessage& m = UsbBoxMessageOf(static_cast<UsbMessage>(message));
  return com::ReportError(m.hr, m.text, IID_IProgrammer, errorSource_);
}

std::string CUsbBox::OpenedPortPath() const { return opened_ ? opened_->device.PortPath() : std::string(); }

// The port path comes from the session, so the map entry has to go before the session does. Left
// in the map, the box would be reported as held by every later discovery. active_ is cleared
// because it pointed into the session.
void CUsbBox::DropSession() {
  if (opened_) {
    std::lock_guard lock(OpenBoxesMutex());
    OpenBoxes().erase(opened_->device.PortPath());
  }
  opened_.reset();
  active_ = nullptr;
}

HRESULT CUsbBox::GetTopSpeed(LONG* bitsPerSecond) {
  if (!bitsPerSecond) return E_POINTER;
  // The user's setting comes before the machine's. A value of 0 counts as not set in both places,
  // and the default applies when neither gives a speed.
  auto speed = com::reg::ReadDword(HKEY_CURRENT_USER, u"Software\\Mirelle\\DSP Programmer", u"SetTopSpeed");
  if (!speed || *speed == 0)
    speed = com::reg::ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\KwoUSB", u"SetTopSpeed");
  *bitsPerSecond = speed && *speed != 0 ? static_cast<LONG>(*speed) : kDefaultTopSpeed;
  return S_OK;
}

HRESULT CUsbBox::GetPauseAfterWrite(BYTE* pause) {
  if (!pause) return E_POINTER;
  *pause = 1;
  return S_OK;
}

// Scans first and drops the session afterwards, so a box that is open now still enters the list
// with its known serial. A failed scan or a null core does not stop the reset: the session,
// protocols and I2C settings go back either way, and the failure is returned at the end.
HRESULT CUsbBox::ResetSettings(ICore* core) {
  auto device = DeviceLock();
  {
    std::lock_guard lock(stateMutex_);
    selected_ = -1;
  }
  com::ComPtr<IValueList> list;
  // Without a list the scan is skipped.
  HRESULT hr = core ? core->CreateValueList(list.Out()) : E_POINTER;
  if (SUCCEEDED(hr) && !list) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    std::vector<UsbFoundBox> boxes;
    hr = EnumerateBoxes(&boxes, kUsbFirstProduct, kUsbSecondProduct);
    for (std::size_t i = 0; SUCCEEDED(hr) && i < boxes.size(); ++i)
      hr = list->Add(static_cast<DOUBLE>(boxes[i].serial));
  }
  {
    // Replaces the earlier list even after a failure, with whatever was gathered up to then.
    std::lock_guard lock(stateMutex_);
    connected_ = list;
  }
  DropSession();
  protocol_[0] = fSDA;
  protocol_[1] = fSDA;
  i2cAddress_ = 0x54;
  i2cAttempts_ = 400;
  return hr;
}

HRESULT CUsbBox::Open(LONG) {
  auto device = DeviceLock();
  // The old box must go first: while it is in OpenBoxes(), discovery reports it as held and
  // without a session, and opening it again would end in kUsbInUse.
  if (opened_) Close();
  std::vector<UsbFoundBox> boxes;
  const HRESULT hr = EnumerateBoxes(&boxes, kUsbFirstProduct, kUsbSecondProduct);
  if (FAILED(hr)) return hr;
  INT selected;
  {
    std::lock_guard lock(stateMutex_);
    selected = selected_;
  }
  if (boxes.empty()) return Fail(kUsbNotFound);
  // -1 takes the first box found, held or not, and does not move on to a free one; other values
  // must match a serial.
  auto target = selected == -1 ? boxes.begin()
                               : std::find_if(boxes.begin(), boxes.end(),
                                              [selected](const UsbFoundBox& b) { return b.serial == selected; });
  if (target == boxes.end()) return Fail(kUsbCannotOpen);
  if (target->held || !target->session) return Fail(kUsbInUse);

  // Takes over the session, and with it the device and the box lock, that discovery made. The
  // sessions of the other boxes go away with the vector.
  opened_ = std::move(target->session);
  active_ = opened_.get();
  kind_ = opened_->kind;
  std::lock_guard lock(OpenBoxesMutex());
  // From now on discovery in this process answers for this box from the map and sends it no
  // frames.
  OpenBoxes()[target->portPath] = {target->serial, target->boxNumber};
  return S_OK;
}

HRESULT CUsbBox::Close() {
  auto device = DeviceLock();
  DropSession();
  return S_OK;
}

HRESULT CUsbBox::SelectSide(LONG ear) {
  auto device = DeviceLock();
  Frame f{};
  f[0] = kCmdPresence[Side(ear)];
  const HRESULT hr = Transact(f.data(), 64);
  if (FAILED(hr)) return hr;
  // Only an answer starting with YES means a device on that side; the unplugged check follows only
  // then.
  if (f[0] == 'Y' && f[1] == 'E' && f[2] == 'S') return CheckUnplugged(f.data(), kShortBoxNumber);
  return Fail(kUsbNoDevice);
}

HRESULT CUsbBox::CheckUnplugged(const BYTE* frame, std::size_t at) {
  return frame[at] == kNotNumbered ? Fail(kUsbUnplugged) : S_OK;
}

// Asks twice with different markers, computes the timing values from the two counts and sends them
// to the box, so a success also leaves the box set up for the transfers that follow.
HRESULT CUsbBox::MeasureTiming(LONG ear, LONG* timing) {
  auto device = DeviceLock();
  Frame f{};
  unsigned counts[2] = {0, 0};
  const BYTE markers[2] = {kMarkerFirst, kMarkerSecond};
  for (int i = 0; i < 2; ++i) {
    // The frame holds the previous answer after the first round, so it is rebuilt completely.
    f.fill(0);
    f[0] = kCmdTiming[Side(ear)];
    std::fill(f.begin() + 1, f.begin() + kShortFrameSize, 0x21);
    f[72] = markers[i];
    const HRESULT hr = Transact(f.data(), 64);
    if (FAILED(hr)) return hr;
    if (FAILED(CheckUnplugged(f.data(), kShortBoxNumber))) return Fail(kUsbUnplugged);
    // The count comes high byte first: 1 and 44 give 300.
    counts[i] = f[1] * 256u + f[2];
  }
  const auto t = ComputeUsbTiming(counts[0], counts[1]);
  if (!t) return Fail(kUsbTimingOutOfRange);

  // The set-timing frame keeps what the last answer left in the other bytes.
  f[0] = kCmdSetTiming[Side(ear)];
  // The first value takes bytes 1 and 2, the second bytes 3 and 4.
  PutTimingValue(&f[1], t->first);
  PutTimingValue(&f[3], t->second);
  const HRESULT hr = Transact(f.data(), 64);
  if (FAILED(hr)) return hr;
  clock_.Sleep(25);
  if (f[1] != 'O' || f[2] != 'K') return Fail(kUsbNotSynchronized);
  if (FAILED(CheckUnplugged(f.data(), kShortBoxNumber))) return Fail(kUsbUnplugged);
  // The box is already set at this point; a caller that does not need the period may pass null.
  if (timing) *timing = static_cast<LONG>(t->period);
  return S_OK;
}

// Sends as many zero bits as it reads, so the tighter send limit applies: 69 bytes, or 552 bits,
// although an answer could hold 73.
HRESULT CUsbBox::ReadBits(LONG ear, BYTE* reply, LONG bits) {
  const Frame zeros{};
  return ExchangeBits(ear, zeros.data(), reply, bits, bits);
}

// Nothing to send, because MeasureTiming has already put its values into the box.
HRESULT CUsbBox::SetTiming(LONG, LONG) { return S_OK; }

HRESULT CUsbBox::ExchangeBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll) {
  auto device = DeviceLock();
  if (bitsSent < 0 || bitsAll < 0) return Fail(kUsbByteCount);
  // For 12 bits sent of 32 in all, 2 bytes go out, 4 come back, and bytes 72 and 71 carry these
  // counts.
  const LONG sendBytes = Bytes(bitsSent);
  const LONG allBytes = Bytes(bitsAll);
  // More than one frame holds would run over the count bytes or the box number.
  if (sendBytes > kMaxSendBytes || allBytes > kMaxReplyBytes) return Fail(kUsbByteCount);
  if ((sendBytes && !sent) || (allBytes && !reply)) return E_POINTER;
  Frame f{};
  f[0] = kCmdExchange[Side(ear)];
  std::memcpy(&f[1], sent, static_cast<std::size_t>(sendBytes));
  f[70] = 0;
  f[71] = static_cast<BYTE>(allBytes);
  f[72] = static_cast<BYTE>(sendBytes);
  const HRESULT hr = Transact(f.data(), 64);
  if (FAILED(hr)) return hr;
  // The reply is copied before the unplugged check, so it may be filled although the call fails.
  std::memcpy(reply, f.data(), static_cast<std::size_t>(allBytes));
  return CheckUnplugged(f.data(), kShortBoxNumber);
}

HRESULT CUsbBox::ProgramBits(LONG ear, const BYTE* sent, BYTE* reply, LONG, LONG bitsAll, BYTE flag, LONG kind) {
  auto device = DeviceLock();
  // The box cannot burn the programmable analog families 1 to 3.
  if (flag && !(kind == 0 || (kind >= 4 && kind <= 8))) return Fail(kUsbCannotBurnAnalog);
  if (bitsAll < 0) return Fail(kUsbByteCount);
  const LONG bytes = Bytes(bitsAll);
  // One count serves both directions here, so the smaller send limit covers the reply too.
  if (bytes > kMaxSendBytes) return Fail(kUsbByteCount);
  // A programming exchange drives the whole transfer from the sent bytes.
  if (bytes && (!sent || !reply)) return E_POINTER;
  Frame f{};
  f[0] = kCmdExchange[Side(ear)];
  std::memcpy(&f[1], sent, static_cast<std::size_t>(bytes));
  f[70] = 0;
  f[71] = static_cast<BYTE>(bytes);
  // Stands where an ordinary exchange has its number of sent bytes.
  f[72] = kBurnMarker;
  const HRESULT hr = Transact(f.data(), 64);
  if (FAILED(hr)) return hr;
  std::memcpy(reply, f.data(), static_cast<std::size_t>(bytes));
  if (FAILED(CheckUnplugged(f.data(), kShortBoxNumber))) return Fail(kUsbUnplugged);
  // The wait depends on the length: 528 bits are 66 bytes and wait 15, 532 bits round up to 67 and
  // wait 25.
  clock_.Sleep(bytes >= 67 ? 25 : 15);
  return S_OK;
}

HRESULT CUsbBox::EndOperation() { return S_OK; }

HRESULT CUsbBox::GetI2CSupported(VARIANT_BOOL* supported) {
  if (!supported) return E_POINTER;
  *supported = kind_ == 3 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CUsbBox::SetProtocol(LONG ear, LONG protocol) {
  // fSDA is accepted for every kind; the refusal of others sets no error text.
  if (protocol != fSDA && kind_ != 3) return E_FAIL;
  protocol_[Side(ear)] = protocol;
  return S_OK;
}

HRESULT CUsbBox::GetProtocol(LONG ear, LONG* protocol) {
  if (!protocol) return E_POINTER;
  *protocol = protocol_[Side(ear)];
  return S_OK;
}

HRESULT CUsbBox::GetHighSpeedSupported(SHORT* supported) {
  if (!supported) return E_POINTER;
  *supported = -1;
  return S_OK;
}

HRESULT CUsbBox::I2CRead(LONG ear, BYTE* data, LONG count) { return I2CTransaction(ear, false, data, count); }

HRESULT CUsbBox::I2CWrite(LONG ear, const BYTE* data, LONG count) {
  // Dropping const is allowed because the write path only copies from the data.
  return I2CTransaction(ear, true, const_cast<BYTE*>(data), count);
}

// One I2C transfer, repeated while the device does not acknowledge it. The
// byte count sits in the long frame's count bytes once it needs that frame.
HRESULT CUsbBox::I2CTransaction(LONG ear, bool write, BYTE* data, LONG count) {
  auto device = DeviceLock();
  if (kind_ != 3) return Fail(kUsbNoI2C);
  if (count < 0 || count > kMaxI2CBytes) return Fail(kUsbByteCount);
  if (count && !data) return E_POINTER;
  const bool longFrame = count > kShortFrameLimit;
  const std::size_t ack = longFrame ? kLongAck : kShortAck;
  const std::size_t number = longFrame ? kLongBoxNumber : kShortBoxNumber;
  HRESULT hr = S_OK;
  for (LONG attempt = 0; attempt < i2cAttempts_; ++attempt) {
    // Built anew for each attempt, as Transact has replaced the last one with its answer.
    Frame f{};
    f[0] = write ? kCmdI2CWrite[Side(ear)] : kCmdI2CRead[Side(ear)];
    f[1] = i2cAddress_;
    if (write) std::memcpy(&f[2], data, static_cast<std::size_t>(count));
    // High byte first: 261 is stored as 1 and 5.
    f[longFrame ? kLongCountHigh : kShortCountHigh] = static_cast<BYTE>(count >> 8);
    f[longFrame ? kLongCountLow : kShortCountLow] = static_cast<BYTE>(count);
    // Passing the count makes Transact choose the same frame size as longFrame, since both compare
    // it with kShortFrameLimit.
    hr = Transact(f.data(), count);
    if (FAILED(hr)) return hr;
    // Ends the call at once, like a failed transfer; only a missing acknowledge is tried again.
    if (f[number] == kNotNumbered) return Fail(kUsbUnplugged);
    if (f[ack] != kAcknowledged) {
      hr = Fail(kUsbNack);
      continue;
    }
    if (!write) std::memcpy(data, f.data(), static_cast<std::size_t>(count));
    return S_OK;
  }
  return hr;
}

HRESULT CUsbBox::SetI2CAddress(BYTE address) {
  // Doubled for byte 1 of the I2C frames: 0x54 becomes 0xA8.
  i2cAddress_ = static_cast<BYTE>(address * 2);
  return S_OK;
}

HRESULT CUsbBox::SetHighSpeedMode(SHORT mode) {
  auto device = DeviceLock();
  if (kind_ != 3) return Fail(kUsbNoI2C);
  Frame f{};
  f[0] = kCmdI2CSpeed;
  f[1] = 0;
  // Only -1 sends 0. AskBox sends the same command with 1 to each box it recognises as kind 3.
  f[2] = mode != -1 ? 1 : 0;
  return Transact(f.data(), 64);
}

HRESULT CUsbBox::SetI2CTimeout(LONG milliseconds) {
  // Counts one attempt per 5 ms, rounded down, so 2000 gives the 400 attempts that ResetSettings
  // uses.
  i2cAttempts_ = milliseconds / 5;
  return S_OK;
}

HRESULT CUsbBox::GetRawProbeSupported(SHORT* supported) {
  if (!supported) return E_POINTER;
  *supported = 0;
  return S_OK;
}

HRESULT CUsbBox::GetHighSpeedIndex(LONG* index) {
  if (!index) return E_POINTER;
  *index = 0;
  return S_OK;
}

// Gives the list of the last ResetSettings and does not scan again.
HRESULT CUsbBox::get_ConnectedProgrammers(IValueList** list) {
  if (!list) return E_POINTER;
  std::lock_guard lock(stateMutex_);
  return connected_.CopyTo(list);
}

HRESULT CUsbBox::get_SelectedProgrammer(INT* serial) {
  if (!serial) return E_POINTER;
  std::lock_guard lock(stateMutex_);
  *serial = selected_;
  return S_OK;
}

// Takes effect at the next Open; a box that is open now stays open. The serial is not checked
// here, and an unknown one makes Open fail with kUsbCannotOpen.
HRESULT CUsbBox::put_SelectedProgrammer(INT serial) {
  std::lock_guard lock(stateMutex_);
  selected_ = serial;
  return S_OK;
}

// `length` only selects the short or the long frame: the whole frame is always sent and read back,
// so the buffer must have room for all of it, not just for `length` bytes.
HRESULT CUsbBox::Transact(BYTE* frame, LONG length) {
  auto device = DeviceLock();
  if (!frame) return E_POINTER;
  const std::size_t size = length > kShortFrameLimit ? kLongFrameSize : kShortFrameSize;
  for (std::size_t pos = 0; pos < size;) {
    // Full packets of 64 go out while more than 10 bytes remain, then one of 10. A frame of 74
    // bytes goes as 64 and 10, so frame sizes must be a multiple of 64 plus 10.
    const LONG n = size - pos > 10 ? 64 : 10;
    const HRESULT hr = WritePacket(frame + pos, n, 0);
    if (FAILED(hr)) return hr;
    pos += static_cast<std::size_t>(n);
  }
  clock_.Sleep(1);
  // Collected separately, so the caller's frame still holds the request if a packet fails.
  Frame answer{};
  for (std::size_t pos = 0; pos < size;) {
    const LONG n = size - pos > 10 ? 64 : 10;
    const HRESULT hr = ReadPacket(answer.data() + pos, n, 1);
    if (FAILED(hr)) return hr;
    pos += static_cast<std::size_t>(n);
  }
  std::memcpy(frame, answer.data(), size);
  return S_OK;
}

// Pipe 0 sends, 1 receives and 2 flushes. The result 0 means that there is no such endpoint, which
// callers must check; active_ must be set.
std::uint8_t CUsbBox::PipeEndpoint(LONG pipe) const {
  if (active_->kind != 1) {
    if (pipe == 1) return kGenericIn;
    return pipe == 2 ? kGenericFlush : kGenericOut;
  }
  // The EZ-USB driver numbers its pipes by the interface's endpoint order.
  const usb::CUsbEndpoint* ep = active_->device.EndpointEntry(static_cast<std::size_t>(pipe) + 1);
  return ep ? ep->address : 0;
}

HRESULT CUsbBox::WritePacket(const BYTE* data, LONG count, LONG pipe) {
  auto device = DeviceLock();
  if (count < 1 || count > 64) return Fail(kUsbByteCount);
  if (!data) return E_POINTER;
  if (!active_) return Fail(kUsbCannotOpen);
  // Generic boxes take every packet on their one command endpoint.
  const std::uint8_t endpoint = PipeEndpoint(active_->kind == 1 ? pipe : 0);
  if (endpoint == 0) return Fail(kUsbCannotOpen);
  // Copied because the bulk call takes a span of writable bytes, while the caller's data is const.
  std::array<BYTE, 64> packet;
  std::memcpy(packet.data(), data, static_cast<std::size_t>(count));
  const usb::TransferResult r = active_->device.Bulk(
      endpoint, std::span<std::uint8_t>(packet.data(), static_cast<std::size_t>(count)), kPacketReadTimeoutMs);
  // A short write is a failure as well, since the box would be left waiting for the rest of the
  // frame.
  if (!r.Ok() || r.transferred != count) return Fail(kUsbWriteError);
  return S_OK;
}

HRESULT CUsbBox::ReadPacket(BYTE* buffer, LONG count, LONG pipe) {
  auto device = DeviceLock();
  if (count < 1 || count > 64) return Fail(kUsbByteCount);
  if (!buffer) return E_POINTER;
  if (!active_) return Fail(kUsbCannotOpen);
  const std::uint8_t endpoint = PipeEndpoint(active_->kind == 1 ? pipe : 1);
  if (endpoint == 0) return Fail(kUsbCannotOpen);
  // Synchronous with a timeout: once it returns nothing more lands in the buffer.
  const usb::TransferResult r = active_->device.Bulk(
      endpoint, std::span<std::uint8_t>(buffer, static_cast<std::size_t>(count)), kPacketReadTimeoutMs);
  if (r.Ok()) return S_OK;
  // Only a timeout starts the recovery; other errors are reported directly.
  if (r.status == usb::Status::kTimeout) return FlushAndReset(buffer, count);
  return Fail(kUsbReadError);
}

// Recovers a box that stopped answering and always returns a failure: even when the reset works,
// the answer is lost and the caller has to start its command again.
HRESULT CUsbBox::FlushAndReset(BYTE* buffer, LONG count) {
  const std::uint8_t flush = PipeEndpoint(2);
  const std::uint8_t in = PipeEndpoint(1);
  if (flush == 0 || in == 0) return Fail(kUsbCannotOpen);
  std::array<BYTE, 64> bytes{};
  // The result is not looked at, so the reset below follows whether or not the flush gets through.
  active_->device.Bulk(flush, std::span<std::uint8_t>(bytes.data(), static_cast<std::size_t>(count)),
                       kPacketReadTimeoutMs);
  // The box's tail packet; the caller's buffer may be shorter than it.
  const usb::TransferResult tail =
      active_->device.Bulk(in, std::span<std::uint8_t>(bytes.data(), 10), kPacketReadTimeoutMs);
  if (tail.Ok()) std::memcpy(buffer, bytes.data(), std::min<std::size_t>(static_cast<std::size_t>(count), 10));

  // Hold the box's processor, then let it run again.
  const std::uint16_t hold = active_->kind == 1 ? kHoldRegisterKind1 : kHoldRegisterGeneric;
  // Writes 1 to the hold register and then 0; if either write fails, the reset counts as failed.
  for (BYTE value : {BYTE{1}, BYTE{0}}) {
    BYTE data = value;
    const usb::TransferResult r =
        active_->device.ControlWrite(usb::kTypeVendor | usb::kRecipientDevice, kFirmwareLoadRequest, hold, 0,
                                     std::span<std::uint8_t>(&data, 1), kPacketReadTimeoutMs);
    if (!r.Ok()) return Fail(kUsbResetFailed);
  }
  return Fail(kUsbReadError);
}

// The buffer must hold at least a short frame, and the answer replaces the request in it.
HRESULT CUsbBox::BoxInformation(BYTE item, BYTE* frame) {
  std::memset(frame, 0, kShortFrameSize);
  frame[0] = kCmdBoxInformation;
  frame[1] = item;
  frame[2] = 1;
  return Transact(frame, 64);
}

// Ends in one of four ways: held by someone, kind 0 for a device to leave out, a session ready for
// AskBox, or a failure that ends the whole discovery.
HRESULT CUsbBox::TakeBox(const usb::DeviceEntry& entry, UsbFoundBox* found) {
  found->portPath = entry.portPath;
  found->kind = entry.productId == kUsbFirstProduct ? 1 : 2;
  // Asked before the lock, so that a box opened in this process keeps its known serial and number.
  if (const auto mine = FindOpenBox(entry.portPath)) {
    found->held = true;
    found->serial = mine->serial;
    found->boxNumber = mine->boxNumber;
    return S_OK;
  }
  auto session = std::make_unique<UsbBoxSession>();
  const std::string lockDir = transport_.LockDirectory();
  if (!session->lock.TryAcquire(lockDir, entry.portPath)) {
    found->held = true;
    // The number recorded by the holder keeps it from being given out twice; 0 means that none is
    // known.
    found->boxNumber = usb::BoxLock::RecordedBoxNumber(lockDir, entry.portPath).value_or(0);
    return S_OK;
  }
  usb::Status st = session->device.OpenDevice(transport_, entry.portPath);
  // For kind 1 only this status is a failure; the others reach the check below and leave the
  // device out.
  if (found->kind == 1 && st == usb::Status::kError) return Fail(kUsbLocating);
  if (found->kind != 1 && st != usb::Status::kOk) {
    // The other boxes get one port reset and a second try, unless the claim shows that somebody is
    // using them.
    const usb::Status reset = ResetIfFree(transport_, entry.portPath);
    if (reset == usb::Status::kBusy) {
      found->held = true;
      return S_OK;
    }
    st = session->device.OpenDevice(transport_, entry.portPath);
  }
  const usb::DeviceDescriptor& d = session->device.Descriptor();
  // The descriptor is compared again, so a different device found at the same path is left out.
  if (st != usb::Status::kOk || d.vendorId != entry.vendorId || d.productId != entry.productId) {
    found->kind = 0;  // not a box we can use
    return S_OK;
  }
  const usb::Status claim = session->device.ClaimInterface();
  if (claim == usb::Status::kBusy) {
    found->held = true;
    return S_OK;
  }
  if (claim != usb::Status::kOk) {
    found->kind = 0;
    return S_OK;
  }
  session->kind = found->kind;
  // The only place that sets a session, so a held box never has one.
  found->session = std::move(session);
  return S_OK;
}

HRESULT CUsbBox::AskBox(UsbFoundBox& found) {
  // Sends the following frames to this box; the Restore in EnumerateBoxes undoes it.
  active_ = found.session.get();
  Frame f{};
  if (found.kind == 1) {
    const HRESULT hr = BoxInformation(kItemSerialKind1, f.data());
    if (FAILED(hr)) return hr;
    found.boxNumber = f[kShortBoxNumber];
    // Bit 0 of the first byte says whether a serial follows; without it the serial is -1.
    found.serial = (f[0] & 1) ? HighFirst(&f[2]) : -1;
    return S_OK;
  }
  HRESULT hr = BoxInformation(kItemIdentity, f.data());
  if (FAILED(hr)) return hr;
  found.boxNumber = f[kShortBoxNumber];
  if (std::memcmp(&f[2], "DSP3", 4) == 0) {
    // Set in both places because Open takes the kind from the session, while discovery goes on
    // with the found entry.
    found.kind = found.session->kind = 3;
    Frame speed{};
    speed[0] = kCmdI2CSpeed;
    speed[2] = 1;
    hr = Transact(speed.data(), 64);
    if (FAILED(hr)) return hr;
  }
  hr = BoxInformation(kItemSerialGeneric, f.data());
  if (FAILED(hr)) return hr;
  if (f[0] & 1)
    found.serial = found.kind == 3 ? HighFirst(&f[2]) : LowFirst(&f[2]);
  else
    found.serial = -1;
  return S_OK;
}

// Fills `boxes` with the boxes of both products, up to kMaxUsbBoxes, and leaves a session in each
// one that is free. After a failure the vector may hold part of them.
HRESULT CUsbBox::EnumerateBoxes(std::vector<UsbFoundBox>* boxes, std::uint16_t product1, std::uint16_t product2) {
  auto device = DeviceLock();
  if (!boxes) return E_POINTER;
  boxes->clear();
  // Frames of the discovery go to each box in turn; afterwards to the opened
  // one again. Without one, the kind is that of the last box spoken to.
  struct Restore {
    CUsbBox* box;
    int lastKind;
    ~Restore() {
      box->active_ = box->opened_.get();
      if (box->opened_)
        box->kind_ = box->opened_->kind;
      else if (lastKind)
        box->kind_ = lastKind;
    }
  } restore{this, 0};

  const std::vector<usb::DeviceEntry> entries = transport_.Enumerate();
  // The device list is read once and walked once per product, so boxes of product1 come first
  // whatever order the transport gives.
  for (const std::uint16_t product : {product1, product2}) {
    for (const auto& entry : entries) {
      if (boxes->size() >= kMaxUsbBoxes) break;
      if (entry.vendorId != kUsbVendor || entry.productId != product) continue;
      UsbFoundBox found;
      HRESULT hr = TakeBox(entry, &found);
      if (FAILED(hr)) return hr;
      if (found.kind == 0) continue;
      // A held box has no session to talk through, so what TakeBox filled in stands.
      if (!found.held) {
        hr = AskBox(found);
        if (FAILED(hr)) return hr;
        restore.lastKind = found.kind;
      }
      boxes->push_back(std::move(found));
    }
  }

  // Boxes that lost their number get the lowest free one; numbers of held
  // boxes count as taken.
  bool used[256] = {};
  for (const auto& b : *boxes)
    if (b.boxNumber != 0 && b.boxNumber != kNotNumbered) used[b.boxNumber] = true;
  for (auto& b : *boxes) {
    // Only a free box that answered without a number gets one.
    if (b.held || b.boxNumber != kNotNumbered) continue;
    int number = 1;
    while (number <= 254 && used[number]) ++number;
    // Numbers run from 1 to 254. With 1, 2 and 4 taken the next box gets 3; when all are taken,
    // the remaining boxes stay without.
    if (number > 254) break;
    active_ = b.session.get();
    restore.lastKind = b.kind;
    Frame f{};
    f[0] = kCmdSetBoxNumber;
    f[1] = static_cast<BYTE>(number);
    f[2] = 0;
    const HRESULT hr = Transact(f.data(), 64);
    if (FAILED(hr)) return hr;
    // Keeps the number the box answers with, not the one sent to it.
    b.boxNumber = f[kShortBoxNumber];
    used[number] = true;
  }
  // Comes after the numbering, so that the record TakeBox reads for a locked box holds the final
  // number.
  for (auto& b : *boxes)
    if (b.session) b.session->lock.Record(b.serial, b.boxNumber);
  return S_OK;
}

}  // namespace kwo
