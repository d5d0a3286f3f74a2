// The module's main form inside the host form: its start-up over the
// program's data folders, tables and settings, the menus and the side bar,
// the counselling and fitting screens, the host's events, and saving the
// fitting into the host. For the shared screens it plays the main window.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client_screens.h"
#include "device_link.h"
#include "fitting/fitting_host.h"
#include "fitting_state.h"
#include "mainwindow/device_worker.h"
#include "mainwindow/screen_state.h"
#include "mainwindow/skins/skins.h"
#include "module_forms.h"
#include "noah_exchange.h"
#include "report_printing.h"
#include "startup/settings.h"
#include "store/data_module.h"
#include "store/folders.h"
#include "texts/texts.h"
#include "ui/device_sinks.h"
#include "ui/main_window_services.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;

namespace noah::module {

inline constexpr int kModuleCompanyIdNo = 17;
inline constexpr int kSideBarWidth = 186;
inline constexpr int kCloseQuestion = 4;
inline constexpr int kNothingToPrint = 2025;
inline constexpr int kNoPrinter = 9;
inline constexpr int kActionRemovedMessage = 2233;
inline constexpr int kActionUpdatedMessage = 2234;
inline constexpr char kPathNull[] = "KVErr: PATHNULL";
inline constexpr int kModuleProgrammerKind = 6;  // automatic
// The HX910 panel starts this far below the top panel.
inline constexpr int kHX910PanelDrop = 20;

// The session the module's forms share: the fitting state and the exchange
// globals, alive while the module is loaded.
struct ModuleSession {
  fitting::FittingState State;
  ModuleGlobals& Globals = module::Globals();
  bool ModuleModified = false;
};
ModuleSession& Session();

// What the start-up reads of the machine; tests give their own.
struct ModuleEnvironment {
  // The "fitmod+path" value; empty when it is missing.
  std::function<std::string()> programFolder;
  // The data-folder roots for a program folder.
  std::function<fitting::store::FolderRoots(const std::filesystem::path&)> roots;
  // A plain notice (the diagnostics of "debug.txt", "KVErr: PATHNULL").
  std::function<void(const std::string&)> plainMessage;
  // Starts a program without waiting; false when it cannot be started.
  std::function<bool(const std::filesystem::path&)> runProgram;
  // Opens a document with the desktop; false when it cannot.
  std::function<bool(const std::filesystem::path&)> openDocument;
  std::function<bool()> printerAvailable;
  // The remote-support access code the user types; empty when cancelled.
  std::function<QString(const QString& caption, const QString& prompt)> askAccessText;
  // Where the suite's programs are ("scopeview", remote support); empty: the
  // program folder.
  std::filesystem::path binFolder;
  fitting::ui::IPauser* pauser = nullptr;
};
// The environment of this computer: the machine hive's value, the desktop.
ModuleEnvironment DefaultModuleEnvironment();

// The module's own copy of the program's data files: only these four, never
// overwriting. With an empty folder on either side nothing is written; the
// result names what could not be copied (empty on success).
std::string CopyModuleDataFiles(const std::filesystem::path& source, const std::filesystem::path& target,
                                const std::filesystem::path& programFolder);

// Switches 1..87 of the module: with row 999 all on, except 18, 20, 21 and
// 22, which follow their own rows; else switch i by row i.
std::array<bool, 88> LoadModuleFeatureSwitches(fitting::store::Tdm& dm);

class TMainFrm final : public QWidget, public ModuleMainForm, public fitting::ui::MainWindowServices {
 public:
  TMainFrm(ModuleEnvironment env, QWidget* parent);
  ~TMainFrm() override;

  // Controls by the names the screens and tests look for.
  QToolBar* tb_menu;
  QToolButton *tbtn_file, *tbtn_options, *tbtn_help;
  QPushButton* btn_journal;
  QWidget *pnl_sidebar, *pnl_top, *pnl_lr;
  QPushButton *lbl_counseling, *lbl_DevStat, *lbl_fitting, *lbl_saveClose;
  QPushButton *btn_InitialFit, *btn_bands, *btn_filters, *btn_Features, *btn_ManageMems, *btn_Advanced;
  QPushButton *pnl_Right, *pnl_Left;
  QLabel *img_R, *img_L, *imgr;
  QMenu *filemenu, *helpmenu, *mnu_options, *mnu_commonqs;
  QAction *mnu_save, *Print1, *mnu_exit;
  QAction *mnu_help, *mnu_about, *mnu_tv, *mnu_scopeview, *mnu_web;
  QAction *mnu_options1, *mnu_selectlang, *mnu_hints, *mnu_display_confirmationMain, *mnu_dosimmode;
  QTimer *tmr_hints, *Timer1, *Timer7, *tmr_debug;

  // Start-up.
  void FormCreate();
  void ModuleStartup();
  void FormShow();

  // ModuleMainForm
  QWidget* Widget() override { return this; }
  void ShowForm() override;
  void ApplySkinHues() override;
  void ShowFittingScreen() override;
  int& EventCounter() override { return eventCounter_; }
  void HandleNoahEvent(int kind) override;
  int CloseQuestion() override;
  void CloseForm() override;

  // The fitting-screen roles the shared side forms call; the fitting screen
  // inside this form does the work.
  void CreateSidePanels(int side);
  void UpdateUndoButton();
  // The module's forms of the screen's fit: no rule checks or question, and
  // the fit stays in the session; nothing is written to the processor.
  void FitToTargets(fitting::screens::TFittingFrm& screen);
  void AutofitTo(fitting::screens::TFittingFrm& screen);
  void ShowFittingWizard();
  void UndoRedo();
  // The fitting screen as the side forms see their window.
  fitting::screens::FittingHost& ScreenHost() { return *screenHost_; }

  // The side forms' skin: side 1 the right manager, any other the left.
  void ApplySideSkin(QWidget* form, int side);
  // sSkinMgrGlobal, sSkinMgrLeft, sSkinMgrRight.
  fitting::screens::skins::Skins Skins;

  // Screens.
  void ShowCounselling();
  void ApplyCounsellingDevices();
  // Whether the tables know the side's model, technology and circuit (no
  // device counts as known).
  bool KnowsDevice(int side);
  void SetSideBarLayout(int screen);
  void TranslateModuleForm(bool redraw);
  void CloseSidePanels(int side);
  int Screen() const { return screen_; }
  void btn_LClick();
  void btn_RClick();
  // The fitting screen's side: the device follows when the side left had one.
  void MakeSideCurrent(int side);
  // The page of the side panels (0 initial fit, 1 bands, 2 advanced,
  // 3 filters, 5 features), marked on the side bar.
  void ShowPanelPage(int page);
  void btn_ManageMemsClick();

  // Saving and closing. False when nothing could be saved: the user was
  // told, and the fitting stays marked as changed.
  bool SaveToNoah();
  void FormCloseQuery(bool& canClose);
  void mnu_exitClick();
  void lbl_saveCloseClick();
  void FormClose();
  void FormDestroy();
  bool ModuleClosing() const { return closing_; }

  // Commands.
  void btn_journalClick();
  void btn_printClick();
  void mnu_hintsClick();
  void mnu_display_confirmationMainClick();
  void mnu_NHelpClick();
  void OpenCommonQuestion(QAction* item);
  void mnu_scopeviewClick();
  void mnu_tvClick();
  void mnu_webClick();
  std::filesystem::path BinFolder() const;
  void selectlanguage1Click();
  void About1Click();

  // MainWindowServices
  void SetModified(bool modified) override;
  void EnableCommands() override {}
  void UpdateScreenControls() override {}
  void UpdateMainCaption() override {}
  std::string MainCaption() const override { return {}; }
  void ShowClientList() override {}
  void OpenSelectedClient() override {}
  void AddCommand() override {}
  void SaveCommand() override { SaveToNoah(); }
  void CancelCommand(bool) override {}
  void JournalCommand() override { btn_journalClick(); }
  void PrintCommand() override { btn_printClick(); }
  void OptionsCommand() override;
  void FittingCommand() override { ShowFittingScreen(); }
  bool SimulationMode() const override;
  bool ConfirmChanges() const override;
  bool SideBarVisible() const override;
  void SetScreen(int screenState, QWidget* form) override;
  QWidget* WindowHandle() override { return this; }
  QWidget* SidePanel(QWidget*) override { return nullptr; }

  // Seams for what other parts of the program provide: the device read with
  // the status window's choice (3 fitting, 1 counselling), the fitting and
  // counselling screens, and the report.
  std::function<int()> ReadDevices;
  std::function<fitting::screens::FittingScreenForm*(QWidget* parent)> MakeFittingScreen;
  // The memories manager of a side.
  std::function<void(int side)> ManageMemories;
  std::function<QWidget*(QWidget* parent)> MakeCounselling;
  std::function<void()> PrintReport;

  fitting::store::Tdm& dm() { return *dm_; }
  fitting::texts::Texts& Texts() { return *texts_; }
  fitting::FittingState& State() { return session_.State; }
  NoahExchange& Exchange() { return *exchange_; }
  fitting::device::DeviceLink& Link() { return *link_; }
  // The worker the device work runs on, and the form's own sinks behind the
  // link's (the GUI's wait window, messages and side panels).
  fitting::screens::DeviceWorker& Worker() { return *worker_; }
  fitting::screens::WorkerSinks& DeviceSinks() { return *workerSinks_; }
  // Runs `job` on the device worker and waits, running its calls into the
  // user interface meanwhile; rethrows what it threw. False, and nothing
  // runs, inside such a call of a running job.
  bool RunDeviceJob(const std::function<void()>& job);
  fitting::report::ReportPrintCommand& Printing() { return *print_; }
  QWidget* Counselling() const { return counsel_; }
  fitting::screens::FittingScreenForm* FittingScreen() const { return fitting_; }

  std::filesystem::path ExePath, InstallDataPath, UserDataPath;
  int LangIdNo = 1;
  int EnglishLangIdNo = 1;
  fitting::texts::LanguageSettings Languages;
  std::array<bool, 88> FeatureSwitches{};
  std::array<int, 9> CodeColors{};
  std::string ClientDisplayName;
  // What the fitting screen shares with its window.
  std::unique_ptr<fitting::undo::UndoSteps> Undo;
  fitting::screens::MainScreenState Screens;
  fitting::screens::ProgrammerSettings Programmer;
  std::array<int, 2> SideFillColors{}, SideBackColors{};
  std::array<int, 2> GainAxisMin{}, GainAxisMax{}, OutputAxisMin{}, OutputAxisMax{};
  int AudiogramAxisMin = -1, AudiogramAxisMax = -1;
  bool RedoOption = false;
  double MainDesignWidth = 0, MainDesignHeight = 0;
  std::vector<QAction*> TargetRuleItems;
  std::string VersionText;

 private:
  class Host;
  class FittingWindow;
  void BuildControls();
  // The module's marker symbols and side clicks on the side's top panels.
  void InstallSideHandlers(int side);
  void BuildMenus();
  void Notice(const std::string& text);
  void Inform(int messageId);
  // Runs a command of a menu or button; an error is shown, not passed on.
  void Reported(const std::function<void()>& command);
  std::string Message(int id);
  void AddCommonQuestions();
  void TranslateMenus();
  void ShowBrandPicture();
  void CloseCounselling();

  ModuleEnvironment env_;
  ModuleSession& session_;
  std::unique_ptr<fitting::store::Tdm> dm_;
  std::unique_ptr<fitting::texts::Texts> texts_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<fitting::screens::FittingHost> screenHost_;
  std::unique_ptr<NoahExchange> exchange_;
  std::unique_ptr<fitting::ui::IPauser> ownPauser_;
  // Before the link: the worker outlives what its jobs use.
  std::unique_ptr<fitting::screens::DeviceWorker> worker_;
  std::unique_ptr<fitting::screens::WorkerSinks> workerSinks_;
  std::unique_ptr<fitting::screens::WorkerMainWindow> workerMainWindow_;
  std::unique_ptr<fitting::device::TdmRelations> relations_;
  std::unique_ptr<fitting::ui::IUserMessages> deviceMessages_;
  std::unique_ptr<fitting::ui::IWaiter> waiter_;
  std::unique_ptr<fitting::device::DeviceLink> link_;
  // The counselling screen's view of the module: no client tables, the
  // session held by the host.
  std::unique_ptr<fitting::SessionStorage> storage_;
  std::unique_ptr<fitting::clients::ClientScreens> clientScreens_;
  std::unique_ptr<fitting::report::ReportPrintCommand> print_;
  QPointer<QWidget> counsel_;
  QPointer<fitting::screens::FittingScreenForm> fitting_;
  int eventCounter_ = 0;
  int screen_ = 0;
  bool closing_ = false;
  bool closed_ = false;
};

// The module's forms: the exchange's session load and this main form.
class MainForms final : public ModuleForms {
 public:
  explicit MainForms(std::function<ModuleEnvironment()> environment = DefaultModuleEnvironment)
      : environment_(std::move(environment)) {}
  void LoadNoahSession(bool first) override;
  bool NoAudiogram() const override { return Session().Globals.NoAudiogram; }
  void WarnNoAudiogram() override;
  bool ShowStartMessage() override;
  std::unique_ptr<ModuleMainForm> CreateMainForm(QWidget* parent) override;
  void ShowError(const QString& text) override;
  // A main form that was made: the last one (tests).
  TMainFrm* Last() const { return last_; }

 private:
  std::function<ModuleEnvironment()> environment_;
  QPointer<TMainFrm> last_;
  // What the session load held back for the main form.
  std::vector<QString> notes_;
  std::vector<int> unchecked_;
};

}  // namespace noah::module
