// The device link on the real toolkit: servers registered into a temporary
// registry, the simulated box drivers, and scripted stand-ins for the user
// interface that record what they were asked.
#pragma once

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "drivers/simulator_wire.h"
//
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../bench/bench_link.h"
#include "device_link.h"
#include "qel/testing/servers.h"
#include "temp_registry.h"

namespace fitting::device::testing {

class ScriptedUi : public ui::IUserMessages, public ui::IWaiter, public ui::IPauser, public ui::ISidePanelsHost {
 public:
  // Answers in order; Cancel once they run out.
  std::deque<int> answers;
  std::vector<int> messageIds;
  std::vector<std::string> texts, plains;
  std::vector<int> pauses, simulationLabels;
  int waitDepth = 0, waitShows = 0;

  std::function<void()> onMessage, onProcessMessages;
  int Message(int id, ui::DialogType, ui::ButtonSet) override {
    messageIds.push_back(id);
    if (onMessage) onMessage();
    return Next();
  }
  int Text(const std::string& text, ui::DialogType, ui::ButtonSet) override {
    texts.push_back(text);
    return Next();
  }
  void Plain(const std::string& text) override { plains.push_back(text); }
  std::string LabelText(int id) override { return id == 56 ? "Left" : id == 57 ? "Right" : "?"; }
  void ShowWaitIndicator() override { ++waitShows; }
  void HideWaitIndicator() override {}
  void BusyCursor(bool) override {}
  void Pause(int ms) override { pauses.push_back(ms); }
  void ProcessMessages() override {
    if (onProcessMessages) onProcessMessages();
  }
  void ShowSimulationLabel(int side) override { simulationLabels.push_back(side); }
  void ShowBurnIndicator(int, int) override {}

 private:
  int Next() {
    if (answers.empty()) return ui::mrCancel;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
};

// The brand's reference tables as the build made them: VeltaroLibrary3 is
// item 9, its product 0 the device model 7, technology 6, circuit 52, and
// product 1 model 8, technology 6, circuit 53, each with four memories.
inline void LoadReferenceTables(store::Tdm& dm) {
  dm.InstallDataPath = QEL_INSTALL_DATA_DIR;
  dm.LoadTable("tsitem_");
  dm.LoadTable("tsrelate_");
}

// Releases every toolkit object a state holds.
using bench::ReleaseToolkitObjects;

// Known fittings: the products' starting settings burned into every memory
// of both processors, by a link of its own.
inline void BurnStartingSettings(const DeviceHost& host) {
  FittingState setup;
  DeviceLink link(setup, host);
  link.ReadDevices(-1);
  setup.BurnFlag = setup.ProgramAllMemories = true;
  for (int side = 0; side < 2; ++side) {
    ASSERT_EQ(setup.SideState[side], 2);
    link.SetupSideDefaults(side, 0, 3, true);
    link.ProgramSide(side);
  }
  ReleaseToolkitObjects(setup);
}

// The side's current memory as its product holds it, burned through the link;
// returns the values burned.
inline ParamRow BurnCurrentMemory(DeviceLink& link, FittingState& s, int side) {
  const int memory = s.CurrentMemory[side];
  link.TransferSessionParams(side, memory, false, true);
  const ParamRow burned = s.WorkParams[side][memory];
  s.BurnFlag = true;
  link.WriteSideToDevice(side, true);
  s.BurnFlag = false;
  return burned;
}

// The side's memory as a program started afresh reads it from the processor.
inline ParamRow FreshRead(const DeviceHost& host, int side, int memory) {
  FittingState fresh;
  fresh.CompanyIdNo = 17;
  DeviceLink again(fresh, host);
  again.ReadDevices(side);
  EXPECT_EQ(fresh.SideState[side], 2);
  const ParamRow row = fresh.DeviceParams[side][memory];
  ReleaseToolkitObjects(fresh);
  return row;
}

// The side's current memory burned with automatic programming, no message
// shown, and read again afresh: every int parameter holds what was burned.
inline void ExpectBurnKeepsEveryIntParameter(DeviceLink& link, FittingState& s, const DeviceHost& host,
                                             const ScriptedUi& ui, int side) {
  s.AutoProgram = true;
  const int memory = s.CurrentMemory[side];
  const ParamRow burned = BurnCurrentMemory(link, s, side);
  EXPECT_TRUE(ui.messageIds.empty()) << ::testing::PrintToString(ui.messageIds);
  const ParamRow read = FreshRead(host, side, memory);
  com::ComPtr<IParameters> ints;
  ASSERT_EQ(s.SideProducts[side].As<IProduct>()->get_IntParameters(ints.Out()), S_OK);
  LONG n = 0;
  ASSERT_EQ(ints->get_Count(&n), S_OK);
  for (LONG i = 0; i < n; ++i) EXPECT_EQ(read[i], burned[i]) << i;
}

// A position of the side product's IntParameters whose value can move, and a
// value other than the one the memory holds.
inline std::pair<LONG, LONG> ChangeablePosition(FittingState& s, int side, int memory) {
  com::ComPtr<IParameters> ints;
  s.SideProducts[side].As<IProduct>()->get_IntParameters(ints.Out());
  LONG n = 0;
  ints->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    com::Variant key = com::Variant::I4(i);
    com::ComPtr<IParameter> item;
    ints->get_Item(&key, item.Out());
    LONG lo = 0, hi = 0;
    item->get_Min(&lo);
    item->get_Max(&hi);
    if (hi > lo) return {i, s.WorkParams[side][memory][i] == lo ? lo + 1 : lo};
  }
  ADD_FAILURE() << "no parameter to change";
  return {0, 0};
}

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() {
    state_.CompanyIdNo = 17;  // the build's brand, whose reference rows the tests read
    LoadReferenceTables(dm_);
    dm_.context.plainMessage = [this](const std::string& text) { ui_.plains.push_back(text); };
  }
  // Cases set the processors' environment before they register. The box
  // keeps one wire per process, so a case that holds none gets one made from
  // the environment as it now stands, not the first case's.
  void Register(std::initializer_list<const char*> servers) {
    auto& box = drivers::SimulatedHiPro::Instance();
    if (!box.Wire()) {
      box.Reset();
      box.SetWire(drivers::MakeSimulatorWire());
    }
    qel::testing::RegisterServers(servers);
    qel::testing::AllowAnyLocation();
  }
  DeviceHost Host() {
    DeviceHost host;
    host.relations = &relations_;
    host.messages = &ui_;
    host.waiter = &ui_;
    host.pauser = &ui_;
    host.panels = &ui_;
    host.programFolder = folder_;
    host.currentFolder = folder_;
    host.userDataFolder = folder_;
    return host;
  }
  void TearDown() override {
    ReleaseToolkitObjects(state_);
    CoFreeUnusedLibraries();
    std::filesystem::remove_all(folder_);
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
  }
  static std::string NameOf(IProgrammer* programmer) {
    if (!programmer) return "";
    com::BStr name;
    programmer->get_Name(name.Out());
    return com::ToUtf8(name.Get());
  }

  com::testing::TempRegistry registry_;
  com::testing::ScopedEnv drivers_{"QEL_SIMULATED_DRIVERS", nullptr};
  std::filesystem::path folder_ = [] {
    auto dir = std::filesystem::temp_directory_path() / ("device_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
  }();
  ScriptedUi ui_;
  store::Tdm dm_;
  TdmRelations relations_{dm_};
  FittingState state_;
};

}  // namespace fitting::device::testing
