// The whole link on the real toolkit, with the test holding the simulated
// wire: read both sides, change a memory, write and burn it, read it back, and
// the faults a box and its cable can have on the way.
#include <memory>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include "device_fixture.h"
#include "internal/toolkit_helpers.h"
#include "toolkit_call.h"
#include "usb/simulated.h"

namespace fitting::device {
namespace {

// Records what is programmed, in order.
class RecordingLink : public DeviceLink {
 public:
  using DeviceLink::DeviceLink;
  std::vector<std::pair<int, int>> programmed;  // mode, memory
  bool ProgramMemory(int mode, int side, int memory, bool showWait) override {
    programmed.emplace_back(mode, memory);
    return DeviceLink::ProgramMemory(mode, side, memory, showWait);
  }
};

sim::ProcessorDescription Kc101(int product, std::uint32_t serial) {
  sim::ProcessorDescription d;
  d.serial = serial;
  d.manufacturer = 0;
  d.library = 9;
  d.product = product;
  return d;
}

class LinkTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    Attach(0, Kc101(0, 258));
    Attach(1, Kc101(1, 259));
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  }
  void TearDown() override {
    link_.reset();
    DeviceTest::TearDown();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
    qel::testing::ExpectNoObjectsLeft();
  }
  sim::KC101Chip& Attach(int side, const sim::ProcessorDescription& d) {
    auto chip = std::make_unique<sim::KC101Chip>(d);
    chips_[side] = chip.get();
    wire_->Attach(side, std::move(chip));
    return *chips_[side];
  }
  RecordingLink& Link() {
    if (!link_) {
      link_ = std::make_unique<RecordingLink>(state_, Host());
    }
    return *link_;
  }
  void BurnStartingSettings() { testing::BurnStartingSettings(Host()); }
  void Read() {
    BurnStartingSettings();
    Link().ReadDevices(-1);
    ASSERT_EQ(state_.SideState, (std::array<int32_t, 2>{2, 2}));
    ASSERT_TRUE(ui_.messageIds.empty());
  }
  // Changes one value of a memory, as a panel does: the table and the product.
  int ChangeOneValue(int side, int memory) {
    link_->SelectMemory(side, memory);
    const auto [position, value] = testing::ChangeablePosition(state_, side, memory);
    state_.WorkParams[side][memory][position] = value;
    link_->TransferSessionParams(side, memory, true, true);
    return static_cast<int>(position);
  }
  std::array<sim::KC101Chip::Page, 128> Nv(int side) const { return chips_[side]->NvImage(); }

  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  std::array<sim::KC101Chip*, 2> chips_{};
  std::unique_ptr<RecordingLink> link_;
};

TEST_F(LinkTest, ReadChangeWriteBurnAllAndReadBack) {
  Read();
  for (int side = 0; side < 2; ++side) {
    // The device codes come from the brand's relation rows.
    const auto& codes = state_.SessionImage.DeviceCodes[side];
    EXPECT_EQ((std::array<int, 5>{codes[0], codes[1], codes[2], codes[6], codes[8]}),
              (std::array<int, 5>{7 + side, 6, 52 + side, 3, 1 + side}));
    EXPECT_EQ(state_.LastMemoryIndex[side], 3);
    EXPECT_EQ(state_.CurrentMemory[side], 0);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(state_.DeviceParams[side][m], state_.WorkParams[side][m]);
  }
  const int index = ChangeOneValue(0, 1);
  ASSERT_GE(index, 0);
  EXPECT_EQ(state_.CurrentMemory[0], 1);
  const auto nvBefore = Nv(0);
  const auto ramBefore = chips_[0]->RamImage();
  state_.LinkedApplyInProgress = true;
  Link().ProgramSide(0);
  EXPECT_TRUE(link_->programmed.empty()) << "nothing while a panel applies to the linked side";
  EXPECT_EQ(chips_[0]->RamImage(), ramBefore);
  state_.LinkedApplyInProgress = false;
  Link().ProgramSide(0);
  EXPECT_EQ(link_->programmed, (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_EQ(Nv(0), nvBefore) << "a write reaches RAM only";
  EXPECT_NE(chips_[0]->RamImage(), ramBefore);
  EXPECT_EQ(state_.UnburnedChanges[0], 1);

  link_->programmed.clear();
  state_.BurnFlag = true;
  state_.ProgramAllMemories = true;
  const auto changed = state_.WorkParams[0];
  Link().ProgramSide(0);
  EXPECT_EQ(link_->programmed, (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {1, 0}, {1, 1}}));
  EXPECT_NE(Nv(0), nvBefore);
  EXPECT_TRUE(ui_.messageIds.empty());

  FittingState fresh;
  DeviceLink again(fresh, Host());
  again.ReadDevices(0);
  ASSERT_EQ(fresh.SideState[0], 2);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(fresh.DeviceParams[0][m], changed[m]) << m;
  testing::ReleaseToolkitObjects(fresh);

  // The right side simulated from the device status window: offline, its
  // baseline rows back and a product built from its codes alone.
  struct Simulate : ui::IDeviceStatusPrompt {
    ui::DeviceStatusResult Run(const std::array<int32_t, 2>&) override {
      ui::DeviceStatusResult r;
      r.choice = {1, 2};
      r.detectedCodes[1] = {8, 6, 53};
      return r;
    }
  } window;
  FittingState simulated;
  simulated.FeatureSwitch = [](int n) { return n == 82; };
  for (auto& row : simulated.BaselineParams[1]) row.fill(7);
  DeviceHost host = Host();
  host.deviceStatus = &window;
  DeviceLink third(simulated, host);
  third.ReadDevices(-1);
  EXPECT_EQ(simulated.SideState, (std::array<int32_t, 2>{2, 0}));
  EXPECT_EQ(simulated.WorkParams[1], simulated.BaselineParams[1]);
  EXPECT_TRUE(simulated.SideProducts[1]);
  EXPECT_EQ(simulated.LastMemoryIndex[1], 3);
  EXPECT_TRUE(ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
  testing::ReleaseToolkitObjects(simulated);
}

TEST_F(LinkTest, WhatASideCommandProgramsByItsSwitches) {
  Read();
  link_->SelectMemory(0, 1);
  struct Case {
    bool burn, all, autoProgram;
    int form;
    std::vector<std::pair<int, int>> programmed;
  };
  const Case cases[] = {
      {false, true, true, 52, {{0, 1}}},  // writing all writes only the current memory
      {true, false, true, 52, {{1, 1}}},
      {true, true, true, 0, {}},
      {true, true, true, 60, {}},
  };
  for (const Case& c : cases) {
    state_.BurnFlag = c.burn;
    state_.ProgramAllMemories = c.all;
    state_.AutoProgram = c.autoProgram;
    state_.ProductFormCode[0] = c.form;
    link_->programmed.clear();
    link_->ProgramSide(0);
    EXPECT_EQ(link_->programmed, c.programmed) << c.burn << c.all << c.form;
  }
  EXPECT_TRUE(ui_.messageIds.empty());
}

TEST_F(LinkTest, ProgrammingOffTouchesNothingAndAnUnusedMemoryBurnsInvalid) {
  Read();
  const auto nv = Nv(0);
  state_.AutoProgram = false;
  EXPECT_TRUE(Link().ProgramMemory(1, 0, 0, true));
  EXPECT_EQ(Nv(0), nv);
  state_.AutoProgram = true;
  state_.SessionImage.SideDeviceInfo[0][0] = 3;
  state_.SessionImage.SideDeviceInfo[0][1] = state_.SessionImage.SideDeviceInfo[0][2] = 0;
  ASSERT_TRUE(chips_[0]->Valid(3));
  EXPECT_TRUE(Link().ProgramMemory(1, 0, 3, true));
  EXPECT_FALSE(chips_[0]->Valid(3));
  EXPECT_TRUE(chips_[0]->Valid(2));
}

// The blank processor keeps a microphone port spacing of 0 mm, where the
// product cannot design a directional input's low-frequency compensation: a
// write of such a mode is refused before anything is programmed, the
// product takes the working values back, the memory keeps them, and the
// product's reason is told once.
TEST_F(LinkTest, AWriteTheProductRefusesLeavesProductWorkingValuesAndProcessorAsTheyWere) {
  Read();
  const int memory = state_.CurrentMemory[0];
  auto values = [&] {
    const auto product = state_.SideProducts[0].As<IProduct>();
    std::vector<LONG> v;
    for (const auto& list : {IntParameters(product.Get()), ExtParameters(product.Get())})
      for (LONG i = 0; i < Count(list.Get()); ++i) v.push_back(ValueOf(Item(list.Get(), i).Get()));
    return v;
  };
  const int directional = Link().IndexOfParamText("iAmbitDetect", 0, 48);
  ASSERT_GT(directional, 0);
  for (const bool autoProgram : {false, true}) {
    state_.AutoProgram = autoProgram;
    const auto before = values();
    const auto work = state_.WorkParams[0];
    const auto nv = Nv(0);
    const auto ram = chips_[0]->RamImage();
    link_->programmed.clear();
    const auto ints = IntParameters(state_.SideProducts[0].As<IProduct>().Get());
    Check(Item(ints.Get(), state_.ParamIndexMap[0][48])->put_Value(directional));
    link_->WriteSideToDevice(0, true);
    EXPECT_EQ(values(), before) << autoProgram;
    EXPECT_EQ(state_.WorkParams[0], work) << autoProgram;
    EXPECT_EQ(Nv(0), nv) << autoProgram;
    EXPECT_EQ(chips_[0]->RamImage(), ram) << autoProgram;
    EXPECT_TRUE(link_->programmed.empty()) << autoProgram;
    EXPECT_EQ(state_.SideState[0], 2) << autoProgram;
    EXPECT_TRUE(ui_.messageIds.empty()) << ::testing::PrintToString(ui_.messageIds);
    EXPECT_EQ(ui_.plains,
              std::vector<std::string>{"lowfeq: Filter has coefficients that are out of range (-2, 2). [TAVPL]"})
        << autoProgram;
    ui_.plains.clear();
  }
  // What the product runs is written as before.
  const auto nv = Nv(0);
  ChangeOneValue(0, memory);
  link_->WriteSideToDevice(0, true);
  EXPECT_NE(Nv(0), nv);
  EXPECT_TRUE(ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
}

TEST_F(LinkTest, UnplugDuringABurnRetriesOnceThenCancelKeepsTheChange) {
  Read();
  ChangeOneValue(0, 0);
  const auto nvBefore = Nv(0);
  const auto work = state_.WorkParams[0];
  wire_->InjectFault({sim::FaultKind::kUnplug, 0, sim::FaultTarget::kBlockWrite});
  state_.BurnFlag = true;
  Link().ProgramSide(0);
  EXPECT_EQ(ui_.pauses, std::vector<int>{1000});
  EXPECT_EQ(ui_.messageIds, std::vector<int>{37});
  EXPECT_EQ(state_.SideState[0], 0);
  EXPECT_EQ(ui_.simulationLabels, std::vector<int>{0});
  EXPECT_EQ(state_.WorkParams[0], work);
  wire_->Replug();
  EXPECT_EQ(Nv(0), nvBefore);
}

TEST_F(LinkTest, RetryAfterReplugBurnsAndAReadGivesTheChange) {
  Read();
  const int index = ChangeOneValue(0, 0);
  const auto changed = state_.WorkParams[0][0];
  wire_->InjectFault({sim::FaultKind::kUnplug, 0, sim::FaultTarget::kBlockWrite});
  state_.BurnFlag = true;
  ui_.answers = {ui::mrRetry};
  // The dialog is where the user plugs the box in again.
  ui_.onMessage = [&] { wire_->Replug(); };
  EXPECT_TRUE(Link().ProgramMemory(1, 0, 0, true));
  EXPECT_EQ(ui_.messageIds, std::vector<int>{37});
  EXPECT_EQ(state_.SideState[0], 2);
  Link().ReadDevices(0);
  EXPECT_EQ(state_.DeviceParams[0][0], changed);
  EXPECT_GE(index, 0);
}

TEST_F(LinkTest, TimingFailureCancelledIsAFailureNothingToDoIsNot) {
  Read();
  wire_->Unplug();
  EXPECT_FALSE(Link().ProgramMemory(1, 0, 0, true));
  EXPECT_EQ(state_.SideState[0], 0);
  // Offline now, or with programming off: nothing to do, and that is no failure.
  EXPECT_TRUE(Link().ProgramMemory(1, 0, 0, true));
  state_.AutoProgram = false;
  EXPECT_TRUE(Link().ProgramMemory(1, 1, 0, true));
  EXPECT_EQ(ui_.messageIds, std::vector<int>{37});
}

TEST_F(LinkTest, FailedCommonSettingsBurnKeepsTheMark) {
  Read();
  state_.CommonSettingsPending[0] = true;
  wire_->Unplug();
  EXPECT_THROW(Link().BurnCommonSettings(0), fitting::ToolkitError);
  EXPECT_TRUE(state_.CommonSettingsPending[0]);
  wire_->Replug();
  Link().ActivateSide(0);
  Link().BurnCommonSettings(0);
  EXPECT_FALSE(state_.CommonSettingsPending[0]);
}

TEST_F(LinkTest, AWriteFailingTwiceKeepsTheWrittenImage) {
  Read();
  ChangeOneValue(0, 0);
  IMemory2* before = state_.WrittenMemoryImage(0, 0).Get();
  wire_->InjectFault({sim::FaultKind::kUnplug, 0, sim::FaultTarget::kBlockWrite});
  EXPECT_FALSE(Link().ProgramMemory(0, 0, 0, true));
  EXPECT_EQ(ui_.pauses, std::vector<int>{2500});
  EXPECT_EQ(state_.WrittenMemoryImage(0, 0).Get(), before);
}

TEST_F(LinkTest, ASwappedProcessorIsRefusedAndKeepsItsMemory) {
  Read();
  ChangeOneValue(0, 0);
  sim::KC101Chip& other = Attach(0, Kc101(0, 999));
  const auto nvBefore = other.NvImage();
  state_.BurnFlag = true;
  Link().ProgramSide(0);
  EXPECT_EQ(ui_.messageIds, std::vector<int>{37});
  EXPECT_EQ(state_.SideState[0], 0);
  EXPECT_EQ(other.NvImage(), nvBefore);
}

TEST_F(LinkTest, ABadReplyOnOneMemoryReadWarnsAndReadsTheRest) {
  Read();
  const auto before = state_.DeviceParams[0];
  ui_.messageIds.clear();
  state_.DeviceParams[0][2].fill(4242);
  // More bad replies than the box retries.
  for (int i = 0; i < 8; ++i) wire_->InjectFault({sim::FaultKind::kReplyCrc, 0, sim::FaultTarget::kFetch});
  EXPECT_FALSE(Link().ReadMemories(0, 2));
  ASSERT_EQ(ui_.texts.size(), 1u);
  EXPECT_FALSE(ui_.texts[0].empty());
  EXPECT_EQ(state_.DeviceParams[0][2][0], 4242);
  wire_->ClearFaults();
  EXPECT_TRUE(Link().ReadMemories(0, 1));
  EXPECT_EQ(state_.DeviceParams[0][1], before[1]);
}

// A client's burn of the control memory after reading it, the memory read as
// the tracking memory, in each location and memory number a client may burn
// it to, on either box.
class ControlBurnTest : public LinkTest {
 protected:
  // The control memory read from the left processor into its product and
  // burned back from it, the memory read as the tracking memory.
  HRESULT BurnControl(LocationConstants location, SHORT memory) {
    auto product = state_.SideProducts[0].As<IProduct2>();
    com::ComPtr<IMemory> read;
    Check(product->GetFull(fControl, read.Out()));
    InPlace(read, [&](IMemory** m) { return Link().Programmer2()->ReadEx(fLeft, 4, m); });
    Check(product->SetControllerMemoryEx(read.Get()));
    auto since = CopyOf(read.As<IMemory2>().Get());
    auto image = ImageOf(product.Get(), location, fControl, &since);
    com::ComPtr<IRequests> requests;
    Check(image.As<IMemory2>()->get_Requests(requests.Out()));
    LONG pages = 0;
    Check(requests->get_Count(&pages));
    EXPECT_GT(pages, 0) << "control pages go to the processor";
    return state_.ActiveProgrammer->Burn(fLeft, memory, image.Get(), VARIANT_TRUE);
  }
};

TEST_F(ControlBurnTest, VerifiesInEveryLocationAndMemoryOnBothBoxes) {
  usb::SimulatedBus& bus = usb::SimulatedBus::Instance();
  bus.PlugDefaultBoxOnce();
  usb::SimulatedBoxConfig config;
  config.boxNumber = 1;
  bus.Plug(config)->SetWire(wire_);
  Register({KWOUSB_SERVER_PATH});
  for (int kind : {1, 5}) {
    state_.ProgrammerKind = kind;
    Attach(0, Kc101(0, 258));
    Read();
    ASSERT_EQ(NameOf(state_.ActiveProgrammer.Get()), kind == 1 ? "KwoHiPro" : "KwoUSB");
    const auto read = Nv(0);
    for (LocationConstants location : {fROM, fROMandRegisters}) {
      for (SHORT memory : {SHORT(0), SHORT(4)}) {
        SCOPED_TRACE(::testing::Message() << "kind " << kind << " location " << location << " memory " << memory);
        // The stored image as read, so that each burn has control pages to write.
        for (int p = 0; p < sim::KC101Chip::kPages; ++p) chips_[0]->NvPage(p) = read[p];
        EXPECT_EQ(BurnControl(location, memory), S_OK) << com::TakeErrorDescription();
        EXPECT_TRUE(chips_[0]->Valid(0) && chips_[0]->Valid(3)) << "the valid flags stay";
      }
    }
    // The identity stays the processor's: the next read finds its library.
    FittingState again;
    DeviceLink link(again, Host());
    link.ReadDevices(0);
    EXPECT_EQ(again.SideState[0], 2);
    EXPECT_EQ(again.ReadSerialIds[0], 258);
    testing::ReleaseToolkitObjects(again);
    link_.reset();
    testing::ReleaseToolkitObjects(state_);
  }
}

TEST_F(ControlBurnTest, ABitErrorOnTheWireFailsTheVerify) {
  // Without frame CRCs only the read-back can tell.
  sim::ProcessorDescription d = Kc101(0, 258);
  d.crc = false;
  Attach(0, d);
  Read();
  wire_->InjectFault({sim::FaultKind::kCorruptFrame, 0, sim::FaultTarget::kBlockWrite});
  EXPECT_EQ(BurnControl(fROM, 4), static_cast<HRESULT>(0x800405EF));
  EXPECT_EQ(com::TakeErrorDescription(),
            "Burn verification failed.  The settings were not correctly programmed into the device.");
}
}  // namespace
}  // namespace fitting::device
