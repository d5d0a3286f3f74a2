// The report on the product library's own products, taken from the catalog.
#include <gtest/gtest.h>

#include "qel/library.h"
#include "qel/testing/servers.h"
#include "report_fixture.h"
#include "report_painter.h"

namespace fitting::report::testing {
namespace {

// Holds the library and its core next to the scripted fixture, so that real products can stand in
// the fitting state.
class CatalogReportTest : public ReportTest {
 protected:
  // Everything that refers to the library's objects is released first, then COM may unload the
  // servers. The base class follows last, as it removes the store and checks the object count.
  void TearDown() override {
    st.SideProducts = {};
    library_.Reset();
    core_.Reset();
    CoFreeUnusedLibraries();
    ReportTest::TearDown();
  }
  // An id that is not found fails the test and returns null; the caller must check before use.
  com::ComPtr<IProduct2> Product(LONG id) {
    com::ComPtr<IProducts> products;
    EXPECT_EQ(library_->get_Products(products.Out()), S_OK);
    com::Variant key = com::Variant::I4(id);
    com::ComPtr<IProduct> product;
    EXPECT_EQ(products->get_Item(&key, product.Out()), S_OK) << com::TakeErrorDescription();
    return product ? product.As<IProduct2>() : nullptr;
  }
  // The working values are the product's own, in every memory.
  void FromProduct(int side, IProduct2* product) {
    // The values are stored by position in the product's list, not by parameter id. A failed
    // ASSERT leaves only this helper, not the test that called it.
    com::ComPtr<IParameters> params;
    ASSERT_EQ(product->get_IntParameters(params.Out()), S_OK);
    LONG count = 0;
    params->get_Count(&count);
    for (LONG j = 0; j < count; ++j) {
      com::Variant at = com::Variant::I4(j);
      com::ComPtr<IParameter> p;
      ASSERT_EQ(params->get_Item(&at, p.Out()), S_OK);
      LONG v = 0;
      p->get_Value(&v);
      for (auto& row : st.WorkParams[side]) row[j] = v;
    }
  }

  // Declared first, so it is destroyed after the two pointers below.
  com::testing::TempRegistry registry_;
  com::ComPtr<ICore> core_;
  com::ComPtr<ILibrary> library_;
};

// Circuits 52 and 53 both belong to the HX910 family, so both sides use its 103 rows. The left
// side has two memories and the right four, which makes the later memory columns differ.
TEST_F(CatalogReportTest, BothSidesOnTheLibrarysProducts) {
  qel::testing::RegisterServers({QEL_SERVER_PATH, VELTARO3_SERVER_PATH});
  qel::testing::AllowAnyLocation();
  library_ = qel::testing::FromCatalog<ILibrary>(qel::testing::Catalog::kLibraries, u"VeltaroLibrary3", &core_);
  ASSERT_TRUE(library_);
  for (int side = 0; side < 2; ++side) {
    auto product = Product(side);
    ASSERT_TRUE(product);
    FromProduct(side, product.Get());
    Side(side, 52 + side, side == 0 ? 2 : 4, product.As<IDispatch>());
  }
  const ReportModel m = Build();
  EXPECT_TRUE(m.page2);
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    const ReportSide& s = m.sides[side];
    const char letter = side == 0 ? 'L' : 'R';
    // Memory and row both count from 1: memory 2, row 1 on the left is "C21L".
    auto cell = [&](int memory, int row) {
      return m.Field("C" + std::to_string(memory) + std::to_string(row) + letter);
    };
    EXPECT_EQ(s.rowLabels[1].caption, "L106");  // wide-band gain
    EXPECT_FALSE(cell(1, 1).empty());
    EXPECT_EQ(cell(2, 1), cell(1, 1));
    EXPECT_EQ(cell(3, 1).empty(), side == 0);  // two memories on the left, four on the right
    EXPECT_EQ(cell(4, 1).empty(), side == 0);
    EXPECT_EQ(s.memoryHeaders[3].enabled, side == 1);
    // The four ext rows close the table whatever the product's int parameters.
    int last = 0;
    // Finds the last row with a caption, since the number of filled rows depends on the product.
    // The ext labels end in the order 396, 572, 395, 394, so last - 3 must be 396.
    for (int r = 1; r <= 103; ++r)
      if (!s.rowLabels[r].caption.empty()) last = r;
    ASSERT_GE(last, 4);
    EXPECT_EQ(s.rowLabels[last - 3].caption, "L396");
    EXPECT_EQ(s.rowLabels[last].caption, "L394");
    EXPECT_FALSE(s.rowLabels[104].enabled);
    EXPECT_EQ(st.ParamIndexMap[side][321], 162);  // rebuilt from the product
  }
  EXPECT_EQ(ReportPageCount(m), 2);
  EXPECT_EQ(RenderReportPages(m, 0.5).size(), 2u);
}

}  // namespace
}  // namespace fitting::report::testing
