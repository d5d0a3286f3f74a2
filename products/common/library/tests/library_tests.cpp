// The library, its products and graphs on a real core; the device side on a
// simulated processor behind the HI-PRO component.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "com/errorinfo.h"
#include "internal/graph.h"
#include "internal/library.h"
#include "internal/product.h"
#include "model_test_support.h"
#include "qel/testing/dispatch.h"
#include "simulated_hipro.h"
#include "value_digest.h"

namespace veltaro3 {
namespace {

// A core of the first toolkit generation: ICore only.
class COldCore final : public com::Object<COldCore, ICore> {
 public:
  // The class lists ICore alone, so a query for a later core interface fails, and that is all the
  // tests need of it. The bodies only make the class concrete.
  HRESULT get_Programmers(ICatalog**) override { return E_NOTIMPL; }
  HRESULT get_Libraries(ICatalog**) override { return E_NOTIMPL; }
  HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
  HRESULT CreateMemory(IControllerInfo*, IParameters*, MemoryConstants, IMemory**) override { return E_NOTIMPL; }
  HRESULT CreateControllerInfo(BSTR, INT, IControllerInfo**) override { return E_NOTIMPL; }
  HRESULT CreateParameter(BSTR, LONG, LONG, LONG, ParameterConstants, BSTR, ICreateParameter**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateParameterList(ICreateParameters**) override { return E_NOTIMPL; }
  HRESULT CreateValueList(IValueList**) override { return E_NOTIMPL; }
};

std::string Text(BSTR text) { return com::ToUtf8(text); }
// Works on any interface with a get_Name, so libraries, products and graphs share it. A failed
// call is recorded without ending the test.
template <class I>
std::string NameOf(I* item) {
  com::BStr name;
  EXPECT_EQ(item->get_Name(name.Out()), S_OK);
  return Text(name.Get());
}
// Value lists take a plain zero-based position, unlike the product and graph collections, which
// take a Variant key. An empty list gives an empty vector.
std::vector<double> Values(IValueList* list) {
  std::vector<double> out;
  LONG n = 0;
  list->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    double v = 0;
    list->get_Item(i, &v);
    out.push_back(v);
  }
  return out;
}

// Every test starts with a fresh library that has no core yet. Tests that need products call
// ConnectLibrary themselves, which leaves the unconnected state open to testing.
class LibraryTest : public pal::testing::SimulatedHiProTest {
 protected:
  void SetUp() override {
    SimulatedHiProTest::SetUp();
    library_ = com::Make<CLibrary>();
    ASSERT_TRUE(library_);
  }
  // The library goes first because its products hold references to the core that the base fixture
  // takes down.
  void TearDown() override {
    library_.Reset();
    SimulatedHiProTest::TearDown();
  }
  // A failed ASSERT here leaves this helper only, not the calling test, which then runs on with a
  // library that offers no products.
  void ConnectLibrary() { ASSERT_EQ(library_->SetCoreConnection(Core()), S_OK) << com::TakeErrorDescription(); }
  // The getter succeeds even while there is nothing to offer, so callers have to look at the
  // returned pointer, which is null before a connection and after a failed one.
  com::ComPtr<IProducts> Products() {
    com::ComPtr<IProducts> products;
    EXPECT_EQ(library_->get_Products(products.Out()), S_OK);
    return products;
  }
  // An unknown name is recorded as a failure and gives a null pointer, so a test that goes on to
  // use the product should assert it first.
  com::ComPtr<IProduct> Product(const char16_t* name) {
    com::Variant key = com::Variant::Str(name);
    com::ComPtr<IProduct> product;
    EXPECT_EQ(Products()->get_Item(&key, product.Out()), S_OK) << com::TakeErrorDescription();
    return product;
  }
  // The key may be a position or a name. It is taken by value because get_Item wants a pointer to
  // a Variant it may modify.
  com::ComPtr<IGraph> Graph(IProduct* product, com::Variant key) {
    com::ComPtr<IGraphs> graphs;
    EXPECT_EQ(product->get_Graphs(graphs.Out()), S_OK);
    com::ComPtr<IGraph> graph;
    EXPECT_EQ(graphs->get_Item(&key, graph.Out()), S_OK) << com::TakeErrorDescription();
    return graph;
  }

  com::ComPtr<CLibrary> library_;
};

TEST_F(LibraryTest, IdentityHoldsWithAndWithoutCoreAndProductsWaitForOne) {
  // Run once before and once after the connection. The variables start at -1, which neither
  // expected id equals, so a getter that leaves its output alone is noticed.
  auto identity = [&] {
    SHORT man = -1, id = -1;
    EXPECT_EQ(library_->get_ManID(&man), S_OK);
    EXPECT_EQ(library_->get_LibraryID(&id), S_OK);
    EXPECT_EQ(man, 0);
    EXPECT_EQ(id, 9);
  };
  identity();
  EXPECT_FALSE(Products());
  EXPECT_EQ(library_->get_Products(nullptr), E_POINTER);
  ConnectLibrary();
  identity();
  com::BStr version;
  ASSERT_EQ(library_->get_Version(version.Out()), S_OK);
  EXPECT_EQ(Text(version.Get()), "1.0.11 [2016-11-07 17:50:33]");
  EXPECT_EQ(NameOf(library_.Get()), "VeltaroLibrary3");
}

TEST_F(LibraryTest, CoreWithoutSecondGenerationIsRefused) {
  auto old = com::Make<COldCore>();
  // A core that is too old and no core at all get the same code and the same text, and neither
  // leaves products behind.
  for (ICore* core : {static_cast<ICore*>(old.Get()), static_cast<ICore*>(nullptr)}) {
    EXPECT_EQ(library_->SetCoreConnection(core), MakeHResult(0x800A0005));
    EXPECT_EQ(com::TakeErrorDescription(),
              "This library is not compatible with 1.x versions of the QEL Core Component.");
    EXPECT_FALSE(Products());
  }
}

// A product whose parameters could not be built is not offered: the
// connection reports the failure instead.
TEST_F(LibraryTest, AProductThatCannotBuildItsParametersFailsTheConnection) {
  // This core gets past the compatibility check that stops COldCore and fails later, while the
  // parameters are being built. That is why the expected text is the model's own and not the one
  // about 1.x cores.
  auto core2Only = com::Make<model::testing::CCore2Only>();
  EXPECT_EQ(library_->SetCoreConnection(core2Only.Get()), model::kBadArgument);
  EXPECT_EQ(com::TakeErrorDescription(), com::ToUtf8(model::kCore3RequiredText));
  EXPECT_FALSE(Products());
}

// Whatever allocation fails, the connection either reports it or offers
// products with all their parameters, and nothing is left behind.
TEST_F(LibraryTest, AllocationFailuresAreReportedNeverHalfBuilt) {
  // The first 40 allocations are each made to fail in turn. After that every 211th is taken, from
  // 41 up to 29792, which gives 182 connections in all and keeps the test's running time bearable.
  std::vector<int> points;
  for (int n = 1; n <= 40; ++n) points.push_back(n);
  for (int n = 41; n <= 30000; n += 211) points.push_back(n);
  int succeeded = 0;
  for (int n : points) {
    // Each point gets its own library, so nothing left by one failed connection can help or hinder
    // the next.
    auto library = com::Make<CLibrary>();
    ASSERT_TRUE(library);
    com::testing::FailAllocationAfter(n);
    const HRESULT hr = library->SetCoreConnection(Core());
    // Failing is switched off before anything else runs, so that the checks below do not hit the
    // planned failure themselves.
    com::testing::FailAllocationAfter(0);
    // Clears a pending error text, which would otherwise be picked up by a later check.
    com::TakeErrorDescription();
    com::ComPtr<IProducts> products;
    // Asserted for failed connections too: the getter still answers S_OK, and only the null
    // pointer shows that nothing is offered.
    ASSERT_EQ(library->get_Products(products.Out()), S_OK);
    if (FAILED(hr)) {
      EXPECT_FALSE(products) << n;
      continue;
    }
    ASSERT_TRUE(products) << n;
    ++succeeded;
    LONG count = 0;
    products->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      com::Variant index = com::Variant::I4(i);
      com::ComPtr<IProduct> product;
      ASSERT_EQ(products->get_Item(&index, product.Out()), S_OK);
      com::ComPtr<IParameters> internal, external;
      product->get_IntParameters(internal.Out());
      product->get_ExtParameters(external.Out());
      EXPECT_TRUE(internal && external) << n;
    }
  }
  // The last points lie beyond every allocation of a connection.
  EXPECT_GT(succeeded, 0);
}

TEST_F(LibraryTest, ProductsAreFoundByTruncatedPositionOrExactName) {
  ConnectLibrary();
  auto products = Products();
  ASSERT_TRUE(products);
  LONG count = 0;
  ASSERT_EQ(products->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  struct Case {
    com::Variant key;
    HRESULT hr;
    std::string found;  // the product's name, or the error text
  };
  // A number is cut toward zero before the range check: 1.9 becomes 1 and finds the second
  // product, -0.5 becomes 0 and finds the first, while -1 stays -1 and is out of bounds, as is 2
  // with two products. Names are compared with case. A Boolean is neither position nor name and is
  // refused with another code and no text.
  const Case cases[] = {
      {com::Variant::R8(1.9), S_OK, "Orvia2_RCB_T2"},
      {com::Variant::R8(-0.5), S_OK, "Orvia2_RCB_T1"},
      {com::Variant::I4(0), S_OK, "Orvia2_RCB_T1"},
      {com::Variant::R8(-1), E_FAIL, "Index out of bounds."},
      {com::Variant::I4(2), E_FAIL, "Index out of bounds."},
      {com::Variant::Str(u"Orvia2_RCB_T2"), S_OK, "Orvia2_RCB_T2"},
      {com::Variant::Str(u"orvia2_rcb_t1"), E_FAIL, "Element not found."},
      {com::Variant::Str(u""), E_FAIL, "Element not found."},
      {com::Variant::Bool(true), MakeHResult(0x800A0005), ""},
  };
  for (const Case& c : cases) {
    com::ComPtr<IProduct> product;
    // The case is const and get_Item takes a non-const pointer, so the key is copied.
    com::Variant key = c.key;
    EXPECT_EQ(products->get_Item(&key, product.Out()), c.hr) << c.found;
    // A failed lookup leaves the pointer null, and the expected string is then compared with the
    // error text instead of a name.
    EXPECT_EQ(product ? NameOf(product.Get()) : com::TakeErrorDescription(), c.found);
  }
}

TEST_F(LibraryTest, ProductsAnswerTheirFixedValues) {
  ConnectLibrary();
  for (const char16_t* name : {u"Orvia2_RCB_T1", u"Orvia2_RCB_T2"}) {
    auto product = Product(name);
    ASSERT_TRUE(product);
    // Preset to the opposite of the expected answer, so that a getter which writes nothing fails
    // the test. The loop over the two flag getters below does the same.
    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_EQ(product.As<ITempraProduct>()->InTrimmerMode(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    auto corsive = product.As<ICorsiveProduct9>();
    ASSERT_TRUE(corsive);
    INT value = -1;
    EXPECT_EQ(corsive->get_HybridVal(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(corsive->get_SampFreqIndex(&value), S_OK);
    EXPECT_EQ(value, 0);
    auto product2 = product.As<IProduct2>();
    LONG channels = 0;
    EXPECT_EQ(product2->get_NumChannels(&channels), S_OK);
    EXPECT_EQ(channels, 8);
    com::BStr map;
    ASSERT_EQ(product2->get_ParameterMap(map.Out()), S_OK);
    // A null BSTR also has length 0, so the pointer is checked separately: the map must be a real
    // string that happens to be empty.
    ASSERT_NE(map.Get(), nullptr);
    EXPECT_EQ(SysStringLen(map.Get()), 0u);
    // Both getters share a signature, so they are called through member pointers on the same
    // product.
    for (auto getter : {&IProduct::get_IsAcoustic, &IProduct::get_HasWDRC}) {
      flag = VARIANT_FALSE;
      EXPECT_EQ((product.Get()->*getter)(&flag), S_OK);
      EXPECT_EQ(flag, VARIANT_TRUE);
    }
    com::BStr hybrid;
    ASSERT_EQ(product->get_Hybrid(hybrid.Out()), S_OK);
    EXPECT_EQ(Text(hybrid.Get()), "HX912_S01_PAL");
    com::ComPtr<IParameters> internal, external;
    ASSERT_EQ(product->get_IntParameters(internal.Out()), S_OK);
    ASSERT_EQ(product->get_ExtParameters(external.Out()), S_OK);
    LONG n = 0;
    internal->get_Count(&n);
    EXPECT_EQ(n, model::kInternalParamCount);
    external->get_Count(&n);
    EXPECT_EQ(n, model::kControllerParamCount);
    // Other platform families' interfaces are not this product's.
    EXPECT_FALSE(product.As<IBinelProduct>());
    // The product answers the newest interface of each family it supports, which is how a caller
    // finds out what it can do.
    EXPECT_TRUE(product.As<ITempraProduct4>());
    EXPECT_TRUE(product.As<IOrselProduct>());
  }
  double maxOutput = 0, maxGain = 0;
  auto second = Product(u"Orvia2_RCB_T2").As<IProduct2>();
  second->get_MaxOutput(&maxOutput);
  second->get_MaxGain(&maxGain);
  // Exact comparison is right here, since the getters hand out the data set's constants without
  // any arithmetic.
  EXPECT_EQ(maxOutput, 133.16);
  EXPECT_EQ(maxGain, 76.5);
}

TEST_F(LibraryTest, GraphsInOrderWithTheirKeyPoints) {
  ConnectLibrary();
  auto product = Product(u"Orvia2_RCB_T1");
  com::ComPtr<IGraphs> graphs;
  ASSERT_EQ(product->get_Graphs(graphs.Out()), S_OK);
  LONG count = 0;
  graphs->get_Count(&count);
  ASSERT_EQ(count, 4);
  const char* names[] = {"System", "PolarPlot", "LivePolarPlot", "NoiseShaping"};
  for (LONG i = 0; i < count; ++i) EXPECT_EQ(NameOf(Graph(product.Get(), com::Variant::I4(i)).Get()), names[i]);

  auto system = Graph(product.Get(), com::Variant::Str(u"System"));
  // Position and name must lead to the very same object, not to two equal graphs. Otherwise a
  // graph prepared under one key would be unprepared under the other.
  EXPECT_EQ(system.Get(), Graph(product.Get(), com::Variant::I4(0)).Get());
  com::ComPtr<IValueList> frequencies, levels;
  ASSERT_EQ(system->get_KeyFrequencies(frequencies.Out()), S_OK);
  ASSERT_EQ(system->get_KeyInputLevels(levels.Out()), S_OK);
  EXPECT_EQ(Values(frequencies.Get()), (std::vector<double>{200, 500, 2000, 6000}));
  EXPECT_EQ(Values(levels.Get()), (std::vector<double>{40, 60, 80, 100}));
  SHORT channels = 0;
  system->get_ChannelCount(&channels);
  EXPECT_EQ(channels, 1);

  auto polar = Graph(product.Get(), com::Variant::Str(u"PolarPlot"));
  ASSERT_EQ(polar->get_KeyFrequencies(frequencies.Out()), S_OK);
  ASSERT_EQ(polar->get_KeyInputLevels(levels.Out()), S_OK);
  EXPECT_EQ(Values(frequencies.Get()), (std::vector<double>{1000}));
  // The polar plot has a key frequency but no key input levels. The list object itself is still
  // delivered and is merely empty.
  EXPECT_TRUE(Values(levels.Get()).empty());

  com::Variant missing = com::Variant::Str(u"Response");
  com::ComPtr<IGraph> none;
  EXPECT_EQ(graphs->get_Item(&missing, none.Out()), E_FAIL);
  EXPECT_EQ(com::TakeErrorDescription(), "Element not found.");
}

TEST_F(LibraryTest, SystemGraphFollowsTheGainAndFailsCleanlyOnceItsProductIsGone) {
  ConnectLibrary();
  auto product = Product(u"Orvia2_RCB_T1");
  auto graph = Graph(product.Get(), com::Variant::I4(0));
  // Prepare comes before every point because that is when the graph reads the product's
  // parameters. Without it a changed gain would not show in CalcPoint.
  auto point = [&] {
    double value = 0;
    EXPECT_EQ(graph->Prepare(), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(graph->CalcPoint(60, 1000, 0, &value), S_OK) << com::TakeErrorDescription();
    return value;
  };
  const double before = point();
  com::ComPtr<IParameters> params;
  ASSERT_EQ(product->get_IntParameters(params.Out()), S_OK);
  com::Variant key = com::Variant::Str(u"LLGAIN3");
  com::ComPtr<IParameter> gain;
  ASSERT_EQ(params->get_Item(&key, gain.Out()), S_OK);
  LONG value = 0;
  gain->get_Value(&value);
  ASSERT_EQ(gain->put_Value(value + 6), S_OK);
  EXPECT_NE(point(), before);

  // Everything that could keep the product alive is let go, so that the graph is the only object
  // still held. The graph must not own its product, or the calls below would still succeed.
  gain.Reset();
  params.Reset();
  product.Reset();
  library_.Reset();  // the last reference to the product went with the library
  double result = 0;
  EXPECT_EQ(graph->Prepare(), kGraphError);
  EXPECT_EQ(com::TakeErrorDescription(), "The graph's product has been released.");
  // The graph was prepared successfully earlier, yet a point is refused as well: it does not
  // answer from what it computed while the product was alive.
  EXPECT_EQ(graph->CalcPoint(60, 1000, 0, &result), kGraphError);
}

// The wideband gain is part of the drawn response: a step of it moves every
// point below the output limits by the step, and the same total gain of each
// channel, split otherwise between the two, draws the same curve.
TEST_F(LibraryTest, SystemGraphMovesWithTheWidebandGain) {
  ConnectLibrary();
  auto product = Product(u"Orvia2_RCB_T1");
  auto graph = Graph(product.Get(), com::Variant::I4(0));
  com::ComPtr<IParameters> params;
  ASSERT_EQ(product->get_IntParameters(params.Out()), S_OK);
  auto item = [&](const std::u16string& name) {
    com::Variant key = com::Variant::Str(name.c_str());
    com::ComPtr<IParameter> p;
    EXPECT_EQ(params->get_Item(&key, p.Out()), S_OK) << com::ToUtf8(name.c_str());
    return p;
  };
  auto step = [&](const std::u16string& name, LONG delta) {
    auto p = item(name);
    LONG value = 0;
    p->get_Value(&value);
    ASSERT_EQ(p->put_Value(value + delta), S_OK) << com::TakeErrorDescription();
  };
  // Eight points, four frequencies on each of two channels, always in the same order, so two
  // curves can be compared index by index. Each call prepares the graph again and so sees the
  // current parameters.
  auto curve = [&] {
    EXPECT_EQ(graph->Prepare(), S_OK) << com::TakeErrorDescription();
    std::vector<double> values;
    for (int chan : {0, 1})
      for (double f : {250.0, 1000.0, 2500.0, 6000.0}) {
        double v = 0;
        EXPECT_EQ(graph->CalcPoint(40, f, chan, &v), S_OK) << com::TakeErrorDescription();
        values.push_back(v);
      }
    return values;
  };
  auto wideband = item(u"WidebandGain");
  LONG lo = 0, value = 0;
  wideband->get_Min(&lo);
  wideband->get_Value(&value);
  // The later step takes the wideband gain down by 3 from its stored value, so there has to be
  // room for that above the minimum.
  ASSERT_GT(value - lo, 3);
  ASSERT_EQ(wideband->put_Value(lo), S_OK);
  std::vector<double> before = curve();
  // Climbs from the minimum back to the stored value, one step at a time, and expects 2 dB at
  // every point for each. Afterwards the parameter stands where it began and the last curve in
  // before belongs to that setting.
  for (LONG v = lo + 1; v <= value; ++v) {
    ASSERT_EQ(wideband->put_Value(v), S_OK);
    const std::vector<double> after = curve();
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i] - before[i], 2.0, 1e-9) << v << " " << i;
    // Each step is measured against the one before it, so a single wrong step is reported by its
    // own value and does not spoil the rest.
    before = after;
  }

  // Three wideband steps take away 6 dB, and three steps of each of the eight channel gains have
  // to give exactly that back for the curve to stay the same.
  step(u"WidebandGain", -3);
  for (char16_t c = u'1'; c <= u'8'; ++c) step(std::u16string(u"LLGAIN") + c, 3);
  const std::vector<double> split = curve();
  for (std::size_t i = 0; i < split.size(); ++i) EXPECT_NEAR(split[i], before[i], 1e-9) << i;
}

// The device's own volume control sets the level only when it has no
// external one: then the response at 1 kHz falls with the control, else it
// stays where the control's top leaves it.
TEST_F(LibraryTest, SystemGraphTakesTheVolumeControlWithoutAnExternalOne) {
  ConnectLibrary();
  auto product = Product(u"Orvia2_RCB_T1");
  auto graph = Graph(product.Get(), com::Variant::I4(0));
  com::ComPtr<IParameters> ints, exts;
  ASSERT_EQ(product->get_IntParameters(ints.Out()), S_OK);
  ASSERT_EQ(product->get_ExtParameters(exts.Out()), S_OK);
  auto item = [](IParameters* list, const char16_t* name) {
    com::Variant key = com::Variant::Str(name);
    com::ComPtr<IParameter> p;
    EXPECT_EQ(list->get_Item(&key, p.Out()), S_OK) << com::ToUtf8(name);
    return p;
  };
  auto vc = item(ints.Get(), u"VC"), extVC = item(exts.Get(), u"ExtVC");
  ASSERT_TRUE(vc && extVC);
  com::ComPtr<IValueList> list;
  ASSERT_EQ(vc->get_List(list.Out()), S_OK);
  const std::vector<double> dbs = Values(list.Get());
  // Exact matching against 0.0 and -20.0 works only because the list holds these values as they
  // stand. The asserts below catch a list without them before the iterators are used.
  const auto top = std::find(dbs.begin(), dbs.end(), 0.0), low = std::find(dbs.begin(), dbs.end(), -20.0);
  ASSERT_NE(top, dbs.end());
  ASSERT_NE(low, dbs.end());
  // The parameter's value is a position in its list, not a level in dB, so the iterator's distance
  // from the beginning is what gets put.
  auto point = [&](LONG external, std::vector<double>::const_iterator at) {
    EXPECT_EQ(extVC->put_Value(external), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(vc->put_Value(static_cast<LONG>(at - dbs.begin())), S_OK) << com::TakeErrorDescription();
    double value = 0;
    EXPECT_EQ(graph->Prepare(), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(graph->CalcPoint(60, 1000, 0, &value), S_OK) << com::TakeErrorDescription();
    return value;
  };
  struct Case {
    LONG external;
    double fall;
  } const cases[] = {{0, 20.0}, {1, 0.0}};
  // Taken once without an external control and used as the reference for both cases, which shows
  // that at the top of the control the two ways agree.
  const double atTop = point(0, top);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.external);
    EXPECT_NEAR(point(c.external, top), atTop, 1e-9);
    EXPECT_NEAR(point(c.external, top) - point(c.external, low), c.fall, 1e-9);
  }
}

// Both products' system graphs, pinned bit for bit in the order the fitting
// screen asks for them (four input-output curves, three response curves) for
// their stored settings and two changed ones, each prepared on the same graph.
// The pins hold for the chip's way of computing each point; the graph itself
// answers within a hair of it.
TEST_F(LibraryTest, SystemGraphPointsKeepTheirValues) {
  ConnectLibrary();
  struct Step {
    const char16_t* name;
    LONG delta;
  };
  struct Case {
    const char16_t* product;
    uint64_t digests[3];
  };
  // The changes add up, because nothing is put back between states: the third state still carries
  // those of the second. Digests therefore depend on the order of these entries. The first state
  // has no changes and pins the stored settings.
  const std::vector<Step> changes[3] = {
      {}, {{u"LLGAIN1", 6}, {u"CR2", 2}, {u"LTH3", -3}}, {{u"AGCO", -4}, {u"SQUELCH1", 5}, {u"LLGAIN4", -8}}};
  const Case cases[] = {{u"Orvia2_RCB_T1", {0xd866023d91fb194full, 0xd7067a4713f40138ull, 0xa67c02ae8c373441ull}},
                        {u"Orvia2_RCB_T2", {0x055c205676057401ull, 0x5e456062d655f056ull, 0x8224496dca8ee667ull}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(com::ToUtf8(c.product));
    auto product = Product(c.product);
    auto graph = Graph(product.Get(), com::Variant::I4(0));
    // Neither cast is checked at run time. They hold because the library's products derive from
    // CProductBase, whose CreateGraphModel is not reachable through an interface.
    auto* base = static_cast<CProductBase*>(static_cast<IProductWithUtilities5*>(product.Get()));
    std::unique_ptr<model::CGraphModelRef> chipWay;
    // A separate model owned by the test. Switching it to the chip's way leaves the graph's own
    // model as it is, so the two can be compared at every point.
    ASSERT_EQ(base->CreateGraphModel(0, &chipWay), S_OK) << com::TakeErrorDescription();
    chipWay->UseChipWay();
    com::ComPtr<IParameters> params;
    ASSERT_EQ(product->get_IntParameters(params.Out()), S_OK);
    for (int state = 0; state < 3; ++state) {
      for (const Step& step : changes[state]) {
        com::Variant key = com::Variant::Str(step.name);
        com::ComPtr<IParameter> p;
        ASSERT_EQ(params->get_Item(&key, p.Out()), S_OK) << com::ToUtf8(step.name);
        LONG value = 0, lo = 0, hi = 0;
        p->get_Value(&value);
        p->get_Min(&lo);
        p->get_Max(&hi);
        // Clamped so that a change which would leave the parameter's range lands on the limit
        // instead of being refused. A pinned state may thus differ from the stored value by less
        // than the listed delta.
        ASSERT_EQ(p->put_Value(std::clamp(value + step.delta, lo, hi)), S_OK) << com::TakeErrorDescription();
      }
      ASSERT_EQ(graph->Prepare(), S_OK) << com::TakeErrorDescription();
      // The model takes its settings as a record and does not read the parameters itself. The
      // record is filled after the changes and with none in between, so graph and model work from
      // the same state.
      model::ProductParams record;
      ASSERT_EQ(ProductBaseGraphs::FillRecord(*base, record), S_OK) << com::TakeErrorDescription();
      ASSERT_EQ(chipWay->Prepare(record), S_OK) << com::TakeErrorDescription();
      std::vector<double> values, kept;
      // Asks both for the same point. The chip's answer goes into the digest and the graph's is
      // held back for the tolerance check.
      auto point = [&](double level, double f) {
        double v = 0;
        EXPECT_EQ(chipWay->CalcPoint(level, f, 0, &v), S_OK) << com::TakeErrorDescription();
        values.push_back(v);
        EXPECT_EQ(graph->CalcPoint(level, f, 0, &v), S_OK) << com::TakeErrorDescription();
        kept.push_back(v);
      };
      // Four frequencies at 81 levels give 324 points, and the three response curves of 316
      // frequencies each add 948, so a digest covers 1272 values. Their order is part of it, so
      // swapping loops would change every pin.
      for (double f : {350.0, 1200.0, 2500.0, 4500.0})
        for (int level = 30; level <= 110; ++level) point(level, f);
      for (double level : {40.0, 65.0, 90.0})
        for (int f = 125; f <= 8000; f += 25) point(level, f);
      const uint64_t digest = pal::testing::ValueDigest(values);
      // The message prints the digest found in hexadecimal, the form in which the pins above are
      // written.
      EXPECT_EQ(digest, c.digests[state]) << "state " << state << std::hex << " 0x" << digest;
      // ASSERT stops at the first point that is off, where a general shift would otherwise fill
      // the log with every one of them.
      for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_NEAR(kept[i], values[i], 1e-6) << "state " << state << " point " << i;
    }
  }
}

TEST_F(LibraryTest, FeatureCompatibilityFollowsTheChipVersion) {
  ConnectLibrary();
  auto corsive = Product(u"Orvia2_RCB_T1").As<ICorsiveProduct2>();
  VARIANT_BOOL compatible = VARIANT_TRUE;
  // Out of range: no device access at all.
  EXPECT_EQ(corsive->IsFeatureCompatible(5, nullptr, fLeft, &compatible), S_OK);
  EXPECT_EQ(compatible, VARIANT_FALSE);
  EXPECT_EQ(corsive->IsFeatureCompatible(-1, nullptr, fLeft, &compatible), S_OK);

  struct Case {
    std::array<int, 3> version;
    VARIANT_BOOL feature4;
  };
  // Feature 4 begins with version 1.0.5. The last row shows that the numbers are compared from the
  // left: 1.1.0 has it although its final 0 is below 5.
  const Case cases[] = {{{1, 0, 4}, VARIANT_FALSE}, {{1, 0, 5}, VARIANT_TRUE}, {{1, 1, 0}, VARIANT_TRUE}};
  for (const Case& c : cases) {
    sim::ProcessorDescription description;
    description.chipVersion = c.version;
    // Each round puts a processor of another version in place and connects again, while the
    // product stays the same one throughout. Its answer must therefore follow the device at hand
    // and not an earlier reading.
    Attach(fLeft, description);
    Connect(fLeft);
    // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so the difference is the opposite of the expected
    // answer: -1 - 0 gives true and -1 - (-1) gives false. An output that is not written then
    // fails the comparison.
    compatible = VARIANT_TRUE - c.feature4;
    ASSERT_EQ(corsive->IsFeatureCompatible(4, Programmer(), fLeft, &compatible), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(compatible, c.feature4) << c.version[0] << "." << c.version[1] << "." << c.version[2];
    ASSERT_EQ(corsive->IsFeatureCompatible(0, Programmer(), fLeft, &compatible), S_OK);
    EXPECT_EQ(compatible, VARIANT_TRUE);
  }

  // A failed read answers false with the read's failure.
  wire_->Detach(fLeft);
  // Set to true beforehand, so the false below proves that the output is written even though the
  // call fails.
  compatible = VARIANT_TRUE;
  EXPECT_TRUE(FAILED(corsive->IsFeatureCompatible(4, Programmer(), fLeft, &compatible)));
  EXPECT_EQ(compatible, VARIANT_FALSE);
}

TEST_F(LibraryTest, ControllerMemoryIsTheUntrackedProgramMemory) {
  ConnectLibrary();
  auto product = Product(u"Orvia2_RCB_T1").As<IProduct2>();
  com::ComPtr<IMemory> a, b;
  ASSERT_EQ(product->get_ControllerMemory(a.Out()), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(product->GetControllerMemoryEx(fROM, fResistor, nullptr, b.Out()), S_OK);
  // The request list belongs to IMemory2, so the memory is queried for it first. Only the number
  // of requests is compared, not their content.
  auto requests = [](IMemory* memory) {
    com::ComPtr<IRequests> list;
    EXPECT_EQ(com::ComPtr<IMemory>(memory).As<IMemory2>()->get_Requests(list.Out()), S_OK);
    LONG n = 0;
    list->get_Count(&n);
    return n;
  };
  // Rules out two empty memories, for which the equality below would hold without saying anything.
  EXPECT_GT(requests(a.Get()), 0);
  EXPECT_EQ(requests(a.Get()), requests(b.Get()));
}

TEST_F(LibraryTest, LibraryAndProductAnswerThroughIDispatch) {
  ConnectLibrary();
  // The value must arrive as VT_I2 because the getter's output is a SHORT. Script clients see this
  // type, so widening it would be visible to them.
  auto manId = qel::testing::Get(static_cast<ILibrary2*>(library_.Get()), u"ManID");
  ASSERT_EQ(manId.hr, S_OK);
  EXPECT_EQ(manId.value.vt, VT_I2);
  auto product = Product(u"Orvia2_RCB_T1");
  auto channels = qel::testing::Get(product.Get(), u"NumChannels");
  ASSERT_EQ(channels.hr, S_OK);
  EXPECT_EQ(channels.value.lVal, 8);
  // GetFull's type may be left out.
  auto full = qel::testing::Method(product.Get(), u"GetFull", {qel::testing::Missing()});
  ASSERT_EQ(full.hr, S_OK) << full.error;
  EXPECT_TRUE(full.value.vt == VT_DISPATCH || full.value.vt == VT_UNKNOWN);
}

// No shipped parameter is trimmer compatible: the LUTs stay empty and the
// four trimmers have no positions, so the table lists nothing.
TEST_F(LibraryTest, TrimmerMembersWorkOnAProductWithoutTrimmerParameters) {
  ConnectLibrary();
  auto tempra = Product(u"Orvia2_RCB_T1").As<ITempraProduct>();
  ASSERT_EQ(tempra->InitializeLUTs(), S_OK);
  EXPECT_EQ(tempra->AddLUTs(-1), S_OK);
  EXPECT_EQ(tempra->AddLUTs(0), S_OK);
  // Room for 102 words is offered, but the call reports just the 16 it has. The buffer starts as
  // zeros, so the check below covers the unused rest as well as the words delivered.
  LONG words[102] = {};
  LONG actual = -1;
  ASSERT_EQ(tempra->GetTrimmerDefinitions(102, words, &actual), S_OK);
  EXPECT_EQ(actual, 16);
  EXPECT_TRUE(std::all_of(std::begin(words), std::end(words), [](LONG w) { return w == 0; }));
  // Both calls are given no programmer and still succeed, which shows that without trimmer
  // parameters they do not need the device.
  EXPECT_EQ(tempra->VerifyTrimmerAssignments(nullptr, fLeft), S_OK);
  EXPECT_EQ(tempra->ReadTrimmerAssignments(nullptr, fLeft, VARIANT_TRUE), S_OK);

  // Programming writes the words in use of both tables and marks the part.
  sim::KC101Chip& chip = Attach(fLeft, {});
  Connect(fLeft);
  ASSERT_EQ(tempra->ProgramTrimmerAssignments(Programmer(), fLeft, VARIANT_FALSE), S_OK) << com::TakeErrorDescription();
  // The counts are taken from the simulated chip, not from the product, so they show what really
  // arrived. The 16 words of table 0 equal the count reported by GetTrimmerDefinitions above.
  EXPECT_EQ(chip.TableWordsTaken(1), 146);
  EXPECT_EQ(chip.TableWordsTaken(0), 16);
  // Starts as false, so the true below can only come from the call, made after programming has
  // marked the part.
  VARIANT_BOOL configured = VARIANT_FALSE;
  ASSERT_EQ(tempra->IsConfigured(Programmer(), fLeft, &configured), S_OK);
  EXPECT_EQ(configured, VARIANT_TRUE);
}

}  // namespace
}  // namespace veltaro3
