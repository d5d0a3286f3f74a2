// The widgets behind the device link's sinks: its messages as message boxes,
// its pauses as a timer with window messages processed, and the side panels'
// simulation label.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

#include "ui/device_sinks.h"

namespace fitting::texts {
class Texts;
}

namespace fitting::ui {

// The platform's simple message box: the application's title, the text and OK.
void ShowMessage(const QString& text);

// Messages by id in the current language, a device error's own text, and the
// plain diagnostics.
class DeviceMessages : public IUserMessages {
 public:
  explicit DeviceMessages(texts::Texts& texts) : texts_(texts) {}
  int Message(int id, DialogType type, ButtonSet buttons) override;
  int Text(const std::string& text, DialogType type, ButtonSet buttons) override;
  void Plain(const std::string& text) override;
  std::string LabelText(int id) override;

 private:
  texts::Texts& texts_;
};

// Waits on a one-shot timer while the window keeps repainting.
class EventPauser : public IPauser {
 public:
  void Pause(int milliseconds) override;
  void ProcessMessages() override;
};

// Shows the top panel's simulation label ("lbl_sim") when the side has no
// device and the panel is shown.
void ShowSimulationLabel(int sideState, QWidget* topPanel);

// The two sides' top panels, as the fitting screen sets them (null while it
// has none).
class TopPanels : public ISidePanelsHost {
 public:
  explicit TopPanels(const std::array<int32_t, 2>& sideStates) : sideStates_(sideStates) {}
  std::array<QPointer<QWidget>, 2> panel;
  void ShowSimulationLabel(int side) override;
  // The panel's burn indicator ("img_burnInd") carries the count as its
  // "unburnedChanges" property and repaints.
  void ShowBurnIndicator(int side, int unburnedChanges) override;

 private:
  const std::array<int32_t, 2>& sideStates_;
};

}  // namespace fitting::ui
