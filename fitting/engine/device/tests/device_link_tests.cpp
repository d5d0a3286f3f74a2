// The programmer's life: choice by kind, the automatic search, the protocol
// choice and the retry loop of a side's preparation.
#include <fstream>

#include "device_fixture.h"

namespace fitting::device {
namespace {

using testing::DeviceTest;

// These tests register a chosen set of component servers, build a DeviceLink over a FittingState
// and check what connecting, closing or preparing a side leaves in that state. Leaving a server
// out of the registration plays the missing component. The programmer object can outlive the
// ProgrammerOpen flag, so a test that connects again has to clear the hold, close the link or drop
// the object first. Message boxes take their answers from ui_.answers and are recorded in
// ui_.messageIds.
TEST_F(DeviceTest, KindsOutsideTheTableOpenTheHiProBox) {
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, KWOUSB_SERVER_PATH, KWOVENNICARD_SERVER_PATH});
  DeviceLink link(state_, Host());
  // Kind 1 is the box's own number and must end like the three unknown ones. All four servers are
  // registered, so a wrong choice would show in the name.
  for (int kind : {0, 4, 99, 1}) {
    state_.ProgrammerKind = kind;
    link.ConnectProgrammer();
    EXPECT_TRUE(state_.ProgrammerOpen) << kind;
    EXPECT_EQ(NameOf(state_.ActiveProgrammer.Get()), "KwoHiPro") << kind;
    state_.ProgrammerHoldState = 0;  // as a read does, so the next connect closes it
  }
}

TEST_F(DeviceTest, AutomaticSearchEndsAtTheFirstComponentThatCanBeCreated) {
  struct Case {
    std::vector<const char*> servers;
    int kind;
    const char* name;
  };
  // The rows show the search order 1, 2, 5: in the second row KwoUSB could be created too, yet
  // kind 2 wins.
  const Case cases[] = {
      {{QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, KWOUSB_SERVER_PATH, KWOVENNICARD_SERVER_PATH}, 1, "KwoHiPro"},
      {{QEL_SERVER_PATH, KWOVENNICARD_SERVER_PATH, KWOUSB_SERVER_PATH}, 2, "KwoVennicard"},
      {{QEL_SERVER_PATH, KWOUSB_SERVER_PATH}, 5, "KwoUSB"},
  };
  for (const Case& c : cases) {
    // With the first row's KwoHiPro still registered, the later rows would end at kind 1 as well.
    com::testing::TempRegistry registry;
    for (const char* path : c.servers) Register({path});
    FittingState state;
    DeviceLink link(state, Host());
    // Kind 6 asks for the search, and the link writes the kind it found back over it.
    state.ProgrammerKind = 6;
    link.ConnectProgrammer();
    EXPECT_EQ(state.ProgrammerKind, c.kind);
    EXPECT_TRUE(state.ProgrammerOpen);
    EXPECT_EQ(NameOf(state.ActiveProgrammer.Get()), c.name);
    link.CloseProgrammer(true);
    state.CoreObject.Reset();
  }
}

TEST_F(DeviceTest, NoComponentLeavesTheProgrammerClosed) {
  Register({QEL_SERVER_PATH});
  DeviceLink link(state_, Host());
  for (int kind : {1, 6}) {
    state_.ProgrammerKind = kind;
    link.ConnectProgrammer();
    EXPECT_FALSE(state_.ProgrammerOpen);
    EXPECT_FALSE(state_.ActiveProgrammer);
  }
  // The failed search leaves the last kind it tried, not the 6 it began with.
  EXPECT_EQ(state_.ProgrammerKind, 5);
  EXPECT_TRUE(ui_.messageIds.empty());
}

TEST_F(DeviceTest, ProtocolFollowsTheBoxUnlessSkipped) {
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH});
  state_.FeatureSwitch = [](int n) { return n == 74; };
  // Asks the box itself, ear by ear, so that the check does not rest on the flags in the state.
  auto protocols = [&] {
    auto i2c = state_.ActiveProgrammer.As<II2CProgrammer>();
    std::array<CommProtocolConstants, 2> p{fSDA, fSDA};
    for (int side = 0; side < 2; ++side) i2c->GetProtocol(static_cast<EarConstants>(side), &p[side]);
    return p;
  };
  DeviceLink link(state_, Host());
  link.OpenProgrammer();
  ASSERT_TRUE(state_.ProgrammerOpen);
  VARIANT_BOOL supported = VARIANT_FALSE;
  state_.ActiveProgrammer.As<II2CProgrammer>()->get_IsI2CSupported(&supported);
  // The expectation follows what the box reports, so the test holds with or without I2C support.
  const CommProtocolConstants expected = supported ? fI2C : fSDA;
  EXPECT_EQ(protocols(), (std::array{expected, expected}));
  EXPECT_EQ(state_.SideUsesI2C, (std::array{bool(supported), bool(supported)}));

  std::ofstream(folder_ / "skip.i2c").put('\n');
  FittingState skipped;
  // The same switches as before: the marker file is what differs between the two openings.
  skipped.FeatureSwitch = state_.FeatureSwitch;
  DeviceLink second(skipped, Host());
  link.CloseProgrammer(true);
  second.OpenProgrammer();
  ASSERT_TRUE(skipped.ProgrammerOpen);
  EXPECT_EQ(skipped.SideUsesI2C, (std::array{false, false}));
  skipped.ActiveProgrammer.Reset();
  skipped.CoreObject.Reset();
}

TEST_F(DeviceTest, CloseKeepsAHeldBoxUnlessSidesAreReset) {
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH});
  DeviceLink link(state_, Host());
  link.OpenProgrammer();
  // Both sides stand as ready. Closing with false must clear only the open flag; closing with true
  // drops the object and sets the sides back to 0.
  state_.SideState = {2, 2};
  link.CloseProgrammer(false);
  EXPECT_FALSE(state_.ProgrammerOpen);
  EXPECT_TRUE(state_.ActiveProgrammer);
  link.CloseProgrammer(true);
  EXPECT_FALSE(state_.ActiveProgrammer);
  EXPECT_EQ(state_.SideState, (std::array<int32_t, 2>{0, 0}));
}

TEST_F(DeviceTest, SidePreparationRetriesInALoopUntilCancel) {
  // No processor on the left: WhichChip fails on every attempt.
  com::testing::ScopedEnv empty("QEL_SIMULATED_LEFT", (folder_ / "missing.txt").c_str());
  Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH});
  DeviceLink link(state_, Host());
  state_.SideState = {2, 2};
  // 200 retries use up the answers and the next message counts as Cancel, hence 201 messages.
  ui_.answers.assign(200, ui::mrRetry);
  link.EnsureSideInitialised(0);
  ASSERT_EQ(ui_.messageIds.size(), 201u);
  EXPECT_EQ(ui_.messageIds.front(), 37);
  EXPECT_EQ(state_.SideState, (std::array<int32_t, 2>{0, 2}));

  // The right side has its processor: prepared once, its control memory kept.
  state_.ActiveProgrammer.Reset();
  // The object was just dropped, so this call has to connect again; the unchanged count shows that
  // it asked nothing.
  link.EnsureSideInitialised(1);
  EXPECT_EQ(ui_.messageIds.size(), 201u);
  EXPECT_TRUE(state_.InitMemoryImage(1));
}

}  // namespace
}  // namespace fitting::device
