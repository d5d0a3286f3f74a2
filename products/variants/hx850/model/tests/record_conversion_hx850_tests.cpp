// Fitting and controller parameters to the HX850 product record and back.
#include <gtest/gtest.h>

#include <set>

#include "com/errorinfo.h"
#include "hx850_model_support.h"
#include "paramaccess/paramaccess.h"
#include "product_params_hx850.h"
#include "record_fields_hx850.h"

namespace hx850 {
namespace {

using namespace model::testing;
using namespace hx850::testing;

// Converts parameters to the product record and back, and checks the codes in between. Indexes are
// set by name, ParamsToRecord looks up each row's code, and RecordToParams picks the nearest index
// again. Round trips read into a second product or a second record. The controller part has its
// own pair of conversions, and a value outside its limits must leave the record in its reset
// state.
LONG Get(IParameters* p, const char16_t* name) { return qel::GetParamValue(p, name); }
// Passes the index on as it is. The test for values outside the limits relies on this to place 22
// and -1 in CR1.
void Set(IParameters* p, const char16_t* name, LONG v) { qel::SetParamValue(p, name, v); }

TEST(RecordFieldsHx850, EveryFittingRowHasItsOwnField) {
  for (const auto& set : kDataSets) {
    const auto& fields = RecordFieldsHx850(*set.Data);
    std::set<std::ptrdiff_t> offsets;
    for (int i = 0; i < set.Data->FittingRowCount; ++i) {
      const std::string name = Utf8(set.Data->FittingRows[i].Name);
      EXPECT_TRUE(fields[i].Known) << set.Name << " " << name;
      // Two rows with the same offset would overwrite each other in the record, and one setting
      // would be lost without an error.
      EXPECT_TRUE(offsets.insert(fields[i].Offset).second) << set.Name << " " << name;
      // The two arrays are parallel and a row's index selects its code, so the counts must agree,
      // for single-bit rows too.
      EXPECT_EQ(set.Data->Conversions[i].Count, set.Data->FittingRows[i].Max + 1) << name;
    }
  }
}

TEST(RecordConversionHx850, FreshFirstProduct) {
  ProductHx850 product(kVeltaroLibrary1Data);
  ProductParamsHx850 record;
  ASSERT_EQ(ParamsToRecord(product.fitting.Get(), kVeltaroLibrary1Data, record), S_OK);
  for (const ChannelParamsHx850& c : record.Channel) {
    EXPECT_EQ(c.LTH, 50.0);
    EXPECT_EQ(c.UTH, 100.0);
    EXPECT_EQ(c.LLGAIN, 36.0);
    EXPECT_EQ(c.CR, 1.5);
    EXPECT_EQ(c.SolveMode, 3);
  }
  // Eight channels have seven edges between them. The reset record has a count of 4 and only the
  // first edge set, so these values come from the conversion.
  EXPECT_EQ(record.ChannelCount, 8);
  const int edges[7] = {4, 7, 11, 17, 22, 30, 41};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(record.ChannelEdge[k], edges[k]) << k;
  EXPECT_EQ(record.SlowAttack, 10);
  EXPECT_EQ(record.SlowRelease, 16);
  EXPECT_EQ(record.DirEnable, 1);
  EXPECT_EQ(record.LowFreqEQ, 37);  // 1000 Hz
  // Equaliser numbers do not match positions here: EQ2, EQ4 and EQ6 sit at 3, 5 and 7, but EQ1 at
  // 9.
  for (int e = 3; e <= 8; ++e) EXPECT_EQ(record.EqDef[e].Kind, 2);
  EXPECT_EQ(record.EqDef[9].Kind, 1);
  EXPECT_EQ(record.EqDef[10].Kind, 3);
  EXPECT_EQ(record.EqDef[9].Depth, 0) << "EQ1 has no depth";
  EXPECT_EQ(record.EqDef[3].Order, 0) << "EQ2 has no order";
}

TEST(RecordConversionHx850, IndexToCode) {
  struct Case {
    const char16_t* name;
    LONG index;
    double ProductParamsHx850::*d;
    int ProductParamsHx850::*i;
    double expected;
  };
  ProductHx850 product(kVeltaroLibrary1Data);
  Set(product.fitting.Get(), u"EQ6Depth", 6);
  Set(product.fitting.Get(), u"EQ4Depth", 0);
  Set(product.fitting.Get(), u"CF1", 0);
  Set(product.fitting.Get(), u"EC_WB_Weight", 16);
  Set(product.fitting.Get(), u"FEMode", 9);
  Set(product.fitting.Get(), u"LowFreqEQ", 13);
  Set(product.fitting.Get(), u"EQ2Q", 0);
  Set(product.fitting.Get(), u"EQ4Q", 0);
  Set(product.fitting.Get(), u"Noise Level", 0);
  ProductParamsHx850 r;
  ASSERT_EQ(ParamsToRecord(product.fitting.Get(), kVeltaroLibrary1Data, r), S_OK);
  // In half decibels up from -30, code 60 is 0 dB and the 30 below is -15 dB.
  EXPECT_EQ(r.EqDef[7].Depth, 60);
  EXPECT_EQ(r.EqDef[5].Depth, 30);
  EXPECT_EQ(r.ChannelEdge[0], 3);
  EXPECT_EQ(r.EcWbWeight, 31);
  // The record holds the chip's mode number, not the index: index 9 becomes 17.
  EXPECT_EQ(r.FEMode, 17);
  EXPECT_EQ(r.LowFreqEQ, 73);
  // Index 0 gives 3 for EQ2 but 0 for EQ4, so each row needs its own table of codes.
  EXPECT_EQ(r.EqDef[3].Q, 3);
  EXPECT_EQ(r.EqDef[5].Q, 0);
  EXPECT_EQ(r.NoiseLevel, -80);
  EXPECT_EQ(r.NoiseReduction, 2);
}

TEST(RecordConversionHx850, CodeToNearestIndex) {
  ProductHx850 product(kVeltaroLibrary1Data);
  IParameters* p = product.fitting.Get();
  ProductParamsHx850 r;
  ASSERT_EQ(ParamsToRecord(p, kVeltaroLibrary1Data, r), S_OK);
  r.Channel[0].LTH = 61.0;  // between 60 and 62: the higher index
  // Beyond the top of the list, so the nearest entry is the last one, index 20.
  r.Channel[1].LTH = 500.0;
  r.EcWbWeight = 31;
  r.HRX = 0;
  ASSERT_EQ(RecordToParams(p, kVeltaroLibrary1Data, r), S_OK);
  EXPECT_EQ(Get(p, u"LTH1"), 11);
  EXPECT_EQ(Get(p, u"LTH2"), 20);
  EXPECT_EQ(Get(p, u"EC_WB_Weight"), 16);
  EXPECT_EQ(Get(p, u"HRX"), 0);
  // Codes 30 and 31 belong to the neighbouring indexes 15 and 16, so a difference of one must not
  // be rounded away.
  r.EcWbWeight = 30;
  ASSERT_EQ(RecordToParams(p, kVeltaroLibrary1Data, r), S_OK);
  EXPECT_EQ(Get(p, u"EC_WB_Weight"), 15);
}

TEST(RecordConversionHx850, SecondSetDifferences) {
  ProductHx850 product(kOrvia2Q860LEData);
  IParameters* p = product.fitting.Get();
  Set(p, u"MTMicAtten", 2);
  Set(p, u"FEMode", 4);
  Set(p, u"Noise Reduction", 3);
  ProductParamsHx850 r;
  ASSERT_EQ(ParamsToRecord(p, kOrvia2Q860LEData, r), S_OK);
  EXPECT_EQ(r.Channel[0].ULGAIN, 16.0);
  // No low-level gain rows: the low-level gain is the one from which the
  // chip's completion gives back the high-level gain.
  const double slope = 1 / r.Channel[0].CR - 1;
  // With CR at 1.8 the slope is 1 / 1.8 - 1, about -0.444. The low-level gain therefore lies 0.444
  // dB above the high-level one for each dB between the thresholds; a span of 45 dB would give 16
  // + 20 = 36.
  EXPECT_DOUBLE_EQ(r.Channel[0].LLGAIN, 16.0 - slope * (r.Channel[0].UTH - r.Channel[0].LTH));
  EXPECT_DOUBLE_EQ(r.Channel[0].LLGAIN + slope * (r.Channel[0].UTH - r.Channel[0].LTH), r.Channel[0].ULGAIN);
  EXPECT_EQ(r.Channel[0].CR, 1.8);
  EXPECT_EQ(r.MicAttenIndex, 2);
  EXPECT_EQ(r.FEMode, 4);
  // Index 3 has code 4 in this set, and the read-back below must turn the 4 into 3 again.
  EXPECT_EQ(r.NoiseReduction, 4);
  EXPECT_EQ(r.LowFreqEQ, 73);
  EXPECT_EQ(r.EqDef[3].Centre, 22);  // 425 Hz
  r.Channel[2].ULGAIN = -18.0;
  ASSERT_EQ(RecordToParams(p, kOrvia2Q860LEData, r), S_OK);
  EXPECT_EQ(Get(p, u"HLGAIN3"), 0);
  EXPECT_EQ(Get(p, u"Noise Reduction"), 3);
}

// Every row at its minimum and at its maximum survives the round trip.
TEST(RecordConversionHx850, LimitsRoundTrip) {
  for (const auto& set : kDataSets) {
    for (bool top : {false, true}) {
      ProductHx850 product(*set.Data);
      IParameters* p = product.fitting.Get();
      for (int i = 0; i < set.Data->FittingRowCount; ++i)
        Set(p, set.Data->FittingRows[i].Name, top ? set.Data->FittingRows[i].Max : 0);
      ProductParamsHx850 r;
      ASSERT_EQ(ParamsToRecord(p, *set.Data, r), S_OK);
      // A second product starts from its own defaults, so a row that was not written back shows up
      // wherever its default differs from the limit.
      ProductHx850 back(*set.Data);
      ASSERT_EQ(RecordToParams(back.fitting.Get(), *set.Data, r), S_OK);
      for (int i = 0; i < set.Data->FittingRowCount; ++i) {
        const char16_t* name = set.Data->FittingRows[i].Name;
        EXPECT_EQ(Get(back.fitting.Get(), name), Get(p, name)) << set.Name << " " << Utf8(name);
      }
    }
  }
}

// A value nobody bounds must neither index past its table nor be clamped
// into a setting the device would then be given.
TEST(RecordConversionHx850, ValueOutsideLimitsFailsAndWritesNothing) {
  for (const auto& set : kDataSets) {
    ProductHx850 product(*set.Data);
    for (LONG bad : {22, -1}) {
      Set(product.fitting.Get(), u"CR1", bad);
      ProductParamsHx850 r;
      EXPECT_EQ(ParamsToRecord(product.fitting.Get(), *set.Data, r), kConversionErrorHx850);
      EXPECT_NE(com::TakeErrorDescription().find("\"CR1\""), std::string::npos);
      // LTH1 comes before CR1 in the rows and is valid, yet it must not have been written either.
      // That holds only if the limits of all rows are checked before the first field is stored.
      EXPECT_EQ(r, ProductParamsHx850{});
    }
  }
}

TEST(FeatureConversionHx850, ControllerPartRoundTripAndDefaults) {
  ProductHx850 product(kVeltaroLibrary1Data);
  ProductParamsHx850 r;
  ASSERT_EQ(FeaturesToRecord(product.controller.Get(), r), S_OK);
  // The field now holds the index, 5, where the reset state has 45.
  EXPECT_EQ(r.Controller.DigVCThresh, 5);
  EXPECT_EQ(r.Controller.LogInterval, 7);
  EXPECT_EQ(r.Controller.MemIndicatorEn, 1);
  r.Controller.LowBatThresh = 15;
  r.Controller.LogInterval = 3;
  r.Controller.MS2Lock = 1;
  const ControllerPartHx850 written = r.Controller;
  ASSERT_EQ(RecordToFeatures(product.controller.Get(), r), S_OK);
  ProductParamsHx850 again;
  // Not every word of the controller part has a parameter. Starting from the written copy makes
  // those words equal, so the comparison of the whole part turns on the fields the parameters do
  // set.
  again.Controller = written;
  ASSERT_EQ(FeaturesToRecord(product.controller.Get(), again), S_OK);
  EXPECT_EQ(again.Controller, written);

  // These defaults differ from the reset state, in which all seven SwitchA entries are 1, the
  // extra ones 0 and V2 is 0.
  SetFeatureDefaults(r);
  const int switchA[7] = {1, 1, 1, 1, 0, 0, 0};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(r.Controller.SwitchA[k], switchA[k]);
  for (int w : r.Controller.SwitchAExtra) EXPECT_EQ(w, 1);
  EXPECT_EQ(r.Controller.V2, 2);
  EXPECT_EQ(r.HighRate, 0);
}

TEST(ProductParamsHx850, ResetValues) {
  ProductParamsHx850 r;
  r.Channel[3].LTH = 1.0;
  r.Blank = 0;
  r.Controller.ExtVCRange = 0;
  // Reset assigns a freshly constructed record, so nested arrays and the controller part return to
  // their initialisers, not to zero. In the raw sections, 16384 is 1.0 in Q2.14, which makes them
  // pass-through.
  r.Reset();
  EXPECT_EQ(r.Channel[3].LTH, 40.0);
  EXPECT_EQ(r.Blank, 1);
  EXPECT_EQ(r.Controller.ExtVCRange, 42);
  EXPECT_EQ(r.ChannelCount, 4);
  EXPECT_EQ(r.RawSection[5].Coef[0], 16384);
  EXPECT_EQ(r.NoiseRawSection[0].Coef[0], 16384);
  EXPECT_EQ(r.ChannelEdge[0], 3);
  EXPECT_EQ(r.ChannelEdge[6], -1);
}

}  // namespace
}  // namespace hx850
