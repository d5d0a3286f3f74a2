// KwoVennicard as a COM component: identity, interfaces and error
// information, its own member, the protocol refusal through II2CProgrammer,
// and the server taken from Qel.Core2's catalog on the simulated driver.
#include <gtest/gtest.h>

#include "drivers/simulated_vennicard.h"
#include "drivers/simulator_wire.h"
#include "programmer_test_support.h"
#include "qel/qel_core.h"
#include "temp_registry.h"
#include "vennicard_programmer.h"

namespace kwo {
namespace {

using com::ComPtr;
using drivers::SimulatedVennicard;
using testing::Text;

// Runs the whole component against a real core object, with the card driver and the hearing aids
// behind it simulated.
class VennicardComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, testing::kQelKey, u"AnyLocation", 1), ERROR_SUCCESS);
    // A driver kept from another test would carry its state over, so the unload has to succeed.
    ASSERT_TRUE(UnloadSharedVennicardDriver());
    SimulatedVennicard::Instance().Reset();
    // This wire answers like a hearing aid, so identifying, reading and burning can succeed.
    SimulatedVennicard::Instance().SetWire(drivers::MakeSimulatorWire());
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
    programmer_ = com::Make<CKwoVennicardProgrammer>(&clock_);
    ASSERT_TRUE(programmer_);
    ASSERT_EQ(programmer_->SetCoreConnection(core_.Get()), S_OK) << com::TakeErrorDescription();
  }
  void TearDown() override {
    // An assertion in SetUp may have stopped it before the object was made.
    if (programmer_) programmer_->Close();
    programmer_.Reset();
    core_.Reset();
    UnloadSharedVennicardDriver();
    // Checked after both pointers are released, so an object still counted here points to a
    // missing Release.
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }

  // The registry and the driver setting are declared first: they are in place before the objects
  // are made and outlive them.
  com::testing::TempRegistry registry_;
  com::testing::ScopedEnv simulated_{"QEL_SIMULATED_DRIVERS", "1"};
  ManualDeviceClock clock_;
  ComPtr<ICore> core_;
  ComPtr<CKwoVennicardProgrammer> programmer_;
};

TEST_F(VennicardComponentTest, IdentityInterfacesAndErrorInfo) {
  BSTR s = nullptr;
  ASSERT_EQ(programmer_->get_Name(&s), S_OK);
  EXPECT_EQ(Text(s), "KwoVennicard");
  ASSERT_EQ(programmer_->get_Version(&s), S_OK);
  EXPECT_EQ(Text(s), "4.0.4 [08/22/2011]");
  ASSERT_EQ(programmer_->get_Title(&s), S_OK);
  EXPECT_EQ(Text(s), "Standard Vennicard Component");
  // Every interface must be obtainable, but only the first four promise error information; the
  // rest answer S_FALSE.
  struct Case {
    GUID iid;
    HRESULT errorInfo;
  } cases[] = {
      {IID_IProgrammer, S_OK},      {IID_IProgrammer2, S_OK},          {IID_IKwoVennicard, S_OK},
      {IID_ISupportsCatalog, S_OK}, {IID_IProgrammerOptions, S_FALSE}, {IID_II2CProgrammer, S_FALSE},
      {IID_IDispatch, S_FALSE},     {IID_IUnknown, S_FALSE},
  };
  for (const auto& c : cases) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(programmer_->QueryInterface(c.iid, unknown.OutVoid()), S_OK) << com::FormatGuid(c.iid);
    EXPECT_EQ(programmer_->InterfaceSupportsErrorInfo(c.iid), c.errorInfo) << com::FormatGuid(c.iid);
  }
}

TEST_F(VennicardComponentTest, I2CIsRefusedWithTheEnginesMessage) {
  ComPtr<II2CProgrammer> i2c = ComPtr<CKwoVennicardProgrammer>(programmer_).As<II2CProgrammer>();
  ASSERT_TRUE(i2c);
  // Starts as true so that the check proves the call wrote the value.
  VARIANT_BOOL supported = VARIANT_TRUE;
  EXPECT_EQ(i2c->get_IsI2CSupported(&supported), S_OK);
  EXPECT_EQ(supported, VARIANT_FALSE);

  // Before Open the refusal is about the closed box; the same call after Open is refused for its
  // protocol.
  EXPECT_EQ(i2c->SetProtocol(fLeft, fI2C), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(), "The programming box has not been opened (using Open).");
  ASSERT_EQ(programmer_->Open(0), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(i2c->SetProtocol(fLeft, fI2C), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(),
            "The selected communications protocol is not supported by the programming box.");
  // The refusals above leave the object usable, and the single-wire protocol is accepted.
  EXPECT_EQ(i2c->SetProtocol(fRight, fSDA), S_OK);
  CommProtocolConstants protocol = fI2C;
  EXPECT_EQ(i2c->GetProtocol(fLeft, &protocol), S_OK);
  EXPECT_EQ(protocol, fSDA);
}

TEST_F(VennicardComponentTest, UseExistingVncard32ThroughIDispatch) {
  ComPtr<IDispatch> dispatch = ComPtr<CKwoVennicardProgrammer>(programmer_).As<IDispatch>();
  // Looked up by name at run time, as a scripting client would do.
  const char16_t* name = u"UseExistingVncard32";
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(GUID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &id), S_OK);
  com::Variant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
  com::Variant value = com::Variant::Bool(false);
  // The value is passed as a plain argument, without DISPID_PROPERTYPUT as its name, and the put
  // must still accept it.
  DISPPARAMS one{&value, nullptr, 1, 0};
  ASSERT_EQ(dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &one, nullptr, nullptr, nullptr), S_OK);
  VARIANT_BOOL stored = VARIANT_TRUE;
  // Read through the interface itself, to show that IDispatch and the direct call reach the same
  // setting.
  ASSERT_EQ(programmer_->get_UseExistingVncard32(&stored), S_OK);
  EXPECT_EQ(stored, VARIANT_FALSE);
}

TEST_F(VennicardComponentTest, ReadsWritesAndBurnsBothEars) {
  // Both ears are programmed within one Open, so the side has to change between the two runs.
  ASSERT_EQ(programmer_->Open(0), S_OK) << com::TakeErrorDescription();
  testing::IdentifyReadWriteBurn(programmer_.Get(), fLeft, 0x11);
  testing::IdentifyReadWriteBurn(programmer_.Get(), fRight, 0x71);
}

TEST_F(VennicardComponentTest, TwoObjectsShareTheDriverUntilTheLastCloses) {
  // Both objects run in this process and therefore use the same driver table.
  auto second = com::Make<CKwoVennicardProgrammer>(&clock_);
  ASSERT_EQ(second->SetCoreConnection(core_.Get()), S_OK);
  ASSERT_EQ(programmer_->Open(0), S_OK);
  ASSERT_EQ(second->Open(0), S_OK);
  // If this closed the driver, the transfers of the second object below would fail.
  ASSERT_EQ(programmer_->Close(), S_OK);
  // The second object still reaches its processor.
  testing::IdentifyReadWriteBurn(second.Get(), fLeft, 0x42);
  ASSERT_EQ(second->Close(), S_OK);
  // The last Close has to shut the driver down.
  EXPECT_FALSE(SimulatedVennicard::Instance().Initialized());
}

// Reaches the component through the registered servers and the catalog instead of making the class
// directly.
class VennicardCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::RegisterServers({KWOVENNICARD_SERVER_PATH, QEL_SERVER_PATH}); }
  // Lets COM unload the servers. The pointers of the test body are gone by now, so they no longer
  // hold the libraries.
  void TearDown() override { CoFreeUnusedLibraries(); }
  com::testing::TempRegistry registry_;
  com::testing::ScopedEnv environment_{"QEL_SIMULATED_DRIVERS", nullptr};
};

TEST_F(VennicardCatalogTest, OpensOnTheSimulatedDriverAndProgramsBothEars) {
  ComPtr<ICore> core;
  // Hands back the core as well, which stays alive beside the card for the length of the test.
  ComPtr<IProgrammer2> card = testing::FromCatalog(u"KwoVennicard", "Standard Vennicard Component", &core);
  ASSERT_TRUE(card);
  ASSERT_EQ(card->Open(0), S_OK) << com::TakeErrorDescription();
  testing::IdentifyReadWriteBurn(card.Get(), fLeft, 0x33);
  testing::IdentifyReadWriteBurn(card.Get(), fRight, 0x55);
  EXPECT_EQ(card->Close(), S_OK);
}

}  // namespace
}  // namespace kwo
