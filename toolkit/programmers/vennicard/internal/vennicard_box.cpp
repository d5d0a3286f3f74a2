/*
 * Runs a hearing aid programming card through one driver library that the whole process shares.
 * Open loads the driver under a lock, checks its version, initialises the card and counts the box;
 * Close takes the count back and closes the driver when no other box is counted. Bit transfers
 * turn packed bytes into one array element per bit, pass them to the driver's raw call and pack
 * the answer again, most significant bit first. Driver error numbers and the box's own failures
 * both come back as QEL_E_PROGRAMMER with a text. Open has to come before the calls that reach the
 * card, because it sets driver_.
 */
#include "vennicard_box.h"

#include <charconv>
#include <cstring>
#include <mutex>

#include "drivers/simulated_vennicard.h"
#include "qel/programmers.h"

namespace kwo {
namespace {

// Report indexes this array with a VennicardMessage, so the order must follow that enum. The tests
// compare several of these texts exactly.
constexpr const char16_t* kMessages[] = {
    u"No device was detected.",
    u"An invalid bit pattern was read from the Vennicard.",
    u"A Vennicard error occurred.  Please check the Vennicard.",
    u"vncard32.dll was not found in the proper location.",
    u"An vncard32.dll function could not be loaded",
    u"An incorrect vncard32.dll version was loaded. Check that the proper dll version is avalable.",
};

struct DriverError {
  LONG number;
  const char16_t* text;
};
// Searched by number in DriverErrorText, so the order is free. A number that is not listed gets
// the text "Unknown error".
constexpr DriverError kDriverErrors[] = {
    {1000, u"Vennicard DLL not initialized."},
    {1001, u"Error opening COM port."},
    {1002, u"COM port does not exist."},
    {1003, u"Cannot open COM port - it may be in use."},
    {1004, u"Error initializing Vennicard - card may not be plugged in."},
    {1005, u"Vennicard status could not be obtained - Vennicard was not initialized properly."},
    {1006, u"Could not get the parameters from the Vennicard."},
    {1007, u"Timeout error."},
    {1008, u"No response / bad response from the Vennicard."},
    {1009, u"No response from the hearing aid - aid may not be connected."},
    {1010, u"No data was available from the hearing aid - a wrong ID may have been used."},
    {1011, u"No response / bad response from Vennicard."},
    {1012, u"No response from the hearing aid - aid may not be connected."},
    {1013, u"No data was available from the hearing aid - a wrong ID may have been used."},
    {1014, u"No response from the Vennicard to the set side command."},
    {1015, u"Cannot determine which COM port to use."},
    {1016, u"Invalid parameters in the function call - may be illegal number of bits."},
    {1017, u"Reload error."},
    {1018, u"Preamble format does not conform to specifications."},
    {1019, u"Invalid Vennicard (parameter) version."},
    {1020, u"Wrong Vennicard Format."},
    {1021, u"Wrong Vennicard Parity."},
    {1022, u"Wrong Vennicard Flush."},
    {1023, u"Wrong Vennicard AutoBaud."},
    {1024, u"Vennicard indicates a Receiver Buffer Underrun."},
    {1025, u"Vennicard indicates a Receiver Buffer Overrun."},
    {1026, u"Vennicard Bad Install."},
    {1027, u"Vennicard Bad Parameter."},
};

constexpr const char* kDriverFileName = "vncard32.dll";
constexpr LONG kCardId = 47;
// Array element that asks for a bit to be read; 0 and 1 are bits to send.
constexpr BYTE kToRead = 2;

// The one driver of the process, shared by every card box.
struct SharedDriver {
  // LoadSharedDriver does not take this lock itself, so its caller must hold it.
  std::mutex lock;
  bool loaded = false;
  // Boxes keep a pointer to this table in driver_, so it is filled and cleared in place and must
  // not move.
  drivers::VennicardDriver table;
  drivers::DriverLibrary library;
  int loads = 0;
  // Boxes that completed Open and have not been closed since. The driver cannot be unloaded while
  // this is above zero.
  int openBoxes = 0;
};
SharedDriver& Shared() {
  // Built on first use; the language makes that safe when several threads arrive together.
  static SharedDriver shared;
  return shared;
}

// Stores the low byte first, as the parameter record expects: 14029 is 0x36CD, so offset 10 gets
// 0xCD and offset 11 gets 0x36.
void PutWord(BYTE* record, int offset, USHORT value) {
  record[offset] = static_cast<BYTE>(value & 0xFF);
  record[offset + 1] = static_cast<BYTE>(value >> 8);
}

bool ValidEar(LONG ear) { return ear == 0 || ear == 1; }

// The bits of `bytes`, most significant first: the first `fromBytes` bits from
// the bytes, then `fill` up to `bits`.
std::vector<BYTE> BitArray(const BYTE* bytes, LONG fromBytes, LONG bits, BYTE fill) {
  // With the byte 0xA0, `fromBytes` 3, `bits` 5 and `fill` 2 the result is 1, 0, 1, 2, 2. No byte
  // is read when `fromBytes` is 0, so `bytes` may then be null.
  std::vector<BYTE> array(static_cast<std::size_t>(bits), fill);
  for (LONG i = 0; i < fromBytes && i < bits; ++i) array[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
  return array;
}

}  // namespace

int OpenVennicardBoxes() {
  std::lock_guard guard(Shared().lock);
  return Shared().openBoxes;
}

bool UnloadSharedVennicardDriver() {
  SharedDriver& shared = Shared();
  std::lock_guard guard(shared.lock);
  // A counted box still calls through the table, so the unload is refused. Otherwise the table is
  // emptied before the library its entries may point into is freed, and the next Open loads and
  // checks a driver afresh.
  if (shared.openBoxes > 0) return false;
  shared.loaded = false;
  shared.table = {};
  shared.library.Free();
  return true;
}

CVennicardBox::CVennicardBox(DeviceClock& clock, std::u16string source) : clock_(clock), source_(std::move(source)) {}

CVennicardBox::~CVennicardBox() {
  // A box that never completed Open, or is closed already, holds no count and must not close the
  // driver on its way out.
  if (counted_) Close();
}

HRESULT CVennicardBox::Report(VennicardMessage message) {
  return com::ReportError(QEL_E_PROGRAMMER, kMessages[message], IID_IProgrammer, source_.c_str());
}

// For example 1007 gives "Vennicard Error 1007:  Timeout error.", with two spaces after the colon.
std::u16string CVennicardBox::DriverErrorText(LONG number) {
  const char16_t* text = u"Unknown error";
  for (const auto& e : kDriverErrors)
    if (e.number == number) text = e.text;
  return u"Vennicard Error " + com::FromUtf8(std::to_string(number)) + u":  " + text;
}

HRESULT CVennicardBox::ReportDriverError(LONG number) {
  return com::ReportError(QEL_E_PROGRAMMER, DriverErrorText(number), IID_IProgrammer, source_.c_str());
}

// Reads three dot-separated numbers and compares them as numbers, so 10.0.0 ranks above 3.0.11.
// Text after the third number is ignored: "3.0.11x" passes.
bool CVennicardBox::VersionAccepted(const char* version) {
  static constexpr int kMinimum[3] = {3, 0, 11};
  int parts[3] = {0, 0, 0};
  const char* p = version;
  const char* end = version + std::strlen(version);
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc()) return false;
    p = next;
    if (i < 2) {
      // "3.0" ends here after its second number and is refused.
      if (p == end || *p != '.') return false;
      ++p;
    }
  }
  // The first field that differs decides: 3.1.0 passes on 1 against 0, and its last 0 is never
  // compared with 11.
  for (int i = 0; i < 3; ++i)
    if (parts[i] != kMinimum[i]) return parts[i] > kMinimum[i];
  return true;
}

HRESULT CVennicardBox::LoadSharedDriver() {
  // Works on local copies and fills the shared state only after the version check. A failure on
  // the way leaves `loaded` false, so the next Open starts again from the beginning.
  SharedDriver& shared = Shared();
  if (shared.loaded) return S_OK;
  drivers::VennicardDriver table;
  drivers::DriverLibrary library;
  // The simulated driver lives in this process, so `library` stays empty on this path.
  if (drivers::UseSimulatedDrivers()) {
    table = drivers::SimulatedVennicard::Table();
  } else {
    // Only a driver the process already holds, or the toolkit folder's own.
    if (useExisting_ && !library.AttachLoaded(kDriverFileName)) library.AttachLoaded("vncard32.so");
    // Still empty when useExisting_ is off or neither name is loaded. A path that cannot be
    // resolved and a library that fails to load give the same message.
    if (!library.Loaded()) {
      const std::string path = drivers::ResolveDriverPath(kDriverFileName);
      if (path.empty() || !library.Load(path)) return Report(kVennicardDriverNotFound);
    }
    if (!drivers::BindVennicardDriver(library, &table, nullptr)) return Report(kVennicardEntryPointMissing);
  }
  char version[drivers::kVennicardVersionTextSize] = {};
  if (const LONG e = table.vennicardGetVersion(version, sizeof version)) return ReportDriverError(e);
  // VersionAccepted calls strlen on this buffer, so it must end in a zero whatever the driver
  // wrote.
  version[sizeof version - 1] = '\0';
  if (!VersionAccepted(version)) return Report(kVennicardWrongVersion);
  shared.table = table;
  shared.library = std::move(library);
  shared.loaded = true;
  ++shared.loads;
  return S_OK;
}

HRESULT CVennicardBox::GetTopSpeed(LONG* bitsPerSecond) {
  if (!bitsPerSecond) return E_POINTER;
  *bitsPerSecond = 16000;
  return S_OK;
}

HRESULT CVennicardBox::GetPauseAfterWrite(BYTE* pause) {
  if (!pause) return E_POINTER;
  *pause = 1;
  return S_OK;
}

HRESULT CVennicardBox::ResetSettings(ICore*) {
  // Makes the next Open initialise the card again. The count and driver_ are left alone, so this
  // does not close an open box.
  openedBefore_ = false;
  useExisting_ = true;
  return S_OK;
}

HRESULT CVennicardBox::Open(LONG) {
  SharedDriver& shared = Shared();
  {
    std::lock_guard guard(shared.lock);
    if (const HRESULT hr = LoadSharedDriver(); FAILED(hr)) return hr;
    // Set before the card is initialised, so Close after a failed Open can still reach
    // vennicardClose although the box was never counted.
    driver_ = &shared.table;
  }
  if (!openedBefore_) {
    // A first failure is not reported: the driver may be set to the wrong port. The port is
    // searched for and set, and only the error of the second init reaches the caller.
    if (driver_->vennicardInit() != 0) {
      LONG port = 0;
      if (const LONG e = driver_->vennicardSearchComPort(&port, 255)) return ReportDriverError(e);
      if (const LONG e = driver_->vennicardSetComPort(port, 1)) return ReportDriverError(e);
      if (const LONG e = driver_->vennicardInit()) return ReportDriverError(e);
    }
    // Inside the block, so a repeated Open on a box that is already open does not wait again.
    clock_.Sleep(1700);
  }
  if (const LONG e = driver_->vennicardDSDSetID(kCardId)) return ReportDriverError(e);
  // Set only once the card has taken its ID; if that call fails, the next Open goes through the
  // initialisation again.
  openedBefore_ = true;
  // Opening twice must count once, since one Close takes back only one count and the driver would
  // otherwise stay open.
  if (!counted_) {
    std::lock_guard guard(shared.lock);
    ++shared.openBoxes;
    counted_ = true;
  }
  return S_OK;
}

HRESULT CVennicardBox::Close() {
  if (!driver_) return S_OK;
  SharedDriver& shared = Shared();
  bool othersOpen = false;
  {
    std::lock_guard guard(shared.lock);
    // Leaves this box's own count out. With two boxes open the first Close sees 2 > 1 and spares
    // the driver, the second sees 1 > 1 and closes it. Test and decrement share one lock, so two
    // boxes closing together cannot both take the other for open.
    othersOpen = shared.openBoxes > (counted_ ? 1 : 0);
    if (counted_) --shared.openBoxes;
    counted_ = false;
  }
  // Cleared even if the driver stays open for another box, so this box's next Open initialises the
  // card again.
  openedBefore_ = false;
  // The driver is the process's: closing it under another open box would cut
  // that box off.
  if (othersOpen) return S_OK;
  if (const LONG e = driver_->vennicardClose()) return ReportDriverError(e);
  return S_OK;
}

HRESULT CVennicardBox::SelectSide(LONG ear) {
  if (!ValidEar(ear)) return E_INVALIDARG;
  if (!driver_) return Report(kVennicardError);
  if (const LONG e = driver_->vennicardSetSide(ear, 3)) return ReportDriverError(e);
  return S_OK;
}

// Takes one element per bit and needs driver_ to be set. `reply` must hold the bits rounded up to
// whole bytes: 12 bits need 2 bytes. A null `reply` drops the answer unchecked.
HRESULT CVennicardBox::Raw(const std::vector<BYTE>& array, BYTE* reply, LONG flag) {
  std::vector<BYTE> answer(array.size(), 0);
  const LONG bits = static_cast<LONG>(array.size());
  if (const LONG e = driver_->vennicardReadWriteRaw(bits, array.data(), answer.data(), flag))
    return ReportDriverError(e);
  if (!reply) return S_OK;
  // The loop only sets bits, so the bytes must start at zero.
  std::fill_n(reply, (array.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < answer.size(); ++i) {
    // An element above 1 is not a bit. The bits before it are already in `reply` when this
    // returns.
    if (answer[i] > 1) return Report(kVennicardBadBitPattern);
    // Bit 10 goes to byte 1 with mask 0x80 >> 2, which is 0x20.
    if (answer[i]) reply[i / 8] |= static_cast<BYTE>(0x80 >> (i % 8));
  }
  return S_OK;
}

HRESULT CVennicardBox::MeasureTiming(LONG ear, LONG* timing) {
  if (!timing) return E_POINTER;
  if (!ValidEar(ear)) return E_INVALIDARG;
  if (!driver_) return Report(kVennicardError);
  // Runs an eight-bit read and drops its answer before asking for the timing. No side is passed to
  // the driver, so SelectSide has to come first.
  if (const HRESULT hr = Raw(std::vector<BYTE>(8, kToRead), nullptr, 0); FAILED(hr)) return hr;
  // The result is this value divided by four and rounded down: 4003 gives 1000.
  USHORT value = 0;
  if (const LONG e = driver_->vennicardGetTiming(&value)) return ReportDriverError(e);
  *timing = value >> 2;
  return S_OK;
}

HRESULT CVennicardBox::SetMode(BYTE mode) {
  // The record is read, changed in byte 0 and written back whole, so the other parameters of set 2
  // keep their values. The caller must have checked driver_.
  BYTE record[drivers::kVennicardParamRecordSize] = {};
  if (const LONG e = driver_->vennicardGetParamsEx(2, record, sizeof record)) return ReportDriverError(e);
  record[0] = mode;
  if (const LONG e = driver_->vennicardSetParamsEx(2, record, sizeof record)) return ReportDriverError(e);
  return S_OK;
}

HRESULT CVennicardBox::SetTiming(LONG ear, LONG familyCode) {
  if (!driver_) return Report(kVennicardError);
  BYTE record[drivers::kVennicardParamRecordSize] = {};
  if (const LONG e = driver_->vennicardGetParamsEx(2, record, sizeof record)) return ReportDriverError(e);
  if (familyCode == 1 || familyCode == 3) {
    record[0] = 0;
    PutWord(record, 10, 14029);
    PutWord(record, 18, 1000);
    PutWord(record, 20, 10000);
    PutWord(record, 22, 1000);
    record[28] = 2;
  } else if (familyCode == 2) {
    record[0] = 1;
    PutWord(record, 10, 16000);
    PutWord(record, 18, 1500);
    PutWord(record, 20, 5000);
    PutWord(record, 22, 1000);
    record[28] = 1;
  } else {
    // Other families change byte 0 only; the words and byte 28 stay as the previous call left
    // them.
    record[0] = 0;
  }
  if (const LONG e = driver_->vennicardSetParamsEx(2, record, sizeof record)) return ReportDriverError(e);
  return S_OK;
}

HRESULT CVennicardBox::ReadBits(LONG ear, BYTE* reply, LONG bits) {
  if (!reply && bits > 0) return E_POINTER;
  if (!ValidEar(ear) || bits <= 0) return E_INVALIDARG;
  if (!driver_) return Report(kVennicardError);
  if (const HRESULT hr = SetMode(0); FAILED(hr)) return hr;
  std::vector<BYTE> array(static_cast<std::size_t>(bits), kToRead);
  // The first four bits are sent as 0 and the rest are read, so 12 bits give 000022222222.
  for (LONG i = 0; i < 4 && i < bits; ++i) array[i] = 0;
  std::vector<BYTE> answer(array.size(), 0);
  LONG e = driver_->vennicardReadWriteRaw(bits, array.data(), answer.data(), 0);
  if (e != 0) {
    // Any driver error leads here, not only a missing answer. A retry that succeeds leaves the
    // card in mode 1 until the next SetMode or SetTiming.
    if (const HRESULT hr = SetMode(1); FAILED(hr)) return hr;
    e = driver_->vennicardReadWriteRaw(bits, array.data(), answer.data(), 0);
    if (e != 0) {
      // The result is ignored so that the caller gets the error of the read itself.
      SetMode(0);
      return ReportDriverError(e);
    }
  }
  USHORT timing = 0;
  if (const LONG t = driver_->vennicardGetTiming(&timing)) return ReportDriverError(t);
  // `reply` stays untouched until the driver calls have succeeded.
  std::fill_n(reply, (bits + 7) / 8, 0);
  for (LONG i = 0; i < bits; ++i) {
    if (answer[i] > 1) return Report(kVennicardBadBitPattern);
    if (answer[i]) reply[i / 8] |= static_cast<BYTE>(0x80 >> (i % 8));
  }
  return S_OK;
}

HRESULT CVennicardBox::ExchangeBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll) {
  if (!reply || (bitsSent > 0 && !sent)) return E_POINTER;
  if (!ValidEar(ear) || bitsAll <= 0 || bitsSent < 0 || bitsSent > bitsAll) return E_INVALIDARG;
  if (!driver_) return Report(kVennicardError);
  // Sends the first `bitsSent` bits and reads the rest, yet `reply` covers the whole frame: 8 sent
  // of 20 makes 12 read and 3 reply bytes.
  return Raw(BitArray(sent, bitsSent, bitsAll, kToRead), reply, 0);
}

HRESULT CVennicardBox::ProgramBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, BYTE flag,
                                   LONG kind) {
  // `sent` must hold `bitsAll` bits, because the whole frame is taken from it; `bitsSent` is only
  // checked for range.
  if (!reply || !sent) return E_POINTER;
  if (!ValidEar(ear) || bitsAll <= 0 || bitsSent < 0 || bitsSent > bitsAll) return E_INVALIDARG;
  if (!driver_) return Report(kVennicardError);
  // A programming transfer sends every bit of the caller's frame.
  const std::vector<BYTE> array = BitArray(sent, bitsAll, bitsAll, 0);
  // These kinds ignore `flag` and pause after a transfer that worked. The others pass `flag` on to
  // the driver as 0 or 1.
  if (kind == 0 || (kind >= 4 && kind <= 8)) {
    const HRESULT hr = Raw(array, reply, 0);
    if (FAILED(hr)) return hr;
    clock_.Sleep(100);
    return hr;
  }
  return Raw(array, reply, flag ? 1 : 0);
}

HRESULT CVennicardBox::EndOperation() { return S_OK; }

HRESULT CVennicardBox::GetI2CSupported(VARIANT_BOOL* supported) {
  if (!supported) return E_POINTER;
  *supported = VARIANT_FALSE;
  return S_OK;
}

// Refuses with a bare E_FAIL and sets no error text.
HRESULT CVennicardBox::SetProtocol(LONG, LONG protocol) { return protocol == fSDA ? S_OK : E_FAIL; }

HRESULT CVennicardBox::GetProtocol(LONG, LONG* protocol) {
  if (!protocol) return E_POINTER;
  *protocol = fSDA;
  return S_OK;
}

HRESULT CVennicardBox::GetHighSpeedSupported(SHORT* supported) {
  if (!supported) return E_POINTER;
  *supported = 0;
  return S_OK;
}

HRESULT CVennicardBox::I2CRead(LONG, BYTE* data, LONG count) {
  // Reports success with zeroed data, so the caller's buffer holds no stale bytes.
  if (data && count > 0) std::fill_n(data, count, 0);
  return S_OK;
}
// The I2C calls from here on accept their arguments and do nothing; GetI2CSupported tells a caller
// so beforehand.
HRESULT CVennicardBox::I2CWrite(LONG, const BYTE*, LONG) { return S_OK; }
HRESULT CVennicardBox::SetI2CAddress(BYTE) { return S_OK; }
HRESULT CVennicardBox::SetHighSpeedMode(SHORT) { return S_OK; }
HRESULT CVennicardBox::SetI2CTimeout(LONG) { return S_OK; }

HRESULT CVennicardBox::GetRawProbeSupported(SHORT* supported) {
  if (!supported) return E_POINTER;
  *supported = 0;
  return S_OK;
}

HRESULT CVennicardBox::GetHighSpeedIndex(LONG* index) {
  if (!index) return E_POINTER;
  *index = 0;
  return S_OK;
}

HRESULT CVennicardBox::get_UseExistingVncard32(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = useExisting_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CVennicardBox::put_UseExistingVncard32(VARIANT_BOOL value) {
  // Only -1 counts as true, so 1 switches the option off. The choice matters at the next load, not
  // for a driver that is already loaded.
  useExisting_ = value == VARIANT_TRUE;
  return S_OK;
}

}  // namespace kwo
