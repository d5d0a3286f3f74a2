// CHiProBox: the programming box of KwoHiPro. It drives a HI-PRO box through
// the HI-PRO driver library (bound by name, see drivers/library.h for where it
// is loaded from and when the simulated driver stands in) and turns the
// engine's bit exchanges, I2C transfers and timing measurements into the
// driver's taught command sequences.
#pragma once

#include <atomic>
#include <string>

#include "device_clock.h"
#include "drivers/hipro.h"
#include "programming_box.h"

namespace kwo {

enum HiProMessage : int {
  kHiProNotOpened = 0,
  kHiProNoDevice = 1,
  kHiProError = 2,
  kHiProOldFirmware = 3,
  kHiProOldDriver = 4,
  kHiProUserIdChanged = 5,
  kHiProDriverNotFound = 6,
  kHiProEntryPointMissing = 7,
  kHiProI2CTimeout = 8,
  kHiProI2CMismatch = 9,
  kHiProI2CNoAck = 10,
  kHiProI2CUnknownStatus = 11,
  kHiProUnexpectedProtocol = 12,
};

inline constexpr const char16_t* kHiProDefaultDriverName = u"HIP32225.DLL";
inline constexpr const char* kHiProUserId = "TRQ582";

class CHiProBox final : public CProgrammingBox {
 public:
  // `source` names the component in the box's error information.
  explicit CHiProBox(DeviceClock& clock = SystemDeviceClock(), std::u16string source = u"KwoHiPro.Programmer");
  ~CHiProBox() override;

  HRESULT GetTopSpeed(LONG* bitsPerSecond) override;
  HRESULT GetPauseAfterWrite(BYTE* pause) override;
  HRESULT ResetSettings(ICore* core) override;
  HRESULT Open(LONG hWnd) override;
  HRESULT Close() override;
  HRESULT SelectSide(LONG ear) override;
  HRESULT MeasureTiming(LONG ear, LONG* timing) override;
  HRESULT ReadBits(LONG ear, BYTE* reply, LONG bits) override;
  HRESULT SetTiming(LONG ear, LONG familyCode) override;
  HRESULT ExchangeBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll) override;
  HRESULT ProgramBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, BYTE flag,
                      LONG kind) override;
  HRESULT EndOperation() override;
  HRESULT GetI2CSupported(VARIANT_BOOL* supported) override;
  HRESULT SetProtocol(LONG ear, LONG protocol) override;
  HRESULT GetProtocol(LONG ear, LONG* protocol) override;
  HRESULT GetHighSpeedSupported(SHORT* supported) override;
  HRESULT I2CRead(LONG ear, BYTE* data, LONG count) override;
  HRESULT I2CWrite(LONG ear, const BYTE* data, LONG count) override;
  HRESULT SetI2CAddress(BYTE address) override;
  HRESULT SetHighSpeedMode(SHORT mode) override;
  HRESULT SetI2CTimeout(LONG milliseconds) override;
  HRESULT GetRawProbeSupported(SHORT* supported) override;
  HRESULT GetHighSpeedIndex(LONG* index) override;

  // The HI-PRO's own members (reached from the component's IKwoHiPro*).
  HRESULT SetPin5Voltage(SHORT voltage);
  HRESULT SetKR02ProgrammingVoltage(BYTE value);
  HRESULT SetKP22ProgrammingVoltage(BYTE value);
  HRESULT SetKP23ProgrammingVoltage(BYTE value);
  // The driver file to load at the next Open: a bare file name (looked up in
  // the toolkit folder) or an absolute path.
  HRESULT put_DriverName(std::u16string_view name);
  const std::u16string& DriverName() const { return driverName_; }
  bool IsOpen() const { return open_; }

  HRESULT OpenHiProSession(LONG hWnd);
  HRESULT MeasureTimingWith(LONG ear, LONG sequence, LONG* timing);
  HRESULT BindHiProDriver();
  HRESULT ReportHiProError(BOOL result);
  HRESULT ReportI2CStatus(LONG status);

 private:
  HRESULT Report(HiProMessage message);
  HRESULT TeachSequence(LONG sequence, LONG voltage);
  HRESULT PollI2C(bool write, LONG count);
  HRESULT Transfer(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, bool program, LONG sequence);
  bool Usable() const { return bound_ && open_; }

  DeviceClock& clock_;
  std::u16string source_;
  drivers::HiProDriver driver_;
  drivers::DriverLibrary library_;
  bool bound_ = false;
  bool needsBind_ = true;
  std::u16string driverName_ = kHiProDefaultDriverName;
  bool open_ = false;
  LONG linkState_ = 6;
  LONG timing_[2] = {0, 0};
  std::atomic<LONG> protocol_[2] = {0, 0};  // read without the object's lock
  BYTE kr02Voltage_ = 225;
  BYTE kp22Voltage_ = 233;
  BYTE kp23Voltage_ = 225;
  BYTE i2cAddress_ = 84;
  LONG i2cPolls_ = 400;
  SHORT highSpeedMode_ = -1;
  SHORT highSpeedSupported_ = 0;
};

}  // namespace kwo
