// Parameter values to the product record and back.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "com/errorinfo.h"
#include "model_test_support.h"
#include "paramaccess/paramaccess.h"
#include "product_params.h"
#include "record_rules.h"

namespace model {
namespace {

using namespace model::testing;

LONG Get(IParameters* p, const char16_t* name) { return qel::GetParamValue(p, name); }
void Set(IParameters* p, const char16_t* name, LONG v) { qel::SetParamValue(p, name, v); }

// Compares the rule table with the parameter table in both directions: each rule must name an
// existing row, and the set comparison at the end catches a row that has no rule.
TEST(RecordRules, OneRuleForEveryInternalRow) {
  std::set<std::u16string> rows, rules;
  for (const ParamDef& row : kInternalParams1) rows.insert(row.Name);
  for (const RecordRule& rule : RecordRules()) {
    // insert returns false in second for a name already seen. The set comparison at the end could
    // not notice a duplicate, because a set holds it only once.
    EXPECT_TRUE(rules.insert(rule.Name).second) << "twice: " << com::ToUtf8(rule.Name);
    auto row = std::find_if(std::begin(kInternalParams1), std::end(kInternalParams1),
                            [&](const ParamDef& r) { return rule.Name == r.Name; });
    // This has to be an ASSERT: without a matching row the iterator is the end of the table and
    // must not be dereferenced below.
    ASSERT_NE(row, std::end(kInternalParams1)) << com::ToUtf8(rule.Name);
    // Parameter values serve as zero-based indices, so a row whose Max is 20 needs a rule of 21
    // entries.
    EXPECT_EQ(rule.Size, row->Max + 1) << com::ToUtf8(rule.Name);
  }
  EXPECT_EQ(rules, rows);
}

TEST(RecordConversion, Examples) {
  ProductLists lists;
  IParameters* params = lists.internal.Get();
  Set(params, u"LTH1", 10);
  Set(params, u"CR1", 16);
  Set(params, u"CF1", 0);
  Set(params, u"EQ1Centre", 13);
  ProductParams record;
  ASSERT_EQ(ParamsToRecord(params, record), S_OK);
  EXPECT_EQ(record.Channels[0].LowerThreshold, 60.0);
  EXPECT_EQ(record.Channels[0].CompressionRatio, 2.7);
  // Setting CF1 to 0 gives crossover code 3, not 0: the record holds codes while the parameter
  // holds an index. The way back below turns code 20 into index 8.
  EXPECT_EQ(record.CrossoverCode[0], 3);
  // The first equaliser parameter lands in section 9 of the record, not in section 0, and its
  // value 13 becomes centre code 46.
  EXPECT_EQ(record.EqSections[9].CentreCode, 46);
  // Eight channels need seven crossovers between them. Channels 8 to 15 therefore keep the
  // defaults of a new record, and crossover codes 7 to 14 stay at -1.
  EXPECT_EQ(record.ChannelCount, 8);
  EXPECT_EQ(record.FrontEndFlag, 1);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(record.Channels[c].CompressorMode, 3);
  const ProductParams defaults;
  for (int c = 8; c < 16; ++c) EXPECT_EQ(record.Channels[c], defaults.Channels[c]) << c;
  for (int k = 7; k < 15; ++k) EXPECT_EQ(record.CrossoverCode[k], -1);
  EXPECT_EQ(record.EqSections[3].Type, 2);
  EXPECT_EQ(record.EqSections[9].Type, 1);
  EXPECT_EQ(record.EqSections[10].Type, 3);

  struct Back {
    const char16_t* name;
    void (*set)(ProductParams&, double);
    double value;
    LONG index;
  };
  // Record values that need not match a table entry exactly. Threshold 60.0 is index 10, yet 60.9
  // still gives 10 and 61.0 already gives 11; ratio 2.75 stays at index 16, the one that holds
  // 2.7, and 2.85 moves on to 17.
  const Back backs[] = {
      {u"LTH1", [](ProductParams& r, double v) { r.Channels[0].LowerThreshold = v; }, 61.0, 11},
      {u"LTH1", [](ProductParams& r, double v) { r.Channels[0].LowerThreshold = v; }, 60.9, 10},
      {u"CR1", [](ProductParams& r, double v) { r.Channels[0].CompressionRatio = v; }, 2.75, 16},
      {u"CR1", [](ProductParams& r, double v) { r.Channels[0].CompressionRatio = v; }, 2.85, 17},
      {u"CF1", [](ProductParams& r, double v) { r.CrossoverCode[0] = int(v); }, 20, 8},
      {u"MicAtten", [](ProductParams& r, double v) { r.MicAttenuation = v; }, -20.0, 2},
      {u"MicAtten", [](ProductParams& r, double v) { r.MicAttenuation = v; }, 3.0, 0},
  };
  for (const Back& b : backs) {
    // Each case starts from its own copy of the converted record, so that one case's changed field
    // cannot leak into the next.
    ProductParams r = record;
    b.set(r, b.value);
    ASSERT_EQ(RecordToParams(params, r), S_OK);
    EXPECT_EQ(Get(params, b.name), b.index) << Utf8(b.name) << " from " << b.value;
  }
}

// A tie goes to the higher index whichever way the table runs: 3 between 2 and 4 gives index 2,
// and -3 between 0 and -6 gives index 1. Values beyond an end take that end's index, so -5 gives 0
// and 9 gives 3. With last = 0 there is a single candidate, and even 100 gives 0.
TEST(RecordConversion, NearestIndexEdges) {
  const double up[] = {0, 2, 4, 6};
  const double down[] = {0, -6, -12};
  struct Case {
    const double* t;
    int last;
    double x;
    int index;
  } cases[] = {{up, 3, -5, 0},   {up, 3, 9, 3},      {up, 3, 3, 2},     {up, 3, 2.9, 1}, {up, 3, 4, 2},
               {down, 2, -3, 1}, {down, 2, -2.9, 0}, {down, 2, -13, 2}, {up, 0, 100, 0}};
  for (const Case& c : cases) EXPECT_EQ(NearestIndex(c.x, c.t, 0, c.last), c.index) << c.x;
}

// A value nobody bounds must neither index past its array nor be clamped
// into a setting the device would then be given.
TEST(RecordConversion, ValueOutsideLimitsFailsAndWritesNothing) {
  ProductLists lists;
  // Two values above the range, one near and one far, and a negative one. The parameter object
  // takes them all, so it is the conversion that has to enforce the limits.
  for (LONG bad : {21, 1000, -1}) {
    Set(lists.internal.Get(), u"LTH2", bad);
    ProductParams record;
    // The whole record is compared with this copy. A conversion that stored earlier fields before
    // it came to LTH2 would show up as a difference.
    const ProductParams before = record;
    EXPECT_EQ(ParamsToRecord(lists.internal.Get(), record), kConversionError);
    EXPECT_NE(com::TakeErrorDescription().find("LTH2"), std::string::npos);
    EXPECT_EQ(record, before);
  }
}

// Every internal parameter at its minimum and its maximum survives the trip
// through the record.
TEST(RecordConversion, EveryRowAtItsLimitsRoundTrips) {
  ProductLists lists;
  IParameters* params = lists.internal.Get();
  for (bool atMax : {false, true}) {
    for (const ParamDef& row : kInternalParams1) Set(params, row.Name, atMax ? row.Max : row.Min);
    ProductParams record;
    ASSERT_EQ(ParamsToRecord(params, record), S_OK);
    // Setting every parameter to 1 in between exposes a row that RecordToParams forgets to write,
    // since it would still read 1. A row with 1 as one of its limits is caught in the other pass,
    // provided its two limits differ.
    for (const ParamDef& row : kInternalParams1) Set(params, row.Name, 1);
    ASSERT_EQ(RecordToParams(params, record), S_OK);
    for (const ParamDef& row : kInternalParams1)
      EXPECT_EQ(Get(params, row.Name), atMax ? row.Max : row.Min) << Utf8(row.Name);
  }
}

// Every controller value reaches the record; a read gives back only what the
// control pages hold, within its limits, and the parameter's initial value
// for everything else.
TEST(RecordConversion, ControllerValuesAndWhatAReadGivesBack) {
  ProductLists lists;
  IParameters* params = lists.controller.Get();
  // Rows with an even index go to their maximum and rows with an odd index to one below it. The
  // three rows checked by hand, 12, 26 and 22, are all even, so the subtraction is 0 and the
  // maxima 48, 1 and 11 are expected.
  for (int i = 0; i < kControllerParamCount; ++i)
    Set(params, kControllerParams[i].Name, kControllerParams[i].Max - i % 2);
  ProductParams record;
  ASSERT_EQ(ControllerParamsToRecord(params, record), S_OK);
  EXPECT_EQ(record.DigVCRange, 48 - 12 % 2);
  EXPECT_EQ(record.MS2Lock, 1 - 26 % 2);
  EXPECT_EQ(record.PowerOnDelay, 11 - 22 % 2);

  record.DigVCThresh = 7;
  record.DigVCRange = 30;
  record.DigVCDefault = 12;
  record.LowBatThresh = -100;  // an unfitted part
  ASSERT_EQ(RecordToControllerParams(params, record), S_OK);
  // The four controls a read is expected to take from the record. Every other parameter still
  // holds the near-maximum value set above, so finding its Initial value afterwards proves that
  // the read resets it.
  const std::map<std::u16string, LONG> carried = {
      {u"DigVCThresh", 7}, {u"DigVCRange", 30}, {u"DigVCDefault", 12}, {u"LowBatThresh", 10}};
  for (int i = 0; i < kControllerParamCount; ++i) {
    const auto found = carried.find(kControllerParams[i].Name);
    EXPECT_EQ(Get(params, kControllerParams[i].Name),
              found != carried.end() ? found->second : kControllerParams[i].Initial)
        << Utf8(kControllerParams[i].Name);
  }
}

TEST(RecordConversion, ControllerChangesNoPageHoldsAreRefusedByName) {
  ProductLists lists;
  IParameters* params = lists.controller.Get();
  // This snapshot stands for the last read. The check compares the current values with it and
  // objects only to changes that the control pages cannot hold.
  const std::vector<LONG> read = ControllerValues(params);
  EXPECT_EQ(CheckControllerValuesCarried(params, read), S_OK);
  // The values the pages hold change freely.
  Set(params, u"DigVCThresh", 3);
  Set(params, u"LowBatThresh", 4);
  EXPECT_EQ(CheckControllerValuesCarried(params, read), S_OK);
  // Two unsupported changes at once: the message must list both names, so the check has to go
  // through all parameters instead of stopping at the first refusal.
  Set(params, u"LogInterval", 2);
  Set(params, u"PowerOnDelay", 5);
  EXPECT_EQ(CheckControllerValuesCarried(params, read), kConversionError);
  EXPECT_EQ(com::TakeErrorDescription(),
            "These controller values cannot be programmed into this processor: \"LogInterval\", \"PowerOnDelay\".");
  // What the last read left is no change.
  EXPECT_EQ(CheckControllerValuesCarried(params, ControllerValues(params)), S_OK);
}

TEST(RecordConversion, ControllerValuesOutsideTheirLimitsAreRefused) {
  ProductLists lists;
  IParameters* params = lists.controller.Get();
  // The second record is never passed to a conversion and is the reference for what a refused one
  // must leave alone.
  ProductParams record, untouched;
  for (const auto& [name, value] : {std::pair{u"ExtVC", 9999}, {u"ExtVCRange", 36}, {u"LowBatThresh", -1}}) {
    const LONG kept = Get(params, name);
    Set(params, name, value);
    EXPECT_EQ(ControllerParamsToRecord(params, record), kConversionError);
    EXPECT_EQ(com::TakeErrorDescription(), "The value " + std::to_string(value) + " of parameter \"" + Utf8(name) +
                                               "\" lies outside its limits. [PAL]");
    EXPECT_EQ(record, untouched);
    // Without this the bad value would stay in the list, and the next case could be refused under
    // the wrong name. The successful conversion after the loop confirms that everything is back
    // within its limits.
    Set(params, name, kept);
  }
  EXPECT_EQ(ControllerParamsToRecord(params, record), S_OK);
}

}  // namespace
}  // namespace model

namespace model {
namespace {

TEST(TransducerCurves, PassThroughTheirTellingPoints) {
  struct Case {
    const double* curve;
    double levels[7];
  } cases[] = {
      {kInputCurve, {-127.789, -128.131, -127.97, -128.414, -128.275, -128.654, -131.585}},
      {kOutputCurve1, {98, 110, 114.3, 111.5, 99.5, 94.7, 90}},
      {kOutputCeilingCurve1, {96, 119, 127, 121.1, 108, 100.1, 96.5166}},
      {kOutputCurve2, {103.62, 111.898, 120.457, 118.69, 107.829, 105.416, 88.0558}},
      {kOutputCeilingCurve2, {101.62, 120.898, 133.157, 128.29, 116.329, 110.816, 94.5724}},
  };
  const int at[7] = {100, 500, 1000, 2000, 4000, 6000, 8000};
  for (const Case& c : cases) {
    // Element 0 holds the number of pairs, and frequency and level alternate behind it in steps of
    // 100. Frequency 500 is pair 5, at elements 9 and 10. The highest element read is 160, for
    // pair 80, so a wrong count must stop the test before the array is indexed.
    ASSERT_EQ(c.curve[0], 80);
    for (int k = 0; k < 7; ++k) {
      const int i = at[k] / 100;  // pair i: frequency at 2i - 1, level at 2i
      EXPECT_EQ(c.curve[2 * i - 1], at[k]);
      EXPECT_NEAR(c.curve[2 * i], c.levels[k], 1e-9);
    }
  }
}

}  // namespace
}  // namespace model
