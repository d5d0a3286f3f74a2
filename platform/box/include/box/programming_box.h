// The transport between the programmer engine (with its controller models)
// and one kind of programming box: HI-PRO, card interface, USB box, or the
// simulated box of the tests and the demo set-up.
//
// Conventions of every operation:
// - the result is an HRESULT; a failure has already set its error
//   information from the box's own message table (interface IProgrammer);
// - `ear` is 0 (left) or 1 (right);
// - a bit string is packed eight bits to a byte, the first bit in the most
//   significant bit of the first byte; its byte count is the bit count
//   rounded up to whole bytes. A reply buffer holds the bytes of all bits of
//   the transfer; the sent buffer those of the bits the host drives (bitsSent
//   for ExchangeBits, bitsAll for ProgramBits, which drives the whole line);
// - the protocol of an ear is a CommProtocolConstants value (0 fSDA, 1 fI2C).
// Operations a box kind does not support succeed and change nothing; out
// values not named are set to 0.
#pragma once

#include "com/com.h"

struct ICore;

namespace kwo {

class CProgrammingBox {
 public:
  virtual ~CProgrammingBox() = default;

  // Highest bit rate of the box in bits per second.
  virtual HRESULT GetTopSpeed(LONG* bitsPerSecond) = 0;
  // 1 when the caller must pause after a write command.
  virtual HRESULT GetPauseAfterWrite(BYTE* pause) = 0;
  // Restores the box's settings to their defaults; run by every SetCoreConnection.
  virtual HRESULT ResetSettings(ICore* core) = 0;
  virtual HRESULT Open(LONG hWnd) = 0;
  virtual HRESULT Close() = 0;
  // Routes the box to the ear and prepares it for the ear's protocol.
  virtual HRESULT SelectSide(LONG ear) = 0;
  // Measures the device's bit timing; the box keeps it for the ear's later exchanges.
  virtual HRESULT MeasureTiming(LONG ear, LONG* timing) = 0;
  // Clocks `bits` bits in from the device (an exchange that sends zeros).
  virtual HRESULT ReadBits(LONG ear, BYTE* reply, LONG bits) = 0;
  // Adapts the box timing to a controller family (CControllerModel::GetFamilyCode).
  virtual HRESULT SetTiming(LONG ear, LONG familyCode) = 0;
  // One transfer of `bitsAll` bit times: the first `bitsSent` bits come from
  // `sent`, the rest clock the device's answer; `reply` receives the bits of
  // the whole transfer.
  virtual HRESULT ExchangeBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll) = 0;
  // An exchange that carries a programming or burn command; `flag` and `kind`
  // select the box's programming timing (flag 0: the plain exchange timing).
  virtual HRESULT ProgramBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, BYTE flag,
                              LONG kind) = 0;
  // Called at the end of every device operation of the engine.
  virtual HRESULT EndOperation() = 0;
  virtual HRESULT GetI2CSupported(VARIANT_BOOL* supported) = 0;
  virtual HRESULT SetProtocol(LONG ear, LONG protocol) = 0;
  virtual HRESULT GetProtocol(LONG ear, LONG* protocol) = 0;
  // -1 when the box offers the high-speed I2C mode.
  virtual HRESULT GetHighSpeedSupported(SHORT* supported) = 0;
  virtual HRESULT I2CRead(LONG ear, BYTE* data, LONG count) = 0;
  virtual HRESULT I2CWrite(LONG ear, const BYTE* data, LONG count) = 0;
  // The 7-bit device address (kept shifted left by one; default 0x54 in that form).
  virtual HRESULT SetI2CAddress(BYTE address) = 0;
  // -1 normal I2C speed, 0 high speed.
  virtual HRESULT SetHighSpeedMode(SHORT mode) = 0;
  // How long one I2C transfer may wait; the box polls every 5 ms.
  virtual HRESULT SetI2CTimeout(LONG milliseconds) = 0;
  // -1 when the engine may probe an I2C-capable ear with raw SDA exchanges.
  virtual HRESULT GetRawProbeSupported(SHORT* supported) = 0;
  // The speed step written into a KC101 when it is switched to high speed.
  virtual HRESULT GetHighSpeedIndex(LONG* index) = 0;
};

}  // namespace kwo
