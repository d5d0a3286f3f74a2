// VeltaroLibrary2: the shared library over the second product set.
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "com/variant.h"
#include "data_set_veltaro2.h"
#include "internal/library.h"
#include "model_test_support.h"
#include "paramaccess/paramaccess.h"
#include "product_params.h"

namespace veltaro2 {
namespace {

using model::testing::Item;

std::string Text(const com::BStr& s) { return com::ToUtf8(s.Get()); }

class Veltaro2Test : public ::testing::Test {
 protected:
  // A new library is made for each test, so parameter values set in one do not carry over to
  // another. The failed assertion would end the test before its body runs.
  void SetUp() override {
    library_ = com::Make<veltaro3::CLibrary>(VeltaroLibrary2Data());
    ASSERT_EQ(library_->SetCoreConnection(core_.Get()), S_OK) << com::TakeErrorDescription();
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns one. Indexes start at 0.
  com::ComPtr<IProduct> Product(int i) {
    com::ComPtr<IProducts> products;
    EXPECT_EQ(library_->get_Products(products.Out()), S_OK);
    com::Variant key = com::Variant::I4(i);
    com::ComPtr<IProduct> product;
    EXPECT_EQ(products->get_Item(&key, product.Out()), S_OK);
    return product;
  }
  com::ComPtr<IParameters> Params(int i) {
    com::ComPtr<IParameters> params;
    EXPECT_EQ(Product(i)->get_IntParameters(params.Out()), S_OK);
    return params;
  }

  // Declared before library_, so it is destroyed after it and the core pointer outlives the
  // library that is connected to it.
  com::ComPtr<ICore> core_ = model::testing::MakeCore();
  com::ComPtr<veltaro3::CLibrary> library_;
};

TEST_F(Veltaro2Test, IdentityAndProducts) {
  com::BStr name, version;
  // Starts at -1 because the expected manufacturer id is 0; a getter that wrote nothing would
  // otherwise pass.
  SHORT man = -1, id = -1;
  ASSERT_EQ(library_->get_Name(name.Out()), S_OK);
  ASSERT_EQ(library_->get_Version(version.Out()), S_OK);
  ASSERT_EQ(library_->get_ManID(&man), S_OK);
  ASSERT_EQ(library_->get_LibraryID(&id), S_OK);
  EXPECT_EQ(Text(name), "VeltaroLibrary2");
  EXPECT_EQ(Text(version), "1.3.0.14 [2016-12-08 11:21:08]");
  EXPECT_EQ(man, 0);
  EXPECT_EQ(id, 1031);

  struct Row {
    const char* name;
    const char* map;
    double maxGain;
  };
  // The title is expected to equal the name, while the first product's map differs from it by the
  // missing underscore.
  const Row rows[] = {{"Orvia_345", "Orvia345", 61.0}, {"Orvia2_3", "Orvia2_3", 71.0}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto product = Product(i);
    com::BStr n, title, map, hybrid;
    double output = 0, gain = 0;
    product->get_Name(n.Out());
    product->get_Title(title.Out());
    product.As<IProduct2>()->get_ParameterMap(map.Out());
    product->get_Hybrid(hybrid.Out());
    product->get_MaxOutput(&output);
    product.As<IProduct2>()->get_MaxGain(&gain);
    EXPECT_EQ(Text(n), rows[i].name);
    EXPECT_EQ(Text(title), rows[i].name);
    EXPECT_EQ(Text(map), rows[i].map);
    EXPECT_EQ(Text(hybrid), "HX912_S01_PAL");
    EXPECT_EQ(output, 127.0);
    EXPECT_EQ(gain, rows[i].maxGain);
  }
}

TEST_F(Veltaro2Test, RowsThatDifferFromTheSharedSet) {
  struct Row {
    int product;
    const char16_t* name;
    LONG max, initial;
  };
  // The LLGAIN rows are samples of the change made by prefix. The second product's EQ3Centre keeps
  // 28 as its maximum, against 27 for the first.
  const Row rows[] = {{0, u"AGCO", 15, 13},     {0, u"LLGAIN1", 30, 25},   {0, u"LLGAIN8", 30, 25},
                      {0, u"EQ1Centre", 15, 7}, {0, u"EQ2Centre", 26, 13}, {0, u"EQ2Depth", 20, 17},
                      {0, u"EQ2Q", 31, 19},     {0, u"EQ3Centre", 27, 15}, {1, u"LLGAIN4", 30, 25},
                      {1, u"EQ3Centre", 28, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(model::testing::Utf8(r.name));
    auto p = Item(Params(r.product).Get(), r.name);
    ASSERT_TRUE(p);
    // Nothing has been set on this library yet, so the value read is the row's initial one.
    LONG max = -1, initial = -1;
    p->get_Max(&max);
    p->get_Value(&initial);
    EXPECT_EQ(max, r.max);
    EXPECT_EQ(initial, r.initial);
  }
  // The first product's centres leave out 1060 Hz and end at 6000 Hz.
  com::ComPtr<IValueList> list;
  ASSERT_EQ(Item(Params(0).Get(), u"EQ3Centre")->get_List(list.Out()), S_OK);
  LONG n = 0;
  double last = 0, fifth = 0;
  list->get_Count(&n);
  // Items count from 0, so 27 is the last of 28. Item 4 is 1250 because the centre after the
  // dropped one moved down.
  list->get_Item(27, &last);
  list->get_Item(4, &fifth);
  EXPECT_EQ(n, 28);
  EXPECT_EQ(last, 6000);
  EXPECT_EQ(fifth, 1250);
  ASSERT_EQ(Item(Params(1).Get(), u"EQ3Centre")->get_List(list.Out()), S_OK);
  list->get_Count(&n);
  EXPECT_EQ(n, 29);
}

TEST_F(Veltaro2Test, FirstProductsEqualiserThreeCodes) {
  const model::CodeTables& codes = VeltaroLibrary2Data().Products[0].Codes;
  auto params = Params(0);
  // The highest index of the shortened list, which must give the last code, 68.
  qel::SetParamValue(params.Get(), u"EQ3Centre", 27);
  model::ProductParams record;
  ASSERT_EQ(model::ParamsToRecord(params.Get(), record, codes), S_OK);
  EXPECT_EQ(record.EqSections[4].CentreCode, 68);
  // One past the last of the 28 codes, so the conversion must fail and not read beyond the table.
  qel::SetParamValue(params.Get(), u"EQ3Centre", 28);
  EXPECT_EQ(model::ParamsToRecord(params.Get(), record, codes), model::kConversionError);
  com::TakeErrorDescription();

  // Code 38 (1060 Hz) is not in this table: the nearer neighbour, 37, wins.
  qel::SetParamValue(params.Get(), u"EQ3Centre", 0);
  record.EqSections[4].CentreCode = 38;
  ASSERT_EQ(model::RecordToParams(params.Get(), record, codes), S_OK);
  EXPECT_EQ(qel::GetParamValue(params.Get(), u"EQ3Centre"), 3);
  // Without the codes argument the shared table applies, where code 38 exists at index 4.
  ASSERT_EQ(model::RecordToParams(params.Get(), record), S_OK);
  EXPECT_EQ(qel::GetParamValue(params.Get(), u"EQ3Centre"), 4);
}

TEST(Veltaro2Data, TransducerTablesAreTheSharedOnesMoved) {
  struct Expect {
    const double* curve;
    double first[3];
    double last;
  };
  const model::DataSet& data = VeltaroLibrary2Data();
  // The expected levels are the measured ones plus the offset: 98 - 12 = 86 and 90 - 12 = 78 for
  // the first product, 98 - 2 = 96 for the second, and 96 - 2 = 94 for the ceiling.
  const Expect rows[] = {{data.Products[0].OutputCurve, {86, 90, 93}, 78},
                         {data.Products[1].OutputCurve, {96, 100, 103}, 88},
                         {data.Products[0].OutputCeilingCurve, {94, 97, 108}, 94.51662013}};
  for (const Expect& e : rows) {
    // Has to hold before the reads below, which go up to index 158, the level of point 79.
    ASSERT_EQ(e.curve[0], 79);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(e.curve[1 + 2 * i], 100.0 * (i + 1));
      EXPECT_NEAR(e.curve[2 + 2 * i], e.first[i], 1e-9);
    }
    // The last point has index 78, so its frequency is at 1 + 2 * 78 = 157.
    EXPECT_EQ(e.curve[157], 8000);
    EXPECT_NEAR(e.curve[158], e.last, 1e-9);
    for (int i = 0; i < 79; ++i) EXPECT_NE(e.curve[1 + 2 * i], 6400);
  }
  // Compares pointers: both products must use the same ceiling table, not two equal ones.
  EXPECT_EQ(data.Products[1].OutputCeilingCurve, data.Products[0].OutputCeilingCurve);
  EXPECT_EQ(data.Products[0].InputCurve, model::kInputCurve);
}

}  // namespace
}  // namespace veltaro2
