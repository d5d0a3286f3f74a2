/*
 * Builds the main window in two stages. The constructor makes the menus, the panels and the device
 * worker without any data; FormCreate then opens the tables and texts, prepares the folders, reads
 * the language and settings, and shapes the menus by FeatureSwitches. Its steps depend on their
 * order, since each uses tables, paths or switches that earlier ones set. Menu items are reached
 * by object name through Action, so the names in the static tables tie the two stages together.
 * Device calls reach the window through the worker's sinks, which FormCreate connects to the real
 * ones.
 */
#include "mainwindow/mainfrm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "client_finder.h"
#include "counselling.h"
#include "dialogs/device_status.h"
#include "dialogs/progoptfrm.h"
#include "dialogs/small_windows.h"
#include "patient_info.h"
#include "startup/program.h"
#include "store/utilities.h"
#include "texts/translate_form.h"
#include "ui/message_box.h"

namespace fitting::screens {
namespace fs = std::filesystem;

namespace {

// One row for each item, in display order within its menu. The menu must be named in kMenuHeaders,
// because BuildMenus looks it up and uses it without a test.
struct MenuEntry {
  const char* menu;  // the menu's object name
  const char* name;  // the item's object name; "-" a separator
  int tag;           // label id of the caption, 0 none
  // Stays on screen only for rows with tag 0: mnu_clients (tag 2) gets label 2 in FormCreate,
  // while mnu_import1 (tag 0) keeps "Import...".
  const char* text;  // the designed caption
  bool checkable = false;
};

// The menus as designed; captions of tagged items come from the label table.
const MenuEntry kMenus[] = {
    {"mnu_file", "mnu_clients", 2, "Clients"},
    {"mnu_file", "mnu_import1", 0, "Import..."},
    {"mnu_file", "mnu_export1", 2040, "Export"},
    {"mnu_file", "mnu_importall", 0, "Import database..."},
    {"mnu_file", "mnu_exportall", 0, "Export database..."},
    {"mnu_file", "mnu_company_ct", 2207, "Company contact"},
    {"mnu_file", "-", 0, ""},
    {"mnu_file", "mnu_exit", 9, "Exit"},
    {"mnu_fitting", "mnu_readboth", 195, "Read from device"},
    {"mnu_fitting", "mnu_dosimmode", 1904, "Simulation mode", true},
    {"mnu_fitting", "mnu_AlwaysBurn", 0, "Always burn", true},
    {"mnu_fitting", "mnu_linkMems", 96, "Link memory changes", true},
    {"mnu_fitting", "mnu_adaption_level", 2090, "Adaption level"},
    {"mnu_fitting", "mnu_fact_defaults", 197, "Defaults"},
    {"mnu_fitting", "mnu_sounds", 2223, "Sound analyser"},
    {"mnu_fitting", "mnu_hiprotest", 0, "HI-PRO test"},
    {"mnu_target", "mnu_targ0main", 1151, "Standard target"},
    {"mnu_target", "mnu_targ1main", 1152, "Alternative target"},
    {"mnu_target", "mnu_nalmain", 0, "NAL-R"},
    {"mnu_target", "mnu_pogoIImain", 0, "POGO II"},
    {"mnu_target", "mnu_plummain", 0, "Half gain"},
    {"mnu_target", "mnu_rtitargetmain", 0, "One third gain"},
    {"mnu_target", "mnu_NL2Main", 0, "NL2"},
    {"mnu_target", "mnu_dslmiomain", 0, "DSL m[i/o]"},
    {"mnu_target", "mnu_MorlaFitMain", 0, "MorlaFit"},
    {"mnu_settings", "mnu_options", 912, "Options"},
    {"mnu_settings", "mnu_selectlang", 507, "Select language"},
    {"mnu_settings", "mnu_hints", 490, "Show hints", true},
    {"mnu_settings", "mnu_expcontrols", 18, "Expand all", true},
    {"mnu_settings", "mnu_flip_sides", 0, "Flip sides", true},
    {"mnu_settings", "mnu_display_confirmationMain", 906, "Confirm changes", true},
    {"mnu_settings", "mnu_audiogram_form", 0, "Audiogram form"},
    {"mnu_helpmenu", "mnu_help", 73, "Help"},
    {"mnu_helpmenu", "mnu_line1", 0, "-"},
    {"mnu_helpmenu", "mnu_commonqs", 899, "Common questions"},
    {"mnu_helpmenu", "mnu_line2", 0, "-"},
    {"mnu_helpmenu", "mnu_contact_support", 2209, "E-mail to support"},
    {"mnu_helpmenu", "mnu_about", 74, "About"},
    {"pmnu_fittingtools", "mnu_targ0", 1151, "Standard target"},
    {"pmnu_fittingtools", "mnu_targ1", 1152, "Alternative target"},
    {"pmnu_fittingtools", "mnu_nal", 0, "NAL"},
    {"pmnu_fittingtools", "mnu_pogoII", 0, "POGO II"},
    {"pmnu_fittingtools", "mnu_plum", 0, "Half gain"},
    {"pmnu_fittingtools", "mnu_rtitarget", 0, "One third gain"},
    {"pmnu_fittingtools", "mnu_nl2", 0, "NL2"},
    {"pmnu_fittingtools", "mnu_dslmio", 0, "DSL m[i/o]"},
    {"pmnu_fittingtools", "mnu_MorlaFit", 0, "MorlaFit"},
    {"pmnu_service", "mnu_hiprotest2", 0, "HI-PRO test"},
    {"pmnu_service", "mnu_fact_defs2", 197, "Defaults"},
    {"pmnu_service", "mnu_sounds2", 2223, "Sound analyser"},
    {"pmnu_service", "mnu_display_confirmation", 906, "Confirm changes", true},
    {"pmnu_autofit", "mnu_Burn2", 0, "Always burn", true},
};

struct MenuHeader {
  const char* name;
  int tag;
  const char* text;
  // A popup menu is created and filled like the others but not put on the menu bar.
  bool popup;
};
const MenuHeader kMenuHeaders[] = {
    {"mnu_file", 8, "File", false},
    {"mnu_fitting", 5, "Fitting", false},
    {"mnu_target", 1153, "Target rule", false},
    {"mnu_settings", 187, "Settings", false},
    {"mnu_helpmenu", 62, "Help", false},
    {"pmnu_fittingtools", 0, "", true},
    {"pmnu_service", 0, "", true},
    {"pmnu_autofit", 0, "", true},
};

// The position matters twice: BuildPanels spreads the buttons over three panels by index, and
// FormCreate lines them up on the top panel in this order.
const char* const kToolbar[30] = {
    "btn_muteL",  "btn_muteR", "btn_L",       "btn_R",       "btn_viewboth", "btn_tools",   "btn_link",    "btn_add",
    "btn_delete", "btn_PI",    "btn_counsel", "btn_fit",     "btn_order",    "btn_service", "btn_setup",   "btn_Rc",
    "btn_Lc",     "btn_copy",  "btn_read",    "btn_Burn",    "btn_trimmer",  "btn_Expand",  "btn_Autofit", "btn_AFL",
    "btn_AFR",    "btn_save",  "btn_find",    "btn_journal", "btn_print",    "btn_cancel"};

// A code without a row gives 0xFFFFFF. The table is left on the company and code index.
int ColorOf(store::Dataset& colors, int company, int code) {
  colors.SetIndexFieldNames("COMPANYIDNO;code");
  if (!colors.FindKey({company, code})) return 0xFFFFFF;
  return static_cast<int>(colors["color"].AsInteger());
}

}  // namespace

TMainFrm::TMainFrm(CreationEnvironment env, QWidget* parent) : QMainWindow(parent), env_(std::move(env)) {
  setObjectName("MainFrm");
  setWindowTitle("VELTARO Fitting System");
  resize(784, 541);
  // The minimum is larger than the size just set, and Qt enlarges the window to it: 784 by 541
  // becomes 800 by 600.
  setMinimumSize(800, 600);
  BuildMenus();
  BuildPanels();
  worker_ = std::make_unique<DeviceWorker>();
  // The sinks hold null pointers until FormCreate fills them; a call before that does nothing or
  // returns a default.
  workerSinks_ = std::make_unique<WorkerSinks>(*worker_);
  workerMainWindow_ = std::make_unique<WorkerMainWindow>(*worker_, *this);
  BuildShell();
}

TMainFrm::~TMainFrm() {
  // Comes first because a running job still calls into this window and its sinks, which the steps
  // below begin to take down.
  worker_->WaitForFinish();
  // The screen forms call back into this window as they go; they must go
  // while it is still whole.
  Screens.ProgramClosing = true;
  // Deferred deletes normally wait for an event loop, and none need run again at this point;
  // handling them now puts them ahead of the deletes below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // a client list that closed itself
  if (pnl_screens) {
    ReleaseSideBarFrom(findForm_);
    delete findForm_;
    // Cleared at once, so that code testing findForm_ while the other forms go finds no list.
    // Deleting a form that was never opened is harmless, as its pointer is null.
    findForm_ = nullptr;
    for (QWidget* form :
         {static_cast<QWidget*>(counselForm_), static_cast<QWidget*>(fittingForm_), static_cast<QWidget*>(infoForm_)})
      delete form;
  }
}

// Searches the whole window and gives null for an unknown name. Much of the code here uses the
// result directly, so a renamed item must be renamed in each lookup too.
QAction* TMainFrm::Action(const char* name) const { return findChild<QAction*>(name); }

void TMainFrm::BuildMenus() {
  auto* bar = new QMenuBar(this);
  bar->setObjectName("mainmnu_");
  setMenuBar(bar);
  // All menus come before the items, which find their menu by name.
  for (const MenuHeader& h : kMenuHeaders) {
    auto* m = new QMenu(QString::fromLatin1(h.text), this);
    m->setObjectName(h.name);
    // The title shown on the bar is an action too. With its own name and tag it gets its caption
    // in the same FormCreate loop as the items, without sharing the menu's name.
    m->menuAction()->setObjectName(QString(h.name) + "_item");
    m->menuAction()->setProperty("tag", h.tag);
    if (!h.popup) bar->addMenu(m);
  }
  for (const MenuEntry& e : kMenus) {
    auto* menu = findChild<QMenu*>(e.menu);
    if (std::string_view(e.name) == "-") {
      menu->addSeparator();
      continue;
    }
    // A "-" as text, unlike a "-" as name, makes a separator that keeps its object name, so
    // AddCommonQuestions can hide mnu_line1 and mnu_line2.
    QAction* a = std::string_view(e.text) == "-" ? menu->addSeparator() : menu->addAction(QString::fromUtf8(e.text));
    a->setObjectName(e.name);
    a->setProperty("tag", e.tag);
    a->setCheckable(e.checkable);
  }
  // The NAL item of the tools menu is designed with three variants.
  QMenu* nal = new QMenu(this);
  nal->setObjectName("mnu_nal_sub");
  for (const char* n : {"mnu_nal1", "mnu_nal2", "mnu_nal3"}) nal->addAction(n)->setObjectName(n);
  Action("mnu_nal")->setMenu(nal);
  connect(Action("mnu_exit"), &QAction::triggered, this, [this] { Exit1Click(); });
  connect(Action("mnu_options"), &QAction::triggered, this, &TMainFrm::OptionsCommand);
}

void TMainFrm::BuildPanels() {
  auto* central = new QWidget(this);
  central->setObjectName("pnl_main");
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  pnl_top = new QWidget(central);
  pnl_top->setObjectName("pnl_top");
  auto* topRow = new QHBoxLayout(pnl_top);
  topRow->setContentsMargins(2, 2, 2, 2);
  column->addWidget(pnl_top);
  auto* row = new QHBoxLayout;
  pnl_sidebar = new QWidget(central);
  pnl_sidebar->setObjectName("pnl_sidebar");
  pnl_sidebar->setAutoFillBackground(true);
  row->addWidget(pnl_sidebar);
  // Page 0 is the background picture; each screen form is a page of its own.
  pnl_screens = new QStackedWidget(central);
  pnl_screens->setObjectName("pnl_screens");
  auto* screen = new QLabel(pnl_screens);
  screen->setObjectName("pnl_screen");
  screen->setAlignment(Qt::AlignCenter);
  screen->setScaledContents(true);
  pnl_screens->addWidget(screen);
  row->addWidget(pnl_screens, 1);
  column->addLayout(row, 1);
  // Designed on three panels; creation moves every button onto the top panel.
  auto* fitting = new QWidget(central);
  fitting->setObjectName("pnl_fitting");
  fitting->hide();
  auto* counsel = new QWidget(central);
  counsel->setObjectName("pnl_counsel");
  counsel->hide();
  // Indexes 0 to 9 go to the top panel, 10 to 19 to the fitting panel and the rest to the counsel
  // panel: btn_PI (9) starts on top, btn_counsel (10) on fitting, btn_trimmer (20) on counsel.
  for (int i = 0; i < 30; ++i) {
    auto* b = new QToolButton(i < 10 ? pnl_top : i < 20 ? fitting : counsel);
    b->setObjectName(kToolbar[i]);
    ToolbarButtons.push_back(b);
  }
  setCentralWidget(central);
}

// Only the presence of the name in the current folder counts; the content is not read.
bool TMainFrm::Marker(const char* name) const { return fs::exists(env_.currentFolder / name); }

void TMainFrm::Debug(const std::string& text) {
  // Silent until FormCreate has found debug.txt, and also when the environment supplies no message
  // function.
  if (debug_ && env_.plainMessage) env_.plainMessage(text);
}

// Does the data-dependent part of the creation. On false the settings, captions and screen
// services have not been set up, so the window must not be used.
bool TMainFrm::FormCreate() {
  const int company = Globals().CompanyIdNo;
  // 1-4: window, skins, designed menu changes, the program folder.
  setWindowState(Qt::WindowNoState);
  // Read ahead of the first Debug call, which would otherwise show nothing.
  debug_ = Marker("debug.txt");
  Debug("Program launched");
  pnl_top->setFixedHeight(45);
  pnl_sidebar->setFixedWidth(186);
  // Detached first, so that the item becomes a plain command; deleting the submenu then takes its
  // three variant actions with it.
  Action("mnu_nal")->setMenu(nullptr);
  delete findChild<QMenu*>("mnu_nal_sub");
  Action("mnu_MorlaFit")->setVisible(false);
  Action("mnu_MorlaFitMain")->setVisible(false);
  ExePath = env_.exePath;
  // A hundredth of the current size: a window of 800 by 600 gives 8.0 and 6.0.
  MainDesignWidth = width() / 100.0;
  MainDesignHeight = height() / 100.0;
  FirstActivationDone = false;
  // This list and the main menu's list below keep the same rule order, so one index means one rule
  // in both: 3 is mnu_pogoII here and mnu_pogoIImain there.
  for (const char* n : {"mnu_targ0", "mnu_targ1", "mnu_nal", "mnu_pogoII", "mnu_plum", "mnu_rtitarget", "mnu_nl2",
                        "mnu_dslmio", "mnu_MorlaFit"})
    TargetRuleItems.push_back(Action(n));
  for (const char* n : {"mnu_targ0main", "mnu_targ1main", "mnu_nalmain", "mnu_pogoIImain", "mnu_plummain",
                        "mnu_rtitargetmain", "mnu_NL2Main", "mnu_dslmiomain", "mnu_MorlaFitMain"})
    TargetRuleItemsMain.push_back(Action(n));

  // 5-7: the data module and the texts.
  dm_ = std::make_unique<store::Tdm>(company, env_.tableFiles);
  texts_ = std::make_unique<texts::Texts>(*dm_);
  dm_->context.plainMessage = env_.plainMessage;
  // The core itself is made on the first device command, from the catalog.
  State.CompanyIdNo = company;
  State.CoreObject.Reset();
  State.ActiveProgrammer.Reset();
  relations_ = std::make_unique<device::TdmRelations>(*dm_);
  device::DeviceHost host;
  host.relations = relations_.get();
  deviceMessages_ = std::make_unique<ui::DeviceMessages>(*texts_);
  waitIndicator_ = std::make_unique<WaitIndicator>(*texts_, this, pnl_sidebar);
  // The link may run on the device worker; its sinks run on the GUI thread.
  workerSinks_->messages = deviceMessages_.get();
  workerSinks_->waiter = waitIndicator_.get();
  workerSinks_->pauser = &pauser_;
  // The link is given the forwarding sinks and never the real ones, so it need not know which
  // thread it runs on.
  host.messages = workerSinks_.get();
  host.waiter = workerSinks_.get();
  host.pauser = workerSinks_.get();
  host.mainWindow = workerMainWindow_.get();
  host.panels = workerSinks_.get();
  host.deviceStatus = workerSinks_.get();
  // The context is built anew each time the prompt asks for it, so it carries the current
  // AfterReadChoice. storage_ is likewise looked up only when a side is confirmed, and need not
  // exist yet.
  deviceStatus_ = std::make_unique<DeviceStatusPrompt>(
      [this] {
        return DeviceStatusContext{State,
                                   *texts_,
                                   *dm_,
                                   Screens.AfterReadChoice,
                                   [this](int side) { return storage_->ConfirmMissingAudiogram(side); },
                                   [this] { waitIndicator_->HideWaitIndicator(); },
                                   {}};
      },
      [this](int choice) { Screens.AfterReadChoice = choice; }, this);
  // Can be set this late because the host holds the address of workerSinks_, which looks up its
  // target at each call.
  workerSinks_->deviceStatus = deviceStatus_.get();
  host.programFolder = ExePath;
  host.currentFolder = env_.currentFolder;
  Link = std::make_unique<device::DeviceLink>(State, host);
  // Undo needs the link's pointer, so the link's own call to Undo can only be added afterwards,
  // through Link->Host().
  Undo = std::make_unique<undo::UndoSteps>(State, Link.get(), undo::UndoHost{});
  // From the device worker too: the undo store may start the hint timer.
  Link->Host().pushUndoStep = [this](int side) { worker_->OnGui([&] { Undo->PushFromTransfer(side); }); };
  // For company 7 this is DataC7 under the program folder; the similar Data7 below appears only in
  // the debug text.
  InstallDataPath = ExePath / ("DataC" + std::to_string(company));
  dm_->InstallDataPath = InstallDataPath;
  Debug("Path is: " + ExePath.string() + "/");
  Debug("DataPath is: " + InstallDataPath.string() + "/");
  Debug("Installation DataPath is: " + (ExePath / ("Data" + std::to_string(company))).string());
  // PrepareFolders takes the user folder's name from label 799 and its messages from the texts, so
  // these tables must be loaded before it.
  dm_->LoadTextTables();

  // 8: the data folders.
  PrepareFolders();
  if (endRequested_) return false;

  // 9-12: relations and pictures, the language, the message box, the settings.
  dm_->LoadTable("tsrelate_");
  dm_->LoadTable("tcds_");
  ReadLanguage();
  // After ReadLanguage, so that the button captions come in the chosen language.
  ui::LoadMessDlgCaptions(*texts_);
  AutofitDefault = ReadAutofitDefault();
  Programmer = ReadProgrammerSettings();
  State.ProgrammerKind = Programmer.programmerKind;
  State.ProgramAllMemories = Programmer.programAllMemories;
  const bool hints = ReadDisplaySwitch("showhints", true);
  Action("mnu_hints")->setChecked(hints);
  ExpandControls = ReadDisplaySwitch("showexpctrl", true);
  Action("mnu_expcontrols")->setChecked(ExpandControls);

  // 13-15: the user tables, with rows left without an id removed first.
  for (const char* t : {"counter_", "fitwizcat_", "fwqelparams_", "fwitem_", "fwitmdetail_", "fwtargmod_"})
    dm_->LoadTable(t);
  dm_->LoadClientTables();
  dm_->StartupCleanup();
  for (const char* t : {"tsclienthint_", "tscircdesc_", "tscolor_", "tsitem_", "tsmodimg_", "tsrange_"})
    dm_->LoadTable(t);
  // This table is optional: without its file the step is skipped.
  if (fs::exists(InstallDataPath / "tsrangemid_.cds")) dm_->LoadTable("tsrangemid_");

  // 16-21: colours, cursors, captions, the toolbar.
  for (int code = 0; code <= 8; ++code) CodeColors[code] = ColorOf(dm_->Table("tscolor_"), company, code);
  // Element 0 is one side and 1 the other: the first side fills with code 0 on code 1, the second
  // with code 2 on code 3.
  SideFillColors = {CodeColors[0], CodeColors[2]};
  SideBackColors = {CodeColors[1], CodeColors[3]};
  dm_->Table("cloneclient_").SetIndexName("accountA");
  dm_->Table("clientdata_").First();
  dm_->Table("clonedata_").SetIndexFieldNames("clientidno");
  Screens.NoClientOpenedYet = true;
  setWindowTitle(QString::fromStdString(texts_->GetLabelText(1)));
  for (QAction* a : findChildren<QAction*>()) {
    // An action without the property reads as 0 and keeps its text, so separators and untagged
    // items pass through unchanged.
    const int tag = a->property("tag").toInt();
    if (tag > 0) a->setText(QString::fromStdString(texts_->GetLabelText(tag)));
  }
  for (QToolButton* b : ToolbarButtons) {
    b->setParent(pnl_top);
    pnl_top->layout()->addWidget(b);
  }

  // 22-28: common questions, feature switches and what they load and show.
  AddCommonQuestions();
  FeatureSwitches = LoadFeatureSwitches(*dm_);
  // Reads the array at each call, so a switch changed further down counts for the tests after it.
  auto sw = [this](int n) { return FeatureSwitches[n]; };
  if (sw(75)) {
    AutoProgramming = true;
    Action("mnu_AlwaysBurn")->setChecked(true);
    Action("mnu_Burn2")->setChecked(true);
  }
  // The marker file turns switch 74 on whatever the tables say, and does so before the switches go
  // to the data module.
  if (Marker("forceI2C.txt")) FeatureSwitches[74] = true;
  dm_->context.featureSwitches = FeatureSwitches;
  SetSkinAnimationTimes();
  // Either switch needs the ranges; the two result tables are created here rather than loaded.
  if (sw(24) || sw(47)) {
    dm_->LoadTable("tsall_range_");
    dm_->Table("texceed_range_").CreateDataSet();
    dm_->Table("tGood_Range_").CreateDataSet();
  }
  if (sw(65)) dm_->LoadTable("conflict_");
  // The stored choice counts only while switch 72 is on; otherwise the item is unchecked.
  Action("mnu_flip_sides")->setChecked(sw(72) && ReadDisplaySwitch("flip_sides", false));
  ApplyMenuRules();
  if (sw(69)) {
    lu_adaption_level->clear();
    // The list runs against the label numbers, so index 0 is label 2093 and index 2 is label 2091.
    // Code that uses the index depends on this order.
    for (int level : {2093, 2092, 2091})
      lu_adaption_level->addItem(
          QString::fromStdString(texts_->GetLabelText(2090) + ": " + texts_->GetLabelText(level)));
  }

  // 29-33: translation, the switch-dependent tables, the help file.
  texts::TranslateForm(*texts_, this, {});
  // Switch 14 or 15 loads all six tables, which include the two that switch 50 needs, so the
  // second branch is only for 50 without them.
  if (sw(14) || sw(15)) {
    for (const char* t : {"taccount_", "tprofessional_", "twochange_", "twoitem_", "tworkorder_", "twoserno_"})
      dm_->LoadTable(t);
  } else if (sw(50)) {
    dm_->LoadTable("taccount_");
    dm_->LoadTable("tprofessional_");
  }
  // Qt hides a visible window when its flags change, so this belongs before the window is shown.
  if (!sw(17)) setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  FeatureSwitches[19] = true;
  // From here on switch 40 holds the user's choice instead of the feature. ApplyMenuRules has
  // already shown the confirmation items by the feature; run after this line, it would hide them
  // whenever the choice is off.
  if (sw(40)) FeatureSwitches[40] = ReadDisplaySwitch("display_confirmation", true);
  // A switch already on stays on; one that is off is turned on by an entry named shark in the
  // program folder.
  if (!sw(16)) FeatureSwitches[16] = fs::exists(ExePath / "shark");
  // Given again because switches 19, 40 and 16 may have changed since the first time.
  dm_->context.featureSwitches = FeatureSwitches;
  Action("mnu_readboth")->setEnabled(true);
  Action("mnu_help")->setVisible(!texts_->HelpFile(ExePath).empty());

  // 34-39: chart limits, target levels, curve colours.
  GainAxisMin = {dm_->GetItemSortView(72, 0), dm_->GetItemSortView(72, 0)};
  GainAxisMax = {dm_->GetItemSortView(72, 1), dm_->GetItemSortView(72, 1)};
  OutputAxisMin = {dm_->GetItemSortView(72, 2), dm_->GetItemSortView(72, 2)};
  OutputAxisMax = {dm_->GetItemSortView(72, 3), dm_->GetItemSortView(72, 3)};
  AudiogramAxisMin = dm_->GetItemSortView(72, 4);
  AudiogramAxisMax = dm_->GetItemSortView(72, 5);
  TargetInputLevels = LoadTargetInputLevels(*dm_);
  ExpandControls = Action("mnu_expcontrols")->isChecked();
  IOCurveColors = {{{0xFF0080, 0x808000, 0x00FF00, 0xFF0000}, {0xFF0080, 0x808000, 0x00FF00, 0xFF0000}}};
  // No screen shows the toolbar; until the first screen opens, picture 1 is
  // the background.
  pnl_top->hide();
  const QPixmap background = LocatePicture(*texts_, 1);
  // Without a picture the page stays empty and the start goes on.
  if (!background.isNull()) findChild<QLabel*>("pnl_screen")->setPixmap(background);
  BuildScreenServices();
  Debug("FC complete");
  RedoOption = false;
  return true;
}

void TMainFrm::OptionsCommand() {
  OptionsContext context;
  // The dialog works on Programmer itself through this pointer, not on a copy.
  context.settings = &Programmer;
  context.switch5 = FeatureSwitches[5];
  // Lets the dialog try a programmer kind at once: the link connects with it, and the answer is
  // whether a programmer is open afterwards.
  context.connectProgrammer = [this](int kind) {
    State.ProgrammerKind = kind;
    Link->ConnectProgrammer();
    return State.ProgrammerOpen;
  };
  context.endSimulation = [this] { Action("mnu_dosimmode")->setChecked(false); };
  Tprogoptfrm dialog(*texts_, context, this);
  dialog.exec();
  // Copied whatever way the dialog closed. A kind that was only tried in the dialog is replaced
  // here by the one Programmer holds.
  State.ProgrammerKind = Programmer.programmerKind;
  State.ProgramAllMemories = Programmer.programAllMemories;
}

void TMainFrm::PrepareFolders() {
  // The environment can supply its own roots, which then replace the default ones.
  store::FolderRoots roots =
      env_.roots ? env_.roots(ExePath) : store::DefaultFolderRoots(ExePath, Globals().CompanyIdNo);
  EnglishLangIdNo = texts_->GetEnglishLangId();
  // English for now, because lang.ini lies in the user data folder and that is known only at the
  // end of this method. ReadLanguage sets the real language later.
  LangIdNo = EnglishLangIdNo;
  dm_->context.langIdNo = LangIdNo;
  dm_->context.englishLangIdNo = EnglishLangIdNo;
  roots.userFolderName = texts_->GetLabelText(799);
  roots.debug = debug_;
  roots.plainMessage = env_.plainMessage;
  roots.messageText = [this](int id) { return texts_->GetMessageText(id); };
  const store::DataFolders folders = store::PrepareDataFolders(roots);
  UserDataPath = folders.userDataPath;
  dm_->UserDataPath = UserDataPath;
  // FormCreate tests this right after the call and stops there.
  endRequested_ = folders.terminate;
  Debug("AppDataPath :: " + UserDataPath.string() + "/");
}

void TMainFrm::ReadLanguage() {
  EnglishLangIdNo = texts_->GetEnglishLangId();
  Languages = texts::ReadLangIni(UserDataPath / "lang.ini", EnglishLangIdNo);
  // A language id of 0 in the result means none was chosen, and English is used.
  LangIdNo = Languages.langIdNo == 0 ? EnglishLangIdNo : Languages.langIdNo;
  dm_->context.langIdNo = LangIdNo;
  Action("mnu_selectlang")->setEnabled(Languages.HasChoice());
}

void TMainFrm::AddCommonQuestions() {
  store::Dataset& items = dm_->Table("tsitem_");
  // The table is shared, so its index is noted here and put back at the end.
  const std::string kept = items.IndexFieldNames();
  items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO");
  // Fixes the first three of the four index fields, which leaves the rows of type 100 for this
  // company and language, in IDNO order.
  items.SetRange({Globals().CompanyIdNo, LangIdNo, 100});
  QMenu* questions = new QMenu(this);
  questions->setObjectName("mnu_commonqs_sub");
  for (items.First(); !items.Eof(); items.Next()) {
    // The question's label lies 1700 above its id: IDNO 5 takes its text from label 1705.
    const int id = static_cast<int>(items["IDNO"].AsInteger()) + 1700;
    QAction* a = questions->addAction(QString::fromStdString(texts_->GetLabelText(id)));
    a->setObjectName("mnu_commonq" + QString::number(id));
    a->setProperty("tag", id);
  }
  items.CancelRange();
  const bool any = !questions->isEmpty();
  if (any) Action("mnu_commonqs")->setMenu(questions);
  // Without questions the item and both its separators are hidden, so that no two lines stand
  // together in the Help menu.
  for (const char* n : {"mnu_commonqs", "mnu_line1", "mnu_line2"}) Action(n)->setVisible(any);
  if (!kept.empty()) items.SetIndexFieldNames(kept);
}

// Needs FeatureSwitches loaded, and switch 40 still as the feature gives it.
void TMainFrm::ApplyMenuRules() {
  auto sw = [this](int n) { return FeatureSwitches[n]; };
  auto show = [this](std::initializer_list<const char*> names, bool on) {
    for (const char* n : names) Action(n)->setVisible(on);
  };
  show({"mnu_sounds", "mnu_sounds2"}, sw(44));
  show({"mnu_adaption_level"}, sw(69));
  // Depends on the computer and not on a switch: the test is offered only where its configuration
  // program is found.
  show({"mnu_hiprotest", "mnu_hiprotest2"}, !store::FindHiProConfigProgram().empty());
  show({"mnu_linkMems"}, sw(67));
  // A hidden item can no longer be unchecked by the user, so it is switched off here for code that
  // reads its state.
  if (!sw(67)) Action("mnu_linkMems")->setChecked(false);
  show({"mnu_company_ct"}, sw(50));
  show({"mnu_import1", "mnu_export1"}, sw(49));
  show({"mnu_fact_defaults", "mnu_fact_defs2"}, false);
  show({"mnu_contact_support"}, sw(51));
  show({"mnu_audiogram_form"}, sw(66));
  show({"mnu_display_confirmation", "mnu_display_confirmationMain"}, sw(40));
  // With skipread.txt in the current folder the program starts in simulation mode; without it the
  // item is unchecked.
  Action("mnu_dosimmode")->setChecked(Marker("skipread.txt"));
}

}  // namespace fitting::screens
