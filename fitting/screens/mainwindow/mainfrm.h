// The main window and its creation: the data module, the data folders, the
// text and reference tables, the language, the settings, the feature
// switches and the translated menus.
#pragma once

#include <QMainWindow>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_link.h"
#include "dialogs/small_windows.h"
#include "fitting_state.h"
#include "startup/settings.h"
#include "store/data_module.h"
#include "store/folders.h"
#include "texts/texts.h"
#include "ui/device_ui.h"
#include "undo_steps.h"

class QAction;
class QMenu;
class QToolButton;
class QWidget;

namespace fitting::screens {

// What creation reads of the machine; tests give temporary folders.
struct CreationEnvironment {
  std::filesystem::path exePath;        // the program folder
  std::filesystem::path currentFolder;  // where the marker files are looked for
  // The folder roots for the data-folder step; by default those of this computer.
  std::function<store::FolderRoots(const std::filesystem::path& exePath)> roots;
  // A plain notice (the diagnostics of "debug.txt" and the folder step).
  std::function<void(const std::string&)> plainMessage;
};

class TMainFrm : public QMainWindow {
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
  void OptionsCommand();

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
  bool NoClientOpenedYet = false;
  bool FirstActivationDone = false;
  bool RedoOption = false;
  int ScreenState = 0;
  double MainDesignWidth = 0, MainDesignHeight = 0;
  std::vector<QToolButton*> ToolbarButtons;
  std::vector<QAction*> TargetRuleItems, TargetRuleItemsMain;
  QWidget* pnl_top = nullptr;
  QWidget* pnl_sidebar = nullptr;

 private:
  void BuildMenus();
  void BuildPanels();
  void Debug(const std::string& text);
  void PrepareFolders();
  void ReadLanguage();
  void ApplyMenuRules();
  void AddCommonQuestions();
  bool Marker(const char* name) const;

  CreationEnvironment env_;
  std::unique_ptr<store::Tdm> dm_;
  std::unique_ptr<device::TdmRelations> relations_;
  std::unique_ptr<ui::DeviceMessages> deviceMessages_;
  std::unique_ptr<WaitIndicator> waitIndicator_;
  ui::EventPauser pauser_;
  std::unique_ptr<texts::Texts> texts_;
  bool debug_ = false;
  bool endRequested_ = false;
};

}  // namespace fitting::screens
