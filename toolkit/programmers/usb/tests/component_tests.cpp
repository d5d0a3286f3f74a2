// KwoUSB as a COM component: its identity and interfaces, IKwoUSB through
// IDispatch, opening through the engine, the libusb backend with no box, and
// the component taken from Qel.Core2's catalog on the simulated bus.
#include <gtest/gtest.h>

#include "com/activation.h"
#include "com/registry.h"
#include "kc101_chip.h"
#include "kwousb_programmer.h"
#include "programmer_test_support.h"
#include "qel/qel.h"
#include "qel/qel_core.h"
#include "temp_registry.h"
#include "usb/simulated.h"

namespace kwo {
namespace {

using com::ComPtr;

using testing::kQelKey;
using testing::Pattern;
using testing::RequestData;
using testing::RequestsOf;
using testing::Text;

// Runs the programmer class inside the test process, with bus and clock passed in by hand, so
// neither the class factory nor QEL_USB_TRANSPORT takes part. The simulated bus is one shared
// instance, which is why boxes are unplugged both before and after each test.
class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus().UnplugAll();
    // Written before the core is created, so the value is already there when the core starts.
    ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, kQelKey, u"AnyLocation", 1), ERROR_SUCCESS);
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
  }
  void TearDown() override {
    bus().UnplugAll();
    core_.Reset();
    // The test body's own pointers are gone by the time TearDown runs, and core_ has just been
    // released, so a count above 0 means a leaked reference.
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }
  static usb::SimulatedBus& bus() { return usb::SimulatedBus::Instance(); }

  // Connecting the core is also the moment the list of attached boxes is taken. A test that checks
  // get_ConnectedProgrammers must therefore plug its box before calling this.
  ComPtr<CKwoUSBProgrammer> Make(usb::Transport& transport) {
    auto p = com::Make<CKwoUSBProgrammer>(transport, &clock_);
    EXPECT_TRUE(p);
    EXPECT_EQ(p->SetCoreConnection(core_.Get()), S_OK);
    return p;
  }

  // Declared first so that it is in place before SetUp writes to the registry and is destroyed
  // last, after the core.
  com::testing::TempRegistry registry_;
  ManualDeviceClock clock_;
  ComPtr<ICore> core_;
};

TEST_F(ComponentTest, IdentityInterfacesAndErrorInfo) {
  auto p = Make(bus());
  BSTR s = nullptr;
  ASSERT_EQ(p->get_Name(&s), S_OK);
  EXPECT_EQ(Text(s), "KwoUSB");
  ASSERT_EQ(p->get_Version(&s), S_OK);
  EXPECT_EQ(Text(s), "6.0.10 [08/22/2011]");
  ASSERT_EQ(p->get_Title(&s), S_OK);
  EXPECT_EQ(Text(s), "Standard USB Component");
  EXPECT_EQ(p->get_Name(nullptr), E_POINTER);

  // Each pointer is released at the end of its pass, so the loop leaves no reference behind for
  // the count in TearDown.
  for (const GUID& iid : {IID_IKwoUSB, IID_IProgrammer, IID_IProgrammer2, IID_ISupportsCatalog, IID_IDispatch,
                          IID_IProgrammerOptions, IID_II2CProgrammer, IID_ISupportErrorInfo}) {
    ComPtr<IUnknown> unk;
    EXPECT_EQ(p->QueryInterface(iid, unk.OutVoid()), S_OK) << com::FormatGuid(iid);
  }
  auto info = ComPtr<IKwoUSB>(p.Get()).As<ISupportErrorInfo>();
  for (const GUID& iid : {IID_IProgrammer, IID_IProgrammer2, IID_II2CProgrammer, IID_IProgrammerOptions, IID_IKwoUSB,
                          IID_ISupportsCatalog})
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(iid), S_OK) << com::FormatGuid(iid);
  // IDispatch is answered by QueryInterface above but is not listed in kErrorInfoInterfaces, so
  // the reply is S_FALSE, not an error.
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

// Drives the IKwoUSB properties by name, as a script client would, and checks the put through the
// direct interface to show that both paths reach the same box state.
TEST_F(ComponentTest, SelectionAndListThroughIDispatch) {
  usb::SimulatedBoxConfig config;
  config.serial = 31;
  bus().Plug(config);
  auto p = Make(bus());
  ComPtr<IDispatch> disp = ComPtr<IKwoUSB>(p.Get()).As<IDispatch>();
  ASSERT_TRUE(disp);
  // Starts from -1, the value COM uses for an unknown name, so a failed lookup cannot pass for a
  // real member.
  auto id = [&](const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID dispid = -1;
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &dispid), S_OK);
    return dispid;
  };

  com::Variant value = com::Variant::I4(31);
  // Automation requires the new value of a property put to be passed as a named argument with this
  // id; hence one argument and one named argument in the DISPPARAMS.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  ASSERT_EQ(
      disp->Invoke(id(u"SelectedProgrammer"), GUID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
      S_OK);
  INT selected = 0;
  ASSERT_EQ(p->get_SelectedProgrammer(&selected), S_OK);
  EXPECT_EQ(selected, 31);

  DISPPARAMS none{};
  com::Variant list;
  ASSERT_EQ(
      disp->Invoke(id(u"ConnectedProgrammers"), GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &list, nullptr, nullptr),
      S_OK);
  ASSERT_EQ(list.vt, VT_DISPATCH);
  // The list arrives as a bare IDispatch in the variant, so its own interface has to be queried
  // before items can be read. Items are DOUBLE, which holds a serial number such as 31 exactly.
  ComPtr<IValueList> values = ComPtr<IDispatch>(list.pdispVal).As<IValueList>();
  DOUBLE first = 0;
  ASSERT_EQ(values->get_Item(0, &first), S_OK);
  EXPECT_EQ(first, 31);
}

// Both failing opens return the same HRESULT, so only the description tells a missing box from one
// that does not match the selection.
TEST_F(ComponentTest, OpenFailuresThroughTheEngine) {
  auto p = Make(bus());
  // No box at all; GetEmpty and Controllers work before any Open.
  ComPtr<IMemory> empty;
  EXPECT_EQ(p->GetEmpty(fLeft, 0, com::BStr(u"KC101").Get(), empty.Out()), S_OK);
  ComPtr<IControllers> controllers;
  EXPECT_EQ(p->get_Controllers(controllers.Out()), S_OK);
  EXPECT_EQ(p->Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(), "The DSP Programmer was not found");

  // This box is plugged after the core was connected, yet the last Open below must succeed with
  // it, so Open may not rely on the list taken at connection time.
  bus().Plug({});
  // Selecting a serial number that no box has is accepted here; the mismatch shows only when Open
  // looks for it.
  ASSERT_EQ(p->put_SelectedProgrammer(12345), S_OK);
  EXPECT_EQ(p->Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(), "The DSP Programmer could not be opened.");

  // The protocol set while open stays readable after closing.
  ASSERT_EQ(p->put_SelectedProgrammer(-1), S_OK);
  ASSERT_EQ(p->Open(0), S_OK);
  ASSERT_EQ(p->SetProtocol(fRight, fI2C), S_OK);
  ASSERT_EQ(p->Close(), S_OK);
  // Seeded with a value other than the expected one, so a GetProtocol that returns S_OK without
  // writing the result would still fail the test.
  CommProtocolConstants protocol = fSDA;
  ASSERT_EQ(p->GetProtocol(fRight, &protocol), S_OK);
  EXPECT_EQ(protocol, fI2C);
}

// With no box attached, the real backend must behave like the empty simulated bus: an empty list
// rather than an error, and the same message from Open.
TEST_F(ComponentTest, LibusbBackendWithoutABoxReportsNotFound) {
  // The expected count of 0 holds only on a machine without such a box, so the test is skipped
  // where one is found.
  for (const auto& entry : usb::LibusbTransport().Enumerate())
    if (entry.vendorId == kUsbVendor) GTEST_SKIP() << "a real box is attached at " << entry.portPath;
  auto p = Make(usb::LibusbTransport());
  ComPtr<IValueList> list;
  ASSERT_EQ(p->get_ConnectedProgrammers(list.Out()), S_OK);
  LONG count = -1;
  ASSERT_EQ(list->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(p->Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(), "The DSP Programmer was not found");
}

// Qel.so and KwoUSB.so registered into a fresh registry, the toolkit folder
// set to where they were built, and the simulated bus selected.
class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members registry_ and transport_ already exist at this point, so the servers register
    // into the temporary registry and not the machine's own.
    testing::RegisterServers({KWOUSB_SERVER_PATH, QEL_SERVER_PATH});
    bus().UnplugAll();
  }
  void TearDown() override {
    bus().UnplugAll();
    // The test body has released its objects by now, so COM may unload the server modules before
    // the temporary registry goes away.
    CoFreeUnusedLibraries();
  }
  static usb::SimulatedBus& bus() { return usb::SimulatedBus::Instance(); }

  // Yields null when the catalog cannot supply the programmer, so callers assert on the result.
  // The core comes back through the parameter; callers declare it before the programmer, which
  // makes the programmer the first of the two to be released.
  ComPtr<IKwoUSB> FromCatalog(ComPtr<ICore>* core) {
    ComPtr<IProgrammer2> programmer = testing::FromCatalog(u"KwoUSB", "Standard USB Component", core);
    return programmer ? programmer.As<IKwoUSB>() : nullptr;
  }

  com::testing::TempRegistry registry_;
  // Must be set before a programmer is created, because the class factory's default constructor
  // selects the transport.
  com::testing::ScopedEnv transport_{"QEL_USB_TRANSPORT", "simulated"};
};

// The box is plugged into this process's bus instance and found by a programmer created from
// KwoUSB.so, so the test also proves that both sides see the same bus.
TEST_F(CatalogTest, CatalogMadeProgrammerFindsTheSimulatedBox) {
  usb::SimulatedBoxConfig config;
  config.serial = 2024;
  auto box = bus().Plug(config);
  {
    // The inner scope releases the programmer and the core while the box is still plugged in.
    ComPtr<ICore> core;
    ComPtr<IKwoUSB> usb = FromCatalog(&core);
    ASSERT_TRUE(usb);
    ComPtr<IValueList> list;
    ASSERT_EQ(usb->get_ConnectedProgrammers(list.Out()), S_OK);
    DOUBLE serial = 0;
    ASSERT_EQ(list->get_Item(0, &serial), S_OK);
    EXPECT_EQ(serial, 2024);
    ASSERT_EQ(usb->Open(0), S_OK);
    EXPECT_EQ(box->BoxNumber(), 1);
    EXPECT_EQ(usb->Close(), S_OK);
  }
}

// The chips' pages, as the requests carry them.
std::vector<BYTE> Bytes(const sim::KC101Chip::Page& page) { return {page.begin(), page.end()}; }

// Takes one programmer through identify, init, write, burn and read, and checks the results in the
// chips themselves rather than trusting what the programmer reports.
TEST_F(CatalogTest, ReadsWritesAndBurnsASimulatedProcessorEndToEnd) {
  auto wire = std::make_shared<sim::SimulatedWire>();
  // Borrowed pointers: the wire owns the chips, and the local shared pointer keeps the wire alive
  // to the end of the test.
  sim::KC101Chip* chips[2];
  for (int ear = 0; ear < 2; ++ear) {
    sim::ProcessorDescription d;
    // Gives the left chip 500 and the right one 501, both distinct from the box's own serial
    // number, 77.
    d.serial = 500 + std::uint32_t(ear);
    d.manufacturer = 7;
    d.library = 9;
    auto chip = std::make_unique<sim::KC101Chip>(d);
    chips[ear] = chip.get();
    wire->Attach(ear, std::move(chip));
  }
  usb::SimulatedBoxConfig config;
  config.serial = 77;
  bus().Plug(config)->SetWire(wire);

  ComPtr<ICore> core;
  ComPtr<IKwoUSB> usb = FromCatalog(&core);
  ASSERT_TRUE(usb);
  ASSERT_EQ(usb->put_SelectedProgrammer(77), S_OK);
  ASSERT_EQ(usb->Open(0), S_OK) << com::TakeErrorDescription();
  // A successful call leaves no text of an earlier step behind.
  EXPECT_FALSE(com::HasErrorInfo()) << com::TakeErrorDescription();
  for (EarConstants ear : {fLeft, fRight}) {
    ComPtr<IControllerInfo> info;
    ASSERT_EQ(usb->WhichChip(ear, nullptr, info.Out()), S_OK) << com::TakeErrorDescription();
    BSTR name = nullptr;
    ASSERT_EQ(info->get_Name(&name), S_OK);
    EXPECT_EQ(Text(name), "KC101");
    ComPtr<IMemory> control;
    LONG timing = 0;
    ASSERT_EQ(usb->Init(ear, control.Out(), &timing), S_OK) << com::TakeErrorDescription();
  }

  // Write a register page of memory 1 on the right: only that RAM page changes.
  const auto nvBefore = chips[1]->NvImage();
  ComPtr<IMemory> write;
  ASSERT_EQ(usb->GetEmpty(fRight, 1, nullptr, write.Out()), S_OK);
  // Offset 512 + 8 must land in RAM page 2, since 512 / 256 = 2. The non-volatile image is
  // compared as a whole below, so a write that also burned would be caught.
  ASSERT_EQ(RequestsOf(write.Get())->AddRequest(48, 512 + 8, VARIANT_FALSE, 32, Pattern(0x40).data()), S_OK);
  ASSERT_EQ(usb->Write(fRight, 1, write.Get()), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(Bytes(chips[1]->RamPage(2)), Pattern(0x40));
  EXPECT_EQ(chips[1]->NvImage(), nvBefore);

  // Burn page 2 of memory 1 on the left, verified, and read it back.
  ComPtr<IMemory> burn;
  ASSERT_EQ(usb->GetEmpty(fLeft, 1, nullptr, burn.Out()), S_OK);
  // The burn is addressed at 1536 + 8 and the read further down at 1024 + 8, yet both must reach
  // the same stored page, which the chip holds as NvPage(18).
  ASSERT_EQ(RequestsOf(burn.Get())->AddRequest(48, 1536 + 8, VARIANT_FALSE, 32, Pattern(0x70).data()), S_OK);
  ASSERT_EQ(usb->Burn(fLeft, 1, burn.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(Bytes(chips[0]->NvPage(18)), Pattern(0x70));

  ComPtr<IMemory> read;
  ASSERT_EQ(usb->GetEmpty(fLeft, 1, nullptr, read.Out()), S_OK);
  // A read request carries no data of its own, hence the size 0 and the null pointer; ReadEx fills
  // it in.
  ASSERT_EQ(RequestsOf(read.Get())->AddRequest(48, 1024 + 8, VARIANT_FALSE, 0, nullptr), S_OK);
  // ReadEx takes the address of an interface pointer, so a plain copy is passed while read keeps
  // its reference. The data is then checked through read, which requires the result to be in the
  // original object.
  IMemory* slot = read.Get();
  ASSERT_EQ(usb->ReadEx(fLeft, 1, &slot), S_OK) << com::TakeErrorDescription();
  EXPECT_FALSE(com::HasErrorInfo()) << com::TakeErrorDescription();
  EXPECT_EQ(RequestData(read.Get(), 0), Pattern(0x70));

  ASSERT_EQ(usb->Close(), S_OK);
}

}  // namespace
}  // namespace kwo
