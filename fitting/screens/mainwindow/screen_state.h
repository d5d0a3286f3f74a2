// Which screen the main window shows and what navigation remembers between
// screen changes. One object of the main window; the client screens read and
// set the part they share with it.
#pragma once

#include <QWidget>

#include <string>

#include "client_screens.h"

namespace fitting::screens {

inline constexpr int kClientInfoScreen = 0;
inline constexpr int kCounsellingScreen = 1;
inline constexpr int kFittingScreen = 3;
inline constexpr int kClientListOpening = 157;
inline constexpr int kFittingAgain = 255;
inline constexpr int kRequestClientList = -2;

// ScreenState, PreviousScreenState, NewClientPending and CurrentClientId come
// from the part shared with the client screens; the pending save on close is
// the fitting state's SavePending, which SetModified sets together with
// SessionModified.
struct MainScreenState : clients::ScreenGlobals {
  int RequestedScreenState = 0;
  bool NoClientOpenedYet = false;
  bool ProgramClosing = false;
  // The device status window's choice after a read: 1 opens counselling.
  int AfterReadChoice = 0;
  bool SkipDeviceStatus = false;
};

// Some rules read the state as a signed byte: 157 and 254 count as below zero.
inline int SignedScreenState(int state) { return static_cast<int8_t>(static_cast<uint8_t>(state)); }

// The fitting screen as the main window drives it.
class FittingScreenForm : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void FormShow() = 0;
  virtual void ShowPanelPage(int page) = 0;
  // The side forms' own texts after a language change.
  virtual void RetranslateSides() {}
  virtual void ManageMemories(int /*side*/) {}
  // The side's top panel, when it has one.
  virtual void UpdateAutofitButton(int /*side*/) {}
  virtual void DrawTargets(int /*side*/) {}
  // What the device commands use of it; nothing in the stand-in.
  virtual void FormClose() {}
  // 255: both sides.
  virtual void CreateSidePanels(int /*side*/) {}
  virtual void AutofitTo(int /*side*/, const std::string& /*caller*/, bool /*writeToDevice*/) {}
  virtual void FitToTargets(bool /*writeToDevice*/) {}
  virtual void PrepareResponseGraph(int /*set*/, int /*side*/) {}
  // The side's top panel; null while it has none.
  virtual QWidget* SideTopPanel(int /*side*/) const { return nullptr; }
  // The side's autofit rule box shows the rule with that IDNO.
  virtual void SelectAutofitRule(int /*side*/, int /*ruleId*/) {}
  // The tone page of the side's HX910 panel.
  virtual void ShowTonePage(int /*side*/) {}
};

// Until the fitting screen is built: an empty page that names the sides.
class FittingScreenStandIn : public FittingScreenForm {
 public:
  explicit FittingScreenStandIn(QWidget* parent);
  void FormShow() override { ++shows; }
  void ShowPanelPage(int page) override { shownPage = page; }
  int shows = 0;
  int shownPage = -1;
};

}  // namespace fitting::screens
