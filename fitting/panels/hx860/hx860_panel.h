// The chip control panel of the HX860 family: gain, inputs and feedback
// canceller, the EQ bands with their group slider, the channel groups of the
// input-output curves and crossovers, the EQ filters, the channel-specific
// dynamics, the indicator tones and the data log. GUI thread only.
#pragma once

#include <optional>

#include <QAbstractButton>
#include <array>
#include <functional>

#include "channel_tables.h"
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

// Parameter ids by channel.
inline constexpr const auto& kCrossoverIds = channels::kCrossovers;
inline constexpr const auto& kSquelchRatioIds = channels::kSquelchRatio;
inline constexpr const auto& kDynamicsIds = channels::kDynamics;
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
  // The checked channel button of the channel-specific dynamics (0: every channel).
  int DynamicsChannel(bool& everyChannel) const;
  // How far channel `channel`'s own parameter of the dynamics row of `tag`
  // lies from the tag's own in the product's list; none when it lacks it.
  std::optional<int> ChannelOffset(int tag, int channel) const;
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
