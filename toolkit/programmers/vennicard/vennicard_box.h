// CVennicardBox: the programming box of KwoVennicard. It drives the card
// interface through its driver library "vncard32.dll", which is loaded once
// per process and shared by every card programmer object (see
// drivers/library.h for where it is loaded from and when the simulated driver
// stands in). The card speaks the single-wire protocol only.
//
// The shared driver counts the boxes that are open on it: a Close while
// another box is still open leaves the driver open for that box.
#pragma once

#include <string>
#include <vector>

#include "device_clock.h"
#include "drivers/vennicard.h"
#include "programming_box.h"

namespace kwo {

enum VennicardMessage : int {
  kVennicardNoDevice = 0,
  kVennicardBadBitPattern = 1,
  kVennicardError = 2,
  kVennicardDriverNotFound = 3,
  kVennicardEntryPointMissing = 4,
  kVennicardWrongVersion = 5,
};

class CVennicardBox final : public CProgrammingBox {
 public:
  explicit CVennicardBox(DeviceClock& clock = SystemDeviceClock(), std::u16string source = u"KwoVennicard.Programmer");
  ~CVennicardBox() override;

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

  // -1 when a driver the process has already loaded may be used, else 0.
  HRESULT get_UseExistingVncard32(VARIANT_BOOL* value);
  // True only for -1.
  HRESULT put_UseExistingVncard32(VARIANT_BOOL value);

  // The text of a driver error number ("Vennicard Error 1007:  Timeout error.").
  static std::u16string DriverErrorText(LONG number);
  // Version texts of three dot-separated numbers; true when at least 3.0.11.
  static bool VersionAccepted(const char* version);

 private:
  HRESULT Report(VennicardMessage message);
  HRESULT ReportDriverError(LONG number);
  HRESULT LoadSharedDriver();
  HRESULT Raw(const std::vector<BYTE>& array, BYTE* reply, LONG flag);
  HRESULT SetMode(BYTE mode);

  DeviceClock& clock_;
  std::u16string source_;
  bool openedBefore_ = false;
  bool counted_ = false;
  bool useExisting_ = true;
  const drivers::VennicardDriver* driver_ = nullptr;  // the shared driver, once this box opened it
};

// How many card boxes the process has open on the shared driver.
int OpenVennicardBoxes();
// Forgets the process's card driver so that the next Open loads it again
// (for tests); false, and nothing forgotten, while a box is open on it.
bool UnloadSharedVennicardDriver();

}  // namespace kwo
