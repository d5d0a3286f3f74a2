/*
 * Opens a session with the HI-PRO driver, teaches it numbered command sequences from the step
 * tables, and later runs bit transfers by loading a stream and executing a sequence by its number.
 * Open binds the driver if needed, then logs in and teaches. SelectSide must then pick the ear,
 * because the transfers do not select it themselves. MeasureTiming stores a timing for each ear
 * and a link setting, and Transfer sends both with its data. I2C traffic bypasses the sequences
 * and uses the driver's own I2C calls, with lines set up by SelectSide.
 */
#include "hipro_box.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "drivers/simulated_hipro.h"
#include "qel/programmers.h"

namespace kwo {
namespace {

// Both version checks return this code, so only the message text tells old firmware from an old
// driver.
constexpr HRESULT kOutOfDate = MakeHResult(0x800405EE);

struct BoxMessage {
  const char16_t* text;
  HRESULT hr;
};
// Indexed by HiProMessage, so the entries must keep the order of that enum: kHiProI2CNoAck is 10
// and picks the eleventh entry. ReportI2CStatus takes only the text from here and returns E_FAIL
// instead of hr.
constexpr BoxMessage kMessages[] = {
    {u"The programming box has not been opened (using Open).", QEL_E_PROGRAMMER},
    {u"No device was detected.", QEL_E_DEVICESTATUS},
    {u"A HiPro error occurred.  Please unplug the HiPro, plug it back in again, and retry.", QEL_E_PROGRAMMER},
    {u"An out of date version of the HiPro firmware is installed.  This software requires version 2.20", kOutOfDate},
    {u"An out of date version of the HiPro DLL is installed.  This software requires version 2.25", kOutOfDate},
    {u"The HiPro User ID has been changed by another application.  The HiPro will have to be closed and re-opened "
     u"before proceeding.",
     QEL_E_PROGRAMMER},
    {u"The underlying programming box DLL could not be found", QEL_E_PROGRAMMER},
    {u"A required programming box DLL function could not be found.", QEL_E_PROGRAMMER},
    {u"An I2C timeout occurred (Waiting for SCL)", QEL_E_PROGRAMMER},
    {u"I2C data mismatch (Data write verification)", QEL_E_PROGRAMMER},
    {u"I2C ack. bit not received.", QEL_E_PROGRAMMER},
    {u"Unrecognized HiPro I2C status.", QEL_E_PROGRAMMER},
    {u"An unexpected protocol was used.  If the protocol is changed, SetSideAndCheckConnection must be called again.",
     QEL_E_PROGRAMMER},
};

// One step of a taught command sequence. kVoltage stands for the sequence's
// programming voltage, kOutputSpec for the timing sequences' output setting.
enum class Op {
  kThreshold,
  kProgVoltage,
  kOutput4Spec,
  kDataLines,
  kEnableIO,
  kDataInput,
  kPin4,
  kDelay,
  kDataOutputAndInput,
  kComSpec,
  kVoltageSupply,
};
// Operands a step does not need stay 0. Placeholders are resolved only for kProgVoltage and for
// the first operand of kOutput4Spec; elsewhere they would reach the driver as negative numbers.
struct Step {
  Op op;
  LONG a = 0, b = 0, c = 0;
};
// The placeholders are negative because real operands in the tables are not, and voltages come
// from a BYTE, so neither can be mistaken for one.
constexpr LONG kVoltage = -1;
constexpr LONG kOutputSpec = -2;

// Sequences 0 and 7: timing measurement.
constexpr Step kTimingSteps[] = {
    {Op::kThreshold, 104}, {Op::kProgVoltage, 120}, {Op::kOutput4Spec, kOutputSpec, 3, 0},
    {Op::kDataLines, 0},   {Op::kEnableIO, 1},      {Op::kDataInput, 1},
    {Op::kPin4, 1},        {Op::kDelay, 3688},      {Op::kProgVoltage, 128},
    {Op::kDelay, 922},     {Op::kPin4, 0},          {Op::kDataLines, 4},
    {Op::kEnableIO, 0},
};
// Sequence 1: bit exchange.
constexpr Step kExchangeSteps[] = {
    {Op::kThreshold, 104}, {Op::kOutput4Spec, 3, 3, 0}, {Op::kEnableIO, 1}, {Op::kDataOutputAndInput, 0, 1, 1},
    {Op::kEnableIO, 0},    {Op::kDataLines, 4},
};
// Sequences 2 (KR02) and 6 (KP23): burn pulses.
constexpr Step kLongBurnSteps[] = {
    {Op::kOutput4Spec, 3, 3, 0},
    {Op::kComSpec, 40, 110},
    {Op::kEnableIO, 1},
    {Op::kDataOutputAndInput, 0, 1, 1},
    {Op::kOutput4Spec, 3, 3, 0},
    {Op::kDelay, 16037},
    {Op::kProgVoltage, kVoltage},
    {Op::kPin4, 1},
    {Op::kDelay, 18433},
    {Op::kProgVoltage, 130},
    {Op::kDelay, 5000},
    {Op::kPin4, 0},
    {Op::kProgVoltage, 142},
    {Op::kDelay, 5000},
    {Op::kVoltageSupply, 171},
    {Op::kDelay, 5000},
    {Op::kVoltageSupply, 255},
    {Op::kDelay, 5000},
    {Op::kPin4, 1},
    {Op::kVoltageSupply, 177},
    {Op::kProgVoltage, kVoltage},
    {Op::kDelay, 18433},
    {Op::kProgVoltage, 130},
    {Op::kDataLines, 4},
    {Op::kDelay, 9000},
    {Op::kPin4, 0},
    {Op::kEnableIO, 0},
};
// Sequence 5 (KP22): burn pulse.
constexpr Step kShortBurnSteps[] = {
    {Op::kThreshold, 104},   {Op::kOutput4Spec, 3, 3, 0},
    {Op::kEnableIO, 1},      {Op::kDataOutputAndInput, 0, 1, 1},
    {Op::kDelay, 1843},      {Op::kProgVoltage, kVoltage},
    {Op::kPin4, 1},          {Op::kDelay, 24885},
    {Op::kProgVoltage, 130}, {Op::kPin4, 0},
};

// Latin-1 bytes equal their Unicode code points. Reading them as unsigned keeps 0xE9 as U+00E9,
// where a signed char would be sign-extended. A null text gives an empty string.
std::u16string Latin1ToUtf16(const char* text) {
  std::u16string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) out += char16_t(*p);
  return out;
}

// A version text read as a number; a text that is not one counts as 0.
double VersionNumber(const char* text) {
  double value = 0;
  const char* end = text + std::strlen(text);
  while (text < end && *text == ' ') ++text;
  // from_chars does not skip blanks, hence the loop above, and it stops at the first character
  // that does not fit, so "2.25a" reads as 2.25. The fallback of 0 lies below both required
  // versions and so makes the open fail.
  if (std::from_chars(text, end, value).ec != std::errc()) return 0;
  return value;
}

// Guards the two-element arrays timing_ and protocol_, which are indexed by ear.
bool ValidEar(LONG ear) { return ear == 0 || ear == 1; }
// Rounds up to whole bytes: 9 bits need 2 and 16 also need 2. Negative counts give 0, so ReadBits
// can size its buffer before Transfer rejects the count.
LONG Bytes(LONG bits) { return bits <= 0 ? 0 : (bits + 7) / 8; }

}  // namespace

// Leaves the calling method at the first driver call that fails, with the error already reported.
// Steps done before it are not undone; Open, for one, logs out itself. The do/while makes the
// macro a single statement, which the unbraced if/else in PollI2C relies on.
#define HIPRO_CALL(fn, ...)                                        \
  do {                                                             \
    const HRESULT hr_ = ReportHiProError(driver_.fn(__VA_ARGS__)); \
    if (FAILED(hr_)) return hr_;                                   \
  } while (0)

// The clock is kept by reference and must outlive the box.
CHiProBox::CHiProBox(DeviceClock& clock, std::u16string source) : clock_(clock), source_(std::move(source)) {}

// The body runs before the members are destroyed, so Close can still call through driver_ and
// library_.
CHiProBox::~CHiProBox() {
  if (open_) Close();
}

HRESULT CHiProBox::Report(HiProMessage message) {
  const BoxMessage& m = kMessages[message];
  return com::ReportError(m.hr, m.text, IID_IProgrammer, source_.c_str());
}

HRESULT CHiProBox::ReportHiProError(BOOL result) {
  if (result) return S_OK;
  LONG number = 0;
  char text[drivers::kHiProTextSize] = {};
  // The number must be fetched first, as it selects the text. Both entries may be null; the
  // defaults then give error number 0 and an empty text.
  if (driver_.GetLastHiProError) driver_.GetLastHiProError(&number);
  if (driver_.GetErrorString) driver_.GetErrorString(number, text, drivers::kHiProTextSize);
  // Ends the text even if the driver filled the whole buffer.
  text[drivers::kHiProTextSize - 1] = '\0';
  std::u16string description = u"HiPro Error " + com::FromUtf8(std::to_string(number)) + u":  " + Latin1ToUtf16(text);
  return com::ReportError(QEL_E_PROGRAMMER, description, IID_IProgrammer, source_.c_str());
}

// Status 3 arrives here only after PollI2C has used up its attempts; the other statuses arrive at
// once.
HRESULT CHiProBox::ReportI2CStatus(LONG status) {
  HiProMessage message;
  switch (status) {
    case 0: return S_OK;
    case 1: message = kHiProI2CTimeout; break;
    case 2: message = kHiProI2CMismatch; break;
    case 3: message = kHiProI2CNoAck; break;
    default: message = kHiProI2CUnknownStatus; break;
  }
  return com::ReportError(E_FAIL, kMessages[message].text, IID_IProgrammer, source_.c_str());
}

HRESULT CHiProBox::BindHiProDriver() {
  // The function pointers are cleared before the library they point into is freed. bound_ turns
  // true only at the very end, so after a failure Usable() refuses work and the next Open binds
  // again.
  bound_ = false;
  driver_ = {};
  library_.Free();
  if (drivers::UseSimulatedDrivers()) {
    driver_ = drivers::SimulatedHiPro::Table();
  } else {
    const std::string path = drivers::ResolveDriverPath(com::ToUtf8(driverName_));
    if (path.empty() || !library_.Load(path)) return Report(kHiProDriverNotFound);
    if (!drivers::BindHiProDriver(library_, &driver_, nullptr)) {
      library_.Free();
      return Report(kHiProEntryPointMissing);
    }
  }
  bound_ = true;
  needsBind_ = false;
  return S_OK;
}

HRESULT CHiProBox::GetTopSpeed(LONG* bitsPerSecond) {
  if (!bitsPerSecond) return E_POINTER;
  *bitsPerSecond = 16000;
  return S_OK;
}

HRESULT CHiProBox::GetPauseAfterWrite(BYTE* pause) {
  if (!pause) return E_POINTER;
  *pause = 0;
  return S_OK;
}

HRESULT CHiProBox::ResetSettings(ICore*) {
  // An open session is ended first: a driver left logged in would refuse the
  // next Open, and the box could not be opened again.
  if (open_) Close();
  // These values repeat the member initialisers in the header, so the two must change together.
  kr02Voltage_ = 225;
  kp22Voltage_ = 233;
  kp23Voltage_ = 225;
  driverName_ = kHiProDefaultDriverName;
  needsBind_ = true;
  // Close returns early when a driver call fails and then leaves open_ set, so it is cleared here
  // in any case.
  open_ = false;
  protocol_[0] = protocol_[1] = fSDA;
  // Already in the shifted form that SetI2CAddress stores: address 42 becomes 84.
  i2cAddress_ = 84;
  return S_OK;
}

HRESULT CHiProBox::Open(LONG hWnd) {
  // This must come before binding, because the old session has to be logged out through the driver
  // that opened it.
  if (open_) Close();
  // A bound driver is kept from one Open to the next unless its name was set or the settings were
  // reset.
  if (!bound_ || needsBind_) {
    const HRESULT hr = BindHiProDriver();
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = OpenHiProSession(hWnd);
  if (FAILED(hr)) {
    // The session may fail after Login, for instance on a version check. Without this logout the
    // next Open would be turned away by AnyLoggedIn. The caller still gets the first error.
    driver_.Logout();
    return hr;
  }
  open_ = true;
  return S_OK;
}

// Records one step table in the driver under the given number, for ExecuteCommandSequence to start
// later. Numbers without a table are refused before the driver is touched.
HRESULT CHiProBox::TeachSequence(LONG sequence, LONG voltage) {
  std::span<const Step> steps;
  switch (sequence) {
    case 0:
    case 7: steps = kTimingSteps; break;
    case 1: steps = kExchangeSteps; break;
    case 2:
    case 6: steps = kLongBurnSteps; break;
    case 5: steps = kShortBurnSteps; break;
    default: return E_INVALIDARG;
  }
  auto value = [&](LONG v) {
    if (v == kVoltage) return voltage;
    // The two timing sequences share one table and differ only here: sequence 0 uses 6 and
    // sequence 7 uses 4, the same values MeasureTiming puts in linkState_ for them.
    if (v == kOutputSpec) return sequence == 0 ? LONG{6} : LONG{4};
    return v;
  };
  HIPRO_CALL(LearnCommandSequence, sequence);
  for (const Step& s : steps) {
    switch (s.op) {
      case Op::kThreshold: HIPRO_CALL(SetInputThresholdVoltage, s.a); break;
      // For sequence 2 with the default voltage, the two kVoltage steps send 225, while fixed
      // steps such as 130 pass through unchanged.
      case Op::kProgVoltage: HIPRO_CALL(SetProgrammingVoltage, value(s.a)); break;
      case Op::kOutput4Spec: HIPRO_CALL(SetOutput4Specification, value(s.a), s.b, s.c); break;
      case Op::kDataLines: HIPRO_CALL(SetOutputDataLines, s.a); break;
      case Op::kEnableIO: HIPRO_CALL(SetEnableIO, s.a); break;
      case Op::kDataInput: HIPRO_CALL(StartDataInput, s.a); break;
      case Op::kPin4: HIPRO_CALL(SetEnableProgVoltagePin4, s.a); break;
      case Op::kDelay: HIPRO_CALL(SetTimeDelay, s.a); break;
      case Op::kDataOutputAndInput: HIPRO_CALL(StartDataOutputAndInput, s.a, s.b, s.c); break;
      case Op::kComSpec: HIPRO_CALL(SetDSDComSpec, s.a, s.b); break;
      case Op::kVoltageSupply: HIPRO_CALL(SetProgrammableVoltageSupply, s.a); break;
    }
  }
  HIPRO_CALL(EndCommandSequence);
  return S_OK;
}

HRESULT CHiProBox::OpenHiProSession(LONG hWnd) {
  if (!bound_) return Report(kHiProDriverNotFound);
  if (driver_.AnyLoggedIn()) return Report(kHiProError);
  HIPRO_CALL(Login, hWnd);
  HIPRO_CALL(ClearInputBuffer);
  HIPRO_CALL(ClearOutputBuffer);
  HIPRO_CALL(SetHIInterfaceToDefault);
  char ids[5][drivers::kHiProTextSize] = {};
  HIPRO_CALL(GetSystemID, ids[0], ids[1], ids[2], ids[3], ids[4], drivers::kHiProTextSize);
  for (auto& id : ids) id[drivers::kHiProTextSize - 1] = '\0';
  // Versions compare as decimal numbers, so "2.25" passes and "2.2" does not. The driver is
  // checked first and is the one reported when both are too old.
  if (VersionNumber(ids[4]) < 2.25) return Report(kHiProOldDriver);
  if (VersionNumber(ids[2]) < 2.2) return Report(kHiProOldFirmware);

  HIPRO_CALL(SetOutputDataLines, 4);
  HIPRO_CALL(SetOutput4Specification, 3, 3, 0);
  HIPRO_CALL(SetVsupplyTimeout, 0);
  HIPRO_CALL(SetProgrammableVoltageSupply, 177);
  HIPRO_CALL(SetEnableProgVoltageSupply, 1);
  HIPRO_CALL(SetInputTimingComSpec, 0, 1, 1, 60, 61, 1, 200);
  HRESULT hr;
  // The voltage argument is 0 for sequences 0, 7 and 1 because their tables hold no kVoltage step.
  if (FAILED(hr = TeachSequence(0, 0))) return hr;
  if (FAILED(hr = TeachSequence(7, 0))) return hr;
  HIPRO_CALL(SetDSDComSpecRO, 8, 8, 200);
  if (FAILED(hr = TeachSequence(1, 0))) return hr;
  HIPRO_CALL(SetDSDComSpecExt, 6, 0, 0, 0, 3, 3, 3, 3, 44, 110);
  // The burn voltages are fixed into the sequences at this point. A later
  // SetKR02ProgrammingVoltage, or its KP22 and KP23 counterparts, has no effect until the next
  // Open teaches them again.
  if (FAILED(hr = TeachSequence(2, kr02Voltage_))) return hr;
  if (FAILED(hr = TeachSequence(5, kp22Voltage_))) return hr;
  HIPRO_CALL(SetDSDComSpecExt, 6, 0, 0, 0, 3, 3, 3, 3, 44, 110);
  if (FAILED(hr = TeachSequence(6, kp23Voltage_))) return hr;

  HIPRO_CALL(SetEnable50mAbat, 1);
  HIPRO_CALL(SetEnableIO, 0);
  // Marks the box as ours. SelectSide compares this ID to notice that another application has
  // taken the box over in between.
  HIPRO_CALL(SetHiProUserID, kHiProUserId);
  LONG type = 0;
  // -1 is the COM form of true. A missing GetDeviceType entry or a failed call counts as no high
  // speed support.
  highSpeedSupported_ = (driver_.GetDeviceType && driver_.GetDeviceType(&type) && type == 1) ? -1 : 0;
  return S_OK;
}

HRESULT CHiProBox::Close() {
  if (bound_) {
    HIPRO_CALL(SetHIInterfaceToDefault);
    HIPRO_CALL(Logout);
  }
  // Reached only when both driver calls succeeded or no driver is bound.
  open_ = false;
  return S_OK;
}

HRESULT CHiProBox::SelectSide(LONG ear) {
  if (!ValidEar(ear)) return E_INVALIDARG;
  if (!Usable()) return Report(kHiProNotOpened);
  char id[drivers::kHiProTextSize] = {};
  HIPRO_CALL(GetHiProUserID, id, drivers::kHiProTextSize);
  id[drivers::kHiProTextSize - 1] = '\0';
  // Compares just the six characters of the ID, so anything the driver adds behind them does not
  // matter.
  if (std::strncmp(id, kHiProUserId, 6) != 0) return Report(kHiProUserIdChanged);

  HIPRO_CALL(SetSelectedHI, ear);
  clock_.Sleep(3);
  BYTE first = 0, second = 0;
  HIPRO_CALL(GetMeasuredIOVoltageValue, &first, &second);
  // Two low readings get a second chance after a longer wait, and then a lower limit applies.
  // Readings of 120 and 40 are measured again; if they stay so the side is accepted, because one
  // is at least 50, while 30 and 40 mean no device.
  if (first < 135 && second < 135) {
    clock_.Sleep(25);
    HIPRO_CALL(GetMeasuredIOVoltageValue, &first, &second);
    if (first < 50 && second < 50) return Report(kHiProNoDevice);
  }

  // The I2C lines are set up only here, so a changed protocol, address or high speed mode takes
  // effect at the next SelectSide.
  if (protocol_[ear] == fI2C) {
    HIPRO_CALL(SetOutput6Specification, ear, 0, 0, 0);
    HIPRO_CALL(SetOutputVoltage, 192);
    HIPRO_CALL(SetInputThresholdVoltage, 96);
    HIPRO_CALL(SetOutput4Specification, 0, 4, 1);
    HIPRO_CALL(SetOutput3Specification, 0, 4, 1);
    HIPRO_CALL(SetOutputDataLines, 6);
    HIPRO_CALL(SetIICComSpec, 0, 0, 2, i2cAddress_);
    if (highSpeedMode_ == 0 && highSpeedSupported_ == -1 && driver_.SetHighSpeedTimingSpec)
      HIPRO_CALL(SetHighSpeedTimingSpec, 90, 0);
  }
  HIPRO_CALL(SetHiProUserID, kHiProUserId);
  return S_OK;
}

HRESULT CHiProBox::MeasureTiming(LONG ear, LONG* timing) {
  if (!timing) return E_POINTER;
  if (!ValidEar(ear)) return E_INVALIDARG;
  if (!Usable()) return Report(kHiProNotOpened);
  // Probe with the short link first: a KC101 that answers 0xD2 there keeps it.
  linkState_ = 4;
  if (SUCCEEDED(MeasureTimingWith(ear, 7, timing))) {
    BYTE reply[2] = {};
    // The read uses the timing that MeasureTimingWith has just stored for this ear and the link
    // setting 4 from above. Without 0xD2 as first byte the short link is dropped, even if its
    // timing was measured.
    if (SUCCEEDED(ReadBits(ear, reply, 16)) && reply[0] == 0xD2) return S_OK;
  }
  clock_.Sleep(100);
  // The link setting must change together with the sequence, since later transfers send it to the
  // driver. An error from the first probe is discarded, and this second result counts.
  linkState_ = 6;
  return MeasureTimingWith(ear, 0, timing);
}

HRESULT CHiProBox::MeasureTimingWith(LONG ear, LONG sequence, LONG* timing) {
  if (!timing) return E_POINTER;
  if (!ValidEar(ear)) return E_INVALIDARG;
  if (!Usable()) return Report(kHiProNotOpened);
  HIPRO_CALL(ClearOutputBuffer);
  HIPRO_CALL(SetInputTimingComSpec, 0, 1, 1, 60, 61, 1, 200);
  HIPRO_CALL(ExecuteCommandSequence, sequence);
  LONG t = 0;
  HIPRO_CALL(GetMeasuredTimingInput, &t);
  BYTE data[drivers::kHiProTextSize] = {};
  LONG count = 0;
  HIPRO_CALL(GetInputData, data, static_cast<LONG>(sizeof data), &count);
  if (count <= 0) return Report(kHiProNoDevice);
  // The formula truncates toward zero; short counts would give a negative
  // timing, which the box cannot use: they count as the fastest timing.
  const LONG value = t <= 19 ? 0 : (t - 25) / 6;
  // A count of 100 gives (100 - 25) / 6 = 12. A count of 20 gives -5 / 6, which is 0, while 19
  // would give -1, hence the limit. The value is also kept for each ear, because Transfer sends it
  // again before its data.
  HIPRO_CALL(SetTimingSpec, 6, value);
  timing_[ear] = value;
  *timing = value;
  return S_OK;
}

HRESULT CHiProBox::Transfer(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, bool program,
                            LONG sequence) {
  // A null frame is accepted only if no bits are taken from it. The reply buffer is required even
  // for zero bits.
  if (!reply || ((program ? bitsAll : bitsSent) > 0 && !sent)) return E_POINTER;
  // With bitsSent no larger than bitsAll, the copy below cannot run past the stream.
  if (!ValidEar(ear) || bitsAll < 0 || bitsSent < 0 || bitsSent > bitsAll) return E_INVALIDARG;
  if (!Usable()) return Report(kHiProNotOpened);
  // With 9 bits sent out of 24, the stream has 3 bytes: an exchange copies 2 and leaves the last
  // at zero, while programming copies all 3.
  const LONG total = Bytes(bitsAll);
  std::vector<BYTE> stream(static_cast<std::size_t>(total), 0);
  // A programming transfer drives every bit from the caller's frame; an
  // exchange only the bits sent, the rest of the stream is zeros.
  std::copy_n(sent, program ? total : Bytes(bitsSent), stream.begin());
  HIPRO_CALL(SetTimingSpec, 8, timing_[ear]);
  if (!program) HIPRO_CALL(ClearInputBuffer);
  HIPRO_CALL(ClearOutputBuffer);
  HIPRO_CALL(SetInputThresholdVoltage, 104);
  HIPRO_CALL(SetDSDComSpecExt, linkState_, 0, 0, 0, 3, 3, 3, 3, bitsAll, 200);
  if (!program) HIPRO_CALL(SetDSDComSpecRO, bitsSent, bitsAll, 200);
  HIPRO_CALL(SetOutputBitStream, stream.data(), total);
  HIPRO_CALL(ExecuteCommandSequence, sequence);
  // At least one byte, so that the driver gets a valid pointer even for a transfer of zero bits.
  std::vector<BYTE> answer(static_cast<std::size_t>(std::max<LONG>(total, 1)), 0);
  LONG count = 0;
  HIPRO_CALL(GetInputData, answer.data(), total, &count);
  // Copies the full length whatever count says, so reply must hold all bytes of bitsAll. Bytes the
  // driver did not deliver read as zero.
  std::copy_n(answer.begin(), total, reply);
  clock_.Sleep(2);
  return S_OK;
}

// A read is an exchange that sends zeros for its whole length.
HRESULT CHiProBox::ReadBits(LONG ear, BYTE* reply, LONG bits) {
  const std::vector<BYTE> zeros(static_cast<std::size_t>(Bytes(bits)), 0);
  return Transfer(ear, zeros.data(), reply, bits, bits, false, 1);
}

// Nothing to set: the timing comes from the measurement, not from the family code.
HRESULT CHiProBox::SetTiming(LONG, LONG) { return S_OK; }

HRESULT CHiProBox::ExchangeBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll) {
  return Transfer(ear, sent, reply, bitsSent, bitsAll, false, 1);
}

HRESULT CHiProBox::ProgramBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, BYTE flag,
                               LONG kind) {
  // Without the flag, or with an unknown kind, the frame goes out through the plain exchange
  // sequence, which has no programming voltage step. Kinds 1, 2 and 3 select the burn sequences
  // taught with the KR02, KP22 and KP23 voltages.
  LONG sequence = 1;
  if (flag != 0) {
    switch (kind) {
      case 1: sequence = 2; break;
      case 2: sequence = 5; break;
      case 3: sequence = 6; break;
      default: sequence = 1; break;
    }
  }
  return Transfer(ear, sent, reply, bitsSent, bitsAll, true, sequence);
}

HRESULT CHiProBox::EndOperation() {
  // Ending an operation on a box that is not open counts as success, so callers can do it
  // unconditionally.
  if (!Usable()) return S_OK;
  HIPRO_CALL(SetHiProUserID, kHiProUserId);
  return S_OK;
}

HRESULT CHiProBox::GetI2CSupported(VARIANT_BOOL* supported) {
  if (!supported) return E_POINTER;
  *supported = VARIANT_TRUE;
  return S_OK;
}

HRESULT CHiProBox::SetProtocol(LONG ear, LONG protocol) {
  if (!ValidEar(ear)) return E_INVALIDARG;
  protocol_[ear] = protocol;
  return S_OK;
}

HRESULT CHiProBox::GetProtocol(LONG ear, LONG* protocol) {
  if (!protocol) return E_POINTER;
  if (!ValidEar(ear)) return E_INVALIDARG;
  *protocol = protocol_[ear];
  return S_OK;
}

// Determined while opening, so the answer is 0 until a session has been opened.
HRESULT CHiProBox::GetHighSpeedSupported(SHORT* supported) {
  if (!supported) return E_POINTER;
  *supported = highSpeedSupported_;
  return S_OK;
}

// Starts the I2C transfer and starts it again while the box answers status 3
// (not acknowledged), up to the poll count; the last status decides.
HRESULT CHiProBox::PollI2C(bool write, LONG count) {
  HIPRO_CALL(InitIICCommunication, 1);
  LONG status = 3;
  // At least one attempt, however short the timeout.
  const LONG polls = std::max<LONG>(i2cPolls_, 1);
  for (LONG poll = 0; poll < polls; ++poll) {
    if (write)
      HIPRO_CALL(StartIICWrite, 0, count, &status);
    else
      HIPRO_CALL(StartIICRead, count, &status);
    // Only a missing acknowledge is worth another try; success, timeout and mismatch end the loop
    // at once.
    if (status != 3) break;
    // The wait of 5 matches the division by 5 in SetI2CTimeout, so both must change together. The
    // default of 400 polls allows about two seconds.
    clock_.Sleep(5);
    HIPRO_CALL(InitIICCommunication, 1);
  }
  return ReportI2CStatus(status);
}

HRESULT CHiProBox::I2CWrite(LONG ear, const BYTE* data, LONG count) {
  if (count < 0 || (count > 0 && !data)) return E_INVALIDARG;
  if (!ValidEar(ear)) return E_INVALIDARG;
  if (!Usable()) return Report(kHiProNotOpened);
  HIPRO_CALL(ClearOutputBuffer);
  // The data is loaded once, ahead of the polling; repeated attempts do not load it again.
  HIPRO_CALL(SetOutputBitStream, data, count);
  if (const HRESULT hr = PollI2C(true, count); FAILED(hr)) return hr;
  HIPRO_CALL(InitIICCommunication, 0);
  clock_.Sleep(2);
  HIPRO_CALL(SetHiProUserID, kHiProUserId);
  return S_OK;
}

HRESULT CHiProBox::I2CRead(LONG ear, BYTE* data, LONG count) {
  if (count < 0 || (count > 0 && !data)) return E_INVALIDARG;
  if (!ValidEar(ear)) return E_INVALIDARG;
  if (!Usable()) return Report(kHiProNotOpened);
  // Clearing first keeps bytes left from an earlier transfer out of the answer.
  HIPRO_CALL(ClearInputBuffer);
  HIPRO_CALL(ClearOutputBuffer);
  if (const HRESULT hr = PollI2C(false, count); FAILED(hr)) return hr;
  std::vector<BYTE> answer(static_cast<std::size_t>(std::max<LONG>(count, 1)), 0);
  LONG got = 0;
  HIPRO_CALL(GetInputData, answer.data(), count, &got);
  // All count bytes are written, with zeros where the driver delivered less.
  std::copy_n(answer.begin(), count, data);
  HIPRO_CALL(InitIICCommunication, 0);
  clock_.Sleep(2);
  HIPRO_CALL(SetHiProUserID, kHiProUserId);
  return S_OK;
}

HRESULT CHiProBox::SetI2CAddress(BYTE address) {
  // Moves the 7-bit address up to leave bit 0 free for the I2C read/write flag. The cast drops a
  // bit pushed out at the top.
  i2cAddress_ = static_cast<BYTE>(address << 1);
  return S_OK;
}

HRESULT CHiProBox::SetHighSpeedMode(SHORT mode) {
  highSpeedMode_ = mode;
  return S_OK;
}

HRESULT CHiProBox::SetI2CTimeout(LONG milliseconds) {
  // 2000 milliseconds become 400 polls. Less than 5 gives 0, which PollI2C raises to one attempt.
  i2cPolls_ = milliseconds / 5;
  return S_OK;
}

HRESULT CHiProBox::GetRawProbeSupported(SHORT* supported) {
  if (!supported) return E_POINTER;
  *supported = -1;
  return S_OK;
}

HRESULT CHiProBox::GetHighSpeedIndex(LONG* index) {
  if (!index) return E_POINTER;
  *index = 0;
  return S_OK;
}

HRESULT CHiProBox::SetPin5Voltage(SHORT voltage) {
  if (!Usable()) return Report(kHiProNotOpened);
  // Acts on the open box at once, unlike the burn voltages below, which are only stored. Open sets
  // the same supply to 177.
  HIPRO_CALL(SetProgrammableVoltageSupply, voltage);
  HIPRO_CALL(SetHiProUserID, kHiProUserId);
  return S_OK;
}

HRESULT CHiProBox::SetKR02ProgrammingVoltage(BYTE value) {
  kr02Voltage_ = value;
  return S_OK;
}
HRESULT CHiProBox::SetKP22ProgrammingVoltage(BYTE value) {
  kp22Voltage_ = value;
  return S_OK;
}
HRESULT CHiProBox::SetKP23ProgrammingVoltage(BYTE value) {
  kp23Voltage_ = value;
  return S_OK;
}

HRESULT CHiProBox::put_DriverName(std::u16string_view name) {
  driverName_ = std::u16string(name);
  // The running session keeps its driver; the flag makes the next Open load the file under the new
  // name.
  needsBind_ = true;
  return S_OK;
}

#undef HIPRO_CALL

}  // namespace kwo
