// A scripted side for the autofit: flat targets per row, and a product whose
// gain is the target plus a penalty for every fitted parameter away from its
// best value, so each search has exactly one answer whatever the others hold.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "autofit.h"
#include "scripted_response_product.h"
#include "toolkit_call.h"

namespace fitting::autofit::testing {

using fitting::testing::ScriptedParam;
using fitting::testing::ScriptedProduct;

inline ScriptedParam P(std::string name, long id, long max, long value = 0, long dflt = 0) {
  ScriptedParam s;
  s.name = std::move(name);
  s.id = id;
  s.max = max;
  s.value = value;
  s.dflt = dflt;
  return s;
}
// A crossover with its value list in kHz.
inline ScriptedParam Crossover(std::string name, long id, double firstKHz, long value) {
  ScriptedParam s = P(std::move(name), id, 15, value);
  for (int i = 0; i <= 15; ++i) s.values.push_back(firstKHz + 0.25 * i);
  return s;
}

class RecordingRedraw : public IRedrawSink {
 public:
  int redraws = 0;
  void RedrawResponse(int) override { ++redraws; }
};

class AutofitTest : public ::testing::Test {
 protected:
  static constexpr double kRowTarget[3] = {30, 20, 10};

  void SetUp() override { FlatTargets(); }
  void FlatTargets() {
    for (int r = 0; r < 3; ++r) state_.Targets[0][r].fill(rowTarget[r]);
  }
  void TearDown() override {
    state_.SideProducts = {};
    product_.Reset();
    std::filesystem::remove_all(folder_);
  }

  // The side-0 product; `best` holds the fitted parameters' best values.
  ScriptedProduct& Use(const std::vector<ScriptedParam>& ints, long channels = 4,
                       const std::vector<ScriptedParam>& exts = {}) {
    product_ = com::Make<ScriptedProduct>(ints, exts, channels);
    state_.SideProducts[0] = product_.As<IDispatch>();
    com::ComPtr<IParameters> list;
    product_->get_IntParameters(list.Out());
    state_.RebuildParamIndexMap(0, list.Get());
    product_->response = [this](ScriptedProduct& p, double level, double f) {
      double penalty = 0;
      for (const auto& [name, value] : best) penalty += 0.7 * std::abs(p.Value(name) - value);
      for (const auto& [name, at] : bestBy) penalty += 0.7 * std::abs(p.Value(name) - at(level, f));
      for (const auto& [name, value] : signedBest) penalty += p.Value(name) - value;
      if (onPoint) onPoint(p, level, f);
      return level + RowTarget(level) + shift + penalty;
    };
    product_->noiseResponse = [this](ScriptedProduct& p, double level, double f) {
      return product_->response(p, level, f) - 130;
    };
    return *product_;
  }
  double RowTarget(double level) const {
    const auto& l = state_.TargetInputLevels;
    return level == l[0] ? rowTarget[0] : (level == l[1] || level == -1) ? rowTarget[1] : rowTarget[2];
  }
  // Every fitted parameter holds its best value.
  void ExpectBest() {
    for (const auto& [name, value] : best) EXPECT_EQ(product_->Value(name), value) << name;
  }
  // Each search of a parameter logs the level and frequency once: at its
  // trial of `value`, which the parameter must not hold otherwise.
  void LogSearchesOf(const std::string& name, long value) {
    onPoint = [this, name, value](ScriptedProduct& p, double level, double f) {
      if (p.Value(name) == value) searches.push_back({static_cast<int>(level), static_cast<int>(f)});
    };
  }
  AutofitHost Host() {
    AutofitHost host;
    host.redraw = &redraw_;
    host.currentFolder = folder_;
    host.link = &link_;
    host.pushUndoStep = [this](int side) { undoSteps.push_back(side); };
    return host;
  }

  std::map<std::string, long> best;
  std::map<std::string, std::function<long(double level, double f)>> bestBy;
  // A gain that rises with the value: the one parameter fitted against a shift.
  std::map<std::string, long> signedBest;
  double shift = 0;
  std::array<double, 3> rowTarget = {30, 20, 10};
  std::function<void(ScriptedProduct&, double level, double f)> onPoint;
  std::vector<std::pair<int, int>> searches;
  std::vector<int> undoSteps;
  FittingState state_;
  device::DeviceLink link_{state_, device::DeviceHost{}};
  RecordingRedraw redraw_;
  std::filesystem::path folder_ = [] {
    auto dir = std::filesystem::temp_directory_path() / ("autofit_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
  }();
  Autofit fit_{state_, Host()};
  com::ComPtr<ScriptedProduct> product_;
};

}  // namespace fitting::autofit::testing
