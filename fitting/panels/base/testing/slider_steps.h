// One step of every bound slider of a panel on a real product: each must move
// exactly the parameter it names (or the ones `expected` gives for it) and
// nothing else of the memory.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "panel_base.h"
#include "product_calls.h"

namespace fitting::panels::testing {

inline std::vector<LONG> IntValues(IProduct* product) {
  const auto ints = calls::IntParameters(product);
  LONG n = 0;
  EXPECT_EQ(ints->get_Count(&n), S_OK);
  std::vector<LONG> values;
  for (LONG i = 0; i < n; ++i) values.push_back(calls::ValueOf(calls::Item(ints.Get(), i).Get()));
  return values;
}

// The ParamIDs a slider's step must change; by default its tag's own.
using ExpectedIds = std::function<std::set<int>(QAbstractSlider* slider, int tag)>;

// Whether the panel binds the slider to its tag's parameter.
using IsBound = std::function<bool(QAbstractSlider* slider, int tag)>;

// Steps every shown slider bound to a product parameter once (down, or up from
// its minimum; the other way when the product refuses the value) and returns
// how many it stepped.
inline int StepEverySlider(PanelBase& panel, FittingState& s, int side, const ExpectedIds& expected = {},
                           const IsBound& bound = {}) {
  const auto product = calls::ProductOf(s.SideProducts.at(side));
  int stepped = 0;
  for (QAbstractSlider* slider : panel.findChildren<QAbstractSlider*>()) {
    const int tag = TagOf(slider);
    if (slider->isHidden() || tag < 0 || panel.MapIndex(tag) < 0) continue;
    if (bound ? !bound(slider, tag) : panel.SliderOf(tag) != slider) continue;
    if (slider->maximum() <= slider->minimum()) continue;
    const std::string name = slider->objectName().toStdString();
    std::set<LONG> want;
    for (int id : expected ? expected(slider, tag) : std::set<int>{tag}) want.insert(panel.MapIndex(id));
    const auto before = IntValues(product.Get());
    const int start = slider->value();
    std::set<LONG> changed;
    for (int to :
         {start == slider->minimum() ? start + 1 : start - 1, start == slider->maximum() ? start - 1 : start + 1}) {
      slider->setValue(to);
      QApplication::processEvents();
      const auto after = IntValues(product.Get());
      changed.clear();
      for (LONG i = 0; i < static_cast<LONG>(after.size()); ++i)
        if (after[i] != before[i]) changed.insert(i);
      if (!changed.empty()) break;
      slider->setValue(start);  // refused: the other way
    }
    EXPECT_EQ(changed, want) << name << " (tag " << tag << ")";
    ++stepped;
  }
  return stepped;
}

}  // namespace fitting::panels::testing
