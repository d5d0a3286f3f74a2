// The fitting screen: per side a top panel and the chip panel of the side's
// family, the tables the engine draws through, and the fitting commands the
// panels, the main window and the small windows call. GUI thread only.
#pragma once

#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "autofit.h"
#include "chart_sink.h"
#include "fitting/fitting_host.h"
#include "mainwindow/screen_state.h"
#include "panel_host.h"
#include "panel_support.h"
#include "response_graphs.h"
#include "ui/device_sinks.h"
#include "ui/fitting_screen.h"
#include "wizard_tables.h"

class QComboBox;
class QLabel;
class QTimer;

namespace fitting::screens {

class TMainFrm;
class TFTopBin;
class Tfitwiz;

// Device work started from the fitting screen. The main window's device
// worker takes these over; until then they run on the link directly.
struct FittingDevice {
  std::function<void(int side, bool readBack)> writeSideToDevice;
  // Mode 0 writes, 1 burns.
  std::function<void(int mode, int side, int memory, bool showWait)> programMemory;
  std::function<void(int side, int memory)> selectMemory;
  std::function<void(int side)> programSide;
  std::function<void(int side)> readDevices;
  std::function<void(int side)> muteSide;
};

// What the memories manager reports when it closes.
struct MemoriesOutcome {
  bool cancelled = true;
  bool appliedOther = false;
  bool appliedBoth = false;
  int applyKind = 0;
};
// Shows the memories manager for a side, modally.
using MemoriesDialog = std::function<MemoriesOutcome(int side)>;

class TFittingFrm;

// One chip panel made for a side: the widget and the roles the engine calls.
struct MadePanel {
  QWidget* widget = nullptr;
  TCtrlRurBin* chip = nullptr;
  THX910Bin* hx910 = nullptr;
};
// Which panel a product form code gets. A family's panel plugs in with one
// row; a code of a family without a row is refused like an unknown code.
struct PanelMaker {
  int firstCode = 0;
  int lastCode = 0;
  std::function<MadePanel(TFittingFrm& screen, int side)> make;
};
const std::vector<PanelMaker>& PanelMakers();

inline bool IsChipFormCode(int code) { return code >= 1 && code <= 59; }

class TFittingFrm : public FittingScreenForm,
                    public panels::PanelHost,
                    public ui::IFittingScreen,
                    public ui::ISidePanelsHost,
                    public autofit::IRedrawSink {
 public:
  TFittingFrm(TMainFrm& main, QWidget* parent);
  // Inside another window than the program's main window.
  TFittingFrm(FittingHost& host, QWidget* parent);
  ~TFittingFrm() override;

  // Form events.
  void FormCreate();
  void FormShow() override;
  void FormClose() override;
  void FormResize();
  // Whether the left side is shown on the left half; where a side's forms stand.
  bool SidesFlipped() const;
  int SideFormLeft(int side) const;

  // Commands.
  void CreateSidePanels(int side) override;
  void FreeSidePanels(int side);
  void ReloadSidePanel(int side);
  void ShowPanelPage(int pageIndex) override;
  void RetranslateSides() override;
  void UpdateAutofitButton(int side) override;
  void AutofitTo(int side, const std::string& caller, bool writeToDevice) override;
  void FitToTargets(bool writeToDevice) override;
  void UpdateUndoButton() override;
  void UndoRedo();
  void ManageMemories(int side) override;
  void ShowFittingWizard();
  void PrepareResponseGraph(int set, int side) override;
  QWidget* SideTopPanel(int side) const override;
  void SelectAutofitRule(int side, int ruleId) override;
  void ShowTonePage(int side) override;
  // Runs a step; a toolkit or other error becomes a plain notice.
  void Guard(const std::function<void()>& step);
  // Runs device work on the main window's worker and waits for it.
  void RunDevice(const std::function<void()>& job);

  // PanelHost.
  void SetModified(bool modified) override;
  void ClickSideButton(int side) override;
  void ApplySideSkin(QWidget* panel, int side) override;
  QColor SideColor(int side) const override;
  void StopChartHover() override;
  // Starts or stops the window's cursor timer for the chart's hover.
  void RunCursorTimer(bool run);
  void DrawTargets(int side) override;
  void SetChannelCount(int side, int channels) override;
  void UpdateUndoButton(int) override { UpdateUndoButton(); }
  QWidget* WindowHandle() override;
  int PanelAreaWidth() const override;
  ui::ScaleFactors ScaleFactors() const override { return {HeightFactor, WidthFactor}; }

  // IFittingScreen.
  bool ShowAutofitTarget(int side, int targetId) override;
  int ChartSet() override;
  std::vector<ui::CurvePoint> TargetCurve(int side, int level) override;
  void FitToTargets(int argument) override { FitToTargets(argument != 0); }

  // ISidePanelsHost.
  void ShowSimulationLabel(int side) override;
  void ShowBurnIndicator(int side, int unburnedChanges) override;
  int PanelParentHeight(int side, ui::PanelKind kind) override;
  void PlacePanel(int side, ui::PanelKind kind, const ui::PanelGeometry& geometry) override;
  int SidePanelWidth() override { return SideFormWidth; }
  bool LayoutInProgress() override { return PanelsResizing; }
  void SetLayoutInProgress(bool on) override { PanelsResizing = on; }

  // IRedrawSink.
  void RedrawResponse(int side) override;

  FittingHost& Main() { return m_; }
  FittingState& State() { return s_; }
  bool Feature(int n) const;
  // Whether the main window's menu item of that name is checked.
  bool MainChecked(const char* name) const;
  // The product text of a side: its model, technology and circuit names.
  std::string DeviceDescription(int side) const;
  // The engine steps a chip panel runs.
  panels::PanelEngine EngineFor();
  graphs::ResponseGraphs& Graphs() { return *graphs_; }
  graphs::ChartResponseSink& Sink() { return sink_; }
  autofit::Autofit& Autofitter() { return *autofit_; }
  work::PanelSupport& Support() { return *support_; }
  wizard::FittingWizard& WizardTables() { return *wizardTables_; }
  store::DeviceIds DeviceOf(int side) const;
  // Whether the side is unfitted: no model, or its entry 7 is 1.
  bool Unfitted(int side) const;
  // The undo position of the side's current memory and view set.
  int UndoPosition(int side) const;

  FittingDevice Device;
  // The HX910 panel's drag of the response chart, set by its maker.
  using ChartDrag = std::function<void(int x, int y, double yFrom, double yTo, int& lastX, int& lastY)>;
  std::array<ChartDrag, kSides> HX910ChartDrag;
  MemoriesDialog Memories;
  // Runs the window that Memories opens: modal when empty; tests drive it.
  std::function<void(memories::TManageMemsFrm&)> ShowMemories;
  // Made fresh for each showing; tests replace it to script the window.
  std::function<Tfitwiz*(TFittingFrm&)> MakeWizard;
  std::function<void(const std::string&)> PlainMessage;
  // A message by id with buttons; the modal result.
  std::function<int(int id, int type, int buttons)> Message;

  // Side forms and the tables the engine reaches the charts through.
  std::array<TFTopBin*, kSides> TopBins{};
  std::array<QWidget*, kSides> ChipWidgets{};
  std::array<std::array<QComboBox*, kSides>, 2> TargetCombos{};
  std::array<TargetRows, kSides> SavedTargets{};
  std::array<bool, kSides> AutofitBlocked{};
  std::array<int, kSides> BurnIndicator{};
  // The side whose read image 'Valid' says the memory is fitted; the read's
  // answer, replaceable in tests.
  std::function<bool(int side, int memory)> ImageValid;
  int SideFormWidth = 0;
  double WidthFactor = 1.0, HeightFactor = 1.0;
  bool Reshowing = false;
  bool WizardApplying = false;
  bool UndoSuppressed = false;
  bool RedoRequested = false;
  bool PanelsResizing = false;
  bool FitScreenOpening = false;
  bool MouseInChart = false;
  // The order the side forms were made in ("top 1", "chip 1", ...).
  std::vector<std::string> CreationLog;
  QPointer<Tfitwiz> Wizard;

  QWidget* pnl_ = nullptr;
  QLabel* imgr = nullptr;
  QLabel* imgL = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* timer2 = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateChipPanel(int side);
  void PlaceMainToolbar();
  void QuickFitAndBurn(int side);
  void FamilyAutofit(int side, int code);
  void ApplyWizardRows(store::Dataset& rows, int side, bool modesOnly);
  void SelectStartSide(int startSide);
  void SelectSide(int side);
  void EnableMain(const char* name, bool on);
  void ShowMain(const char* name, bool on);
  QWidget* MainControl(const char* name) const;
  void LoadPanels(int side, bool onlyVisible);
  TFittingFrm(FittingHost& host, QWidget* parent, bool ownsHost);

  std::unique_ptr<FittingHost> ownHost_;
  FittingHost& m_;
  FittingState& s_;
  graphs::ChartResponseSink sink_;
  std::unique_ptr<graphs::ResponseGraphs> graphs_;
  std::unique_ptr<autofit::Autofit> autofit_;
  std::unique_ptr<work::PanelSupport> support_;
  std::unique_ptr<wizard::FittingWizard> wizardTables_;
  ui::ISidePanelsHost* previousPanelsHost_ = nullptr;
  std::function<void(int)> previousUndoHook_;
  bool closed_ = false;
  int shownPage_ = 0;
  std::array<bool, kSides> extraProgramActive_{};
};

// The main window's factory of the fitting screen.
FittingScreenForm* MakeFittingScreen(TMainFrm& main, QWidget* parent);

}  // namespace fitting::screens
