// The chip control panel of the HX860 family: gain, inputs and feedback
// canceller, the EQ bands with their group slider, the channel groups of the
// input-output curves and crossovers, the EQ filters, the channel-specific
// dynamics, the indicator tones and the data log. GUI thread only.
#pragma once

#include <QAbstractButton>
#include <array>
#include <functional>

#include "panel_base.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;

namespace fitting::panels {

// What the panel asks beyond the family's steps; any may be empty.
struct HX860Engine : FamilyEngine {
  std::function<int(int side, int indicator)> readIndicatorLevel;
  std::function<bool(int side, int messageId)> ask;  // Yes and No
  std::function<void(int side)> readDataLog, clearDataLog;
};

// Parameter ids by channel 1..8.
inline constexpr std::array<int, 7> kCrossoverIds = {1, 2, 3, 260, 261, 262, 263};
inline constexpr std::array<int, 8> kSquelchRatioIds = {85, 86, 87, 88, 316, 317, 318, 319};
inline constexpr std::array<std::array<int, 8>, 6> kDynamicsIds = {{
    {30, 34, 38, 42, 288, 292, 296, 300},  // fast attack
    {31, 35, 39, 43, 289, 293, 297, 301},  // fast release
    {32, 36, 40, 44, 290, 294, 298, 302},  // slow attack
    {33, 37, 41, 45, 291, 295, 299, 303},  // slow release
    {77, 79, 81, 83, 308, 310, 312, 314},  // squelch attack
    {78, 80, 82, 84, 309, 311, 313, 315},  // squelch release
}};
inline constexpr int kInputModeId = 48;

class THX860Bin : public PanelBase {
 public:
  static constexpr int kWidth = 410;
  static constexpr int kHeight = 298;

  THX860Bin(FittingState& state, PanelHost& host, PanelEngine engine, HX860Engine hx, QWidget* parent = nullptr);

  bool Initialised = false;
  int EqAllLastPos = 0;
  int16_t SelectedChannel = 0;
  // The channel count of this panel's product: one per side, so that a panel
  // never scans buttons of the other side's count.
  int ChannelCount = 4;
  std::array<QRadioButton*, 9> ChannelButtons{};
  std::array<QCheckBox*, 17> EqCheckBoxes{};  // 1..16

  void FormCreate() override;
  void FormShow() override;
  void TranslateTexts() override;
  void LoadControls() override;
  void ResponseChartDrag(int x, int y, double yFrom, double yTo, int& lastX, int& lastY) override;
  void ApplyChannelCount();

  // Handlers.
  void cbClick();
  void cb_allClick();
  void sld_EQALLChange();
  void rb_chClick(QRadioButton* sender);
  void rb_allchClick();
  void cbctrl_Click(QCheckBox* sender);
  void rb_inputClick();
  void extSliderChange(QAbstractSlider* sender);
  void sldr_extMouseUp();
  void extCBClick();
  void cb_ExtVCClick();
  void btn_VCClick();
  void sld_memlevelChange();
  void sld_batlevelChange();
  void sld_memlevelMouseUp();
  void sld_batlevelMouseUp();
  void btn_testmemtonesClick();
  void btn_testbattonesClick();
  void btn_READTrailogClick();
  void btn_CLEARTrailogClick();

  bool ToBeFlipped(int paramId) const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void PanelSetup() override;
  void ConnectSlider(QAbstractSlider* slider, int tag) override;
  void AfterLabel(QAbstractSlider* sender, int paramId) override;
  void AfterValue(QAbstractSlider* sender, int paramId, int index) override;
  void SliderReleased(QAbstractSlider* slider) override;
  std::string ListText(int paramId, double value) const override;
  std::string ExtText(int extIndex, int position, std::string text) const override;

 private:
  void BuildLayout();
  void ConnectHandlers();
  bool HasDevice(int side) const;
  bool Feature(int feature) const;
  // The channel offset of a dynamics slider, and whether the change goes to every channel.
  int DynamicsOffset(bool& everyChannel) const;
  int EqMean() const;
  // The level slider's Max and Min bound a stored level.
  void WriteIndicator(QAbstractSlider* indexSlider, QAbstractSlider* levelSlider, int level);
  void PlayIndicator(int index);
  int32_t& BatteryLevel();
  int32_t& MemoryLevel();

  HX860Engine hx_;
  bool everyChannel_ = false;
};

// The creating routine: the side's map, the current side, the product's
// channel count, the panel made once and reused.
THX860Bin* CreateHX860Panel(FittingState& state, int side, THX860Bin*& panel, PanelHost& host, PanelEngine engine,
                            HX860Engine hx);

}  // namespace fitting::panels
