/*
 * Serves the HI-PRO members of the programmer by passing them to box_. The pin 5 call runs inside
 * Locked and needs an open engine; the driver name runs inside Own without that check, so it can
 * be set and read while the box is closed.
 */
#include "hipro_programmer.h"

#include "drivers/driver_clock.h"
#include "programmer_messages.h"

namespace kwo {

CKwoHiProProgrammer::CKwoHiProProgrammer() : CKwoHiProProgrammer(drivers::DriverClock()) {}

CKwoHiProProgrammer::CKwoHiProProgrammer(DeviceClock* clock)
    : ProgrammerObject(kIdentity, clock, clock ? *clock : SystemDeviceClock(), kIdentity.progId) {}

HRESULT CKwoHiProProgrammer::SetPin5Voltage(SHORT voltage) {
  return Locked([&] {
    if (!engine_.IsOpen())
      return com::ReportError(QEL_E_LOCATION, ProgrammerMessageText(kMsgNotOpened), IID_IProgrammer, kIdentity.progId);
    return box_.SetPin5Voltage(voltage);
  });
}

HRESULT CKwoHiProProgrammer::put_HiProDllName(BSTR name) {
  return Own([&] { return box_.put_DriverName(com::ViewToNul(name)); });
}

HRESULT CKwoHiProProgrammer::get_HiProDllName(BSTR* name) {
  return Own([&]() -> HRESULT {
    // A null pointer is answered with S_OK and nothing is written; otherwise the caller owns the
    // new string.
    if (!name) return S_OK;
    const std::u16string& text = box_.DriverName();
    *name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
  });
}

}  // namespace kwo
