// The main window's commands on the client and the session: add, save,
// cancel, delete, print, the journal and exit. The client screens and the
// session storage do the work; these decide the order, the questions and the
// screen shown afterwards.
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>

#include "client_finder.h"
#include "counselling.h"
#include "journal.h"
#include "mainwindow/mainfrm.h"
#include "patient_info.h"
#include "session_state.h"
#include "store/utilities.h"
#include "ui/message_box.h"

namespace fitting::screens {

namespace {

void ShowError(const std::exception& e) { ui::MessDlg(QString::fromUtf8(e.what()), ui::DialogType::Error, ui::mbOK); }

}  // namespace

// Returns false only for a stored session with a refused value; other exceptions pass to the
// caller. The earlier refusal is forgotten first, so RefusalTold is set afterwards only if this
// load was refused.
bool TMainFrm::LoadStoredSession() {
  Screens.RefusalTold.reset();
  try {
    storage_->LoadSession(true);
    return true;
  } catch (const SessionValueError& e) {
    // Clearing comes before the name is set from the client row, so the name survives although the
    // session's data does not.
    ClearSessionData(State);
    auto& clients = dm_->Table("newclient_");
    if (!clients.IsEmpty())
      State.ClientDisplayName = clients["lastname"].AsString() + ", " + clients["firstname"].AsString();
    auto& sessions = dm_->Table("clientdata_");
    // Keeps the refused session's client id and date as a pair, with 0 for an empty table, before
    // the error box opens.
    Screens.RefusalTold = {static_cast<int32_t>(clients.IsEmpty() ? 0 : clients["clientidno"].AsInteger()),
                           sessions.IsEmpty() ? 0.0 : sessions["sessdate_asfloat"].AsFloat()};
    ShowError(e);
    return false;
  }
}

int TMainFrm::Ask(int messageId) {
  return ui::MessDlg(QString::fromStdString(texts_->GetMessageText(messageId)), ui::DialogType::Confirmation,
                     ui::mbYesNo);
}

// The client screens hand the command to their form; elsewhere it marks the session as changed or
// opens a record for it. Nothing happens while the device is busy.
void TMainFrm::AddCommand() {
  if (DeviceBusy()) return;
  switch (Screens.ScreenState) {
    case kClientInfoScreen:
      if (infoForm_) {
        infoForm_->btn_addClick();
      } else {
        // No form to take the new client yet: the first start's empty table.
        auto& clients = dm_->Table("newclient_");
        // The row is posted before its id is read. NewClientPending then makes CancelCommand ask
        // about the new client until a save clears it.
        clients.Insert();
        clients.Post();
        Screens.CurrentClientId = static_cast<int32_t>(clients["clientidno"].AsInteger());
        Screens.NewClientPending = true;
        ClearSessionData(State);
        SetModified(true);
      }
      break;
    case clients::kClientListScreen:
      if (findForm_) findForm_->btn_newClick();
      break;
    default:
      // With a session record already ready, adding again on this screen makes no second one.
      if (Screens.ScreenState == kCounsellingScreen && !State.SessionRecordReady) {
        storage_->EnsureSessionRecord(false);
        State.SessionModified = State.SavePending = true;
      }
      if (Screens.ScreenState != kCounsellingScreen && Screens.ScreenState != 2) {
        State.SessionModified = State.SavePending = true;
        State.UpdatingControls = false;
        auto& orders = dm_->Table("tworkorder_");
        // An inactive order table is skipped, but the session still counts as modified.
        if (orders.Active()) {
          orders.Insert();
          orders.Post();
        }
        State.UpdatingControls = true;
      }
      State.UpdatingControls = false;
      break;
  }
  UpdateScreenControls();
}

// The order matters: the screen's input is taken over first, then the working values go into the
// session image, open rows are posted and the session is saved. The modified flags fall only after
// all of that succeeded.
void TMainFrm::SaveCommand() {
  if (DeviceBusy()) return;
  const int state = Screens.ScreenState;
  if (state == kCounsellingScreen) {
    ApplyCounsellingChoice();
  } else if (state == kClientInfoScreen) {
    // Failed validation leaves before any table or flag is touched.
    if (infoForm_ && !infoForm_->ValidateClient()) return;
    auto& sessions = dm_->Table("clientdata_");
    if (!sessions.IsEmpty()) {
      State.SerialNoL = store::InsertSerialDash(sessions["lserialno"].AsString(), State.CompanyIdNo);
      State.SerialNoR = store::InsertSerialDash(sessions["rserialno"].AsString(), State.CompanyIdNo);
    }
  }
  Screens.NewClientPending = false;
  if (state == kClientInfoScreen || state == kCounsellingScreen || state == kFittingScreen)
    State.SessionImage.MemoryParams = State.WorkParams;
  try {
    if (state >= 0 && state <= 3) {
      for (const char* t : {"newclient_", "clientdata_"}) {
        // Only a table still being edited or inserted into is posted, so SaveSession doesn't run
        // with a row half entered.
        auto& table = dm_->Table(t);
        if (table.State() != store::DatasetState::Browse) table.Post();
      }
      storage_->SaveSession();
    }
    if (State.SessionRecordReady) {
      // The sitting's later changes go into the same session row.
      auto& sessions = dm_->Table("clientdata_");
      sessions.Edit();
      sessions.Set("MRFlag", true);
      sessions.Post();
      dm_->SaveTable(sessions);
    }
  } catch (const store::StoreConflict& e) {
    // The rows another program changed were read again: show them.
    ShowError(e);
    if (state == kClientInfoScreen && infoForm_) infoForm_->LoadFields();
    return;
  } catch (const std::exception& e) {
    // The session stays modified, so nothing counts as saved.
    ShowError(e);
    return;
  }
  State.SessionModified = State.SavePending = false;
  // Lowered after the save, so the next add on the counselling screen ensures a record again.
  State.SessionRecordReady = false;
  UpdateScreenControls();
  if (state == kClientInfoScreen && infoForm_)
    infoForm_->btn_delete_session->setEnabled(!dm_->Table("clientdata_").IsEmpty());
}

// `ask` covers only the first question; the one about a pending new client is asked in any case.
// UpdatingControls is raised for the whole run, so each return after that point has to lower it.
void TMainFrm::CancelCommand(bool ask) {
  if (DeviceBusy() || Screens.ProgramClosing) return;
  if (ask && Ask(2) == ui::mrNo) return;
  State.UpdatingControls = true;
  auto& clients = dm_->Table("newclient_");
  if (clients.State() != store::DatasetState::Browse) clients.Cancel();
  if (Screens.NewClientPending) {
    // Any answer but yes stops here, with the client still pending.
    if (Ask(11) != ui::mrYes) {
      State.UpdatingControls = false;
      return;
    }
    dm_->LoadClientTables();
    State.SessionModified = State.SavePending = false;
    Screens.ScreenState = clients::kClientListScreen;
    CloseScreens(-99);
    Screens.NewClientPending = false;
    btn_findClick();
    State.UpdatingControls = false;
    return;
  }
  // The id is noted before the tables are read again, because the reload can move the current row;
  // Locate then returns to the same client. An id of 0 means there is none to look for.
  Screens.CurrentClientId = clients.IsEmpty() ? 0 : static_cast<int32_t>(clients["clientidno"].AsInteger());
  dm_->LoadClientTables();
  if (Screens.CurrentClientId != 0) clients.Locate("clientidno", {Screens.CurrentClientId});
  storage_->LocateCurrentSession();
  // Cleared before loading so that no unsaved value mixes with the stored ones. Without a stored
  // session, or with a refused one, the data stays cleared and the cancel goes on.
  ClearSessionData(State);
  if (!dm_->Table("clientdata_").IsEmpty()) LoadStoredSession();
  State.SessionModified = State.SavePending = false;

  // Painting stays off while the screen is refilled, so half-updated states don't flicker. A
  // return added below must turn it on again.
  setUpdatesEnabled(false);
  UpdateScreenControls();
  // A second cancel while the screen shows the stored session again does nothing.
  Screens.ProgramClosing = true;
  switch (Screens.ScreenState) {
    case kClientInfoScreen:
      if (infoForm_) {
        infoForm_->ShowSession(true);
        infoForm_->ShowProductNames();
      }
      break;
    case kCounsellingScreen:
      if (counselForm_) counselForm_->FormShow();
      break;
    case kFittingScreen:
      if (fittingForm_) fittingForm_->FormShow();
      break;
    default: break;
  }
  Screens.ProgramClosing = false;
  State.UpdatingControls = false;
  UpdateMainCaption();
  setUpdatesEnabled(true);
  // repaint draws at once, where update would wait for the event loop.
  pnl_top->repaint();
}

// Acts only on the client info and client list screens, and only once their form exists.
void TMainFrm::btn_deleteClick() {
  if (DeviceBusy()) return;
  if (Screens.ScreenState == kClientInfoScreen && infoForm_) {
    infoForm_->btn_deleteClick();
    UpdateScreenControls();
    UpdateMainCaption();
  } else if (Screens.ScreenState == clients::kClientListScreen && findForm_) {
    findForm_->btn_deleteClick();
    EnableCommands();
    UpdateMainCaption();
  }
}

void TMainFrm::mnu_delete_patientClick() {
  if (Ask(89) == ui::mrNo) return;
  try {
    dm_->DeleteCurrentClient();
  } catch (const std::exception& e) {
    ShowError(e);
  }
  auto& clients = dm_->Table("newclient_");
  // Runs after a failed deletion too. The menu item goes grey once the last client is gone.
  clients.First();
  if (QAction* a = Action("mnu_delete_patient")) a->setEnabled(!clients.IsEmpty());
}

void TMainFrm::PrintCommand() {
  // Set at every print, so the print code works from the screen shown now.
  print_->Host().sources.screenState = Screens.ScreenState;
  print_->btn_printClick();
  QApplication::processEvents();
}

// Unlike OpenJournal, this refuses while the device is busy and refreshes the controls afterwards,
// while UpdatingControls is still raised.
void TMainFrm::JournalCommand() {
  if (DeviceBusy()) return;
  State.UpdatingControls = true;
  clients::ShowPatientJournal(*clientScreens_, this);
  UpdateScreenControls();
  State.UpdatingControls = false;
}

void TMainFrm::OpenJournal() {
  State.UpdatingControls = true;
  clients::ShowPatientJournal(*clientScreens_, this);
  State.UpdatingControls = false;
}

void TMainFrm::Exit1Click() {
  // Must come before close(), which delivers the close event before it returns; its handler could
  // not see the request otherwise.
  ExitRequested = true;
  close();
}

// One name can belong to a tool button, an action or both, and a missing one is skipped silently.
// Call this once, after the controls exist: earlier nothing is found, and a second call would run
// each handler twice per click.
void TMainFrm::BuildClientCommands() {
  auto bind = [this](const char* name, void (TMainFrm::*handler)()) {
    if (auto* b = findChild<QToolButton*>(name)) connect(b, &QToolButton::clicked, this, handler);
    if (QAction* a = Action(name)) connect(a, &QAction::triggered, this, handler);
  };
  bind("btn_delete", &TMainFrm::btn_deleteClick);
  bind("btn_journal", &TMainFrm::JournalCommand);
  bind("mnu_delete_patient", &TMainFrm::mnu_delete_patientClick);
  bind("mnu_save", &TMainFrm::SaveCommand);
  bind("mnu_Print", &TMainFrm::PrintCommand);
}

}  // namespace fitting::screens
