// Serial texts from the scratch bytes, and the scratch area, indicator and
// working-row clearing on a read processor.
#include <algorithm>

#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include "serial_text.h"
#include "simulated_sides.h"
#include "work_memory.h"

namespace fitting::device {
namespace {

// Scratch bytes are turned into serial texts and serials into circuits, first as plain function
// calls and then through a DeviceLink talking to simulated KC101 processors on both sides. The
// simulated programmer is a single shared instance, so the fixture resets it, gives it a wire and
// takes the wire away again. Tests that need a product or a processor's contents call ReadDevices
// first; the one without a device leaves that call out on purpose.
TEST(SerialTextTest, NumberFieldsOrCharacters) {
  struct Case {
    int brand;
    std::array<uint8_t, 10> bytes;
    const char* text;
  };
  // For brand 17 the first four bytes are a signed number, high byte first: 0, 0, 1, 2 is 256 + 2
  // = 258. Four bytes of 255 select the character form instead, where 5 becomes "05", a zero
  // character is dropped, and 3 and 12 become "0312". Brands 6 and 20 take the bytes as characters
  // and skip zeros.
  const Case cases[] = {
      {17, {0, 0, 1, 2}, "258"},
      {17, {255, 255, 255, 255, 5, 'A', 0, 3, 12}, "05A0312"},
      {17, {255, 255, 255, 255, 15, 'A', 'B', 3, 12}, "15AB0312"},
      {17, {0x80, 0, 0, 1}, "-2147483647"},
      {6, {'A', 0, 'B', '1', 0, 0, 0, 0, 0, '9'}, "AB19"},
      {20, {0, 0, 1, 2}, "\x01\x02"},
  };
  for (const Case& c : cases) EXPECT_EQ(SerialText(c.brand, c.bytes), c.text) << c.text;
}

TEST(SerialTextTest, TheCircuitOfAProductServingTwo) {
  // The undashed limit lies between 345 and 1345, the one after "12-" between 256 and 356. The
  // negative number gives 51 although the digits after its minus are large.
  const std::pair<const char*, int> cases[] = {{"", 51},       {"345", 51},    {"1345", 52},       {"12-456", 52},
                                               {"12-356", 52}, {"12-256", 51}, {"-2147483647", 51}};
  for (const auto& [serial, circuit] : cases) EXPECT_EQ(CircuitOfSerial(serial), circuit) << serial;
}

class ScratchTest : public testing::DeviceTest {
 protected:
  using MainWindow = testing::StubMainWindow;
  void SetUp() override {
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    for (int side = 0; side < 2; ++side) {
      sim::ProcessorDescription d;
      d.library = 9;
      // The left processor holds product 0 and the right one product 1.
      d.product = side;
      wire_->Attach(side, std::make_unique<sim::KC101Chip>(d));
    }
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
    DeviceHost host = Host();
    host.mainWindow = &window_;
    link_ = std::make_unique<DeviceLink>(state_, host);
  }
  void TearDown() override {
    // The link goes before the fixture's own tear-down, and the wire is detached last, so the
    // shared programmer keeps no wire from this test.
    link_.reset();
    DeviceTest::TearDown();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
  }
  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  MainWindow window_;
  std::unique_ptr<DeviceLink> link_;
};

TEST_F(ScratchTest, ScratchBurnedIsReadBackAsTheSerial) {
  link_->ReadDevices(-1);
  ASSERT_EQ(state_.SideState[0], 2);
  state_.ScratchRecords[0].fill(0);
  std::copy_n(std::array<uint8_t, 4>{0, 0, 1, 2}.begin(), 4, state_.ScratchRecords[0].begin());
  state_.ScratchRecords[0][12] = 1;
  link_->WriteScratch(0);
  // Overwriting the record proves that the text comes from the processor: four bytes of 7 would
  // read as 117901063.
  state_.ScratchRecords[0].fill(7);
  EXPECT_EQ(link_->ReadSerialText(0), "258");
  EXPECT_TRUE(state_.SideHasDetail11Code3[0]);
}

TEST_F(ScratchTest, ADifferentSerialAskedNoOpensTheClientList) {
  state_.FeatureSwitch = [](int n) { return n == 62; };
  state_.SerialNoL = "stored-1";
  ui_.answers = {ui::mrNo};
  link_->ReadDevices(-1);
  EXPECT_EQ(ui_.messageIds, std::vector<int>{75});
  EXPECT_EQ(window_.clientLists, 1);
  EXPECT_EQ(window_.modified, 0);

  // An empty stored serial never asks.
  ui_.messageIds.clear();
  // Both serials are emptied because -1 reads both sides.
  state_.SerialNoL.clear();
  state_.SerialNoR.clear();
  link_->ReadDevices(-1);
  EXPECT_TRUE(ui_.messageIds.empty());
  EXPECT_EQ(window_.modified, 1);
}

TEST_F(ScratchTest, WithoutADeviceNoIndicatorIsReadAndTheVolumeIsFull) {
  EXPECT_EQ(link_->ReadIndicatorLevel(0, 3), -1);
  // Asking for the indicator must not open a programmer as a side effect.
  EXPECT_FALSE(state_.ActiveProgrammer);
  EXPECT_EQ(link_->ReadVolumeControl(1), 100);
}

TEST_F(ScratchTest, ClearingAWorkingRowLeavesWhatFollowsTheParameters) {
  link_->ReadDevices(0);
  ASSERT_TRUE(state_.SideProducts[0]);
  com::ComPtr<IParameters> ints;
  state_.SideProducts[0].As<IProduct>()->get_IntParameters(ints.Out());
  LONG n = 0;
  ints->get_Count(&n);
  auto& row = state_.WorkParams[0][2];
  row.fill(5);
  work::ClearWorkMemory(state_, 0, 2);
  // With n parameters, positions 0 to n - 1 become 0 and the rest of the row keeps its 5s.
  EXPECT_EQ(std::count(row.begin(), row.begin() + n, 0), n);
  EXPECT_EQ(std::count(row.begin() + n, row.end(), 5), kRowValues - n);
}

}  // namespace
}  // namespace fitting::device
