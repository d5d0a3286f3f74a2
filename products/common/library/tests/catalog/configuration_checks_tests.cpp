// VeltaroLibrary3 as the fitting program takes it from the catalog: a product
// the memory lay-out refuses is refused by each of its graphs too, with the
// same message, so that nothing is shown that cannot be burned.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "com/errorinfo.h"
#include "qel/library.h"
#include "qel/testing/servers.h"

namespace veltaro3 {
namespace {

// One refused setting. The values are put together on top of the product's stored settings, and
// the message has to match the reported error text exactly, tag included.
struct RefusedRecord {
  const char* what;
  std::vector<std::pair<const char16_t*, LONG>> values;  // by parameter name
  const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the short description
// when a case fails. It therefore has to stay in the namespace of RefusedRecord.
void PrintTo(const RefusedRecord& c, std::ostream* out) { *out << c.what; }

const RefusedRecord kRefused[] = {
    // 437.5 Hz and 687.5 Hz.
    {"crossovers 250 Hz apart",
     {{u"CF1", 1}, {u"CF2", 0}, {u"CF3", 0}},
     "The crossover frequencies must be at least 375Hz apart. [TAVPL]"},
    // 40 dB under an expansion knee of 48 dB.
    {"lower threshold under the squelch threshold",
     {{u"LTH2", 0}, {u"SQUELCH2", 14}, {u"SQRATIO2", 1}},
     "channel 2: The lower threshold must be greater than the squelch threshold. [TAVPL]"},
};

class CatalogChecksTest : public ::testing::TestWithParam<RefusedRecord> {
 protected:
  // Both servers are registered before the catalog is asked, since the library is looked up there
  // by name rather than constructed directly. The first product and all its graphs are then kept
  // for the test body.
  void SetUp() override {
    qel::testing::RegisterServers({QEL_SERVER_PATH, VELTARO3_SERVER_PATH});
    qel::testing::AllowAnyLocation();
    library_ = qel::testing::FromCatalog<ILibrary>(qel::testing::Catalog::kLibraries, u"VeltaroLibrary3", &core_);
    ASSERT_TRUE(library_);
    com::ComPtr<IProducts> products;
    ASSERT_EQ(library_->get_Products(products.Out()), S_OK);
    com::Variant first = com::Variant::I4(0);
    com::ComPtr<IProduct> product;
    ASSERT_EQ(products->get_Item(&first, product.Out()), S_OK) << com::TakeErrorDescription();
    product_ = product.As<IProduct2>();
    ASSERT_TRUE(product_);
    ASSERT_EQ(product_->get_IntParameters(params_.Out()), S_OK);
    com::ComPtr<IGraphs> graphs;
    ASSERT_EQ(product_->get_Graphs(graphs.Out()), S_OK);
    LONG n = 0;
    ASSERT_EQ(graphs->get_Count(&n), S_OK);
    for (LONG i = 0; i < n; ++i) {
      com::Variant at = com::Variant::I4(i);
      com::ComPtr<IGraph> graph;
      ASSERT_EQ(graphs->get_Item(&at, graph.Out()), S_OK) << com::TakeErrorDescription();
      graphs_.push_back(graph);
    }
    // With fewer than two graphs, the claim that each graph refuses the product would hardly be
    // tested.
    ASSERT_GE(graphs_.size(), 2u);
  }
  // Every held reference is dropped before the unused servers are unloaded and the objects
  // counted. A pointer added to the fixture must be reset here too, or the final check sees its
  // object as a leftover.
  void TearDown() override {
    graphs_.clear();
    params_.Reset();
    product_.Reset();
    library_.Reset();
    core_.Reset();
    CoFreeUnusedLibraries();
    qel::testing::ExpectNoObjectsLeft();
  }
  com::ComPtr<IParameter> Param(const char16_t* name) {
    com::Variant key = com::Variant::Str(name);
    com::ComPtr<IParameter> p;
    EXPECT_EQ(params_->get_Item(&key, p.Out()), S_OK) << com::ToUtf8(name);
    return p;
  }
  // What each graph's preparation answers, and what the memory write does.
  std::vector<std::pair<HRESULT, std::string>> Prepared() {
    // The error text is taken right after the failing call, because the next failing graph would
    // replace it. A success is paired with an empty text, so whole vectors can be compared at
    // once.
    std::vector<std::pair<HRESULT, std::string>> answers;
    for (const auto& graph : graphs_) {
      const HRESULT hr = graph->Prepare();
      answers.emplace_back(hr, FAILED(hr) ? com::TakeErrorDescription() : std::string());
    }
    return answers;
  }
  // Asks for the memory image only: no programmer is involved, so no device is written. The image
  // is released on return, and just the result and its error text are kept.
  std::pair<HRESULT, std::string> Written() {
    com::ComPtr<IMemory> memory;
    const HRESULT hr = product_->GetControllerMemoryEx(fROM, fResistor, nullptr, memory.Out());
    return {hr, FAILED(hr) ? com::TakeErrorDescription() : std::string()};
  }

  // Declared first, so it exists before SetUp registers the servers and is destroyed after all the
  // pointers below.
  com::testing::TempRegistry registry_;
  com::ComPtr<ICore> core_;
  com::ComPtr<ILibrary> library_;
  com::ComPtr<IProduct2> product_;
  com::ComPtr<IParameters> params_;
  std::vector<com::ComPtr<IGraph>> graphs_;
};

TEST_P(CatalogChecksTest, EachGraphRefusesWhatTheMemoryWriteRefuses) {
  const RefusedRecord& c = GetParam();
  const std::pair<HRESULT, std::string> accepted{S_OK, ""};
  const std::vector everyAccepted(graphs_.size(), accepted);
  // The untouched product must pass on both paths first, otherwise a later refusal could not be
  // put down to the changed values.
  ASSERT_EQ(Prepared(), everyAccepted);
  ASSERT_EQ(Written(), accepted);
  std::vector<std::pair<com::ComPtr<IParameter>, LONG>> kept;
  for (const auto& [name, value] : c.values) {
    auto p = Param(name);
    ASSERT_TRUE(p);
    LONG old = 0;
    ASSERT_EQ(p->get_Value(&old), S_OK);
    // The old value is stored before the new one is put, so the loop at the end can restore every
    // parameter that was changed.
    kept.emplace_back(p, old);
    ASSERT_EQ(p->put_Value(value), S_OK) << com::TakeErrorDescription();
  }
  // A single expected pair serves the memory write and every graph, which is how the test shows
  // that code and message are the same on both paths.
  const std::pair<HRESULT, std::string> refused{MakeHResult(0x800405E8), c.message};
  EXPECT_EQ(Written(), refused);
  EXPECT_EQ(Prepared(), std::vector(graphs_.size(), refused));
  // Put back, the product is drawn and written again.
  for (auto& [p, old] : kept) ASSERT_EQ(p->put_Value(old), S_OK);
  EXPECT_EQ(Prepared(), everyAccepted);
  EXPECT_EQ(Written(), accepted);
}

INSTANTIATE_TEST_SUITE_P(Refused, CatalogChecksTest, ::testing::ValuesIn(kRefused));

}  // namespace
}  // namespace veltaro3
