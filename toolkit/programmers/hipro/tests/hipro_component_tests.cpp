// KwoHiPro as a COM component: identity, interfaces and error information, its
// own members, a long burn that leaves the unlocked members answering, and the
// server taken from Qel.Core2's catalog on the simulated driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include "drivers/simulated_hipro.h"
#include "drivers/simulator_wire.h"
#include "hipro_programmer.h"
#include "kc101_chip.h"
#include "programmer_test_support.h"
#include "qel/qel_core.h"
#include "temp_registry.h"

namespace kwo {
namespace {

using com::ComPtr;
using drivers::SimulatedHiPro;
using testing::Text;

// Drives the component class directly, without the catalog, so tests can reach members beyond
// IProgrammer2. The registry and environment overrides are declared first, which keeps them in
// force until the COM pointers below them are destroyed.
class HiProComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before the core is created and connected, so that the setting is in place whenever
    // either of them reads it.
    ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, testing::kQelKey, u"AnyLocation", 1), ERROR_SUCCESS);
    SimulatedHiPro::Instance().Reset();
    SimulatedHiPro::Instance().SetWire(drivers::MakeSimulatorWire());
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
    programmer_ = com::Make<CKwoHiProProgrammer>(&clock_);
    ASSERT_TRUE(programmer_);
    ASSERT_EQ(programmer_->SetCoreConnection(core_.Get()), S_OK) << com::TakeErrorDescription();
  }
  void TearDown() override {
    // gtest runs TearDown even when an ASSERT in SetUp has failed, so programmer_ may still be
    // null here.
    if (programmer_) programmer_->Close();
    programmer_.Reset();
    core_.Reset();
    SimulatedHiPro::Instance().Reset();
    // Both pointers are released above before counting; what remains is a reference leaked by the
    // test or by the component.
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }

  com::testing::TempRegistry registry_;
  com::testing::ScopedEnv simulated_{"QEL_SIMULATED_DRIVERS", "1"};
  ManualDeviceClock clock_;
  ComPtr<ICore> core_;
  ComPtr<CKwoHiProProgrammer> programmer_;
};

// The component's own interfaces must claim rich error information with S_OK, while the general
// COM ones answer S_FALSE although QueryInterface grants them.
TEST_F(HiProComponentTest, IdentityInterfacesAndErrorInfo) {
  BSTR s = nullptr;
  ASSERT_EQ(programmer_->get_Name(&s), S_OK);
  EXPECT_EQ(Text(s), "KwoHiPro");
  ASSERT_EQ(programmer_->get_Version(&s), S_OK);
  EXPECT_EQ(Text(s), "6.3.0 [08/28/2012]");
  ASSERT_EQ(programmer_->get_Title(&s), S_OK);
  EXPECT_EQ(Text(s), "Standard HiPro Component");
  EXPECT_EQ(programmer_->get_Name(nullptr), E_POINTER);

  const GUID own[] = {IID_IProgrammer, IID_IProgrammer2,       IID_IKwoHiPro,      IID_IKwoHiPro2,
                      IID_IKwoHiPro3,  IID_IProgrammerOptions, IID_II2CProgrammer, IID_ISupportsCatalog};
  for (const GUID& iid : own) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(programmer_->QueryInterface(iid, unknown.OutVoid()), S_OK) << com::FormatGuid(iid);
    EXPECT_EQ(programmer_->InterfaceSupportsErrorInfo(iid), S_OK) << com::FormatGuid(iid);
  }
  for (const GUID& iid : {IID_IUnknown, IID_IDispatch, IID_ISupportErrorInfo}) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(programmer_->QueryInterface(iid, unknown.OutVoid()), S_OK) << com::FormatGuid(iid);
    EXPECT_EQ(programmer_->InterfaceSupportsErrorInfo(iid), S_FALSE) << com::FormatGuid(iid);
  }
  ComPtr<IUnknown> none;
  // ICore belongs to the object the programmer is connected to, not to the programmer itself.
  EXPECT_EQ(programmer_->QueryInterface(IID_ICore, none.OutVoid()), E_NOINTERFACE);
}

// The open state is checked on each call: the voltage is refused before Open and again after
// Close, and in between it reaches the driver unchanged.
TEST_F(HiProComponentTest, Pin5VoltageNeedsAnOpenBox) {
  EXPECT_EQ(programmer_->SetPin5Voltage(150), QEL_E_LOCATION);
  EXPECT_EQ(com::TakeErrorDescription(), "The programming box has not been opened (using Open).");
  ASSERT_EQ(programmer_->Open(0), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(programmer_->SetPin5Voltage(150), S_OK);
  EXPECT_EQ(SimulatedHiPro::Instance().ProgrammableVoltageSupply(), 150);
  ASSERT_EQ(programmer_->Close(), S_OK);
  EXPECT_EQ(programmer_->SetPin5Voltage(150), QEL_E_LOCATION);
}

TEST_F(HiProComponentTest, DriverNameUntilTheNextCoreConnection) {
  BSTR name = nullptr;
  ASSERT_EQ(programmer_->get_HiProDllName(&name), S_OK);
  EXPECT_EQ(Text(name), "HIP32225.DLL");
  // A null output is accepted here with S_OK, while get_Name answers E_POINTER to the same
  // argument.
  EXPECT_EQ(programmer_->get_HiProDllName(nullptr), S_OK);
  com::BStr other(u"/opt/hipro/HIP32300.DLL");
  ASSERT_EQ(programmer_->put_HiProDllName(other.Get()), S_OK);
  ASSERT_EQ(programmer_->get_HiProDllName(&name), S_OK);
  EXPECT_EQ(Text(name), "/opt/hipro/HIP32300.DLL");
  // Connecting to a core again, even the same one, puts the default driver name back, so a custom
  // name must be set after the connection.
  ASSERT_EQ(programmer_->SetCoreConnection(core_.Get()), S_OK);
  ASSERT_EQ(programmer_->get_HiProDllName(&name), S_OK);
  EXPECT_EQ(Text(name), "HIP32225.DLL");
}

// SetCoreConnection on an open box has to log out of the driver, because otherwise the session
// would stay taken and the following Open would start from a stale state. No Close is needed in
// between.
TEST_F(HiProComponentTest, ANewCoreConnectionOnAnOpenBoxLeavesItReadyToOpenAgain) {
  ASSERT_EQ(programmer_->Open(0), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(programmer_->SetCoreConnection(core_.Get()), S_OK);
  EXPECT_FALSE(SimulatedHiPro::Instance().LoggedIn());
  EXPECT_EQ(programmer_->Open(0), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(programmer_->SetPin5Voltage(150), S_OK);
}

TEST_F(HiProComponentTest, OwnMembersThroughIDispatch) {
  ComPtr<IDispatch> dispatch = ComPtr<CKwoHiProProgrammer>(programmer_).As<IDispatch>();
  ASSERT_TRUE(dispatch);
  const char16_t* names[] = {u"SetPin5Voltage", u"HiProDllName", u"SetKP22ProgrammingVoltage", u"ReadEx"};
  DISPID ids[4] = {};
  // Each name is looked up in a call of its own, since further names in a single GetIDsOfNames
  // call would be taken as parameter names of the first.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(dispatch->GetIDsOfNames(GUID_NULL, const_cast<LPOLESTR*>(&names[i]), 1, 0, &ids[i]), S_OK);
  EXPECT_EQ(ids[0], 0x60050000);
  EXPECT_EQ(ids[1], 0x60070000);
  EXPECT_EQ(ids[2], 0x60060001);

  com::Variant voltage = com::Variant::I2(140);
  DISPPARAMS one{&voltage, nullptr, 1, 0};
  // The box is not open, so QEL_E_LOCATION shows that the call got through Invoke to
  // SetPin5Voltage and that the member's own failure code came back.
  EXPECT_EQ(dispatch->Invoke(ids[0], GUID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), QEL_E_LOCATION);
  com::TakeErrorDescription();
  com::Variant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(dispatch->Invoke(ids[1], GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(com::ToUtf8(result.bstrVal), "HIP32225.DLL");
}

// Both sides run in one open session, so switching from left to right must work without opening
// the box again.
TEST_F(HiProComponentTest, ReadsWritesAndBurnsBothEars) {
  ASSERT_EQ(programmer_->Open(0), S_OK) << com::TakeErrorDescription();
  testing::IdentifyReadWriteBurn(programmer_.Get(), fLeft, 0x10);
  testing::IdentifyReadWriteBurn(programmer_.Get(), fRight, 0x60);
}

// Runs the same cycle on a box without and one with high-speed I2C. Only the right side has a
// chip, one that speaks I2C, and the wire and chip are new in each round.
TEST_F(HiProComponentTest, ReadsWritesAndBurnsOverI2C) {
  for (LONG deviceType : {0, 1}) {  // 1: a box with high-speed I2C
    auto wire = std::make_shared<sim::SimulatedWire>();
    sim::ProcessorDescription onI2C;
    onI2C.speaksI2C = true;
    wire->Attach(fRight, std::make_unique<sim::KC101Chip>(onI2C));
    SimulatedHiPro::Instance().Reset();
    SimulatedHiPro::Instance().SetWire(wire);
    SimulatedHiPro::Instance().SetDeviceType(deviceType);
    ASSERT_EQ(programmer_->Open(0), S_OK) << com::TakeErrorDescription();
    // The protocol is chosen after Open and before the identification, so that the chip is already
    // addressed over I2C when its data is read and written.
    ASSERT_EQ(programmer_->SetProtocol(fRight, fI2C), S_OK) << com::TakeErrorDescription();
    testing::IdentifyReadWriteBurn(programmer_.Get(), fRight, 0x24);
    // Everything after the identification went over I2C.
    const auto calls = SimulatedHiPro::Instance().Calls();
    // The first three-byte I2C read serves as the mark where identification has reached the chip
    // over I2C; from there on the calls are searched for sequence 1, the ordinary exchange.
    const auto identified = std::find(calls.begin(), calls.end(), "StartIICRead(3)");
    ASSERT_NE(identified, calls.end());
    EXPECT_EQ(std::count(identified, calls.end(), "ExecuteCommandSequence(1)"), 0);
    // Compares two truths: the high-speed timing must be set at least once for device type 1 and
    // not at all for type 0.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetHighSpeedTimingSpec(90, 0)") > 0, deviceType == 1);
    ASSERT_EQ(programmer_->Close(), S_OK);
  }
}

// Holds a burn inside the driver on a second thread and calls, from this one, members that must
// not wait for the device. If one of them did wait, the test would hang instead of failing, since
// the burn is released only after these calls.
TEST_F(HiProComponentTest, OptionsAndEmptyMemoriesAnswerDuringALongBurn) {
  ASSERT_EQ(programmer_->Open(0), S_OK) << com::TakeErrorDescription();
  com::ComPtr<IControllerInfo> info;
  ASSERT_EQ(programmer_->WhichChip(fLeft, nullptr, info.Out()), S_OK) << com::TakeErrorDescription();
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  ASSERT_EQ(programmer_->Init(fLeft, control.Out(), &timing), S_OK) << com::TakeErrorDescription();
  com::ComPtr<IMemory> burn;
  ASSERT_EQ(programmer_->GetEmpty(fLeft, 1, nullptr, burn.Out()), S_OK);
  testing::AddRequest(burn.Get(), 48, 0x600 + 8, testing::Pattern(0x21));

  // The burn stops in the driver until the other thread is done.
  std::promise<void> inBurn, release;
  std::shared_future<void> released = release.get_future().share();
  // Lets only the first executed sequence stop. The later ones of the same burn must pass, because
  // setting the promise a second time would throw.
  bool armed = true;
  SimulatedHiPro::Instance().SetExecuteHook([&](LONG) {
    if (!std::exchange(armed, false)) return;
    inBurn.set_value();
    released.wait();
  });
  HRESULT burnResult = E_FAIL;
  std::thread burner([&] { burnResult = programmer_->Burn(fLeft, 1, burn.Get(), VARIANT_TRUE); });
  // Waits until the burn is really inside the driver; without this the calls below could finish
  // before the burn has begun and prove nothing.
  inBurn.get_future().wait();

  // The checks up to the join use EXPECT, because an ASSERT would leave the function with a
  // joinable thread, and destroying that ends the process.
  VARIANT_BOOL value = 0;
  EXPECT_EQ(programmer_->get_CheckSerialID(&value), S_OK);
  EXPECT_EQ(value, VARIANT_TRUE);
  EXPECT_EQ(programmer_->put_EnableBypassDuringRead(VARIANT_TRUE), S_OK);
  EXPECT_EQ(programmer_->get_EnableBypassDuringRead(&value), S_OK);
  EXPECT_EQ(value, VARIANT_TRUE);
  com::ComPtr<IMemory> empty;
  EXPECT_EQ(programmer_->GetEmpty(fLeft, 0, nullptr, empty.Out()), S_OK);
  com::BStr kc101(u"KC101");
  EXPECT_EQ(programmer_->GetEmpty(fRight, 2, kc101.Get(), empty.Out()), S_OK);
  com::ComPtr<IControllers> controllers;
  EXPECT_EQ(programmer_->get_Controllers(controllers.Out()), S_OK);
  CommProtocolConstants protocol = fI2C;
  EXPECT_EQ(programmer_->GetProtocol(fLeft, &protocol), S_OK);
  EXPECT_EQ(programmer_->get_IsI2CSupported(&value), S_OK);

  release.set_value();
  burner.join();
  // The hook refers to local variables of this test, so it is removed before they go away, and
  // only after the burning thread has ended.
  SimulatedHiPro::Instance().SetExecuteHook(nullptr);
  // burnResult is written by the other thread, and the join above is what makes reading it here
  // well defined.
  EXPECT_EQ(burnResult, S_OK);
}

// A connection change and a protocol switch each wait for a long burn to end
// instead of resetting the box under it, while GetEmpty answers throughout
// from the controller snapshot.
TEST_F(HiProComponentTest, ConnectionAndProtocolWaitForALongBurn) {
  ASSERT_EQ(programmer_->Open(0), S_OK) << com::TakeErrorDescription();
  com::ComPtr<IControllerInfo> info;
  ASSERT_EQ(programmer_->WhichChip(fLeft, nullptr, info.Out()), S_OK) << com::TakeErrorDescription();
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  ASSERT_EQ(programmer_->Init(fLeft, control.Out(), &timing), S_OK) << com::TakeErrorDescription();
  com::ComPtr<IMemory> burn;
  ASSERT_EQ(programmer_->GetEmpty(fLeft, 1, nullptr, burn.Out()), S_OK);
  testing::AddRequest(burn.Get(), 48, 0x600 + 8, testing::Pattern(0x44));

  std::promise<void> inBurn, release;
  std::shared_future<void> released = release.get_future().share();
  // Atomic, since the hook could be entered from more than one thread if a queued call slipped
  // past the burn.
  std::atomic<bool> armed{true};
  SimulatedHiPro::Instance().SetExecuteHook([&](LONG) {
    if (!armed.exchange(false)) return;
    inBurn.set_value();
    released.wait();
  });
  HRESULT burnResult = E_FAIL;
  std::thread burner([&] { burnResult = programmer_->Burn(fLeft, 1, burn.Get(), VARIANT_TRUE); });
  inBurn.get_future().wait();

  // The name is there only for the failure messages, which would otherwise not tell which call
  // misbehaved.
  struct Member {
    const char* name;
    std::function<HRESULT()> call;
  };
  const Member members[] = {
      {"SetCoreConnection", [&] { return programmer_->SetCoreConnection(core_.Get()); }},
      {"SetProtocol", [&] { return programmer_->SetProtocol(fLeft, fSDA); }},
  };
  constexpr int kMembers = std::size(members);
  std::atomic<bool> done[kMembers] = {};
  HRESULT results[kMembers] = {E_FAIL, E_FAIL};
  std::vector<std::thread> callers;
  // The calls start one at a time. The waiting count must reach i + 1 before the next starts, so 1
  // for SetCoreConnection and 2 once SetProtocol has queued behind it.
  for (int i = 0; i < kMembers; ++i) {
    // The index is captured by value because the loop changes it while the thread runs; the arrays
    // are captured by reference and outlive the threads through the joins below.
    callers.emplace_back([&, i] {
      results[i] = members[i].call();
      done[i] = true;
    });
    // Either the call queues behind the burn or it runs beside it and ends.
    while (programmer_->ThreadsWaitingForTheDevice() < i + 1 && !done[i]) std::this_thread::yield();
    // The wait above ends either way, so this check decides: a finished call means it did not
    // queue behind the burn.
    EXPECT_FALSE(done[i]) << members[i].name << " ran during the burn";
  }
  // Cycles through the pages 0 to 3 while the burn holds the device and two calls are queued for
  // it.
  for (int i = 0; i < 50; ++i) {
    com::ComPtr<IMemory> empty;
    EXPECT_EQ(programmer_->GetEmpty(fLeft, SHORT(i % 4), nullptr, empty.Out()), S_OK) << com::TakeErrorDescription();
  }
  release.set_value();
  burner.join();
  // The queued calls can finish only after the burn has let go, and their results may be read only
  // after these joins.
  for (auto& caller : callers) caller.join();
  SimulatedHiPro::Instance().SetExecuteHook(nullptr);
  EXPECT_EQ(burnResult, S_OK) << com::TakeErrorDescription();  // verified: the page reads back
  for (int i = 0; i < kMembers; ++i) EXPECT_EQ(results[i], S_OK) << members[i].name;

  // Memories still come from the snapshot of the controller identified before.
  com::ComPtr<IMemory> after;
  EXPECT_EQ(programmer_->GetEmpty(fLeft, 1, nullptr, after.Out()), S_OK);
}

// Qel.so and KwoHiPro.so registered into the test's registry.
class HiProCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::RegisterServers({KWOHIPRO_SERVER_PATH, QEL_SERVER_PATH}); }
  // Runs after the test's local pointers are gone, so COM can unload server libraries that no
  // longer have live objects.
  void TearDown() override { CoFreeUnusedLibraries(); }
  com::testing::TempRegistry registry_;
  com::testing::ScopedEnv environment_{"QEL_SIMULATED_DRIVERS", nullptr};
};

// Creates the programmer the way a client does, from the registered catalog entry, and uses it
// through IProgrammer2 alone. core is declared first and is therefore released after hipro.
TEST_F(HiProCatalogTest, OpensOnTheSimulatedDriverAndProgramsBothEars) {
  ComPtr<ICore> core;
  ComPtr<IProgrammer2> hipro = testing::FromCatalog(u"KwoHiPro", "Standard HiPro Component", &core);
  ASSERT_TRUE(hipro);
  ASSERT_EQ(hipro->Open(0), S_OK) << com::TakeErrorDescription();
  testing::IdentifyReadWriteBurn(hipro.Get(), fLeft, 0x30);
  testing::IdentifyReadWriteBurn(hipro.Get(), fRight, 0x50);
  EXPECT_EQ(hipro->Close(), S_OK);
}

}  // namespace
}  // namespace kwo
