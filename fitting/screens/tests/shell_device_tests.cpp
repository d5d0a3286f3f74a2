// Closing the main window on the real toolkit: the core, the HI-PRO component
// and the product library registered into a registry of the test's own, a
// simulated KC101 on each side of the simulated box.
#include <gtest/gtest.h>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include <QApplication>

#include <dlfcn.h>

#include "../../data/clients/tests/client_fixture.h"
#include "qel/testing/servers.h"
#include "screens_test_support.h"
#include "temp_registry.h"
#include "testing/offscreen_app.h"
#include "ui/message_box.h"

namespace fitting::screens {
namespace testing {
void EnsureApp() { charts::testing::OffscreenApp(); }
}  // namespace testing
namespace {

class ShellDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    ui::SetMessagePrompter(&answers);
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire);
    for (int side = 0; side < 2; ++side) {
      sim::ProcessorDescription d;
      d.library = 9;
      d.product = side;
      wire->Attach(side, std::make_unique<sim::KC101Chip>(d));
    }
    qel::testing::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
    qel::testing::AllowAnyLocation();
    w = folder.Create();
    w->FeatureSwitches[82] = false;  // no device status window after the read
    w->Worker().sleep = [](int) {};
    ASSERT_TRUE(w->StartDeviceJob([this] { w->Link->ReadDevices(-1); }));
    w->WaitForDevice();
    ASSERT_EQ(w->State.SideState, (std::array<int32_t, 2>{2, 2}));
    ASSERT_TRUE(w->State.SideProducts[0]);
    w->show();
  }
  void TearDown() override {
    w.reset();
    CoFreeUnusedLibraries();
    qel::testing::ExpectNoObjectsLeft();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
    ui::SetMessagePrompter(nullptr);
  }
  // What closing released: no server keeps an object alive, so each one
  // could be unloaded.
  void ExpectReleased() {
    CoFreeUnusedLibraries();
    for (const char* path : {QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH}) {
      void* module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
      if (!module) continue;
      auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllCanUnloadNow"));
      ASSERT_NE(canUnload, nullptr) << path;
      EXPECT_EQ(canUnload(), S_OK) << path << " keeps objects alive";
      dlclose(module);
    }
  }

  com::testing::TempRegistry hives;
  std::shared_ptr<sim::SimulatedWire> wire = std::make_shared<sim::SimulatedWire>();
  testing::ProgramFolder folder;
  clients::testing::ScriptedPrompter answers;
  std::unique_ptr<TMainFrm> w;
};

TEST_F(ShellDeviceTest, ClosingReleasesEveryToolkitObject) {
  EXPECT_TRUE(w->close());
  ExpectReleased();
}

TEST_F(ShellDeviceTest, CloseAskedDuringABurnWaitsForTheBurn) {
  bool releasedUnderIt = true, burned = false;
  wire->ResetWireTime();
  ASSERT_TRUE(w->StartDeviceJob([&] {
    auto& s = w->State;
    s.BurnFlag = s.ProgramAllMemories = true;
    for (int side = 0; side < 2; ++side) {
      w->Link->SetupSideDefaults(side, 0, 3, true);
      w->Link->ProgramSide(side);
    }
    releasedUnderIt = w->Screens.ProgramClosing || !s.SideProducts[0] || !s.SideProducts[1];
    burned = true;
  }));
  EXPECT_TRUE(w->DeviceBusy());
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(burned);
  EXPECT_FALSE(releasedUnderIt);
  EXPECT_GT(wire->WireSeconds(), 0.5) << "the burn ran on the modelled wire";
  ExpectReleased();
}

TEST_F(ShellDeviceTest, YesToWriteTheProcessorsBurnsBothBeforeTheRelease) {
  w->State.UnburnedChanges[1] = 1;
  // The read left the session changed: No to keeping it, Yes to writing, Yes
  // to the write-both confirmation.
  answers.answers = {ui::mrNo, ui::mrYes, ui::mrYes};
  wire->ResetWireTime();
  EXPECT_TRUE(w->close());
  ASSERT_EQ(answers.shown.size(), 3u);
  EXPECT_EQ(answers.shown[0], w->Texts().GetMessageText(4));
  EXPECT_EQ(answers.shown[1], w->Texts().GetMessageText(2231));
  EXPECT_GT(wire->WireSeconds(), 0.5) << "both sides were burned";
  ExpectReleased();
}

}  // namespace
}  // namespace fitting::screens
