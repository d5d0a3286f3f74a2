// The chip control panel of the HX420 family: gain, input mode and feedback
// canceller, the 17 EQ bands with their all-bands slider and the three
// crossovers between the four channels, the channel dynamics, the EQ filters,
// the tones with their two tone tests, and the response chart's drag.
// GUI thread only.
#pragma once

#include <QAbstractButton>
#include <array>
#include <functional>
#include <string>

#include "panel_base.h"

class QCheckBox;
class QEventLoop;
class QLabel;
class QRadioButton;

namespace fitting::panels {

// What the panel asks beyond the family's steps; any may be empty. Without
// indexOfParamText the panel searches the text list itself.
struct HX420Engine : FamilyEngine {
  // The side's tone generator on or off; the product's own when empty.
  std::function<void(int side, bool on)> enableToneGenerator;
  // Whether the left mouse button is held; the application's state when empty.
  std::function<bool()> leftButtonDown;
  // Starts the tone wait's time limit, which calls `expire`; a timer of the
  // wait's own when empty.
  std::function<void(int ms, std::function<void()> expire)> startToneLimit;
};

inline constexpr int kHX420InputModeId = 48;
inline constexpr int kHX420FirstBandId = 186;  // bands 1..17: 186..202
inline constexpr int kHX420FirstCrossoverId = 220;
inline constexpr int kHX420FeedbackId = 226;
// A tone test ends by itself after this long without a release.
inline constexpr int kToneWaitLimitMs = 30000;

// Band edges in Hz by cumulative band count 1..16, without and with stacking.
// The stacked row ends in 999, as the product family labels it.
inline constexpr std::array<std::array<int, 16>, 2> kBandEdgeTable = {{
    {250, 750, 1250, 1750, 2250, 2750, 3250, 3750, 4250, 4750, 5250, 5750, 6250, 6750, 7250, 7750},
    {500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 7500, 999},
}};

class THX420Bin : public PanelBase {
 public:
  static constexpr int kWidth = 410;
  static constexpr int kHeight = 298;

  THX420Bin(FittingState& state, PanelHost& host, PanelEngine engine, HX420Engine hx, QWidget* parent = nullptr);
  ~THX420Bin() override;

  bool Initialised = false;
  int EqAllLastPos = 0;
  bool ToneButtonReleased = false;
  std::array<int, 17> EqBandFreqs{};
  std::array<int, 16> EqEdgeFreqs{};
  std::array<int, 4> XoverPositions{};  // 1..3
  std::array<QRadioButton*, 5> ChannelButtons{};
  std::array<QCheckBox*, 18> EqCheckBoxes{};  // 1..17
  std::array<QAbstractSlider*, 18> EqBandSliders{};
  std::array<QLabel*, 18> EqFreqLabels{};
  std::array<QAbstractSlider*, 4> CrossoverSliders{};  // 1..3

  void FormCreate() override;
  void FormShow() override;
  void TranslateTexts() override;
  void HideTabs() override {}  // the tabs of this panel stay as they are
  void LoadControls() override;
  void ResponseChartDrag(int x, int y, double yFrom, double yTo, int& lastX, int& lastY) override;
  bool ToBeFlipped(int paramId) const override;

  // Crossovers.
  void cfHelper(int side);
  void initCF(int side);
  void InitBinelCF(int side);
  void XOverLabels(int side);
  void CrossoverValueChange(QAbstractSlider* sender);

  // Handlers.
  void cbClick();
  void cb_allClick();
  void sld_EQALLChange();
  void cbctrl_Click();
  void rb_inputClick(QRadioButton* sender);
  void sldr_extMouseUp();
  void pg_ctrlChange();
  void btn_testmemtonesMouseDown();
  void btn_testbattonesMouseDown();
  void btn_testmemtonesMouseUp();

 protected:
  void PanelSetup() override;
  void ConnectSlider(QAbstractSlider* slider, int tag) override;
  std::string LabelPrefix() const override { return "lbl_"; }
  bool ReportsTextLoopFailure() const override { return false; }
  void AfterLabel(QAbstractSlider* sender, int paramId) override;
  void SliderReleased(QAbstractSlider* slider) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildLayout();
  void ConnectHandlers();
  bool HasDevice() const { return State().SideState.at(Side) != 0; }
  // The side's product parameter by name; null when it has none.
  com::ComPtr<IParameter> Named(int side, const char16_t* name) const;
  com::ComPtr<IParameter> ById(int side, int paramId) const;
  // The widths of the four channels; false when a channel parameter is missing.
  bool Widths(int side, bool byName, std::array<int, 5>& widths) const;
  int Stacking(int side) const;
  // The mean of the checked bands' positions, halves to even; -1 when none is checked.
  int EqMean() const;
  void ApplyEqMean();
  int InputIndex(const std::string& text) const;
  void ToneGenerator(bool on);
  // Holds the GUI thread in an event loop until the tone button is released,
  // the left button is found up, the panel is hidden or the program closes,
  // or the time limit passes.
  void WaitForToneRelease();
  bool ToneWaitOver() const;

  HX420Engine hx_;
  QEventLoop* toneLoop_ = nullptr;
  bool crossoversUsable_ = false;
};

// The creating routine: the side's map, the current side, the panel made once
// and reused.
THX420Bin* CreateHX420Panel(FittingState& state, int side, THX420Bin*& panel, PanelHost& host, PanelEngine engine,
                            HX420Engine hx);

}  // namespace fitting::panels
