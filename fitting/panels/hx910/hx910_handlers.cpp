// The HX910 panel's change handlers: parameter sliders and the group sliders,
// mirroring to a linked side, the settings and inputs, tones and data log.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <cmath>
#include <exception>

#include "hx910_panel.h"
#include "internal/hx910_tables.h"
#include "product_calls.h"
#include "value_texts.h"

namespace fitting::panels {

using namespace hx910;

namespace {

// Halves go to the even neighbour in the default rounding mode: 5 over 2 gives 2, and 7 over 2
// gives 4. The count must not be 0, which both callers check first.
int Rounded(int sum, int count) { return static_cast<int>(std::nearbyint(static_cast<double>(sum) / count)); }

// Only a direct child of the page counts. A control inside a box on that page does not.
bool OnPage(const QObject* control, const QWidget* page) { return control && control->parent() == page; }

}  // namespace

// Connects the panel's controls to their handlers. Check boxes and radio buttons use clicked,
// which setChecked does not send, so loading them runs no handler. Sliders use valueChanged, which
// setValue does send, so their handlers rely on UpdatingControls to tell loading from dragging.
void THX910Bin::ConnectHandlers() {
  // Each step runs inside Guarded. The wrapper takes no arguments, and Qt lets a slot ignore those
  // of the signal, so one wrapper fits every signal here.
  auto guard = [this](auto step) { return [this, step] { Guarded(step); }; };
  connect(pg_ctrl, &QTabWidget::currentChanged, this, guard([this] { pg_ctrlChange(); }));
  for (const char* name : {"pg_IO", "pg_dyn", "pg_tones"}) {
    auto* tabs = Control<QTabWidget>(name);
    connect(tabs, &QTabWidget::currentChanged, this, [tabs] {
      if (tabs->currentWidget()) tabs->currentWidget()->update();
    });
  }
  // Changing the equalizer page runs the "all" handler again, which sets all sixteen boxes to the
  // state of cb_all.
  connect(Control<QTabWidget>("pg_eq"), &QTabWidget::currentChanged, this, guard([this] { cb_allClick(); }));
  for (int k = 1; k <= 16; ++k) connect(EqCheckBoxes[k], &QCheckBox::clicked, this, guard([this] { cbClick(); }));
  connect(Control<QCheckBox>("cb_all"), &QCheckBox::clicked, this, guard([this] { cb_allClick(); }));
  connect(Control<QAbstractSlider>("sld_EQALL"), &QAbstractSlider::valueChanged, this,
          guard([this] { sld_EQALLChange(); }));
  for (int g = 0; g < kGroupCount; ++g) {
    for (int k = 1; k <= 8; ++k)
      connect(groupBoxes_[g][k], &QCheckBox::clicked, this, guard([this, g] { cb_groupClick(g); }));
    connect(Control<QCheckBox>(kGroups[g].allBox), &QCheckBox::clicked, this,
            guard([this, g] { cb_groupALLClick(g); }));
    connect(Control<QAbstractSlider>(kGroups[g].all), &QAbstractSlider::valueChanged, this,
            guard([this, g] { sld_groupALLChange(g); }));
  }
  for (int k = 1; k <= 8; ++k)
    connect(ChannelButtons[k], &QRadioButton::clicked, this, guard([this, b = ChannelButtons[k]] { rb_chClick(b); }));
  connect(ChannelButtons[0], &QRadioButton::clicked, this, guard([this] { rb_allchClick(); }));
  for (const char* name : {"cb_ExtVC", "cb_TrailogEnable", "cb_MemToneEnable", "cb_StartupTone", "cb_VCMoveTone",
                           "cb_VCLimitTone", "cb_LowBattMode"})
    connect(Control<QCheckBox>(name), &QCheckBox::clicked, this, guard([this, box = Control<QCheckBox>(name)] {
              // A check box has no separate release step as a slider does, so one click both
              // changes the setting and stores it.
              extCBClick(box);
              sldr_extMouseUp();
            }));
  for (const char* name : {"cb_fbc", "cb_AGCoMode", "lc2ndord", "hc2ndord"})
    connect(Control<QCheckBox>(name), &QCheckBox::clicked, this,
            guard([this, box = Control<QCheckBox>(name)] { cbctrl_Click(box); }));
  for (const InputButton& b : kInputButtons)
    connect(Control<QRadioButton>(b.name), &QRadioButton::clicked, this,
            guard([this, rb = Control<QRadioButton>(b.name)] { rb_inputClick(rb); }));
  auto* memLevel = Control<QAbstractSlider>("sld_memlevel");
  auto* batLevel = Control<QAbstractSlider>("sld_batlevel");
  connect(memLevel, &QAbstractSlider::valueChanged, this, guard([this] { sld_memlevelChange(); }));
  connect(batLevel, &QAbstractSlider::valueChanged, this, guard([this] { sld_batlevelChange(); }));
  connect(Control<QPushButton>("btn_VC"), &QPushButton::clicked, this, guard([this] { btn_VCClick(); }));
  connect(Control<QPushButton>("btn_testmemtones"), &QPushButton::clicked, this,
          guard([this] { btn_testmemtonesClick(); }));
  connect(Control<QPushButton>("btn_testbattones"), &QPushButton::clicked, this,
          guard([this] { btn_testbattonesClick(); }));
  connect(Control<QPushButton>("btn_READTrailog"), &QPushButton::clicked, this,
          guard([this] { btn_READTrailogClick(); }));
  connect(Control<QPushButton>("btn_CLEARTrailog"), &QPushButton::clicked, this,
          guard([this] { btn_CLEARTrailogClick(); }));
  // Only the user's choice runs the selector; loading sets its index quietly.
  connect(Control<QComboBox>("lu_Chans"), &QComboBox::activated, this,
          [this](int index) { Guarded([&] { lu_ChansChange(index); }); });
  connect(Control<QPushButton>("btn_apply"), &QPushButton::clicked, this, guard([this] { btn_applyClick(); }));
  connect(Control<QPushButton>("btn_undo"), &QPushButton::clicked, this, guard([this] { btn_undoClick(); }));
  connect(Control<QCheckBox>("cb_linksides"), &QCheckBox::clicked, this, guard([this] { cb_linksidesClick(); }));
  // Every parameter slider: change, and its release below.
  for (QAbstractSlider* slider : findChildren<QAbstractSlider*>()) {
    // The tag chooses the handler once, here. SliderChange reads the tag again on every change, so
    // a crossover slider given a new tag by BindCrossoverSlots still reaches the right parameter
    // as long as the tag is not negative. Tags below -98 get no general handler.
    const int tag = TagOf(slider);
    if (tag >= 0)
      connect(slider, &QAbstractSlider::valueChanged, this, guard([this, slider] { SliderChange(slider); }));
    else if (tag >= -98)
      connect(slider, &QAbstractSlider::valueChanged, this, guard([this, slider] { extSliderChange(slider); }));
  }
  // The panel watches every child that exists now for mouse releases. A widget created later would
  // need its own filter.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// Splits the work of a slider between moving and letting go: the change handlers update the
// product while it moves, and the release writes to the processor. A slow write therefore does not
// run at every step of a drag.
bool THX910Bin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* slider = qobject_cast<QAbstractSlider*>(watched);
    const QString name = watched->objectName();
    // The two tone level sliders are tested by name first, because the general slider branches
    // below would catch them too.
    if (name == "sld_memlevel") {
      Guarded([&] { sld_memlevelMouseUp(); });
    } else if (name == "sld_batlevel") {
      Guarded([&] { sld_batlevelMouseUp(); });
    } else if (slider && TagOf(slider) <= -1 && TagOf(slider) >= -98) {
      // Tags from -1 to -98 are the settings shared with extSliderChange, and these have their own
      // way of storing.
      Guarded([&] { sldr_extMouseUp(); });
    } else if (slider || watched == ChannelButtons[0]) {
      // Parameter sliders, the group sliders and "all channels".
      Guarded([&] { sliderMouseUp(); });
    }
    return false;  // the control still gets its release
  }
  return PanelBase::eventFilter(watched, event);
}

// ---------------------------------------------------------------- sliders

int THX910Bin::GroupMean(int g, bool visibleOnly) const {
  int sum = 0, count = 0;
  for (int k = 1; k <= 8; ++k)
    if (groupBoxes_[g][k]->isChecked() && (!visibleOnly || !groupBoxes_[g][k]->isHidden()))
      sum += groupSliders_[g][k]->value(), ++count;
  // With no box ticked the result is -1, which callers read as "no mean" and must not use as a
  // position.
  return count ? Rounded(sum, count) : -1;
}

int THX910Bin::EqMean() const {
  int sum = 0, count = 0;
  for (int b = 1; b <= 16; ++b)
    if (EqCheckBoxes[b]->isChecked()) sum += EqSliders[b]->value(), ++count;
  // As in GroupMean, -1 means that no band is ticked.
  return count ? Rounded(sum, count) : -1;
}

// Carries a moved parameter slider into the product. It finds the channel, updates the label and
// the group slider, writes the value and lets the product check it. It then moves a linked other
// side by the same amount and repaints the chart.
void THX910Bin::SliderChange(QAbstractSlider* sender) {
  FittingState& s = State();
  // Position changes made by code under UpdatingControls stop here, so loading a value does not
  // write it back.
  if (s.UpdatingControls || !sender) return;
  checkside();
  const int tag = TagOf(sender);
  if (MapIndex(tag) < 0) {
    Plain("Invalid parameter - not in map: " + std::to_string(tag));
    return;
  }
  // A row of 0 or more means the parameter exists once per channel and the slider shows one
  // channel at a time. A negative row means the tag itself names the parameter.
  const int row = channels::DynamicsRow(tag);
  int c = 0;
  bool allChannels = false;
  if (row >= 0) {
    // Button 0 stands for all channels, so the search starts there. The clamp keeps the index
    // inside the nine buttons.
    const int last = std::clamp(s.ChannelCount.at(Side), 0, 8);
    c = -1;
    for (int k = 0; k <= last && c < 0; ++k)
      if (ChannelButtons[static_cast<std::size_t>(k)]->isChecked()) c = k;
    // No checked button leaves -1, which is handled like "all channels".
    if (c <= 0) {
      // Every channel: the one the sliders show, copied to the others.
      c = std::clamp<int>(SelectedChannel, 1, 8);
      allChannels = true;
    }
  }
  QLabel* label = ValueLabels.count(tag) ? ValueLabels[tag] : nullptr;
  SetLabel(label, IntText(tag, sender->value()));
  if (qobject_cast<QScrollBar*>(sender)) {
    for (int g = 0; g < kGroupCount; ++g) {
      if (!channels::Contains(*kGroups[g].ids, tag)) continue;
      const int mean = GroupMean(g, false);
      // No ticked box means no mean, and the group slider keeps its position.
      if (mean < 0) continue;
      // setValue would run sld_groupALLChange at once and move every ticked slider again. The flag
      // stops that.
      s.UpdatingControls = true;
      auto* all = Control<QAbstractSlider>(kGroups[g].all);
      all->setValue(mean);
      // The stored position is the base for the next group move. If it were left old, the next
      // drag would add this change a second time.
      AllPositions[static_cast<std::size_t>(kGroups[g].allPosition)] = all->value();
      s.UpdatingControls = false;
    }
  } else if (tag >= 90 && tag <= 105) {
    // Tags 90 to 105 are equalizer bands 1 to 16. Their common slider follows the mean of the
    // ticked bands, as the group sliders do.
    if (const int mean = EqMean(); mean >= 0) {
      s.UpdatingControls = true;
      auto* all = Control<QAbstractSlider>("sld_EQALL");
      all->setValue(mean);
      AllPositions[kEqAllPosition] = all->value();
      s.UpdatingControls = false;
    }
  }
  // The table row has one id per channel, counted from 0: channel 3 takes entry 2.
  const int id = row >= 0 ? channels::kDynamics[static_cast<std::size_t>(row)][static_cast<std::size_t>(c - 1)] : tag;
  const int index = MapIndex(id);
  if (index < 0) return;
  const auto param = ParamAt(index);
  // The old value is read before the write. It is needed to go back after a refusal and to work
  // out how far the other side must move.
  const LONG old = calls::ValueOf(param.Get());
  QAbstractSlider* registered = Registered(tag);
  if (!registered) registered = sender;
  const bool flipped = IsFlipped(tag);
  const int min = registered->minimum(), max = registered->maximum();
  // A flipped slider runs against its parameter. With a range of 0 to 10, position 3 writes 7, and
  // the same sum turns 7 back into 3.
  calls::SetValue(param.Get(), flipped ? max + min - registered->value() : registered->value());
  // The copy reads the selected channel's value from the product, so it has to come after the
  // write above.
  if (allChannels) rb_allchClick();
  const auto product = Product();
  try {
    // Prepare is where the product accepts or refuses the new value, and Check turns a refusal
    // into the exception caught below.
    Check(calls::GraphAt(product.Get(), 0)->Prepare());
  } catch (const ToolkitError&) {
    // Refused: back to the old value, silently (the reset writes it).
    SetPosition(registered, flipped ? max + min - old : old);
  }
  THX910Bin* other = Other();
  // Only sliders lying directly on tb_Initial are mirrored. MirrorInProgress stops a change made
  // by mirroring from being mirrored back.
  if (s.SidesLinked && !s.MirrorInProgress && other && OnPage(sender, Control<QWidget>("tb_Initial"))) {
    QApplication::processEvents();
    s.MirrorInProgress = true;
    // The other side moves by the same difference and does not take the same value. If this side
    // goes from 10 to 13, the other goes from 20 to 23, held within its own limits.
    const LONG diff = calls::ValueOf(param.Get()) - old;
    const auto otherParam = other->ParamAt(index);
    const LONG oldOther = calls::ValueOf(otherParam.Get());
    try {
      calls::SetValue(otherParam.Get(), std::clamp<LONG>(oldOther + diff, calls::MinOf(otherParam.Get()),
                                                         calls::MaxOf(otherParam.Get())));
      Check(calls::GraphAt(other->Product().Get(), 0)->Prepare());
      const int o = other->Side;
      // The session takes over the other side's parameters before its controls are loaded and its
      // curve is prepared.
      if (hx_.transferSessionParams) hx_.transferSessionParams(o, s.CurrentMemory.at(o));
      other->LoadControls(true);
      if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, o);
    } catch (const std::exception&) {
      // A failure on the other side puts back only that side's value. This side's change stays.
      calls::SetValue(otherParam.Get(), oldOther);
    }
    s.MirrorInProgress = false;
    QApplication::processEvents();
  }
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, Side);
}

// Writes the side to the processor once the slider is let go. With linked sides it calls itself on
// the other panel, where the flag keeps it from coming back.
void THX910Bin::sliderMouseUp() {
  FittingState& s = State();
  if (Engine().writeSideToDevice) Engine().writeSideToDevice(Side, true);
  if (THX910Bin* other = Other(); s.SidesLinked && !s.MirrorInProgress && other) {
    s.MirrorInProgress = true;
    other->sliderMouseUp();
    s.MirrorInProgress = false;
  }
}

// Ticks or clears all sixteen bands and sets the common slider to match. The boxes change first,
// because EqMean counts only ticked ones.
void THX910Bin::cb_allClick() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  s.UpdatingControls = true;
  const bool on = Control<QCheckBox>("cb_all")->isChecked();
  s.EqAllChecked.at(Side) = on;
  for (int b = 1; b <= 16; ++b) EqCheckBoxes[b]->setChecked(on);
  auto* all = Control<QAbstractSlider>("sld_EQALL");
  if (on) all->setValue(EqMean());
  // After clearing, EqMean gives -1, and the common slider is disabled because it has nothing to
  // move.
  all->setEnabled(EqMean() >= 0);
  all->update();
  AllPositions[kEqAllPosition] = all->value();
  s.UpdatingControls = false;
  if (auto* eq = Control<QTabWidget>("pg_eq"); eq->currentWidget()) eq->currentWidget()->update();
}

void THX910Bin::cbClick() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  s.UpdatingControls = true;
  auto* all = Control<QAbstractSlider>("sld_EQALL");
  const int mean = EqMean();
  if (mean >= 0) all->setValue(mean);
  // The position is stored even when it did not move, so the next drag is measured from where the
  // slider stands.
  AllPositions[kEqAllPosition] = all->value();
  all->setEnabled(mean >= 0);
  all->update();
  s.UpdatingControls = false;
}

// Moves every ticked band by the distance the common slider moved, so the bands keep their
// differences. From a stored 10 to 12, bands at 5 and 8 go to 7 and 10. A band at the end of its
// range stops there.
void THX910Bin::sld_EQALLChange() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  checkside();
  setUpdatesEnabled(false);
  // Moving the bands would run SliderChange for each one. The flag prevents that, so this method
  // writes labels and parameters itself.
  s.UpdatingControls = true;
  auto* all = Control<QAbstractSlider>("sld_EQALL");
  const int step = all->value() - AllPositions[kEqAllPosition];
  for (int b = 1; b <= 16; ++b) {
    if (!EqCheckBoxes[b]->isChecked()) continue;
    // Band 1 has id 90, which gives the offset of 89.
    const int id = 89 + b;
    QAbstractSlider* band = EqSliders[b];
    band->setValue(band->value() + step);
    // The label and the parameter read the position back from the slider, because setValue may
    // have held it at the end of the range.
    SetLabel(EqValueLabels[b], IntText(id, band->value()));
    if (MapIndex(id) >= 0) calls::SetValue(ParamAt(MapIndex(id)).Get(), band->value());
  }
  // The stored position changes only after the loop and before the flag is cleared, so the next
  // change starts from here.
  AllPositions[kEqAllPosition] = all->value();
  s.UpdatingControls = false;
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, Side);
  if (THX910Bin* other = Other(); s.SidesLinked && !s.MirrorInProgress && other) {
    s.MirrorInProgress = true;
    // Setting the other slider runs this same method on the other panel, which moves its bands
    // from its own stored position. UpdatingControls must be off by now, or that call would return
    // at once. MirrorInProgress keeps it from coming back.
    other->Control<QAbstractSlider>("sld_EQALL")->setValue(all->value());
    s.MirrorInProgress = false;
  }
  setUpdatesEnabled(true);
}

// Keeps a group's common slider and its "all" box in step with the single boxes. Hidden boxes are
// left out, since cb_groupALLClick ticks all eight whatever the channel count.
void THX910Bin::cb_groupClick(int g) {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  s.UpdatingControls = true;
  int count = 0;
  for (int k = 1; k <= 8; ++k) count += groupBoxes_[g][k]->isChecked() && !groupBoxes_[g][k]->isHidden();
  auto* all = Control<QAbstractSlider>(kGroups[g].all);
  // The mean skips hidden boxes just as the count does, so a positive count also means there is a
  // mean.
  if (count > 0) all->setValue(GroupMean(g, true));
  // With 4 channels the "all" box is ticked only when the four visible boxes are. setChecked sends
  // no clicked, so cb_groupALLClick does not run.
  Control<QCheckBox>(kGroups[g].allBox)->setChecked(count == NumChannels);
  AllPositions[static_cast<std::size_t>(kGroups[g].allPosition)] = all->value();
  all->setEnabled(count > 0);
  all->update();
  s.UpdatingControls = false;
}

void THX910Bin::cb_groupALLClick(int g) {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  s.UpdatingControls = true;
  const bool on = Control<QCheckBox>(kGroups[g].allBox)->isChecked();
  // All eight boxes are set before the mean is taken, so on ticking it covers the whole group.
  for (int k = 1; k <= 8; ++k) groupBoxes_[g][k]->setChecked(on);
  auto* all = Control<QAbstractSlider>(kGroups[g].all);
  if (on) all->setValue(GroupMean(g, false));
  all->setEnabled(on);
  all->update();
  // Stored last, after a possible move to the mean, as the starting point for sld_groupALLChange.
  AllPositions[static_cast<std::size_t>(kGroups[g].allPosition)] = all->value();
  s.UpdatingControls = false;
  if (auto* io = Control<QTabWidget>("pg_IO"); io->currentWidget()) io->currentWidget()->update();
}

// Moves the ticked channels of a group by the common slider's step and writes each one to the
// product. Unlike the equalizer version, it can have each channel checked as it goes.
void THX910Bin::sld_groupALLChange(int g) {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  setUpdatesEnabled(false);
  s.UpdatingControls = true;
  auto* all = Control<QAbstractSlider>(kGroups[g].all);
  // A reference, so that the assignment after the loop updates the stored position. It must not
  // change earlier, because every channel uses the same step.
  int& last = AllPositions[static_cast<std::size_t>(kGroups[g].allPosition)];
  for (int k = 1; k <= 8; ++k) {
    if (!groupBoxes_[g][k]->isChecked()) continue;
    const int id = (*kGroups[g].ids)[static_cast<std::size_t>(k - 1)];
    QAbstractSlider* slider = groupSliders_[g][k];
    if (MapIndex(id) < 0) continue;
    const int oldPos = slider->value();
    // With 10 stored and the common slider now at 13, a channel at 4 goes to 7.
    slider->setValue(oldPos + all->value() - last);
    SetLabel(ValueLabels.count(id) ? ValueLabels[id] : nullptr, IntText(id, slider->value()));
    const bool flipped = IsFlipped(id);
    // Used both for the new position and for going back, so a flipped parameter is converted the
    // same way each time.
    auto write = [&](int position) {
      calls::SetValue(ParamAt(MapIndex(id)).Get(),
                      flipped ? slider->maximum() + slider->minimum() - position : position);
    };
    write(slider->value());
    // A refusal puts back only this channel's slider and parameter. The channels already moved
    // keep their new values.
    if (hx_.qelCheck && !hx_.qelCheck(Side)) {
      slider->setValue(oldPos);
      write(oldPos);
    }
  }
  last = all->value();
  s.UpdatingControls = false;
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, Side);
  setUpdatesEnabled(true);
}

void THX910Bin::rb_chClick(QRadioButton* sender) {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  // The channel is the size of the button's tag, whatever its sign.
  SelectedChannel = static_cast<int16_t>(std::abs(TagOf(sender)));
  s.ChannelViewChoice.at(Side) = SelectedChannel;
  // The sliders now stand for another channel. Nothing in the product changes, so its values are
  // loaded into them.
  LoadControls(true);
}

// Copies every per-channel parameter of the selected channel to the product's other channels.
// SliderChange also calls it after a change made for all channels.
void THX910Bin::rb_allchClick() {
  FittingState& s = State();
  const int n = calls::NumChannels(Product().Get());
  // 0 means no channel has been selected yet, and the table index below needs at least 1.
  if (SelectedChannel == 0) SelectedChannel = 1;
  Host().SetModified(true);
  for (const auto& table : channels::kDynamics) {
    // A parameter the product does not have is skipped, as is a channel without it further down.
    const int from = MapIndex(table[static_cast<std::size_t>(SelectedChannel - 1)]);
    if (from < 0) continue;
    const LONG v = calls::ValueOf(ParamAt(from).Get());
    for (int i = 1; i <= std::min(n, 8); ++i) {
      const int to = MapIndex(table[static_cast<std::size_t>(i - 1)]);
      if (i != SelectedChannel && to >= 0) calls::SetValue(ParamAt(to).Get(), v);
    }
  }
  if (THX910Bin* other = Other(); s.SidesLinked && other) SetChecked(other->ChannelButtons[0], true);
  // Only the view choice becomes 0. SelectedChannel stays, so SliderChange still knows whose
  // values the sliders show.
  s.ChannelViewChoice.at(Side) = 0;
}

// Turns a drag on the response chart into slider steps. A selected crossover follows the
// horizontal movement and takes precedence over a selected band, which follows the vertical one.
// Each call moves the slider by one step, however far the mouse went.
void THX910Bin::ResponseChartDrag(int x, int y, double yFrom, double yTo, int& lastX, int& lastY) {
  FittingState& s = State();
  const auto* crossovers = hx_.crossoverSelected;
  const bool anyCrossover =
      crossovers && std::any_of(crossovers->begin(), crossovers->begin() + 7, [](bool b) { return b; });
  if (anyCrossover) {
    const int step = lastX < x ? 1 : -1;
    // The curve index ends at channels minus 2, and there are seven crossovers, so 6 is the upper
    // limit.
    const int last = std::min(s.ChannelCurveLast().at(Side), 6);
    for (int i = 0; i <= last; ++i)
      if ((*crossovers)[static_cast<std::size_t>(i)]) {
        // setValue runs the slider's own handler, so a drag on the chart is checked, labelled and
        // mirrored like one on the slider.
        if (auto at = TrackBars.find(channels::kCrossovers[static_cast<std::size_t>(i)]); at != TrackBars.end())
          at->second->setValue(at->second->value() + step);
        break;
      }
    lastX = x;
    return;
  }
  // Outside the given heights nothing moves and lastY keeps its value, so the direction is still
  // judged from the last point inside.
  if (y < yFrom || y > yTo) return;
  const int step = lastY < y ? 1 : -1;
  for (int b = 0; b < 16 && hx_.eqBandSelected; ++b)
    if ((*hx_.eqBandSelected)[static_cast<std::size_t>(b)]) {
      // Band b, counted from 0, has tag 90 + b. Moving down the chart raises the slider's
      // position.
      if (auto at = TrackBars.find(90 + b); at != TrackBars.end()) at->second->setValue(at->second->value() + step);
      break;
    }
  lastY = y;
}

// ---------------------------------------------------------------- settings

void THX910Bin::extCBClick(QCheckBox* sender) {
  FittingState& s = State();
  // A side in state 0 takes no settings, and loading the boxes must not write them.
  if (s.UpdatingControls || s.SideState.at(Side) == 0) return;
  checkside();
  const int k = ExtIndexOfCheckBox(std::abs(TagOf(sender)));
  if (k < 0) return;
  const LONG v = sender->isChecked() ? 1 : 0;
  // The note comes before the write, both here and in the mirrored change below. PutBackExtValues
  // can restore only the values held in extStored_.
  NoteExtChange();
  calls::SetValue(ExtParam(k).Get(), v);
  btn_VCClick();
  const bool log = Control<QCheckBox>("cb_TrailogEnable")->isChecked() && s.SideState.at(s.CurrentSide) > 0;
  Control<QWidget>("btn_READTrailog")->setEnabled(log);
  Control<QWidget>("btn_CLEARTrailog")->setEnabled(log);
  s.VolumeRangeShown.at(Side) = Control<QCheckBox>("cb_ExtVC")->isChecked();
  if (s.VolumeRangeShown.at(Side) && hx_.drawVolumeRange) hx_.drawVolumeRange(Side);
  LoadControls(true);
  if (THX910Bin* other = Other();
      OnPage(sender, Control<QWidget>("tb_Initial")) && s.SidesLinked && !s.MirrorInProgress && other) {
    s.MirrorInProgress = true;
    const int o = other->Side;
    other->NoteExtChange();
    // A switch is copied to the other side as it is, whereas SliderChange passes on a difference.
    calls::SetValue(other->ExtParam(k).Get(), v);
    if (hx_.transferSessionParams) hx_.transferSessionParams(o, s.CurrentMemory.at(o));
    other->LoadControls(true);
    if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, o);
    s.MirrorInProgress = false;
  }
}

// Writes a setting slider to the product while it moves. Storing waits for the release, in
// sldr_extMouseUp.
void THX910Bin::extSliderChange(QAbstractSlider* sender) {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  checkside();
  const int n = std::abs(TagOf(sender));
  auto* range = Control<QAbstractSlider>("sld_DVCR");
  auto* preset = Control<QAbstractSlider>("sld_DVCD");
  // The default never exceeds the range.
  if ((n == 10 || n == 11) && range->value() < preset->value()) preset->setValue(range->value());
  // The value is read from the sender after the correction above. If the default is dragged to 10
  // with the range at 8, it has already gone back to 8, and 8 is what the label and the product
  // get.
  const int k = ExtKey(n);
  SetLabel(ExtValueLabels.count(n) ? ExtValueLabels[n] : nullptr, ExtTextOf(n, sender->value()));
  // A slider without a matching setting still updates its label, but nothing is written.
  if (k >= 0) {
    NoteExtChange();
    calls::SetValue(ExtParam(k).Get(), sender->value());
  }
  Host().DrawTargets(Side);
  if (hx_.transferSessionParams) hx_.transferSessionParams(Side, s.CurrentMemory.at(Side));
  if (s.VolumeRangeShown.at(Side) && hx_.drawVolumeRange) hx_.drawVolumeRange(Side);
}

void THX910Bin::sldr_extMouseUp() {
  FittingState& s = State();
  // Loading the controls shows the side's settings: nothing changed to store.
  if (s.UpdatingControls) return;
  // This side is stored first. If that throws, the other side is not tried, and StoreExtValues has
  // already put both back.
  StoreExtValues();
  if (THX910Bin* other = Other(); s.SidesLinked && !s.MirrorInProgress && other) {
    s.MirrorInProgress = true;
    try {
      other->StoreExtValues();
    } catch (...) {
      // The flag must be cleared before the exception goes on, or no later change would be
      // mirrored.
      s.MirrorInProgress = false;
      throw;
    }
    s.MirrorInProgress = false;
  }
}

// Stores the side's settings, and on failure takes back everything changed since the last
// successful store. The exception still goes on to the caller.
void THX910Bin::StoreExtValues() {
  try {
    if (Engine().storeCommonSettings) Engine().storeCommonSettings(Side);
  } catch (...) {
    // The processor kept what it held: so do the product, the session and
    // the controls, here and where the change was mirrored, and the next burn
    // does not meet the refused value again.
    PutBackExtValues();
    if (THX910Bin* other = Other(); State().SidesLinked && other) other->PutBackExtValues();
    throw;
  }
  // Once the store has succeeded, the kept values are out of date. Holding on to them would let a
  // later failure undo settings already accepted.
  extStored_.reset();
}

void THX910Bin::PutBackExtValues() {
  // Without kept values nothing has changed since the last store, and there is nothing to undo.
  if (!extStored_) return;
  const auto exts = calls::ExtParameters(Product().Get());
  for (std::size_t k = 0; k < extStored_->size(); ++k)
    calls::SetValue(calls::Item(exts.Get(), static_cast<LONG>(k)).Get(), (*extStored_)[k]);
  // Dropped before the controls are loaded, since the product now holds these values again.
  extStored_.reset();
  LoadControls(true);
}

void THX910Bin::cbctrl_Click(QCheckBox* sender) {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  checkside();
  const QString name = sender->objectName();
  // The name decides the parameter. The last number is for the one box left, cb_AGCoMode.
  const int id = name == "lc2ndord" ? 203 : name == "hc2ndord" ? 231 : name == "cb_fbc" ? 241 : 236;
  const int index = MapIndex(id);
  auto* fbc = Control<QCheckBox>("cb_fbc");
  if (id == 241) {
    bool cancelled = false;
    if (fbc->isChecked()) {
      const int n = calls::NumChannels(Product().Get());
      // cb_fbc can be switched on only if no channel has a squelch ratio above 1. Each channel
      // that breaks this gets its own message, so the loop does not stop at the first one.
      for (int c = 1; c <= std::min(n, 8); ++c) {
        const int ratio = MapIndex(channels::kSquelchRatio[static_cast<std::size_t>(c - 1)]);
        if (ratio < 0 || calls::ValueOf(ParamAt(ratio).Get()) <= 1) continue;
        if (Engine().showMessage)
          Engine().showMessage((Engine().messageText ? Engine().messageText(61) : std::string()) +
                               "[C:" + std::to_string(c) + "]");
        SetChecked(fbc, false);  // its own click writes 0
        cancelled = true;
      }
    }
    // The box is off again, so the rest must not run for the refused click.
    if (cancelled) return;
    if (s.SideHasFeature4.at(Side)) {
      auto* tc = Control<QRadioButton>("rb_tc");
      // rb_tc and cb_fbc exclude each other: this disables rb_tc while cb_fbc is on, and
      // rb_inputClick disables cb_fbc while rb_tc is chosen.
      tc->setEnabled(!fbc->isChecked() && s.SessionImage.SideDeviceInfo.at(Side)[2] != 1);
      if (tc->isChecked() && fbc->isChecked())
        for (const char* omni : {"rb_omni", "rb_2Omni"})
          if (auto* rb = Control<QRadioButton>(omni); !rb->isHidden()) {
            rb->setChecked(true);
            // setChecked alone sends no clicked, so the input handler is called directly to write
            // the new mode.
            rb_inputClick(rb);
          }
    }
  }
  if (index < 0) return;
  const LONG v = sender->isChecked() ? 1 : 0;
  calls::SetValue(ParamAt(index).Get(), v);
  if (Engine().writeSideToDevice) Engine().writeSideToDevice(Side, true);
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, Side);
  if (THX910Bin* other = Other();
      OnPage(sender, Control<QWidget>("tb_Initial")) && s.SidesLinked && !s.MirrorInProgress && other) {
    s.MirrorInProgress = true;
    const int o = other->Side;
    // The index found for this side is used for the other side's parameter as well.
    calls::SetValue(other->ParamAt(index).Get(), v);
    if (hx_.transferSessionParams) hx_.transferSessionParams(o, s.CurrentMemory.at(o));
    other->LoadControls(true);
    if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, o);
    if (Engine().writeSideToDevice) Engine().writeSideToDevice(o, true);
    s.MirrorInProgress = false;
  }
}

// Tries a value on the product and tells whether it was accepted. An accepted value stays written;
// a refused one is replaced by the old value and the reason is reported.
bool THX910Bin::ProductTakes(IParameter* param, LONG value) {
  const LONG old = calls::ValueOf(param);
  calls::SetValue(param, value);
  try {
    Check(calls::GraphAt(Product().Get(), 0)->Prepare());
    return true;
  } catch (const ToolkitError& e) {
    calls::SetValue(param, old);
    Plain(e.text().empty() ? e.what() : e.text());
    return false;
  }
}

void THX910Bin::rb_inputClick(QAbstractButton* sender) {
  FittingState& s = State();
  checkside();
  // These controls belong to rb_mt alone. They are set before the loading check, so they are also
  // right when the controls are merely being loaded.
  const bool mt = sender && sender->objectName() == "rb_mt";
  for (const char* name : {"sl_mtm", "lbl_mtm", "lbl64"})
    if (auto* w = Control<QWidget>(name)) w->setEnabled(mt);
  if (s.UpdatingControls) return;
  std::string mode;
  bool known = false;
  for (const InputButton& b : kInputButtons)
    if (sender && sender->objectName() == b.name) mode = b.mode, known = true;
  if (!known) Plain("can`t decode FEMode");
  const int index = MapIndex(kInputMode);
  if (index < 0) return;
  const auto param = ParamAt(index);
  int i = 0;
  bool found = false;
  // The product stores the mode as a position in its own text list, so the button's mode text is
  // looked up there. The list runs up to and including the parameter's maximum.
  for (int k = 0; k <= calls::MaxOf(param.Get()) && !found; ++k)
    if (TextListItem(param.Get(), k) == mode) i = k, found = true;
  // A mode the product cannot run is not written: the buttons go back to the one it holds.
  if (!ProductTakes(param.Get(), i)) {
    LoadControls(true);
    return;
  }
  Host().SetModified(true);
  Control<QWidget>("cb_fbc")->setEnabled(!Control<QRadioButton>("rb_tc")->isChecked());
  pg_ctrl->setFocus();
  QApplication::processEvents();
  if (Engine().writeSideToDevice) Engine().writeSideToDevice(Side, true);
  // An unknown name wrote the first mode, and a refused write put the old one
  // back: the buttons show what the product holds.
  if (!found || calls::ValueOf(param.Get()) != i) LoadControls(true);
  // Targets are worked out and drawn only now, after any reload, so they match the mode the
  // product really holds.
  if (hx_.calcTargets) hx_.calcTargets(Side);
  Host().DrawTargets(Side);
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, Side);
}

// Works out how much the external volume control takes away and redraws targets and curve with it.
// extCBClick calls it after every changed box, since cb_ExtVC may be the one that changed.
void THX910Bin::btn_VCClick() {
  FittingState& s = State();
  if (s.SideState.at(Side) == 0) return;
  if (Control<QCheckBox>("cb_ExtVC")->isChecked() && s.FeatureSwitch(56)) {
    // The external control at full travel.
    s.VCAttenuation.at(Side) = hx_.volumeControlAttenuation ? hx_.volumeControlAttenuation(Side, 100) : 0;
    if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, Side);
  } else {
    // Without the external control, an attenuation left from before must not stay in the curve.
    s.VCAttenuation.at(Side) = 0;
  }
  if (hx_.calcTargets) hx_.calcTargets(Side);
  Host().DrawTargets(Side);
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, Side);
}

// ---------------------------------------------------------------- tones

void THX910Bin::sld_memlevelChange() {
  FittingState& s = State();
  checkside();
  auto* slider = Control<QAbstractSlider>("sld_memlevel");
  Control<QLabel>("lbl_memLVL")->setText(QString::number(slider->value()));
  // The clamp keeps the memory number inside the level table.
  const int memory = std::clamp<int>(s.CurrentMemory.at(Side), 0, kMemorySlots - 1);
  // The stored level runs against the slider and starts at 1. With a maximum of 10, position 10
  // stores 1 and position 1 stores 10.
  s.MemIndicatorLevels().at(Side).at(static_cast<std::size_t>(memory)) = slider->maximum() - slider->value() + 1;
}

void THX910Bin::sld_batlevelChange() {
  checkside();
  auto* slider = Control<QAbstractSlider>("sld_batlevel");
  Control<QLabel>("lbl_LBLVL")->setText(QString::number(slider->value()));
  // Turned round in the same way as the memory tone level.
  BatteryLevel() = slider->maximum() - slider->value() + 1;
}

namespace {

// The six entries' level bytes of an indicator set to a level, written back.
void SetIndicatorLevel(ICorsiveProduct7* tones, IProgrammer2* programmer, EarConstants ear, int indicator, int level,
                       const std::function<void()>& beforeWrite) {
  // The read call fills these arrays and this function then owns them. All start as null, so the
  // cleanup can tell which ones were really created.
  SAFEARRAY *freq = nullptr, *amp = nullptr, *start = nullptr, *end = nullptr, *decay = nullptr;
  VARIANT_BOOL faded = VARIANT_FALSE;
  INT duration = 0;
  struct Arrays {
    // The holder keeps the addresses of the pointers, because the arrays do not exist yet when it
    // is set up. It frees them on every way out, including when a Check throws.
    SAFEARRAY** all[5];
    ~Arrays() {
      for (SAFEARRAY** a : all)
        if (*a) SafeArrayDestroy(*a);
    }
  } arrays{{&freq, &amp, &start, &end, &decay}};
  Check(tones->GetIndicatorSafe(programmer, ear, indicator, 6, &freq, &amp, &start, &end, &decay, &faded, &duration));
  INT* levels = nullptr;
  if (amp && SUCCEEDED(SafeArrayAccessData(amp, reinterpret_cast<void**>(&levels)))) {
    // The level is the entry's first byte.
    for (int i = 0; i < 6; ++i) levels[i] = (levels[i] & ~0xFF) | (level & 0xFF);
    // Access must end before the arrays are freed, because SafeArrayDestroy fails on a locked
    // array.
    SafeArrayUnaccessData(amp);
  }
  // Runs between reading and writing, so a failed read never fades the sound out.
  if (beforeWrite) beforeWrite();
  Check(tones->SetIndicatorSafe(programmer, ear, indicator, &freq, &amp, &start, &end, &decay, faded, duration, 6));
}

}  // namespace

// Writes one level to several indicators of this side. Whatever goes wrong, it turns the sound
// back on and hides the wait display before it passes on the first error.
void THX910Bin::WriteToneLevels(const std::vector<int>& indicators, int level, bool fadeEach) {
  FittingState& s = State();
  const auto product = Product();
  const auto tones = product ? product.As<ICorsiveProduct7>() : nullptr;
  if (!tones) throw ToolkitError(E_NOINTERFACE, "The product has no indicator tones.");
  const auto programmer = s.ActiveProgrammer ? s.ActiveProgrammer.As<IProgrammer2>() : nullptr;
  const auto ear = static_cast<EarConstants>(Side);
  s.SideSelection = {Side == 0, Side == 1};
  if (hx_.showWait) hx_.showWait();
  bool fadedOut = false;
  std::exception_ptr first;
  try {
    for (std::size_t i = 0; i < indicators.size(); ++i) {
      // With several indicators the first is written without a fade. For 0, 6, 8 and 9 the sound
      // fades before 6, 8 and 9, while a single indicator always fades when fadeEach is set.
      const bool fade = fadeEach && (i > 0 || indicators.size() == 1);
      SetIndicatorLevel(tones.Get(), programmer.Get(), ear, indicators[i], level, [&] {
        if (!fade) return;
        // Set before the call, so a fade that fails halfway still counts and is undone below.
        fadedOut = true;
        Check(tones->FadeOutAudio(programmer.Get(), ear, VARIANT_TRUE));
      });
    }
    Check(tones->FadeOutAudio(programmer.Get(), ear, VARIANT_FALSE));
    fadedOut = false;
  } catch (...) {
    // Kept instead of thrown at once, so that the sound and the wait display can be put right
    // first.
    first = std::current_exception();
  }
  // A failed write must not leave the processor silent.
  if (fadedOut) try {
      // A second failure here is dropped, because the first error is the one to report.
      Check(tones->FadeOutAudio(programmer.Get(), ear, VARIANT_FALSE));
    } catch (...) {
    }
  if (hx_.hideWait) hx_.hideWait();
  if (first) std::rethrow_exception(first);
}

void THX910Bin::sld_memlevelMouseUp() {
  FittingState& s = State();
  if (s.SideState.at(Side) != 2) return;
  const int memory = std::clamp<int>(s.CurrentMemory.at(Side), 0, kMemorySlots - 1);
  // The level was stored by sld_memlevelChange while the slider moved. Only its low byte fits into
  // an indicator entry.
  const int level = s.MemIndicatorLevels().at(Side).at(static_cast<std::size_t>(memory)) & 0xFF;
  std::vector<int> indicators{memory};
  // The first memory shares its level with indicators 6, 8 and 9, so all four are written
  // together.
  if (memory == 0) indicators.insert(indicators.end(), {6, 8, 9});
  WriteToneLevels(indicators, level, memory == 0);
}

void THX910Bin::sld_batlevelMouseUp() {
  FittingState& s = State();
  if (s.SideState.at(s.CurrentSide) != 2) return;
  // The battery tone is indicator 7, the same one that btn_testbattonesClick plays.
  WriteToneLevels({7}, BatteryLevel() & 0xFF, true);
}

// Plays one indicator on this side's processor. It needs an open programming interface and a
// product with tones, and throws if either is missing.
void THX910Bin::PlayIndicator(int indicator) {
  FittingState& s = State();
  checkside();
  if (!s.ActiveProgrammer) throw ToolkitError(E_POINTER, "No programming interface is open.");
  const LONG window = 0;
  // A failed opening is tried once more, and only the second failure is reported.
  if (FAILED(s.ActiveProgrammer->Open(window))) Check(s.ActiveProgrammer->Open(window));
  if (hx_.setCommProtocol) hx_.setCommProtocol();
  const auto product = Product();
  const auto tones = product ? product.As<ICorsiveProduct7>() : nullptr;
  if (!tones) throw ToolkitError(E_NOINTERFACE, "The product has no indicator tones.");
  Check(tones->PlayIndicator(s.ActiveProgrammer.As<IProgrammer2>().Get(), static_cast<EarConstants>(Side), indicator));
}

void THX910Bin::btn_testmemtonesClick() { PlayIndicator(State().CurrentMemory.at(Side)); }
void THX910Bin::btn_testbattonesClick() { PlayIndicator(7); }

void THX910Bin::btn_READTrailogClick() {
  checkside();
  if (hx_.readDataLog) hx_.readDataLog(Side);
}

void THX910Bin::btn_CLEARTrailogClick() {
  checkside();
  // Clearing needs a clear yes. If there is no way to ask, nothing is cleared.
  if (!hx_.ask || !hx_.ask(60)) return;
  QApplication::processEvents();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct Restore {
    // The wait cursor goes away even if clearing throws, because the destructor runs on every way
    // out.
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } restore;
  if (hx_.clearDataLog) hx_.clearDataLog(Side);
}

}  // namespace fitting::panels
