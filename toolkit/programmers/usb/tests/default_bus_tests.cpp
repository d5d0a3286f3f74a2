// The demo set-up: with the simulated drivers switched on and nobody setting
// up the bus, a programmer made by the class factory finds one box with a
// simulated KC101 on each side. Its own process, so that the bus is untouched.
#include <gtest/gtest.h>

#include "com/registry.h"
#include "kwousb_programmer.h"
#include "qel/qel_core.h"
#include "temp_registry.h"

namespace kwo {
namespace {

TEST(DefaultSimulatedBus, OneBoxWithAKC101OnEachSide) {
  com::testing::TempRegistry registry;
  com::testing::ScopedEnv transport("QEL_USB_TRANSPORT", nullptr);
  com::testing::ScopedEnv simulated("QEL_SIMULATED_DRIVERS", "1");
  ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"AnyLocation", 1), ERROR_SUCCESS);
  {
    com::ComPtr<ICore> core;
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core.OutVoid()), S_OK);
    auto programmer = com::Make<CKwoUSBProgrammer>();
    ASSERT_EQ(programmer->SetCoreConnection(core.Get()), S_OK);
    com::ComPtr<IValueList> list;
    ASSERT_EQ(programmer->get_ConnectedProgrammers(list.Out()), S_OK);
    LONG count = 0;
    ASSERT_EQ(list->get_Count(&count), S_OK);
    ASSERT_EQ(count, 1);
    DOUBLE serial = 0;
    ASSERT_EQ(list->get_Item(0, &serial), S_OK);
    EXPECT_EQ(serial, 1);
    ASSERT_EQ(programmer->Open(0), S_OK) << com::TakeErrorDescription();
    for (EarConstants ear : {fLeft, fRight}) {
      com::ComPtr<IControllerInfo> info;
      ASSERT_EQ(programmer->WhichChip(ear, nullptr, info.Out()), S_OK) << com::TakeErrorDescription();
      com::ComPtr<IMemory> control;
      LONG timing = 0;
      EXPECT_EQ(programmer->Init(ear, control.Out(), &timing), S_OK) << com::TakeErrorDescription();
    }
    EXPECT_EQ(programmer->Close(), S_OK);
  }
  EXPECT_EQ(com::ThisModule().objects.load(), 0);
}

}  // namespace
}  // namespace kwo
