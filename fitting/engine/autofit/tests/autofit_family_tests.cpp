/*
 * Runs the HX860 and HX910 fits on scripted products and checks which parameters they search, at
 * which level and frequency, and which they only preset. `Shape` picks the parameters a product
 * has, `NewerParams` builds them, and `Use` installs the product on side 0. The maps `best`,
 * `bestBy` and `signedBest` define the product's response; it reads them at each point, so they
 * may be set after `Use` but must be set before the fit. They outlive a product, so a test that
 * fits several has to replace or clear them.
 */
#include "autofit_fixture.h"

namespace fitting::autofit::testing {
namespace {

// The ids of channels 1 to 8, and of the crossovers, written out again instead of taken from
// `channel_tables.h`. A changed id there has to be changed here as well.
const int kLTH[] = {5, 6, 7, 8, 264, 265, 266, 267};
const int kUTH[] = {9, 10, 11, 12, 268, 269, 270, 271};
const int kLL[] = {13, 14, 15, 16, 272, 273, 274, 275};
const int kHL[] = {17, 18, 19, 20, 276, 277, 278, 279};
const int kCR[] = {21, 22, 23, 24, 280, 281, 282, 283};
const int kCF[] = {1, 2, 3, 260, 261, 262, 263};

std::string N(const char* name, int i) { return name + std::to_string(i); }

// Clearing `lowGains` or `highGains` drops only channel 1's parameter; channels 2 and up keep
// theirs. The fits choose their routine by that first one.
struct Shape {
  int channels = 4;
  bool lowGains = true, highGains = true, ratios = true, thresholds = true, upper = false;
  int crossovers = 3;  // CF1.. present
  bool company6 = false;
};

// Values start away from the defaults, for instance LLGAIN at 0 with default 21, so a test can
// tell a parameter that was preset from one left untouched.
std::vector<ScriptedParam> NewerParams(const Shape& shape) {
  std::vector<ScriptedParam> p = {P("AGCO", 67, 5, 0, 3), P("WidebandGain", 49, 30, 0), P("EQ1Centre", 200, 9, 4),
                                  P("EQ8Centre", 228, 9, 4), P("FEMode", 48, 4, 0)};
  for (int id : {216, 217, 218}) p.push_back(P(N("EQ5_", id), id, 9, 0, 2));
  if (shape.company6)
    for (int id : {70, 71}) p.push_back(P(N("Slow", id), id, 9, 0, 6));
  for (int i = 1; i <= shape.channels; ++i) {
    if (shape.lowGains || i > 1) p.push_back(P(N("LLGAIN", i), kLL[i - 1], 30, 0, 21));
    if (shape.highGains || i > 1) p.push_back(P(N("HLGAIN", i), kHL[i - 1], 30, 0, 12));
    if (shape.ratios) p.push_back(P(N("CR", i), kCR[i - 1], 10, 5));
    if (shape.thresholds) p.push_back(P(N("LTH", i), kLTH[i - 1], 12, 0));
    if (shape.upper) p.push_back(P(N("UTH", i), kUTH[i - 1], 12, 0));
  }
  // Value 2 selects the third list entry, so CFk stands at 0.5 * k + 0.5 kHz: CF1 at 1.0, CF5 at
  // 3.0.
  for (int k = 1; k <= shape.crossovers; ++k) p.push_back(Crossover(N("CF", k), kCF[k - 1], 0.5 * k, 2));
  for (int k = 1; k <= 16; ++k) p.push_back(P(N("band", k), 89 + k, 24, 0));
  return p;
}

void Best(std::map<std::string, long>& best, const char* name, int channels, long first) {
  for (int i = 1; i <= channels; ++i) best[N(name, i)] = first + i;
}
void BestBands(std::map<std::string, long>& best) {
  // Since 17 is prime, the sixteen results are all different and none is 0: band 1 gets 3, band 6
  // gets 1, band 16 gets 14. Swapped or unfitted bands therefore show up.
  for (int k = 1; k <= 16; ++k) best[N("band", k)] = (3 * k) % 17;
}

TEST_F(AutofitTest, HX860EndsOnTheOptimum) {
  Use(NewerParams({}), 4);
  best = {{"WidebandGain", 16}};
  Best(best, "HLGAIN", 4, 10);
  Best(best, "LLGAIN", 4, 3);
  Best(best, "CR", 4, 4);
  Best(best, "LTH", 4, 6);
  BestBands(best);
  fit_.AutofitHX860(0);
  EXPECT_EQ(product_->prepares, 0) << "not without AutofitActive";
  fit_.AutofitActive = true;
  fit_.AutofitHX860(0);
  ExpectBest();
  EXPECT_EQ(product_->Value("AGCO"), 3);
  EXPECT_EQ(product_->Value("EQ1Centre"), 0);
  EXPECT_EQ(product_->Value("EQ8Centre"), 9);
}

TEST_F(AutofitTest, HX860WithoutLowOrHighGains) {
  fit_.AutofitActive = true;
  Shape noLow;
  noLow.lowGains = false;
  Use(NewerParams(noLow), 4);
  // The thresholds' best differs by level: fitted at L0 without LLGAIN1.
  bestBy = {{"LTH1", [](double level, double) { return level == 40 ? 4 : 8; }}};
  // L0 is 40 here, so a result of 4 means the threshold was searched at L0 and 8 means at another
  // level.
  fit_.AutofitHX860(0);
  EXPECT_EQ(product_->Value("LTH1"), 4);
  EXPECT_EQ(product_->Value("LLGAIN2"), 0) << "neither preset nor fitted";

  Use(NewerParams({}), 4);
  fit_.AutofitHX860(0);
  // `bestBy` is still in force: with LLGAIN1 present the same threshold is fitted at a level other
  // than L0.
  EXPECT_EQ(product_->Value("LTH1"), 8);

  Shape noHigh;
  noHigh.highGains = false;
  Use(NewerParams(noHigh), 4);
  bestBy.clear();
  best = {{"HLGAIN2", 13}};
  fit_.AutofitHX860(0);
  EXPECT_EQ(product_->Value("HLGAIN2"), 13) << "fitted though HLGAIN1 is absent";
}

// Where the HX860 fit searches WidebandGain, by company and target rows.
TEST_F(AutofitTest, HX860WidebandGainSearches) {
  struct Case {
    int company;
    int l2;
    std::array<double, 3> rows;
    std::vector<std::pair<int, int>> searches;
  };
  const std::vector<Case> cases = {
      {0, 90, {-5, 20, 10}, {{90, 125}}},  // all L0 targets <= 0: at 125 Hz
      {4, 90, {30, 20, 10}, {{90, 125}, {90, 2000}, {65, 2000}, {40, 2000}}},
      {4, -1, {30, 20, 10}, {{65, 125}, {65, 2000}, {40, 2000}}},  // L2 hidden
      {19, 90, {30, 20, 10}, {{90, 1000}, {65, 2000}}},            // peak of the L1 row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "company " << c.company << " L2 " << c.l2);
    state_.CompanyIdNo = c.company;
    state_.TargetInputLevels[2] = c.l2;
    rowTarget = c.rows;
    // Rewrites all rows, which also removes the peak the previous case left at 1000 Hz.
    FlatTargets();
    state_.Targets[0][1][4] = c.rows[1] + 5;  // the L1 peak at 1000 Hz
    Use(NewerParams({}), 4);
    searches.clear();
    best = {{"WidebandGain", 11}};
    // 30 is the gain's Max and its best is 11, so it stands at 30 only while a search tries that
    // value. Each search thus leaves one entry, in the order they run.
    LogSearchesOf("WidebandGain", 30);
    fit_.AutofitActive = true;
    fit_.AutofitHX860(0);
    EXPECT_EQ(searches, c.searches);
  }
}

TEST_F(AutofitTest, HX860Company6RaisesTheTopBands) {
  state_.CompanyIdNo = 6;
  Shape shape;
  shape.company6 = true;
  Use(NewerParams(shape), 4);
  // The search itself ends on 5 and 20, and the raise comes after it: band 11 gains 1, while band
  // 16 reaches its Max of 24. `ExpectBest` would therefore fail here.
  best = {{"band11", 5}, {"band16", 20}};
  fit_.AutofitActive = true;
  fit_.AutofitHX860(0);
  EXPECT_EQ(product_->Value("band11"), 6);
  EXPECT_EQ(product_->Value("band16"), 24) << "held at its Max";
  EXPECT_EQ(product_->Value("Slow70"), 6);
}

TEST_F(AutofitTest, HX860Company19FitsTheBandsAtL1) {
  state_.CompanyIdNo = 19;
  Use(NewerParams({}), 4);
  // Only a search at 65, the L1 level, can end on 7; at the other levels band 3 is best at 3.
  bestBy = {{"band3", [](double level, double) { return level == 65 ? 7 : 3; }}};
  fit_.AutofitActive = true;
  fit_.AutofitHX860(0);
  EXPECT_EQ(product_->Value("band3"), 7);
}

Shape HX910Shape(bool lowGains, bool highGains, int crossovers) {
  Shape s;
  s.channels = 8;
  s.lowGains = lowGains;
  s.highGains = highGains;
  s.crossovers = crossovers;
  s.upper = true;
  return s;
}

// Each HX910 routine ends with the product holding the best values of what it fits.
TEST_F(AutofitTest, HX910RoutinesEndOnTheOptimum) {
  fit_.AutofitActive = true;
  // The main fit.
  Use(NewerParams(HX910Shape(true, true, 0)), 8);
  best = {{"WidebandGain", 14}};
  Best(best, "HLGAIN", 8, 10);
  Best(best, "LLGAIN", 8, 2);
  BestBands(best);
  fit_.AutofitHX910(0);
  ExpectBest();
  // The ratios start at 5 and the thresholds at 0, so these three values are presets; `best` does
  // not name them.
  EXPECT_EQ(product_->Value("CR3"), 0);
  EXPECT_EQ(product_->Value("LTH3"), 5);
  EXPECT_EQ(product_->Value("UTH3"), 10);
  EXPECT_EQ(product_->Value("EQ5_217"), 2);

  // Without LLGAIN1.
  Use(NewerParams(HX910Shape(false, true, 0)), 8);
  best = {{"WidebandGain", 9}};
  // Seven channels only: channel 8's high-level gain is not searched in this routine, so giving it
  // a best value would make `ExpectBest` fail.
  Best(best, "HLGAIN", 7, 12);
  Best(best, "CR", 8, 1);
  BestBands(best);
  fit_.AutofitHX910(0);
  ExpectBest();
  EXPECT_EQ(product_->Value("HLGAIN8"), 12) << "channel 8 keeps its default";
  EXPECT_EQ(product_->Value("EQ5_217"), 0) << "no EQ5 defaults";

  // Without HLGAIN1: the ratios are fitted across the channels' bands.
  Use(NewerParams(HX910Shape(true, false, 7)), 8);
  best = {{"WidebandGain", 19}};
  Best(best, "LLGAIN", 7, 8);
  Best(best, "CR", 8, 0);
  BestBands(best);
  fit_.AutofitHX910(0);
  ExpectBest();
  EXPECT_EQ(product_->Value("LLGAIN8"), 21);
}

TEST_F(AutofitTest, HX910NoHighGainThresholds) {
  fit_.AutofitActive = true;
  auto params = NewerParams(HX910Shape(true, false, 7));
  for (auto& p : params)
    if (p.name.rfind("LTH", 0) == 0) {
      // Position 2 holds 40, so the thresholds move only if the fit looks up 50 in the value list,
      // at position 3.
      p.value = 2;
      p.values = {20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 115, 120, 125};
    }
  Use(params, 8);
  fit_.AutofitHX910(0);
  EXPECT_EQ(product_->Value("LTH4"), 3) << "the position of 50";

  for (auto& p : params)
    if (p.name.rfind("LTH", 0) == 0) p.values[3] = 55;
  Use(params, 8);
  fit_.AutofitHX910(0);
  EXPECT_EQ(product_->Value("LTH4"), 2) << "no 50: the thresholds keep their values";
}

TEST_F(AutofitTest, HX910SwitchRaisesTheTargetsForTheFitOnly) {
  fit_.AutofitActive = true;
  state_.FeatureSwitch = [](int n) { return n == 56; };
  state_.VCAttenuation[0] = 6;
  const auto targets = state_.Targets;
  Use(NewerParams(HX910Shape(true, true, 0)), 8);
  // The gain is target + 6 + (value - 17). With the targets raised by the 6 dB attenuation it
  // matches at 17; against unraised targets it would match at 11. An absolute penalty would be
  // smallest at 17 either way and could not show the difference.
  shift = 6;  // the product gives 6 dB more than the screen's targets
  signedBest = {{"WidebandGain", 17}};
  fit_.AutofitHX910(0);
  EXPECT_EQ(product_->Value("WidebandGain"), 17);
  EXPECT_EQ(state_.Targets, targets);

  // A product with CF1 but without CF3 ends the fit; the targets still come back.
  Use(NewerParams(HX910Shape(true, true, 2)), 8);
  // The fit leaves by an exception while the targets are raised, so restoring them must not depend
  // on reaching its normal end.
  EXPECT_THROW(fit_.AutofitHX910(0), fitting::ToolkitError);
  EXPECT_EQ(state_.Targets, targets);
}

// Channel centres: the fixed sets without CF1, and cf6 from 8 kHz without CF6.
TEST_F(AutofitTest, HX910ChannelCentres) {
  fit_.AutofitActive = true;
  const std::vector<int> fixed = {250, 500, 750, 1250, 1750, 2500, 4000, 7000};
  Use(NewerParams(HX910Shape(true, true, 0)), 8);
  // Away from its channel's centre each gain is best at 2, so 11 is reached only when the search
  // runs at exactly that frequency.
  for (int i = 1; i <= 8; ++i)
    bestBy[N("HLGAIN", i)] = [f = fixed[i - 1]](double level, double at) { return at == f ? 11 : 2; };
  fit_.AutofitHX910(0);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(product_->Value(N("HLGAIN", i)), 11) << i;

  // CF1 to CF5 at 0.5 k + 0.25 kHz steps, value 2: C5 = 3.0 kHz.
  Use(NewerParams(HX910Shape(true, true, 5)), 8);
  bestBy.clear();
  // The midpoint of C5 and the 8 kHz edge: (3.0 + 8.0) / 2 = 5.5 kHz, which is 5500 Hz.
  bestBy["HLGAIN6"] = [](double, double at) { return at == (3.0 + 8.0) * 500 ? 11 : 2; };
  // With no CF6 in the product, channel 7 is searched at 0 Hz.
  bestBy["HLGAIN7"] = [](double, double at) { return at == 0 ? 11 : 2; };
  fit_.AutofitHX910(0);
  EXPECT_EQ(product_->Value("HLGAIN6"), 11);
  EXPECT_EQ(product_->Value("HLGAIN7"), 11);
}

}  // namespace
}  // namespace fitting::autofit::testing
