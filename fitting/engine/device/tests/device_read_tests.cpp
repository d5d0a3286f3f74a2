// A read on the real toolkit: the HI-PRO box on the simulated driver, KC101
// processors of the product library's ids on both sides, the library taken
// from the core's catalog by its ids.
#include <algorithm>
#include <fstream>

#include "device_fixture.h"

namespace fitting::device {
namespace {

class StatusWindow : public ui::IDeviceStatusPrompt {
 public:
  ui::DeviceStatusResult result;
  int runs = 0;
  ui::DeviceStatusResult Run(const std::array<int32_t, 2>&) override {
    ++runs;
    return result;
  }
};

class ReadTest : public testing::DeviceTest {
 protected:
  void Describe(int side, const std::string& lines) {
    const auto path = folder_ / (side == 0 ? "left.txt" : "right.txt");
    std::ofstream(path) << lines;
    env_[side].emplace(side == 0 ? "QEL_SIMULATED_LEFT" : "QEL_SIMULATED_RIGHT", path.c_str());
  }
  DeviceHost ReadHost() { return Host(); }
  std::array<std::optional<com::testing::ScopedEnv>, 2> env_;
};

TEST_F(ReadTest, BothSidesAreDetectedCreatedAndRead) {
  Describe(0, "controller KC101\nserial 258\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Describe(1, "controller KC101\nserial 259\nmanufacturer 0\nlibrary 9\nproduct 1\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  link.ReadDevices(-1);
  EXPECT_TRUE(ui_.messageIds.empty()) << ui_.messageIds.front();
  EXPECT_TRUE(ui_.texts.empty()) << ::testing::PrintToString(ui_.texts);
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    EXPECT_EQ(state_.SideState[side], 2);
    EXPECT_TRUE(state_.SideProducts[side]);
    EXPECT_EQ(state_.SessionImage.DeviceCodes[side][2], 52 + side);
    EXPECT_EQ(state_.ProductFormCode[side], 52 + side);
    EXPECT_EQ(state_.LastMemoryIndex[side], 3);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(state_.DeviceParams[side][m], state_.WorkParams[side][m]) << m;
    EXPECT_TRUE(state_.BurnedMemoryImage(side, 3));
    const auto& row = state_.WorkParams[side][0];
    EXPECT_LT(std::count(row.begin(), row.begin() + 50, 0), 50) << "the preloaded values were read";
    // The index map comes from the real product's parameter ids.
    EXPECT_EQ(state_.ParamIndexMap[side][5], 0);      // "LTH1"
    EXPECT_EQ(state_.ParamIndexMap[side][321], 162);  // "Noise Type"
    EXPECT_EQ(state_.ParamIndexMap[side][0], -1);
  }
  // Memories 4 and 5 of a default part hold no program.
  EXPECT_EQ(state_.SessionImage.SideDeviceInfo[0][0], 4);
}

TEST_F(ReadTest, ARefusedHybridEndsOfflineWithoutAWord) {
  Describe(0, "controller KC155\nhybrid 20\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  link.ReadDevices(0);
  EXPECT_EQ(state_.SideState[0], 0);
  EXPECT_FALSE(state_.SideProducts[0]);
  EXPECT_TRUE(ui_.messageIds.empty());
}

TEST_F(ReadTest, AForeignLibraryIdRefusesTheSide) {
  Describe(0, "controller KC101\nmanufacturer 0\nlibrary 3\nproduct 0\n");
  Describe(1, "controller KC101\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  link.ReadDevices(-1);
  EXPECT_EQ(ui_.messageIds, std::vector<int>{35});
  EXPECT_EQ(state_.SideState, (std::array<int32_t, 2>{0, 2}));
  EXPECT_FALSE(state_.SideProducts[0]);
}

TEST_F(ReadTest, NoProgrammerAsksUntilCancelAndLeavesTheSideOffline) {
  Register({QEL_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  ui_.answers = {ui::mrRetry};
  link.ReadDevices(0);
  EXPECT_EQ(ui_.messageIds, (std::vector<int>{30, 30}));
  EXPECT_EQ(state_.SideState[0], 0);
}

TEST_F(ReadTest, AMemoryBeyondTheDeviceImagesIsRefused) {
  Describe(0, "controller KC101\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  link.ReadDevices(0);
  ASSERT_EQ(state_.SideState[0], 2);
  const auto before = state_.DeviceParams[0];
  EXPECT_FALSE(link.ReadMemories(0, 6));
  EXPECT_EQ(ui_.texts.size(), 1u);
  EXPECT_EQ(state_.DeviceParams[0], before);
}

TEST_F(ReadTest, SimulatingAReadSideBuildsItsProductFromTheCodesAlone) {
  Describe(0, "controller KC101\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Describe(1, "controller KC101\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  StatusWindow window;
  window.result.choice = {1, 2};
  window.result.detectedCodes[1] = {8, 6, 53};
  DeviceHost host = ReadHost();
  host.deviceStatus = &window;
  state_.FeatureSwitch = [](int n) { return n == 82; };
  for (auto& row : state_.BaselineParams[1]) row.fill(1);
  DeviceLink link(state_, host);
  link.ReadDevices(-1);
  EXPECT_EQ(window.runs, 1);
  EXPECT_EQ(state_.SideState, (std::array<int32_t, 2>{2, 0}));
  EXPECT_EQ(state_.SessionImage.DeviceCodes[1][2], 53);
  EXPECT_EQ(state_.ProductFormCode[1], 53);
  EXPECT_EQ(state_.WorkParams[1], state_.BaselineParams[1]);
  ASSERT_TRUE(state_.SideProducts[1]);
  com::BStr title;
  state_.SideProducts[1].As<IProduct>()->get_Name(title.Out());
  EXPECT_NE(com::ToUtf8(title.Get()), "");
  EXPECT_TRUE(ui_.plains.empty()) << ::testing::PrintToString(ui_.plains);
}

TEST_F(ReadTest, ARereadRequestReadsAgainWithoutRecursion) {
  Describe(0, "controller KC101\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  struct Rereading : ui::IDeviceStatusPrompt {
    int runs = 0;
    ui::DeviceStatusResult Run(const std::array<int32_t, 2>&) override {
      ui::DeviceStatusResult r;
      r.reread = ++runs < 10;
      return r;
    }
  } window;
  DeviceHost host = ReadHost();
  host.deviceStatus = &window;
  state_.FeatureSwitch = [](int n) { return n == 82; };
  DeviceLink link(state_, host);
  link.ReadDevices(0);
  EXPECT_EQ(window.runs, 10);
  EXPECT_EQ(state_.SideState[0], 2);
}

}  // namespace
}  // namespace fitting::device
