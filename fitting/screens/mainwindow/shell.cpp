// The main window's life beyond creation: showing, the first activation with
// the splash window and the first screen, its five timers, the skins, the
// side bar's place and the closing sequence.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QMenuBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

#include "client_finder.h"
#include "com/registry.h"
#include "counselling.h"
#include "dialogs/small_windows.h"
#include "mainwindow/mainfrm.h"
#include "mainwindow/sidebar/side_panel.h"
#include "patient_info.h"
#include "report_printing.h"
#include "session_state.h"
#include "store/utilities.h"
#include "ui/message_box.h"

namespace fitting::screens {
namespace fs = std::filesystem;

namespace {

// Runs the main window from its first showing to its end. BuildShell makes timers, choosers and
// replaceable hooks; showEvent then leads to FormShow, and the first activation to FormActivate,
// which shows the splash window and picks the first screen from the device serials, the client
// list or an empty client table. Closing goes through closeEvent: device work ends, FormCloseQuery
// settles unsaved changes, and FormClose releases what the window holds. ProgramClosing keeps
// these steps from asking twice, and UpdatingControls quiets handlers while code changes the
// controls.
QTimer* MakeTimer(QObject* owner, const char* name, int interval, bool enabled) {
  auto* t = new QTimer(owner);
  t->setObjectName(name);
  t->setInterval(interval);
  if (enabled) t->start();
  return t;
}

}  // namespace

void TMainFrm::BuildShell() {
  // Timer7 alone starts here; the others wait until something needs them. They repeat by nature,
  // so each handler stops its own timer.
  Timer1 = MakeTimer(this, "Timer1", 4000, false);
  Timer7 = MakeTimer(this, "Timer7", 1000, true);
  tmr_Hints = MakeTimer(this, "tmr_Hints", 500, false);
  tmr_menupaint = MakeTimer(this, "tmr_menupaint", 5, false);
  TMR_PostWrite = MakeTimer(this, "TMR_PostWrite", 1000, false);
  connect(Timer1, &QTimer::timeout, this, &TMainFrm::Timer1Timer);
  connect(Timer7, &QTimer::timeout, this, &TMainFrm::Timer7Timer);
  connect(tmr_Hints, &QTimer::timeout, this, &TMainFrm::tmr_HintsTimer);
  connect(tmr_menupaint, &QTimer::timeout, this, &TMainFrm::tmr_menupaintTimer);
  connect(TMR_PostWrite, &QTimer::timeout, this, &TMainFrm::TMR_PostWriteTimer);
  lu_skins = new QComboBox(pnl_top);
  lu_skins->setObjectName("lu_skins");
  lu_skins->hide();
  // Fires for changes made by code too, which is why lu_skinsChange tests UpdatingControls.
  connect(lu_skins, &QComboBox::currentTextChanged, this, [this] { lu_skinsChange(); });
  lu_adaption_level = new QComboBox(pnl_top);
  lu_adaption_level->setObjectName("lu_adaption_level");
  lu_adaption_level->hide();
  // Unlike a text change, activated comes only from the user's own choice, so filling this box
  // from code does not alter the session.
  connect(lu_adaption_level, &QComboBox::activated, this, [this](int i) { lu_adaption_levelCloseUp(i); });
  ExecDialog = [](QDialog& d) { return d.exec(); };
  // The start-up search needs the serial numbers before it goes on.
  ReadDevicesAtStart = [this] {
    // The wait makes the read blocking, so the serial numbers are there when the hook returns; a
    // job that was not started is not waited for.
    if (StartDeviceJob([this] { Link->ReadDevices(-1); })) WaitForDevice();
  };
  WaitForDeviceWork = [this] { WaitForDevice(); };
  BurnBothSides = [this] { mnu_writebothClick(Action("mnu_writeboth")); };
  // Set before the first skin is chosen, so that its style sheet reaches the window as well.
  Skins.afterChange = [this] { setStyleSheet(Skins.styleSheet); };
  // The skin the window is designed with, until the chooser picks another.
  Skins.SetGlobalSkin("Zest (internal)");
  // Hints follow the menu item; Qt has no switch of its own for them.
  qApp->installEventFilter(this);
  BuildShellMenus();
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the application, so returning true drops the tool tip of any widget; other
  // events pass on.
  if (event->type() == QEvent::ToolTip && !ShowHints) return true;
  return QMainWindow::eventFilter(watched, event);
}

void TMainFrm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Runs once. Spontaneous events come from the window system, such as restoring a minimised
  // window, and do not count as the first show.
  if (env_.activateOnShow && !shown_ && !event->spontaneous()) {
    shown_ = true;
    FormShow();
  }
}

bool TMainFrm::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // The first activation opens modal windows: it runs once the activation
  // itself is over.
  if (event->type() == QEvent::WindowActivate && env_.activateOnShow && !FirstActivationDone)
    QTimer::singleShot(0, this, [this] {
      // Tested again because several activations can be queued before the first of these calls
      // runs.
      if (!FirstActivationDone) FormActivate();
    });
  return handled;
}

void TMainFrm::closeEvent(QCloseEvent* event) {
  // Device work ends first; asked from inside it (a question it shows), the
  // close cannot wait and is refused.
  if (worker_->Busy()) {
    WaitForDeviceWork();
    if (worker_->Busy()) {
      event->ignore();
      return;
    }
  }
  // The questions come before FormClose, as nothing it releases can be brought back when the user
  // cancels.
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TMainFrm::FormShow() {
  if (QWidget* exp = Control("cb_Exp"))
    if (QWidget* fit = Control("btn_fit")) exp->move(fit->x(), exp->y());
  Action("mnu_webpage")->setVisible(true);
  resize(1024, 738);
  setMinimumSize(1024, 738);
  Action("mnu_help")->setVisible(false);
  Action("mnu_expcontrols")->setChecked(false);
  if (QWidget* burn = Control("btn_Burn")) burn->hide();
  if (FeatureSwitches[84]) {
    Action("mnu_BurnWrite")->setVisible(true);
    const std::u16string key = u"Software\\QUORIX\\CommonConfig";
    com::reg::Key::Create(HKEY_CURRENT_USER, key);
    // A missing value leaves the menu items as they are. A number of 1 checks the burn items and
    // any other, such as 0 or 2, the write items; spaces around it are ignored.
    if (const auto text = com::reg::ReadString(HKEY_CURRENT_USER, key, u"BURNALWAYS")) {
      const QString value = QString::fromStdU16String(*text);
      bool number = false;
      const int burn = value.trimmed().toInt(&number);
      if (!number) {
        // The window still shows; the user learns the setting is unusable.
        ui::MessDlg("'" + value + "' is not a valid integer value", ui::DialogType::Error, ui::mbOK);
      } else {
        for (const char* n : {"mnu_AlwaysBurn", "mnu_Burn2"}) Action(n)->setChecked(burn == 1);
        for (const char* n : {"mnu_AlwaysWrite", "mnu_Write2"}) Action(n)->setChecked(burn != 1);
      }
    }
  }
  // With the error code, a path that cannot be examined counts as no file instead of throwing, and
  // the menu item stays hidden.
  std::error_code ec;
  const fs::path remote = RemoteSupportProgram();
  Action("mnu_TV")->setVisible(!remote.empty() && fs::is_regular_file(remote, ec));
  Action("mnu_TV")->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12));
  const bool scope = fs::is_regular_file(BinFolder() / "scopeview", ec);
  for (const char* n : {"mnu_scopeview", "mnu_scopeview2"}) Action(n)->setVisible(scope);
  State.SavePending = true;
  EnableCommands();
}

void TMainFrm::FormActivate() {
  if (FirstActivationDone) return;
  std::error_code ec;
  const bool skins = FeatureSwitches[38] && fs::exists(ExePath / "skins", ec);
  lu_skins->setVisible(skins);
  if (skins) FillSkinList();
  // Set before the splash window, whose own event loop lets the main window be activated again;
  // the start would otherwise run a second time inside itself.
  FirstActivationDone = true;
  State.UpdatingControls = true;

  auto* splash = new TSplashFrm(*texts_, this);
  SplashFrm = splash;
  Timer1->setInterval(4000);
  // Started before ExecDialog, which blocks until the splash window closes; Timer1Timer closes it
  // after 4000 ms if nothing did so earlier.
  Timer1->start();
  ExecDialog(*splash);
  if (SplashFrm) SplashFrm->close();

  const std::string version = store::ProgramVersion();
  VersionText = store::GetVersionText(version, FeatureSwitches[39]);
  VersionShort = store::GetVersion3(version);
  VersionFull = store::GetVersion4(version);
  Screens.VersionText = VersionText;
  // 255 equals no real screen, so no navigation handler takes its screen for already open.
  Screens.ScreenState = kFittingAgain;

  if (!dm_->Table("newclient_").IsEmpty()) {
    // The serial search runs only with switch 48. When it finds a client the session is already
    // loaded and fitting opens directly; otherwise the user picks from the list.
    if (FeatureSwitches[48] && FindClientByDeviceSerials())
      ShowFittingScreen();
    else
      btn_findClick();
  } else {
    Screens.ScreenState = kClientInfoScreen;
    GoToClientInfo();
    QApplication::processEvents();
    // A first start counts as a new session, so closing asks to keep it.
    State.SessionModified = true;
    Screens.NoClientOpenedYet = false;
  }
  State.UpdatingControls = false;
  if (FeatureSwitches[50] && dm_->HasTable("taccount_")) {
    auto& account = dm_->Table("taccount_");
    // The tests stop at the first that holds, so the name is read only from an open table with a
    // record.
    if (!account.Active() || account.IsEmpty() || account["accountname"].AsString().empty()) mnu_company_ctClick();
  }
  FirstActivationEnded = true;
}

// Looks for the stored session of the connected devices and, on success, loads it with its client.
// Returns false, leaving the current session data uncleared, when a client was opened before or
// nothing matches.
bool TMainFrm::FindClientByDeviceSerials() {
  if (!Screens.NoClientOpenedYet) return false;
  // A cursor of its own lets the search change index and drop master link and range without moving
  // clientdata_, which the screens use.
  auto copy = store::Dataset::CloneCursor(dm_->Table("clientdata_"), "serialsearch");
  copy->ClearMaster();
  copy->CancelRange();
  ReadDevicesAtStart();
  // A blank scratch area reads as "0": that is no serial number, and every
  // blank processor would match every session stored with it.
  auto serial = [](const std::string& s) { return store::RemoveSerialDash(s) == "0" ? std::string() : s; };
  const std::string left = serial(State.SerialNoL), right = serial(State.SerialNoR);
  bool found = false;
  if (!left.empty()) {
    // The index is set first, as FindKey searches by it. With left 123 and right 456 the search
    // tries 123, then 456, both in lserialno; rserialno serves only when the left number is blank.
    copy->SetIndexFieldNames("lserialno");
    found = copy->FindKey({store::RemoveSerialDash(left)});
    // As the search always did: the right number among the left ones.
    if (!found && !right.empty()) found = copy->FindKey({store::RemoveSerialDash(right)});
  } else if (!right.empty()) {
    copy->SetIndexFieldNames("rserialno");
    found = copy->FindKey({store::RemoveSerialDash(right)});
  }
  double session = 0;
  int32_t client = 0;
  if (found) {
    // Client and session time are taken out while the cursor still stands on the hit, before the
    // copy is released.
    client = static_cast<int32_t>((*copy)["clientidno"].AsInteger());
    session = (*copy)["sessdate_asfloat"].AsFloat();
    // The session counts only if its client still exists; Locate also moves newclient_ to that
    // client.
    found = dm_->Table("newclient_").Locate("clientidno", {client});
  }
  waitIndicator_->HideWaitIndicator();
  copy.reset();
  if (!found) return false;
  Screens.CurrentClientId = client;
  State.LastSessionTime = session;
  storage_->LocateCurrentSession();
  // From here to LoadStoredSession the old session is wiped: image, working and baseline values,
  // second view and audiogram rows. Loading must come last, or the wiping would take the loaded
  // data with it.
  State.SessionRecordReady = false;
  State.SessionImage = TSessionImage{};
  for (auto& side : State.WorkParams)
    for (auto& memory : side) memory.fill(-99);
  for (auto& side : State.BaselineParams)
    for (auto& memory : side) memory.fill(0);
  for (int side = 0; side < 2; ++side) {
    State.ViewSet2Active[side] = false;
    State.ViewSet2Stored[side].fill(false);
    ClearAudiogramRows(State, side, 0);
  }
  LoadStoredSession();
  return true;
}

void TMainFrm::FillSkinList() {
  // Clearing and filling the box changes its text; the flag keeps lu_skinsChange from switching
  // skins for each step.
  State.UpdatingControls = true;
  Skins.skinFolder = ExePath / "skins";
  const QStringList names = Skins.AvailableSkins();
  // front() needs at least one name in the list.
  Skins.SetGlobalSkin(names.front());
  lu_skins->clear();
  lu_skins->addItems(names);
  State.UpdatingControls = false;
}

void TMainFrm::lu_skinsChange() {
  if (State.UpdatingControls) return;
  Skins.SetGlobalSkin(lu_skins->currentText());
}

// The list position is shifted by two: entry 0 is stored as level 2 and entry 3 as level 5. The
// targets are redrawn from the new word.
void TMainFrm::lu_adaption_levelCloseUp(int index) {
  // The adaption level is the session word at 226.
  State.SessionImage.ClientFlags = AdaptionLevelWord(State.SessionImage.ClientFlags, index + 2);
  RedrawTargets(true);
}

void TMainFrm::mnu_fact_defaultsClick(QObject* sender) {
  MemsBothRequest = true;
  // The mode holds only during the ManageMemories call and is dropped right after it. Without a
  // sender, or from another menu item, it stays false.
  FactoryDefaultsMode = sender && (sender == Action("mnu_fact_defaults") || sender == Action("mnu_fact_defs2"));
  // Without a chosen side (no device and no model) there is nothing to manage.
  if (fittingForm_ && State.CurrentSide < 2) fittingForm_->ManageMemories(State.CurrentSide);
  FactoryDefaultsMode = false;
}

void TMainFrm::Timer1Timer() {
  Timer1->stop();
  if (SplashFrm) SplashFrm->close();
}

void TMainFrm::Timer7Timer() {
  // A set flag buys one more interval: the first tick clears it and leaves the cursor alone, the
  // next one, a second later, stops the timer and restores the cursor.
  if (Timer7KeepCursor) {
    Timer7KeepCursor = false;
    return;
  }
  // Override cursors are stacked, so they are taken off until none is left; a single restore could
  // leave a waiting cursor behind.
  Timer7->stop();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  unsetCursor();
}

void TMainFrm::tmr_HintsTimer() {
  // Read when the timer fires, half a second after StartHintTimer, so the menu item's new state is
  // what counts.
  ShowHints = Action("mnu_hints")->isChecked();
  tmr_Hints->stop();
}

void TMainFrm::StartHintTimer() { tmr_Hints->start(); }

void TMainFrm::tmr_menupaintTimer() {
  tmr_menupaint->stop();
  menuBar()->repaint();
}

void TMainFrm::TMR_PostWriteTimer() { TMR_PostWrite->stop(); }

bool TMainFrm::FormCloseQuery() {
  // The flag already up means that the close was agreed to, so no question comes twice.
  if (Screens.ProgramClosing) return true;
  // Up before the question, so that a No skips the reload in ConfirmLeaveClient; a refusal takes
  // it down again.
  Screens.ProgramClosing = true;
  const bool allowed = ConfirmLeaveClient();
  Screens.ProgramClosing = allowed;
  if (allowed) SaveAndCloseCommand(nullptr);
  return allowed;
}

// Serves the exit button and FormCloseQuery. From the button it saves, offers to burn, asks
// whether to leave and calls close(), which comes back here with ProgramClosing up and skips that
// last part.
void TMainFrm::SaveAndCloseCommand(QObject*) {
  QWidget* button = Control("btn_save_n_exit");
  if (button) button->setEnabled(false);
  if (State.SavePending) {
    QApplication::processEvents();
    SaveCommand();
    State.SavePending = State.SessionModified;
  }
  for (int side = 0; side < 2; ++side)
    if (State.SideState[side] > 0 && State.UnburnedChanges[side] > 0) {
      if (ui::MessDlg(QString::fromStdString(texts_->GetMessageText(2231)), ui::DialogType::Confirmation,
                      ui::mbYesNo) == ui::mrYes) {
        QApplication::processEvents();
        if (BurnBothSides) BurnBothSides();
        QApplication::processEvents();
      }
      // One question covers both sides, since BurnBothSides handles them together.
      break;
    }
  if (!Screens.ProgramClosing) {
    // A session still modified after the save keeps the window open without asking further.
    const bool stay = State.SessionModified || ui::MessDlg(QString::fromStdString(texts_->GetMessageText(2232)),
                                                           ui::DialogType::Confirmation, ui::mbYesNo) != ui::mrYes;
    if (stay) {
      if (button) button->setEnabled(true);
      return;
    }
    // Zeroed so that the second pass, started by close(), does not offer to burn again.
    State.UnburnedChanges = {0, 0};
    QApplication::processEvents();
    close();
  }
  QApplication::processEvents();
}

void TMainFrm::FormClose() {
  hide();
  Screens.ProgramClosing = true;
  State.ProgramClosing = true;
  State.UpdatingControls = true;
  // Nothing may be released under device work still running.
  WaitForDeviceWork();
  Timer1->stop();
  // The forms go before the objects they work with, such as the device link's programmer, the side
  // libraries and the products.
  CloseForm(counselForm_);
  CloseForm(fittingForm_);
  if (findForm_) {
    // The side bar is taken out of the list first, because it is still closed properly below.
    ReleaseSideBarFrom(findForm_);
    CloseForm(std::exchange(findForm_, nullptr));
  }
  if (sideBar_) sideBar_->FormClose();
  CloseForm(infoForm_);
  if (Link) Link->CloseProgrammer(false);
  waitIndicator_->HideWaitIndicator();
  for (int side = 0; side < 2; ++side) {
    State.ReleaseSideImages(side);
    for (int m = 0; m < kImageMemories; ++m) State.ReadMemoryImage(side, m).Reset();
  }
  State.CoreObject.Reset();
  for (auto& library : State.SideLibraries) library.Reset();
  for (auto& product : State.SideProducts) product.Reset();
  State.ActiveProgrammer.Reset();
  State.Texts = {};
  print_.reset();
  // Every change was saved as it was made: the files are not written here.
  for (const char* t : {"clientdata_", "newclient_"})
    if (dm_->HasTable(t) && dm_->Table(t).Active()) {
      auto& table = dm_->Table(t);
      // An open edit is dropped before the table is emptied in memory.
      if (table.State() != store::DatasetState::Browse) table.Cancel();
      table.EmptyDataSet();
    }
  QApplication::processEvents();
}

void TMainFrm::SelectSide(int side) {
  // click() acts like the user's own press, so the button's handler runs, and a disabled button
  // does nothing.
  if (auto* b = findChild<QToolButton*>(side == 0 ? "btn_L" : "btn_R")) b->click();
}

Tfrm_SidePanel2* TMainFrm::SideBar() {
  // Made at first use and kept; the screens pass this one bar between them.
  if (!sideBar_) sideBar_ = new Tfrm_SidePanel2(*this, *pauser);
  return sideBar_;
}

void TMainFrm::PlaceSideBar() {
  Tfrm_SidePanel2* bar = SideBar();
  if (bar->parentWidget() == pnl_sidebar) return;
  // Asked before setParent, which hides a widget as part of the move; afterwards the answer would
  // always be yes. A bar that was visible is only moved and shown, without a new FormShow.
  const bool hidden = bar->isHidden();
  bar->setParent(pnl_sidebar);
  bar->move(0, 0);
  bar->show();
  if (hidden) bar->FormShow();
}

void TMainFrm::ShowSideSection(int kind) { SideBar()->ShowSection(kind); }

// The client list holds the side bar while it is shown; it must not take it
// along when it goes.
void TMainFrm::ReleaseSideBarFrom(QWidget* form) {
  // Acts only when the bar really sits inside this form, at any depth.
  if (form && sideBar_ && form->isAncestorOf(sideBar_)) sideBar_->FormClose();
}

// isHidden tells whether the panel itself was hidden; isVisible would also be false while the main
// window is not shown.
bool TMainFrm::SideBarVisible() const { return pnl_sidebar && !pnl_sidebar->isHidden(); }

// Lends the bar to another parent, such as the client list. It must be shown again because
// setParent hides it; PlaceSideBar later fetches it back.
QWidget* TMainFrm::SidePanel(QWidget* parent) {
  Tfrm_SidePanel2* bar = SideBar();
  bar->setParent(parent);
  bar->show();
  bar->FormShow();
  return bar;
}

}  // namespace fitting::screens
