/*
 * Ties sliders to product parameters and keeps the two in step. StartPanel binds the sliders once
 * by their tags and builds a text for each position, then reloads the controls on every call.
 * After that a slider move goes through SliderChange, which writes the value, lets the product
 * prepare its graph and moves back if that is refused; releasing a bound slider programs the side.
 * The shared UpdatingControls flag marks moves made by code, which SliderChange ignores. Side and
 * its index map must be set before StartPanel, as CreatePanel does.
 */
#include "panel_base.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "product_calls.h"
#include "toolkit_call.h"
#include "value_texts.h"

namespace fitting::panels {

void SetChecked(QAbstractButton* button, bool checked) {
  if (!button || button->isChecked() == checked) return;
  button->setChecked(checked);
  // QAbstractButton::setChecked emits toggled but not clicked, so the click handlers run only
  // because of this line.
  emit button->clicked(checked);
}

void SetPosition(QAbstractSlider* slider, int position) {
  if (slider) slider->setValue(position);
}

void MinAtTop(QAbstractSlider* slider) {
  // A scroll bar already has its minimum at the top.
  if (auto* track = qobject_cast<QSlider*>(slider); track && track->orientation() == Qt::Vertical)
    track->setInvertedAppearance(true);
}

void SetRange(FittingState& state, QAbstractSlider* slider, int min, int max) {
  const bool was = state.UpdatingControls;
  // A new range can push the slider's value and emit valueChanged; without the flag SliderChange
  // would write that value to the product. The earlier state is put back afterwards, so a call
  // made while handlers are already held off does not release them.
  state.UpdatingControls = true;
  slider->setMaximum(max);
  slider->setMinimum(min);
  state.UpdatingControls = was;
}

int TagOf(const QObject* control) {
  const QVariant tag = control ? control->property("tag") : QVariant();
  return tag.isValid() ? tag.toInt() : 0;
}

PanelBase::PanelBase(FittingState& state, PanelHost& host, PanelEngine engine, QWidget* parent)
    : QWidget(parent), s_(state), host_(host), engine_(std::move(engine)) {
  setWindowTitle("CtrlRurBin");
  setWindowFlag(Qt::FramelessWindowHint);
  resize(kDesignWidth, kDesignHeight);
  sPanel1 = new QWidget(this);
  sPanel1->setObjectName("sPanel1");
  sPanel1->setProperty("skinSection", "FORM");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sPanel1);
  pg_ctrl = new QTabWidget(sPanel1);
  pg_ctrl->setObjectName("pg_ctrl");
  pg_ctrl->setProperty("skinSection", "GROUPBOX");
  auto* inner = new QVBoxLayout(sPanel1);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(pg_ctrl);
  // Focus coming into the page control ends the chart's hover, as the mouse does.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
    if (to && pg_ctrl->isAncestorOf(to) && !(from && pg_ctrl->isAncestorOf(from))) host_.StopChartHover();
  });
  // Virtual dispatch does not reach a derived class from a constructor, so an override of
  // FormCreate does not run here.
  PanelBase::FormCreate();
}

PanelBase::~PanelBase() = default;

void PanelBase::FormCreate() {
  WidthFactor = 1.0;
  HeightFactor = 1.0;
  // FormResize returns at once while this lock is held.
  s_.ResizeLock() = true;
  s_.CommonSettingsPending.at(Side) = false;
}

void PanelBase::FormShow() { host_.ApplySideSkin(this, Side); }

void PanelBase::StartPanel() {
  // The qualified call applies the skin only and bypasses an override; showEvent goes through the
  // virtual one.
  PanelBase::FormShow();
  // Held until LoadControls is done, so that positions set while loading are not taken for the
  // user's changes.
  s_.UpdatingControls = true;
  if (!shownOnce_) {
    shownOnce_ = true;
    TranslateTexts();
    sliders_.clear();
    extSliders_.clear();
    labels_.clear();
    extLabels_.clear();
    valueTexts_.clear();
    extValueTexts_.clear();
    BindPanelControls();
    // Runs after the binding and before PanelSetup, so widgets created in PanelSetup are not
    // filtered unless it calls Watch itself.
    Watch(this);
    PanelSetup();
  }
  LoadControls();
  s_.UpdatingControls = false;
  // Pushed last, when the controls have been loaded.
  if (engine_.pushUndoStep) engine_.pushUndoStep();
}

void PanelBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // An exception must not travel out of a Qt event handler, so a failure becomes a notice.
  Guarded([this] { FormShow(); });
}

void PanelBase::FormResize() {
  if (s_.ProgramClosing || !isVisible() || s_.ResizeLock()) return;
  // setGeometry below sends a resize event of its own; the lock makes that nested call return at
  // once.
  s_.ResizeLock() = true;
  const double oldWidth = WidthFactor, oldHeight = HeightFactor;
  if (oldWidth == 0 || oldHeight == 0) return;
  const ui::ScaleFactors f = host_.ScaleFactors();
  HeightFactor = f.vertical;
  WidthFactor = f.horizontal;
  const int w = host_.PanelAreaWidth();
  // The height already contains the old factor, so only the ratio is applied: 234 at factor 1.0
  // becomes 351 at 1.5.
  const int h = static_cast<int>(std::nearbyint(height() * HeightFactor / oldHeight));
  // Side 1 sits at the left edge; the other side starts one panel width further right.
  setGeometry(Side == 1 ? 0 : w, y(), w, h);
  ui::ScaleControls(this, ui::Round2(HeightFactor / oldHeight), ui::Round2(WidthFactor / oldWidth));
  s_.ResizeLock() = false;
}

void PanelBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

// Accepting the event keeps Qt from passing it on to the parent widget.
void PanelBase::wheelEvent(QWheelEvent* event) { event->accept(); }

void PanelBase::Watch(QWidget* root) {
  // findChildren searches all levels but lists only the widgets that exist now, and leaves out
  // root itself.
  for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
}

bool PanelBase::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel: event->accept(); return true;  // the panel does not act on the wheel
    case QEvent::Enter:
    case QEvent::MouseMove:
      if (watched == pg_ctrl) host_.StopChartHover();
      break;
    case QEvent::MouseButtonPress:
      // QTabWidget keeps its pages in an inner stacked widget, which is why a page is recognised
      // below by its grandparent being pg_ctrl. Clicks on labels and pages are consumed, while
      // those on a tab bar go on.
      if (qobject_cast<QTabBar*>(watched)) {
        pg_ctrlMouseDown();  // the tab bar still changes the page
      } else if (qobject_cast<QLabel*>(watched) || watched == pg_ctrl ||
                 (watched->parent() && watched->parent()->parent() == pg_ctrl)) {
        // Taken here, so that it does not travel on to the page as a second click.
        pg_ctrlMouseDown();
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (auto* slider = qobject_cast<QAbstractSlider*>(watched)) {
        const bool bound =
            std::any_of(sliders_.begin(), sliders_.end(), [&](auto& e) { return e.second == slider; }) ||
            std::any_of(extSliders_.begin(), extSliders_.end(), [&](auto& e) { return e.second == slider; });
        if (bound) {
          // The sliders track: every step is written before the release programs the side.
          Guarded([&] { SliderReleased(slider); });
          // Returning false lets the slider handle its own release too; otherwise it would stay
          // pressed.
          return false;
        }
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void PanelBase::pg_ctrlMouseDown() { host_.ClickSideButton(Side); }

void PanelBase::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const ToolkitError& e) {
    // A toolkit error without a text of its own falls back to what().
    Plain(e.text().empty() ? e.what() : e.text());
  } catch (const std::exception& e) {
    Plain(e.what());
  }
}

void PanelBase::Plain(const std::string& text) const {
  if (engine_.plainMessage) engine_.plainMessage(text);
}

void PanelBase::Modified() { host_.SetModified(true); }

com::ComPtr<IProduct2> PanelBase::Product() const { return calls::ProductOf(s_.SideProducts.at(Side)); }

int PanelBase::MapIndex(int paramId) const {
  // An id outside the table gives -1, the same value CreatePanel fills the row with for unmapped
  // parameters, so callers need one test for both.
  if (paramId < 0 || paramId >= kParamIdCount) return -1;
  return s_.ParamIndexMap.at(Side)[paramId];
}

com::ComPtr<IParameter> PanelBase::IntParam(int paramId, int offset) const {
  const auto product = Product();
  const int index = MapIndex(paramId);
  if (!product || index < 0) return nullptr;
  // The offset is added only after the map index has been tested, because it could turn -1 into a
  // valid-looking index.
  return calls::Item(calls::IntParameters(product.Get()).Get(), static_cast<LONG>(index + offset));
}

com::ComPtr<IParameter> PanelBase::ExtParam(int extIndex) const {
  const auto product = Product();
  if (!product) return nullptr;
  // Ext parameters are addressed by their index directly, without the index map.
  return calls::Item(calls::ExtParameters(product.Get()).Get(), static_cast<LONG>(extIndex));
}

bool PanelBase::ToBeFlipped(int paramId) const { return ParamToBeFlipped(s_.CompanyIdNo, paramId); }

QAbstractSlider* PanelBase::SliderOf(int paramId) const {
  const auto at = sliders_.find(paramId);
  return at == sliders_.end() ? nullptr : at->second;
}
QAbstractSlider* PanelBase::ExtSliderOf(int extIndex) const {
  const auto at = extSliders_.find(extIndex);
  return at == extSliders_.end() ? nullptr : at->second;
}
QLabel* PanelBase::ValueLabelOf(int paramId) const {
  const auto at = labels_.find(paramId);
  return at == labels_.end() ? nullptr : at->second;
}

namespace {
std::string TextAt(const std::map<int, std::vector<std::string>>& table, int key, int position) {
  // Uses find, not operator[], so that asking for an unknown key adds no empty entry.
  const auto at = table.find(key);
  if (at == table.end() || position < 0 || position >= static_cast<int>(at->second.size())) return {};
  return at->second[static_cast<std::size_t>(position)];
}
}  // namespace

std::string PanelBase::ValueText(int paramId, int position) const { return TextAt(valueTexts_, paramId, position); }
std::string PanelBase::ExtValueText(int extIndex, int position) const {
  return TextAt(extValueTexts_, extIndex, position);
}

void PanelBase::BindPanelControls() {
  const auto product = Product();
  // Goes depth first through the child widgets. If two sliders carry the same tag, the later one
  // takes the map entry, though both get connected; SliderChange therefore tells the sender from
  // the registered slider.
  std::function<void(QObject*)> walk = [&](QObject* parent) {
    for (QObject* child : parent->children()) {
      auto* slider = qobject_cast<QAbstractSlider*>(child);
      if (slider && product) {
        const int tag = TagOf(slider);
        if (tag >= 0 && MapIndex(tag) >= 0) {
          // Guarded for each slider, so that one failing parameter is reported and the rest are
          // still bound.
          Guarded([&] {
            const auto p = IntParam(tag);
            sliders_[tag] = slider;
            labels_[tag] = findChild<QLabel*>(QString::fromStdString(LabelPrefix() + std::to_string(tag)));
            SetRange(s_, slider, calls::MinOf(p.Get()), calls::MaxOf(p.Get()));
            BuildValueTexts(tag, slider->minimum(), slider->maximum());
            ConnectSlider(slider, tag);
          });
        } else if (tag <= -1 && tag >= -98) {
          Guarded([&] {
            // Tag -3 stands for ext index 3. Index 0 cannot be bound this way, since tag 0 is a
            // ParamID.
            const int ext = -tag;
            const auto p = ExtParam(ext);
            extSliders_[ext] = slider;
            extLabels_[ext] = findChild<QLabel*>(QString::fromStdString("clbl" + std::to_string(ext)));
            SetRange(s_, slider, calls::MinOf(p.Get()), calls::MaxOf(p.Get()));
            BuildExtValueTexts(ext, slider->minimum(), slider->maximum());
            ConnectSlider(slider, tag);
          });
        }
      }
      if (child->isWidgetType()) walk(child);
    }
  };
  walk(this);
}

void PanelBase::ConnectSlider(QAbstractSlider* slider, int tag) {
  if (tag < 0) return;  // ext sliders have handlers of their own
  connect(slider, &QAbstractSlider::valueChanged, this, [this, slider] { Guarded([&] { SliderChange(slider); }); });
}

void PanelBase::BuildValueTexts(int paramId, int min, int max) {
  const int index = MapIndex(paramId);
  if (index == -1) {
    Plain("Fill_labels 1 - " + std::to_string(paramId));
    return;
  }
  const auto product = Product();
  const auto ints = calls::IntParameters(product.Get());
  try {
    // A trial read whose value is dropped; a failure is reported, and the texts are still
    // attempted.
    calls::ValueOf(calls::Item(ints.Get(), static_cast<LONG>(index)).Get());
  } catch (const ToolkitError&) {
    Plain("2");
  }
  std::vector<std::string>& texts = valueTexts_[paramId];
  // Indexed by the position itself, not by its distance from min: a range of 2 to 5 gives six
  // entries, of which 0 and 1 stay empty.
  texts.assign(static_cast<std::size_t>(std::max(0, max + 1)), std::string());
  const bool flipped = ToBeFlipped(paramId);
  // Declared outside the try so that the notice can name the position that failed.
  int p = min;
  try {
    for (; p <= max; ++p) {
      if (p < 0) throw std::out_of_range("position");
      // On a flipped parameter the text comes from the mirrored value: with a range of 0 to 10,
      // position 3 shows the text of value 7.
      const int i = flipped ? max + min - p : p;
      const auto param = calls::Item(ints.Get(), static_cast<LONG>(index));
      const auto p3 = param.As<IParameter3>();
      // A parameter without IParameter3 cannot tell its type and is read as a value list.
      ParameterConstants type = fList;
      if (p3) Check(p3->get_Type(&type));
      std::string text;
      if (type == fList || type == fData) {
        text = ListText(paramId, ValueListItem(param.Get(), i));
      } else if (type == fTextList) {
        const std::string t = TextListItem(param.Get(), i);
        const std::string up = UpperAscii(t);
        auto label = [&](int id) { return engine_.labelText ? engine_.labelText(id) : std::string(); };
        // OFF is tested first, so a text containing both words gets label 200.
        if (up.find("OFF") != std::string::npos)
          text = label(200);
        else if (up.find("ON") != std::string::npos)
          text = label(201);
        else
          text = LocalizeNumberText(t, s_.UserDecimalSeparator);
      }
      texts[static_cast<std::size_t>(p)] = text;
    }
  } catch (const std::exception&) {
    if (ReportsTextLoopFailure()) Plain(std::to_string(paramId) + ", " + std::to_string(p));
  }
}

std::string PanelBase::ListText(int, double value) const {
  std::string text = ListValueText(value);
  if (s_.UserDecimalSeparator != ".")
    for (std::size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at)) {
      text.replace(at, 1, s_.UserDecimalSeparator);
      // Steps over the inserted separator; one containing a point would otherwise be found again
      // without end.
      at += s_.UserDecimalSeparator.size();
    }
  return text;
}

void PanelBase::BuildExtValueTexts(int extIndex, int min, int max) {
  std::vector<std::string>& texts = extValueTexts_[extIndex];
  texts.assign(static_cast<std::size_t>(std::max(0, max + 1)), std::string());
  try {
    const auto exts = calls::ExtParameters(Product().Get());
    for (int p = min; p <= max; ++p) {
      // Unlike BuildValueTexts, a negative position ends the work without a notice, as does an
      // exception; texts built so far stay.
      if (p < 0) return;
      const auto param = calls::Item(exts.Get(), static_cast<LONG>(extIndex));
      const auto p3 = param.As<IParameter3>();
      ParameterConstants type = fList;
      if (p3) Check(p3->get_Type(&type));
      std::string text;
      if (type == fList || type == fData)
        text = ListValueText(ValueListItem(param.Get(), p));
      else if (type == fTextList)
        text = LocalizeNumberText(TextListItem(param.Get(), p), s_.UserDecimalSeparator);
      texts[static_cast<std::size_t>(p)] = ExtText(extIndex, p, std::move(text));
    }
  } catch (const std::exception&) {
  }
}

void PanelBase::SliderChange(QAbstractSlider* sender, int channelOffset) {
  if (s_.UpdatingControls) return;
  Modified();
  host_.ClickSideButton(Side);
  const int paramId = TagOf(sender);
  const int index = MapIndex(paramId) + channelOffset;
  // Tests the index without the offset: an unmapped -1 plus an offset of 1 would give 0 and
  // address another parameter.
  if (MapIndex(paramId) < 0) return;
  if (QLabel* label = ValueLabelOf(paramId))
    label->setText(QString::fromStdString(ValueText(paramId, sender->value())));
  AfterLabel(sender, paramId);
  const auto product = Product();
  const auto param = calls::Item(calls::IntParameters(product.Get()).Get(), static_cast<LONG>(index));
  // Read before the write, as it is the value to return to on a refusal.
  const LONG old = calls::ValueOf(param.Get());
  QAbstractSlider* registered = SliderOf(paramId);
  if (!registered) registered = sender;
  const bool flipped = ToBeFlipped(paramId);
  const int min = registered->minimum(), max = registered->maximum();
  // Mirrored within the registered slider's range: at 0 to 10, position 3 writes 7 when flipped
  // and 3 otherwise.
  calls::SetValue(param.Get(), flipped ? max + min - sender->value() : sender->value());
  try {
    Check(calls::GraphAt(product.Get(), 0)->Prepare());
  } catch (const ToolkitError&) {
    // The product refuses the value: back to the old one, silently.
    SetPosition(registered, flipped ? max + min - old : old);
  }
  AfterValue(sender, paramId, index);
  if (engine_.prepareResponseGraph) engine_.prepareResponseGraph(0, Side);
}

void PanelBase::LoadSlider(int paramId, int channelOffset) {
  QAbstractSlider* slider = SliderOf(paramId);
  if (!slider) return;
  const LONG v = calls::ValueOf(IntParam(paramId, channelOffset).Get());
  // The same mirroring as in SliderChange; applied twice it gives the value back, so loading and
  // writing agree.
  const int position = ToBeFlipped(paramId) ? slider->maximum() + slider->minimum() - v : v;
  const bool was = s_.UpdatingControls;
  // Keeps the move from being written back to the product or marking the session modified.
  // SliderChange is skipped by this, so the label is set here separately.
  s_.UpdatingControls = true;
  SetPosition(slider, position);
  s_.UpdatingControls = was;
  if (QLabel* label = ValueLabelOf(paramId)) label->setText(QString::fromStdString(ValueText(paramId, position)));
}

void PanelBase::SliderMouseUp() {
  if (engine_.writeSideToDevice) engine_.writeSideToDevice(Side, true);
}

}  // namespace fitting::panels
