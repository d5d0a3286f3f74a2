// The HX420 parameter tables and the conversions between the parameters and
// the product record.
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "hx420_model_support.h"
#include "paramaccess/paramaccess.h"
#include "product_params_hx420.h"

namespace hx420 {
namespace {

using namespace hx420::testing;

// Set does not hold a value to its row's limits; the refusal test relies on that to plant 44 and
// -1.
LONG Get(IParameters* p, const char16_t* name) { return qel::GetParamValue(p, name); }
void Set(IParameters* p, const char16_t* name, LONG v) { qel::SetParamValue(p, name, v); }

// Guards the agreement between the generated tables. ParamsToRecord tests an index against Count
// while the parameter carries Max, so Count must be Max + 1 or valid indexes would be refused or
// invalid ones let through.
TEST(TablesHx420, RowsAndListsAgree) {
  ProductHx420 product;
  LONG count = 0;
  ASSERT_EQ(product.fitting->get_Count(&count), S_OK);
  EXPECT_EQ(count, 74);
  ASSERT_EQ(product.features->get_Count(&count), S_OK);
  EXPECT_EQ(count, 5);
  for (int i = 0; i < kFittingRowCountHx420; ++i) {
    const model::ParamDef& row = kFittingRowsHx420[i];
    EXPECT_EQ(kConversionsHx420[i].Count, row.Max + 1) << i;
    // A negative ValueList marks a row without a value list, which has no length to compare.
    if (row.ValueList >= 0) {
      EXPECT_EQ(kValueListsHx420[row.ValueList].Count, row.Max + 1) << i;
    }
  }
  // The order of the collection: LTH1..4, AGCO, UTH1.., and the last row.
  EXPECT_EQ(std::u16string(kFittingRowsHx420[4].Name), u"AGCO");
  EXPECT_EQ(std::u16string(kFittingRowsHx420[5].Name), u"UTH1");
  EXPECT_EQ(std::u16string(kFittingRowsHx420[73].Name), u"FeedBackCanceller");
  // Positions 73 and 16 are the centre and Q codes that an empty filter reads back with, so a
  // shifted table would change what those codes mean.
  EXPECT_EQ(kFilterFrequenciesHx420[73], 8000.0);
  EXPECT_EQ(kQTableHx420[16], 4.4668);
}

TEST(TablesHx420, GroupsAndHeadings) {
  ProductHx420 product;
  com::ComPtr<IParamGroups> groups;
  ASSERT_EQ(BuildParamGroupsHx420(product.core.Get(), groups.Out()), S_OK);
  LONG count = 0;
  ASSERT_EQ(groups->get_Count(&count), S_OK);
  EXPECT_EQ(count, 10);
  com::ComPtr<ITextList> headings;
  ASSERT_EQ(BuildChannelHeadingsHx420(product.core.Get(), headings.Out()), S_OK);
  ASSERT_EQ(headings->get_Count(&count), S_OK);
  // Four channel headings and one for AGCO.
  EXPECT_EQ(count, 5);
}

// Pins the record that untouched parameters produce. Many expected values differ from the struct's
// defaults, such as lower threshold 48 against 40 and fast attack code 4 against 5, which shows
// that they were really converted.
TEST(RecordConversionHx420, FreshProduct) {
  ProductHx420 product;
  ProductParamsHx420 record;
  ASSERT_EQ(ParamsToRecord(product.fitting.Get(), record), S_OK);
  for (const ProductChannelHx420& c : record.channels) {
    EXPECT_EQ(c.lowerThreshold, 48.0);
    EXPECT_EQ(c.upperThreshold, 102.0);
    EXPECT_EQ(c.highLevelGain, 20.0);
    EXPECT_DOUBLE_EQ(c.compressionRatio, 1.4);
    EXPECT_EQ(c.deriveMode, 2);
    EXPECT_EQ(c.channelCodeA, 0);
    EXPECT_EQ(c.channelCodeB, 3);
  }
  EXPECT_EQ(record.agcoThreshold, -4.0);
  for (int g : record.bandGain) EXPECT_EQ(g, 0);
  // The sizes share out the 17 bands: 2 + 2 + 3 + 10 = 17.
  const int sizes[4] = {2, 2, 3, 10};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(record.channelSize[c], sizes[c]);
  EXPECT_EQ(record.filterSpecs[0], (FilterSpecHx420{1, 1, 13, 0, 0}));
  EXPECT_EQ(record.filterSpecs[2], (FilterSpecHx420{3, 1, 72, 0, 0}));
  EXPECT_EQ(record.filterSpecs[3].type, 2);
  // Still the struct's default, because the conversion does not write an equaliser's order.
  EXPECT_EQ(record.filterSpecs[3].order, 0);
  EXPECT_EQ(record.filterSpecs[3].centreCode, 35);  // 850 Hz
  EXPECT_EQ(record.timeCodesOn, 1);
  EXPECT_EQ(record.fastAttackCode, 4);
  EXPECT_EQ(record.lowBatteryToneFrequency, 640.0);
  EXPECT_EQ(record.memoryToneFrequency, 1000.0);
  EXPECT_EQ(record.lowBatteryToneLevel, -20.0);
  EXPECT_EQ(record.noiseReductionCode, 1);
  EXPECT_EQ(record.hrxOn, 1);
  EXPECT_EQ(record.widebandGain, -12.0);
  EXPECT_EQ(record.volume, 0.0);
}

TEST(RecordConversionHx420, RoundTripKeepsEveryValue) {
  // Every row at its maximum, then at alternating values, survives a record.
  for (int pattern = 0; pattern < 3; ++pattern) {
    ProductHx420 product;
    for (int i = 0; i < kFittingRowCountHx420; ++i) {
      const model::ParamDef& row = kFittingRowsHx420[i];
      // The remainder keeps each value within 0 to Max while varying it by row: position 10 with a
      // Max of 43 gets 70 % 44 = 26.
      const LONG v = pattern == 0 ? row.Max : pattern == 1 ? 0 : (i * 7) % (row.Max + 1);
      Set(product.fitting.Get(), row.Name, v);
    }
    ProductParamsHx420 record;
    ASSERT_EQ(ParamsToRecord(product.fitting.Get(), record), S_OK);
    // A second product with fresh values receives the record, so the patterns can only reach it
    // through the conversion. The comparison also requires distinct codes within a list, since two
    // equal entries could not return different indexes.
    ProductHx420 other;
    ASSERT_EQ(RecordToParams(other.fitting.Get(), record), S_OK);
    for (int i = 0; i < kFittingRowCountHx420; ++i)
      EXPECT_EQ(Get(other.fitting.Get(), kFittingRowsHx420[i].Name),
                Get(product.fitting.Get(), kFittingRowsHx420[i].Name))
          << pattern << " " << com::ToUtf8(std::u16string_view(kFittingRowsHx420[i].Name));
  }
}

// Covers record values that no index produces exactly. 61 dB lies midway between entries 10 and 11
// and goes to 11, while 60.9 goes to 10. Mode 4 gives index 2 because the list holds codes 0, 3
// and 4, so code and index differ.
TEST(RecordConversionHx420, NearestEntries) {
  struct Case {
    const char* what;
    void (*change)(ProductParamsHx420&);
    const char16_t* name;
    LONG index;
  } cases[] = {
      {"61 dB ties up", [](ProductParamsHx420& r) { r.channels[0].lowerThreshold = 61; }, u"LTH1", 11},
      {"60.9 dB", [](ProductParamsHx420& r) { r.channels[0].lowerThreshold = 60.9; }, u"LTH1", 10},
      {"noise reduction code 4", [](ProductParamsHx420& r) { r.noiseReductionCode = 4; }, u"Noise Reduction", 3},
      {"tone 640 Hz", [](ProductParamsHx420& r) { r.memoryToneFrequency = 640; }, u"MemToneFreq", 2},
      {"ratio 4.2", [](ProductParamsHx420& r) { r.channels[2].compressionRatio = 4.2; }, u"CR3", 21},
      {"depth code 61 (0.5 dB) ties up", [](ProductParamsHx420& r) { r.filterSpecs[4].depthCode = 61; }, u"EQ3Depth",
       23},
      {"mode 4", [](ProductParamsHx420& r) { r.frontEndMode = 4; }, u"FEMode", 2},
  };
  for (const Case& c : cases) {
    ProductHx420 product;
    ProductParamsHx420 record;
    // Filling the record first leaves the case's own change as the one difference from the fresh
    // parameters.
    ASSERT_EQ(ParamsToRecord(product.fitting.Get(), record), S_OK);
    c.change(record);
    ASSERT_EQ(RecordToParams(product.fitting.Get(), record), S_OK);
    EXPECT_EQ(Get(product.fitting.Get(), c.name), c.index) << c.what;
  }
}

TEST(RecordConversionHx420, ValueOutsideItsListIsRefused) {
  ProductHx420 product;
  // The Q table has 44 entries, so 44 is the first index past its end; -1 below tests the other
  // side.
  Set(product.fitting.Get(), u"EQ2Q", 44);
  ProductParamsHx420 record;
  // HRX takes 0 or 1 from its parameter, so a surviving 7 proves that the refusal came before the
  // first field was written.
  record.hrxOn = 7;
  EXPECT_EQ(ParamsToRecord(product.fitting.Get(), record), kConversionErrorHx420);
  EXPECT_EQ(record.hrxOn, 7) << "nothing written";
  const std::string text = com::TakeErrorDescription();
  EXPECT_NE(text.find("\"EQ2Q\""), std::string::npos) << text;
  Set(product.fitting.Get(), u"EQ2Q", -1);
  EXPECT_EQ(ParamsToRecord(product.fitting.Get(), record), kConversionErrorHx420);
}

TEST(RecordConversionHx420, MemorySwitches) {
  ProductHx420 product;
  ProductParamsHx420 record;
  // The pattern is not symmetrical, so switches copied in reverse order would be noticed.
  const int values[5] = {1, 0, 1, 1, 0};
  for (int i = 0; i < 5; ++i) record.memorySwitch[i] = values[i];
  ASSERT_EQ(RecordToFeatures(product.features.Get(), record), S_OK);
  // A round trip alone would also pass if both directions shared a wrong order; reading one switch
  // by name ties position 3 to its row.
  EXPECT_EQ(Get(product.features.Get(), u"MemChangeMultiBeep"), 1);
  ProductParamsHx420 back;
  ASSERT_EQ(FeaturesToRecord(product.features.Get(), back), S_OK);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(back.memorySwitch[i], values[i]) << i;
}

}  // namespace
}  // namespace hx420
