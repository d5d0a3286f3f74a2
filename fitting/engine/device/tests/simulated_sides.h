// A test that holds the simulated wire with a KC101 of the product library on
// each side (product 0 left, product 1 right), and a main window that counts
// what it was asked.
#pragma once

#include <functional>
#include <memory>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "drivers/simulated_hipro.h"
#include "kc101_chip.h"
#include "simulated_wire.h"
//
#include "device_fixture.h"

namespace fitting::device::testing {

class StubMainWindow : public ui::MainWindowServices {
 public:
  int modified = 0, clientLists = 0, hintTimers = 0;
  void SetModified(bool) override { ++modified; }
  void EnableCommands() override {}
  void UpdateScreenControls() override {}
  void UpdateMainCaption() override {}
  std::string MainCaption() const override { return {}; }
  void ShowClientList() override { ++clientLists; }
  void OpenSelectedClient() override {}
  void AddCommand() override {}
  void SaveCommand() override {}
  void CancelCommand(bool) override {}
  void JournalCommand() override {}
  void PrintCommand() override {}
  void OptionsCommand() override {}
  void FittingCommand() override {}
  bool SimulationMode() const override { return false; }
  bool ConfirmChanges() const override { return false; }
  bool SideBarVisible() const override { return false; }
  void StartHintTimer() override { ++hintTimers; }
  void SetScreen(int, QWidget*) override {}
  QWidget* WindowHandle() override { return nullptr; }
  QWidget* SidePanel(QWidget*) override { return nullptr; }
};

class SimulatedSidesTest : public DeviceTest {
 protected:
  void SetUp() override {
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    for (int side = 0; side < 2; ++side) Attach(side);
    Register({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, VELTARO3_SERVER_PATH});
  }
  void TearDown() override {
    DeviceTest::TearDown();
    drivers::SimulatedHiPro::Instance().SetWire(nullptr);
  }
  // A new processor on the side; `describe` changes the description first.
  void Attach(int side) {
    sim::ProcessorDescription d;
    d.library = 9;
    d.product = side;
    if (describe_) describe_(d);
    auto chip = std::make_unique<sim::KC101Chip>(d);
    chips_[side] = chip.get();
    wire_->Attach(side, std::move(chip));
  }

  std::function<void(sim::ProcessorDescription&)> describe_;
  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  std::array<sim::KC101Chip*, 2> chips_{};
};

}  // namespace fitting::device::testing
