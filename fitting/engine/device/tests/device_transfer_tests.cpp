// One memory between the working table and a real product of the library
// (a side simulated from the brand's rows): stored values the product cannot
// take, kept values and the ext slots.
#include "device_fixture.h"
#include "internal/toolkit_helpers.h"

namespace fitting::device {
namespace {

class TransferTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    Register({QEL_SERVER_PATH, VELTARO3_SERVER_PATH});
    state_.SessionImage.DeviceCodes[0] = {7, 6, 52};
    state_.ProductFormCode[0] = 52;
    link_ = std::make_unique<DeviceLink>(state_, Host());
    link_->doSimStuff(0);
    ASSERT_TRUE(state_.SideProducts[0]);
    for (auto& slot : state_.ExtParamSlots[0]) slot = -1;
    link_->TransferSessionParams(0, 0, false, false);
  }
  void TearDown() override {
    link_.reset();
    DeviceTest::TearDown();
    qel::testing::ExpectNoObjectsLeft();
  }
  LONG Int(int index) { return ValueOf(Item(IntParameters(Product().Get()).Get(), index).Get()); }
  LONG Ext(int key) { return ValueOf(Item(ExtParameters(Product().Get()).Get(), key).Get()); }
  com::ComPtr<IProduct> Product() { return state_.SideProducts[0].As<IProduct>(); }
  std::unique_ptr<DeviceLink> link_;
};

TEST_F(TransferTest, StoredValuesOutsideTheRangeResetTheMemoryWhenReported) {
  const auto starting = state_.WorkParams[0][0];
  ASSERT_EQ(starting[0], 5);  // "LTH1", 0 to 20
  struct Case {
    int32_t stored;
    bool report;
    std::vector<std::string> plains;
  };
  const Case cases[] = {
      {21, true, {"Left :: Session Data Corrupted (LTH1/0) - resetting to defaults.IMX :: 21 > 20"}},
      {-1, true, {"Session Data Corrupted(LTH1) - resetting to defaults.IMN"}},
      {21, false, {}},
      {-1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stored << (c.report ? " reported" : ""));
    ui_.plains.clear();
    state_.WorkParams[0][0] = starting;
    state_.WorkParams[0][0][0] = c.stored;
    state_.WorkParams[0][0][1] = 9;  // behind the bad value: never reaches the product
    link_->TransferSessionParams(0, 0, true, c.report);
    EXPECT_EQ(ui_.plains, c.plains);
    EXPECT_EQ(Int(1), starting[1]);
    if (c.report) {
      EXPECT_GE(state_.WorkParams[0][0][0], 0) << "the memory took its starting settings";
      EXPECT_LE(state_.WorkParams[0][0][0], 20);
    } else {
      EXPECT_EQ(state_.WorkParams[0][0][0], c.stored) << "the row stays as it was";
    }
  }
}

TEST_F(TransferTest, KeptValuesAndExtSlots) {
  const LONG lth2 = Int(1);
  state_.ExtParamSlots[0][0] = 3;  // "DOnly"
  state_.ExtParamSlots[0][1] = 4;  // "MemIndicatorEn"
  const LONG indicator = Ext(4);

  // A row of kept values changes no parameter and ends at the first ext slot.
  state_.WorkParams[0][0].fill(kNoParamValue);
  state_.WorkParams[0][0][201] = 1 - indicator;
  link_->TransferSessionParams(0, 0, true, true);
  EXPECT_EQ(Int(1), lth2);
  EXPECT_EQ(Ext(4), indicator) << "the negative value before it stopped the transfer";

  // Values of memory 0's ext places go into the product.
  state_.WorkParams[0][0][200] = 1;
  link_->TransferSessionParams(0, 0, true, true);
  EXPECT_EQ(Ext(3), 1);
  EXPECT_EQ(Ext(4), 1 - indicator);

  // Read back, the ext values stand in all 8 rows of the side.
  state_.WorkParams[0] = {};
  link_->TransferSessionParams(0, 2, false, true);
  for (int m = 0; m < 8; ++m) {
    EXPECT_EQ(state_.WorkParams[0][m][200], 1) << m;
    EXPECT_EQ(state_.WorkParams[0][m][201], 1 - indicator) << m;
  }
  EXPECT_EQ(state_.WorkParams[0][2][1], lth2);
  EXPECT_EQ(state_.WorkParams[0][0][1], 0) << "only the chosen memory's parameters";
  EXPECT_TRUE(ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
}

TEST_F(TransferTest, NoMemoryIsSelectedWithoutAForm) {
  state_.ProductFormCode[0] = 0;
  state_.CurrentMemory[0] = 2;
  link_->SelectMemory(0, 1);
  EXPECT_EQ(state_.CurrentMemory[0], 2);
  state_.ProductFormCode[0] = 52;
  link_->SelectMemory(0, 1);
  EXPECT_EQ(state_.CurrentMemory[0], 1);
  EXPECT_TRUE(ui_.messageIds.empty());
}

}  // namespace
}  // namespace fitting::device
