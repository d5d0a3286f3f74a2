// One click of every offered check box and of every choice of every radio
// group of a panel on a real product, and one step of the all-bands slider:
// each must write exactly the values it names (int parameters by ParamID, ext
// parameters by their index) and nothing else of the memory.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStackedWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "slider_steps.h"

namespace fitting::panels::testing {

// New values by ParamID (ints) and by ext parameter index (exts).
struct Writes {
  std::map<int, LONG> ints, exts;
  bool operator==(const Writes&) const = default;
};
inline void PrintTo(const Writes& w, std::ostream* out) {
  *out << "ints " << ::testing::PrintToString(w.ints) << " exts " << ::testing::PrintToString(w.exts);
}

// The memory as the side's product holds it.
struct Memory {
  std::vector<LONG> ints, exts;
};
inline Memory MemoryOf(FittingState& s, int side) {
  const auto product = calls::ProductOf(s.SideProducts.at(side));
  Memory m{IntValues(product.Get()), {}};
  const auto ext = calls::ExtParameters(product.Get());
  LONG n = 0;
  EXPECT_EQ(ext->get_Count(&n), S_OK);
  for (LONG i = 0; i < n; ++i) m.exts.push_back(calls::ValueOf(calls::Item(ext.Get(), i).Get()));
  return m;
}

// What changed from `before` to the product's values now; an int parameter
// without a ParamID shows as 100000 + its list place.
inline Writes WritesSince(FittingState& s, int side, const Memory& before) {
  const Memory now = MemoryOf(s, side);
  std::map<LONG, int> ids;
  const auto& map = s.ParamIndexMap.at(side);
  for (int id = 0; id < static_cast<int>(map.size()); ++id)
    if (map[static_cast<std::size_t>(id)] >= 0) ids.emplace(map[static_cast<std::size_t>(id)], id);
  Writes w;
  for (std::size_t i = 0; i < now.ints.size() && i < before.ints.size(); ++i)
    if (now.ints[i] != before.ints[i]) {
      const auto at = ids.find(static_cast<LONG>(i));
      w.ints[at == ids.end() ? 100000 + static_cast<int>(i) : at->second] = now.ints[i];
    }
  for (std::size_t i = 0; i < now.exts.size() && i < before.exts.size(); ++i)
    if (now.exts[i] != before.exts[i]) w.exts[static_cast<int>(i)] = now.exts[i];
  return w;
}

// Not hidden by the panel, though perhaps on a page not shown at the moment.
inline bool Offered(const QWidget* w, const QWidget* panel) {
  for (; w && w != panel; w = w->parentWidget())
    if (w->isHidden() && !qobject_cast<const QStackedWidget*>(w->parentWidget())) return false;
  return true;
}

// A press and release on a control, as the hand gives them (on the box or
// the button's round, where a caption shorter than the control still takes
// it); a disabled control does not take them.
inline void UserClick(QWidget* control) {
  const QPointF at(std::min(8, control->width() / 2), control->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(control, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(control, &release);
  QApplication::processEvents();
}

// The writes a click of `button` must make, asked before the click.
using ExpectedWrites = std::function<Writes(QAbstractButton* button)>;

// The controls by what the steps did with them: clicked (and of those, the
// ones whose click had to write), clicked while disabled, and left hidden.
struct ToggleSteps {
  std::vector<std::string> clicked, wrote, disabled, hidden;
};

// Clicks every offered check box once and every offered radio button that is
// not checked, then those that were (so that each choice of a group is taken
// once); a disabled control gets the hand's click too and must write nothing.
// `include` limits the controls.
inline ToggleSteps ClickEveryToggle(QWidget& panel, FittingState& s, int side, const ExpectedWrites& expected,
                                    const std::function<bool(QAbstractButton*)>& include = {}) {
  ToggleSteps steps;
  std::vector<QAbstractButton*> buttons, later;
  for (QAbstractButton* b : panel.findChildren<QAbstractButton*>())
    if ((qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) && (!include || include(b)))
      buttons.push_back(b);
  auto click = [&](QAbstractButton* b) {
    const std::string name = b->objectName().toStdString();
    const Memory before = MemoryOf(s, side);
    const Writes want = b->isEnabled() ? expected(b) : Writes{};
    (b->isEnabled() ? steps.clicked : steps.disabled).push_back(name);
    if (!(want == Writes{})) steps.wrote.push_back(name);
    UserClick(b);
    EXPECT_EQ(WritesSince(s, side, before), want) << name;
  };
  for (QAbstractButton* b : buttons) {
    if (!Offered(b, &panel)) {
      steps.hidden.push_back(b->objectName().toStdString());
    } else if (qobject_cast<QRadioButton*>(b) && b->isChecked()) {
      later.push_back(b);
    } else {
      click(b);
    }
  }
  for (QAbstractButton* b : later)
    if (!b->isChecked()) click(b);
  return steps;
}

// One step of the all-bands slider with the band boxes of `checked` (places in
// `bands`) checked by the hand and the others unchecked: every checked band
// moves by the step within its range, and nothing else changes. `bands` holds
// each band's box and slider, whose tag is its ParamID; `flipped` says which
// ParamIDs the product holds upside down on their sliders.
struct Band {
  QCheckBox* box;
  QAbstractSlider* slider;
};
inline void StepAllBands(FittingState& s, int side, QAbstractSlider* all, const std::vector<Band>& bands,
                         const std::set<std::size_t>& checked, const std::function<bool(int)>& flipped) {
  for (std::size_t k = 0; k < bands.size(); ++k)
    if (bands[k].box->isChecked() != (checked.count(k) > 0)) UserClick(bands[k].box);
  ASSERT_EQ(all->isEnabled(), !checked.empty());
  if (checked.empty()) return;
  const int step = all->value() == all->maximum() ? -1 : 1;
  Writes want;
  for (std::size_t k : checked) {
    QAbstractSlider* band = bands[k].slider;
    const int to = std::clamp(band->value() + step, band->minimum(), band->maximum());
    const int id = TagOf(band);
    if (to != band->value()) want.ints[id] = flipped(id) ? band->maximum() + band->minimum() - to : to;
  }
  ASSERT_FALSE(want.ints.empty()) << "every checked band at its limit";
  const Memory before = MemoryOf(s, side);
  all->setValue(all->value() + step);
  QApplication::processEvents();
  EXPECT_EQ(WritesSince(s, side, before), want) << ::testing::PrintToString(checked);
}

// The all-bands slider with every band, two bands and no band checked.
inline void StepAllBandsEachWay(FittingState& s, int side, QAbstractSlider* all, const std::vector<Band>& bands,
                                const std::function<bool(int)>& flipped) {
  std::set<std::size_t> every;
  for (std::size_t k = 0; k < bands.size(); ++k) every.insert(k);
  StepAllBands(s, side, all, bands, every, flipped);
  StepAllBands(s, side, all, bands, {1, 4}, flipped);
  StepAllBands(s, side, all, bands, {}, flipped);
}

}  // namespace fitting::panels::testing
