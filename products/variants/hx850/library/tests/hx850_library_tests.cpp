// The HX850 libraries: their tables, their products on a simulated KC155,
// the adaptor's own rules, and what a product does when its set-up failed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "com/variant.h"
#include "internal/graph_hx850.h"
#include "internal/library_hx850.h"
#include "internal/product_hx850.h"
#include "kc155_chip.h"
#include "model_test_support.h"
#include "pal_messages_hx850.h"
#include "paramaccess/paramaccess.h"
#include "simulated_hipro.h"

namespace hx850 {
namespace {

using com::ComPtr;

using model::testing::NameOf;
using model::testing::Text;
using model::testing::Values;
// Copies the list into plain strings in list order, so tests can index it and compare it.
std::vector<std::string> Texts(ITextList* list) {
  std::vector<std::string> out;
  LONG n = 0;
  list->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    com::BStr t;
    list->get_Item(i, t.Out());
    out.push_back(Text(t));
  }
  return out;
}

// Collects the distinct pages a memory touches. A page is 32 subaddresses, so the shift by 5 turns
// subaddress 453 into page 14, and several requests within one page count once.
std::set<LONG> PagesOf(IMemory* memory) {
  ComPtr<IRequests> requests;
  EXPECT_EQ(ComPtr<IMemory>(memory).As<IMemory2>()->get_Requests(requests.Out()), S_OK);
  LONG n = 0;
  requests->get_Count(&n);
  std::set<LONG> pages;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IRequest> r;
    requests->get_Item(i, r.Out());
    LONG sub = 0;
    r->get_SubAddress(&sub);
    pages.insert(sub >> 5);
  }
  return pages;
}

// A memory's requests: subaddress and data.
std::vector<std::pair<LONG, std::vector<BYTE>>> Requests(IMemory* memory) {
  ComPtr<IRequests> requests;
  EXPECT_EQ(ComPtr<IMemory>(memory).As<IMemory2>()->get_Requests(requests.Out()), S_OK);
  LONG n = 0;
  requests->get_Count(&n);
  std::vector<std::pair<LONG, std::vector<BYTE>>> out;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IRequest> r;
    requests->get_Item(i, r.Out());
    LONG sub = 0, actual = 0;
    r->get_SubAddress(&sub);
    // GetData fills a buffer supplied by the caller and reports how much it wrote. Cutting the
    // vector to that length keeps the unused zero bytes out of comparisons between two memories.
    std::vector<BYTE> data(256);
    r->GetData(LONG(data.size()), data.data(), &actual);
    data.resize(std::size_t(actual));
    out.emplace_back(sub, data);
  }
  return out;
}

// Describes a simulated KC155 part whose library number is the caller's choice, so one helper can
// stand for parts of either library. Hybrid 35 matches the hybrid value the products report.
sim::ProcessorDescription Part(int library) {
  sim::ProcessorDescription d;
  d.controller = "KC155";
  d.serial = 0x00C0FFEE;
  d.hybrid = 35;
  d.manufacturer = 0;
  d.library = library;
  d.product = 0;
  d.valid = {true, true, true, true, false, false};
  return d;
}

// The KC155 keeps its control pages as memory 4.
SHORT MemoryNumber(MemoryConstants type) { return type == fControl ? 4 : 0; }

// Connects libraries to a simulated programmer and keeps what has to outlive a single call: the
// control memory read at initialisation, the libraries made so far, and the message tables to put
// back at the end.
class Hx850Library : public pal::testing::SimulatedHiProTest {
 protected:
  void SetUp() override {
    SimulatedHiProTest::SetUp();
    // The call returns the tables that were active, and their address is kept so that TearDown can
    // restore them. Without that, tests that run later in the same process would get the HX850
    // texts.
    previous_ = &pal::PalUseMessageTables(Hx850MessageTables());
  }
  void TearDown() override {
    // The control memory and the libraries are let go while the HX850 texts and the simulated
    // programmer still exist; the base fixture is torn down last.
    control_.Reset();
    libraries_.clear();
    pal::PalUseMessageTables(*previous_);
    SimulatedHiProTest::TearDown();
  }
  // Makes a library, connects it to the core and returns its products. The library is also stored
  // in the fixture, which holds a reference until TearDown and lets a test reach the newest one
  // through libraries_.back(). The products pointer can be null with S_OK, so it is the caller's
  // to check.
  ComPtr<IProducts> Connect(const LibraryDataHx850& data, ICore* core) {
    auto library = com::Make<CLibraryHx850>(data);
    libraries_.push_back(library);
    EXPECT_EQ(library->SetCoreConnection(core), S_OK) << com::TakeErrorDescription();
    ComPtr<IProducts> products;
    EXPECT_EQ(library->get_Products(products.Out()), S_OK);
    return products;
  }
  // The key may be an index or a name. A failed lookup is recorded as a test failure and gives a
  // null pointer rather than a query on nothing.
  static ComPtr<IProduct2> Item(IProducts* products, com::Variant key) {
    ComPtr<IProduct> product;
    EXPECT_EQ(products->get_Item(&key, product.Out()), S_OK) << com::TakeErrorDescription();
    return product ? product.As<IProduct2>() : nullptr;
  }
  ComPtr<ICorsiveProduct8> First(const LibraryDataHx850& data = kVeltaroLibrary1) {
    return Item(Connect(data, Core()).Get(), com::Variant::I4(0)).As<ICorsiveProduct8>();
  }
  // A hybrid-35 part of the library on the left ear, identified and initialised.
  void StartPart(int library, const sim::KC155Options& options = {}) {
    // The order matters: the part has to be on the wire before WhichChip can identify it, and Init
    // follows identification and delivers the control memory into control_. A failing ASSERT
    // leaves only this helper, not the test that called it.
    wire_->Attach(fLeft, std::make_unique<sim::KC155Chip>(Part(library), options));
    ComPtr<IControllerInfo> info;
    ASSERT_EQ(hipro_->WhichChip(fLeft, nullptr, info.Out()), S_OK) << com::TakeErrorDescription();
    LONG timing = 0;
    ASSERT_EQ(hipro_->Init(fLeft, control_.Out(), &timing), S_OK) << com::TakeErrorDescription();
  }
  // Goes the whole way from part to parameters: the product supplies a memory that names what to
  // read, the programmer fills it from the part, and the product takes the data over into its
  // parameters.
  ComPtr<IMemory> Read(IProduct2* product, MemoryConstants type) {
    ComPtr<IMemory> memory;
    EXPECT_EQ(product->GetFull(type, memory.Out()), S_OK) << com::TakeErrorDescription();
    // ReadEx takes the memory by address and may put another in its place. The reference is
    // therefore detached first and whatever comes back is attached without a further count, which
    // leaves exactly one owner either way.
    IMemory* filled = memory.Detach();
    EXPECT_EQ(hipro_->ReadEx(fLeft, MemoryNumber(type), &filled), S_OK) << com::TakeErrorDescription();
    memory = ComPtr<IMemory>::Attach(filled);
    EXPECT_EQ(product->SetControllerMemoryEx(memory.Get()), S_OK) << com::TakeErrorDescription();
    return memory;
  }

  ComPtr<IMemory> control_;
  std::vector<ComPtr<CLibraryHx850>> libraries_;
  const pal::PalMessageTables* previous_ = nullptr;
};

// Walks both data sets through the public interfaces. The table holds what a client can see, so a
// change to a name, version, library number or parameter map has to be made here as well.
TEST_F(Hx850Library, IdentityAndProductsOfBothLibraries) {
  struct Row {
    const LibraryDataHx850* data;
    const char* name;
    const char* version;
    SHORT libraryId;
    std::vector<std::string> products;
    const char* map;
  };
  const Row rows[] = {
      {&kVeltaroLibrary1, "VeltaroLibrary1", "1.0.0.0 [2012-11-02 14:22:49]", 5744, {"VeltaroO2"}, "VeltaroOrvia2"},
      {&kOrvia2Q860LE,
       "orvia2_q860LE",
       "1.1.0.6 [2011-05-12 19:03:20]",
       8604,
       {"orvia2_q860vak", "VeltaroOrvia", "VeltaroOrviaDAI", "VeltaroOrvia2"},
       "orvia2_Velt"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto products = Connect(*r.data, Core());
    ILibrary2* library = libraries_.back().Get();
    com::BStr version;
    // Starting from -1 shows that the getters really wrote: the expected manufacturer id is 0,
    // which a zero start value would have passed unnoticed.
    SHORT man = -1, id = -1;
    library->get_Version(version.Out());
    library->get_ManID(&man);
    library->get_LibraryID(&id);
    EXPECT_EQ(NameOf(library), r.name);
    EXPECT_EQ(Text(version), r.version);
    EXPECT_EQ(man, 0);
    EXPECT_EQ(id, r.libraryId);
    LONG count = 0;
    products->get_Count(&count);
    ASSERT_EQ(count, LONG(r.products.size()));
    for (LONG i = 0; i < count; ++i) {
      auto byIndex = Item(products.Get(), com::Variant::I4(i));
      EXPECT_EQ(NameOf(byIndex.Get()), r.products[i]);
      // Looking up by name has to give the very same object as looking up by index, not an equal
      // one, so parameter changes made through one are seen through the other.
      EXPECT_EQ(Item(products.Get(), com::Variant::Str(com::FromUtf8(r.products[i]))).Get(), byIndex.Get());
      com::BStr map;
      double output = 0, gain = 0;
      byIndex->get_ParameterMap(map.Out());
      byIndex->get_MaxOutput(&output);
      byIndex->get_MaxGain(&gain);
      EXPECT_EQ(Text(map), r.map);
      EXPECT_EQ(output, 106.8);
      EXPECT_EQ(gain, 78.0);
    }
  }
  // The first product of orvia2_q860LE is found by its name, not its title.
  auto products = Connect(kOrvia2Q860LE, Core());
  com::BStr title;
  Item(products.Get(), com::Variant::Str(u"orvia2_q860vak"))->get_Title(title.Out());
  EXPECT_EQ(Text(title), "orvia2_q860");
  // The title differs from the name for this product, which makes it a key that has to fail.
  com::Variant key = com::Variant::Str(u"orvia2_q860");
  ComPtr<IProduct> missing;
  EXPECT_TRUE(FAILED(products->get_Item(&key, missing.Out())));
  EXPECT_EQ(com::TakeErrorDescription(), "Element not found.");
}

TEST_F(Hx850Library, CoresThatCannotServeTheLibrary) {
  // A core of the first generation: the shared refusal, no products.
  auto library = com::Make<CLibraryHx850>(kVeltaroLibrary1);
  auto old = model::testing::MakeCore();
  auto icoreOnly = com::Make<model::testing::CCoreOnly>(old.Get());
  EXPECT_EQ(library->SetCoreConnection(icoreOnly.Get()), MakeHResult(0x800A0005));
  EXPECT_EQ(com::TakeErrorDescription(), "This library is not compatible with 1.x versions of the QEL Core Component.");
  ComPtr<IProducts> products;
  // A library without products still answers S_OK, with a null pointer. Callers therefore have to
  // test the pointer and not just the result.
  EXPECT_EQ(library->get_Products(products.Out()), S_OK);
  EXPECT_FALSE(products);

  // A list the core cannot make fails the connection instead of reaching a parameter.
  auto noLists = com::Make<model::testing::CCore2Only>(/*failValueLists*/ true);
  // The same library object is used again after its first refusal, so a failed connection must not
  // keep it from trying another core.
  EXPECT_EQ(library->SetCoreConnection(noLists.Get()), E_OUTOFMEMORY);
  EXPECT_EQ(library->get_Products(products.Out()), S_OK);
  EXPECT_FALSE(products);
}

// Without ICore3 no parameter is built; the product is still offered and
// every call that needs what is missing fails instead of reaching it.
TEST_F(Hx850Library, AProductWithoutParametersAnswersWithErrors) {
  // This core gives the library enough to connect but not the interface that parameters are made
  // with, so the connection succeeds and the gap shows up later.
  auto core2Only = com::Make<model::testing::CCore2Only>();
  auto products = Connect(kVeltaroLibrary1, core2Only.Get());
  LONG count = 0;
  products->get_Count(&count);
  ASSERT_EQ(count, 1);
  auto product = Item(products.Get(), com::Variant::I4(0));
  ComPtr<IParameters> params;
  // Missing parameters are reported like missing products: S_OK and a null set.
  EXPECT_EQ(product->get_IntParameters(params.Out()), S_OK);
  EXPECT_FALSE(params);
  ComPtr<IMemory> memory;
  // The null earlier image is not what causes the error: the limit test below passes null for both
  // memory kinds and gets S_OK. E_POINTER here stands for the missing parameters.
  EXPECT_EQ(product->GetControllerMemoryEx(fROM, fResistor, nullptr, memory.Out()), E_POINTER);
  EXPECT_EQ(product->GetControllerMemoryEx(fROM, fControl, nullptr, memory.Out()), E_POINTER);
  ComPtr<IGraphs> graphs;
  ASSERT_EQ(product->get_Graphs(graphs.Out()), S_OK);
  com::Variant first = com::Variant::I4(0);
  ComPtr<IGraph> graph;
  ASSERT_EQ(graphs->get_Item(&first, graph.Out()), S_OK);
  // The graph object can be fetched without parameters; only preparing it needs their values.
  EXPECT_EQ(graph->Prepare(), E_POINTER);
  // What the layer can do without parameters it still does.
  ASSERT_EQ(product->GetFull(fResistor, memory.Out()), S_OK) << com::TakeErrorDescription();
}

// The second set's high-level gains are what its chip completes the curve
// to: a change of one changes the pages laid out (its read-back is the round
// trip's).
TEST_F(Hx850Library, HighLevelGainReachesThePages) {
  // First returns the product at index 0, so for this data set it is orvia2_q860vak.
  auto product = First(kOrvia2Q860LE).As<IProduct2>();
  ASSERT_TRUE(product);
  ComPtr<IParameters> internal;
  ASSERT_EQ(product->get_IntParameters(internal.Out()), S_OK);
  ComPtr<IMemory> before, after;
  ASSERT_EQ(product->GetControllerMemoryEx(fROM, fResistor, nullptr, before.Out()), S_OK);
  // One step down from the default is enough, and the memory laid out before the change serves as
  // the reference.
  qel::SetParamValue(internal.Get(), u"HLGAIN1", qel::GetParamValue(internal.Get(), u"HLGAIN1") - 1);
  ASSERT_EQ(product->GetControllerMemoryEx(fROM, fResistor, nullptr, after.Out()), S_OK);
  const auto a = Requests(before.Get()), b = Requests(after.Get());
  // Equal request counts allow a comparison position by position; the gain may change data but not
  // the number of requests.
  ASSERT_EQ(a.size(), b.size());
  int changed = 0;
  // Each comparison yields 0 or 1, so the sum is the number of requests that differ in subaddress
  // or data.
  for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
  EXPECT_GE(changed, 1);
}

// A value outside its limits never reaches a record: the graph's Prepare and
// the memories' lay-out refuse it by name, and with it put back they work.
TEST_F(Hx850Library, ValuesOutsideTheirLimitsAreRefusedByName) {
  // Both data sets run the same cases, since each has its own parameters. Each case goes through
  // four steps: lay out a reference, set a bad value, expect the same refusal from the graph and
  // from the memory, then restore the value and expect the reference again.
  for (const LibraryDataHx850* data : {&kVeltaroLibrary1, &kOrvia2Q860LE}) {
    SCOPED_TRACE(com::ToUtf8(std::u16string_view(data->Name)));
    auto product = First(*data).As<IProduct2>();
    ASSERT_TRUE(product);
    ComPtr<IGraphs> graphs;
    ASSERT_EQ(product->get_Graphs(graphs.Out()), S_OK);
    com::Variant first = com::Variant::I4(0);
    ComPtr<IGraph> graph;
    ASSERT_EQ(graphs->get_Item(&first, graph.Out()), S_OK);
    ComPtr<IParameters> internal, external;
    ASSERT_EQ(product->get_IntParameters(internal.Out()), S_OK);
    ASSERT_EQ(product->get_ExtParameters(external.Out()), S_OK);
    struct Case {
      IParameters* set;
      const char16_t* name;
      LONG value;
      MemoryConstants memory;
    };
    // Values above and below the range are covered, in both the internal and the external set.
    // Each case names the memory whose lay-out has to notice the value: the fitting for internal
    // parameters, the control pages for external ones.
    const Case cases[] = {
        {internal.Get(), u"AGCO", 999, fResistor},
        {internal.Get(), u"CR1", -1, fResistor},
        {external.Get(), u"ExtVC", 9999, fControl},
        {external.Get(), u"ExtVCRange", 36, fControl},
    };
    for (const Case& c : cases) {
      const std::string name = com::ToUtf8(std::u16string_view(c.name));
      SCOPED_TRACE(name);
      ComPtr<IMemory> before;
      ASSERT_EQ(product->GetControllerMemoryEx(fROM, c.memory, nullptr, before.Out()), S_OK);
      // The value is saved before it is changed so that the next case starts from a valid product;
      // a leftover bad value would be reported instead of the one under test.
      const LONG kept = qel::GetParamValue(c.set, c.name);
      qel::SetParamValue(c.set, c.name, c.value);
      const std::string text =
          "The value " + std::to_string(c.value) + " of parameter \"" + name + "\" lies outside its limits. [PAL]";
      // Prepare and the lay-out have to fail with the same code and the same text. For the first
      // case the text begins: The value 999 of parameter "AGCO".
      EXPECT_EQ(graph->Prepare(), HRESULT(0x800405E9));
      EXPECT_EQ(com::TakeErrorDescription(), text);
      ComPtr<IMemory> refused;
      EXPECT_EQ(product->GetControllerMemoryEx(fROM, c.memory, nullptr, refused.Out()), HRESULT(0x800405E9));
      EXPECT_EQ(com::TakeErrorDescription(), text);
      // A refused lay-out must not hand out a partly filled memory.
      EXPECT_FALSE(refused);
      qel::SetParamValue(c.set, c.name, kept);
      EXPECT_EQ(graph->Prepare(), S_OK) << com::TakeErrorDescription();
      ComPtr<IMemory> after;
      ASSERT_EQ(product->GetControllerMemoryEx(fROM, c.memory, nullptr, after.Out()), S_OK);
      // Equal requests show that the refusal left nothing behind: subaddresses and data are the
      // same as before the bad value was set.
      EXPECT_EQ(Requests(after.Get()), Requests(before.Get()));
    }
  }
}

// Pins down what clients of both libraries rely on without a device: identity values, supported
// interfaces, counts and the order of lists. No part is attached, so all of it comes from the
// product itself.
TEST_F(Hx850Library, FixedValuesGraphsGroupsAndInterfaces) {
  for (const LibraryDataHx850* data : {&kVeltaroLibrary1, &kOrvia2Q860LE}) {
    SCOPED_TRACE(com::ToUtf8(std::u16string_view(data->Name)));
    auto product = First(*data);
    ASSERT_TRUE(product);
    // The rate starts at -1 because the expected index is 0, so a getter that wrote nothing would
    // be caught.
    INT hybrid = 0, rate = -1;
    product->get_HybridVal(&hybrid);
    product->get_SampFreqIndex(&rate);
    EXPECT_EQ(hybrid, 35);
    EXPECT_EQ(rate, 0);
    auto p = product.As<IProduct2>();
    com::BStr hybridText;
    LONG channels = 0;
    p->get_Hybrid(hybridText.Out());
    p->get_NumChannels(&channels);
    EXPECT_EQ(Text(hybridText), "HX850_S01_PAL");
    EXPECT_EQ(channels, 8);
    // As gives a null pointer when the object does not support an interface. The three refusals
    // matter as much as the support, because clients pick their behaviour by which interfaces they
    // find.
    EXPECT_TRUE(product.As<IProductWithUtilities5>());
    EXPECT_FALSE(product.As<ICorsiveProduct9>());
    EXPECT_FALSE(product.As<ITempraProduct>());
    EXPECT_FALSE(product.As<IOrselProduct>());

    ComPtr<IParameters> internal, external;
    p->get_IntParameters(internal.Out());
    p->get_ExtParameters(external.Out());
    // The second set has one internal parameter more than the first, 173 against 172; the external
    // count is the same for both.
    EXPECT_EQ(model::testing::Count(internal.Get()), data->Data->SecondSet ? 173 : 172);
    EXPECT_EQ(model::testing::Count(external.Get()), 28);

    ComPtr<IGraphs> graphs;
    ASSERT_EQ(p->get_Graphs(graphs.Out()), S_OK);
    std::vector<std::string> names;
    LONG n = 0;
    graphs->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      com::Variant key = com::Variant::I4(i);
      ComPtr<IGraph> graph;
      graphs->get_Item(&key, graph.Out());
      names.push_back(NameOf(graph.Get()));
      ComPtr<IValueList> frequencies, levels;
      graph->get_KeyFrequencies(frequencies.Out());
      graph->get_KeyInputLevels(levels.Out());
      // Graph 0, System, is the one drawn over frequency and level, with four key values of each.
      // The other three have the single key frequency 1000 and an empty list of levels.
      if (i == 0) {
        EXPECT_EQ(Values(frequencies.Get()), (std::vector<double>{200, 500, 2000, 6000}));
        EXPECT_EQ(Values(levels.Get()), (std::vector<double>{40, 60, 80, 100}));
      } else {
        EXPECT_EQ(Values(frequencies.Get()), (std::vector<double>{1000}));
        EXPECT_TRUE(Values(levels.Get()).empty());
      }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"System", "PolarPlot", "LivePolarPlot", "NoiseShaping"}));

    ComPtr<IParamGroups> groups;
    ASSERT_EQ(p->get_ParamGroups(groups.Out()), S_OK);
    groups->get_Count(&n);
    EXPECT_EQ(n, 10);
    ComPtr<IParamGroup> io;
    ASSERT_EQ(groups->get_Item(0, io.Out()), S_OK);
    ComPtr<ITextList> subgroups;
    io->get_Subgroups(subgroups.Out());
    // The gain subgroup sits one place later in the second set, at index 2 instead of 1, and is
    // called High Level Gain there.
    EXPECT_EQ(Texts(subgroups.Get())[data->Data->SecondSet ? 2 : 1],
              data->Data->SecondSet ? "High Level Gain" : "Low Level Gain");
    ComPtr<ITextList> headings;
    p->get_ChannelHeadings(headings.Out());
    const auto texts = Texts(headings.Get());
    // Eight channels plus the closing AGCO heading make nine, one more than get_NumChannels
    // reports.
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts.front(), "Channel 1");
    EXPECT_EQ(texts.back(), "AGCO");
  }
}

TEST_F(Hx850Library, FeatureCompatibilityByAlgorithmVersion) {
  auto product = First();
  // Starts out true so that the first answer of VARIANT_FALSE has to be written by the call.
  VARIANT_BOOL compatible = VARIANT_TRUE;
  // No programmer: any device access would fail.
  for (INT feature : {5, -1}) {
    EXPECT_EQ(product->IsFeatureCompatible(feature, nullptr, fLeft, &compatible), S_OK);
    EXPECT_EQ(compatible, VARIANT_FALSE);
  }
  struct Row {
    int major, minor;
    INT feature;
    VARIANT_BOOL expected;
  };
  // Feature 3 begins with algorithm version 1.6 and feature 4 with 1.8, while feature 0 is already
  // there in 1.5. The row for 2.0 shows that the major number decides first: its minor number 0 is
  // below 6, yet feature 3 is compatible.
  const Row rows[] = {{1, 5, 3, VARIANT_FALSE}, {1, 6, 3, VARIANT_TRUE},  {2, 0, 3, VARIANT_TRUE},
                      {1, 5, 0, VARIANT_TRUE},  {1, 7, 4, VARIANT_FALSE}, {1, 8, 4, VARIANT_TRUE}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.major) + "." + std::to_string(r.minor) + " feature " + std::to_string(r.feature));
    sim::KC155Options options;
    options.algMajor = r.major;
    options.algMinor = r.minor;
    // Each row puts a new part with its own version on the left ear and initialises it, while the
    // product stays the same. The answer therefore has to come from the part now connected and not
    // from an earlier row.
    StartPart(5744, options);
    EXPECT_EQ(product->IsFeatureCompatible(r.feature, Programmer(), fLeft, &compatible), S_OK)
        << com::TakeErrorDescription();
    EXPECT_EQ(compatible, r.expected);
  }
  // A failed read: the failure, and no claim of compatibility.
  EXPECT_TRUE(FAILED(product->IsFeatureCompatible(3, nullptr, fLeft, &compatible)));
  EXPECT_EQ(compatible, VARIANT_FALSE);
  // Takes the description of the expected failure, so it is not left over for a later check.
  com::TakeErrorDescription();
}

// A changed fitting burnt into the part reads back into another product as
// it was left; a type-2 layout leaves the parameters alone.
TEST_F(Hx850Library, MemoriesBetweenParametersAndThePart) {
  // Burns a changed fitting and a changed control memory into one part and reads both into a
  // second product. The parameters chosen, one internal and one external, travel by different
  // memories, so both paths have to work.
  StartPart(5744);
  auto product = First().As<IProduct2>();
  ComPtr<IParameters> internal, external;
  product->get_IntParameters(internal.Out());
  product->get_ExtParameters(external.Out());
  const LONG gain = qel::GetParamValue(internal.Get(), u"LLGAIN3");
  qel::SetParamValue(internal.Get(), u"LLGAIN3", gain - 2);
  qel::SetParamValue(external.Get(), u"DigVCThresh", 3);

  ComPtr<IMemory> storage;
  ASSERT_EQ(product->GetControllerMemoryEx(fROM, fStorage, nullptr, storage.Out()), S_OK)
      << com::TakeErrorDescription();
  // The lowered gain has to survive the storage lay-out, or the fitting laid out next would carry
  // something else.
  EXPECT_EQ(qel::GetParamValue(internal.Get(), u"LLGAIN3"), gain - 2);

  ComPtr<IMemory> fitting, control;
  ASSERT_EQ(product->GetControllerMemoryEx(fROM, fResistor, nullptr, fitting.Out()), S_OK)
      << com::TakeErrorDescription();
  ASSERT_EQ(hipro_->Burn(fLeft, 0, fitting.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
  // The control lay-out takes an earlier image by address. It gets a copy of the memory read at
  // initialisation, so the fixture's own control_ is not what the call works on.
  IMemory* tracking = nullptr;
  ASSERT_EQ(control_.As<IMemory2>()->Copy(VARIANT_TRUE, &tracking), S_OK);
  const HRESULT hr = product->GetControllerMemoryEx(fROM, fControl, &tracking, control.Out());
  // The copy is released before the result is checked, because a failing ASSERT returns at once
  // and would leak it.
  tracking->Release();
  ASSERT_EQ(hr, S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(hipro_->Burn(fLeft, MemoryNumber(fControl), control.Get(), VARIANT_TRUE), S_OK)
      << com::TakeErrorDescription();

  // A second library and product start from defaults, so the values found below can only have come
  // from the part.
  auto again = Item(Connect(kVeltaroLibrary1, Core()).Get(), com::Variant::I4(0));
  Read(again.Get(), fResistor);
  Read(again.Get(), fControl);
  ComPtr<IParameters> readInternal, readExternal;
  again->get_IntParameters(readInternal.Out());
  again->get_ExtParameters(readExternal.Out());
  // A new product does not have the lowered gain by itself: the first one started with gain, so
  // gain - 2 shows the fitting was read.
  EXPECT_EQ(qel::GetParamValue(readInternal.Get(), u"LLGAIN3"), gain - 2);
  EXPECT_EQ(qel::GetParamValue(readExternal.Get(), u"DigVCThresh"), 3);
}

// A full read leaves out pages 4 to 6, whose filter sections come from the
// equaliser descriptors on the front-end page: a fitting with its front end
// and every equaliser moved still reads back whole into a fresh product.
TEST_F(Hx850Library, AFullReadLeavesOutOnlyTheDesignedFilterPages) {
  // Compares two complete parameter sets after a trip through the part. The page list proves what
  // a full read skips, and the round trip proves that nothing is lost by it.
  StartPart(5744);
  auto product = First().As<IProduct2>();
  ComPtr<IMemory> full;
  ASSERT_EQ(product->GetFull(fResistor, full.Out()), S_OK) << com::TakeErrorDescription();
  // Page numbers come from the requests' subaddresses; 4, 5 and 6 are absent while their
  // neighbours 3 and 7 are read.
  EXPECT_EQ(PagesOf(full.Get()), (std::set<LONG>{0, 1, 2, 3, 7, 8, 9, 10, 14}));

  ComPtr<IParameters> internal;
  product->get_IntParameters(internal.Out());
  std::vector<std::u16string> moved = {u"DAICompGain", u"DAICompCF", u"LowFreqEQ", u"EQ1Order",
                                       u"EQ1Centre",   u"EQ8Order",  u"EQ8Centre"};
  // Bands 2 to 7 add Centre, Depth and Q, 6 * 3 = 18 names on top of the 7 listed, so 25
  // parameters are moved. Bands 1 and 8 are listed by hand because they have an Order in place of
  // Depth and Q.
  for (char16_t n = u'2'; n <= u'7'; ++n)
    for (std::u16string field : {u"Centre", u"Depth", u"Q"}) moved.push_back(u"EQ" + std::u16string(1, n) + field);
  for (const auto& name : moved) {
    auto p = model::testing::Item(internal.Get(), name.c_str());
    LONG value = 0, max = 0;
    p->get_Value(&value);
    p->get_Max(&max);
    // Steps up by one unless the value is already at its maximum, then down, so a default at the
    // upper limit still changes and stays in range.
    ASSERT_EQ(p->put_Value(value < max ? value + 1 : value - 1), S_OK) << com::ToUtf8(name);
  }
  ComPtr<IMemory> fitting;
  ASSERT_EQ(product->GetControllerMemoryEx(fROM, fResistor, nullptr, fitting.Out()), S_OK)
      << com::TakeErrorDescription();
  ASSERT_EQ(hipro_->Burn(fLeft, 0, fitting.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();

  auto again = Item(Connect(kVeltaroLibrary1, Core()).Get(), com::Variant::I4(0));
  Read(again.Get(), fResistor);
  ComPtr<IParameters> read;
  again->get_IntParameters(read.Out());
  // The sets are compared by position, which needs equal counts and the same order; both products
  // come from the same data set.
  const LONG count = model::testing::Count(internal.Get());
  ASSERT_EQ(model::testing::Count(read.Get()), count);
  for (int i = 0; i < count; ++i) {
    // Every parameter is compared, not just the moved ones, so a value that one of the moved
    // fields disturbs on the way back is found too.
    auto want = model::testing::Item(internal.Get(), i), got = model::testing::Item(read.Get(), i);
    com::BStr name;
    want->get_Name(name.Out());
    // The part keeps Beta only in the directional mode and a squelch
    // threshold only with its ratio on; neither is set here.
    if (Text(name) == "Beta" || Text(name).starts_with("SQUELCH")) continue;
    LONG a = 0, b = 0;
    want->get_Value(&a);
    got->get_Value(&b);
    EXPECT_EQ(b, a) << Text(name);
  }
}

// Checks what the adaptor adds to the chip layer, without a library or programmer. The steps build
// on each other: first the adaptor without a layer, then Init, then the sample rate, the scratch
// pages and finally an empty fitting memory.
TEST(Hx850Adaptor, OwnRulesBesideTheLayer) {
  auto core = model::testing::MakeCore();
  CProductModelHx850 adaptor;
  // No layer yet: the layer's refusal is not the product's.
  EXPECT_EQ(adaptor.PutSourceInputType(fINPUT_SPEECHWEIGHTED), S_OK);
  // The two setters differ on purpose: this one passes the missing layer on as a failure, while
  // PutSourceInputType answers S_OK whatever the layer says.
  EXPECT_TRUE(FAILED(adaptor.SetSourceInputType(fINPUT_SPEECHWEIGHTED)));
  com::TakeErrorDescription();
  INT untouched = 77;
  EXPECT_EQ(adaptor.GetMemoryMapCompatibility(&untouched), S_OK);
  // The getter succeeds without writing, so a caller has to initialise the variable it passes.
  EXPECT_EQ(untouched, 77);

  ASSERT_EQ(adaptor.Init(core.Get()), S_OK);
  ProductParamsHx850 record;
  // The flag counts as set for any value but 0: 1 and 7 both give 16000, and 0 gives 8000.
  for (int flag : {0, 1, 7}) {
    record.HighRate = flag;
    adaptor.ConfigureSampleRate(record);
    EXPECT_EQ(adaptor.UpperLimit(), flag ? 16000.0 : 8000.0);
  }
  // The loop ends with the high rate on, so the normal rate is put back before the layer is used
  // further.
  record.HighRate = 0;
  adaptor.ConfigureSampleRate(record);

  // The adaptor exposes its layer by base class; the cast reaches the concrete one, whose page
  // flags and state are needed further down.
  auto* layer = dynamic_cast<CPalHx850*>(adaptor.Layer());
  ASSERT_TRUE(layer);
  // The scratch area is set up again with each size: one page of 32 bytes, a size that does not
  // fill whole pages, and all eight pages, 8 * 32 = 256.
  for (LONG size : {32L, 100L, 256L}) {
    ASSERT_EQ(adaptor.InitScratch(size), S_OK);
    // The array stays at 256 bytes for each size, so with 32 and 100 it is longer than the area
    // just set up, and the call still has to succeed.
    std::vector<BYTE> bytes(256, 0x5A);
    ComPtr<IMemory> memory;
    ASSERT_EQ(adaptor.ScratchArrayToMemory(256, bytes.data(), memory.Out()), S_OK) << com::TakeErrorDescription();
    const std::set<LONG> all(std::begin(kScratchPagesHx850), std::end(kScratchPagesHx850));
    // Tests that no page outside the scratch list is used; it does not ask for all eight, since a
    // small area needs fewer.
    for (LONG page : PagesOf(memory.Get())) EXPECT_TRUE(all.count(page)) << page;
  }

  // A fitting memory that carried no page: refused while the layer expects
  // its pages, else it leaves the record blank; never a half-filled record.
  ComPtr<IMemory> empty;
  ComPtr<IControllerInfo> info;
  ASSERT_EQ(core->CreateControllerInfo(com::BStr(u"KC155").Get(), 5, info.Out()), S_OK);
  ASSERT_EQ(core->CreateMemory(info.Get(), nullptr, fResistor, empty.Out()), S_OK);
  ProductParamsHx850 read;
  EXPECT_TRUE(FAILED(adaptor.ReadMemoryInto(empty.Get(), read)));
  EXPECT_FALSE(com::TakeErrorDescription().empty());
  // The failed read must leave the record equal to a default one, so a caller never sees fields
  // from a read that broke off.
  EXPECT_EQ(read, ProductParamsHx850{});
  const std::vector<int> none(kLayoutEntriesHx850, 0);
  // Zero flags for all layout entries tell the layer to expect no page, which turns the same empty
  // memory from an error into a valid, blank one. The state's own Page31CodeA is passed back so
  // that it does not change.
  ASSERT_EQ(layer->SetPageReadFlags(none.data(), none.data(), 0, layer->State().Page31CodeA), S_OK);
  EXPECT_EQ(adaptor.ReadMemoryInto(empty.Get(), read), S_OK) << com::TakeErrorDescription();
  // A default record already has Blank at 1, as the next comparison confirms, so a blank read and
  // an untouched record look the same.
  EXPECT_EQ(read.Blank, 1);
  EXPECT_EQ(read, ProductParamsHx850{});
}

}  // namespace
}  // namespace hx850
