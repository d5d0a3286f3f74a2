/*
 * Turns the device link's calls into widget actions: messages end in the modal message box, pauses
 * in a nested event loop, and panel notices in child widgets found by object name.
 */
#include "ui/device_ui.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "texts/texts.h"
#include "ui/message_box.h"

namespace fitting::ui {

void ShowMessage(const QString& text) { MessDlg(text, DialogType::Custom, mbOK); }

int DeviceMessages::Message(int id, DialogType type, ButtonSet buttons) {
  return MessDlg(QString::fromStdString(texts_.GetMessageText(id)), type, buttons);
}

int DeviceMessages::Text(const std::string& text, DialogType type, ButtonSet buttons) {
  return MessDlg(QString::fromStdString(text), type, buttons);
}

void DeviceMessages::Plain(const std::string& text) { ShowMessage(QString::fromStdString(text)); }

std::string DeviceMessages::LabelText(int id) { return texts_.GetLabelText(id); }

void EventPauser::Pause(int milliseconds) {
  // The caller blocks here, but its windows go on receiving events, so a click can call back into
  // it before the pause ends.
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

void EventPauser::ProcessMessages() { QApplication::processEvents(); }

void ShowSimulationLabel(int sideState, QWidget* topPanel) {
  if (sideState != 0 || !topPanel || !topPanel->isVisible()) return;
  if (auto* label = topPanel->findChild<QWidget*>("lbl_sim")) label->show();
}

// The states are held by reference, so this sees the side's current state; side must be 0 or 1.
void TopPanels::ShowSimulationLabel(int side) { ui::ShowSimulationLabel(sideStates_[side], panel[side]); }

void TopPanels::ShowBurnIndicator(int side, int unburnedChanges) {
  // The QPointer also turns null when the panel is destroyed.
  if (!panel[side]) return;
  if (auto* indicator = panel[side]->findChild<QWidget*>("img_burnInd")) {
    indicator->setProperty("unburnedChanges", unburnedChanges);
    indicator->update();
  }
}

}  // namespace fitting::ui
