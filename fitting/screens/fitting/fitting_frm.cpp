/*
 * Runs the fitting screen, where each side (0 left, 1 right, 255 for both) has a top panel with
 * chart and buttons and, below it, a control panel for its product. The constructor connects the
 * fitting engines and takes over the window's panel slot and undo hook, which the destructor gives
 * back. FormShow leads to CreateSidePanels, which rebuilds the sides, runs pending quick fits and
 * picks the current side. An autofit goes from AutofitTo to FitToTargets, which changes the work
 * values and then sends them to the device or the session. Device commands block until they are
 * done, and UpdatingControls and UndoSuppressed mark changes the screen makes itself.
 */
#include "fitting/fitting_frm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "audiogram_chart.h"
#include "dialogs/fitwiz.h"
#include "dialogs/memories_manager.h"
#include "fitting/internal/on_exit.h"
#include "fitting/internal/picture_box.h"
#include "fitting/top_panel.h"
#include "mainwindow/mainfrm.h"
#include "product_calls.h"
#include "texts/translate_form.h"
#include "ui/controls.h"
#include "ui/message_box.h"
#include "ui/screen_scaling.h"
#include "wizard_params.h"

namespace fitting::screens {

namespace {

// The program's main window as the screen's host.
class MainWindowHost final : public FittingHost {
 public:
  // The base gets the window's own fields, so the host must not outlive the window.
  explicit MainWindowHost(TMainFrm& m)
      : FittingHost({m.State,
                     m.Link,
                     m.Undo,
                     m.Screens,
                     m.FeatureSwitches,
                     m.LangIdNo,
                     m.Programmer,
                     m.CodeColors,
                     m.SideFillColors,
                     m.SideBackColors,
                     m.GainAxisMin,
                     m.GainAxisMax,
                     m.OutputAxisMin,
                     m.OutputAxisMax,
                     m.AudiogramAxisMin,
                     m.AudiogramAxisMax,
                     m.RedoOption,
                     m.MainDesignWidth,
                     m.MainDesignHeight,
                     m.TargetRuleItems}),
        m_(m) {}
  ui::MainWindowServices& Services() override { return m_; }
  store::Tdm& dm() override { return m_.dm(); }
  texts::Texts& Texts() override { return m_.Texts(); }
  SessionStorage& Storage() override { return m_.Storage(); }
  QWidget* Control(const char* name) const override { return m_.Control(name); }
  QAction* Action(const char* name) const override { return m_.Action(name); }
  QSize size() const override { return m_.size(); }
  ui::ISidePanelsHost*& SidePanelsSlot() override { return m_.DeviceSinks().panels; }
  // False means that the job was not started, and RunDevice then runs it itself. True means that
  // it has run to its end.
  bool RunDeviceJob(const std::function<void()>& job) override {
    // Inside a call the running job makes, the worker waits for this thread.
    if (m_.Worker().Busy() || !m_.StartDeviceJob(job)) return false;
    m_.WaitForDevice();
    return true;
  }
  void OnGui(const std::function<void()>& call) override { m_.Worker().OnGui(call); }
  QTimer* CursorTimer() override { return m_.Timer7; }
  void KeepCursor() override { m_.Timer7KeepCursor = true; }
  void btn_muteLClick() override { m_.btn_muteLClick(); }
  void btn_muteRClick() override { m_.btn_muteRClick(); }
  void btn_RLClick(QObject* sender) override { m_.btn_RLClick(sender); }
  void btn_counselClick() override { m_.btn_counselClick(); }
  memories::MemoriesRequest TakeMemoriesRequest() override {
    // The request for both sides is cleared as it is read, so it counts for one opening of the
    // dialog. The factory defaults mode is only read and stays on.
    return {.bothSides = std::exchange(m_.MemsBothRequest, false), .factoryDefaults = m_.FactoryDefaultsMode};
  }

 private:
  TMainFrm& m_;
};

}  // namespace

// The host is released into a reference here and the true flag makes ownHost_ its owner again. A
// host passed in from outside comes with false and stays with the caller.
TFittingFrm::TFittingFrm(TMainFrm& main, QWidget* parent)
    : TFittingFrm(*std::make_unique<MainWindowHost>(main).release(), parent, true) {}

TFittingFrm::TFittingFrm(FittingHost& window, QWidget* parent) : TFittingFrm(window, parent, false) {}

TFittingFrm::TFittingFrm(FittingHost& window, QWidget* parent, bool ownsHost)
    : FittingScreenForm(parent), ownHost_(ownsHost ? &window : nullptr), m_(window), s_(window.State) {
  setObjectName("FittingFrm");
  resize(620, 509);
  pnl_ = new QWidget(this);
  pnl_->setObjectName("pnl_");
  imgr = new PictureBox(pnl_, PictureBox::Zoom::FitWidth);
  imgr->setObjectName("imgr");
  imgr->setAlignment(Qt::AlignCenter);
  imgr->setStyleSheet("background: white");
  imgL = new PictureBox(pnl_, PictureBox::Zoom::FullPage);
  imgL->setObjectName("imgL");
  imgL->setAlignment(Qt::AlignCenter);
  imgL->setStyleSheet("background: silver");
  for (auto* timer : {&Timer1, &timer2}) {
    *timer = new QTimer(this);
    (*timer)->setInterval(250);
  }
  Timer1->setObjectName("Timer1");
  timer2->setObjectName("timer2");
  // Stops at its first tick, so it runs for one interval after FormShow.
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1->stop(); });
  // One tick after the screen was shown it is hidden and shown once more. Reshowing keeps
  // showEvent from starting the timer again, which would repeat the flicker for as long as the
  // screen is open, and makes FormShow return at once.
  connect(timer2, &QTimer::timeout, this, [this] {
    // Hidden and shown again so that every child repaints.
    Reshowing = true;
    timer2->stop();
    hide();
    show();
    Reshowing = false;
  });

  graphs_ = std::make_unique<graphs::ResponseGraphs>(s_, sink_, m_.Link ? m_.Link->Host().messages : nullptr);
  autofit::AutofitHost host;
  host.redraw = this;
  host.link = m_.Link.get();
  host.pushUndoStep = [this](int) {
    if (m_.Undo) m_.Undo->PushUndoStep();
  };
  // No recorded microphone rows are offered here, so the engine gets an empty list.
  host.micRecRows = [](int) { return std::vector<MicRecRow>{}; };
  host.showMessage = [this](const std::string& text) { PlainMessage(text); };
  host.circuitDetail = [this](int circuit, int detailType) {
    return m_.dm().FindRelationDetail(3, circuit, 0, 0, 0, 0, 0, 0, detailType, 0);
  };
  autofit_ = std::make_unique<autofit::Autofit>(s_, host);
  support_ = std::make_unique<work::PanelSupport>(*m_.Link, this);
  wizardTables_ = std::make_unique<wizard::FittingWizard>(m_.dm(), s_, this);

  PlainMessage = [](const std::string& text) {
    ui::MessDlg(QString::fromStdString(text), ui::DialogType::Information, ui::mbOK);
  };
  Message = [this](int id, int type, int buttons) {
    return ui::MessDlg(QString::fromStdString(m_.Texts().GetMessageText(id)), static_cast<ui::DialogType>(type),
                       static_cast<ui::ButtonSet>(buttons));
  };
  // Device work runs on the main window's device worker, one job at a time;
  // the screen waits for it so that no two threads touch the fitting state.
  device::DeviceLink* link = m_.Link.get();
  Device.writeSideToDevice = [this, link](int side, bool readBack) {
    RunDevice([=] { link->WriteSideToDevice(side, readBack); });
  };
  Device.programMemory = [this, link](int mode, int side, int memory, bool wait) {
    RunDevice([=] { link->ProgramMemory(mode, side, memory, wait); });
  };
  Device.selectMemory = [this, link](int side, int memory) { RunDevice([=] { link->SelectMemory(side, memory); }); };
  Device.programSide = [this, link](int side) { RunDevice([=] { link->ProgramSide(side); }); };
  Device.readDevices = [this, link](int side) { RunDevice([=] { link->ReadDevices(side); }); };
  Device.muteSide = [this](int side) { side == 0 ? m_.btn_muteLClick() : m_.btn_muteRClick(); };
  // An image that was never read counts as not valid, and so does one whose parameters the toolkit
  // refuses. QuickFitAndBurn decides from this which memories to burn.
  ImageValid = [this](int side, int memory) {
    const auto& image = s_.ReadMemoryImage(side, memory);
    if (!image) return false;
    try {
      com::ComPtr<IParameters> params;
      Check(image->get_Parameters(params.Out()));
      return calls::ValueOf(calls::Item(params.Get(), u"Valid").Get()) != 0;
    } catch (const ToolkitError&) {
      return false;
    }
  };
  Memories = [this](int side) {
    memories::MemoriesServices services;
    services.state = &s_;
    services.link = m_.Link.get();
    services.panels = support_.get();
    services.dm = &m_.dm();
    services.sessions = &m_.Storage();
    // The work may run on the worker thread, so an exception is caught there, carried over in
    // error and thrown again on this thread. Capturing by reference works because RunDevice
    // returns only after the job is done.
    services.runDeviceWork = [this](const std::function<void()>& work) {
      std::exception_ptr error;
      RunDevice([&] {
        try {
          work();
        } catch (...) {
          error = std::current_exception();
        }
      });
      if (error) std::rethrow_exception(error);
    };
    services.label = [this](int id) { return m_.Texts().GetLabelText(id); };
    services.applySideSkin = [](int) {};
    services.extraProgramActive = &extraProgramActive_;
    // The side the dialog is opened for becomes the current side, and stays so after a cancel.
    s_.CurrentSide = static_cast<uint8_t>(side);
    const memories::MemoriesResult r = memories::ManageMemories(services, m_.TakeMemoriesRequest(), ShowMemories);
    return MemoriesOutcome{r.cancelled, r.appliedOther, r.appliedBoth, r.applyKind};
  };
  // Gives a plain pointer; ShowFittingWizard deletes the wizard when it closes.
  MakeWizard = [](TFittingFrm& screen) { return new Tfitwiz(screen, screen.WindowHandle()); };

  // The engine reads the program's switches (the state's own default knows
  // none). The window's own array: the lookup outlives this screen.
  s_.FeatureSwitch = [&switches = m_.FeatureSwitches](int n) {
    // Switch 0, negative numbers and numbers past the end of the array read as off.
    return n > 0 && n < static_cast<int>(switches.size()) && switches[n];
  };
  // The undo store tells this screen about its button while it is shown.
  m_.Undo = std::make_unique<undo::UndoSteps>(s_, m_.Link.get(), undo::UndoHost{this, &m_.Services()});
  // The earlier holder is kept for the destructor. Each screen puts back what it found, so screens
  // made one after the other have to go in the reverse order.
  previousPanelsHost_ = std::exchange(m_.SidePanelsSlot(), this);
  // A transfer's undo step is left out while the screen applies values itself.
  // The transfer runs on the device worker, and the undo store refreshes this
  // screen's undo button and starts the main window's hint timer: on the GUI thread.
  previousUndoHook_ = std::exchange(m_.Link->Host().pushUndoStep, [this](int side) {
    m_.OnGui([&] {
      if (!UndoSuppressed && m_.Undo) m_.Undo->PushFromTransfer(side);
    });
  });
  // Last, because it hands this screen to the window, which may then call any of the functions set
  // above.
  FormCreate();
}

TFittingFrm::~TFittingFrm() {
  // The panels are freed first, while the link, the undo store and the window's slots they use are
  // still in place.
  FormClose();
  m_.SidePanelsSlot() = previousPanelsHost_;
  m_.Link->Host().pushUndoStep = previousUndoHook_;
  // A new store without a screen, so that it does not refresh the button of a form that is gone.
  // The steps in the old store are dropped.
  m_.Undo = std::make_unique<undo::UndoSteps>(s_, m_.Link.get(), undo::UndoHost{nullptr, &m_.Services()});
  m_.SetScreen(kFittingScreen, nullptr);
}

bool TFittingFrm::Feature(int n) const {
  return n > 0 && n < static_cast<int>(m_.FeatureSwitches.size()) && m_.FeatureSwitches[n];
}

QWidget* TFittingFrm::MainControl(const char* name) const { return m_.Control(name); }
// A name can stand for a button, a menu action or both, and each one found is set. An unknown name
// does nothing.
void TFittingFrm::EnableMain(const char* name, bool on) {
  if (QWidget* w = m_.Control(name)) w->setEnabled(on);
  if (QAction* a = m_.Action(name)) a->setEnabled(on);
}
void TFittingFrm::ShowMain(const char* name, bool on) {
  if (QWidget* w = m_.Control(name)) w->setVisible(on);
  if (QAction* a = m_.Action(name)) a->setVisible(on);
}
bool TFittingFrm::MainChecked(const char* name) const {
  const QAction* a = m_.Action(name);
  return a && a->isChecked();
}

// Joins the names of the first three device codes with blanks. A code of 0 or one without a name
// is left out together with its blank, so the names A, none and C give "A C".
std::string TFittingFrm::DeviceDescription(int side) const {
  const auto& c = s_.SessionImage.DeviceCodes.at(side);
  std::string text;
  for (int k = 0; k < 3; ++k) {
    if (c[k] == 0) continue;
    const std::string name = m_.dm().GetItemNameAnyLang(k + 1, c[k]);
    if (name.empty()) continue;
    if (!text.empty()) text += " ";
    text += name;
  }
  return text;
}

store::DeviceIds TFittingFrm::DeviceOf(int side) const {
  const auto& c = s_.SessionImage.DeviceCodes.at(side);
  return {c[0], c[1], c[2]};
}

// True for a side without a model and for one whose code 7 is 1. FormResize then disables the
// side's fitting controls, and CreateSidePanels shows the background picture in its half.
bool TFittingFrm::Unfitted(int side) const {
  const auto& c = s_.SessionImage.DeviceCodes.at(side);
  return c[0] == 0 || c[7] == 1;
}

// The position belongs to the current memory and to the view set in use. It is -1 without an undo
// store or with a memory out of range, and the undo button is enabled only above 0.
int TFittingFrm::UndoPosition(int side) const {
  if (!m_.Undo) return -1;
  const int memory = s_.CurrentMemory.at(side);
  if (memory < 0 || memory >= kMemories) return -1;
  return m_.Undo->UndoPos(side, memory, s_.ViewSet2Active[side] ? 1 : 0);
}

void TFittingFrm::FormCreate() {
  m_.Screens.ScreenState = kFittingScreen;
  Reshowing = false;
  WizardApplying = false;
  m_.SetScreen(kFittingScreen, this);
  // The background picture of the fitting screen, else the splash picture.
  imgr->clear();
  imgL->clear();
  store::Dataset* pictures = m_.dm().HasTable("tcds_") ? &m_.dm().Table("tcds_") : nullptr;
  // Picture 4 is tried first, then picture 1. The search leaves the table on the row it found,
  // which the next line reads.
  if (pictures && pictures->Active() && (m_.Texts().LocateImage(4) || m_.Texts().LocateImage(1))) {
    const std::string blob = pictures->Get("image").AsString();
    QPixmap picture;
    // A field of one byte or none counts as no picture, and so does data that is not a PNG; the
    // two boxes then stay empty.
    if (blob.size() > 1 &&
        picture.loadFromData(reinterpret_cast<const uchar*>(blob.data()), static_cast<uint>(blob.size()), "PNG")) {
      imgr->setPixmap(picture);
      imgL->setPixmap(picture);
    }
  }
  m_.UpdateMainCaption();
  WidthFactor = HeightFactor = 1.0;
}

void TFittingFrm::showEvent(QShowEvent* event) {
  FittingScreenForm::showEvent(event);
  if (!Reshowing) timer2->start();
}

void TFittingFrm::resizeEvent(QResizeEvent* event) {
  FittingScreenForm::resizeEvent(event);
  // The panel gets its size first because FormResize halves the panel's width.
  pnl_->setGeometry(rect());
  FormResize();
}

void TFittingFrm::FormShow() {
  if (Reshowing) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Puts the cursor back on each way out, including the early return further down.
  OnExit cursor{[] { QApplication::restoreOverrideCursor(); }};
  if (Feature(47)) {
    // The sides whose audiogram lies past their device's range, for the fit's warning.
    std::array<std::array<int, kFrequencyCount>, kSides> air{};
    for (int side = 0; side < kSides; ++side)
      for (int i = 0; i < kFrequencyCount; ++i) air[side][i] = s_.SessionImage.Audiogram[side][0][i];
    m_.dm().CheckAudiogramRanges({DeviceOf(0), DeviceOf(1)}, air);
  }
  if (m_.Undo) m_.Undo->CreateStore();
  s_.SideMuted = {false, false};
  s_.CurrentMemory = {0, 0};
  // isHidden looks at the button's own setting, so a button counts as shown even while the window
  // around it is not yet on the screen.
  for (const char* name : {"btn_L", "btn_R", "btn_viewboth", "btn_tools"})
    if (QWidget* w = MainControl(name)) w->setEnabled(!w->isHidden());
  // Another screen may have become the current one in the meantime, and then no panels are built.
  if (m_.Screens.ScreenState != kFittingScreen) return;
  // A side blocked here makes FitToTargets return without doing anything.
  for (int side = 0; side < kSides; ++side)
    AutofitBlocked[side] =
        m_.dm().FindRelationDetail(3, s_.SessionImage.DeviceCodes[side][2], 0, 0, 0, 0, 0, 0, 81, 0) == 1;
  const int formula = s_.SessionImage.DeviceCodes[0][9];
  if (!m_.TargetRuleItems.empty()) {
    // Numbers above 8 fall back to the first entry: 7 checks entry 7 and 12 checks entry 0. A menu
    // with fewer entries, or a gap in it, is left alone.
    const int index = formula > 8 ? 0 : formula;
    if (index < static_cast<int>(m_.TargetRuleItems.size()) && m_.TargetRuleItems[index])
      m_.TargetRuleItems[index]->setChecked(true);
  }
  ShowMain("mnu_REM", formula == 7);
  s_.SingleSideLayout = 0;
  QApplication::processEvents();
  CreateSidePanels(255);
  // The new panels start with their tabs hidden, so the page chosen last has to be shown again.
  ShowPanelPage(shownPage_);
  m_.SetModified(true);
  if (Feature(60) && s_.InSituValues[0][0][8] == 1)
    if (QAction* insitu = m_.Action("mnu_use_insitu_4targets")) insitu->setChecked(true);
  QApplication::processEvents();
  Timer1->start();
}

// Runs once, although the destructor calls it too. The closed_ flag also stops FormResize from
// laying out panels that are gone.
void TFittingFrm::FormClose() {
  if (closed_) return;
  closed_ = true;
  SideFormWidth = 0;
  FreeSidePanels(255);
  for (auto& layout : TargetCombos) layout = {};
  s_.PanelShownOnce = {false, false};
}

// Empties the drawing slots before the widgets they belong to are deleted, so the graph engine is
// not left with pointers into a dead chart. The member is set to null before the delete runs. The
// two widgets of a side are siblings and not parent and child, so each one needs its own delete.
void TFittingFrm::FreeSidePanels(int side) {
  const int first = side == 255 ? 0 : side, last = side == 255 ? 1 : side;
  for (int s = first; s <= last; ++s) {
    sink_.panels[s] = {};
    sink_.sets[0][s] = {};
    delete std::exchange(TopBins[s], nullptr);
    s_.HX910Panels[s] = nullptr;
    s_.CtrlPanels[s] = nullptr;
    HX910ChartDrag[s] = nullptr;
    delete std::exchange(ChipWidgets[s], nullptr);
  }
}

// Rebuilds one side, or both with 255, in a fixed order: look up the product's features, make the
// panels, run quick fits and burns, choose the current side, then set the chart views. The later
// steps need the panels and codes of the earlier ones.
void TFittingFrm::CreateSidePanels(int side) {
  const int first = side == 255 ? 0 : side, last = side == 255 ? 1 : side;
  // Noted now, because making the panels changes the current side.
  const int startSide = s_.CurrentSide;
  FreeSidePanels(side);
  s_.DeviceTargetOffset = static_cast<int8_t>(m_.dm().GetItemSortView(47, 1));

  for (int s = first; s <= last; ++s) {
    const auto& codes = s_.SessionImage.DeviceCodes[s];
    s_.ProductFormCode[s] = Feature(43) ? codes[1] : codes[2];
    // In state 0 the product's features come from the database; in the other states the values
    // already there are kept.
    if (s_.SideState[s] == 0) {
      // A lookup result of -1 means that the circuit has no such detail.
      auto has = [&](int dt) { return m_.dm().FindRelationDetail(3, codes[2], 0, 0, 0, 0, 0, 0, dt, 0) != -1; };
      s_.SideHasDT46[s] = has(46);
      s_.SideHasDetail43[s] = has(43);
      s_.SideHasDetail82[s] = has(82);
      s_.SideHasFeature4[s] = m_.dm().SideHasFeature(DeviceOf(s), 4);
    }
    m_.Link->doSimStuff(s);
    if (m_.Undo) m_.Undo->CreateStore();
    EnableMain(s == 0 ? "btn_muteL" : "btn_muteR", s_.SideState[s] > 0);
    TargetCombos[0][s] = TargetCombos[1][s] = nullptr;
    s_.CalcTargets(s);
  }

  if (s_.SingleSideLayout == 0) {
    // The right side is made first. For both sides the creation log reads top 1, chip 1, top 0,
    // chip 0 when each has a product panel.
    for (int s = last; s >= first; --s) {
      CreateTopPanel(*this, s, TopBins[s]);
      CreationLog.push_back("top " + std::to_string(s));
      TFTopBin* top = TopBins[s];
      TargetCombos[0][s] = top->lu_autofitto;
      sink_.panels[s] = top->PanelSlots;
      // Marks the copied slot as present and shown, so that the graph engine has a panel to draw
      // in.
      sink_.panels[s].exists = true;
      sink_.panels[s].visible = true;
      sink_.sets[0][s] = top->Slots;
      top->setParent(pnl_);
      top->move(SideFormLeft(s), 0);
      top->show();
      QApplication::processEvents();
      // Needs the top panel in place, because the control panel takes its parent, its left edge
      // and its top from it.
      CreateChipPanel(s);
      m_.Undo->ShowProgramName();
      if (IsChipFormCode(s_.ProductFormCode[s])) PrepareResponseGraph(s_.SingleSideLayout, s);
      top->UpdateAutofitButton();
    }
  }

  for (int s = first; s <= last; ++s) {
    auto& info = s_.SessionImage.SideDeviceInfo[s];
    // A side has at least one memory in use; with 0, QuickFitAndBurn would treat even memory 0 as
    // unused.
    if (info[0] == 0) info[0] = 1;
    // A side whose product refuses a step is reported; the other side goes on.
    Guard([&] {
      if (IsChipFormCode(s_.ProductFormCode[s])) QuickFitAndBurn(s);
      // A quick fit leaves the current memory on the last one it fitted, so memory 0 is chosen
      // again. The device follows when the side's state is above 0, and only then are the values
      // transferred and the controls loaded.
      s_.CurrentMemory[s] = 0;
      if (IsChipFormCode(s_.ProductFormCode[s])) {
        if (s_.SideState[s] > 0) Device.selectMemory(s, 0);
        m_.Link->TransferSessionParams(s, 0, true, true);
        ReloadSidePanel(s);
      }
    });
  }

  imgr->setVisible(Unfitted(1));
  imgL->setVisible(Unfitted(0));
  const bool twoSides = s_.SingleSideLayout == 0;
  // Linking needs both sides on screen with the same device on each.
  EnableMain("btn_link", twoSides && undo::SameDeviceBothSides(s_));
  EnableMain("btn_print", s_.SessionImage.DeviceCodes[0][0] != 0 || s_.SessionImage.DeviceCodes[1][0] != 0);
  for (const char* name : {"mnu_expcontrols", "mnu_expcontrolsmain", "mnu_afboth"}) EnableMain(name, twoSides);

  SelectStartSide(startSide);

  const bool anyChip = IsChipFormCode(s_.ProductFormCode[0]) || IsChipFormCode(s_.ProductFormCode[1]) ||
                       s_.ProductFormCode[0] == 253 || s_.ProductFormCode[1] == 253;
  EnableMain("mnu_settarg", anyChip);
  for (const char* name : {"mnu_writeboth", "mnu_writebothmain"})
    EnableMain(name, s_.SideState[0] + s_.SideState[1] > 0);
  QApplication::processEvents();
  // CreateChipPanel left this on while the controls were filled. It goes off before the view
  // buttons are set.
  s_.UpdatingControls = false;
  // The views are set again; the side chosen above stays the current side.
  const uint8_t chosen = s_.CurrentSide;
  for (int s = first; s <= last; ++s)
    if (TFTopBin* top = TopBins[s]) {
      (graphs_->OutputView[s] ? top->rb_output : top->rb_gain)->setChecked(true);
      top->rb_outputgainClick();
    }
  // With no side to choose, chosen is 3. No button is clicked then, and the 3 is stored again
  // below.
  if (chosen < kSides) SelectSide(chosen);
  s_.CurrentSide = chosen;
  m_.UpdateScreenControls();
  s_.SideSelection = {false, false};
  QApplication::processEvents();
  FormResize();
  ui::FitCaptions(this);
  m_.SidePanelsCreated(side);
}

void TFittingFrm::CreateChipPanel(int s) {
  const int code = s_.ProductFormCode[s];
  // A side without a product gets only its top panel and counts as simulated.
  if (code == 0) {
    s_.SideState[s] = 0;
    return;
  }
  const PanelMaker* maker = nullptr;
  // The loop does not stop at the first hit, so where code ranges overlap the later maker wins.
  for (const PanelMaker& m : PanelMakers())
    if (code >= m.firstCode && code <= m.lastCode) maker = &m;
  if (!maker) {
    PlainMessage("Circuit selected not yet implemented.[1]");
    return;
  }
  const MadePanel made = maker->make(*this, s);
  if (!made.widget) return;
  ChipWidgets[s] = made.widget;
  s_.CtrlPanels[s] = made.chip;
  s_.HX910Panels[s] = made.hx910;
  CreationLog.push_back("chip " + std::to_string(s));
  TFTopBin* top = TopBins[s];
  // The panel sits beside the top panel in the same parent, not inside it, so it can be placed
  // below it.
  made.widget->setParent(top->parentWidget());
  made.widget->show();
  // Left on when this returns, so that filling the controls does not count as a change by the
  // user. CreateSidePanels turns it off.
  s_.UpdatingControls = true;
  const int panelTop = m_.SidePanelTop(made.hx910 != nullptr, top->height());
  made.widget->move(top->x(), panelTop);
  // The panel takes its half of the screen at once: the screen's resize
  // lays the side forms out only when the half width changes, so a panel
  // made after that would keep its design width past the window's edge.
  if (SideFormWidth > 0) support_->PositionSidePanels(s, panelTop);
  s_.CurrentSide = static_cast<uint8_t>(s);
  // The tabs stay hidden until ShowPanelPage shows the page that was chosen.
  if (made.chip) made.chip->HideTabs();
  if (made.hx910) made.hx910->HideHX910Tabs();
}

// The quick fits chosen after the read, then the burns of the memories whose
// device image does not match what the side should hold.
void TFittingFrm::QuickFitAndBurn(int s) {
  const int count = s_.SessionImage.SideDeviceInfo[s][0];
  for (int m = 0; m <= s_.LastMemoryIndex[s] && m < kMemories; ++m) {
    bool justFitted = false;
    // Only the first four memories have a quick-fit choice.
    if (m < static_cast<int>(s_.QuickFitPrograms[s].size()) && s_.QuickFitPrograms[s][m] >= 0) {
      autofit_->AutofitActive = true;
      s_.CurrentMemory[s] = static_cast<int16_t>(m);
      if (s_.ProductFormCode[s] >= 50) FamilyAutofit(s, s_.ProductFormCode[s]);
      m_.Link->TransferSessionParams(s, m, false, true);
      justFitted = true;
      // The choice is used up, so building the panels again does not repeat the fit.
      s_.QuickFitPrograms[s][m] = -1;
    }
    // Burning is done only in state 2. In the other states the quick fit still counts, but nothing
    // is written here.
    if (s_.SideState[s] != 2) continue;
    // Memories past the device images were never read: they are left alone.
    if (m >= kImageMemories) continue;
    const bool valid = ImageValid(s, m);
    // A memory is burned when it is in use without a valid image, when it is not in use but has
    // one, or when it was just fitted. With a count of 2, memory 1 is burned if its image is not
    // valid and memory 3 is burned if its image is.
    if ((m < count && !valid) || (m >= count && valid) || justFitted) Device.programMemory(1, s, m, true);
  }
}

// A row the side's product cannot take is named; the rows before it stay.
void TFittingFrm::ApplyWizardRows(store::Dataset& rows, int side, bool modesOnly) {
  try {
    work::ApplyWizardParams(s_, rows, side, modesOnly, m_.Link->Host().messages);
  } catch (const ToolkitError& e) {
    PlainMessage(e.what());
  } catch (const std::out_of_range& e) {
    PlainMessage(e.what());
  }
}

// Turns a failed step into a message, so the caller can go on with the next side. The toolkit's
// own text is preferred, and what() stands in when there is none.
void TFittingFrm::Guard(const std::function<void()>& step) {
  try {
    step();
  } catch (const ToolkitError& e) {
    PlainMessage(e.text().empty() ? e.what() : e.text());
  } catch (const std::exception& e) {
    PlainMessage(e.what());
  }
}

// A product that refuses a fitting step keeps the values the fit reached.
void TFittingFrm::FamilyAutofit(int side, int code) {
  // Each code range has its own engine: 1 to 9, 10 to 29 and 50 to 59. The ranges do not overlap,
  // so at most one fit runs, and a code such as 35 runs none.
  try {
    if (code >= 1 && code <= 9) autofit_->AutofitHX420(side);
    if (code >= 10 && code <= 29) autofit_->AutofitHX860(side);
    if (code >= 50 && code <= 59) autofit_->AutofitHX910(side);
  } catch (const ToolkitError& e) {
    PlainMessage(e.what());
  }
}

void TFittingFrm::SelectStartSide(int startSide) {
  // 3 stands for no side. The side that was current before wins if it has a model, then a side
  // whose state is above 0, then one with a model, and in the last two cases the right side goes
  // first. If the left side was current but has no model, both states are 0 and the right side has
  // a model, the right side is chosen.
  s_.CurrentSide = 3;
  auto model = [this](int s) { return s_.SessionImage.DeviceCodes[s][0] != 0; };
  int chosen = -1;
  if (startSide == 1 && model(1))
    chosen = 1;
  else if (startSide == 0 && model(0))
    chosen = 0;
  else if (s_.SideState[1] > 0)
    chosen = 1;
  else if (s_.SideState[0] > 0)
    chosen = 0;
  else if (model(1))
    chosen = 1;
  else if (model(0))
    chosen = 0;
  if (chosen >= 0) {
    SelectSide(chosen);
    return;
  }
  // There is no side to choose, so the buttons that choose or mute one are disabled.
  for (const char* name : {"btn_muteL", "btn_muteR", "btn_L", "btn_R", "btn_viewboth"}) EnableMain(name, false);
}

void TFittingFrm::FormResize() {
  if (FitScreenOpening || closed_) return;
  const int half = pnl_->width() / 2;
  // Each side takes half the width, so a panel 1240 wide gives 620. If that half is unchanged the
  // layout is skipped, even when only the height is new.
  if (imgr->width() == half && SideFormWidth == half) return;
  imgr->setGeometry(0, 0, half, pnl_->height());
  SideFormWidth = imgr->width();
  // Kept because the top panels already carry the old factor in their height.
  const double old = HeightFactor;
  const ui::ScaleFactors f = ui::GetScaleFactors(
      m_.size(), QSize(static_cast<int>(m_.MainDesignWidth), static_cast<int>(m_.MainDesignHeight)), 0);
  if (m_.MainDesignWidth > 0 && m_.MainDesignHeight > 0) {
    HeightFactor = f.vertical;
    WidthFactor = f.horizontal;
  }
  imgL->setGeometry(half, 0, half, pnl_->height());
  // The caller may already have the flag on, so its value is put back at the end and not simply
  // cleared.
  const bool saved = s_.UpdatingControls;
  s_.UpdatingControls = true;
  PanelsResizing = true;
  for (int s = 0; s < kSides; ++s) {
    TFTopBin* top = TopBins[s];
    if (!top) continue;
    s_.ResizeLock() = true;
    // The new height follows from the present one. A panel of 200 at factor 1.0 becomes 300 at
    // 1.5, and at 1.2 it becomes 300 * 1.2 / 1.5 = 240. Rounding to whole pixels can shift it a
    // little over many resizes.
    const int height = old > 0 ? static_cast<int>(std::lround(top->height() * HeightFactor / old)) : top->height();
    top->resize(top->width(), height);
    s_.ResizeLock() = false;
    top->resize(SideFormWidth, top->height());
    top->move(SideFormLeft(s), 0);
    // The control panel starts below the top panel, so it is placed after the top panel has its
    // new height.
    support_->PositionSidePanels(s, m_.SidePanelTop(s_.HX910Panels[s] != nullptr, top->height()));
    // Without a fitted device there is nothing to view or fit, so the view choices and the target
    // curves are hidden and the buttons disabled.
    if (Unfitted(s)) {
      top->rb_output->hide();
      top->rb_gain->hide();
      for (QWidget* w : {static_cast<QWidget*>(top->lbl_Memory), static_cast<QWidget*>(top->btn_viewset1),
                         static_cast<QWidget*>(top->btn_viewset2), static_cast<QWidget*>(top->btn_autofit)})
        w->setEnabled(false);
      for (int k : top->Resp.targ) top->RespChart->chart().series[k].visible = false;
    }
  }
  PlaceMainToolbar();
  // The panels keep their design sizes; a caption longer than the design
  // allowed for takes a smaller font instead.
  ui::FitCaptions(this);
  pnl_->show();
  PanelsResizing = false;
  s_.UpdatingControls = saved;
}

// Both the feature and the menu's check mark are needed, so a mark left on without the feature has
// no effect.
bool TFittingFrm::SidesFlipped() const { return Feature(72) && MainChecked("mnu_flip_sides"); }

// The right ear is shown on the left half unless the sides are flipped.
int TFittingFrm::SideFormLeft(int side) const { return (side == 1) != SidesFlipped() ? 0 : pnl_->width() / 2; }

// The main toolbar's side buttons around the tools button in the middle, in
// the order the sides are shown.
void TFittingFrm::PlaceMainToolbar() {
  QWidget* bar = MainControl("pnl_top");
  QWidget* tools = MainControl("btn_tools");
  QWidget* muteR = MainControl("btn_muteR");
  QWidget* muteL = MainControl("btn_muteL");
  QWidget* right = MainControl("btn_R");
  QWidget* left = MainControl("btn_L");
  // The positions build on each other, so nothing moves unless these six are present.
  if (!bar || !tools || !muteR || !muteL || !right || !left) return;
  auto setLeft = [](QWidget* w, int x) { w->move(x, w->y()); };
  // The tools button is centred and the others go outwards with a gap of 1. With a bar of 1000, a
  // tools button of 80, mute buttons of 40 and side buttons of 60, tools is at 460, mute right at
  // 419, right at 358, mute left at 541 and left at 582.
  setLeft(tools, static_cast<int>(std::trunc(bar->width() / 2.0 - tools->width() / 2.0)));
  setLeft(muteR, tools->x() - 1 - muteR->width());
  setLeft(right, muteR->x() - 1 - right->width());
  setLeft(muteL, tools->x() + tools->width() + 1);
  setLeft(left, muteL->x() + muteL->width() + 1);
  if (SidesFlipped()) {
    // The right-hand pair is moved first, so its old places are noted for the left-hand pair.
    const int r = right->x(), mr = muteR->x();
    setLeft(right, left->x());
    setLeft(left, r);
    setLeft(muteR, muteL->x());
    setLeft(muteL, mr);
    left->setProperty("imageIndex", Feature(36) ? 38 : 14);
    right->setProperty("imageIndex", Feature(36) ? 39 : 6);
  }
  QWidget* both = MainControl("btn_viewboth");
  if (!both) return;
  if (QWidget* exit = MainControl("btn_save_n_exit"); exit && Feature(16))
    setLeft(both, left->x() + left->width() + static_cast<int>(std::lround((exit->x() - left->x()) / 2.0)));
  // The link button goes halfway between mute left and the button for both sides, which is why
  // that one is placed before it.
  if (QWidget* link = MainControl("btn_link"))
    setLeft(link, muteL->x() + static_cast<int>(std::lround((both->x() - muteL->x()) / 2.0)));
}

// Loads the controls whether or not the panel is visible, but only for a chip product. LoadPanels
// leaves that test to its caller and can skip a hidden panel.
void TFittingFrm::ReloadSidePanel(int side) {
  if (!IsChipFormCode(s_.ProductFormCode.at(side))) return;
  if (s_.HX910Panels[side]) s_.HX910Panels[side]->LoadControls(true);
  if (s_.CtrlPanels[side]) s_.CtrlPanels[side]->LoadControls();
}

void TFittingFrm::LoadPanels(int side, bool onlyVisible) {
  auto visible = [&](void* panel) {
    // Both panel kinds of a side live in the same widget, so its visibility decides for both. A
    // widget counts as hidden here when the form around it is hidden.
    return panel && (!onlyVisible || (ChipWidgets[side] && ChipWidgets[side]->isVisible()));
  };
  if (visible(s_.HX910Panels[side])) s_.HX910Panels[side]->LoadControls(true);
  if (visible(s_.CtrlPanels[side])) s_.CtrlPanels[side]->LoadControls();
}

void TFittingFrm::ShowPanelPage(int pageIndex) {
  // Kept for the panels made later, which start with their pages hidden.
  shownPage_ = pageIndex;
  for (int side = 0; side < kSides; ++side) {
    auto* tabs = ChipWidgets[side] ? ChipWidgets[side]->findChild<QTabWidget*>("pg_ctrl") : nullptr;
    if (!tabs) continue;
    // The tabs are hidden first, so at most the one chosen page shows afterwards. A page number
    // out of range, such as -1, leaves them all hidden.
    for (int i = 0; i < tabs->count(); ++i) tabs->setTabVisible(i, false);
    if (tabs->count() > 1) tabs->setCurrentIndex(1);
    // The hidden page gets time to go before the chosen one is shown.
    if (s_.HX910Panels[side] && s_.UpdatingControls) {
      if (ui::IPauser* pauser = m_.Link ? m_.Link->Host().pauser : nullptr) {
        pauser->Pause(100);
        pauser->ProcessMessages();
      } else {
        QApplication::processEvents();
      }
    }
    if (pageIndex >= 0 && pageIndex < tabs->count()) {
      tabs->setCurrentIndex(pageIndex);
      tabs->setTabVisible(pageIndex, true);
    }
  }
}

void TFittingFrm::RetranslateSides() {
  support_->RetranslatePanels();
  for (TFTopBin* top : TopBins)
    if (top) top->TranslateTopPanel();
}

void TFittingFrm::UpdateAutofitButton(int side) {
  // SideTopPanel checks the range, so a side such as 3 is ignored and does not index past the
  // array.
  if (TFTopBin* top = SideTopPanel(side) ? TopBins[side] : nullptr) top->UpdateAutofitButton();
}

void TFittingFrm::AutofitTo(int side, const std::string& caller, bool writeToDevice) {
  // The window's host may carry out the whole autofit itself; nothing below runs then.
  if (m_.AutofitTo(*this, side)) return;
  if (Feature(40) && Message(5002, static_cast<int>(ui::DialogType::Information), ui::mbYesNo) != ui::mrYes) return;
  const TFTopBin* top = TopBins.at(side);
  // Cut to a signed byte, so rules up to 127 keep their value and 130 would become -126. The
  // checks below, including the one against 100, see the cut value.
  const int rule = static_cast<int8_t>(top ? top->RuleId() : 0);
  m_.SetModified(true);
  autofit_->AutofitActive = true;
  bool skip = false;
  // Rule 4 needs the side's feature 4, and rule 7 needs the side's DAI value. Without it the user
  // is told and no value changes.
  if ((!s_.SideHasFeature4[side] && rule == 4) || (!s_.DAIAvailable[side] && rule == 7)) {
    Message(64, static_cast<int>(ui::DialogType::Information), ui::mbOK);
    if (s_.SingleSideLayout == 0 && TopBins[side]) TopBins[side]->SelectRule(rule);
    return;
  }
  const int memory = s_.CurrentMemory[side];
  if (Feature(30)) {
    const int modeIndex = s_.InputParamIndex()[side];
    int mode = -1;
    // The mode is noted because the copy from memory 0 below overwrites the whole row; it is put
    // back before the transfer. An index of -1 means there is no mode to keep.
    if (modeIndex != -1) mode = static_cast<int8_t>(s_.WorkParams[side][memory][modeIndex]);
    autofit_->AutofitActive = false;
    if (memory == 0 && rule == 0) autofit_->AutofitActive = true;
    // Later memories start from the values of memory 0. With rule 0 that copy is already the
    // result, so the fit itself is skipped.
    if (memory > 0) {
      s_.WorkParams[side][memory] = s_.WorkParams[side][0];
      if (rule == 0) skip = true;
    }
    if (IsChipFormCode(s_.ProductFormCode[side]) && modeIndex != -1) {
      s_.WorkParams[side][memory][modeIndex] = mode;
      m_.Link->TransferSessionParams(side, memory, true, true);
    }
  }
  if (memory >= 0 && memory < kMemorySlots) s_.MemoryAutofitTargets[side][memory] = rule;
  // A rule above 100 picked in the list itself is only remembered for the memory and not fitted.
  // The same rule from another caller is fitted.
  if (QString::fromStdString(caller).toLower() == "lu_autofitto" && rule > 100) skip = true;
  if (!skip) {
    FitToTargets(writeToDevice);
    return;
  }
  // Without a fit the values still have to reach the session and the controls.
  if (IsChipFormCode(s_.ProductFormCode[side])) {
    m_.Link->TransferSessionParams(side, memory, true, true);
    if (s_.SingleSideLayout != 1) LoadPanels(side, false);
  }
}

void TFittingFrm::FitToTargets(bool writeToDevice) {
  if (m_.FitToTargets(*this)) return;
  // Fits the current side and not one that is passed in, so a caller has to select the side first.
  // The 3 that stands for no side ends here.
  const int s = s_.CurrentSide;
  if (s >= kSides || AutofitBlocked[s]) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  OnExit cursor{[] { QApplication::restoreOverrideCursor(); }};
  const bool wizardOpen = !Wizard.isNull();
  auto& params = m_.dm().Table("fwqelparams_");
  const TFTopBin* top = TopBins[s];
  const int rule = top ? top->RuleId() : 0;
  auto limitParams = [&] {
    // The range values go by the fields of the index, so the index is set first. The last index
    // field is left out of the range, so the rows of all parameters match.
    params.SetIndexFieldNames("COMPANYIDNO;catcode;itemcode;detailcode;circcode;paramindex");
    params.SetRange({s_.CompanyIdNo, 60, rule, -11, s_.ProductFormCode[s]});
  };
  if (!wizardOpen && !WizardApplying) {
    // The corrections below are added to the targets for this fit only. The saved copy goes back
    // after it, otherwise each further fit would add them again.
    SavedTargets[s] = s_.Targets[s];
    if (Feature(47)) {
      auto& exceeded = m_.dm().Table("texceed_range_");
      const store::DeviceIds d = DeviceOf(s);
      if (exceeded.Active() && exceeded.Locate("side;mod;tech;circ", {s, d.model, d.technology, d.circuit}))
        Message(28 + s, static_cast<int>(ui::DialogType::Warning), ui::mbOK);
    }
    auto& mods = m_.dm().Table("fwtargmod_");
    mods.SetIndexFieldNames("COMPANYIDNO;catcode;itemcode;detailcode;targetcode");
    // The rows run from target code 40 to 90. Codes 40, 65 and 90 are the levels 0, 1 and 2, and a
    // code between them is passed over.
    mods.SetRange({s_.CompanyIdNo, 60, rule, -11, 40}, {s_.CompanyIdNo, 60, rule, -11, 90});
    for (mods.First(); !mods.Eof(); mods.Next()) {
      const int code = static_cast<int>(mods.Get("targetcode").AsInt());
      const int level = code == 40 ? 0 : code == 65 ? 1 : code == 90 ? 2 : -1;
      if (level < 0) continue;
      for (int f = 0; f < kFrequencyCount; ++f) {
        const double add = mods.Get("c" + std::to_string(f)).AsFloat();
        s_.Targets[s][level][f] += add;
        // A correction of 0 changes nothing and so does not mark the fit as active.
        if (std::abs(add) > 0) autofit_->AutofitActive = true;
      }
    }
    mods.CancelRange();
    limitParams();
  }
  if (!WizardApplying) {
    params.First();
    // The modes go in first and are transferred, so that the fit below starts from them. The full
    // rows follow after the fit, because it would overwrite them.
    ApplyWizardRows(params, s, true);
    // The transfer would push an undo step of its own. The fit is meant to be undone in one step,
    // which is pushed near the end.
    UndoSuppressed = true;
    m_.Link->TransferSessionParams(s, s_.CurrentMemory[s], false, true);
    UndoSuppressed = false;
  }
  const int code = s_.ProductFormCode[s];
  FamilyAutofit(s, code);
  const int count = std::max(1, s_.SessionImage.SideDeviceInfo[s][0]);
  // The fit of memory 0 becomes the starting point of the other memories in use. With a count of
  // 3, memories 1 and 2 get its values, before the rows below are applied to the current memory.
  if (Feature(59) && s_.CurrentMemory[s] == 0) {
    m_.Link->TransferSessionParams(s, 0, false, true);
    for (int m = 1; m < count && m < kMemories; ++m) s_.WorkParams[s][m] = s_.WorkParams[s][0];
  }
  if (!wizardOpen && !WizardApplying) limitParams();
  params.First();
  ApplyWizardRows(params, s, false);
  if (IsChipFormCode(code)) LoadPanels(s, true);
  if (!wizardOpen) s_.Targets[s] = SavedTargets[s];
  // Either the whole side is written to the device and read back, or the current memory is
  // transferred to the session.
  if (IsChipFormCode(code) && writeToDevice)
    Device.writeSideToDevice(s, true);
  else
    m_.Link->TransferSessionParams(s, s_.CurrentMemory[s], false, true);
  m_.SetModified(true);
  // One step for the whole fit. The button is updated after it, because the position has just
  // changed.
  if (!s_.UpdatingControls && m_.Undo) m_.Undo->PushUndoStep();
  UpdateUndoButton();
  // Linked memories get the values of the current one. The loop also meets the current memory,
  // where the copy changes nothing.
  if (MainChecked("mnu_linkMems"))
    for (int m = 0; m < count && m < kMemories; ++m) s_.WorkParams[s][m] = s_.WorkParams[s][s_.CurrentMemory[s]];
  BurnIndicator[s] = 1;
}

void TFittingFrm::UpdateUndoButton() {
  const int s = s_.CurrentSide;
  if (s < kSides && TopBins[s]) TopBins[s]->btn_undo->setEnabled(UndoPosition(s) > 0);
}

void TFittingFrm::UndoRedo() {
  if (!m_.Undo) return;
  UndoSuppressed = true;
  RedoRequested ? m_.Undo->RedoStep() : m_.Undo->UndoStep();
  const int s = s_.CurrentSide;
  if (s >= kSides) return;
  const int code = s_.ProductFormCode[s];
  if (IsChipFormCode(code)) LoadPanels(s, true);
  UndoSuppressed = false;
  UpdateUndoButton();
  s_.UpdatingControls = true;
  if (IsChipFormCode(code) && s_.SideState[s] > 0) {
    // The screen keeps the undone values when the device cannot take them.
    try {
      Device.programMemory(0, s, s_.CurrentMemory[s], false);
    } catch (...) {
    }
  }
  s_.UpdatingControls = false;
  PrepareResponseGraph(s_.SingleSideLayout, s);
}

void TFittingFrm::ManageMemories(int side) {
  if (!Memories) return;
  // The number of memories before the dialog, to tell later whether it changed.
  const int before = s_.SessionImage.SideDeviceInfo.at(side)[0];
  // On while the dialog is open and its events are handled, so that controls changing meanwhile do
  // not count as input.
  s_.UpdatingControls = true;
  const MemoriesOutcome outcome = Memories(side);
  QApplication::processEvents();
  s_.UpdatingControls = false;
  if (outcome.cancelled) return;
  // When the values went to the other side, that is the side to refresh. If they went to both, the
  // remaining side follows at the end.
  const int t = outcome.appliedOther ? FittingState::OtherSide[side] : side;
  auto refresh = [&](int r) {
    TFTopBin* top = TopBins[r];
    if (!top || !top->isVisible()) return;
    // Cleared so that the memory list is filled again with the memories there are now.
    top->ListFilled = false;
    top->FillMemoryList();
    // The memory that was selected no longer exists, so the first one is chosen and handled like a
    // click.
    if (top->MemoryItemIndex() < 0) {
      top->SetMemoryItemIndex(0);
      top->rg_memsClick();
    } else if (!(outcome.applyKind == 0 && s_.SessionImage.SideDeviceInfo[r][0] == before)) {
      if (IsChipFormCode(s_.ProductFormCode[r]) && s_.HX910Panels[r]) s_.HX910Panels[r]->LoadControls(true);
      // The controls of the opposite side are loaded as well. With apply kind 0 and an unchanged
      // count this branch is skipped and the controls stay as they are.
      const int o = FittingState::OtherSide[r];
      if (s_.HX910Panels[o]) s_.HX910Panels[o]->LoadControls(true);
      for (int k : {r, o})
        if (s_.CtrlPanels[k]) s_.CtrlPanels[k]->LoadControls();
    }
  };
  refresh(t);
  if (outcome.appliedBoth) refresh(FittingState::OtherSide[t]);
}

void TFittingFrm::ShowFittingWizard() {
  if (!Wizard) Wizard = MakeWizard(*this);
  QWidget* main = WindowHandle();
  const int middle = main->x() + main->width() / 2;
  // The wizard goes over the half that the current side does not use in the normal layout. With a
  // window of 1200 at 0 and a wizard of 500, it starts at 600 for the right side and at 100 for
  // the left.
  Wizard->move(s_.CurrentSide == 1 ? middle : middle - Wizard->width(), main->y());
  // Returns when the wizard closes. Until then Wizard is set, and FitToTargets takes that to mean
  // that the wizard looks after the targets and the parameter range.
  Wizard->exec();
  delete Wizard.data();
  Wizard = nullptr;
  QApplication::processEvents();
}

void TFittingFrm::PrepareResponseGraph(int set, int side) {
  if (side < 0 || side >= kSides) return;
  // The chart area is taken anew for each drawing, since a resize may have moved it.
  if (TFTopBin* top = TopBins[side]) sink_.sets[0][side].rect = top->RespChart->ChartRect();
  graphs_->PrepareResponseGraph(set, side);
  if (TopBins[side]) TopBins[side]->RepaintCharts();
}

// PanelHost.
void TFittingFrm::SetModified(bool modified) { m_.SetModified(modified); }

// A disabled side button does nothing, as a click on it would.
void TFittingFrm::ClickSideButton(int side) {
  if (side < 0 || side >= kSides) return;
  auto* b = qobject_cast<QToolButton*>(MainControl(side == 0 ? "btn_L" : "btn_R"));
  // The two-sided layout hides both side buttons (and so disables them), yet
  // every command of a side must still make it the current side; a shown but
  // disabled button is a selection under way or no side to choose.
  if (b && !b->isEnabled() && !b->isHidden()) return;
  SelectSide(side);
}

// Goes through the window's own click handler, so the window follows the choice. Without the
// button only the current side is stored.
void TFittingFrm::SelectSide(int side) {
  auto* b = qobject_cast<QToolButton*>(MainControl(side == 0 ? "btn_L" : "btn_R"));
  if (!b) {
    s_.CurrentSide = static_cast<uint8_t>(side);
    return;
  }
  b->setEnabled(true);
  m_.btn_RLClick(b);
}

void TFittingFrm::RunDevice(const std::function<void()>& job) {
  // The host refuses while a job is running, for example when a command is given from inside one.
  // Waiting for the worker would then block for good, so the job runs right here. Either way it is
  // finished when this returns.
  if (!m_.RunDeviceJob(job)) job();
}

QWidget* TFittingFrm::SideTopPanel(int side) const { return side >= 0 && side < kSides ? TopBins[side] : nullptr; }

void TFittingFrm::SelectAutofitRule(int side, int ruleId) {
  if (TFTopBin* top = SideTopPanel(side) ? TopBins[side] : nullptr) top->SelectRule(ruleId);
}

void TFittingFrm::ShowTonePage(int side) {
  auto* tabs = ChipWidgets.at(side) ? ChipWidgets[side]->findChild<QTabWidget*>("pg_ctrl") : nullptr;
  if (!tabs) return;
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->widget(i)->objectName().contains("tone", Qt::CaseInsensitive)) {
      tabs->setTabVisible(i, true);
      tabs->setCurrentIndex(i);
    }
}

void TFittingFrm::ApplySideSkin(QWidget* panel, int side) {
  // The window may put on a skin of its own; the plain side colour is used only when it does not.
  if (!panel || m_.ApplySideSkin(panel, side)) return;
  QPalette p = panel->palette();
  p.setColor(QPalette::Window, FromTColor(static_cast<uint32_t>(m_.SideBackColors.at(side))));
  panel->setPalette(p);
}

QColor TFittingFrm::SideColor(int side) const { return side == 0 ? QColor(Qt::blue) : QColor(Qt::red); }

void TFittingFrm::StopChartHover() {
  MouseInChart = false;
  RunCursorTimer(false);
}

void TFittingFrm::RunCursorTimer(bool run) {
  QTimer* timer = m_.CursorTimer();
  if (!timer) return;
  if (!run)
    timer->stop();
  else if (!timer->isActive())
    timer->start();
}

void TFittingFrm::DrawTargets(int side) {
  if (TFTopBin* top = TopBins.at(side)) top->DrawTargets(false);
}

void TFittingFrm::SetChannelCount(int side, int channels) { s_.ChannelCount.at(side) = channels; }

QWidget* TFittingFrm::WindowHandle() { return m_.Services().WindowHandle(); }

int TFittingFrm::PanelAreaWidth() const { return imgr->width(); }

// IFittingScreen.
bool TFittingFrm::ShowAutofitTarget(int side, int targetId) {
  // False means that the side has no top panel or that its list did not take the rule.
  TFTopBin* top = TopBins.at(side);
  return top && top->SelectRule(targetId);
}

int TFittingFrm::ChartSet() { return s_.SingleSideLayout; }

// The response the engine last drew at the level, point for point.
std::vector<ui::CurvePoint> TFittingFrm::TargetCurve(int side, int level) {
  std::vector<ui::CurvePoint> points;
  const charts::Series* series = sink_.Find({s_.SingleSideLayout, side, graphs::SeriesKind::Response, level});
  if (!series) return points;
  for (const auto& p : series->points) points.push_back({p.x, p.y});
  return points;
}

// ISidePanelsHost.
void TFittingFrm::ShowSimulationLabel(int side) {
  // State 0 is the simulated one, so the label shows only then.
  if (TFTopBin* top = TopBins.at(side)) top->lbl_sim->setVisible(s_.SideState[side] == 0);
}

void TFittingFrm::ShowBurnIndicator(int side, int unburnedChanges) {
  BurnIndicator.at(side) = unburnedChanges > 0 ? 1 : 0;
  if (TFTopBin* top = TopBins[side]) top->RepaintCharts();
}

int TFittingFrm::PanelParentHeight(int, ui::PanelKind) { return pnl_->height(); }

void TFittingFrm::PlacePanel(int side, ui::PanelKind, const ui::PanelGeometry& g) {
  QWidget* panel = ChipWidgets.at(side);
  TFTopBin* top = TopBins[side];
  if (!panel) return;
  // A width of 0 stands for the side's half of the screen, and a height of 0 keeps the present
  // height. The left edge follows the top panel, so flipped sides come out right.
  panel->setGeometry(top ? top->x() : panel->x(), g.top, g.width > 0 ? g.width : SideFormWidth,
                     g.height > 0 ? g.height : panel->height());
}

void TFittingFrm::RedrawResponse(int side) {
  PrepareResponseGraph(s_.SingleSideLayout, side);
  QApplication::processEvents();
}

// The functions keep a pointer to this screen, so a panel that uses them must not outlive it.
panels::PanelEngine TFittingFrm::EngineFor() {
  panels::PanelEngine e;
  e.prepareResponseGraph = [this](int set, int side) { PrepareResponseGraph(set, side); };
  e.writeSideToDevice = [this](int side, bool readBack) { Device.writeSideToDevice(side, readBack); };
  e.storeCommonSettings = [this](int side) { m_.Link->StoreCommonSettings(side); };
  e.pushUndoStep = [this] {
    if (m_.Undo) m_.Undo->PushUndoStep();
    // After the push, so that the button reflects the new step.
    UpdateUndoButton();
  };
  e.translateForm = [this](QWidget* panel) {
    // The current side can be 3 when none is chosen. The remainder keeps the index inside the
    // array: 3 % 2 gives 1, the right side.
    texts::TranslateForm(m_.Texts(), panel, {Feature(85), s_.ProductFormCode[s_.CurrentSide % kSides]});
  };
  e.labelText = [this](int id) { return m_.Texts().GetLabelText(id); };
  e.messageText = [this](int id) { return m_.Texts().GetMessageText(id); };
  e.plainMessage = [this](const std::string& text) { PlainMessage(text); };
  e.showMessage = [](const std::string& text) {
    ui::MessDlg(QString::fromStdString(text), ui::DialogType::Information, ui::mbOK);
  };
  return e;
}

FittingScreenForm* MakeFittingScreen(TMainFrm& main, QWidget* parent) { return new TFittingFrm(main, parent); }

}  // namespace fitting::screens
