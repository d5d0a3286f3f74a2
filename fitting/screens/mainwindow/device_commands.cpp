// The main window's device commands. Reads, write-both and mute run their
// device work as one job of the device worker, so the window keeps painting
// and every other command returns at once until the job has ended.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QToolButton>
#include <QUrl>

#include <chrono>
#include <cstdio>

#include "com/registry.h"
#include "device_features.h"
#include "mainwindow/mainfrm.h"
#include "store/utilities.h"
#include "ui/message_box.h"
#include "ui/url_opener.h"

namespace fitting::screens {

namespace {

// Rethrowing is the way to get at the exception inside an exception_ptr. The pointer must not be
// null; StartDeviceJob tests it before calling.
QString ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

// Handlers may be called directly with no sender; a null sender matches no name.
bool Named(const QObject* sender, const char* name) { return sender && sender->objectName() == name; }

QString Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return QString::fromLatin1(text);
}

// Items the device commands need that no other part of the window makes:
// menu, object name, caption, checkable.
struct DeviceItem {
  const char* menu;
  const char* name;
  const char* text;
  bool checkable;
};
// The pmnu_ menus are not created here and must exist before BuildDeviceCommands runs. An item
// whose name is already taken is skipped, so it keeps the caption and the checkable state it was
// made with.
const DeviceItem kDeviceItems[] = {
    {"mnu_fittingtools", "readbothsides1", "Read both sides", false},
    {"mnu_fittingtools", "mnu_writebothmain", "Program both sides", false},
    {"mnu_fittingtools", "autofitbothsides1", "Autofit both sides", false},
    {"mnu_fittingtools", "mnu_AlwaysWrite", "Always write", true},
    {"mnu_fittingtools", "mnu_autoprogram", "Automatic programming", true},
    {"pmnu_fittingtools", "mnu_writeboth", "Program both sides", false},
    {"pmnu_fittingtools", "mnu_afboth", "Autofit both sides", false},
    {"pmnu_autofit", "mnu_Write2", "Always write", true},
};

// The autofit rule (its IDNO) of memories 0 to 3 for "Autofit All"; later
// memories take the first memory's rule.
constexpr int kAutofitAllRules[] = {0, 2, 3, 1};
// Memory 2 gives rule 3; memory 5 is past the table and gives rule 0, as does a negative index.
int AutofitAllRule(int memory) { return memory >= 0 && memory < 4 ? kAutofitAllRules[memory] : kAutofitAllRules[0]; }

}  // namespace

// Returns false when the worker is busy, and then neither function is called, so a caller that
// changed state beforehand must undo it itself. Otherwise the completion takes the indicator down
// first, so that the error box or the follow-up does not appear under a busy cursor. The follow-up
// is skipped when the job threw.
bool TMainFrm::StartDeviceJob(std::function<void()> job, std::function<void()> then) {
  if (worker_->Busy()) return false;
  waitIndicator_->ShowWaitIndicator();
  waitIndicator_->BusyCursor(true);
  return worker_->Start(std::move(job), [this, then = std::move(then)](std::exception_ptr error) {
    waitIndicator_->HideWaitIndicator();
    waitIndicator_->BusyCursor(false);
    if (error) {
      ui::MessDlg(ErrorText(error), ui::DialogType::Error, ui::mbOK);
      return;
    }
    if (then) then();
  });
}

// Wider than the worker's own state: a wait indicator put up by other code also holds the device
// commands back.
bool TMainFrm::DeviceBusy() const {
  return worker_->Busy() || (waitIndicator_ && waitIndicator_->WaitIndicatorShown());
}

// The host's clock is used when there is one. The fallback counts from an arbitrary start, so the
// values are good for differences only, not as a time of day.
double TMainFrm::DeviceClockSeconds() const {
  if (Link && Link->Host().clock) return Link->Host().clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs in a fixed order: menu, missing items, exclusive groups, then the connections, each step
// looking up by name what the earlier ones made. Call it once; a second call would connect the
// handlers again and one click would run a command twice.
void TMainFrm::BuildDeviceCommands() {
  if (!findChild<QMenu*>("mnu_fittingtools")) {
    auto* tools = new QMenu(this);
    tools->setObjectName("mnu_fittingtools");
  }
  for (const DeviceItem& item : kDeviceItems) {
    if (Action(item.name)) continue;
    QAction* a = findChild<QMenu*>(item.menu)->addAction(QString::fromUtf8(item.text));
    a->setObjectName(item.name);
    a->setCheckable(item.checkable);
  }
  // Always burn and always write are one choice in each menu.
  for (auto [burn, write] : {std::pair{"mnu_AlwaysBurn", "mnu_AlwaysWrite"}, std::pair{"mnu_Burn2", "mnu_Write2"}}) {
    // A QActionGroup is exclusive by default, so checking one item unchecks the other. The
    // Always... handlers count on this and set just their own item. The burn items are not in
    // kDeviceItems and must already exist here.
    auto* group = new QActionGroup(this);
    group->addAction(Action(burn));
    group->addAction(Action(write));
    // Makes sure that one item of each pair is checked from the start, with writing as the choice
    // when burning is not set.
    if (!Action(burn)->isChecked()) Action(write)->setChecked(true);
  }
  Action("mnu_autoprogram")->setChecked(State.AutoProgram);

  // Passes the button itself on as the sender, because several buttons share one handler that
  // tells them apart by object name or pointer.
  auto button = [this](const char* name, auto handler) {
    if (auto* b = findChild<QToolButton*>(name))
      connect(b, &QToolButton::clicked, this, [this, b, handler] { (this->*handler)(b); });
  };
  auto item = [this](const char* name, auto handler) {
    if (QAction* a = Action(name)) connect(a, &QAction::triggered, this, [this, a, handler] { (this->*handler)(a); });
  };
  // For handlers that need no sender. The same name may belong to a menu item, a button or both,
  // and each one found is connected.
  auto plain = [this](const char* name, void (TMainFrm::*handler)()) {
    if (QAction* a = Action(name)) connect(a, &QAction::triggered, this, handler);
    if (auto* b = findChild<QToolButton*>(name)) connect(b, &QToolButton::clicked, this, handler);
  };
  button("btn_read", &TMainFrm::btn_readClick);
  button("btn_Burn", &TMainFrm::mnu_writebothClick);
  button("btn_L", &TMainFrm::btn_RLClick);
  button("btn_R", &TMainFrm::btn_RLClick);
  for (const char* n : {"btn_Autofit", "btn_AFL", "btn_AFR"}) button(n, &TMainFrm::btn_AutofitClick);
  for (const char* n : {"mnu_writebothmain", "mnu_writeboth"}) item(n, &TMainFrm::mnu_writebothClick);
  for (const char* n : {"readbothsides1", "mnu_readboth"}) plain(n, &TMainFrm::mnu_readbothClick);
  for (const char* n : {"autofitbothsides1", "mnu_afboth"}) plain(n, &TMainFrm::mnu_afbothClick);
  for (const char* n : {"mnu_AlwaysBurn", "mnu_Burn2"}) plain(n, &TMainFrm::mnu_AlwaysBurnClick);
  for (const char* n : {"mnu_AlwaysWrite", "mnu_Write2"}) plain(n, &TMainFrm::mnu_AlwaysWriteClick);
  for (const char* n : {"mnu_hiprotest", "mnu_hiprotest2"}) plain(n, &TMainFrm::mnu_hiprotestClick);
  plain("mnu_autoprogram", &TMainFrm::mnu_autoprogramClick);
  plain("btn_muteL", &TMainFrm::btn_muteLClick);
  plain("btn_muteR", &TMainFrm::btn_muteRClick);
  plain("btn_viewboth", &TMainFrm::btn_viewbothClick);
  plain("btn_link", &TMainFrm::btn_linkClick);
  plain("btn_tones", &TMainFrm::btn_tonesClick);
}

// Starts a read according to the screen. From the client screen the fitting command does the work,
// from the fitting screen a device job does, and in counselling nothing is read. FinishRead closes
// the sequence, either here or when the asynchronous part has succeeded.
void TMainFrm::btn_readClick(QObject* sender) {
  if (DeviceBusy()) return;
  const double start = DeviceClockSeconds();
  State.ReadTiming.Reset(start);
  // The same handler serves the fit buttons; when one of them is the sender, the status step is
  // marked to be skipped. The fitting case below hands the flag on to ReadWithoutStatusWindow.
  Screens.SkipDeviceStatus = Named(sender, "btn_fit2") || Named(sender, "btn_fit");
  if (FeatureSwitches[40] && !SimulationMode() &&
      ui::MessDlg(QString::fromStdString(texts_->GetMessageText(5011)), ui::DialogType::Information, ui::mbYesNo) ==
          ui::mrNo)
    return;
  // Drops a continuation left by an earlier read, so that it cannot run with an old start time.
  afterFittingRead_ = {};
  switch (Screens.ScreenState) {
    case kCounsellingScreen:
      // Counselling reads nothing: only the previous read's choice counts.
      if (Screens.AfterReadChoice == 3) {
        ShowFittingScreen();
      } else if (Screens.AfterReadChoice == 1) {
        Screens.ScreenState = kFittingScreen;
        btn_counselClick();
      }
      break;
    case kClientInfoScreen:
      // The continuation is stored before the call because btn_fitClick may take it over. If it is
      // empty afterwards, the fitting command will run it when its read ends and this method must
      // leave. If it is still there, no read was started, and it is cleared so that FinishRead
      // runs once, below.
      afterFittingRead_ = [this, start] { FinishRead(start); };
      btn_fitClick(findChild<QToolButton*>("btn_read"));
      // The fitting command takes the rest with it when it starts its read.
      if (!afterFittingRead_) return;
      afterFittingRead_ = {};
      break;
    case kFittingScreen:
      // The form is closed before the read; on success btn_counselClick or ShowFittingScreen goes
      // on from there.
      CloseForm(fittingForm_);
      Action("mnu_dosimmode")->setChecked(false);
      State.ReadWithoutStatusWindow = Screens.SkipDeviceStatus;
      StartDeviceJob([this] { Link->ReadDevices(-1); },
                     [this, start] {
                       if (Screens.AfterReadChoice == 1)
                         btn_counselClick();
                       else
                         ShowFittingScreen();
                       FinishRead(start);
                     });
      // Leaves without reaching the FinishRead below, since the job has merely been started at
      // this point.
      return;
    default: break;
  }
  FinishRead(start);
}

// Clears the choice so that it does not steer the next read, then reports timings if a marker asks
// for them. The start value must come from DeviceClockSeconds, or the difference means nothing.
void TMainFrm::FinishRead(double start) {
  Screens.AfterReadChoice = 0;
  if (Marker("ShowTime.txt")) {
    const auto intervals = State.ReadTiming.Intervals();
    QString text;
    double sum = 0;
    // The list has 19 rows whatever was measured. With 12 intervals the last 7 rows read 0.000;
    // intervals past the nineteenth are left out of both the list and the sum.
    for (std::size_t i = 0; i < 19; ++i) {
      const double step = i < intervals.size() ? intervals[i] : 0.0;
      sum += step;
      text += Seconds(step) + "\r\n";
    }
    text += "\r\n" + Seconds(sum);
    QApplication::clipboard()->setText(text);
    const bool i2c = State.SideUsesI2C[0] || State.SideUsesI2C[1];
    ui::ShowMessage(QString(i2c ? "I2C :: " : "SDA :: ") + "Total time :: " + Seconds(sum) + " (sec)");
  }
  if (Marker("showreadtime"))
    ui::ShowMessage("Detect&Read took: " + QString::number(DeviceClockSeconds() - start) + " seconds.");
}

void TMainFrm::mnu_readbothClick() {
  if (DeviceBusy()) return;
  State.ReadTiming.Reset(DeviceClockSeconds());
  Action("mnu_dosimmode")->setChecked(false);
  // The status window then offers counselling with the fitting picture.
  Screens.AfterReadChoice = 99;
  // Unlike btn_readClick, this stays on the current screen and does not call FinishRead.
  StartDeviceJob([this] { Link->ReadDevices(-1); },
                 [this] {
                   const bool panels = fittingForm_ && (fittingForm_->SideTopPanel(0) || fittingForm_->SideTopPanel(1));
                   // The single-side layout is chosen only when switch 13 is on and neither side
                   // has a top panel yet. A missing fitting form counts as having no panels.
                   State.SingleSideLayout = FeatureSwitches[13] && !panels ? 1 : 0;
                   if (Screens.ScreenState == kFittingScreen && fittingForm_) fittingForm_->CreateSidePanels(255);
                   State.UpdatingControls = false;
                 });
}

// Programs both sides in one job with automatic programming forced on. The user's setting is saved
// first and put back by exactly one of two paths: the guard inside the job, or the last line when
// the job did not start.
void TMainFrm::mnu_writebothClick(QObject* sender) {
  if (DeviceBusy() || State.LinkedApplyInProgress) return;
  if (FeatureSwitches[40] && ui::MessDlg(QString::fromStdString(texts_->GetMessageText(5003)),
                                         ui::DialogType::Information, ui::mbYesNo) == ui::mrNo)
    return;
  // The top panels' write button writes the working memory; every other way burns.
  const bool burn = !Named(sender, "btn_write");
  const bool autoProgram = State.AutoProgram;
  State.UpdatingControls = true;
  State.AutoProgram = true;
  // Captures the saved value by copy, because it runs after this method has returned.
  auto restore = [this, autoProgram] {
    State.UpdatingControls = false;
    State.AutoProgram = autoProgram;
  };
  const bool started = StartDeviceJob([this, burn, restore] {
    // Automatic programming is the user's again however the job ends.
    struct Restore {
      std::function<void()> run;
      ~Restore() { run(); }
    } guard{restore};
    for (int side = 0; side < 2; ++side) {
      // Set again for each side, so the second side is written the same way as the first whatever
      // the first one's programming did to the flag.
      State.BurnFlag = burn;
      Link->ActivateSide(side);
      // A side that fails the check is skipped, and the other side is still programmed.
      if (!ConfirmSameProcessor(side)) continue;
      Link->ProgramSide(side);
    }
  });
  // Without a started job the guard does not exist, and UpdatingControls would stay true and keep
  // the controls locked out.
  if (!started) restore();
}

// The "SerialID" of a control memory; -1 when it has none.
static LONG SerialIdOf(IMemory* control) {
  com::ComPtr<IParameters> parameters;
  // A memory without parameters is treated like a missing one. Each failure ends in -1, which
  // ConfirmSameProcessor takes as nothing to compare.
  if (!control || FAILED(control->get_Parameters(parameters.Out())) || !parameters) return -1;
  com::Variant key = com::Variant::Str(u"SerialID");
  com::ComPtr<IParameter> item;
  LONG value = -1;
  if (FAILED(parameters->get_Item(&key, item.Out())) || !item || FAILED(item->get_Value(&value))) value = -1;
  com::TakeErrorDescription();
  return value;
}

// Activating a side initialises whatever processor is on it now, so one
// swapped in since the read would take the other's fitting: its serial id
// must still be the one read. A side that does not answer is left to the
// programming, which asks about it.
bool TMainFrm::ConfirmSameProcessor(int side) {
  // Each turn initialises the side and compares again, so a user who puts the right processor back
  // and chooses retry gets past the check. The loop ends on a match, on a missing answer or on
  // anything but retry.
  for (;;) {
    // Sides in another state, or a session with no programmer, have nothing to compare and pass.
    if (State.SideState[side] != 2 || !State.ActiveProgrammer) return true;
    const LONG read = SerialIdOf(State.InitMemoryImage(side).As<IMemory>().Get());
    if (read < 0) return true;
    com::ComPtr<IMemory> control;
    LONG second = 0;
    if (FAILED(State.ActiveProgrammer->Init(static_cast<EarConstants>(side), control.Out(), &second))) {
      com::TakeErrorDescription();
      return true;
    }
    const LONG now = SerialIdOf(control.Get());
    if (now < 0 || now == read) return true;
    ui::IUserMessages* messages = Link->Host().messages;
    // Message 37 is for the left side and 38 for the right. With no message host there is nobody
    // to ask, and the side is given up as if the user had cancelled.
    if (messages && messages->Message(37 + side, ui::DialogType::Confirmation, ui::mbRetryCancel) == ui::mrRetry) {
      Link->ActivateSide(side);
      continue;
    }
    // The side is dropped to state 0 and labelled as simulated. The false result makes the write
    // job pass over it.
    State.SideState[side] = 0;
    if (Link->Host().panels) Link->Host().panels->ShowSimulationLabel(side);
    return false;
  }
}

// The flag and the picture change at once, before the device work. LinkedApplyInProgress is tested
// as well as DeviceBusy, as in mnu_writebothClick.
void TMainFrm::MuteCommand(int side) {
  if (DeviceBusy() || State.LinkedApplyInProgress) return;
  State.SideMuted[side] = !State.SideMuted[side];
  // The first index is the side, the second the muted flag: muting the right side picks 17,
  // unmuting it 16.
  static constexpr int kPictures[2][2] = {{8, 9}, {16, 17}};  // unmuted, muted
  if (auto* b = findChild<QToolButton*>(side == 0 ? "btn_muteL" : "btn_muteR"))
    b->setProperty("imageIndex", kPictures[side][State.SideMuted[side] ? 1 : 0]);
  StartDeviceJob([this, side] {
    // Created inside the job so that it lives as long as the work that uses it; a local of
    // MuteCommand would be gone by then.
    device::DeviceFeatures features(*Link, nullptr);
    features.MuteSide(side);
  });
}

void TMainFrm::btn_muteLClick() { MuteCommand(0); }
void TMainFrm::btn_muteRClick() { MuteCommand(1); }

// Makes one side current. A sender other than btn_R, null included, means left. Both buttons must
// exist, as they are used without a test.
void TMainFrm::btn_RLClick(QObject* sender) {
  auto* left = findChild<QToolButton*>("btn_L");
  auto* right = findChild<QToolButton*>("btn_R");
  auto enableBoth = [&] {
    left->setEnabled(true);
    right->setEnabled(true);
  };
  const int side = sender == right ? 1 : 0;
  if (State.CurrentSide == side) {
    enableBoth();
    return;
  }
  try {
    const int leaving = State.CurrentSide;
    // Runs while CurrentSide still names the side being left, because it is that side's state that
    // decides whether the new one is activated.
    if (leaving < 2 && State.SideState[leaving] > 0 && State.SideState[leaving] != 2) Link->ActivateSide(side);
    State.CurrentSide = static_cast<uint8_t>(side);
    auto* clicked = side == 1 ? right : left;
    if (State.SingleSideLayout == 1) {
      clicked->setDown(true);
      if (clicked->isHidden()) clicked->show();
      if (auto* both = findChild<QToolButton*>("btn_viewboth"))
        both->setProperty("imageIndex", FeatureSwitches[36] ? 41 : 32);
    }
    // Both buttons stay off while the switch is under way, so it cannot be started again halfway.
    // Each way out, the exception path included, must call enableBoth.
    left->setEnabled(false);
    right->setEnabled(false);
    if (State.SingleSideLayout == 1 && fittingForm_) fittingForm_->PrepareResponseGraph(1, State.CurrentSide);
    // One side with a nonzero state is enough: states 0 and 2 add up to 2 and enable the write
    // commands.
    const bool anyDevice = State.SideState[0] + State.SideState[1] > 0;
    Action("mnu_writeboth")->setEnabled(anyDevice);
    for (const char* n : {"mnu_writebothmain", "btn_Burn", "btn_write"}) {
      if (QAction* a = Action(n); a && a->isVisible()) a->setEnabled(anyDevice);
      // Looks for all matches, since each side's top panel can have its own btn_write and a single
      // lookup would stop at the first.
      for (QWidget* w : findChildren<QWidget*>(n))
        if (w->isVisible()) w->setEnabled(anyDevice);
    }
    if (fittingForm_)
      if (QWidget* top = fittingForm_->SideTopPanel(State.CurrentSide))
        if (auto* expand = top->findChild<QWidget*>("cb_Exp"))
          expand->setEnabled(!(State.SideFitLocked[0] && State.SideFitLocked[1]));
    // Comes after CurrentSide has changed, because the btn_tones rule depends on it.
    EnableCommands();
  } catch (...) {
    enableBoth();
    throw;
  }
  enableBoth();
}

void TMainFrm::btn_viewbothClick() {
  auto* both = findChild<QToolButton*>("btn_viewboth");
  if (both) both->setEnabled(false);
  const uint8_t side = State.CurrentSide;
  // Puts the current side back and frees the button however the rebuild ends, an exception
  // included.
  struct Restore {
    TMainFrm* w;
    QToolButton* both;
    uint8_t side;
    ~Restore() {
      if (both) both->setEnabled(true);
      w->State.CurrentSide = side;
    }
  } restore{this, both, side};
  State.SingleSideLayout = State.SingleSideLayout == 1 ? 0 : 1;
  if (fittingForm_) fittingForm_->CreateSidePanels(255);
}

void TMainFrm::btn_linkClick() {
  State.SidesLinked = !State.SidesLinked;
  if (auto* b = findChild<QToolButton*>("btn_link")) b->setProperty("imageIndex", State.SidesLinked ? 29 : 10);
}

// Fits each memory of one side in turn, then returns to the memory that was shown. btn_Autofit
// goes to the command for both sides instead.
void TMainFrm::btn_AutofitClick(QObject* sender) {
  // Called, not clicked: a hidden or disabled item would not run.
  if (Named(sender, "btn_Autofit")) {
    mnu_afbothClick();
    return;
  }
  const int side = Named(sender, "btn_AFR") ? 1 : 0;
  // Makes the side current first, so that the lines below read that side's memory. It changes
  // nothing when the side is already current.
  btn_RLClick(findChild<QToolButton*>(side == 1 ? "btn_R" : "btn_L"));
  const bool linked = State.SidesLinked;
  State.SidesLinked = false;
  // Link state and deferral are put back on each way out, so a failed fit does not leave the sides
  // unlinked or later autofits deferred.
  struct Restore {
    TMainFrm* w;
    bool linked;
    ~Restore() {
      w->AutofitDeferred = false;
      w->State.SidesLinked = linked;
    }
  } restore{this, linked};
  const int current = State.CurrentSide;
  Link->TransferSessionParams(current, State.CurrentMemory[current], false, true);
  const int shown = State.CurrentMemory[current];
  // The bound is inclusive: a last index of 3 fits memories 0 to 3.
  for (int i = 0; i <= State.LastMemoryIndex[side]; ++i) {
    // Deferral is lifted for the shown memory alone. With memory 1 shown, 0, 2 and 3 run deferred
    // and 1 passes true to AutofitTo.
    AutofitDeferred = i != shown;
    State.CurrentMemory[side] = static_cast<int16_t>(i);
    Link->TransferSessionParams(side, i, true, true);
    if (fittingForm_) {
      fittingForm_->SelectAutofitRule(side, AutofitAllRule(i));
      fittingForm_->AutofitTo(side, {}, !AutofitDeferred);
    }
  }
  AutofitDeferred = false;
  // The loop has left the last memory selected, so the index, the session parameters and the rule
  // are all set back to the shown one.
  State.CurrentMemory[side] = static_cast<int16_t>(shown);
  Link->TransferSessionParams(side, shown, true, true);
  if (fittingForm_) fittingForm_->SelectAutofitRule(side, AutofitAllRule(shown));
  if (Undo) Undo->ShowProgramName();
}

// Fits both sides with the link off and painting suspended. Restore undoes these settings on each
// way out; without it an exception would leave the window frozen.
void TMainFrm::mnu_afbothClick() {
  const bool linked = State.SidesLinked;
  State.SidesLinked = false;
  setUpdatesEnabled(false);
  waitIndicator_->BusyCursor(true);
  SavedTargets = State.Targets;
  // When CurrentSide names neither single side, the right side is taken as the starting one and
  // stays current afterwards.
  const uint8_t start = State.CurrentSide < 2 ? State.CurrentSide : 1;
  struct Restore {
    TMainFrm* w;
    bool linked;
    uint8_t start;
    ~Restore() {
      w->waitIndicator_->BusyCursor(false);
      w->setUpdatesEnabled(true);
      w->State.SidesLinked = linked;
      w->State.CurrentSide = start;
    }
  } restore{this, linked, start};
  // The starting side goes last, so the window ends on it: a start of 0 gives the order 1, 0.
  // Sides without a product form code and locked sides are passed over.
  for (const uint8_t side : {static_cast<uint8_t>(start == 0 ? 1 : 0), start}) {
    State.CurrentSide = side;
    if (State.ProductFormCode[side] > 0 && !State.SideFitLocked[side] && fittingForm_) fittingForm_->FitToTargets(true);
  }
  // Set here as well as in Restore, because EnableCommands below reads the current side and
  // Restore runs after it.
  State.CurrentSide = start;
  SetModified(true);
  EnableCommands();
}

// Stores the checked state of mnu_AlwaysBurn, so callers must set the menu items first. A failed
// write is reported, but the choice still holds for this session.
void TMainFrm::StoreBurnAlways() {
  const std::u16string value = Action("mnu_AlwaysBurn")->isChecked() ? u"1" : u"0";
  if (com::reg::WriteString(HKEY_CURRENT_USER, u"Software\\QUORIX\\CommonConfig", u"BURNALWAYS", value) !=
      ERROR_SUCCESS)
    ui::ShowMessage("Error in Opening Created Key");
}

// The top panels' button is the one that writes without burning, so it is hidden while burning is
// the standing choice. Without a fitting form nothing happens.
void TMainFrm::ShowTopPanelWriteButtons(bool shown) {
  if (!fittingForm_) return;
  for (int side = 0; side < 2; ++side)
    if (QWidget* top = fittingForm_->SideTopPanel(side))
      if (auto* write = top->findChild<QWidget*>("btn_write")) write->setVisible(shown);
}

// Both menus are set so that they agree. In each pair the group unchecks the write item.
void TMainFrm::mnu_AlwaysBurnClick() {
  Action("mnu_AlwaysBurn")->setChecked(true);
  Action("mnu_Burn2")->setChecked(true);
  State.BurnFlag = true;
  StoreBurnAlways();
  ShowTopPanelWriteButtons(false);
}

void TMainFrm::mnu_AlwaysWriteClick() {
  Action("mnu_AlwaysWrite")->setChecked(true);
  Action("mnu_Write2")->setChecked(true);
  // Checking mnu_AlwaysWrite above has unchecked mnu_AlwaysBurn through their group, so this
  // stores 0.
  StoreBurnAlways();
  ShowTopPanelWriteButtons(true);
}

// A checkable item has already changed its state when triggered is sent, so copying that state is
// enough.
void TMainFrm::mnu_autoprogramClick() { State.AutoProgram = Action("mnu_autoprogram")->isChecked(); }

void TMainFrm::btn_tonesClick() {
  if (!fittingForm_) return;
  for (int side = 0; side < 2; ++side) {
    QWidget* top = fittingForm_->SideTopPanel(side);
    // A side can lack its panel or have it hidden; just the visible ones with the panel flag set
    // switch to the tone page.
    if (top && top->isVisible() && State.HX910Panels[side]) fittingForm_->ShowTonePage(side);
  }
}

void TMainFrm::mnu_hiprotestClick() {
  if (DeviceBusy() || State.UpdatingControls) return;
  // An empty path means that no program was found, and the command then ends without a message.
  const std::string program = store::FindHiProConfigProgram();
  if (!program.empty()) ui::OpenUrl(QUrl::fromLocalFile(QString::fromStdString(program)));
}

}  // namespace fitting::screens
