/*
 * Answers the HI-PRO driver's entry points from state in memory and passes transfers to a
 * SimulatedWire. Callers use the function pointers in Table, whose forwarders reach the single
 * Instance. Most entry points start with QEL_ENTER, which takes the lock, logs the call and may
 * refuse it or only record it into a sequence. A DSD transfer takes several calls: Login, the bit
 * counts and output bytes, a sequence taught between LearnCommandSequence and EndCommandSequence,
 * ExecuteCommandSequence, then GetInputData. An I2C transfer needs InitIICCommunication first and
 * runs at once. The setters outside the driver table script a run, and Calls shows what was
 * called.
 */
#include "drivers/simulated_hipro.h"

#include <algorithm>
#include <set>
#include <utility>

#include "call_log.h"
#include "drivers/simulator_wire.h"

namespace drivers {
namespace {

using detail::Bytes;
using detail::Call;
using detail::CopyText;
using detail::Text;

// Entry points return only TRUE or FALSE; Fail stores one of these numbers for GetLastHiProError
// to hand out.
enum HiProError : LONG {
  kNotLoggedIn = 1,
  kOtherLoggedIn = 2,
  kNotTeaching = 3,
  kNotTaught = 4,
  kLeftSwitchedOn = 5,
  kStreamLength = 6,
  kI2CNotStarted = 7,
  kBadArgument = 8,
  kNotTeachable = 9,
};

struct ErrorText {
  LONG number;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {kNotLoggedIn, "Not logged in."},
    {kOtherLoggedIn, "Another application is logged in."},
    {kNotTeaching, "No command sequence is being taught."},
    {kNotTaught, "The command sequence has not been taught."},
    {kLeftSwitchedOn, "The command sequence leaves the programming voltage switched on."},
    {kStreamLength, "The output bit stream does not match the transfer length."},
    {kI2CNotStarted, "I2C communication has not been started."},
    {kBadArgument, "Invalid argument."},
    {kNotTeachable, "This call cannot be part of a command sequence."},
};

// What a command sequence may hold: output, voltage and timing settings.
const std::set<std::string_view>& Teachable() {
  // Enter looks up __func__ here, so each entry must spell its method's name exactly.
  static const std::set<std::string_view> names = {"SetOutputDataLines",
                                                   "SetOutput4Specification",
                                                   "SetEnableIO",
                                                   "SetProgrammableVoltageSupply",
                                                   "SetInputThresholdVoltage",
                                                   "SetProgrammingVoltage",
                                                   "StartDataInput",
                                                   "SetEnableProgVoltagePin4",
                                                   "SetTimeDelay",
                                                   "SetDSDComSpec",
                                                   "StartDataOutputAndInput",
                                                   "SetOutput3Specification",
                                                   "SetOutput6Specification",
                                                   "SetOutputVoltage"};
  return names;
}

// Calls that work without a login.
bool WorksLoggedOut(std::string_view name) {
  return name == "GetLastHiProError" || name == "GetErrorString" || name == "Login" || name == "AnyLoggedIn" ||
         name == "Logout";
}

// Matches logged calls by their opening text. Callers pass the name with its opening parenthesis,
// so a longer name with the same start cannot match.
bool Holds(const std::vector<std::string>& sequence, std::string_view call) {
  return std::any_of(sequence.begin(), sequence.end(), [&](const std::string& c) { return c.starts_with(call); });
}

// The last value a one-argument call set in the sequence, or -1.
LONG LastValue(const std::vector<std::string>& sequence, std::string_view name) {
  LONG value = -1;
  // The number is read right after the parenthesis. Later calls overwrite earlier ones, so a
  // sequence that sets 1 and then 0 gives 0.
  const std::string prefix = std::string(name) + "(";
  for (const auto& c : sequence)
    if (c.starts_with(prefix)) value = std::atoi(c.c_str() + prefix.size());
  return value;
}

// The HI-PRO's I2C status of a transfer on the wire.
LONG BusStatus(sim::WireStatus status) {
  switch (status) {
    case sim::WireStatus::kOk: return 0;
    case sim::WireStatus::kUnplugged: return 1;
    default: return 3;
  }
}

}  // namespace

SimulatedHiPro::SimulatedHiPro() {
  // Made here and not in Reset, so a reset keeps the wire and the chips attached to it.
  wire_ = MakeSimulatorWire();
  Reset();
}

// Built on first use. MakeSimulatorWire reads its environment variables at that moment, so later
// changes to them have no effect on this wire; SetWire can replace it.
SimulatedHiPro& SimulatedHiPro::Instance() {
  static SimulatedHiPro instance;
  return instance;
}

// Returns the scripted behaviour and the session to their starting values: logged out, nothing
// taught, side 0 selected. The wire stays as it is.
void SimulatedHiPro::Reset() {
  std::lock_guard guard(lock_);
  calls_.clear();
  failNext_.clear();
  executeHook_ = nullptr;
  const char* ids[5] = {"HI-PRO", "0001234", "2.20", "1.00", "2.25"};
  for (int i = 0; i < 5; ++i) systemId_[i] = ids[i];
  deviceType_ = 0;
  otherLoggedIn_ = false;
  userIdTaken_ = false;
  timingOverride_.reset();
  i2cStatusOverride_.reset();
  lastError_ = 0;
  loggedIn_ = false;
  userId_.clear();
  selected_ = 0;
  // Below zero means that no sequence is being taught; 0 to 15 is the number of the one being
  // taught.
  learning_ = -1;
  sequences_.clear();
  taught_.clear();
  timingSpec_.clear();
  voltageSupply_ = 0;
  bitsInAll_ = bitsSent_ = 0;
  output_.clear();
  input_.clear();
  measuredTiming_ = 0;
  i2cAddress_ = 84;
  i2cStarted_ = false;
}

// A null wire is allowed: timing and bit transfers then get no answer, and I2C transfers report
// status 3 unless a status override is set.
void SimulatedHiPro::SetWire(std::shared_ptr<sim::SimulatedWire> wire) {
  std::lock_guard guard(lock_);
  wire_ = std::move(wire);
}
std::shared_ptr<sim::SimulatedWire> SimulatedHiPro::Wire() const {
  std::lock_guard guard(lock_);
  return wire_;
}
void SimulatedHiPro::SetSystemId(int index, std::string text) {
  std::lock_guard guard(lock_);
  if (index >= 0 && index < 5) systemId_[index] = std::move(text);
}
void SimulatedHiPro::SetDeviceType(LONG type) {
  std::lock_guard guard(lock_);
  deviceType_ = type;
}
void SimulatedHiPro::SetOtherApplicationLoggedIn(bool loggedIn) {
  std::lock_guard guard(lock_);
  otherLoggedIn_ = loggedIn;
}
void SimulatedHiPro::SetUserIdTakenByOtherApplication(bool taken) {
  std::lock_guard guard(lock_);
  userIdTaken_ = taken;
}
// The count is handed out as it stands, without the conversion that RunSequence applies to a
// measured bit time. An empty optional returns to measuring.
void SimulatedHiPro::SetMeasuredTimingOverride(std::optional<LONG> count) {
  std::lock_guard guard(lock_);
  timingOverride_ = count;
}
void SimulatedHiPro::SetI2CStatusOverride(std::optional<LONG> status) {
  std::lock_guard guard(lock_);
  i2cStatusOverride_ = status;
}
// One failure is kept per name: a second request for the same name replaces the error, while
// requests for different names wait side by side.
void SimulatedHiPro::FailNextCall(std::string name, LONG error) {
  std::lock_guard guard(lock_);
  failNext_[std::move(name)] = error;
}
void SimulatedHiPro::SetExecuteHook(std::function<void(LONG)> hook) {
  std::lock_guard guard(lock_);
  executeHook_ = std::move(hook);
}
std::vector<std::string> SimulatedHiPro::Calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}
void SimulatedHiPro::ClearCalls() {
  std::lock_guard guard(lock_);
  calls_.clear();
}
bool SimulatedHiPro::LoggedIn() const {
  std::lock_guard guard(lock_);
  return loggedIn_;
}
std::string SimulatedHiPro::UserId() const {
  std::lock_guard guard(lock_);
  return userId_;
}
// An empty result means the kind was never set since the last Reset, which a stored 0 could not
// tell apart.
std::optional<LONG> SimulatedHiPro::TimingSpec(LONG kind) const {
  std::lock_guard guard(lock_);
  auto it = timingSpec_.find(kind);
  return it == timingSpec_.end() ? std::nullopt : std::optional<LONG>(it->second);
}
LONG SimulatedHiPro::ProgrammableVoltageSupply() const {
  std::lock_guard guard(lock_);
  return voltageSupply_;
}

// Returns FALSE so that a caller can fail in one statement. Successful calls leave lastError_
// alone, so the number stays until the next failure or Reset.
BOOL SimulatedHiPro::Fail(LONG error) {
  lastError_ = error;
  return FALSE;
}

// Logs the call and decides whether it runs: false with *refusal set when it
// failed or was only taught into the sequence being learnt.
bool SimulatedHiPro::Enter(const char* name, const std::string& call, BOOL* refusal) {
  // Logged before any check, so refused calls show up in Calls too.
  calls_.push_back(call);
  if (auto it = failNext_.find(name); it != failNext_.end()) {
    const LONG error = it->second;
    // A scripted failure is used up by one call. It comes before the login check, so it also
    // strikes while logged out.
    failNext_.erase(it);
    *refusal = Fail(error);
    return false;
  }
  if (!loggedIn_ && !WorksLoggedOut(name)) {
    *refusal = Fail(kNotLoggedIn);
    return false;
  }
  // While teaching, a call outside the teachable set is refused, so a second LearnCommandSequence
  // cannot start inside the first.
  if (learning_ >= 0 && std::string_view(name) != "EndCommandSequence" &&
      std::string_view(name) != "GetLastHiProError" && std::string_view(name) != "GetErrorString") {
    if (!Teachable().contains(name)) {
      *refusal = Fail(kNotTeachable);
      return false;
    }
    // The caller sees TRUE, but the method's body does not run: a taught
    // SetProgrammableVoltageSupply leaves voltageSupply_ unchanged and its range unchecked.
    taught_.push_back(call);
    *refusal = TRUE;
    return false;
  }
  return true;
}

// Belongs at the start of a method body, since the guard must hold the lock until the method
// returns and the macro itself may return. __func__ supplies the name used for the log, the
// scripted failures and the teachable set. __VA_OPT__ drops the comma when a method logs no
// arguments.
#define QEL_ENTER(...)          \
  std::lock_guard guard(lock_); \
  BOOL refusal = FALSE;         \
  if (!Enter(__func__, Call(__func__ __VA_OPT__(, ) __VA_ARGS__), &refusal)) return refusal;

// Takes the lock and logs by hand instead of using QEL_ENTER, so asking for the error cannot be
// refused and cannot change the number being asked for.
BOOL SimulatedHiPro::GetLastHiProError(LONG* number) {
  std::lock_guard guard(lock_);
  calls_.push_back(Call(__func__));
  if (!number) return FALSE;
  *number = lastError_;
  return TRUE;
}

// Also skips Enter, so it works logged out and while teaching. A number missing from the table
// gives "Unknown error." and still returns TRUE when there is a buffer.
BOOL SimulatedHiPro::GetErrorString(LONG number, char* text, LONG size) {
  std::lock_guard guard(lock_);
  calls_.push_back(Call(__func__, number));
  const char* found = "Unknown error.";
  for (const auto& e : kErrorTexts)
    if (e.number == number) found = e.text;
  CopyText(found, text, size);
  return text ? TRUE : FALSE;
}

// A repeated login by this application succeeds; only the flag for another application blocks it.
// The window handle is just logged.
BOOL SimulatedHiPro::Login(LONG hWnd) {
  QEL_ENTER(hWnd);
  if (otherLoggedIn_) return Fail(kOtherLoggedIn);
  loggedIn_ = true;
  return TRUE;
}

BOOL SimulatedHiPro::AnyLoggedIn() {
  QEL_ENTER();
  return (loggedIn_ || otherLoggedIn_) ? TRUE : FALSE;
}

BOOL SimulatedHiPro::ClearInputBuffer() {
  QEL_ENTER();
  input_.clear();
  return TRUE;
}

BOOL SimulatedHiPro::ClearOutputBuffer() {
  QEL_ENTER();
  output_.clear();
  return TRUE;
}

BOOL SimulatedHiPro::SetHIInterfaceToDefault() {
  QEL_ENTER();
  // I2C transfers fail after this until InitIICCommunication starts them again.
  i2cStarted_ = false;
  return TRUE;
}

BOOL SimulatedHiPro::GetSystemID(char* text1, char* text2, char* text3, char* text4, char* text5, LONG size) {
  QEL_ENTER();
  char* texts[5] = {text1, text2, text3, text4, text5};
  for (int i = 0; i < 5; ++i) {
    // The buffers are filled in order, so with a null third pointer the first two are already
    // written when the call fails.
    if (!texts[i]) return Fail(kBadArgument);
    CopyText(systemId_[i], texts[i], size);
  }
  return TRUE;
}

BOOL SimulatedHiPro::SetOutputDataLines(LONG lines) {
  QEL_ENTER(lines);
  return TRUE;
}
BOOL SimulatedHiPro::SetOutput4Specification(LONG a, LONG b, LONG c) {
  QEL_ENTER(a, b, c);
  return TRUE;
}
BOOL SimulatedHiPro::SetEnableIO(LONG enable) {
  QEL_ENTER(enable);
  return TRUE;
}
BOOL SimulatedHiPro::SetVsupplyTimeout(LONG timeout) {
  QEL_ENTER(timeout);
  return TRUE;
}
BOOL SimulatedHiPro::SetProgrammableVoltageSupply(LONG voltage) {
  QEL_ENTER(voltage);
  if (voltage < 0 || voltage > 255) return Fail(kBadArgument);
  voltageSupply_ = voltage;
  return TRUE;
}
BOOL SimulatedHiPro::SetEnableProgVoltageSupply(LONG enable) {
  QEL_ENTER(enable);
  return TRUE;
}
BOOL SimulatedHiPro::SetInputTimingComSpec(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g) {
  QEL_ENTER(a, b, c, d, e, f, g);
  return TRUE;
}

// Opens sequence 0 to 15 for teaching. Until EndCommandSequence, Enter collects teachable calls in
// taught_ instead of running them. An earlier sequence of that number stays stored until the new
// one is ended.
BOOL SimulatedHiPro::LearnCommandSequence(LONG sequence) {
  QEL_ENTER(sequence);
  if (sequence < 0 || sequence > 15) return Fail(kBadArgument);
  learning_ = sequence;
  taught_.clear();
  return TRUE;
}

BOOL SimulatedHiPro::EndCommandSequence() {
  QEL_ENTER();
  if (learning_ < 0) return Fail(kNotTeaching);
  // Teaching ends here even if the sequence is then refused, so the caller must begin again with
  // LearnCommandSequence.
  const LONG sequence = std::exchange(learning_, -1);
  std::vector<std::string> taught = std::move(taught_);
  taught_.clear();
  // The programming voltage must not stay on the pin after a sequence.
  if (LastValue(taught, "SetEnableProgVoltagePin4") == 1) {
    // The refused sequence also removes an older one of the same number, so executing it reports
    // kNotTaught and cannot run stale steps.
    sequences_.erase(sequence);
    return Fail(kLeftSwitchedOn);
  }
  sequences_[sequence] = std::move(taught);
  return TRUE;
}

BOOL SimulatedHiPro::SetInputThresholdVoltage(LONG voltage) {
  QEL_ENTER(voltage);
  return TRUE;
}
BOOL SimulatedHiPro::SetProgrammingVoltage(LONG voltage) {
  QEL_ENTER(voltage);
  return TRUE;
}
BOOL SimulatedHiPro::StartDataInput(LONG mode) {
  QEL_ENTER(mode);
  return TRUE;
}
BOOL SimulatedHiPro::SetEnableProgVoltagePin4(LONG enable) {
  QEL_ENTER(enable);
  return TRUE;
}
BOOL SimulatedHiPro::SetTimeDelay(LONG delay) {
  QEL_ENTER(delay);
  return TRUE;
}

// Sets how many bits are sent and how long the whole transfer is; 16 of 40 means 16 sent within a
// 40-bit exchange. Neither this call nor SetDSDComSpecExt is teachable, so both belong outside
// teaching, and a sequence uses the counts in force when it is executed.
BOOL SimulatedHiPro::SetDSDComSpecRO(LONG bitsSent, LONG bitsInAll, LONG timeout) {
  QEL_ENTER(bitsSent, bitsInAll, timeout);
  if (bitsSent < 0 || bitsInAll < 0 || bitsSent > bitsInAll) return Fail(kBadArgument);
  bitsSent_ = bitsSent;
  bitsInAll_ = bitsInAll;
  return TRUE;
}

BOOL SimulatedHiPro::SetDSDComSpecExt(LONG link, LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g, LONG bitsInAll,
                                      LONG timeout) {
  QEL_ENTER(link, a, b, c, d, e, f, g, bitsInAll, timeout);
  if (bitsInAll < 0) return Fail(kBadArgument);
  // With this form every bit of the transfer is a sent bit.
  bitsInAll_ = bitsSent_ = bitsInAll;
  return TRUE;
}

// Sequences do not outlive the login and must be taught again after the next one. The buffers, bit
// counts, user ID and selected side are kept.
BOOL SimulatedHiPro::Logout() {
  QEL_ENTER();
  loggedIn_ = false;
  sequences_.clear();
  learning_ = -1;
  i2cStarted_ = false;
  return TRUE;
}

// Copies the hook under the lock and runs it with the lock released, so the hook can call back
// into this object. It runs before Enter, hence also ahead of a call that is then refused.
BOOL SimulatedHiPro::ExecuteCommandSequence(LONG sequence) {
  std::function<void(LONG)> hook;
  {
    std::lock_guard guard(lock_);
    hook = executeHook_;
  }
  if (hook) hook(sequence);
  QEL_ENTER(sequence);
  return RunSequence(sequence);
}

// Expects the lock to be held by the caller. Taught steps are not replayed one by one: the
// sequence is searched for a start call, which selects a timing measurement or a bit exchange. One
// with neither just succeeds. A missing answer is no error either; it shows as an empty input
// buffer.
BOOL SimulatedHiPro::RunSequence(LONG sequence) {
  auto it = sequences_.find(sequence);
  if (it == sequences_.end()) return Fail(kNotTaught);
  const auto& calls = it->second;
  if (Holds(calls, "StartDataInput(")) {
    input_.clear();
    std::uint32_t timing = 0;
    if (wire_ && wire_->MeasureTiming(selected_, &timing) == sim::WireStatus::kOk) {
      // Converts the bit time on the wire to the driver's count: a bit time of 10 gives 25 + 6 *
      // 10 = 85. No answer gives 0.
      measuredTiming_ = 25 + 6 * static_cast<LONG>(timing);
      input_.push_back(0x01);
    } else {
      measuredTiming_ = 0;
    }
    if (timingOverride_) {
      measuredTiming_ = *timingOverride_;
      // An override also counts as an answer, so the one input byte is there even without a chip.
      input_.assign(1, 0x01);
    }
    return TRUE;
  }
  if (Holds(calls, "StartDataOutputAndInput(")) {
    // Rounds up to whole bytes: 20 bits need 3. The output buffer must cover the whole transfer,
    // not only the bits sent, so 16 of 40 bits still takes 5 bytes.
    const std::size_t bytes = (static_cast<std::size_t>(bitsInAll_) + 7) / 8;
    if (output_.size() != bytes) return Fail(kStreamLength);
    // At least one byte, so that the wire gets a real buffer even for a transfer of no bits; only
    // the true byte count goes into input_.
    std::vector<BYTE> received(std::max<std::size_t>(bytes, 1), 0);
    if (wire_ && wire_->ExchangeBits(selected_, output_.data(), static_cast<std::size_t>(bitsSent_), received.data(),
                                     static_cast<std::size_t>(bitsInAll_)) == sim::WireStatus::kOk)
      input_.assign(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(bytes));
    else
      input_.clear();
    return TRUE;
  }
  return TRUE;
}

BOOL SimulatedHiPro::SetHiProUserID(const char* id) {
  // A null ID is logged as empty text and refused afterwards, so the call still appears in the
  // log.
  QEL_ENTER(Text{id ? id : ""});
  if (!id) return Fail(kBadArgument);
  userId_ = id;
  return TRUE;
}
BOOL SimulatedHiPro::SetDSDComSpec(LONG a, LONG b) {
  QEL_ENTER(a, b);
  return TRUE;
}
BOOL SimulatedHiPro::StartDataOutputAndInput(LONG a, LONG b, LONG c) {
  QEL_ENTER(a, b, c);
  return TRUE;
}
BOOL SimulatedHiPro::SetEnable50mAbat(LONG enable) {
  QEL_ENTER(enable);
  return TRUE;
}
BOOL SimulatedHiPro::GetHiProUserID(char* id, LONG size) {
  QEL_ENTER();
  if (!id) return Fail(kBadArgument);
  CopyText(userIdTaken_ ? "OTHAPP" : userId_, id, size);
  return TRUE;
}
BOOL SimulatedHiPro::SetSelectedHI(LONG side) {
  QEL_ENTER(side);
  if (side != 0 && side != 1) return Fail(kBadArgument);
  selected_ = side;
  return TRUE;
}
// Both readings are 200 when the wire is plugged in and has a chip on the selected side, and 20
// otherwise.
BOOL SimulatedHiPro::GetMeasuredIOVoltageValue(BYTE* first, BYTE* second) {
  QEL_ENTER();
  if (!first || !second) return Fail(kBadArgument);
  const bool attached = wire_ && !wire_->Unplugged() && wire_->Chip(selected_);
  *first = *second = attached ? 200 : 20;
  return TRUE;
}
BOOL SimulatedHiPro::GetMeasuredTimingInput(LONG* timing) {
  QEL_ENTER();
  if (!timing) return Fail(kBadArgument);
  *timing = measuredTiming_;
  return TRUE;
}
BOOL SimulatedHiPro::GetInputData(BYTE* data, LONG size, LONG* count) {
  QEL_ENTER();
  if (!count || (size > 0 && !data)) return Fail(kBadArgument);
  // Copies what fits and leaves input_ untouched: with 5 bytes waiting and room for 3, count is 3,
  // and a second call starts from the first byte again.
  const std::size_t n = std::min<std::size_t>(input_.size(), size > 0 ? static_cast<std::size_t>(size) : 0);
  std::copy_n(input_.begin(), n, data);
  *count = static_cast<LONG>(n);
  return TRUE;
}
BOOL SimulatedHiPro::SetTimingSpec(LONG kind, LONG value) {
  QEL_ENTER(kind, value);
  timingSpec_[kind] = value;
  return TRUE;
}
BOOL SimulatedHiPro::SetOutputBitStream(const BYTE* data, LONG count) {
  // Checked before the normal entry, because the log text is built from the bytes themselves. The
  // bad call is logged with its count alone.
  if (count < 0 || (count > 0 && !data)) {
    QEL_ENTER(count);
    return Fail(kBadArgument);
  }
  QEL_ENTER(Bytes{{data, static_cast<std::size_t>(count)}});
  output_.assign(data, data + count);
  return TRUE;
}
BOOL SimulatedHiPro::SetIICComSpec(LONG a, LONG b, LONG c, LONG address) {
  QEL_ENTER(a, b, c, address);
  if (address < 0 || address > 255) return Fail(kBadArgument);
  i2cAddress_ = static_cast<BYTE>(address);
  return TRUE;
}
BOOL SimulatedHiPro::InitIICCommunication(LONG start) {
  QEL_ENTER(start);
  i2cStarted_ = start != 0;
  return TRUE;
}
// Sends the first count bytes of the output buffer. TRUE means only that the transfer was tried;
// the bus result is in status: 0 for success, 1 for an unplugged wire, 3 for other failures. An
// override answers without touching the wire.
BOOL SimulatedHiPro::StartIICWrite(LONG start, LONG count, LONG* status) {
  QEL_ENTER(start, count);
  if (!status || count < 0) return Fail(kBadArgument);
  if (!i2cStarted_) return Fail(kI2CNotStarted);
  if (static_cast<std::size_t>(count) > output_.size()) return Fail(kStreamLength);
  if (i2cStatusOverride_)
    *status = *i2cStatusOverride_;
  else
    *status = wire_ ? BusStatus(wire_->I2CWrite(selected_, output_.data(), static_cast<std::size_t>(count))) : 3;
  return TRUE;
}
BOOL SimulatedHiPro::StartIICRead(LONG count, LONG* status) {
  QEL_ENTER(count);
  if (!status || count < 0) return Fail(kBadArgument);
  if (!i2cStarted_) return Fail(kI2CNotStarted);
  std::vector<BYTE> bytes(static_cast<std::size_t>(count), 0);
  if (i2cStatusOverride_)
    *status = *i2cStatusOverride_;
  else
    *status = wire_ ? BusStatus(wire_->I2CRead(selected_, bytes.data(), bytes.size())) : 3;
  // A failed read empties the buffer, so GetInputData cannot return bytes of an earlier transfer.
  // With an override of 0 the answer is count zero bytes.
  input_ = *status == 0 ? std::move(bytes) : std::vector<BYTE>{};
  return TRUE;
}
BOOL SimulatedHiPro::GetIICStatus(LONG* status) {
  QEL_ENTER();
  if (!status) return Fail(kBadArgument);
  *status = 0;
  return TRUE;
}
BOOL SimulatedHiPro::SetOutput3Specification(LONG a, LONG b, LONG c) {
  QEL_ENTER(a, b, c);
  return TRUE;
}
BOOL SimulatedHiPro::SetOutput6Specification(LONG side, LONG a, LONG b, LONG c) {
  QEL_ENTER(side, a, b, c);
  return TRUE;
}
BOOL SimulatedHiPro::SetOutputVoltage(LONG voltage) {
  QEL_ENTER(voltage);
  return TRUE;
}
BOOL SimulatedHiPro::GetDeviceType(LONG* type) {
  QEL_ENTER();
  if (!type) return Fail(kBadArgument);
  *type = deviceType_;
  return TRUE;
}
BOOL SimulatedHiPro::SetHighSpeedTimingSpec(LONG a, LONG b) {
  QEL_ENTER(a, b);
  return TRUE;
}

#undef QEL_ENTER

namespace {
// The table holds plain function pointers, which carry no object, so each forwarder fetches the
// single instance.
#define QEL_FORWARD(name, result, params, args) \
  result Forward##name params { return SimulatedHiPro::Instance().name args; }
QEL_HIPRO_ENTRY_POINTS(QEL_FORWARD)
QEL_HIPRO_OPTIONAL_ENTRY_POINTS(QEL_FORWARD)
#undef QEL_FORWARD
}  // namespace

const HiProDriver& SimulatedHiPro::Table() {
  static const HiProDriver table = [] {
    HiProDriver t;
// Filled from the same lists that generate the forwarders, so an entry added to a list gets both.
#define QEL_FILL(name, result, params, args) t.name = &Forward##name;
    QEL_HIPRO_ENTRY_POINTS(QEL_FILL)
    QEL_HIPRO_OPTIONAL_ENTRY_POINTS(QEL_FILL)
#undef QEL_FILL
    return t;
  }();
  return table;
}

}  // namespace drivers
