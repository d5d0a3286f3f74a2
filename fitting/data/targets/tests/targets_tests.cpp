/*
 * Tests the target calculation, the gap filling ahead of it and the loading of microphone and
 * receiver values. Most tests are tables of cases that run one call on a fresh copy of the input
 * and compare the result with numbers worked out by hand. The product family runs against a
 * scripted response model, which makes both the gains and the restoring of parameters visible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "targets.h"

namespace fitting {
namespace {

constexpr int32_t N = kNoAudiogramValue;

AudiogramRow Flat(int32_t h) {
  AudiogramRow r;
  r.fill(h);
  return r;
}

// In the first case 30 and 70 lie six grid steps apart, 6.67 dB each, which gives 37, 43, 50, 57
// and 63 between them; the passes along the row then fill both ends. With one known point there is
// nothing to interpolate, so those passes alone spread it.
TEST(FillAudiogramGaps, Cases) {
  struct Case {
    const char* name;
    AudiogramRow in, out;
  } cases[] = {
      {"500 and 4000 Hz known", {N, N, 30, N, N, N, N, N, 70, N, N}, {30, 30, 30, 37, 43, 50, 57, 63, 70, 70, 70}},
      {"nothing known", Flat(N), Flat(N)},
      {"one point spreads", {N, N, N, N, 40, N, N, N, N, N, N}, Flat(40)},
      {"below -20 takes a neighbour of 0 or more",
       {10, -30, -10, N, N, N, N, N, N, N, N},
       {10, 10, -10, N, N, N, N, N, N, N, N}},
      // 125 and 250 Hz sit two grid steps apart: the bracketed 177 Hz point is dropped.
      {"grid includes half octaves", {0, N, 40, N, N, N, N, N, N, N, 40}, {0, 20, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
  };
  for (const Case& c : cases) {
    // The function completes the row in place, so it gets a copy of the const case.
    AudiogramRow row = c.in;
    FillAudiogramGaps(row);
    EXPECT_EQ(row, c.out) << c.name;
  }
}

struct Scripted : ProductResponse {
  std::vector<int32_t> values{3, 4, 5};
  bool restored = false;
  std::vector<int32_t> SaveParameters() override { return values; }
  void RestoreParameters(const std::vector<int32_t>& v) override {
    values = v;
    restored = true;
  }
  void AutofitFromAudiogram() override { values = {9, 9, 9}; }
  void Prepare() override {}
  double CalcPoint(double level, double frequency, int) override { return level + frequency / 100; }
};

// Each case checks one column, 4 for 1000 Hz or 9 for 6000 Hz. Brand 17, the default, has no step
// of its own in CalcTargets, and model code 0 skips the correction texts, so such cases show the
// built-in rule alone. For brand 6 at H 30 the rows start as 10, 6, 0; the loud row is lifted to
// 6, the reductions give 0, 1, -4, and the clamp brings the middle row to 0.
TEST(CalcTargets, BuiltInRuleAndBrandSteps) {
  struct Case {
    const char* name;
    AudiogramRow air;
    int column;
    std::array<double, 3> expected;
    int company = 17;
    uint16_t flags = 0;
    bool switch69 = false;
    bool assrc = false, assrPending = false;
  } cases[] = {
      {"all -66", Flat(N), 4, {0, 0, 0}},
      {"H 20", Flat(20), 4, {0, 0, 0}},
      {"H 21", Flat(21), 4, {1, 0.6, 0}},
      {"H 40", Flat(40), 4, {20, 12, 0}},
      {"H 50", Flat(50), 4, {30, 18, 0.1 * std::pow(10.0, 1.4)}},
      {"H 60", Flat(60), 4, {40, 25, 0.1 * std::pow(20.0, 1.4)}},
      {"6 kHz at 80, 4 kHz at 50",
       {50, 50, 50, 50, 50, 50, 50, 50, 50, 80, 80},
       9,
       {40, 24, 0.1 * std::pow(10.0, 1.4)}},
      {"6 kHz at 80, 4 kHz at 70",
       {70, 70, 70, 70, 70, 70, 70, 70, 70, 80, 80},
       9,
       {45, 33, 0.1 * std::pow(30.0, 1.4)}},
      {"brand 9", Flat(40), 4, {18.5, 12, 4.5}, 9},
      {"brand 1", Flat(40), 4, {11.5, 5, -2.5}, 1},
      {"brand 4", Flat(40), 4, {12.5, 4.5, -7.5}, 4},
      // The 90 dB row is lifted, then the 40 dB row drops below the others: rows never rise.
      {"brand 6 first-time user", Flat(30), 4, {0, 0, -4}, 6},
      {"experience correction", Flat(40), 4, {12, 4, -8}, 17, 2, true},
      {"experience correction off", Flat(40), 4, {20, 12, 0}, 17, 2, false},
      {"brand 23 previous user", Flat(40), 4, {23, 15, 3}, 23, 1},
      {"brand 22 without its rule: 15 dB less", Flat(55), 4, {20, 12, 0}, 22},
      {"brand 22 switching to its rule: 15 dB more", Flat(25), 4, {20, 12, 0}, 22, 0, false, true, true},
      {"brand 22 with its rule", Flat(40), 4, {20, 12, 0}, 22, 0, false, true, false},
  };
  for (const Case& c : cases) {
    AudiogramRow air = c.air;
    TargetInputs in;
    in.companyId = c.company;
    in.clientFlags = c.flags;
    in.featureSwitch69 = c.switch69;
    in.assrcTargetRule = c.assrc;
    in.assrSwitchPending = c.assrPending;
    TargetRows t;
    TargetShown shown{};
    CalcTargets(air, in, t, shown);
    // A tolerance is used because the factors 0.6 and 0.1 and the power are not exact in binary.
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(t[r][c.column], c.expected[r], 1e-9) << c.name << " row " << r;
    // The order of the rows must hold at each frequency, not only in the column checked above.
    for (int i = 0; i < kFrequencyCount; ++i) {
      EXPECT_LE(t[1][i], t[0][i]) << c.name;
      EXPECT_LE(t[2][i], t[1][i]) << c.name;
      EXPECT_TRUE(shown[0][i]);
    }
  }
}

// The two texts share one running index: after six numbers of type 29, the 7 that opens type 31
// lands on 2000 Hz. An empty field does not use up a frequency, and a number without a closing
// comma is dropped.
TEST(CalcTargets, ModelCorrections) {
  struct Case {
    const char* name;
    std::map<int, std::string> rows;
    std::array<double, kFrequencyCount> expected;
  } cases[] = {
      {"6 and 5 numbers cover all frequencies",
       {{29, "A:1,2,3,4,5,6,"}, {31, "B:7,8,9,10,11,"}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"decimals and negatives", {{29, "x:-2,0,1.5,"}}, {-2, 0, 1.5, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no final comma loses the last number", {{29, "x:1,2"}}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"empty fields do not advance", {{29, "x:1,,2,"}}, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"numbers past 8 kHz are ignored",
       {{29, "m:1,1,1,1,1,1,1,1,1,1,1,"}, {31, "m:5,5,5,"}},
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"type 31 alone starts at 125 Hz", {{31, "m:4,"}}, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // At 10 dB the built-in rules all give 0, so the rows hold the corrections alone.
    AudiogramRow air = Flat(10);
    TargetInputs in;
    // The code must be above 0, or the correction texts are not read.
    in.modelCode = 3;
    in.correctionText = [&](int type) -> std::optional<std::string> {
      const auto it = c.rows.find(type);
      // Stands for a model without a relation row of this type; the other type is still applied.
      if (it == c.rows.end()) return std::nullopt;
      return it->second;
    };
    TargetRows t;
    TargetShown shown;
    CalcTargets(air, in, t, shown);
    for (int i = 0; i < kFrequencyCount; ++i) {
      // Step 12 clamps the lower rows to the 40 dB row; all three get the same number.
      EXPECT_DOUBLE_EQ(t[0][i], c.expected[i]) << c.name << " at " << i;
      EXPECT_DOUBLE_EQ(t[1][i], c.expected[i]) << c.name << " at " << i;
    }
  }
}

TEST(CalcTargets, ProductGraphFamily) {
  Scripted product;
  AudiogramRow air = Flat(40);
  TargetInputs in;
  // A form code from 50 to 59 selects the product path.
  in.productFormCode = 52;
  in.product = &product;
  // Together with flags 3 this takes 4 dB off, which shows that the experience correction reaches
  // the product path too.
  in.featureSwitch69 = true;
  in.clientFlags = 3;
  TargetRows t;
  TargetShown shown;
  CalcTargets(air, in, t, shown);
  EXPECT_TRUE(product.restored);
  EXPECT_EQ(product.values, (std::vector<int32_t>{3, 4, 5}));
  // Output minus input, rounded half to even, less 4 dB of experience correction.
  EXPECT_DOUBLE_EQ(t[0][0], 1 - 4);   // 1.25
  EXPECT_DOUBLE_EQ(t[1][2], 5 - 4);   // 5.0
  EXPECT_DOUBLE_EQ(t[2][7], 30 - 4);  // 30
  // The product path hides 125 Hz and 8000 Hz in each row and shows the frequencies between them.
  EXPECT_FALSE(shown[0][0]);
  EXPECT_TRUE(shown[1][5]);
  EXPECT_FALSE(shown[2][10]);
}

// The end marker in the fourth row closes the first block with m = 3. The unreadable third row is
// reported and leaves its place alone, yet still counts towards m.
TEST(LoadMicRecValues, BlocksAndExtSlots) {
  const std::vector<MicRecRow> rows = {{0, "11"}, {1, "12"}, {2, "x"},  {3, "-9999"},
                                       {4, "40"}, {5, "50"}, {6, "60"}, {7, "70"}};
  // Prefilled with -99 so that places left unwritten can be told apart.
  std::vector<int32_t> row(401, -99);
  std::vector<std::string> messages;
  // The -1 is skipped without using a place, so slot 0 follows slot 2 directly, at 201.
  const std::vector<int8_t> slots = {2, -1, 0, 9};
  MicRecInputs in;
  in.rows = rows;
  in.extParamSlots = slots;
  in.showMessage = [&](const std::string& m) { messages.push_back(m); };
  LoadMicRecValues(in, row);
  EXPECT_EQ(row[0], 11);
  EXPECT_EQ(row[1], 12);
  EXPECT_EQ(row[2], -99);
  EXPECT_EQ(messages, std::vector<std::string>{"i= 2 val= x"});
  // m = 3: ext 2 is index 6, ext 0 is index 4, ext 9 (index 13) is absent.
  EXPECT_EQ(row[200], 60);
  EXPECT_EQ(row[201], 40);
  // Slot 9 finds no row, so the third place of the second block keeps its old value.
  EXPECT_EQ(row[202], -99);
}

}  // namespace
}  // namespace fitting
