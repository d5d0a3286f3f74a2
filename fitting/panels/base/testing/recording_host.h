// A panel host that records what the panels ask of the window around them,
// and the engine steps as one ordered log.
#pragma once

#include <string>
#include <vector>

#include "panel_host.h"

namespace fitting::panels::testing {

// Stands in for the window: calls that would act on it become text entries in `log`, and queries
// are answered from `areaWidth`, `factors` and fixed colours. Engine() hands out callbacks that
// append to the same list, so a test can compare the order of host calls and engine steps in one
// vector. Messages go to lists of their own, and a test clears `log` before the step it checks.
class RecordingHost : public PanelHost {
 public:
  std::vector<std::string> log;
  int areaWidth = 400;
  ui::ScaleFactors factors{1.0, 1.0};

  void SetModified(bool modified) override { log.push_back(modified ? "modified" : "unmodified"); }
  void ClickSideButton(int side) override { log.push_back(side == 0 ? "btn_L" : "btn_R"); }
  void ApplySideSkin(QWidget*, int side) override { log.push_back("skin " + std::to_string(side)); }
  QColor SideColor(int side) const override { return side == 0 ? Qt::blue : Qt::red; }
  void StopChartHover() override { log.push_back("hover off"); }
  void DrawTargets(int side) override { log.push_back("targets " + std::to_string(side)); }
  void SetChannelCount(int side, int n) override {
    log.push_back("channels " + std::to_string(side) + " " + std::to_string(n));
  }
  void UpdateUndoButton(int side) override { log.push_back("undo button " + std::to_string(side)); }
  QWidget* WindowHandle() override { return nullptr; }
  int PanelAreaWidth() const override { return areaWidth; }
  ui::ScaleFactors ScaleFactors() const override { return factors; }

  // The engine steps, logged in the same list.
  PanelEngine Engine() {
    // The callbacks hold `this`, so the host must stay in place and outlive a panel that keeps the
    // engine.
    PanelEngine e;
    e.prepareResponseGraph = [this](int set, int side) {
      log.push_back("graph " + std::to_string(set) + " " + std::to_string(side));
    };
    e.writeSideToDevice = [this](int side, bool readBack) {
      log.push_back("write " + std::to_string(side) + (readBack ? " read back" : ""));
    };
    e.storeCommonSettings = [this](int side) { log.push_back("common " + std::to_string(side)); };
    e.pushUndoStep = [this] { log.push_back("undo step"); };
    e.translateForm = [this](QWidget*) { log.push_back("translate"); };
    e.labelText = [](int id) { return id == 200 ? std::string("Off") : id == 201 ? std::string("On") : std::string(); };
    e.messageText = [](int id) { return "message " + std::to_string(id); };
    e.plainMessage = [this](const std::string& m) { plains.push_back(m); };
    e.showMessage = [this](const std::string& m) { messages.push_back(m); };
    return e;
  }
  // Kept apart from `log`, so clearing the log leaves earlier messages to be checked.
  std::vector<std::string> plains, messages;

  // Matches whole entries: Count("write 1") does not count "write 1 read back".
  int Count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
};

}  // namespace fitting::panels::testing
