// The main window's screens: building them, leaving a client with its
// changes, and navigation between the client list, client information,
// counselling and fitting.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "audiogram_chart.h"
#include "client_finder.h"
#include "counselling.h"
#include "fitting/fitting_frm.h"
#include "mainwindow/mainfrm.h"
#include "patient_info.h"
#include "session_state.h"
#include "ui/message_box.h"

namespace fitting::screens {

// Moves the main window between client list, client information, counselling and fitting.
// BuildScreenServices must run first, since it makes the storage, the client-screen context and
// the button handlers. A click handler notes the wanted screen in Screens, settles unsaved changes
// where needed and calls a Show method, which locks painting, deletes the old forms, enters the
// new one and runs its FormShow. The client list closes itself instead; OpenSelectedClient then
// loads the session and picks the screen from ScreenState.
FittingScreenStandIn::FittingScreenStandIn(QWidget* parent) : FittingScreenForm(parent) {
  setObjectName("FittingFrm");
  auto* label = new QLabel(this);
  label->setObjectName("lbl_fitting");
  label->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
}

void TMainFrm::BuildScreenServices() {
  SessionTables tables = SessionTablesFor(*dm_);
  tables.messageText = [this](int id) { return texts_->GetMessageText(id); };
  // YesNo gives a two-button question; every other button set falls back to Yes, No and Cancel.
  tables.confirm = [](const std::string& text, MessageButtons buttons) {
    return ui::MessDlg(QString::fromStdString(text), ui::DialogType::Confirmation,
                       buttons == MessageButtons::YesNo ? ui::mbYesNo : ui::mbYesNoCancel);
  };
  // Made before clientScreens_ below, which dereferences storage_.
  storage_ = std::make_unique<SessionStorage>(State, tables);
  Screens.ExePath = ExePath;
  Screens.InstallDataPath = InstallDataPath;
  Screens.AudiogramAxisMin = AudiogramAxisMin;
  Screens.AudiogramAxisMax = AudiogramAxisMax;
  for (int i = 0; i < 9; ++i) Screens.SchemeColors[i] = FromTColor(static_cast<uint32_t>(CodeColors[i]));
  clientScreens_ =
      std::make_unique<clients::ClientScreens>(clients::ClientScreens{State, *dm_, *texts_, *storage_, *this, Screens});
  // The engine reads the switches as the window holds them.
  State.FeatureSwitch = [this](int n) { return n > 0 && n < 88 && FeatureSwitches[n]; };
  report::PrintCommandHost printing{
      report::ReportSources{State,
                            *dm_,
                            [this](int id) { return texts_->GetLabelText(id); },
                            {static_cast<uint32_t>(CodeColors[0]), static_cast<uint32_t>(CodeColors[2])},
                            0,
                            [this](int side) { Link->doSimStuff(side); },
                            env_.plainMessage,
                            {}},
      report::PreviewHost{}, [this] { return DeviceBusy(); }};
  printing.preview.owner = this;
  printing.preview.inform = [this](int id) {
    ui::MessDlg(QString::fromStdString(texts_->GetMessageText(id)), ui::DialogType::Information, ui::mbOK);
  };
  printing.preview.error = [](const QString& text) { ui::MessDlg(text, ui::DialogType::Error, ui::mbOK); };
  print_ = std::make_unique<report::ReportPrintCommand>(std::move(printing));
  // The defaults here and below fill only empty hooks, so a factory or device reader set before
  // this call stays in force.
  if (!MakeFittingScreen)
    MakeFittingScreen = [this](QWidget* parent) { return screens::MakeFittingScreen(*this, parent); };
  if (!ReadDevicesForFitting) ReadDevicesForFitting = [this] { Link->ReadDevices(-1); };
  // Matches buttons by object name; a name without a button is skipped, so a window lacking one
  // still builds.
  auto bind = [this](const char* name, auto handler) {
    if (auto* b = findChild<QToolButton*>(name)) connect(b, &QToolButton::clicked, this, handler);
  };
  bind("btn_find", [this] { btn_findClick(); });
  bind("btn_PI", [this] { btn_PIClick(); });
  bind("btn_counsel", [this] { btn_counselClick(); });
  bind("btn_fit", [this] { btn_fitClick(); });
  bind("btn_Rc", [this] { btn_RcClick(); });
  bind("btn_Lc", [this] { btn_LcClick(); });
  bind("btn_add", [this] { AddCommand(); });
  bind("btn_save", [this] { SaveCommand(); });
  bind("btn_cancel", [this] { CancelCommand(true); });
  bind("btn_print", [this] { PrintCommand(); });
  // The menu item shares the button's handler and, like it, passes no sender, so CloseScreens
  // spares no form.
  connect(Action("mnu_clients"), &QAction::triggered, this, [this] { btn_findClick(); });
  BuildDeviceCommands();
  BuildClientCommands();
  BuildExchangeCommands();
}

bool TMainFrm::SimulationMode() const { return Action("mnu_dosimmode")->isChecked(); }
bool TMainFrm::ConfirmChanges() const { return Action("mnu_display_confirmationMain")->isChecked(); }

// Keeps the pointer to the form that now owns a screen; null clears it. The casts are unchecked,
// so the caller must pair each state with its own form type. States without a case, such as 2, are
// ignored.
void TMainFrm::SetScreen(int screenState, QWidget* form) {
  switch (screenState) {
    case kClientInfoScreen: infoForm_ = static_cast<clients::TPatientInfoFrm*>(form); break;
    case kCounsellingScreen: counselForm_ = static_cast<clients::TCounselingFrm*>(form); break;
    case kFittingScreen: fittingForm_ = static_cast<FittingScreenForm*>(form); break;
    default: break;
  }
}

// The stack takes a form once; entering it again only brings it to the front.
void TMainFrm::EnterScreen(QWidget* form) {
  if (pnl_screens->indexOf(form) < 0) pnl_screens->addWidget(form);
  pnl_screens->setCurrentWidget(form);
  form->show();
}

// A form's destructor leaves its screen, which clears its pointer here.
void TMainFrm::CloseForm(QWidget* form) {
  // Null is accepted, so callers need not test whether a screen is open.
  if (!form) return;
  // Must come before the delete: Qt destroys child widgets with their parent, and the side bar has
  // to outlive a form that holds it.
  ReleaseSideBarFrom(form);
  pnl_screens->removeWidget(form);
  // A form that does not leave its screen itself (the fitting screen's stand-in).
  if (form == fittingForm_) fittingForm_ = nullptr;
  delete form;
}

// Counselling and client information always go. kFittingScreen spares the fitting form and
// kRequestClientList the list; -99 matches neither, so everything is closed.
void TMainFrm::CloseScreens(int keep) {
  QApplication::processEvents();
  CloseForm(counselForm_);
  if (keep != kFittingScreen) CloseForm(fittingForm_);
  if (keep != kRequestClientList && findForm_) {
    // SetScreen has no case for the list, so its pointer is cleared here, and before the delete,
    // so that nothing running during it finds a dying list.
    QWidget* list = std::exchange(findForm_, nullptr);
    CloseForm(list);
  }
  CloseForm(infoForm_);
  QApplication::processEvents();
}

// What every screen builder starts with; updates stay locked until the new
// screen is shown.
void TMainFrm::LeaveScreens() {
  // Each Show method must turn updates on again at its end, or the window stays unpainted.
  setUpdatesEnabled(false);
  pnl_sidebar->setVisible(FeatureSwitches[18]);
  pnl_top->hide();
  State.UpdatingControls = true;
  CloseScreens(-99);
  // Brings the side bar back to its own panel, in case another parent held it.
  PlaceSideBar();
  // Set again so that the caller starts with the flag up, whatever ran while the forms were
  // closed.
  State.UpdatingControls = true;
}

void TMainFrm::ShowClientInfoScreen() {
  State.SideState = {0, 0};
  LeaveScreens();
  // The form registers itself through SetScreen while it is constructed; that is why the result of
  // new is not kept and infoForm_ can be used on the next line.
  if (!infoForm_) new clients::TPatientInfoFrm(*clientScreens_, pnl_screens);
  EnterScreen(infoForm_);
  infoForm_->FormShow();
  QApplication::processEvents();
  setUpdatesEnabled(true);
}

void TMainFrm::ShowCounsellingScreen() {
  LeaveScreens();
  if (!counselForm_) new clients::TCounselingFrm(*clientScreens_, pnl_screens);
  // Set before the form is entered, so that code run by its showing already sees counselling as
  // the current screen.
  Screens.ScreenState = kCounsellingScreen;
  EnterScreen(counselForm_);
  counselForm_->FormShow();
  QApplication::processEvents();
  setUpdatesEnabled(true);
  ShowSideSection(1);
}

void TMainFrm::ShowFittingScreen() {
  // Always a new form: the old one goes with the other screens.
  LeaveScreens();
  FittingScreenForm* form = MakeFittingScreen(pnl_screens);
  SetScreen(kFittingScreen, form);
  Screens.ScreenState = kFittingScreen;
  EnterScreen(form);
  // Stays up over the page change, the side section and FormShow, so that handlers testing it do
  // not take these for user input.
  State.UpdatingControls = true;
  form->ShowPanelPage(0);
  ShowSideSection(3);
  form->FormShow();
  State.UpdatingControls = false;
  setUpdatesEnabled(true);
}

// Returns true when the caller may leave the client. Cancel refuses; Yes saves and refuses if the
// session is still modified afterwards; No drops the changes. Callers must stop on false before
// they touch any form.
bool TMainFrm::ConfirmLeaveClient() {
  State.SavePending = State.SessionModified;
  const int answer = storage_->AskSaveChanges();
  if (answer == kAnswerCancel) return false;
  if (answer == kAnswerYes) {
    // A record still being edited is posted first, so that its changes are in the table when
    // SaveCommand runs.
    auto& sessions = dm_->Table("clientdata_");
    if (sessions.State() != store::DatasetState::Browse) sessions.Post();
    SaveCommand();
    State.SavePending = State.SessionModified;
    // SaveCommand returns nothing that is used here; a modified flag still standing is the sign
    // that the save did not go through.
    return !State.SessionModified;
  }
  if (answer == kAnswerNo) {
    State.SavePending = false;
    // While the program closes nothing is reloaded, since FormClose empties these tables anyway.
    if (!Screens.ProgramClosing) {
      auto& clients = dm_->Table("newclient_");
      // The open edit is cancelled before the id is read, so the id belongs to a stored record and
      // not to the abandoned one. An empty table gives 0, which skips the Locate after the reload.
      if (clients.State() != store::DatasetState::Browse) clients.Cancel();
      Screens.CurrentClientId = clients.IsEmpty() ? 0 : static_cast<int32_t>(clients["clientidno"].AsInteger());
      // The files hold the client as last saved; the change goes with the reload.
      dm_->LoadClientTables();
      if (Screens.CurrentClientId != 0) clients.Locate("clientidno", {Screens.CurrentClientId});
      State.SessionModified = false;
    }
  }
  return true;
}

// Opens the client list. Consent is asked only once a client has been opened; a refusal puts the
// requested state back to the screen still showing.
void TMainFrm::btn_findClick(QObject* sender) {
  if (DeviceBusy()) return;
  Screens.RequestedScreenState = kRequestClientList;
  if (!Screens.NoClientOpenedYet && !ConfirmLeaveClient()) {
    Screens.RequestedScreenState = Screens.ScreenState;
    return;
  }
  Screens.NewClientPending = false;
  State.SessionModified = State.SavePending = false;
  State.UpdatingControls = true;
  // When the fitting form itself made the call it is spared here; otherwise every screen goes.
  CloseScreens(sender && sender == fittingForm_ ? kFittingScreen : -99);
  // 157 is no real screen: read through SignedScreenState it is 157 - 256 = -99, below zero, and
  // UpdateMainCaption shows no screen name for it.
  Screens.ScreenState = kClientListOpening;
  if (!dm_->Table("newclient_").IsEmpty()) {
    // 3 is neither side: code that needs a chosen side tests for a value below 2.
    State.CurrentSide = 3;
    storage_->LocateCurrentSession();
    State.SideState = {0, 0};
    QApplication::processEvents();
    // Previous now equals 157. Once the list sets a real screen the two differ, which makes
    // OpenSelectedClient refresh the controls and build a form instead of reusing one.
    Screens.PreviousScreenState = Screens.ScreenState;
    pnl_sidebar->hide();
    findForm_ = new clients::TFindPtntFrm(*clientScreens_, pnl_screens);
    // Before the first client there is no screen to go back to, so the list cannot be cancelled.
    findForm_->btn_cancel->setEnabled(!Screens.NoClientOpenedYet);
    pnl_top->hide();
    EnterScreen(findForm_);
    findForm_->FormShow();
    QApplication::processEvents();
    findForm_->FormResize();
  }
  UpdateScreenControls();
}

void TMainFrm::btn_PIClick() {
  if (DeviceBusy()) return;
  Screens.RequestedScreenState = kClientInfoScreen;
  // The models picked in counselling go into the session before the question about saving, so that
  // a Yes saves them too; the form that holds them is deleted afterwards.
  if (Screens.ScreenState == kCounsellingScreen && counselForm_) {
    counselForm_->ApplyChosenModels();
    State.SessionImage.DeviceCodes = counselForm_->FormDeviceCodes();
  }
  if (!ConfirmLeaveClient()) return;
  Screens.PreviousScreenState = Screens.ScreenState;
  ShowClientInfoScreen();
  UpdateScreenControls();
  UpdateMainCaption();
}

void TMainFrm::btn_counselClick() {
  if (DeviceBusy() || Screens.ScreenState == kCounsellingScreen) return;
  // A 1 left from an earlier read would send the next fitting request to counselling.
  Screens.AfterReadChoice = 0;
  Screens.RequestedScreenState = kCounsellingScreen;
  Screens.PreviousScreenState = Screens.ScreenState;
  QApplication::processEvents();
  // Validation matters only when leaving client information; from any other screen the first test
  // is enough. On the information screen a missing form counts as failed.
  if (Screens.ScreenState != kClientInfoScreen || (infoForm_ && infoForm_->ValidateClient())) {
    ShowCounsellingScreen();
    Screens.ScreenState = kCounsellingScreen;
    UpdateScreenControls();
    UpdateMainCaption();
    update();
    EnableCommands();
    // The menu bar is left unpainted by the screen change.
    tmr_menupaint->start();
  } else {
    Screens.RequestedScreenState = kRequestClientList;
  }
}

void TMainFrm::btn_fitClick(QObject*) {
  if (DeviceBusy()) return;
  // With the list open only the target is set. Closing the list leads to OpenSelectedClient, which
  // loads the client and then reads the devices for fitting.
  if (findForm_) {
    Screens.ScreenState = kFittingScreen;
    findForm_->close();
    return;
  }
  Screens.SkipDeviceStatus = false;
  if (Screens.ScreenState == kFittingScreen) return;
  Screens.AfterReadChoice = 0;
  Screens.RequestedScreenState = kFittingScreen;
  if (Screens.ScreenState == kClientInfoScreen) {
    Screens.PreviousScreenState = kClientInfoScreen;
    if (infoForm_ && !infoForm_->ValidateClient()) {
      Screens.RequestedScreenState = kClientInfoScreen;
      return;
    }
  }
  if (Screens.ScreenState == kCounsellingScreen) {
    ApplyCounsellingChoice();
    // The baselines are copied after the choice is applied, so a newly chosen device does not
    // itself appear as a change against them.
    State.BaselineParams = State.WorkParams;
    for (int side = 0; side < 2; ++side) State.BaselineDeviceCodes[side] = State.SessionImage.DeviceCodes[side];
    Screens.PreviousScreenState = Screens.ScreenState;
  }
  // The second function runs after the read, so the screen is built from fresh device data.
  // afterFittingRead_ is emptied as it is handed over, so a follow-up belongs to this request
  // alone; it runs whichever screen is chosen.
  StartDeviceJob([this] { ReadDevicesForFitting(); },
                 [this, after = std::exchange(afterFittingRead_, {})] {
                   if (Screens.AfterReadChoice == 1) {
                     Screens.AfterReadChoice = 0;
                     Screens.ScreenState = kFittingScreen;
                     GoToCounselling();
                   } else {
                     ShowFittingScreen();
                     UpdateScreenControls();
                     UpdateMainCaption();
                     State.UpdatingControls = false;
                     tmr_menupaint->start();
                   }
                   if (after) after();
                 });
}

void TMainFrm::btn_fit2Click() {
  if (findForm_) {
    Screens.ScreenState = kFittingScreen;
    findForm_->close();
    return;
  }
  // 255 gets past the test for being on the fitting screen already. From 3 the state becomes 255,
  // btn_fitClick reads the devices again, and ShowFittingScreen builds a new form and sets 3.
  if (Screens.ScreenState == kFittingScreen) Screens.ScreenState = kFittingAgain;
  btn_fitClick();
}

void TMainFrm::GoToCounselling() {
  // Only the fitting and information forms lead to the question; coming from elsewhere,
  // counselling opens directly.
  if ((fittingForm_ || infoForm_) && !ConfirmLeaveClient()) return;
  ShowCounsellingScreen();
  UpdateScreenControls();
  UpdateMainCaption();
  ShowSideSection(1);
}

// The same steps as btn_PIClick, but without the busy test and without noting requested and
// previous screens; the first start with an empty client table comes this way.
void TMainFrm::GoToClientInfo() {
  if (Screens.ScreenState == kCounsellingScreen && counselForm_) {
    counselForm_->ApplyChosenModels();
    State.SessionImage.DeviceCodes = counselForm_->FormDeviceCodes();
  }
  if (!ConfirmLeaveClient()) return;
  ShowClientInfoScreen();
  UpdateScreenControls();
  UpdateMainCaption();
  ShowSideSection(1);
}

void TMainFrm::ApplyCounsellingChoice() {
  if (!counselForm_) return;
  counselForm_->ApplyChosenModels();
  const auto& chosen = counselForm_->FormDeviceCodes();
  for (int side = 0; side < 2; ++side) {
    const TDeviceCodes& session = State.SessionImage.DeviceCodes[side];
    // Entries 1 and 2 of the codes decide whether it is another device; a difference in other
    // entries keeps the settings.
    if (chosen[side][2] != session[2] || chosen[side][1] != session[1]) {
      // Another device: nothing of the old one's settings applies.
      State.SideProducts[side].Reset();
      for (auto& memory : State.WorkParams[side]) memory.fill(-99);
      // The baseline is emptied alike, so the cleared settings do not differ from it.
      State.BaselineParams[side] = State.WorkParams[side];
    }
  }
  // Only after the loop: it compares against the old codes, and an earlier assignment would hide
  // every change of device.
  State.SessionImage.DeviceCodes = chosen;
  for (int side = 0; side < 2; ++side)
    State.ProductFormCode[side] = FeatureSwitches[43] ? chosen[side][1] : chosen[side][2];
}

void TMainFrm::btn_RcClick() {
  if (Screens.ScreenState == kCounsellingScreen && counselForm_) counselForm_->btn_RClick();
}
void TMainFrm::btn_LcClick() {
  if (Screens.ScreenState == kCounsellingScreen && counselForm_) counselForm_->btn_LClick();
}

void TMainFrm::OpenSelectedClient() {
  if (Screens.ProgramClosing) return;
  // The list has closed itself; it goes once its close has returned.
  if (findForm_) {
    ReleaseSideBarFrom(findForm_);
    pnl_screens->removeWidget(findForm_);
    // The pointer is cleared at once, while deleteLater leaves the object alive until the event
    // loop runs again, because its close may still be on the call stack.
    std::exchange(findForm_, nullptr)->deleteLater();
  }
  for (const char* n : {"mnu_exportall", "mnu_importall"})
    if (QAction* a = Action(n)) a->setVisible(false);
  // A new client has no stored session to load, so it goes straight to client information.
  if (Screens.NewClientPending) {
    QApplication::processEvents();
    CloseForm(infoForm_);
    ShowClientInfoScreen();
    if (Screens.PreviousScreenState != Screens.ScreenState) UpdateScreenControls();
    Screens.RequestedScreenState = Screens.ScreenState;
    ShowSideSection(1);
    return;
  }
  auto& clients = dm_->Table("newclient_");
  Screens.CurrentClientId = clients.IsEmpty() ? 0 : static_cast<int32_t>(clients["clientidno"].AsInteger());
  storage_->LocateCurrentSession();
  // Cleared before loading, so that nothing of the previous client remains where the stored
  // session has no value.
  ClearSessionData(State);
  LoadStoredSession();
  if (Screens.PreviousScreenState != Screens.ScreenState) UpdateScreenControls();
  // A form is reused, with just FormShow, when the screen has not changed and the form still
  // exists; otherwise it is built anew.
  switch (Screens.ScreenState) {
    case kClientInfoScreen:
      if (Screens.PreviousScreenState == kClientInfoScreen && infoForm_)
        infoForm_->FormShow();
      else
        ShowClientInfoScreen();
      ShowSideSection(1);
      break;
    case kCounsellingScreen:
      if (Screens.PreviousScreenState == kCounsellingScreen && counselForm_)
        counselForm_->FormShow();
      else
        ShowCounsellingScreen();
      break;
    case kFittingScreen:
      if (Screens.PreviousScreenState == kFittingScreen && fittingForm_) {
        fittingForm_->FormShow();
      } else {
        StartDeviceJob([this] { ReadDevicesForFitting(); },
                       [this] {
                         if (Screens.AfterReadChoice == 1) {
                           Screens.AfterReadChoice = 0;
                           Screens.ScreenState = kFittingScreen;
                           GoToCounselling();
                           return;
                         }
                         ShowFittingScreen();
                         FinishOpeningClient();
                       });
        // The device read finishes later and its second function calls FinishOpeningClient; going
        // on here would finish before the screen exists.
        return;
      }
      break;
    default: break;
  }
  FinishOpeningClient();
}

void TMainFrm::FinishOpeningClient() {
  Screens.RequestedScreenState = Screens.ScreenState;
  State.UpdatingControls = false;
  UpdateMainCaption();
  // From now on btn_findClick asks about unsaved changes, and the list can be cancelled.
  Screens.NoClientOpenedYet = false;
  if (fittingForm_) {
    State.UpdatingControls = true;
    fittingForm_->ShowPanelPage(0);
    State.UpdatingControls = false;
  }
  UpdateScreenControls();
}

void TMainFrm::SetModified(bool modified) {
  if (!modified) {
    State.SessionModified = State.SavePending = false;
    UpdateScreenControls();
    return;
  }
  // Done even when the session is already marked, so that a change always has a record to be
  // stored in.
  if (!State.SessionRecordReady) storage_->EnsureSessionRecord(false);
  // Further edits stop here and do not refresh the controls each time.
  if (State.SessionModified) return;
  State.SessionModified = true;
  State.SavePending = true;
  UpdateScreenControls();
}

std::string TMainFrm::MainCaption() const { return windowTitle().toStdString(); }

void TMainFrm::UpdateMainCaption() {
  static constexpr int kScreenNames[] = {27, 3, 4, 5, 215, 216, 217};
  QString caption = QString::fromStdString(texts_->GetLabelText(1));
  const QString user = qEnvironmentVariable("USER");
  if (!user.isEmpty()) caption += " [" + user + "]";
  const int state = Screens.ScreenState;
  // The range matches the label table: state 1 takes label 3 and state 3 takes label 5. States
  // such as 157 and 255 lie outside, so the caption then has no screen, client or date.
  if (state >= 0 && state <= 6) {
    caption += " - " + QString::fromStdString(texts_->GetLabelText(kScreenNames[state])) + ": " +
               QString::fromStdString(State.ClientDisplayName);
    if (!State.SessionDateText.empty()) caption += " " + QString::fromStdString(State.SessionDateText);
  }
  setWindowTitle(caption);
}

}  // namespace fitting::screens
