#include <fstream>

#include "autofit_fixture.h"

namespace fitting::autofit::testing {
namespace {

constexpr int kGain = 38;

TEST_F(AutofitTest, SearchesFindTheOneBestValue) {
  Use({P("G", kGain, 20, 0), P("CH", 9, 15, 0), P("N", 321, 12, 0)}, 1);
  best = {{"G", 13}, {"CH", 6}, {"N", 4}};
  fit_.FitParamToTarget(40, 1000, kGain, 0, false);
  EXPECT_EQ(product_->Value("G"), 13);
  best["G"] = 2;
  fit_.FitParamByVote(90, kGain, 0, false);
  EXPECT_EQ(product_->Value("G"), 2);
  fit_.FitChannelParam(65, 1, 9, 0, false);
  EXPECT_EQ(product_->Value("CH"), 6);
  // The noise parameters search "NoiseShaping", 130 dB below the target.
  fit_.FitParamToTarget(65, 2000, 321, 0, false);
  EXPECT_EQ(product_->Value("N"), 4);
}

TEST_F(AutofitTest, TargetLookup) {
  auto& t = state_.Targets[0][0];
  for (int i = 0; i < kFrequencyCount; ++i) t[i] = 3.0 * i;
  EXPECT_DOUBLE_EQ(fit_.TargetAt(40, 1250, 0), (t[4] + t[5]) / 2);
  EXPECT_DOUBLE_EQ(fit_.TargetAt(40, 1000, 0), t[4]);
  // Outside 125-8000 Hz the ends hold (the crossovers are 0 before a panel shows them).
  EXPECT_DOUBLE_EQ(fit_.TargetAt(40, 0, 0), t[0]);
  EXPECT_DOUBLE_EQ(fit_.TargetAt(40, 9000, 0), t[10]);
  // Rows: L0, L1 or -1, anything else.
  EXPECT_DOUBLE_EQ(fit_.TargetAt(-1, 1000, 0), kRowTarget[1]);
  EXPECT_DOUBLE_EQ(fit_.TargetAt(-2, 1000, 0), kRowTarget[2]);
  EXPECT_EQ(Autofit::NearestAudiometricIndex(625), 2);  // a tie keeps the lower
  EXPECT_EQ(Autofit::NearestAudiometricIndex(9000), 10);
}

// The choice rules: ties in each search, the hidden high-input row, a refusing
// product, a parameter the map leaves out.
TEST_F(AutofitTest, ChoiceRules) {
  Use({P("G", kGain, 10, 8), P("CH", 9, 10, 1)}, 1);
  auto gainWith = [&](std::function<double(long v, double f)> extra) {
    product_->response = [this, extra](ScriptedProduct& p, double level, double f) {
      return level + RowTarget(level) + extra(p.Value("G"), f) + extra(p.Value("CH"), f);
    };
  };
  gainWith([](long v, double) { return v == 2 || v == 5 ? 0.0 : 1.0; });
  fit_.FitParamToTarget(40, 1000, kGain, 0, false);
  EXPECT_EQ(product_->Value("G"), 2) << "the lower of a tie";

  gainWith([](long v, double f) {
    const long bestHere = f <= 1000 ? 2 : f <= 6000 ? 5 : 0;  // 5, 5 and 1 votes
    return std::abs(v - bestHere) * 1.0;
  });
  fit_.FitParamByVote(40, kGain, 0, false);
  EXPECT_EQ(product_->Value("G"), 5) << "the higher of equal counts";

  gainWith([](long v, double) { return v == 4 || v == 7 ? 0.0 : 1.0; });
  fit_.FitChannelParam(40, 1, 9, 0, false);
  EXPECT_EQ(product_->Value("CH"), 6) << "5.5 rounded to even";

  // A response that does not depend on the parameter (a limited output) ties
  // on every value: each search leaves the parameter as an earlier level set it.
  // On the real libraries the output ceiling makes such ties at 90 dB (the
  // HX850 rows of fitting_autofit_library_tests); only a scripted product ties
  // exactly, on every value of every search.
  gainWith([](long, double) { return 3.0; });
  product_->Set("G", 8);
  product_->Set("CH", 9);
  fit_.FitParamToTarget(90, 1000, kGain, 0, false);
  EXPECT_EQ(product_->Value("G"), 8);
  fit_.FitParamByVote(90, kGain, 0, false);
  EXPECT_EQ(product_->Value("G"), 8);
  fit_.FitChannelParam(90, 1, 9, 0, false);
  EXPECT_EQ(product_->Value("CH"), 9);
  product_->Set("CH", 6);

  // L2 hidden: searched at 65 dB against the 65 dB row.
  state_.TargetInputLevels[2] = -1;
  std::vector<double> levels;
  product_->response = [&](ScriptedProduct& p, double level, double) {
    levels.push_back(level);
    return level + kRowTarget[1] + std::abs(p.Value("G") - 3);
  };
  fit_.FitParamToTarget(-1, 1000, kGain, 0, false);
  EXPECT_EQ(product_->Value("G"), 3);
  EXPECT_EQ(levels.front(), 65);

  product_->refuse = [](ScriptedProduct&) { return true; };
  product_->Set("G", 7);
  fit_.FitParamToTarget(40, 1000, kGain, 0, false);
  EXPECT_EQ(product_->Value("G"), 7) << "a product refusing every value keeps the current one";

  product_->refuse = nullptr;
  state_.ParamIndexMap[0][kGain] = -1;
  state_.ParamIndexMap[0][9] = -1;
  const int prepares = product_->prepares;
  fit_.FitParamToTarget(40, 1000, kGain, 0, false);
  fit_.FitChannelParam(40, 1, 9, 0, false);
  EXPECT_EQ(product_->prepares, prepares);
  EXPECT_EQ(product_->Value("G"), 7);
  EXPECT_EQ(product_->Value("CH"), 6);
}

TEST_F(AutofitTest, FailedPointPutsBackTheLastGoodValue) {
  Use({P("G", kGain, 10, 0)}, 1);
  best = {{"G", 9}};
  product_->refuse = [](ScriptedProduct& p) { return p.Value("G") >= 6; };
  fit_.FitParamToTarget(40, 1000, kGain, 0, false);
  EXPECT_EQ(product_->Value("G"), 5);
}

TEST_F(AutofitTest, MarkerFileRedrawsEveryStep) {
  Use({P("G", kGain, 10, 0), P("CH", 9, 5, 0)}, 1);
  fit_.FitParamToTarget(40, 1000, kGain, 0, false);
  fit_.FitParamByVote(40, kGain, 0, false);
  EXPECT_EQ(redraw_.redraws, 0);
  fit_.FitParamByVote(40, kGain, 0, true);
  EXPECT_EQ(redraw_.redraws, 1) << "the vote redraws only on Show";
  std::ofstream(folder_ / "showme.rsf") << "";
  redraw_.redraws = 0;
  fit_.FitParamToTarget(40, 1000, kGain, 0, false);
  fit_.FitChannelParam(40, 1, 9, 0, false);
  EXPECT_EQ(redraw_.redraws, 2);
  fit_.FitParamByVote(40, kGain, 0, false);
  EXPECT_EQ(redraw_.redraws, 2 + 11) << "its steps redraw";
}

std::vector<ScriptedParam> HX420Params(bool withRatios) {
  std::vector<ScriptedParam> p = {P("WidebandGain", 38, 30, 0), P("LowCutCorner", 57, 7, 3),
                                  P("HighCutCorner", 59, 7, 3)};
  const int lth[] = {3, 4, 90, 91}, hl[] = {9, 10, 96, 97}, cr[] = {11, 12, 98, 99};
  for (int i = 0; i < 4; ++i) {
    p.push_back(P("LTH" + std::to_string(i + 1), lth[i], 12, 0));
    p.push_back(P("HLGAIN" + std::to_string(i + 1), hl[i], 20, 0));
    if (withRatios || i > 0) p.push_back(P("CR" + std::to_string(i + 1), cr[i], 10, 5));
  }
  for (int k = 1; k <= 17; ++k) p.push_back(P("bandgn" + std::to_string(k), 185 + k, 12, 0));
  return p;
}

TEST_F(AutofitTest, HX420EndsOnTheOptimum) {
  Use(HX420Params(true), 4);
  best = {{"WidebandGain", 17}};
  for (int i = 1; i <= 4; ++i) {
    best["LTH" + std::to_string(i)] = 2 + i;
    best["HLGAIN" + std::to_string(i)] = 10 + i;
    best["CR" + std::to_string(i)] = 7 - i;
  }
  for (int k = 1; k <= 16; ++k) best["bandgn" + std::to_string(k)] = k % 9;
  fit_.AutofitHX420(0);
  EXPECT_EQ(product_->prepares, 0) << "not without AutofitActive";
  fit_.AutofitActive = true;
  fit_.AutofitHX420(0);  // the crossovers are still 0
  ExpectBest();
  EXPECT_EQ(product_->Value("LowCutCorner"), 0);
  EXPECT_EQ(product_->Value("HighCutCorner"), 7);
  EXPECT_EQ(product_->Value("bandgn17"), 0);
}

TEST_F(AutofitTest, HX420WithoutCR1LeavesTheRatios) {
  Use(HX420Params(false), 4);
  best = {{"CR2", 1}};
  fit_.AutofitActive = true;
  state_.CrossoverFrequencies = {750, 1500, 3000};
  fit_.AutofitHX420(0);
  EXPECT_EQ(product_->Value("CR2"), 5);
}

}  // namespace
}  // namespace fitting::autofit::testing
