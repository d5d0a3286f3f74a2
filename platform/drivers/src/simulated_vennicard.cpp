/*
 * Answers the Vennicard driver's entry points from state in memory and passes bit transfers to a
 * SimulatedWire. Calls arrive through Table, whose forwarders use the single Instance, and
 * QEL_ENTER locks, logs and may refuse them. A transfer needs vennicardInit, then a side and an
 * ID, before vennicardReadWriteRaw; a transfer of reads only also refreshes the value that
 * vennicardGetTiming returns. Results are error numbers, with 0 for success.
 */
#include "drivers/simulated_vennicard.h"

#include <algorithm>

#include "call_log.h"
#include "drivers/simulator_wire.h"

namespace drivers {
namespace {

using detail::Bytes;
using detail::Call;
using detail::CopyText;

enum VennicardError : LONG {
  kNotInitialized = 1000,
  kInitFailed = 1004,
  kNoAidResponse = 1009,
  kWrongId = 1010,
  kNoSideResponse = 1014,
  kBadBits = 1016,
  kBadParameter = 1027,
};

constexpr LONG kCardId = 47;
constexpr LONG kMaxBits = 4096;

}  // namespace

SimulatedVennicard::SimulatedVennicard() {
  wire_ = MakeSimulatorWire();
  Reset();
}

SimulatedVennicard& SimulatedVennicard::Instance() {
  static SimulatedVennicard instance;
  return instance;
}

// Puts the scripted behaviour and session back to their start but keeps the wire. A side or ID of
// -1 means not set yet.
void SimulatedVennicard::Reset() {
  std::lock_guard guard(lock_);
  calls_.clear();
  failNext_.clear();
  exchangeHook_ = nullptr;
  version_ = "3.1.0";
  initFailures_ = 0;
  foundPort_ = 3;
  initialized_ = false;
  comPort_ = 1;
  side_ = -1;
  id_ = -1;
  timing_ = 0;
  set2_.fill(0);
}

void SimulatedVennicard::SetWire(std::shared_ptr<sim::SimulatedWire> wire) {
  std::lock_guard guard(lock_);
  wire_ = std::move(wire);
}
std::shared_ptr<sim::SimulatedWire> SimulatedVennicard::Wire() const {
  std::lock_guard guard(lock_);
  return wire_;
}
void SimulatedVennicard::SetVersion(std::string version) {
  std::lock_guard guard(lock_);
  version_ = std::move(version);
}
// With a count of 2, two calls to vennicardInit fail and the third succeeds.
void SimulatedVennicard::SetInitFailures(int count) {
  std::lock_guard guard(lock_);
  initFailures_ = count;
}
void SimulatedVennicard::SetFoundComPort(LONG port) {
  std::lock_guard guard(lock_);
  foundPort_ = port;
}
void SimulatedVennicard::FailNextCall(std::string name, LONG error) {
  std::lock_guard guard(lock_);
  failNext_[std::move(name)] = error;
}
void SimulatedVennicard::SetExchangeHook(std::function<void()> hook) {
  std::lock_guard guard(lock_);
  exchangeHook_ = std::move(hook);
}
std::vector<std::string> SimulatedVennicard::Calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}
void SimulatedVennicard::ClearCalls() {
  std::lock_guard guard(lock_);
  calls_.clear();
}
bool SimulatedVennicard::Initialized() const {
  std::lock_guard guard(lock_);
  return initialized_;
}
LONG SimulatedVennicard::ComPort() const {
  std::lock_guard guard(lock_);
  return comPort_;
}
std::array<BYTE, kVennicardParamRecordSize> SimulatedVennicard::ParameterSet2() const {
  std::lock_guard guard(lock_);
  return set2_;
}

// Logs first, then applies a scripted failure once, then checks for initialisation. A scripted
// error therefore wins over kNotInitialized. On false, the caller returns what is in refusal.
bool SimulatedVennicard::Enter(const char* name, const std::string& call, LONG* refusal, bool needsInit) {
  calls_.push_back(call);
  if (auto it = failNext_.find(name); it != failNext_.end()) {
    *refusal = it->second;
    failNext_.erase(it);
    return false;
  }
  if (needsInit && !initialized_) {
    *refusal = kNotInitialized;
    return false;
  }
  return true;
}

// The guard lives until the enclosing block ends, so this must stand in the block that does the
// work. needsInit is false for calls allowed before vennicardInit.
#define QEL_ENTER(needsInit, ...) \
  std::lock_guard guard(lock_);   \
  LONG refusal = 0;               \
  if (!Enter(__func__, Call(__func__ __VA_OPT__(, ) __VA_ARGS__), &refusal, needsInit)) return refusal;

LONG SimulatedVennicard::vennicardGetVersion(char* text, LONG size) {
  QEL_ENTER(false);
  if (!text || size <= 0) return kBadParameter;
  CopyText(version_, text, size);
  return 0;
}

LONG SimulatedVennicard::vennicardInit() {
  QEL_ENTER(false);
  if (initFailures_ > 0) {
    --initFailures_;
    return kInitFailed;
  }
  initialized_ = true;
  return 0;
}

// Forgets the side and ID, so both must be set again after the next vennicardInit. The timing and
// parameter set stay.
LONG SimulatedVennicard::vennicardClose() {
  QEL_ENTER(true);
  initialized_ = false;
  side_ = -1;
  id_ = -1;
  return 0;
}

LONG SimulatedVennicard::vennicardSetComPort(LONG port, LONG flag) {
  QEL_ENTER(false, port, flag);
  if (port < 1 || port > 255) return kBadParameter;
  comPort_ = port;
  return 0;
}

LONG SimulatedVennicard::vennicardSearchComPort(LONG* port, LONG highest) {
  QEL_ENTER(false, highest);
  if (!port) return kBadParameter;
  *port = foundPort_;
  return 0;
}

// Takes one array element per bit: 0 or 1 is sent, 2 is read. The hook runs first, with the lock
// released, so it can call back into this object.
LONG SimulatedVennicard::vennicardReadWriteRaw(LONG bits, const BYTE* sent, BYTE* received, LONG flag) {
  std::function<void()> hook;
  {
    std::lock_guard guard(lock_);
    hook = exchangeHook_;
  }
  if (hook) hook();
  // Checked before the pattern is built, since that reads bits elements from sent.
  if (bits <= 0 || bits > kMaxBits || !sent || !received) {
    QEL_ENTER(true, bits, flag);
    return kBadBits;
  }
  std::string pattern;
  pattern.reserve(static_cast<std::size_t>(bits));
  // The log shows the elements as digits: 1, 0, 2, 2 becomes "1022", and a value above 2 becomes a
  // question mark.
  for (LONG i = 0; i < bits; ++i) pattern += static_cast<char>(sent[i] <= 2 ? '0' + sent[i] : '?');
  QEL_ENTER(true, bits, detail::Text{pattern}, flag);
  // Bits sent first, then the bits to read; nothing else is a valid array.
  LONG bitsSent = 0;
  while (bitsSent < bits && sent[bitsSent] <= 1) ++bitsSent;
  for (LONG i = bitsSent; i < bits; ++i)
    if (sent[i] != 2) return kBadBits;
  if (side_ < 0) return kNoSideResponse;
  if (id_ != kCardId) return kWrongId;
  if (!wire_) return kNoAidResponse;
  // A transfer of reads only is how the card synchronises to the aid.
  if (bitsSent == 0) {
    std::uint32_t timing = 0;
    if (wire_->MeasureTiming(side_, &timing) != sim::WireStatus::kOk) return kNoAidResponse;
    timing_ = static_cast<LONG>(timing);
  }
  // The wire takes packed bytes, first bit highest: sent bits 1, 0, 1 become 0xA0. Bits to be read
  // stay 0, and 12 bits take 2 bytes.
  std::vector<BYTE> packed((static_cast<std::size_t>(bits) + 7) / 8, 0);
  for (LONG i = 0; i < bitsSent; ++i)
    if (sent[i]) packed[i / 8] |= static_cast<BYTE>(0x80 >> (i % 8));
  std::vector<BYTE> answer(packed.size(), 0);
  if (wire_->ExchangeBits(side_, packed.data(), static_cast<std::size_t>(bitsSent), answer.data(),
                          static_cast<std::size_t>(bits)) != sim::WireStatus::kOk)
    return kNoAidResponse;
  // Unpacks in the same order, so bit 9 is answer[1] shifted right by 6. All positions are filled,
  // including those that were sent.
  for (LONG i = 0; i < bits; ++i) received[i] = (answer[i / 8] >> (7 - i % 8)) & 1;
  return 0;
}

LONG SimulatedVennicard::vennicardGetParamsEx(LONG set, BYTE* record, LONG size) {
  QEL_ENTER(true, set, size);
  if (set != 2 || size != kVennicardParamRecordSize || !record) return kBadParameter;
  std::copy(set2_.begin(), set2_.end(), record);
  return 0;
}

LONG SimulatedVennicard::vennicardSetParamsEx(LONG set, const BYTE* record, LONG size) {
  // Checked first because the log entry reads the whole record.
  if (set != 2 || size != kVennicardParamRecordSize || !record) {
    QEL_ENTER(true, set, size);
    return kBadParameter;
  }
  QEL_ENTER(true, set, Bytes{{record, static_cast<std::size_t>(size)}});
  // A refused record leaves the stored set as it was.
  if (record[0] > 1) return kBadParameter;
  std::copy(record, record + size, set2_.begin());
  return 0;
}

// Returns four times the bit time kept from the last successful reads-only transfer: 10 gives 40.
// Before any such transfer it is 0.
LONG SimulatedVennicard::vennicardGetTiming(USHORT* timing) {
  QEL_ENTER(true);
  if (!timing) return kBadParameter;
  *timing = static_cast<USHORT>(timing_ << 2);
  return 0;
}

LONG SimulatedVennicard::vennicardSetSide(LONG side, LONG mode) {
  QEL_ENTER(true, side, mode);
  if (side != 0 && side != 1) return kNoSideResponse;
  side_ = side;
  return 0;
}

LONG SimulatedVennicard::vennicardDSDSetID(LONG id) {
  QEL_ENTER(true, id);
  id_ = id;
  return 0;
}

#undef QEL_ENTER

namespace {
// Free functions are needed because the table's pointers carry no object.
#define QEL_FORWARD(name, result, params, args) \
  result Forward##name params { return SimulatedVennicard::Instance().name args; }
QEL_VENNICARD_ENTRY_POINTS(QEL_FORWARD)
#undef QEL_FORWARD
}  // namespace

const VennicardDriver& SimulatedVennicard::Table() {
  static const VennicardDriver table = [] {
    VennicardDriver t;
#define QEL_FILL(name, result, params, args) t.name = &Forward##name;
    QEL_VENNICARD_ENTRY_POINTS(QEL_FILL)
#undef QEL_FILL
    return t;
  }();
  return table;
}

}  // namespace drivers
