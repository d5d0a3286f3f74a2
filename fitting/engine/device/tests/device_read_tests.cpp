// A read on the real toolkit: the HI-PRO box on the simulated driver, KC101
// processors of the product library's ids on both sides, the library taken
// from the core's catalog by its ids.
#include <algorithm>
#include <fstream>

#include "device_fixture.h"

namespace fitting::device {
namespace {

class Relations : public IDeviceRelations {
 public:
  int LibraryItem(const std::string& name) override { return name == "VeltaroLibrary3" ? 9 : 0; }
  bool DeviceOf(int item, int productId, TDeviceCodes& codes) override {
    if (item != 9) return false;
    codes[0] = static_cast<uint16_t>(7 + productId);
    codes[1] = 6;
    codes[2] = static_cast<uint16_t>(52 + productId);
    return true;
  }
  int LastMemoryIndex(int, const TDeviceCodes&) override { return 3; }
};

class ReadTest : public testing::DeviceTest {
 protected:
  void Describe(int side, const std::string& lines) {
    const auto path = folder_ / (side == 0 ? "left.txt" : "right.txt");
    std::ofstream(path) << lines;
    env_[side].emplace(side == 0 ? "QEL_SIMULATED_LEFT" : "QEL_SIMULATED_RIGHT", path.c_str());
  }
  DeviceHost ReadHost() {
    DeviceHost host = Host();
    host.relations = &relations_;
    return host;
  }
  Relations relations_;
  std::array<std::optional<com::testing::ScopedEnv>, 2> env_;
};

TEST_F(ReadTest, BothSidesAreDetectedCreatedAndRead) {
  Describe(0, "controller KC101\nserial 258\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Describe(1, "controller KC101\nserial 259\nmanufacturer 0\nlibrary 9\nproduct 1\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  link.ReadDevices(-1);
  EXPECT_TRUE(ui_.messageIds.empty()) << ui_.messageIds.front();
  EXPECT_TRUE(ui_.texts.empty()) << ui_.texts.front();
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
  }
  // Memories 4 and 5 of a default part hold no program.
  EXPECT_EQ(state_.SessionImage.SideDeviceInfo[0][0], 4);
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

}  // namespace
}  // namespace fitting::device
