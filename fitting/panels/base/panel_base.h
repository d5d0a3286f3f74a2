// The common base of the HX420 and HX860 chip panels: a page control on a
// panel, the binding of sliders to product parameters by their "tag", the
// value labels and texts, the change handler's fixed order of steps, the
// mouse-up programming step and the resize rule. GUI thread only.
#pragma once

#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "com/com.h"
#include "fitting_state.h"
#include "panel_host.h"
#include "qel/products.h"
#include "toolkit_call.h"

class QAbstractButton;
class QAbstractSlider;
class QLabel;
class QTabWidget;

namespace fitting::panels {

// Control habits the panels rely on, one function each.
// Setting Checked runs the click handlers, only when the state changes.
void SetChecked(QAbstractButton* button, bool checked);
// Setting a position runs the change handler when it moves.
void SetPosition(QAbstractSlider* slider, int position);
// A vertical track bar shows its Min at the top.
void MinAtTop(QAbstractSlider* slider);
// Max first, then Min, with the control handlers held off.
void SetRange(FittingState& state, QAbstractSlider* slider, int min, int max);

// The "tag" property of a control; 0 without one.
int TagOf(const QObject* control);

class PanelBase : public QWidget, public TCtrlRurBin {
 public:
  static constexpr int kDesignWidth = 324;
  static constexpr int kDesignHeight = 234;

  PanelBase(FittingState& state, PanelHost& host, PanelEngine engine, QWidget* parent = nullptr);
  ~PanelBase() override;

  double WidthFactor = 1.0;
  double HeightFactor = 1.0;
  uint8_t Side = 0;

  QWidget* sPanel1 = nullptr;
  QTabWidget* pg_ctrl = nullptr;

  virtual void FormCreate();
  virtual void FormShow();
  void FormResize();

  // The slider bound to a ParamID (or ext index), null when none is.
  QAbstractSlider* SliderOf(int paramId) const;
  QAbstractSlider* ExtSliderOf(int extIndex) const;
  QLabel* ValueLabelOf(int paramId) const;
  // The text of a position; empty outside the table.
  std::string ValueText(int paramId, int position) const;
  std::string ExtValueText(int extIndex, int position) const;
  const std::map<int, std::vector<std::string>>& ValueTexts() const { return valueTexts_; }

  virtual bool ToBeFlipped(int paramId) const;

  // Puts a bound slider at the parameter's value (flipped where it is) and
  // its label at the value's text; an unbound one stays as it is.
  void LoadSlider(int paramId, int channelOffset = 0);

  // The handler of every bound slider; `channelOffset` moves the parameter
  // index to another channel's copy of the parameter.
  void SliderChange(QAbstractSlider* sender, int channelOffset = 0);
  // Programs the side after a slider is released.
  void SliderMouseUp();
  // Touching a page, tab or label selects the panel's side.
  virtual void pg_ctrlMouseDown();

  // The side's product and its IntParameters item at a map index (plus an
  // offset); null without either.
  com::ComPtr<IProduct2> Product() const;
  com::ComPtr<IParameter> IntParam(int paramId, int offset = 0) const;
  com::ComPtr<IParameter> ExtParam(int extIndex) const;
  int MapIndex(int paramId) const;

  // A control of the panel by its name.
  template <class T>
  T* Control(const char* name) const {
    return findChild<T*>(name);
  }
  template <class T>
  T* Control(const std::string& name) const {
    return findChild<T*>(QString::fromStdString(name));
  }

  FittingState& State() const { return s_; }
  PanelHost& Host() const { return host_; }
  const PanelEngine& Engine() const { return engine_; }

 protected:
  // The first show's steps and those of every show.
  void StartPanel();
  // Binds every slider below the panel by its tag, in child order.
  void BindPanelControls();
  void BuildValueTexts(int paramId, int min, int max);
  void BuildExtValueTexts(int extIndex, int min, int max);
  // Connects a bound slider to its change handler; the base's by default.
  virtual void ConnectSlider(QAbstractSlider* slider, int tag);
  // What a panel adds on its first show, after the binding.
  virtual void PanelSetup() {}
  // The text of a list value, and of an ext position; a panel may shift or
  // relabel them.
  virtual std::string ListText(int /*paramId*/, double value) const;
  virtual std::string ExtText(int /*extIndex*/, int /*position*/, std::string text) const { return text; }
  // The label prefix of the value labels ("lbl" followed by the ParamID).
  virtual std::string LabelPrefix() const { return "lbl"; }
  // Whether a failure inside the value-text loop is told ("id, position").
  virtual bool ReportsTextLoopFailure() const { return true; }
  // The change handler's panel steps after the label and after the value.
  virtual void AfterLabel(QAbstractSlider* /*sender*/, int /*paramId*/) {}
  virtual void AfterValue(QAbstractSlider* /*sender*/, int /*paramId*/, int /*index*/) {}
  // What a released slider does; the base programs the side.
  virtual void SliderReleased(QAbstractSlider* /*slider*/) { SliderMouseUp(); }
  // Runs a handler; a failing toolkit call becomes a plain notice.
  void Guarded(const std::function<void()>& step);
  void Plain(const std::string& text) const;
  void Modified();

  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

  bool shownOnce_ = false;
  // Filters every child: wheel swallowed, page clicks, bound sliders' release.
  void Watch(QWidget* root);

 private:
  FittingState& s_;
  PanelHost& host_;
  PanelEngine engine_;
  std::map<int, QAbstractSlider*> sliders_, extSliders_;
  std::map<int, QLabel*> labels_, extLabels_;
  std::map<int, std::vector<std::string>> valueTexts_, extValueTexts_;
};

// The creating routine's steps for any panel class: the control handlers held
// off until the panel's first show, the side's index map, the current side,
// the panel's own reads from the product, the panel made once and reused,
// and its side.
template <class Panel, class Make>
Panel* CreatePanel(FittingState& state, int side, Panel*& panel, const std::function<void()>& productReads, Make make) {
  state.UpdatingControls = true;
  ParamIndexRow map;
  map.fill(-1);
  if (const auto product = state.SideProducts.at(side) ? state.SideProducts[side].template As<IProduct>() : nullptr) {
    com::ComPtr<IParameters> ints;
    Check(product->get_IntParameters(ints.Out()));
    BuildParamIndexMap(ints.Get(), map);
  }
  state.ParamIndexMap.at(side) = map;
  state.CurrentSide = static_cast<uint8_t>(side);
  if (productReads) productReads();
  if (!panel) panel = make();
  panel->Side = static_cast<uint8_t>(side);
  return panel;
}

}  // namespace fitting::panels
