// The main window and its creation: the data module, the data folders, the
// text and reference tables, the language, the settings, the feature
// switches and the translated menus.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_link.h"
#include "dialogs/small_windows.h"
#include "fitting_state.h"
#include "mainwindow/device_worker.h"
#include "mainwindow/screen_state.h"
#include "mainwindow/skins/skins.h"
#include "report_printing.h"
#include "session_storage.h"
#include "startup/settings.h"
#include "store/data_module.h"
#include "store/folders.h"
#include "texts/texts.h"
#include "ui/device_ui.h"
#include "undo_steps.h"

class QAction;
class QActionGroup;
class QComboBox;
class QDialog;
class QMenu;
class QTimer;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace fitting::clients {
class TFindPtntFrm;
class TPatientInfoFrm;
class TCounselingFrm;
}  // namespace fitting::clients

namespace fitting::exchange {
class ClientExchange;
class ExchangeDialogs;
}  // namespace fitting::exchange

namespace fitting::screens {

class Tfrm_SidePanel2;

// What creation reads of the machine; tests give temporary folders.
struct CreationEnvironment {
  std::filesystem::path exePath;        // the program folder
  std::filesystem::path currentFolder;  // where the marker files are looked for
  // The folder roots for the data-folder step; by default those of this computer.
  std::function<store::FolderRoots(const std::filesystem::path& exePath)> roots;
  // A plain notice (the diagnostics of "debug.txt" and the folder step).
  std::function<void(const std::string&)> plainMessage;
  // Where the program's executables are (the program folder when empty).
  std::filesystem::path binFolder;
  // The window runs its show and first-activation steps on its own show and
  // activation events; tests call them directly.
  bool activateOnShow = false;
  // How the table files are opened; tests give a file layer that fails.
  store::TableFiles::Options tableFiles;
};

class TMainFrm : public QMainWindow, public ui::MainWindowServices {
 public:
  explicit TMainFrm(CreationEnvironment env, QWidget* parent = nullptr);
  ~TMainFrm() override;

  // Runs the creation steps in order; a failing step throws and the rest do
  // not run. False when the data-folder step asks the program to end.
  bool FormCreate();

  store::Tdm& dm() { return *dm_; }
  texts::Texts& Texts() { return *texts_; }
  QAction* Action(const char* name) const;
  // The options dialog, modal; a changed interface is tried at once.
  void OptionsCommand() override;

  // Screens and navigation.
  void ShowClientInfoScreen();
  void ShowCounsellingScreen();
  void ShowFittingScreen();
  // Keep 3 keeps the fitting screen, -2 the client list; -99 closes all.
  void CloseScreens(int keep);
  bool ConfirmLeaveClient();
  void GoToCounselling();
  void GoToClientInfo();
  void ApplyCounsellingChoice();
  void UpdateCounselSideButtons();
  void btn_findClick(QObject* sender = nullptr);
  void btn_PIClick();
  void btn_counselClick();
  void btn_fitClick(QObject* sender = nullptr);
  void btn_fit2Click();
  void btn_RcClick();
  void btn_LcClick();
  // Reads both sides before the fitting screen opens, on the device worker;
  // tests replace it.
  std::function<void()> ReadDevicesForFitting;
  // Makes the fitting screen; a stand-in until that screen exists.
  std::function<FittingScreenForm*(QWidget* parent)> MakeFittingScreen;

  // What the screens need of the main window.
  void SetModified(bool modified) override;
  void EnableCommands() override;
  void UpdateScreenControls() override;
  void UpdateMainCaption() override;
  std::string MainCaption() const override;
  void ShowClientList() override { btn_findClick(); }
  void OpenSelectedClient() override;
  void AddCommand() override;
  void SaveCommand() override;
  void CancelCommand(bool ask) override;
  void JournalCommand() override;
  void PrintCommand() override;
  void FittingCommand() override { btn_fitClick(); }
  bool SimulationMode() const override;
  bool ConfirmChanges() const override;
  bool SideBarVisible() const override;
  void SetScreen(int screenState, QWidget* form) override;
  QWidget* WindowHandle() override { return this; }
  QWidget* SidePanel(QWidget* parent) override;
  void StartHintTimer() override;

  QWidget* Control(const char* name) const;
  clients::TFindPtntFrm* ClientList() const { return findForm_; }
  clients::TPatientInfoFrm* ClientInfo() const { return infoForm_; }
  clients::TCounselingFrm* Counselling() const { return counselForm_; }
  FittingScreenForm* FittingScreen() const { return fittingForm_; }
  SessionStorage& Storage() { return *storage_; }
  report::ReportPrintCommand& Printing() { return *print_; }
  MainScreenState Screens;
  // How often the command state was recomputed.
  int ScreenControlUpdates = 0;

  FittingState State;
  std::unique_ptr<device::DeviceLink> Link;
  // The fitting screen creates its store when it is first shown.
  std::unique_ptr<undo::UndoSteps> Undo;

  std::filesystem::path ExePath, InstallDataPath, UserDataPath;
  int LangIdNo = 1;
  int EnglishLangIdNo = 1;
  texts::LanguageSettings Languages;
  bool AutofitDefault = false;
  ProgrammerSettings Programmer;
  bool ExpandControls = true;
  bool AutoProgramming = true;
  std::array<bool, 88> FeatureSwitches{};
  std::array<int, 9> CodeColors{};
  std::array<int, 2> SideFillColors{}, SideBackColors{};
  std::array<int, 2> GainAxisMin{}, GainAxisMax{}, OutputAxisMin{}, OutputAxisMax{};
  int AudiogramAxisMin = -1, AudiogramAxisMax = -1;
  std::array<int, 3> TargetInputLevels{40, 65, 90};
  std::array<std::array<int, 4>, 2> IOCurveColors{};
  bool FirstActivationDone = false;
  bool FirstActivationEnded = false;  // its splash, list and questions are over
  bool RedoOption = false;
  double MainDesignWidth = 0, MainDesignHeight = 0;
  std::vector<QToolButton*> ToolbarButtons;
  std::vector<QAction*> TargetRuleItems, TargetRuleItemsMain;
  QWidget* pnl_top = nullptr;
  QWidget* pnl_sidebar = nullptr;
  QStackedWidget* pnl_screens = nullptr;

  // Showing, first activation, timers and closing.
  void FormShow();
  void FormActivate();
  bool FindClientByDeviceSerials();
  bool FormCloseQuery();
  void FormClose();
  void Timer1Timer();
  void Timer7Timer();
  void tmr_HintsTimer();
  void tmr_menupaintTimer();
  void TMR_PostWriteTimer();
  void FillSkinList();
  void lu_skinsChange();
  void lu_adaption_levelCloseUp(int index);
  void mnu_fact_defaultsClick(QObject* sender);
  // Saves when needed and asks to burn unwritten sides; closes the window
  // unless the window is already closing.
  void SaveAndCloseCommand(QObject* sender);
  // Makes the side current as the side buttons do.
  void SelectSide(int side);
  QTimer *Timer1 = nullptr, *Timer7 = nullptr, *tmr_Hints = nullptr, *tmr_menupaint = nullptr, *TMR_PostWrite = nullptr;
  bool Timer7KeepCursor = false;
  bool ShowHints = true;
  QPointer<QDialog> SplashFrm;
  std::string VersionText, VersionShort, VersionFull;
  QComboBox *lu_skins = nullptr, *lu_adaption_level = nullptr;
  // Modal dialogs of the shell run through here; tests answer them.
  std::function<int(QDialog&)> ExecDialog;
  // The start-up read on the device worker, waited for.
  std::function<void()> ReadDevicesAtStart;
  // Waits until device work under way has finished, before closing releases anything.
  std::function<void()> WaitForDeviceWork;
  // Burns both sides: the write-both command, which closing waits for.
  std::function<void()> BurnBothSides;

  // Menus.
  void mnu_targ0Click(QAction* sender);
  void mnu_reirClick(QAction* sender);
  void mnu_use_insitu_4targets_Click();
  void mnu_assrcClick(QAction* sender);
  void mnu_initialClick(QAction* sender);
  void mnu_adaption_levelClick();
  void mnu_hintsClick();
  void mnu_flip_sidesClick();
  void mnu_display_confirmationClick(QAction* sender);
  void mnu_expcontrolsClick(QAction* sender);
  void btn_ExpandClick();
  void mnu_selectlangClick();
  void mnu_set_computeridnoClick();
  void mnu_helpClick();
  void mnu_webpageClick();
  void mnu_TVClick();
  void mnu_scopeviewClick();
  void mnu_aboutClick();
  void mnu_contact_supportClick();
  void mnu_company_ctClick();
  void CommonQuestionClick(QAction* item);
  std::filesystem::path BinFolder() const;
  // The remote-support program that label 2226 names, beside the programs.
  std::filesystem::path RemoteSupportProgram() const;
  // Starts a program with its arguments, never through a shell; tests record.
  std::function<bool(const std::filesystem::path& program, const QStringList& arguments)> StartProgram;
  // The remote-support program's access entry; empty when cancelled.
  std::function<QString(const QString& caption, const QString& prompt)> AskAccessText;
  bool LanguageSwitching = false;
  bool MemsBothRequest = false;
  bool FactoryDefaultsMode = false;
  bool UseInSituTargets = false;

  // Skins and the side bar.
  skins::Skins Skins;
  void ApplySideSkin(QWidget* form, int side) { Skins.ApplySideSkin(form, side); }
  void SetSkinAnimationTimes() { Skins.SetSkinAnimationTimes(FeatureSwitches[42]); }
  Tfrm_SidePanel2* SideBar();
  void PlaceSideBar();
  void ShowSideSection(int kind);
  ui::IPauser& Pauser() { return *pauser; }
  // The side bar's animation steps wait here; tests count them.
  ui::IPauser* pauser = &pauser_;

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  // Device work on the worker thread: the wait window and the busy cursor
  // while it runs, then `then` on the GUI thread. An error the job raises
  // goes to the error box once they are reset, and `then` does not run.
  // False, and nothing runs, while another device job is busy.
  bool StartDeviceJob(std::function<void()> job, std::function<void()> then = {});
  // A device job runs or the wait window is shown: commands return at once.
  bool DeviceBusy() const;
  // Returns once the running device job has ended and its `then` has run.
  bool WaitForDevice() { return worker_->WaitForFinish(); }
  DeviceWorker& Worker() { return *worker_; }
  // The GUI's own sinks behind the device link (the link itself holds the
  // worker's): the fitting screen puts its side panels here.
  WorkerSinks& DeviceSinks() { return *workerSinks_; }

  // Device commands.
  void btn_readClick(QObject* sender = nullptr);
  void mnu_readbothClick();
  // Burns both sides; from "btn_write" it writes their working memories.
  void mnu_writebothClick(QObject* sender = nullptr);
  void btn_muteLClick();
  void btn_muteRClick();
  void btn_RLClick(QObject* sender);
  void btn_viewbothClick();
  void btn_linkClick();
  void btn_AutofitClick(QObject* sender);
  void mnu_afbothClick();
  void mnu_AlwaysBurnClick();
  void mnu_AlwaysWriteClick();
  void mnu_autoprogramClick();
  void btn_tonesClick();
  void mnu_hiprotestClick();
  // Client commands.
  void btn_deleteClick();
  void mnu_delete_patientClick();
  void OpenJournal();
  void Exit1Click();
  // The export and import commands of the File menu; their folder and file
  // dialogs are Qt's unless a test puts its own here.
  void RunExchange(void (exchange::ClientExchange::*command)());
  std::shared_ptr<exchange::ExchangeDialogs> ExchangeChoices;
  // Set by the Exit item; the close query reads it.
  bool ExitRequested = false;
  // Set while "Autofit All" fits a memory it does not write.
  bool AutofitDeferred = false;
  decltype(FittingState::Targets) SavedTargets{};

 private:
  void BuildShell();
  void BuildShellMenus();
  void StoreSwitch(std::string_view name, bool on);
  void RedrawTargets(bool onlyWithAudiogram);
  void ReleaseSideBarFrom(QWidget* form);
  void BuildMenus();
  void BuildPanels();
  void Debug(const std::string& text);
  void PrepareFolders();
  void ReadLanguage();
  void ApplyMenuRules();
  void AddCommonQuestions();
  bool Marker(const char* name) const;
  void BuildScreenServices();
  void LeaveScreens();
  void EnterScreen(QWidget* form);
  void CloseForm(QWidget* form);
  void PlaceTopButtons();
  void FinishOpeningClient();
  // Loads the session at the session cursor with its serial numbers; a stored
  // value that cannot be read is told (client and session date) and leaves
  // the session empty and the stored row as it is. False then.
  bool LoadStoredSession();
  void BuildDeviceCommands();
  void BuildClientCommands();
  void BuildExchangeCommands();
  // A confirmation by message id: mrYes or mrNo.
  int Ask(int messageId);
  void FinishRead(double start);
  void MuteCommand(int side);
  bool ConfirmSameProcessor(int side);
  void StoreBurnAlways();
  void ShowTopPanelWriteButtons(bool shown);
  double DeviceClockSeconds() const;

  CreationEnvironment env_;
  std::unique_ptr<store::Tdm> dm_;
  std::unique_ptr<device::TdmRelations> relations_;
  std::unique_ptr<ui::DeviceMessages> deviceMessages_;
  std::unique_ptr<WaitIndicator> waitIndicator_;
  ui::EventPauser pauser_;
  std::unique_ptr<texts::Texts> texts_;
  std::unique_ptr<SessionStorage> storage_;
  std::unique_ptr<clients::ClientScreens> clientScreens_;
  std::unique_ptr<report::ReportPrintCommand> print_;
  clients::TFindPtntFrm* findForm_ = nullptr;
  clients::TPatientInfoFrm* infoForm_ = nullptr;
  clients::TCounselingFrm* counselForm_ = nullptr;
  FittingScreenForm* fittingForm_ = nullptr;
  QPointer<Tfrm_SidePanel2> sideBar_;
  bool shown_ = false;
  bool debug_ = false;
  bool endRequested_ = false;
  // The read command's steps after a read the fitting command started.
  std::function<void()> afterFittingRead_;
  std::unique_ptr<ui::IDeviceStatusPrompt> deviceStatus_;
  std::unique_ptr<WorkerSinks> workerSinks_;
  std::unique_ptr<WorkerMainWindow> workerMainWindow_;
  // Last, so it goes first: a running job still uses everything above.
  std::unique_ptr<DeviceWorker> worker_;
};

}  // namespace fitting::screens
