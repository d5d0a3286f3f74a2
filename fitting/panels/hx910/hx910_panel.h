// The chip control panel of the HX910 family: gain, inputs and feedback
// canceller, sixteen EQ bands with their group slider, seven channel groups
// of one to eight channels with their crossovers, the EQ filters, the
// channel-specific dynamics, the tones, the data log and the fitting wizard's
// page. With linked sides a change is repeated on the other side's panel.
// GUI thread only.
#pragma once

#include <QAbstractButton>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "channel_tables.h"
#include "panel_base.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QTableView;

namespace fitting::store {
class Tdm;
}

namespace fitting::panels {

class WizardGridModel;

// What the panel asks of the engine beyond the base's steps; any may be empty.
struct HX910Engine {
  std::function<bool(int side, int feature)> sideHasFeature;
  std::function<void(int side, int memory)> initSideParams;
  // The product's values into the working table, with report.
  std::function<void(int side, int memory)> transferSessionParams;
  std::function<int(int side, int indicator)> readIndicatorLevel;
  // Whether the side's product accepts its values, without a message.
  std::function<bool(int side)> qelCheck;
  std::function<void(int side)> drawVolumeRange;
  std::function<int(int side, int percent)> volumeControlAttenuation;
  std::function<void(int side)> calcTargets;
  std::function<void(int side)> writeScratch;
  std::function<void()> setCommProtocol;
  std::function<void()> showWait, hideWait;
  std::function<bool(int messageId)> ask;  // Yes and No
  std::function<void(int side)> readDataLog, clearDataLog;
  std::function<bool()> sameDeviceBothSides;
  // The fitting wizard: its tables, their filters and the apply.
  store::Tdm* dm = nullptr;
  int langIdNo = 1;
  std::function<void()> filterWizardParams, applyWizardTargets;
  // The top panel's undo button of a side, and its click.
  std::function<bool(int side)> topUndoEnabled;
  std::function<void(int side)> topUndoClick;
  // The response chart: its drag selection and its crossover markers.
  const std::array<bool, 17>* crossoverSelected = nullptr;
  const std::array<bool, 21>* eqBandSelected = nullptr;
  std::function<void(int layout, int side, int marker, bool active)> channelCurve;
};

inline constexpr const auto& kExtIndexMap = kHX910ExtIndexMap;

// Slot order of the crossovers a channel count uses (1-based slots).
const std::vector<int>& CrossoverSlots(int channels);

class THX910Bin : public PanelBase, public fitting::THX910Bin {
 public:
  static constexpr int kWidth = 418;
  static constexpr int kHeight = 367;
  static constexpr int kInputMode = 48;

  THX910Bin(FittingState& state, PanelHost& host, PanelEngine engine, HX910Engine hx, QWidget* parent = nullptr);
  ~THX910Bin() override;

  bool LaidOut = false;
  bool Started = false;
  int16_t SelectedChannel = 1;
  int NumChannels = 0;
  std::array<QRadioButton*, 9> ChannelButtons{};
  std::array<QAbstractSlider*, 17> EqSliders{};  // 1..16
  std::array<QLabel*, 17> EqBandLabels{}, EqValueLabels{};
  std::array<QCheckBox*, 17> EqCheckBoxes{};
  std::array<uint8_t, 9> ExtCheckIds{};
  // Compression ratio, lower and upper threshold, low- and high-level gain,
  // squelch ratio and threshold.
  std::array<std::array<QLabel*, 9>, 7> ChannelLabels{};
  // Squelch threshold and ratio, upper and lower threshold, high- and
  // low-level gain, compression ratio.
  std::array<std::array<QCheckBox*, 9>, 7> ChannelBoxes{};
  // Compression ratio, lower and upper threshold, EQ, high- and low-level
  // gain, squelch threshold and ratio.
  std::array<int, 8> AllPositions{};
  std::map<int, QLabel*> ValueLabels, ExtValueLabels;
  std::map<int, QScrollBar*> ScrollBars, ExtScrollBars;
  std::map<int, QSlider*> TrackBars, ExtTrackBars;

  void FormCreate() override;
  void FormShow() override;
  void TranslateTexts() override;
  void LoadControls(bool all) override;
  void LoadControls() override { LoadControls(true); }
  void HideHX910Tabs() override;
  void HideTabs() override { HideHX910Tabs(); }
  void ResponseChartDrag(int x, int y, double yFrom, double yTo, int& lastX, int& lastY) override;

  void BindSliders();
  void ApplyInputFeatures();
  void checkside();
  // Touching the panel selects its side and marks the fitting changed.
  void pg_ctrlMouseDown() override { checkside(); }
  void LayoutChannels();
  // Binds the crossover slots in use for `NumChannels` to the product's crossovers.
  void BindCrossoverSlots();
  void SetChannelHeadings(int count);
  void PlaceCrossovers();
  // Each used slot's caption and value label on the line above its slider.
  void PlaceCrossoverCaptions();
  void LinkChartChannels();
  int ExtIndexOfCheckBox(int tag) const;
  bool IsFlipped(int paramId) const { return ToBeFlipped(paramId); }

  // Handlers.
  void pg_ctrlChange();
  void SliderChange(QAbstractSlider* sender);
  void sliderMouseUp();
  void cb_allClick();
  void cbClick();
  void sld_EQALLChange();
  void cb_groupClick(int group);
  void cb_groupALLClick(int group);
  void sld_groupALLChange(int group);
  void rb_chClick(QRadioButton* sender);
  void rb_allchClick();
  void extCBClick(QCheckBox* sender);
  void extSliderChange(QAbstractSlider* sender);
  void sldr_extMouseUp();
  void cbctrl_Click(QCheckBox* sender);
  void rb_inputClick(QAbstractButton* sender);
  // Gives the parameter a value the product must run before anything is
  // written: a refused value is put back and the product's reason told once.
  bool ProductTakes(IParameter* param, LONG value);
  void btn_VCClick();
  void sld_memlevelChange();
  void sld_batlevelChange();
  void sld_memlevelMouseUp();
  void sld_batlevelMouseUp();
  void btn_testmemtonesClick();
  void btn_testbattonesClick();
  void btn_READTrailogClick();
  void btn_CLEARTrailogClick();
  void lu_ChansChange(int index);
  void grd_catRowChanged();
  void grd_itmRowChanged();
  void btn_applyClick();
  void do_apply();
  void btn_undoClick();
  void cb_linksidesClick();

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildLayout();
  void ConnectHandlers();
  bool Feature(int feature) const;
  THX910Bin* Other() const;
  // A parameter by map index of the side's product.
  com::ComPtr<IParameter> ParamAt(int index) const;
  int ExtKey(int n) const;
  std::string IntText(int paramId, int position) const;
  std::string ExtTextOf(int n, int position) const;
  void SetLabel(QLabel* label, const std::string& text);
  QAbstractSlider* Registered(int paramId) const;
  // The rounded mean of the checked channels' sliders of a group; -1 when none.
  int GroupMean(int group, bool visibleOnly) const;
  int EqMean() const;
  void RefreshWizardGrids();
  void WriteToneLevels(const std::vector<int>& indicators, int level, bool fadeEach);
  void PlayIndicator(int indicator);
  int& BatteryLevel();
  std::vector<LONG> ExtValues() const;
  // Keeps the ext values as the processor holds them before the first change
  // since the last store.
  void NoteExtChange();
  // Stores the common settings; a refused store puts the ext values back.
  void StoreExtValues();
  void PutBackExtValues();

  HX910Engine hx_;
  std::optional<std::vector<LONG>> extStored_;
  // Per channel group: the channel sliders, boxes and value labels 1..8.
  std::array<std::array<QScrollBar*, 9>, 7> groupSliders_{};
  std::array<std::array<QCheckBox*, 9>, 7> groupBoxes_{};
  QTableView *grd_cat_ = nullptr, *grd_itm_ = nullptr;
  WizardGridModel *catModel_ = nullptr, *itmModel_ = nullptr;
};

// The creating routine: the side's map, the current side, the product's
// channel count (kept per side), the panel made once and reused.
THX910Bin* CreateHX910Panel(FittingState& state, int side, THX910Bin*& panel, PanelHost& host, PanelEngine engine,
                            HX910Engine hx);

}  // namespace fitting::panels
