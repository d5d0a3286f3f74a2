/*
 * Plays a programming box of a chosen kind: capability questions get that kind's fixed answers,
 * and transfers go to the simulated wire. A transfer first passes CheckDevice, which wants an open
 * box, ear 0 or 1 and a size within the limit; FromWire then turns the wire's status into a
 * result. Both fail through Report, which takes the code and text from the kind's own table. Open
 * has to come before transfers, except for the card's I2C calls, which answer without touching the
 * wire. Nothing here takes a lock, and only the protocols are atomic.
 */
#include "simulated_box.h"

#include <vector>

#include "qel/programmers.h"

namespace sim {
namespace {

// Report uses the Problem value as the row number, so each table needs one row per enumerator, in
// the enum's order. For example kNoAck is 3, which for the HI-PRO gives E_FAIL and the acknowledge
// text.
struct ProblemText {
  HRESULT hr;
  const char16_t* text;
};

// The texts of each box kind's own message table, by problem.
constexpr ProblemText kHiProTexts[] = {
    {QEL_E_PROGRAMMER, u"The programming box has not been opened (using Open)."},
    {QEL_E_DEVICESTATUS, u"No device was detected."},
    {QEL_E_PROGRAMMER, u"A HiPro error occurred.  Please unplug the HiPro, plug it back in again, and retry."},
    {E_FAIL, u"I2C ack. bit not received."},
    {QEL_E_PROGRAMMER, u"A HiPro error occurred.  Please unplug the HiPro, plug it back in again, and retry."},
    {QEL_E_PROGRAMMER,
     u"An unexpected protocol was used.  If the protocol is changed, SetSideAndCheckConnection must "
     u"be called again."},
};
// The card has one general text; only the missing device has its own.
constexpr ProblemText kCardTexts[] = {
    {QEL_E_PROGRAMMER, u"A Vennicard error occurred.  Please check the Vennicard."},
    {QEL_E_PROGRAMMER, u"No device was detected."},
    {QEL_E_PROGRAMMER, u"A Vennicard error occurred.  Please check the Vennicard."},
    {QEL_E_PROGRAMMER, u"A Vennicard error occurred.  Please check the Vennicard."},
    {QEL_E_PROGRAMMER, u"A Vennicard error occurred.  Please check the Vennicard."},
    {QEL_E_PROGRAMMER, u"A Vennicard error occurred.  Please check the Vennicard."},
};
// Serves both USB kinds, as Report falls through to it for whatever is neither HI-PRO nor card.
constexpr ProblemText kUsbTexts[] = {
    {QEL_E_PROGRAMMER, u"The DSP Programmer was not found"},
    {QEL_E_PROGRAMMER, u"No device was detected."},
    {QEL_E_PROGRAMMER,
     u"Warning: the DSP Programmer has been unplugged since the last communication. \n\n        The "
     u"accuracy of further communication cannot be guaranteed. \n\t\t     Reopen the device to "
     u"proceed."},
    {QEL_E_PROGRAMMER, u"I2C transaction attempt returned a NACK."},
    {QEL_E_PROGRAMMER, u"The DSP Programmer cannot accept the number of bytes that was sent."},
    {QEL_E_PROGRAMMER, u"The selected programming box does not have support for the I2C protocol."},
};

}  // namespace

// The wire is kept by reference and must outlive the box.
SimulatedBox::SimulatedBox(SimulatedWire& wire, SimulatedBoxOptions options)
    : wire_(wire), options_(std::move(options)) {}

HRESULT SimulatedBox::Report(Problem problem) {
  const ProblemText* table = options_.kind == BoxKind::kHiPro  ? kHiProTexts
                             : options_.kind == BoxKind::kCard ? kCardTexts
                                                               : kUsbTexts;
  const ProblemText& entry = table[static_cast<int>(problem)];
  return com::ReportError(entry.hr, entry.text, IID_IProgrammer, options_.source.c_str());
}

HRESULT SimulatedBox::FromWire(WireStatus status) {
  switch (status) {
    case WireStatus::kOk: return S_OK;
    case WireStatus::kNoDevice: return Report(Problem::kNoDevice);
    case WireStatus::kNoAck: return Report(Problem::kNoAck);
    case WireStatus::kUnplugged: return Report(Problem::kUnplugged);
  }
  // Reached by a status without a case above; it sets no error text.
  return E_FAIL;
}

// A closed box is reported before a bad ear, and a bad ear gives plain E_INVALIDARG without error
// information. Calls that move no bits pass 0 for the size. With the default limit 2400 bits pass
// and 2401 fail, as does a negative size.
HRESULT SimulatedBox::CheckDevice(LONG ear, LONG bitsAll) {
  if (!open_) return Report(Problem::kNotOpen);
  if (ear != 0 && ear != 1) return E_INVALIDARG;
  if (bitsAll < 0 || std::size_t(bitsAll) > options_.maxTransferBits) return Report(Problem::kTooLong);
  return S_OK;
}

// A speed set in the options wins over the kind's own.
HRESULT SimulatedBox::GetTopSpeed(LONG* bitsPerSecond) {
  if (options_.topSpeed > 0)
    *bitsPerSecond = options_.topSpeed;
  else
    *bitsPerSecond = (options_.kind == BoxKind::kUsb || options_.kind == BoxKind::kUsbI2C) ? 256000 : 16000;
  return S_OK;
}

HRESULT SimulatedBox::GetPauseAfterWrite(BYTE* pause) {
  *pause = options_.kind == BoxKind::kHiPro ? 0 : 1;
  return S_OK;
}

// Leaves the family codes and the operation count as they are.
HRESULT SimulatedBox::ResetSettings(ICore*) {
  protocol_[0] = protocol_[1] = fSDA;
  i2cAddress_ = 0x54 << 1;
  highSpeedMode_ = -1;
  i2cTimeoutMs_ = 2000;  // 400 polls
  // Goes with highSpeedMode_ -1, the mode for which SetHighSpeedMode also sets 100000.
  wire_.SetI2CBitRate(100000);
  // The HI-PRO and USB boxes close; the card interface keeps its state.
  if (options_.kind != BoxKind::kCard) open_ = false;
  return S_OK;
}

// An unplugged wire fails the call without changing the open flag; opening an open box again
// succeeds.
HRESULT SimulatedBox::Open(LONG) {
  if (wire_.Unplugged()) return Report(Problem::kUnplugged);
  open_ = true;
  return S_OK;
}

HRESULT SimulatedBox::Close() {
  open_ = false;
  return S_OK;
}

HRESULT SimulatedBox::SelectSide(LONG ear) {
  HRESULT hr = CheckDevice(ear, 0);
  if (FAILED(hr)) return hr;
  // Asked before the chip, so that an unplugged box is not reported as a missing device.
  if (wire_.Unplugged()) return Report(Problem::kUnplugged);
  if (!wire_.Chip(ear)) return Report(Problem::kNoDevice);
  return S_OK;
}

HRESULT SimulatedBox::MeasureTiming(LONG ear, LONG* timing) {
  *timing = 0;
  HRESULT hr = CheckDevice(ear, 0);
  if (FAILED(hr)) return hr;
  // The wire writes to a local, so *timing stays 0 on every failure.
  std::uint32_t bitTime = 0;
  hr = FromWire(wire_.MeasureTiming(ear, &bitTime));
  if (SUCCEEDED(hr)) *timing = LONG(bitTime);
  return hr;
}

HRESULT SimulatedBox::ReadBits(LONG ear, BYTE* reply, LONG bits) {
  HRESULT hr = CheckDevice(ear, bits);
  if (FAILED(hr)) return hr;
  // Nothing is sent: this byte only gives the exchange a valid pointer to go with its count of 0.
  const BYTE none = 0;
  return FromWire(wire_.ExchangeBits(ear, &none, 0, reply, std::size_t(bits)));
}

// Only the lowest bit of the ear counts, as in FamilyCode, so ear 2 lands on 0; the box need not
// be open.
HRESULT SimulatedBox::SetTiming(LONG ear, LONG familyCode) {
  family_[std::size_t(ear & 1)] = familyCode;
  return S_OK;
}

HRESULT SimulatedBox::ExchangeBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll) {
  HRESULT hr = CheckDevice(ear, bitsAll);
  if (FAILED(hr)) return hr;
  // A negative number of sent bits counts as none; CheckDevice has looked at bitsAll only.
  return FromWire(wire_.ExchangeBits(ear, sent, std::size_t(std::max<LONG>(bitsSent, 0)), reply, std::size_t(bitsAll)));
}

HRESULT SimulatedBox::ProgramBits(LONG ear, const BYTE* sent, BYTE* reply, LONG, LONG bitsAll, BYTE, LONG) {
  // A programming exchange drives the whole line.
  HRESULT hr = CheckDevice(ear, bitsAll);
  if (FAILED(hr)) return hr;
  return FromWire(wire_.ExchangeBits(ear, sent, std::size_t(bitsAll), reply, std::size_t(bitsAll)));
}

HRESULT SimulatedBox::EndOperation() {
  ++endOperations_;
  return S_OK;
}

HRESULT SimulatedBox::GetI2CSupported(VARIANT_BOOL* supported) {
  *supported = SpeaksI2C() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT SimulatedBox::SetProtocol(LONG ear, LONG protocol) {
  if (ear != 0 && ear != 1) return E_INVALIDARG;
  // Every kind takes fSDA; another protocol needs a kind that speaks I2C.
  if (!SpeaksI2C() && protocol != fSDA) return E_FAIL;
  protocol_[std::size_t(ear)] = protocol;
  return S_OK;
}

// An ear out of range answers fSDA here, while SetProtocol refuses it.
HRESULT SimulatedBox::GetProtocol(LONG ear, LONG* protocol) {
  *protocol = (ear == 0 || ear == 1) ? protocol_[std::size_t(ear)].load() : LONG(fSDA);
  return S_OK;
}

HRESULT SimulatedBox::GetHighSpeedSupported(SHORT* supported) {
  switch (options_.kind) {
    case BoxKind::kHiPro: *supported = options_.hiProHighSpeed; break;
    case BoxKind::kCard: *supported = 0; break;
    default: *supported = -1; break;
  }
  return S_OK;
}

HRESULT SimulatedBox::I2CRead(LONG ear, BYTE* data, LONG count) {
  // The card comes first because it answers zeros even when it is closed or the ear is out of
  // range.
  if (options_.kind == BoxKind::kCard) {
    for (LONG i = 0; i < count; ++i) data[i] = 0;
    return S_OK;
  }
  HRESULT hr = CheckDevice(ear, 0);
  if (FAILED(hr)) return hr;
  if (!SpeaksI2C()) return Report(Problem::kNoI2C);
  // The count is in bytes and the limit in bits: at 2400 bits, 300 bytes pass and 301 (2408 bits)
  // fail.
  if (count < 0 || std::size_t(count) * 8 > options_.maxTransferBits) return Report(Problem::kTooLong);
  return FromWire(wire_.I2CRead(ear, data, std::size_t(count)));
}

HRESULT SimulatedBox::I2CWrite(LONG ear, const BYTE* data, LONG count) {
  // The card accepts the data and drops it, without looking at the open flag or the ear.
  if (options_.kind == BoxKind::kCard) return S_OK;
  HRESULT hr = CheckDevice(ear, 0);
  if (FAILED(hr)) return hr;
  if (!SpeaksI2C()) return Report(Problem::kNoI2C);
  if (count < 0 || std::size_t(count) * 8 > options_.maxTransferBits) return Report(Problem::kTooLong);
  return FromWire(wire_.I2CWrite(ear, data, std::size_t(count)));
}

// Stored shifted left by one, so 0x54 becomes 0xA8.
HRESULT SimulatedBox::SetI2CAddress(BYTE address) {
  if (options_.kind != BoxKind::kCard) i2cAddress_ = BYTE(address << 1);
  return S_OK;
}

HRESULT SimulatedBox::SetHighSpeedMode(SHORT mode) {
  if (options_.kind == BoxKind::kCard) return S_OK;
  if (options_.kind == BoxKind::kUsb) return Report(Problem::kNoI2C);
  highSpeedMode_ = mode;
  // Only -1 means the slow rate; 0 selects 400000 like every other value.
  wire_.SetI2CBitRate(mode == -1 ? 100000 : 400000);
  return S_OK;
}

HRESULT SimulatedBox::SetI2CTimeout(LONG milliseconds) {
  if (options_.kind != BoxKind::kCard) i2cTimeoutMs_ = milliseconds;
  return S_OK;
}

HRESULT SimulatedBox::GetRawProbeSupported(SHORT* supported) {
  *supported = options_.kind == BoxKind::kHiPro ? -1 : 0;
  return S_OK;
}

HRESULT SimulatedBox::GetHighSpeedIndex(LONG* index) {
  *index = 0;
  return S_OK;
}

}  // namespace sim
