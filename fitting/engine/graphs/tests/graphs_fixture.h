// A side with a scripted product on the chart-module sink: one response chart
// per chart set and side, the top panels' charts, and recorded messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart_sink.h"
#include "scripted_response_product.h"
#include "toolkit_call.h"

namespace fitting::graphs::testing {

using fitting::testing::ScriptedParam;
using fitting::testing::ScriptedProduct;

class RecordingMessages : public ui::IUserMessages {
 public:
  std::vector<std::string> plains;
  int Message(int, ui::DialogType, ui::ButtonSet) override { return 0; }
  int Text(const std::string&, ui::DialogType, ui::ButtonSet) override { return 0; }
  void Plain(const std::string& text) override { plains.push_back(text); }
  std::string LabelText(int) override { return {}; }
};

inline ScriptedParam P(std::string name, long id, long max, long value = 0) {
  ScriptedParam s;
  s.name = std::move(name);
  s.id = id;
  s.max = max;
  s.value = value;
  return s;
}

class GraphsTest : public ::testing::Test {
 protected:
  static constexpr QRectF kRect{0, 0, 600, 300};

  void SetUp() override {
    for (int set = 0; set < 2; ++set)
      for (int side = 0; side < 2; ++side)
        sink_.sets[set][side] = AddResponseSeries(charts_[set][side], kRect, {Qt::blue, Qt::green, Qt::red});
    for (int side = 0; side < 2; ++side) {
      sink_.panels[side].exists = true;
      AddVolumeSeries(top_[side], sink_.panels[side]);
    }
    state_.ProductFormCode[0] = 52;
  }
  void TearDown() override {
    state_.SideProducts = {};
    product_.Reset();
  }

  // An HX910-family product: crossovers CF1-CF3 at 1.0, 2.0 and 3.0 kHz, the
  // volume control, and the ext parameters the volume range reads (ExtVC at
  // 5, ExtVCRange at 6 with its list in dB, DigVCRange at 12). Output = level
  // + 20 + f / 1000.
  ScriptedProduct& Use(long channels = 4) {
    std::vector<ScriptedParam> ints = {P("VC", 50, 20, 7)};
    const long cfIds[] = {1, 2, 3};
    for (int k = 0; k < 3; ++k) {
      ScriptedParam cf = P("CF" + std::to_string(k + 1), cfIds[k], 7, k);
      for (int i = 0; i <= 7; ++i) cf.values.push_back(1.0 + 0.5 * i);
      ints.push_back(cf);
    }
    std::vector<ScriptedParam> exts;
    for (int i = 0; i <= 13; ++i) exts.push_back(P("ext" + std::to_string(i), -1, 10, 0));
    exts[5] = P("ExtVC", -1, 1, 1);
    exts[6] = P("ExtVCRange", -1, 3, 2);
    exts[6].values = {8, 12, 16, 24};
    exts[12] = P("DigVCRange", -1, 20, 10);
    product_ = com::Make<ScriptedProduct>(ints, exts, channels);
    product_->response = [](ScriptedProduct&, double level, double f) { return level + 20 + f / 1000; };
    state_.SideProducts[0] = product_.As<IDispatch>();
    com::ComPtr<IParameters> list;
    product_->get_IntParameters(list.Out());
    state_.RebuildParamIndexMap(0, list.Get());
    return *product_;
  }
  charts::Series& Series(SeriesKind kind, int index, int set = 0, int side = 0) {
    return *sink_.Find({set, side, kind, index});
  }

  charts::Chart charts_[2][2];
  charts::Chart top_[2];
  ChartResponseSink sink_;
  RecordingMessages messages_;
  FittingState state_;
  ResponseGraphs graphs_{state_, sink_, &messages_};
  com::ComPtr<ScriptedProduct> product_;
};

}  // namespace fitting::graphs::testing
