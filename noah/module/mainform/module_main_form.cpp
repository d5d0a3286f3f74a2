/*
 * Runs the main window of the module inside a Noah host: its menus and side bar, the start of
 * tables, texts and device link, the change between counselling and fitting screen, and the save,
 * print and close commands. Session data sits in one static ModuleSession that outlives each form,
 * so the exchange, the screens and the device link work on the same state. MainForms can load a
 * session before a form exists; its notes and device checks are queued and worked off once
 * CreateMainForm has run FormCreate. FormCreate has to come before other work on the form, because
 * it makes the tables and texts the rest reads. Device jobs run on a worker thread that the form
 * waits for, and closing ends them before the screens and the link are let go.
 */
#include "module_main_form.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDynamicPropertyChangeEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "audiogram_chart.h"
#include "com/activation.h"
#include "com/registry.h"
#include "counselling.h"
#include "dialogs/progoptfrm.h"
#include "dialogs/small_windows.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "fitting/ui_script_steps.h"
#include "module_top_panel.h"
#include "noah_connection.h"
#include "noah_main_form.h"
#include "store/utilities.h"
#include "texts/translate_form.h"
#include "toolkit_call.h"
#include "ui/device_ui.h"
#include "ui/message_box.h"
#include "ui/url_opener.h"

namespace noah::module {

namespace fs = std::filesystem;
using fitting::ui::DialogType;

namespace {

// CopyModuleDataFiles copies these only where the target lacks them. lang.ini holds the language
// the user picked, written by selectlanguage1Click, so an overwrite at each start would lose that
// choice.
constexpr std::array<const char*, 4> kModuleDataFiles = {"lang.ini", "n2e.dat", "tmasternereldl_.cds",
                                                         "tnereldatalog_.cds"};
// Read from the machine hive, so the program folder is one for the whole installation. The
// programmer key below is read from the current user's hive, so the programmer kind and the
// "programall" switch belong to each user.
constexpr char16_t kProgramFolderKey[] = u"SOFTWARE\\QUORIX\\CO_17\\";
constexpr char16_t kProgrammerKey[] = u"SOFTWARE\\QUORIX\\Quorix_programmer\\";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The object name matters beyond debugging: FittingWindow::Control finds widgets by it with
// findChild, so a rename here has to be followed wherever the name is asked for.
QPushButton* LabelButton(QWidget* parent, const char* name, int tag) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setProperty("tag", tag);
  b->setFlat(true);
  return b;
}

// The entry starts with an empty text. TranslateMenus fills it later by taking the tag as a label
// number; an entry with tag 0, such as mnu_web, is passed over there and keeps its empty text.
QAction* MenuItem(QMenu* menu, const char* name, int tag) {
  QAction* a = menu->addAction(QString());
  a->setObjectName(name);
  a->setProperty("tag", tag);
  return a;
}

// The timer comes back stopped: setInterval alone does not start it. The parent owns it.
QTimer* Timer(QObject* parent, const char* name, int ms) {
  auto* t = new QTimer(parent);
  t->setObjectName(name);
  t->setInterval(ms);
  return t;
}

// The program's script steps of the fitting screen, for a host's UI script
// (the stand-in's): the host sets the "step" property to a line and reads
// "error" back. Only properties cross, so the host needs none of the
// module's code.
class ScriptSteps final : public QObject {
 public:
  // The object name is what a host searches for among the form's children, as it cannot name this
  // class.
  ScriptSteps(QObject* parent, fitting::screens::ScriptWindow window) : QObject(parent) {
    setObjectName("ModuleScriptSteps");
    fitting::screens::AddProgramSteps(script_, std::move(window));
  }

 protected:
  // Qt sends this event synchronously from setProperty, so "error" is already filled when the
  // host's call that set "step" returns. Writing "error" raises the same kind of event again; its
  // name is not "step", so it goes to the base class and does not run the script a second time.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "step") {
      const QVariant line = property("step");
      // Removing the property also arrives here, with an invalid value, and runs nothing. A host
      // needs that to repeat a line: Qt sends no event when a property is set to the value it
      // already has, so "step" has to be cleared in between.
      if (line.isValid()) {
        script_.SetLines({line.toString()});
        setProperty("error", script_.RunAll());
      }
      return true;
    }
    return QObject::event(e);
  }

 private:
  fitting::ui::UiScript script_;
};

}  // namespace

// Made at the first call and kept until the program or library ends. That is what lets data loaded
// before the main form exists be found by the form made afterwards.
ModuleSession& Session() {
  static ModuleSession session;
  return session;
}

// Fills the hooks through which the form reaches the system, so that a caller can replace them one
// by one. The pauser is left unset here; the TMainFrm constructor then makes its own.
ModuleEnvironment DefaultModuleEnvironment() {
  ModuleEnvironment env;
  env.programFolder = [] {
    // A missing value gives an empty string and not an error. ModuleStartup answers it with a
    // notice and goes on with an empty ExePath, which the later path steps test for.
    const std::optional<std::u16string> v = com::reg::ReadString(HKEY_LOCAL_MACHINE, kProgramFolderKey, u"fitmod+path");
    return v ? QString::fromStdU16String(*v).toStdString() : std::string();
  };
  env.roots = [](const fs::path& exePath) { return fitting::store::DefaultFolderRoots(exePath, kModuleCompanyIdNo); };
  env.plainMessage = [](const std::string& text) {
    fitting::ui::MessDlg(Q(text), DialogType::Information, fitting::ui::Buttons({fitting::ui::kOK}));
  };
  // Returns whether the start succeeded and does not wait for the program to end; the menu
  // commands turn a false into a notice.
  env.runProgram = [](const fs::path& program) { return QProcess::startDetached(Q(program.string()), {}); };
  env.openDocument = [](const fs::path& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(file.string())));
  };
  env.printerAvailable = [] { return true; };
  // Cancel gives a null string, which mnu_tvClick cannot tell from an empty entry and treats the
  // same way: the command ends.
  env.askAccessText = [](const QString& caption, const QString& prompt) {
    return QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Password);
  };
  // Installed, the programs are in bin/ beside the module's lib/; in the
  // build tree they share its folder.
  const fs::path library = com::ModulePathOf(reinterpret_cast<const void*>(&DefaultModuleEnvironment));
  // Two steps up from the library file: /opt/app/lib/module.so gives /opt/app, and with "bin"
  // added /opt/app/bin.
  const fs::path bin = fs::path(library).parent_path().parent_path() / "bin";
  std::error_code ec;
  // The presence of scopeview decides which layout this is. With the error code passed in, a
  // missing or unreadable folder gives false and not an exception, and the library's own folder is
  // taken.
  env.binFolder = fs::is_regular_file(bin / "scopeview", ec) ? bin : fs::path(library).parent_path();
  return env;
}

// Returns an empty string when nothing failed, else one line of text for each file that could not
// be copied. ModuleStartup shows that text as a notice and carries on.
std::string CopyModuleDataFiles(const fs::path& source, const fs::path& target, const fs::path& programFolder) {
  // An empty folder would be the host's current folder: write nothing there.
  if (source.empty() || target.empty() || programFolder.empty())
    return "The data files cannot be copied: the program folder is not known.";
  std::string failed;
  for (const char* name : kModuleDataFiles) {
    // What the user's folder already holds stays as it is, even if the installed file differs.
    if (fs::exists(target / name)) continue;
    // The data folder comes first, the program folder is the fallback. A file found in neither is
    // skipped by the next line and is not reported as a failure.
    const fs::path from = fs::exists(source / name) ? source / name : programFolder / name;
    if (!fs::exists(from)) continue;
    fitting::store::CopyDataFile(from, target / name);
    // Success is judged by the file being there afterwards.
    if (!fs::exists(target / name))
      failed += "File Copy failed: from " + from.string() + " to " + (target / name).string() + "\n";
  }
  return failed;
}

// A switch is on when a row of type 99 with its number exists; the row's content is not looked at.
// Index 0 stays false, so that switch numbers 1 to 87 can index the array directly.
std::array<bool, 88> LoadModuleFeatureSwitches(fitting::store::Tdm& dm) {
  std::array<bool, 88> on{};
  fitting::store::Dataset& items = dm.Table("tsitem_");
  const int company = dm.context.companyIdNo;
  // FindKey below passes its values in the order of these fields, so the index has to be chosen
  // before the first row() call and the two orders must agree.
  items.SetIndexFieldNames("COMPANYIDNO;TYPEIDNO;IDNO");
  auto row = [&](int id) { return items.FindKey({company, 99, id}); };
  // Row 999 turns everything on except 18, 20, 21 and 22, which still need rows of their own. With
  // row 999 and no row 20, for example, switch 19 is on and switch 20 is off.
  if (row(999)) {
    for (int i = 1; i <= 87; ++i) on[i] = true;
    for (int i : {18, 20, 21, 22}) on[i] = row(i);
  } else {
    for (int i = 1; i <= 87; ++i) on[i] = row(i);
  }
  return on;
}

// ---- The exchange's view of the module --------------------------------------

// The module's main form as the window of the program's fitting screen.
class TMainFrm::FittingWindow final : public fitting::screens::FittingHost {
 public:
  // The values are matched by position and not by name, so their order has to follow the struct
  // that FittingHost takes.
  explicit FittingWindow(TMainFrm& m)
      : FittingHost({Session().State,    m.link_,           m.Undo,
                     m.Screens,          m.FeatureSwitches, m.LangIdNo,
                     m.Programmer,       m.CodeColors,      m.SideFillColors,
                     m.SideBackColors,   m.GainAxisMin,     m.GainAxisMax,
                     m.OutputAxisMin,    m.OutputAxisMax,   m.AudiogramAxisMin,
                     m.AudiogramAxisMax, m.RedoOption,      m.MainDesignWidth,
                     m.MainDesignHeight, m.TargetRuleItems}),
        m_(m) {}
  fitting::ui::MainWindowServices& Services() override { return m_; }
  fitting::store::Tdm& dm() override { return *m_.dm_; }
  fitting::texts::Texts& Texts() override { return *m_.texts_; }
  fitting::SessionStorage& Storage() override { return *m_.storage_; }
  // A recursive search by object name; null when no such child exists, so the caller has to test
  // the result.
  QWidget* Control(const char* name) const override { return m_.findChild<QWidget*>(name); }
  QAction* Action(const char* name) const override { return m_.findChild<QAction*>(name); }
  QSize size() const override { return m_.size(); }
  // Hands out the slot itself and not its content: what the screen stores here is what
  // workerSinks_ uses when the device link calls for the side panels.
  fitting::ui::ISidePanelsHost*& SidePanelsSlot() override { return m_.workerSinks_->panels; }
  bool RunDeviceJob(const std::function<void()>& job) override { return m_.RunDeviceJob(job); }
  void OnGui(const std::function<void()>& call) override { m_.worker_->OnGui(call); }
  // The form's own cursor timer, whose tick does nothing.
  QTimer* CursorTimer() override { return m_.Timer7; }
  void btn_muteLClick() override {}
  void btn_muteRClick() override {}
  // A missing sender or one with another name counts as the left side.
  void btn_RLClick(QObject* sender) override {
    sender && sender->objectName() == "btn_R" ? m_.btn_RClick() : m_.btn_LClick();
  }
  void btn_counselClick() override { m_.ShowCounselling(); }
  bool ApplySideSkin(QWidget* form, int side) override {
    m_.ApplySideSkin(form, side);
    return true;
  }
  // However the screen came to rebuild them, its top panels carry the markers.
  void SidePanelsCreated(int side) override { m_.InstallSideHandlers(side); }
  bool AutofitTo(fitting::screens::TFittingFrm& screen, int) override {
    m_.AutofitTo(screen);
    return true;
  }
  bool FitToTargets(fitting::screens::TFittingFrm& screen) override {
    m_.FitToTargets(screen);
    return true;
  }
  int SidePanelTop(bool hx910, int topPanelHeight) const override {
    return hx910 ? topPanelHeight + kHX910PanelDrop : topPanelHeight;
  }

 private:
  TMainFrm& m_;
};

class TMainFrm::Host final : public ExchangeHost {
 public:
  explicit Host(TMainFrm& f) : f_(f) {}
  ModuleServer Server() override { return GetNoah()->GetModuleServer(); }
  Action OpenedAction() override { return GetNoah()->GetOpenedAction(); }
  std::string LabelText(int id) override { return f_.texts_->GetLabelText(id); }
  // Side 0 is left and side 1 right throughout, in the device codes as in the choice of serial
  // number.
  std::string DeviceDescription(int side, bool withSerial) override {
    const auto& codes = f_.State().SessionImage.DeviceCodes[side];
    const std::string& serial = side == 0 ? f_.State().SerialNoL : f_.State().SerialNoR;
    return fitting::store::GetDeviceDescription(*f_.dm_, {codes[0], codes[1], codes[2]}, withSerial, serial);
  }
  bool HasTopPanel(int side) override { return f_.fitting_ && f_.fitting_->SideTopPanel(side); }
  void ShowTopPanel(int side) override {
    // Needs an open fitting screen and a top panel of this very class; in the other cases the call
    // does nothing.
    if (auto* top = f_.fitting_ ? dynamic_cast<fitting::screens::TFTopBin*>(f_.fitting_->SideTopPanel(side)) : nullptr)
      top->FormShow();
  }
  void RedrawTargets(int side) override {
    if (f_.fitting_) f_.fitting_->DrawTargets(side);
  }
  void ShowMessage(const QString& text) override {
    fitting::ui::MessDlg(text, DialogType::Information, fitting::ui::Buttons({fitting::ui::kOK}));
  }
  bool KnowsDevice(int side) override { return f_.KnowsDevice(side); }
  fitting::ui::IPauser& Pauser() override { return *f_.env_.pauser; }

 private:
  TMainFrm& f_;
};

// ---- Form --------------------------------------------------------------------

TMainFrm::TMainFrm(ModuleEnvironment env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), session_(Session()) {
  // env_.pauser is a plain pointer. When the caller brings none, ownPauser_ holds the object so
  // that it lives as long as the form that uses the pointer.
  if (!env_.pauser) {
    ownPauser_ = std::make_unique<fitting::ui::EventPauser>();
    env_.pauser = ownPauser_.get();
  }
  setObjectName("MainFrm");
  setWindowFlags(Qt::FramelessWindowHint);
  // As designed: the right side's colours turned by 155 degrees.
  Skins.right.tint = {155, 0};
  // The tint is set on the line before because the palette is worked out from it. Later side forms
  // are coloured from this palette through ApplySideSkin.
  Skins.right.palette = fitting::screens::skins::TintedPalette(Skins.right.palette, Skins.right.tint);
  setFixedSize(kMainFormSize);
  // The worker comes first: the two objects after it are built on a reference to it and pass their
  // calls through it.
  worker_ = std::make_unique<fitting::screens::DeviceWorker>();
  workerSinks_ = std::make_unique<fitting::screens::WorkerSinks>(*worker_);
  workerMainWindow_ = std::make_unique<fitting::screens::WorkerMainWindow>(*worker_, *this);
  // Menus before controls, since the tool bar's drop-down buttons take the finished menu pointers.
  BuildMenus();
  BuildControls();
  // The exchange is given a reference to host_, so the host has to exist before it.
  host_ = std::make_unique<Host>(*this);
  exchange_ = std::make_unique<NoahExchange>(session_.State, session_.Globals, *host_);
  // The program's fitting screen comes in through its form interface.
  screenHost_ = std::make_unique<FittingWindow>(*this);
  // Kept as a replaceable function, so ShowFittingScreen knows only the form interface. The parent
  // passed in owns the new screen, and CloseSidePanels deletes it earlier when the screens change.
  MakeFittingScreen = [this](QWidget* parent) -> fitting::screens::FittingScreenForm* {
    return new fitting::screens::TFittingFrm(*screenHost_, parent);
  };
  ManageMemories = [this](int side) {
    if (fitting_) fitting_->ManageMemories(side);
  };
  // RunDeviceJob returns false when the worker is already busy; the read then runs directly on the
  // calling thread. The answer 3 lets ShowFittingScreen go on to the fitting screen, where a 1
  // would send the user to counselling.
  ReadDevices = [this] {
    const auto read = [this] { link_->ReadDevices(-1); };
    if (!RunDeviceJob(read)) read();
    return 3;
  };
}

TMainFrm::~TMainFrm() {
  // A running job may still use the link and the form, so it has to end before anything is torn
  // down. FormClose is skipped when an exit command has already run it; FormDestroy runs in both
  // cases, because the session it empties outlives this object.
  worker_->WaitForFinish();
  if (!closed_) FormClose();
  FormDestroy();
  // The host's objects are not held past the form: the next start reads
  // them again.
  ReleaseGlobals();
}

void TMainFrm::BuildMenus() {
  filemenu = new QMenu(this);
  filemenu->setObjectName("filemenu");
  mnu_save = MenuItem(filemenu, "mnu_save", 470);
  Print1 = MenuItem(filemenu, "Print1", 1217);
  mnu_exit = MenuItem(filemenu, "mnu_exit", 9);
  helpmenu = new QMenu(this);
  helpmenu->setObjectName("helpmenu");
  mnu_help = MenuItem(helpmenu, "mnu_help", 73);
  // A submenu, filled by AddCommonQuestions once the tables are loaded. The tag here sits on the
  // menu and not on its action, which is why TranslateMenus sets the title separately.
  mnu_commonqs = helpmenu->addMenu(QString());
  mnu_commonqs->setObjectName("mnu_commonqs");
  mnu_commonqs->setProperty("tag", 899);
  mnu_about = MenuItem(helpmenu, "mnu_about", 74);
  mnu_tv = MenuItem(helpmenu, "mnu_tv", 2222);
  mnu_scopeview = MenuItem(helpmenu, "mnu_scopeview", 2223);
  mnu_web = MenuItem(helpmenu, "mnu_web", 0);
  mnu_web->setVisible(false);
  mnu_options = new QMenu(this);
  mnu_options->setObjectName("mnu_options");
  mnu_options1 = MenuItem(mnu_options, "mnu_options1", 912);
  mnu_selectlang = MenuItem(mnu_options, "mnu_selectlang", 507);
  mnu_hints = MenuItem(mnu_options, "mnu_hints", 490);
  mnu_hints->setCheckable(true);
  mnu_hints->setChecked(true);
  mnu_display_confirmationMain = MenuItem(mnu_options, "mnu_display_confirmationMain", 906);
  mnu_display_confirmationMain->setCheckable(true);
  mnu_display_confirmationMain->setVisible(false);
  // Has no click handler: the check mark itself is the state. SimulationMode() reads it, and the
  // device status button and the options dialog clear it.
  mnu_dosimmode = MenuItem(mnu_options, "mnu_dosimmode", 1904);
  mnu_dosimmode->setCheckable(true);

  // Saving and leaving call into the host and can throw. They go through Reported, because an
  // exception must not leave a Qt slot and run into the event loop.
  connect(mnu_save, &QAction::triggered, this, [this] { Reported([this] { SaveToNoah(); }); });
  connect(Print1, &QAction::triggered, this, [this] { btn_printClick(); });
  connect(mnu_exit, &QAction::triggered, this, [this] { Reported([this] { mnu_exitClick(); }); });
  connect(mnu_help, &QAction::triggered, this, [this] { mnu_NHelpClick(); });
  connect(mnu_about, &QAction::triggered, this, [this] { About1Click(); });
  connect(mnu_scopeview, &QAction::triggered, this, [this] { mnu_scopeviewClick(); });
  connect(mnu_tv, &QAction::triggered, this, [this] { mnu_tvClick(); });
  connect(mnu_web, &QAction::triggered, this, [this] { mnu_webClick(); });
  connect(mnu_options1, &QAction::triggered, this, [this] { OptionsCommand(); });
  connect(mnu_selectlang, &QAction::triggered, this, [this] { selectlanguage1Click(); });
  connect(mnu_hints, &QAction::triggered, this, [this] { mnu_hintsClick(); });
  connect(mnu_display_confirmationMain, &QAction::triggered, this, [this] { mnu_display_confirmationMainClick(); });
}

void TMainFrm::BuildControls() {
  tb_menu = new QToolBar(this);
  tb_menu->setObjectName("tb_menu");
  tb_menu->setGeometry(0, 0, kMainFormSize.width(), 30);
  auto dropDown = [this](const char* name, int tag, QMenu* menu) {
    auto* b = new QToolButton(tb_menu);
    b->setObjectName(name);
    b->setProperty("tag", tag);
    b->setMenu(menu);
    // InstantPopup opens the menu on the press itself; the button has no action of its own.
    b->setPopupMode(QToolButton::InstantPopup);
    tb_menu->addWidget(b);
    return b;
  };
  tbtn_file = dropDown("tbtn_file", 8, filemenu);
  btn_journal = new QPushButton(tb_menu);
  btn_journal->setObjectName("btn_journal");
  btn_journal->setProperty("tag", 232);
  btn_journal->setFlat(true);
  tb_menu->addWidget(btn_journal);
  tbtn_options = dropDown("tbtn_options", 472, mnu_options);
  tbtn_help = dropDown("tbtn_help", 73, helpmenu);

  pnl_sidebar = new QWidget(this);
  pnl_sidebar->setObjectName("pnl_sidebar");
  pnl_sidebar->setGeometry(0, tb_menu->height(), kSideBarWidth, kMainFormSize.height() - tb_menu->height());
  pnl_sidebar->hide();
  // Placed by hand: on the counselling screen the top part is cut to its
  // first buttons, as its height says.
  pnl_top = new QWidget(pnl_sidebar);
  pnl_top->setObjectName("pnl_top");
  lbl_counseling = LabelButton(pnl_top, "lbl_counseling", 3);
  lbl_DevStat = LabelButton(pnl_top, "lbl_DevStat", 927);
  lbl_fitting = LabelButton(pnl_top, "lbl_fitting", 5);
  btn_InitialFit = LabelButton(pnl_top, "btn_InitialFit", 282);
  btn_bands = LabelButton(pnl_top, "btn_bands", 101);
  btn_filters = LabelButton(pnl_top, "btn_filters", 103);
  btn_Features = LabelButton(pnl_top, "btn_Features", 105);
  btn_ManageMems = LabelButton(pnl_top, "btn_ManageMems", 176);
  btn_Advanced = LabelButton(pnl_top, "btn_Advanced", 177);
  // Buttons are 30 high and 34 apart, with a wider step of 46 after lbl_fitting. That puts the
  // first three at 8, 42 and 76 and btn_InitialFit at 122. The third ends at 106, so the height of
  // 115 that SetSideBarLayout uses for counselling shows these three and cuts off the rest.
  int y = 8;
  for (QPushButton* b : {lbl_counseling, lbl_DevStat, lbl_fitting, btn_InitialFit, btn_bands, btn_filters, btn_Features,
                         btn_ManageMems, btn_Advanced}) {
    b->setGeometry(8, y, kSideBarWidth - 16, 30);
    y += (b == lbl_fitting ? 46 : 34);
  }
  lbl_saveClose = LabelButton(pnl_sidebar, "lbl_saveClose", 1230);
  pnl_lr = new QWidget(pnl_sidebar);
  pnl_lr->setObjectName("pnl_lr");
  auto* lr = new QHBoxLayout(pnl_lr);
  pnl_Right = LabelButton(pnl_lr, "pnl_Right", -10);
  pnl_Left = LabelButton(pnl_lr, "pnl_Left", -9);
  img_R = new QLabel(pnl_Right);
  img_R->setObjectName("img_R");
  img_L = new QLabel(pnl_Left);
  img_L->setObjectName("img_L");
  lr->addWidget(pnl_Right);
  lr->addWidget(pnl_Left);
  // Gives the three parts of the side bar their first geometry, so it has to come after all of
  // them are made.
  SetSideBarLayout(3);

  imgr = new QLabel(this);
  imgr->setObjectName("imgr");
  imgr->setAlignment(Qt::AlignCenter);
  // Covers everything below the tool bar. ShowFittingScreen shows it while the devices are read
  // and hides it afterwards.
  imgr->setGeometry(0, tb_menu->height(), kMainFormSize.width(), kMainFormSize.height() - tb_menu->height());
  imgr->hide();

  tmr_hints = Timer(this, "tmr_hints", 500);
  Timer1 = Timer(this, "Timer1", 2000);
  Timer7 = Timer(this, "Timer7", 1000);
  tmr_debug = Timer(this, "tmr_debug", 1000);
  // Stops itself on its first tick, so each start sets the application-wide property once.
  connect(tmr_hints, &QTimer::timeout, this, [this] {
    QApplication::instance()->setProperty("showHints", mnu_hints->isChecked());
    tmr_hints->stop();
  });

  connect(btn_journal, &QPushButton::clicked, this, [this] { btn_journalClick(); });
  connect(lbl_counseling, &QPushButton::clicked, this, [this] { ShowCounselling(); });
  // Simulation is switched off before the screen opens, so that the device read at its start
  // already sees SimulationMode() as false. setChecked does not emit triggered, so no menu command
  // runs along with it.
  connect(lbl_DevStat, &QPushButton::clicked, this, [this] {
    mnu_dosimmode->setChecked(false);
    ShowFittingScreen();
  });
  connect(lbl_fitting, &QPushButton::clicked, this, [this] { ShowFittingScreen(); });
  connect(lbl_saveClose, &QPushButton::clicked, this, [this] { Reported([this] { lbl_saveCloseClick(); }); });
  connect(pnl_Right, &QPushButton::clicked, this, [this] { btn_RClick(); });
  // The page numbers do not follow the order of the buttons: btn_Advanced is page 2 and
  // btn_Features page 5. ShowPanelPage repeats the same pairs, and both lists must be changed
  // together. The capture "page = page" is needed because a structured binding could not be
  // captured directly before C++20.
  for (auto [button, page] :
       {std::pair{btn_InitialFit, 0}, {btn_bands, 1}, {btn_Advanced, 2}, {btn_filters, 3}, {btn_Features, 5}}) {
    button->setCheckable(true);
    connect(button, &QPushButton::clicked, this, [this, page = page] { ShowPanelPage(page); });
  }
  connect(btn_ManageMems, &QPushButton::clicked, this, [this] { btn_ManageMemsClick(); });
  connect(pnl_Left, &QPushButton::clicked, this, [this] { btn_LClick(); });
}

// For plain texts that do not need the text tables, so it also works early in the start. Without a
// hook the text is dropped.
void TMainFrm::Notice(const std::string& text) {
  if (env_.plainMessage) env_.plainMessage(text);
}

// Before the texts exist the bare number stands in for the message.
std::string TMainFrm::Message(int id) { return texts_ ? texts_->GetMessageText(id) : std::to_string(id); }

// A host call that fails mid-save ends the command here: the user sees the
// error, and the form stays as it was.
void TMainFrm::Reported(const std::function<void()>& command) {
  // Catches std::exception and what derives from it; anything else passes through. The command is
  // cut off where it threw, so what it had done by then stays done.
  try {
    command();
  } catch (const std::exception& e) {
    fitting::ui::MessDlg(ErrorText(e), DialogType::Error, fitting::ui::Buttons({fitting::ui::kOK}));
  }
}

void TMainFrm::Inform(int id) {
  fitting::ui::MessDlg(Q(Message(id)), DialogType::Information, fitting::ui::Buttons({fitting::ui::kOK}));
}

// Runs once for a form: ShowForm calls it only while dm_ is still null, and CreateMainForm calls
// it right after construction. The steps after ModuleStartup read dm_ and texts_, which it
// creates.
void TMainFrm::FormCreate() {
  closing_ = false;
  eventCounter_ = 0;
  ModuleStartup();
  // Axis ranges and target input levels, as the program reads them.
  for (int id = 0; id <= 5; ++id) (void)dm_->GetItemSortView(72, id);
  session_.State.TargetInputLevels = fitting::screens::LoadTargetInputLevels(*dm_);
  ShowBrandPicture();
  TranslateModuleForm(false);
  VersionText = Q(qApp->applicationVersion().toStdString()).toStdString();
  // Without an audiogram there is nothing to save a fitting to, so both save commands are
  // disabled. CloseQuestion and FormCloseQuery test the same flag and leave out their question.
  const bool canSave = !session_.Globals.NoAudiogram;
  lbl_saveClose->setEnabled(canSave);
  mnu_save->setEnabled(canSave);
}

void TMainFrm::ModuleStartup() {
  fitting::FittingState& st = session_.State;
  // The base of everything below: the texts read through dm_, and the device relations, the
  // reports and the client screens are given references to it or to texts_. It cannot be replaced
  // later without rebuilding them.
  dm_ = std::make_unique<fitting::store::Tdm>(kModuleCompanyIdNo);
  texts_ = std::make_unique<fitting::texts::Texts>(*dm_);
  dm_->context.plainMessage = env_.plainMessage;
  st.CompanyIdNo = kModuleCompanyIdNo;

  const std::string folder = env_.programFolder ? env_.programFolder() : std::string();
  if (folder.empty()) Notice(kPathNull);
  // The engine's marker files are looked for here; the host's own current
  // folder is never changed.
  ExePath = folder.empty() ? fs::path() : fs::path(folder);
  // Two folders differ by one letter. With company number 5, this one is DataC5, the installed
  // tables, while the files copied to the user come from Data5 further down.
  InstallDataPath = ExePath.empty() ? fs::path() : ExePath / ("DataC" + std::to_string(kModuleCompanyIdNo));
  dm_->InstallDataPath = InstallDataPath;
  // The text tables have to be in before the English language number is looked up, and before the
  // folder roots get a callback that asks for message texts.
  dm_->LoadTextTables();
  EnglishLangIdNo = texts_->GetEnglishLangId();
  dm_->context.englishLangIdNo = EnglishLangIdNo;
  fitting::store::FolderRoots roots = env_.roots ? env_.roots(ExePath) : fitting::store::FolderRoots{};
  roots.plainMessage = env_.plainMessage;
  roots.messageText = [this](int id) { return texts_->GetMessageText(id); };
  UserDataPath = fitting::store::MakeAppDataFolder(roots, folder, false);
  dm_->UserDataPath = UserDataPath;
  // A file named debug.txt in the program folder makes the start show the paths it works with.
  if (!ExePath.empty() && fs::exists(ExePath / "debug.txt")) {
    Notice("Path :: " + ExePath.string());
    Notice("dataPath :: " + InstallDataPath.string());
    Notice("AppDataPath :: " + UserDataPath.string());
    Notice("AppPath :: " + ExePath.string());
  }
  // Has to come before ReadLangIni: lang.ini is one of the copied files, and on a user's first
  // start it is not yet in the user folder.
  const std::string copied = CopyModuleDataFiles(
      ExePath.empty() ? fs::path() : ExePath / ("Data" + std::to_string(kModuleCompanyIdNo)), UserDataPath, ExePath);
  if (!copied.empty()) Notice(copied);
  Languages =
      fitting::texts::ReadLangIni(UserDataPath.empty() ? fs::path() : UserDataPath / "lang.ini", EnglishLangIdNo);
  // A language number of 0 means that none was chosen, and English is taken.
  LangIdNo = Languages.langIdNo == 0 ? EnglishLangIdNo : Languages.langIdNo;
  dm_->context.langIdNo = LangIdNo;
  mnu_selectlang->setEnabled(Languages.HasChoice());

  dm_->LoadTable("tcds_");
  // The host's client, as the shared screens and the report read a client:
  // one row of the client table, kept in memory only.
  fitting::store::Dataset& clients = dm_->Table("newclient_");
  clients.CreateDataSet();
  if (NoahConnected())
    if (const Client client = GetNoah()->GetModuleServer().CurrentClient()) {
      ClientDisplayName = (client.LastName() + ", " + client.FirstName()).toStdString();
      st.ClientDisplayName = ClientDisplayName;
      // Not a client of ours: no client number is drawn for it.
      auto numbering = std::move(clients.BeforeInsert);
      clients.BeforeInsert = nullptr;
      dm_->bulkMaintenance = true;
      clients.Append();
      clients.Set("lastname", client.LastName().toStdString());
      clients.Set("firstname", client.FirstName().toStdString());
      clients.Post();
      dm_->bulkMaintenance = false;
      clients.BeforeInsert = std::move(numbering);
    }
  dm_->LoadTable("tsrelate_");
  fitting::ui::LoadMessDlgCaptions(*texts_);
  relations_ = std::make_unique<fitting::device::TdmRelations>(*dm_);
  deviceMessages_ = std::make_unique<fitting::ui::DeviceMessages>(*texts_);
  // Held under its own type first so that "place" can be set; waiter_ takes it over afterwards.
  // The casts back to WaitIndicator in this method rely on waiter_ holding exactly this class.
  auto waiter = std::make_unique<fitting::screens::WaitIndicator>(*texts_, this, pnl_sidebar);
  // Inside the host the wait window centres on the host form, which is what
  // shows of the module when its window is smaller than this form.
  waiter->place = [this](QSize window) -> std::optional<QPoint> {
    // Walks up the parents to the host form, wherever it sits above this one. With a host at left
    // 100 and width 1000, a window 300 wide goes to 100 + (1000 - 300) / 2 = 450. Without a host
    // form above, the result is empty and the caller has no position from here.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* host = dynamic_cast<TNoahMainFrm*>(w))
        return QPoint(host->HostWindowLeft + (host->width() - window.width()) / 2,
                      host->HostWindowTop + (host->height() - window.height()) / 2);
    return std::nullopt;
  };
  waiter_ = std::move(waiter);
  // Owned by the form as its Qt child, which is why the pointer is not kept. The lambdas look the
  // fitting screen and the waiter up at each call, since the screen is deleted and made again
  // during a session.
  new ScriptSteps(
      this, fitting::screens::ScriptWindow{
                *texts_, st, [this] { return dynamic_cast<fitting::screens::TFittingFrm*>(fitting_.data()); },
                [this] { return static_cast<fitting::screens::WaitIndicator*>(waiter_.get())->WaitIndicatorShown(); }});
  // The link runs on the device worker; its sinks run on the GUI thread.
  workerSinks_->messages = deviceMessages_.get();
  workerSinks_->waiter = waiter_.get();
  workerSinks_->pauser = env_.pauser;
  fitting::device::DeviceHost device;
  // Four roles go to the one WorkerSinks object and not to the GUI objects themselves. The link
  // calls it from the worker thread, and it passes the calls on to the targets set above, so those
  // have to be in place before the link is used.
  device.messages = workerSinks_.get();
  device.waiter = workerSinks_.get();
  device.pauser = workerSinks_.get();
  device.panels = workerSinks_.get();
  device.mainWindow = workerMainWindow_.get();
  device.relations = relations_.get();
  device.programFolder = ExePath;
  device.currentFolder = ExePath;
  device.userDataFolder = UserDataPath;
  link_ = std::make_unique<fitting::device::DeviceLink>(st, std::move(device));
  // Takes the bare pointer of the link, so the link must be made first and must not be replaced
  // while Undo is in use.
  Undo = std::make_unique<fitting::undo::UndoSteps>(st, link_.get(), fitting::undo::UndoHost{nullptr, this});
  // The session lives in the host: there is no session row to make first.
  st.SessionRecordReady = true;
  storage_ = std::make_unique<fitting::SessionStorage>(st, fitting::SessionTables{});
  Screens.ExePath = ExePath;
  Screens.InstallDataPath = InstallDataPath;
  Screens.ScreenState = 1;
  clientScreens_ = std::make_unique<fitting::clients::ClientScreens>(
      fitting::clients::ClientScreens{st, *dm_, *texts_, *storage_, *this, Screens});
  // The screen state and the side colours given here are placeholders from the time before the
  // colour table is loaded; PrintReport sets the real ones.
  fitting::report::PrintCommandHost printing{
      fitting::report::ReportSources{st,
                                     *dm_,
                                     [this](int id) { return texts_->GetLabelText(id); },
                                     {0xFFFFFF, 0xFFFFFF},
                                     0,
                                     [this](int side) { link_->doSimStuff(side); },
                                     env_.plainMessage,
                                     {}},
      fitting::report::PreviewHost{},
      [this] { return waiter_ && static_cast<fitting::screens::WaitIndicator*>(waiter_.get())->WaitIndicatorShown(); }};
  printing.preview.owner = this;
  printing.preview.inform = [this](int id) { Inform(id); };
  printing.preview.error = [](const QString& text) {
    fitting::ui::MessDlg(text, DialogType::Error, fitting::ui::Buttons({fitting::ui::kOK}));
  };
  print_ = std::make_unique<fitting::report::ReportPrintCommand>(std::move(printing));
  // The report sources are brought up to date at each print, because the current screen and the
  // colours are not yet known when the print command is built. Codes 0 and 2 are the same ones
  // SideFillColors uses for left and right.
  PrintReport = [this] {
    fitting::report::ReportSources& sources = print_->Host().sources;
    sources.screenState = screen_;
    sources.sideDisplayColors = {static_cast<uint32_t>(CodeColors[0]), static_cast<uint32_t>(CodeColors[2])};
    print_->btn_printClick();
  };
  MakeCounselling = [this](QWidget* parent) -> QWidget* {
    auto* form = new fitting::clients::TCounselingFrm(*clientScreens_, parent);
    InstallModuleCounselling(form->AudRightChart->chart(), session_.Globals.Session);
    form->FormShow();
    return form;
  };

  // A user without a stored value gets the module's default kind. For "programall" below, a
  // missing value means off and any number but 0 means on.
  const DWORD kind =
      com::reg::ReadDword(HKEY_CURRENT_USER, kProgrammerKey, u"programmer").value_or(kModuleProgrammerKind);
  st.ProgrammerKind = static_cast<int>(kind);
  st.ProgramAllMemories = com::reg::ReadDword(HKEY_CURRENT_USER, kProgrammerKey, u"programall").value_or(0) != 0;
  mnu_hints->setChecked(fitting::screens::ReadDisplaySwitch("showhints", true));

  // tsitem_ and tscolor_ are read further down in this method, the former also for the feature
  // switches and the common questions, so the load has to stay ahead of them.
  for (const char* t : {"fitwizcat_", "fwqelparams_", "fwitem_", "fwitmdetail_", "fwtargmod_", "tsclienthint_",
                        "tscircdesc_", "tscolor_", "tsitem_", "tsmodimg_", "tsrange_"})
    dm_->LoadTable(t);
  fitting::store::Dataset& colors = dm_->Table("tscolor_");
  colors.SetIndexFieldNames("COMPANYIDNO;code");
  // Colour codes 0 to 8. A code without a row becomes 0xFFFFFF, white, so a gap in the table gives
  // a usable colour and no failure.
  for (int code = 0; code <= 8; ++code) {
    CodeColors[code] =
        colors.FindKey({kModuleCompanyIdNo, code}) ? static_cast<int>(colors["color"].AsInteger()) : 0xFFFFFF;
    Screens.SchemeColors[code] = fitting::FromTColor(static_cast<uint32_t>(CodeColors[code]));
  }
  // Codes 0 and 2 are the fill of left and right, codes 1 and 3 their backgrounds.
  SideFillColors = {CodeColors[0], CodeColors[2]};
  SideBackColors = {CodeColors[1], CodeColors[3]};
  // Chart limits as the program reads them.
  GainAxisMin.fill(dm_->GetItemSortView(72, 0));
  GainAxisMax.fill(dm_->GetItemSortView(72, 1));
  OutputAxisMin.fill(dm_->GetItemSortView(72, 2));
  OutputAxisMax.fill(dm_->GetItemSortView(72, 3));
  AudiogramAxisMin = dm_->GetItemSortView(72, 4);
  AudiogramAxisMax = dm_->GetItemSortView(72, 5);
  Programmer = fitting::screens::ReadProgrammerSettings();

  fitting::texts::TranslateForm(*texts_, this, {});
  TranslateMenus();
  AddCommonQuestions();

  // The table gives the starting values and the lines below override some of them. The copy to
  // dm_->context comes last on purpose: taken earlier, it would miss the overrides.
  FeatureSwitches = LoadModuleFeatureSwitches(*dm_);
  // Switch 24 follows the file alone, whatever the table says, because the tables loaded or
  // created under it are needed only with that file.
  FeatureSwitches[24] = fs::exists(InstallDataPath / "tsall_range_.cds");
  if (FeatureSwitches[24]) {
    dm_->LoadTable("tsall_range_");
    dm_->Table("texceed_range_").CreateDataSet();
    dm_->Table("tGood_Range_").CreateDataSet();
  }
  FeatureSwitches[19] = true;
  // Switch 16 can come from its row or from a file or folder named "shark" in the program folder;
  // the disk is looked at only when the row is missing.
  if (!FeatureSwitches[16]) FeatureSwitches[16] = !ExePath.empty() && fs::exists(ExePath / "shark");
  dm_->context.featureSwitches = FeatureSwitches;
  // A number outside 0 to 87 counts as off and does not read past the array.
  st.FeatureSwitch = [this](int n) { return n >= 0 && n < int(FeatureSwitches.size()) && FeatureSwitches[n]; };
  // Switch 43 decides whether the second or the third device code is the product's form code.
  // ApplyCounsellingDevices uses the same rule, and the two have to agree.
  for (int side = 0; side < fitting::kSides; ++side)
    st.ProductFormCode[side] = st.SessionImage.DeviceCodes[side][FeatureSwitches[43] ? 1 : 2];
}

void TMainFrm::TranslateMenus() {
  // Goes through all actions below the form, including those in submenus. An action without a tag
  // gives 0 and keeps its text, since only positive tags are label numbers.
  for (QAction* a : findChildren<QAction*>()) {
    const int tag = a->property("tag").toInt();
    if (tag > 0) a->setText(Q(texts_->GetLabelText(tag)));
  }
  mnu_commonqs->setTitle(Q(texts_->GetLabelText(899)));
}

void TMainFrm::AddCommonQuestions() {
  // Deletes the entries made here before, so that a second call does not double the list.
  mnu_commonqs->clear();
  fitting::store::Dataset& items = dm_->Table("tsitem_");
  items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO");
  items.SetRange({kModuleCompanyIdNo, LangIdNo, 100});
  // The ids are collected and the range is cancelled before the texts are fetched, so the lookups
  // do not meet a table that is still narrowed to the questions.
  std::vector<int> ids;
  for (items.First(); !items.Eof(); items.Next()) ids.push_back(static_cast<int>(items["IDNO"].AsInteger()));
  items.CancelRange();
  // Label numbers start at 1700: a row with id 3 gives label and tag 1703, and OpenCommonQuestion
  // subtracts 1700 again to get 3.
  for (int id : ids) {
    QAction* a = mnu_commonqs->addAction(Q(texts_->GetLabelText(1700 + id)));
    a->setObjectName("mnu_commonq" + QString::number(1700 + id));
    a->setProperty("tag", 1700 + id);
    connect(a, &QAction::triggered, this, [this, a] { OpenCommonQuestion(a); });
  }
}

void TMainFrm::ShowBrandPicture() {
  fitting::store::Dataset& pictures = dm_->Table("tcds_");
  pictures.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;GRAPHICIDNO");
  QPixmap picture;
  // Looks for picture 1 in the current language. Without a row, or with a blob of at most one
  // byte, the pixmap stays null and the label is empty.
  if (pictures.FindKey({kModuleCompanyIdNo, LangIdNo, 1})) {
    const std::string blob = pictures["image"].AsString();
    if (blob.size() > 1) picture.loadFromData(reinterpret_cast<const uchar*>(blob.data()), uint(blob.size()), "PNG");
  }
  imgr->setPixmap(picture);
}

void TMainFrm::FormShow() {}

void TMainFrm::ShowForm() {
  if (!dm_) FormCreate();
  FormShow();
  show();
}

void TMainFrm::ApplySkinHues() {
  // A value of 3 means that neither side is current. Code that indexes by side has to test for it,
  // as FitToTargets and MakeSideCurrent do.
  session_.State.CurrentSide = 3;
  if (Skins.global.skinName.contains("Zest")) {
    // The base comes from the program's own skins and not from the module's Skins changed below. A
    // second call therefore gives the same colours again and does not tint a tinted palette. Left
    // and global share hue 160, the right side gets 315.
    const QPalette base = fitting::screens::skins::Skins().global.palette;
    for (auto [manager, hue] : {std::pair{&Skins.global, 160}, {&Skins.left, 160}, {&Skins.right, 315}}) {
      manager->tint = {hue, 60};
      manager->palette = fitting::screens::skins::TintedPalette(base, manager->tint);
    }
  }
  QCoreApplication::processEvents();
}

// Anything but 1 is taken as the left side.
void TMainFrm::ApplySideSkin(QWidget* form, int side) { Skins.ApplySideSkin(form, side == 1 ? 1 : 0); }

void TMainFrm::TranslateModuleForm(bool redraw) {
  fitting::texts::TranslateForm(*texts_, this, {});
  TranslateMenus();
  for (QAction* a : mnu_commonqs->actions()) a->setText(Q(texts_->GetLabelText(a->property("tag").toInt())));
  fitting::ui::LoadMessDlgCaptions(*texts_);
  // FormCreate passes false, as the side bar has just been laid out; a change of language passes
  // true.
  if (redraw) SetSideBarLayout(screen_);
}

// The save button and the side buttons hang below the top part, so they move with its height. On
// screen 1 the height of 115 puts them at 123 and 161; on other screens 374 gives 382 and 420. The
// side buttons show on screen 1 only.
void TMainFrm::SetSideBarLayout(int screen) {
  pnl_top->setGeometry(0, 0, kSideBarWidth, screen == 1 ? 115 : 374);
  lbl_saveClose->setGeometry(8, pnl_top->height() + 8, kSideBarWidth - 16, 30);
  pnl_lr->setGeometry(0, pnl_top->height() + 46, kSideBarWidth, 80);
  pnl_lr->setVisible(screen == 1);
}

// Acts on 255, both sides, and does nothing for a single side number.
void TMainFrm::CloseSidePanels(int side) {
  // The fitting screen owns the side forms; closing it frees them.
  if (side == 255 && fitting_) {
    delete fitting_.data();
    fitting_ = nullptr;
  }
}

// ---- Screens -----------------------------------------------------------------

void TMainFrm::ShowFittingScreen() {
  // The models chosen on the counselling form are taken over before the form is deleted, as they
  // are read from its controls' state.
  if (counsel_) {
    ApplyCounsellingDevices();
    CloseCounselling();
  }
  CloseSidePanels(255);
  imgr->show();
  // Lets the picture be painted before the device read blocks this thread.
  env_.pauser->ProcessMessages();
  const int choice = ReadDevices ? ReadDevices() : 3;
  imgr->hide();
  // Counselling was closed above, so ShowCounselling does not return early here.
  if (choice == 1) {
    pnl_sidebar->show();
    ShowCounselling();
    return;
  }
  // The side bar comes with the finished screen: the screen's start lets
  // the event loop run, and nothing may close the form halfway.
  pnl_sidebar->hide();
  // Painting is held back until screen, side bar and page agree, and must be turned on again at
  // the end of the method.
  setUpdatesEnabled(false);
  if (MakeFittingScreen) {
    fitting_ = MakeFittingScreen(this);
    if (fitting_) {
      fitting_->setGeometry(kSideBarWidth, tb_menu->height(), width() - kSideBarWidth, height() - tb_menu->height());
      fitting_->show();
      fitting_->FormShow();
    }
  }
  screen_ = 3;
  SetSideBarLayout(3);
  // After the screen exists, so that the page is really switched and not only the button marked.
  ShowPanelPage(0);
  setUpdatesEnabled(true);
  pnl_sidebar->show();
}

void TMainFrm::ShowPanelPage(int page) {
  if (fitting_) fitting_->ShowPanelPage(page);
  // Checkable buttons flip by themselves when clicked. Setting all of them again keeps the button
  // of the shown page pressed, also after a second click on it; a page without a button, such as
  // 4, leaves all of them up.
  for (auto [button, p] :
       {std::pair{btn_InitialFit, 0}, {btn_bands, 1}, {btn_Advanced, 2}, {btn_filters, 3}, {btn_Features, 5}})
    button->setChecked(p == page);
}

void TMainFrm::btn_ManageMemsClick() {
  fitting::FittingState& st = session_.State;
  // With no side current, the first one that has a product is taken, left before right. If neither
  // has one, CurrentSide stays above 1 and the test at the end stops the call.
  if (st.CurrentSide != 0 && st.CurrentSide != 1) {
    if (st.ProductFormCode[0] > 0)
      st.CurrentSide = 0;
    else if (st.ProductFormCode[1] > 0)
      st.CurrentSide = 1;
  }
  if (ManageMemories && st.CurrentSide <= 1) ManageMemories(st.CurrentSide);
}

void TMainFrm::ShowCounselling() {
  if (counsel_) return;
  setUpdatesEnabled(false);
  imgr->hide();
  pnl_lr->show();
  screen_ = 1;
  SetSideBarLayout(1);
  // The fitting screen is deleted before the counselling form is made, so the two do not exist
  // side by side.
  CloseSidePanels(255);
  if (MakeCounselling) counsel_ = MakeCounselling(this);
  if (counsel_) {
    counsel_->setGeometry(kSideBarWidth, tb_menu->height(), width() - kSideBarWidth, height() - tb_menu->height());
    counsel_->show();
  }
  fitting::FittingState& st = session_.State;
  // A current side of 1 or 2 opens with the right ear, any other value with the left.
  if (st.CurrentSide == 1 || st.CurrentSide == 2) {
    st.CurrentSide = 3;
    btn_RClick();
  } else {
    btn_LClick();
  }
  setUpdatesEnabled(true);
}

void TMainFrm::CloseCounselling() {
  delete counsel_.data();
  counsel_ = nullptr;
}

// Null for no widget and for a widget of another class, so callers use the result as the test for
// an open counselling form.
fitting::clients::TCounselingFrm* CounsellingOf(QWidget* w) {
  return dynamic_cast<fitting::clients::TCounselingFrm*>(w);
}

// The counselling form goes first and handles the click itself; only without it does the click
// change the side of the fitting screen.
void TMainFrm::btn_LClick() {
  if (auto* c = CounsellingOf(counsel_))
    c->btn_LClick();
  else if (fitting_)
    MakeSideCurrent(0);
}

void TMainFrm::btn_RClick() {
  if (auto* c = CounsellingOf(counsel_))
    c->btn_RClick();
  else if (fitting_)
    MakeSideCurrent(1);
}

void TMainFrm::MakeSideCurrent(int side) {
  fitting::FittingState& st = session_.State;
  if (st.CurrentSide == side) return;
  const int leaving = st.CurrentSide;
  // "leaving" can be 3, and the first test keeps it from indexing SideState. The device is
  // switched over only when the side being left has a state above 0 other than 2. A failure is
  // shown as a notice, and the side on the screen changes all the same.
  if (leaving < 2 && st.SideState[leaving] > 0 && st.SideState[leaving] != 2) try {
      link_->ActivateSide(side);
    } catch (const std::exception& e) {
      Notice(e.what());
    }
  st.CurrentSide = static_cast<uint8_t>(side);
  UpdateUndoButton();
}

// ---- Fitting-screen roles ------------------------------------------------------

namespace {
fitting::screens::TFittingFrm* RealScreen(fitting::screens::FittingScreenForm* form) {
  return dynamic_cast<fitting::screens::TFittingFrm*>(form);
}
}  // namespace

void TMainFrm::CreateSidePanels(int side) {
  if (!fitting_) return;
  fitting_->CreateSidePanels(side);
}

void TMainFrm::InstallSideHandlers(int side) {
  if (!fitting_) return;
  for (int s = 0; s < fitting::kSides; ++s) {
    // 255 stands for both sides, any other number for that side alone.
    if (side != 255 && side != s) continue;
    auto* top = dynamic_cast<fitting::screens::TFTopBin*>(fitting_->SideTopPanel(s));
    if (!top) continue;
    InstallModuleTopPanel(*top, s, session_.Globals.Session, [this](int clicked) { MakeSideCurrent(clicked); });
    top->audiochart->update();
  }
}

void TMainFrm::UpdateUndoButton() {
  if (auto* f = RealScreen(fitting_)) f->UpdateUndoButton();
}

void TMainFrm::FitToTargets(fitting::screens::TFittingFrm& screen) {
  fitting::FittingState& st = session_.State;
  const int side = st.CurrentSide;
  // Without a current side the method ends here, before the cursor is changed.
  if (side >= fitting::kSides) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor puts the cursor back on each way out, an exception included.
  struct Restore {
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } cursor;
  const int code = st.ProductFormCode[side];
  // The fit runs on the side's targets as they are; a product that refuses
  // a step keeps what the fit reached.
  screen.Guard([&] {
    fitting::autofit::Autofit& fit = screen.Autofitter();
    // The product code picks the fit: 5 goes to HX420, 12 to HX860 and 55 to HX910. A code outside
    // these ranges, such as 35, runs no fit, but the steps after it still take place.
    if (code >= 1 && code <= 9) fit.AutofitHX420(side);
    if (code >= 10 && code <= 29) fit.AutofitHX860(side);
    if (code >= 50 && code <= 59) fit.AutofitHX910(side);
  });
  // The panel shows values the fit has just changed, so a visible one is loaded again. While the
  // wizard applies its settings this is left out.
  if (fitting::screens::IsChipFormCode(code) && !screen.WizardApplying) {
    QWidget* panel = screen.ChipWidgets[side];
    if (panel && panel->isVisible()) screen.ReloadSidePanel(side);
  }
  // The fit is in the product; the session takes it from there, so that
  // undo, save and a later write all see it.
  link_->TransferSessionParams(side, st.CurrentMemory[side], false, true);
  SetModified(true);
  // The undo step is taken after the transfer above, so it holds the fitted values. While controls
  // are only being filled, no step is added.
  if (!st.UpdatingControls && Undo) Undo->PushUndoStep();
  screen.UpdateUndoButton();
  screen.BurnIndicator[side] = 1;
}

void TMainFrm::AutofitTo(fitting::screens::TFittingFrm& screen) {
  screen.Autofitter().AutofitActive = true;
  FitToTargets(screen);
  const int side = session_.State.CurrentSide;
  // The graph is drawn for a real side only; FitToTargets has done nothing when there is none.
  if (side < fitting::kSides) screen.PrepareResponseGraph(session_.State.SingleSideLayout, side);
}

void TMainFrm::ShowFittingWizard() {
  if (auto* f = RealScreen(fitting_)) f->ShowFittingWizard();
}

void TMainFrm::UndoRedo() {
  if (auto* f = RealScreen(fitting_)) f->UndoRedo();
}

void TMainFrm::ApplyCounsellingDevices() {
  auto* c = CounsellingOf(counsel_);
  // Without a counselling form there is no choice to take over, which lets SaveToNoah call this
  // from any screen.
  if (!c) return;
  c->ApplyChosenModels();
  fitting::FittingState& st = session_.State;
  const auto& chosen = c->FormDeviceCodes();
  for (int side = 0; side < fitting::kSides; ++side) {
    const auto& now = st.SessionImage.DeviceCodes[side];
    // Only the second and third codes are compared. From {1, 4, 7} to {2, 4, 7} the settings stay;
    // to {1, 5, 7} the side's product, working values and baseline are cleared.
    if (chosen[side][1] == now[1] && chosen[side][2] == now[2]) continue;
    // Another processor family: its settings do not carry over.
    st.SideProducts[side].Reset();
    fitting::ClearSide(st.WorkParams, side);
    st.BaselineParams[side] = st.WorkParams[side];
  }
  // Has to follow the loop: "now" refers into these very codes, and storing the choice earlier
  // would make each comparison come out equal.
  st.SessionImage.DeviceCodes = chosen;
  for (int side = 0; side < fitting::kSides; ++side)
    st.ProductFormCode[side] = st.SessionImage.DeviceCodes[side][FeatureSwitches[43] ? 1 : 2];
}

void TMainFrm::SetScreen(int screenState, QWidget*) { screen_ = screenState; }

bool TMainFrm::SimulationMode() const { return mnu_dosimmode->isChecked(); }
bool TMainFrm::ConfirmChanges() const { return mnu_display_confirmationMain->isChecked(); }
// isHidden tells whether the bar itself was hidden. isVisible would also be false while the whole
// form is not on the screen.
bool TMainFrm::SideBarVisible() const { return !pnl_sidebar->isHidden(); }

// ---- Host events -------------------------------------------------------------

void TMainFrm::HandleNoahEvent(int kind) {
  fitting::texts::TranslateForm(*texts_, this, {});
  fitting::FittingState& st = session_.State;
  if (kind == 1) {
    if (eventCounter_ == 1) Inform(kActionRemovedMessage);
    for (int side = 0; side < fitting::kSides; ++side) {
      // Both the stored and the working audiogram are set to "no level", so no old threshold is
      // left in either. Clearing the action below also drops the host object they came from.
      for (auto& row : st.SessionImage.Audiogram[side]) row.fill(records::kNoLevel);
      for (auto& row : st.WorkAudiogram[side]) row.fill(records::kNoLevel);
    }
    session_.Globals.AudiogramAction = Action();
  } else if (kind == 2) {
    if (eventCounter_ == 1) Inform(kActionUpdatedMessage);
    exchange_->LoadNoahSession(false);
  } else if (kind == 3) {
    selectlanguage1Click();
  }
  // The charts show the audiogram as it now is. Both top panels: each shows
  // its own ear's, and neither may keep one the host no longer has.
  for (int side = 0; side < fitting::kSides; ++side)
    if (auto* top = fitting_ ? dynamic_cast<fitting::screens::TFTopBin*>(fitting_->SideTopPanel(side)) : nullptr)
      top->DrawTargets(true);
  if (auto* c = CounsellingOf(counsel_)) c->DrawAudiogram();
}

// ---- Saving and closing --------------------------------------------------------

void TMainFrm::SetModified(bool modified) { session_.ModuleModified = modified; }

bool TMainFrm::SaveToNoah() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Restores the cursor on each way out, also when the host call throws and Reported shows the
  // error.
  struct Restore {
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } restore;
  // The user may save straight from the counselling screen, so the devices chosen there have to
  // reach the session before it is written.
  ApplyCounsellingDevices();
  if (!exchange_->SaveFittingToNoah(QDateTime::currentDateTime())) {
    // Without the audiogram action nothing was written: saying so keeps the
    // fitting from being dropped as if it were saved.
    Inform(kNoAudiogramMessage);
    return false;
  }
  // Cleared only after a successful save; a refusal or an exception leaves the mark standing.
  session_.ModuleModified = false;
  return true;
}

// Returns 1 when closing may go on and 0 when the form has to stay. "No" gives 1 without saving;
// only a "Yes" whose save is refused gives 0.
int TMainFrm::CloseQuestion() {
  if (session_.Globals.NoAudiogram) return 1;
  const int answer = fitting::ui::MessDlg(Q(Message(kCloseQuestion)), DialogType::Confirmation,
                                          fitting::ui::Buttons({fitting::ui::kYes, fitting::ui::kNo}));
  if (answer != fitting::ui::mrYes) return 1;
  return SaveToNoah() ? 1 : 0;
}

void TMainFrm::FormCloseQuery(bool& canClose) {
  canClose = true;
  // The exit commands set closing_ before they ask the host to close the module, so the question
  // is not put a second time when the host comes back with its own query.
  if (closing_ || session_.Globals.NoAudiogram) return;
  canClose = CloseQuestion() == 1;
}

void TMainFrm::mnu_exitClick() {
  // The order matters after this line: closing_ is set first, then the form lets go of the
  // devices, and the host is asked to close the module last.
  if (!session_.Globals.NoAudiogram && CloseQuestion() != 1) return;
  closing_ = true;
  FormClose();
  if (NoahConnected()) GetNoah()->GetModuleServer().CloseModule();
}

void TMainFrm::lbl_saveCloseClick() {
  // No question here, since the button itself asks for the save. If nothing could be written, the
  // form stays open with the fitting in it.
  if (!SaveToNoah()) return;
  closing_ = true;
  FormClose();
  if (NoahConnected()) GetNoah()->GetModuleServer().CloseModule();
}

void TMainFrm::CloseForm() { FormClose(); }

bool TMainFrm::RunDeviceJob(const std::function<void()>& job) {
  // An exception cannot cross threads by itself, so the worker stores it here and it is thrown
  // again on the caller's thread. The callback writes to this local variable, which is why the
  // method has to wait for the job before it returns.
  std::exception_ptr error;
  // False while a job runs: inside a call it makes, the worker waits for this thread.
  if (!worker_->Start(job, [&error](std::exception_ptr e) { error = e; })) return false;
  worker_->WaitForFinish();
  if (error) std::rethrow_exception(error);
  return true;
}

void TMainFrm::FormClose() {
  // Device work ends first; asked from inside it (a question it shows), the
  // form cannot close yet.
  if (closed_ || !worker_->WaitForFinish()) return;
  // Set before the work below, so that a second call arriving meanwhile returns at once.
  closed_ = true;
  closing_ = true;
  CloseCounselling();
  CloseSidePanels(255);
  // The programmer is closed through the link while the session still holds its objects; they are
  // released on the next two lines.
  if (link_) link_->CloseProgrammer(true);
  session_.State.CoreObject.Reset();
  session_.State.ActiveProgrammer.Reset();
  hide();
}

// Empties the fitting values in the session, which stays alive after the form. Otherwise the next
// form would start with the values of this one.
void TMainFrm::FormDestroy() {
  fitting::FittingState& st = session_.State;
  st.ViewSet1Params = {};
  st.ViewSet2Params = {};
  st.BaselineParams = {};
  st.DeviceParams = {};
  fitting::ClearTable(st.WorkParams);
  st.SideSelection = {};
}

// ---- Commands ----------------------------------------------------------------

void TMainFrm::btn_journalClick() { exchange_->OpenNoahJournal(); }

void TMainFrm::btn_printClick() {
  const fitting::FittingState& st = session_.State;
  bool inUse = false;
  // Stops at the first memory in use on either side; one is enough to print.
  for (int side = 0; side < fitting::kSides && !inUse; ++side)
    for (int m = 0; m < fitting::kMemories && !inUse; ++m) inUse = st.MemoryInUse(side, m, false, true);
  if (!inUse) return Inform(kNothingToPrint);
  if (env_.printerAvailable && !env_.printerAvailable()) return Inform(kNoPrinter);
  if (PrintReport) PrintReport();
}

void TMainFrm::mnu_hintsClick() {
  // The property takes effect in the running program, and the stored switch is what ModuleStartup
  // reads at the next start.
  QApplication::instance()->setProperty("showHints", mnu_hints->isChecked());
  if (!fitting::screens::WriteDisplaySwitch("showhints", mnu_hints->isChecked()))
    Notice("Error in Opening Created Key");
}

void TMainFrm::mnu_display_confirmationMainClick() {
  if (!fitting::screens::WriteDisplaySwitch("display_confirmation", mnu_display_confirmationMain->isChecked()))
    Notice("Error in Opening Created Key");
  // The switch follows the menu also when storing it failed; the choice then holds for this run
  // only.
  FeatureSwitches[40] = mnu_display_confirmationMain->isChecked();
}

void TMainFrm::mnu_NHelpClick() {
  const fs::path file = texts_->HelpFile(ExePath);
  if (file.empty()) return;
  // A missing hook and a failed opening end in the same notice. With no help file at all, the line
  // above ends the command silently.
  if (!env_.openDocument || !env_.openDocument(file)) Notice(texts_->ShellExecuteErrorText(2, file.string()));
}

void TMainFrm::OpenCommonQuestion(QAction* item) {
  fitting::store::Dataset& items = dm_->Table("tsitem_");
  items.SetIndexFieldNames("COMPANYIDNO;TYPEIDNO;IDNO");
  // Reverses the numbering of AddCommonQuestions: tag 1703 gives id 3. Type 100 holds the
  // questions, and type 101 under the same id holds the name of the file to open.
  const int id = item->property("tag").toInt() - 1700;
  const std::string name = items.FindKey({kModuleCompanyIdNo, 101, id}) ? items["name"].AsString() : std::string();
  if (name.empty()) return Notice("No file specified for menu item " + item->text().toStdString());
  // A bare file name: the table cannot send the command to another folder.
  const fs::path file = InstallDataPath / fs::path(name).filename();
  if (!fs::exists(file)) return Notice("File " + file.string() + " not found!");
  if (env_.openDocument) env_.openDocument(file);
}

fs::path TMainFrm::BinFolder() const { return env_.binFolder.empty() ? ExePath : env_.binFolder; }

void TMainFrm::mnu_scopeviewClick() {
  const fs::path program = BinFolder() / "scopeview";
  std::error_code ec;
  // A program that is not installed is passed over without a word; only a start that was tried and
  // failed gives a notice.
  if (!BinFolder().empty() && fs::is_regular_file(program, ec) && env_.runProgram && !env_.runProgram(program))
    Notice("Unable to run " + program.string());
}

void TMainFrm::mnu_tvClick() {
  // The access code is a setting of the installation, not a text of the
  // translation tables, and a wrong entry is never echoed.
  const auto code = com::reg::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX\\CO_17", u"RemoteSupportCode");
  // With no code set up, or no way to ask for it, the command ends without a message. So does an
  // empty or cancelled entry below; only a wrong one brings a warning.
  if (!code || code->empty() || !env_.askAccessText) return;
  const QString entry = env_.askAccessText(Q(texts_->GetLabelText(2222)), Q(texts_->GetMessageText(3080)));
  if (entry.isEmpty()) return;
  if (entry != QString::fromStdU16String(*code)) {
    fitting::ui::MessDlg(Q(Message(3081)), DialogType::Warning, fitting::ui::Buttons({fitting::ui::kOK}));
    return;
  }
  const std::string name = texts_->GetLabelText(2226);
  if (name.empty()) return;
  // The program's name comes from label 2226. An absolute path is used as it stands, a plain name
  // is looked for in BinFolder().
  const fs::path program = fs::path(name).is_absolute() ? fs::path(name) : BinFolder() / name;
  std::error_code ec;
  if (fs::is_regular_file(program, ec) && env_.runProgram && !env_.runProgram(program))
    Notice("Unable to run " + program.string());
}

// The address is message text 4200, so it can differ from language to language.
void TMainFrm::mnu_webClick() { fitting::ui::OpenUrl(QUrl(Q(Message(4200)))); }

void TMainFrm::selectlanguage1Click() {
  // Starts as the current language and is compared with it after the popup; if it is the same,
  // nothing is written or redrawn.
  int chosen = LangIdNo;
  fitting::screens::Tfrmlangpopup popup(*texts_, Languages, chosen, this);
  popup.exec();
  if (chosen == LangIdNo) return;
  LangIdNo = chosen;
  dm_->context.langIdNo = LangIdNo;
  // ReadLangIni reads this file at the next start. The table context is set to the new language
  // above, before the form is translated, because the texts are looked up through it.
  fitting::texts::WriteLangIniLanguage(UserDataPath / "lang.ini", LangIdNo);
  setUpdatesEnabled(false);
  TranslateModuleForm(true);
  setUpdatesEnabled(true);
}

void TMainFrm::About1Click() {
  fitting::screens::Taboutfrm about(*texts_, {}, this);
  about.exec();
}

void TMainFrm::OptionsCommand() {
  fitting::FittingState& st = session_.State;
  // The dialog works on this local copy through the pointer in the context, so the copy has to
  // outlive exec(). The values go back to the session when the dialog ends, however it was closed.
  fitting::screens::ProgrammerSettings settings;
  settings.programmerKind = st.ProgrammerKind;
  settings.programAllMemories = st.ProgramAllMemories;
  fitting::screens::OptionsContext context;
  context.settings = &settings;
  context.switch5 = FeatureSwitches[5];
  // The kind is put into the session at once, because the connection is tried with the session's
  // state while the dialog is still open.
  context.connectProgrammer = [this, &st](int kind) {
    st.ProgrammerKind = kind;
    link_->ConnectProgrammer();
    return st.ProgrammerOpen;
  };
  context.endSimulation = [this] { mnu_dosimmode->setChecked(false); };
  fitting::screens::Tprogoptfrm dialog(*texts_, context, this);
  dialog.exec();
  st.ProgrammerKind = settings.programmerKind;
  st.ProgramAllMemories = settings.programAllMemories;
}

// ---- The module's forms --------------------------------------------------------

namespace {

// The exchange before the main form exists: only the host and the session.
// Its notes wait for the main form, whose texts the box's buttons need, and
// so do the device checks, which need its tables.
class LoadHost final : public ExchangeHost {
 public:
  LoadHost(std::vector<QString>& notes, std::vector<int>& unchecked) : notes_(notes), unchecked_(unchecked) {}
  ModuleServer Server() override { return GetNoah()->GetModuleServer(); }
  Action OpenedAction() override { return GetNoah()->GetOpenedAction(); }
  std::string LabelText(int id) override { return std::to_string(id); }
  std::string DeviceDescription(int, bool) override { return {}; }
  bool HasTopPanel(int) override { return false; }
  void ShowTopPanel(int) override {}
  void RedrawTargets(int) override {}
  void ShowMessage(const QString& text) override { notes_.push_back(text); }
  bool KnowsDevice(int side) override {
    // The answer "known" is provisional: without tables it cannot be checked, so the side is noted
    // and CreateMainForm asks the real KnowsDevice later.
    unchecked_.push_back(side);
    return true;
  }
  fitting::ui::IPauser& Pauser() override { return pauser_; }

 private:
  std::vector<QString>& notes_;
  std::vector<int>& unchecked_;
  fitting::ui::EventPauser pauser_;
};

}  // namespace

bool TMainFrm::KnowsDevice(int side) {
  const auto& codes = session_.State.SessionImage.DeviceCodes[side];
  // A first code of 0 means no device on this side, and there is nothing to be unknown. Otherwise
  // all three codes need a name: {4, 7, 9} is looked up as type 1 code 4, type 2 code 7 and type 3
  // code 9.
  if (codes[0] == 0) return true;
  for (auto [type, code] : {std::pair{1, codes[0]}, {2, codes[1]}, {3, codes[2]}})
    if (dm_->GetItemName(type, code).empty()) return false;
  return true;
}

void MainForms::LoadNoahSession(bool first) {
  // With a form at hand its own exchange does the work and can reach the open screens. Otherwise a
  // temporary exchange fills the static session, and the lists are emptied first so that notes of
  // an earlier load do not come back.
  if (last_) return last_->Exchange().LoadNoahSession(first);
  notes_.clear();
  unchecked_.clear();
  LoadHost host(notes_, unchecked_);
  NoahExchange(Session().State, Session().Globals, host).LoadNoahSession(first);
}

bool MainForms::ShowStartMessage() {
  if (notes_.empty()) return false;
  const QString text = notes_.front();
  // Shows one note for each call and returns false when none is left, so a caller can repeat it.
  // The note is removed before the box opens, as the box runs an event loop and a call from inside
  // it would show the same note again.
  notes_.erase(notes_.begin());
  fitting::ui::MessDlg(text, DialogType::Information, fitting::ui::Buttons({fitting::ui::kOK}));
  return true;
}

void MainForms::WarnNoAudiogram() {
  // Without a form there are no texts, and the message number is shown instead.
  const QString text = last_ ? QString::fromStdString(last_->Texts().GetMessageText(kNoAudiogramMessage))
                             : QString::number(kNoAudiogramMessage);
  fitting::ui::MessDlg(text, DialogType::Warning, fitting::ui::Buttons({fitting::ui::kOK}));
}

std::unique_ptr<ModuleMainForm> MainForms::CreateMainForm(QWidget* parent) {
  auto form = std::make_unique<TMainFrm>(environment_(), parent);
  // Must run before the loop below, since KnowsDevice needs the tables it loads. last_ only refers
  // to the form; ownership goes to the caller. Devices that turn out unknown become further start
  // messages.
  form->FormCreate();
  last_ = form.get();
  for (int side : unchecked_)
    if (!form->KnowsDevice(side)) notes_.push_back(UnknownDeviceMessage(side));
  unchecked_.clear();
  return form;
}

void MainForms::ShowError(const QString& text) {
  fitting::ui::MessDlg(text, DialogType::Error, fitting::ui::Buttons({fitting::ui::kOK}));
}

}  // namespace noah::module
