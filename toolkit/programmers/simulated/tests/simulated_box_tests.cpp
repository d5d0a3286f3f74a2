// The simulated box behaves as the box kind it stands for.
#include <gtest/gtest.h>

#include "qel/programmers.h"
#include "simulated_box.h"

namespace sim {
namespace {

// Opens a box of each kind, resets it and checks the open flag and the protocol.
TEST(SimulatedBoxKinds, ResetSettingsClosesAllButTheCard) {
  const std::pair<BoxKind, bool> cases[] = {
      {BoxKind::kHiPro, false}, {BoxKind::kCard, true}, {BoxKind::kUsb, false}, {BoxKind::kUsbI2C, false}};
  for (auto [kind, staysOpen] : cases) {
    SimulatedWire wire;
    SimulatedBoxOptions options;
    options.kind = kind;
    SimulatedBox box(wire, options);
    ASSERT_EQ(box.Open(0), S_OK);
    // SetProtocol refuses fI2C for the other two kinds, so only the HI-PRO and the I2C USB box
    // show the protocol really going back to fSDA.
    ASSERT_EQ(box.SetProtocol(0, kind == BoxKind::kHiPro || kind == BoxKind::kUsbI2C ? fI2C : fSDA), S_OK);
    EXPECT_EQ(box.ResetSettings(nullptr), S_OK);
    EXPECT_EQ(box.IsOpen(), staysOpen) << int(kind);
    LONG protocol = -1;
    box.GetProtocol(0, &protocol);
    EXPECT_EQ(protocol, fSDA);
  }
}

}  // namespace
}  // namespace sim
