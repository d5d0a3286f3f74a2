// A read on the real toolkit: the HI-PRO box on the simulated driver, KC101
// processors of the product library's ids on both sides, the library taken
// from the core's catalog by its ids.
#include <algorithm>
#include <fstream>

#include "device_fixture.h"

namespace fitting::device {
namespace {

// Simulated processors are read through a DeviceLink, and the tests check the state, products and
// messages that the read leaves behind. A text description per side stands for the processor, the
// registered servers decide which box and library exist, and ReadDevices takes 0 for the left side
// or -1 for both. A side that was read ends at state 2, a refused or simulated one at 0. With
// switch 82 on, a status window passed in through the host can come into the read and keep a side,
// simulate it or ask for another read. The stub here gives a fixed answer and counts its runs.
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
  // Has to run before the read, which finds the description through the environment variable. The
  // stream is a temporary, so the file is written and closed before the variable points to it.
  void Describe(int side, const std::string& lines) {
    const auto path = folder_ / (side == 0 ? "left.txt" : "right.txt");
    std::ofstream(path) << lines;
    env_[side].emplace(side == 0 ? "QEL_SIMULATED_LEFT" : "QEL_SIMULATED_RIGHT", path.c_str());
  }
  DeviceHost ReadHost() { return Host(); }
  // Held by the fixture so that the variables outlast Describe. A side that was never described
  // stays empty and sets no variable.
  std::array<std::optional<com::testing::ScopedEnv>, 2> env_;
};

TEST_F(ReadTest, BothSidesAreDetectedCreatedAndRead) {
  Describe(0, "controller KC101\nserial 258\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Describe(1, "controller KC101\nserial 259\nmanufacturer 0\nlibrary 9\nproduct 1\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  link.ReadDevices(-1);
  // The streamed front() is evaluated only when the check fails, and then the list has an element.
  EXPECT_TRUE(ui_.messageIds.empty()) << ui_.messageIds.front();
  EXPECT_TRUE(ui_.texts.empty()) << ::testing::PrintToString(ui_.texts);
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    EXPECT_EQ(state_.SideState[side], 2);
    EXPECT_TRUE(state_.SideProducts[side]);
    // Product 0 on the left gives 52 and product 1 on the right gives 53, so swapped sides would
    // fail here.
    EXPECT_EQ(state_.SessionImage.DeviceCodes[side][2], 52 + side);
    EXPECT_EQ(state_.ProductFormCode[side], 52 + side);
    EXPECT_EQ(state_.LastMemoryIndex[side], 3);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(state_.DeviceParams[side][m], state_.WorkParams[side][m]) << m;
    EXPECT_TRUE(state_.BurnedMemoryImage(side, 3));
    const auto& row = state_.WorkParams[side][0];
    // A row that was never filled would count 50 zeros out of 50; one value other than zero is
    // enough to pass.
    EXPECT_LT(std::count(row.begin(), row.begin() + 50, 0), 50) << "the preloaded values were read";
    // The index map comes from the real product's parameter ids.
    EXPECT_EQ(state_.ParamIndexMap[side][5], 0);      // "LTH1"
    EXPECT_EQ(state_.ParamIndexMap[side][321], 162);  // "Noise Type"
    // Position 0 has no parameter in the product, and -1 marks that, since 0 is a valid index, as
    // position 5 shows.
    EXPECT_EQ(state_.ParamIndexMap[side][0], -1);
  }
  // Memories 4 and 5 of a default part hold no program.
  EXPECT_EQ(state_.SessionImage.SideDeviceInfo[0][0], 4);
}

TEST_F(ReadTest, ARefusedHybridEndsOfflineWithoutAWord) {
  // Library 9 and product 0 are ones that a KC101 is read with, so the refusal comes from the
  // controller and its hybrid number.
  Describe(0, "controller KC155\nhybrid 20\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  link.ReadDevices(0);
  EXPECT_EQ(state_.SideState[0], 0);
  EXPECT_FALSE(state_.SideProducts[0]);
  EXPECT_TRUE(ui_.messageIds.empty());
}

TEST_F(ReadTest, AForeignLibraryIdRefusesTheSide) {
  // Only the left side names a library that is not registered. The single message 35 and the right
  // side's state 2 show that one refusal does not stop the other side.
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
  // The box's server is left out while the library is there, so the read fails at connecting.
  Register({QEL_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  // One Retry, then the answers run out and the second message counts as Cancel: two messages 30
  // in all.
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
  // Copies every memory of the side, so that a value written to any row by the refused read would
  // show.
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
  // Choice 1 keeps the left side as read and choice 2 simulates the right one, which gives the
  // states 2 and 0.
  window.result.choice = {1, 2};
  // The right processor is product 0, which the first test reads as 52 on the left; the 53
  // expected below therefore points to these codes and not to the processor.
  window.result.detectedCodes[1] = {8, 6, 53};
  DeviceHost host = ReadHost();
  host.deviceStatus = &window;
  // The status window runs only with this switch on.
  state_.FeatureSwitch = [](int n) { return n == 82; };
  // A value of its own in every baseline row, so that the working values can be seen to come from
  // the baseline and not from the processor.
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
      // Runs 1 to 9 ask for another read and run 10 does not, so the window is shown ten times
      // before the read ends.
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

TEST_F(ReadTest, AnAcceptedKc155WithoutALibraryIsRefusedWithItsMessage) {
  // Hybrid 5 gets past the check that turns hybrid 20 away, so the read goes on to look for
  // library 77, which is not registered, and this time the user is told.
  Describe(0, "controller KC155\nhybrid 5\nmanufacturer 0\nlibrary 77\nproduct 0\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  DeviceLink link(state_, ReadHost());
  link.ReadDevices(0);
  EXPECT_EQ(ui_.messageIds, std::vector<int>{35});
  EXPECT_EQ(state_.SideState[0], 0);
  EXPECT_FALSE(state_.SideProducts[0]);
}

TEST_F(ReadTest, ABoxLostAfterConnectingAsksAgainWithTheKindFound) {
  Describe(0, "controller KC101\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  for (int answer : {ui::mrRetry, ui::mrCancel}) {
    SCOPED_TRACE(answer);
    FittingState state;
    // Taken from the fresh state before the read, so that the test does not depend on which kind
    // is the default.
    const int kind = state.ProgrammerKind;
    ui_.messageIds.clear();
    ui_.answers = {answer};
    int losses = 0;
    // Window messages run while the box is held: the first time, the box
    // goes and only an interface without a component is left to open.
    ui_.onProcessMessages = [&] {
      // Only the first call takes the box away. Later calls return at once, or the reconnection
      // after Retry would lose it again.
      if (losses++ > 0) return;
      state.ActiveProgrammer.Reset();
      state.ProgrammerKind = 2;
    };
    DeviceLink link(state, ReadHost());
    link.ReadDevices(0);
    // The callback refers to state and losses, which end with this pass of the loop, so it must
    // not stay behind in ui_.
    ui_.onProcessMessages = nullptr;
    EXPECT_EQ(ui_.messageIds, std::vector<int>{30});
    // Had the link kept the 2 set by the callback, Retry would look for a component that is not
    // registered and the side could not reach state 2.
    EXPECT_EQ(state.ProgrammerKind, kind) << "the kind found by the connection";
    EXPECT_EQ(state.SideState[0], answer == ui::mrRetry ? 2 : 0);
    testing::ReleaseToolkitObjects(state);
  }
}

TEST_F(ReadTest, MarkerFilesShowTheReadsTimesAndTracePoints) {
  Describe(0, "controller KC101\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  // Both files stay empty; it is enough that they exist when the read looks for them.
  std::ofstream(folder_ / "ShowMultiReadTime");
  std::ofstream(folder_ / "pt.kv");
  double now = 100;
  DeviceHost host = ReadHost();
  // Every reading moves the clock by a quarter second, so a time taken between two neighbouring
  // readings is exactly 0.25, whatever the speed of the machine.
  host.clock = [&now] { return now += 0.25; };
  DeviceLink link(state_, host);
  link.ReadDevices(0);
  std::vector<std::string> heads;
  // A text without a colon gives an empty head: find returns npos, adding 1 wraps it to 0, and
  // substr takes nothing. The trace points, such as "After CheckLib", therefore appear as "" in
  // the list below.
  for (const std::string& p : ui_.plains) heads.push_back(p.substr(0, p.find(':') + 1));
  EXPECT_EQ(heads,
            (std::vector<std::string>{"D&RA1:", "LeftTIA1:", "", "", "LeftTIA4:", "LeftTIA7:", "", "", "", "D&RA7:"}));
  // The interval lies between two neighbouring clock readings, hence one step of 0.25.
  EXPECT_EQ(ui_.plains[1], "LeftTIA1: 0.250 seconds.");
  EXPECT_EQ(ui_.plains[2], "After CheckLib");
  EXPECT_EQ(ui_.plains[8], "All Done Init");
  EXPECT_GE(state_.ReadTiming.Count(), 8);
}

TEST_F(ReadTest, StatusWindowRulesOfOtherBrands) {
  Describe(0, "controller KC101\nserial 258\nmanufacturer 0\nlibrary 9\nproduct 0\n");
  Describe(1, "controller KC101\nserial 259\nmanufacturer 0\nlibrary 9\nproduct 1\n");
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  // Circuit 52 locks the autofit.
  auto& rel = dm_.Table("tsrelate_");
  rel.Append();
  for (auto [field, value] : std::initializer_list<std::pair<const char*, int>>{{"COMPANYIDNO", 17},
                                                                                {"MT1", 3},
                                                                                {"MI1", 52},
                                                                                {"MT2", 0},
                                                                                {"MI2", 0},
                                                                                {"MT3", 0},
                                                                                {"MI3", 0},
                                                                                {"MT4", 0},
                                                                                {"MI4", 0},
                                                                                {"DT", 81},
                                                                                {"DI", 1}})
    rel[field] = value;
  rel.Post();
  struct Case {
    const char* what;
    int brand;
    bool switch82;
    int detectedCircuit;  // of the right side before the read; 0: the session's
    int runs;             // of the status window
    bool memoriesRead;    // when the window ran
  };
  // The first two rows differ only in the right side's circuit: 53 equals the session's and the
  // window is skipped, 60 does not and it opens. The last two show that brand 23 gets its memories
  // whether or not the window runs.
  const Case cases[] = {
      {"brand 230 with the session's circuits asks nothing", 230, true, 0, 0, true},
      {"brand 230 with another circuit asks", 230, true, 60, 1, true},
      {"brand 23 reads its memories after the window", 23, true, 0, 1, false},
      {"brand 23 reads them as well without the window", 23, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Window : ui::IDeviceStatusPrompt {
      FittingState* state = nullptr;
      int runs = 0;
      bool read = false;
      ui::DeviceStatusResult Run(const std::array<int32_t, 2>&) override {
        ++runs;
        // Notes whether the left side's first memory had arrived when the window opened. Equality
        // alone would not tell, since two rows still at zero are equal too.
        read = state->DeviceParams[0][0] == state->WorkParams[0][0] && state->WorkParams[0][0][0] != 0;
        ui::DeviceStatusResult r;
        // Hands the detected codes back unchanged, so that the window itself alters neither side.
        r.detectedCodes = state->DetectedDeviceCodes;
        return r;
      }
    } window;
    FittingState state;
    window.state = &state;
    state.CompanyIdNo = c.brand;
    state.FeatureSwitch = [&c](int n) { return n == 82 && c.switch82; };
    for (int side = 0; side < 2; ++side) {
      // Gives the left side {7, 6, 52} and the right side {8, 6, 53}. Session and detected codes
      // start out equal, and a case makes them differ through the next step alone.
      state.SessionImage.DeviceCodes[side] = {static_cast<uint16_t>(7 + side), 6, static_cast<uint16_t>(52 + side)};
      state.DetectedDeviceCodes[side] = state.SessionImage.DeviceCodes[side];
    }
    if (c.detectedCircuit) state.DetectedDeviceCodes[1][2] = static_cast<uint16_t>(c.detectedCircuit);
    DeviceHost host = ReadHost();
    host.deviceStatus = &window;
    DeviceLink link(state, host);
    link.ReadDevices(-1);
    EXPECT_EQ(window.runs, c.runs);
    // When the window never ran, read still has its initial false, which says nothing about the
    // memories.
    if (c.runs) {
      EXPECT_EQ(window.read, c.memoriesRead);
    }
    EXPECT_EQ(state.SideState, (std::array<int32_t, 2>{2, 2}));
    for (int side = 0; side < 2; ++side)
      for (int m = 0; m <= state.LastMemoryIndex[side]; ++m)
        EXPECT_EQ(state.DeviceParams[side][m], state.WorkParams[side][m]) << side << m;
    // The comparison above would also pass on rows that were never read, so one value has to
    // differ from zero.
    EXPECT_NE(state.WorkParams[1][0][0], 0) << "the memories were read";
    if (c.switch82) {
      // The relation row added above names circuit 52, which is the left side's; the right side
      // has 53 or 60 and stays unlocked.
      EXPECT_EQ(state.SideFitLocked, (std::array<bool, 2>{true, false}));
    }
    if (c.brand == 230 && c.runs == 0) {
      // With the window skipped, the link itself enters choice 1 for both sides, the choice that
      // keeps a side as read.
      EXPECT_EQ(state.DevStatChoice, (std::array<int32_t, 2>{1, 1}));
    }
    testing::ReleaseToolkitObjects(state);
  }
  EXPECT_TRUE(ui_.messageIds.empty());
}

}  // namespace
}  // namespace fitting::device
