// The HX850 parameter rows and lists as the core builds them.
#include <gtest/gtest.h>

#include <set>

#include "hx850_model_support.h"

namespace hx850 {
namespace {

using namespace model::testing;
using namespace hx850::testing;

// Builds the parameter collections of both data sets and reads them through the interfaces a
// client would use. One test walks through the rows and compares each list's length with the row's
// maximum, another checks chosen defaults and list values, and the last looks into the static
// tables directly. ListLength adds both kinds of list, so a row may carry either one.
LONG ListLength(IParameter3* p) {
  com::ComPtr<IValueList> values;
  com::ComPtr<ITextList> texts;
  p->get_List(values.Out());
  p->get_TextList(texts.Out());
  LONG nv = 0, nt = 0;
  if (values) values->get_Count(&nv);
  if (texts) texts->get_Count(&nt);
  return nv + nt;
}

TEST(ParameterTablesHx850, EveryRowHoldsOneListEntryPerIndex) {
  // In the order of kDataSets. High-level gain rows replace the low-level ones one for one, so the
  // microphone attenuation row accounts for the extra one.
  const LONG counts[] = {172, 173};
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(kDataSets[s].Name);
    ProductHx850 product(*kDataSets[s].Data);
    ASSERT_EQ(Count(product.fitting.Get()), counts[s]);
    ASSERT_EQ(Count(product.controller.Get()), 28);
    // Started anew for each data set: an id may occur in both sets but not twice among the fitting
    // rows of one.
    std::set<LONG> ids;
    for (IParameters* params : {product.fitting.Get(), product.controller.Get()}) {
      for (LONG i = 0; i < Count(params); ++i) {
        auto p = Item(params, i);
        com::BStr name;
        p->get_Name(name.Out());
        ParameterConstants type;
        LONG max = 0, id = 0;
        p->get_Type(&type);
        p->get_Max(&max);
        p->get_ParamID(&id);
        if (params == product.fitting.Get()) {
          EXPECT_TRUE(ids.insert(id).second) << "ParamID twice: " << id;
        }
        if (type == fSingleBit) {
          EXPECT_EQ(max, 1) << name.Utf8();
          EXPECT_EQ(ListLength(p.Get()), 0) << name.Utf8();
          continue;
        }
        // Indexes run from 0 to max inclusive, so LTH1 with a maximum of 20 needs 21 entries.
        EXPECT_EQ(ListLength(p.Get()), max + 1) << name.Utf8();
      }
    }
  }
}

// Gives -1 for a name that is not in the collection, which cannot be confused with an index.
LONG Value(IParameters* params, const char16_t* name) {
  auto p = Item(params, name);
  LONG v = -1;
  if (p) p->get_Value(&v);
  return v;
}

// The name must be that of a row with a value list, since both pointers are used without a check.
double ListValue(IParameters* params, const char16_t* name, LONG index) {
  auto p = Item(params, name);
  com::ComPtr<IValueList> list;
  p->get_List(list.Out());
  double v = -1;
  list->get_Item(index, &v);
  return v;
}

TEST(ParameterTablesHx850, SpotChecks) {
  ProductHx850 first(kVeltaroLibrary1Data);
  auto lth1 = Item(first.fitting.Get(), 0);
  com::BStr name;
  LONG id = 0, max = 0, initial = 0;
  lth1->get_Name(name.Out());
  lth1->get_ParamID(&id);
  lth1->get_Max(&max);
  lth1->get_Value(&initial);
  EXPECT_EQ(name.Utf8(), "LTH1");
  EXPECT_EQ(kVeltaroLibrary1Data.FittingRows[0].ValueList, 3);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(max, 20);
  EXPECT_EQ(initial, 5);
  // Parameters hold indexes, not levels: the default index 5 stands for 50 dB.
  EXPECT_EQ(ListValue(first.fitting.Get(), u"LTH1", initial), 50.0);
  EXPECT_EQ(ListValue(first.fitting.Get(), u"EC_WB_Weight", 7), 45.0);
  EXPECT_EQ(Value(first.fitting.Get(), u"CR1"), 5);
  auto thresh = Item(first.controller.Get(), u"DigVCThresh");
  ASSERT_TRUE(thresh);
  thresh->get_Max(&max);
  EXPECT_EQ(max, 10);
  EXPECT_EQ(ListValue(first.controller.Get(), u"DigVCThresh", 0), 40.0);
  EXPECT_EQ(ListValue(first.controller.Get(), u"DigVCThresh", 10), 50.0);

  ProductHx850 second(kOrvia2Q860LEData);
  EXPECT_EQ(Value(second.fitting.Get(), u"CR1"), 8);
  EXPECT_EQ(ListValue(second.fitting.Get(), u"EQ2Centre", 12), 425.0);
  EXPECT_EQ(ListValue(second.fitting.Get(), u"MTMicAtten", 2), -12.0);
  EXPECT_EQ(ListValue(second.fitting.Get(), u"Noise Reduction", 1), 6.0);
}

TEST(ParameterTablesHx850, EachSetHasOnlyItsOwnRows) {
  auto has = [](const DataSetHx850& data, std::u16string_view name) {
    for (int i = 0; i < data.FittingRowCount; ++i)
      if (name == data.FittingRows[i].Name) return true;
    return false;
  };
  EXPECT_FALSE(has(kOrvia2Q860LEData, u"LLGAIN1"));
  EXPECT_TRUE(has(kOrvia2Q860LEData, u"HLGAIN8"));
  EXPECT_TRUE(has(kOrvia2Q860LEData, u"MTMicAtten"));
  EXPECT_FALSE(has(kVeltaroLibrary1Data, u"HLGAIN1"));
  EXPECT_FALSE(has(kVeltaroLibrary1Data, u"MTMicAtten"));
}

}  // namespace
}  // namespace hx850
