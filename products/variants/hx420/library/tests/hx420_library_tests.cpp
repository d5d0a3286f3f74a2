// orvia_1: the library and its product, graphs and muting, and the product's
// memories on a simulated KC152.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "com/variant.h"
#include "internal/library_hx420.h"
#include "internal/product_hx420.h"
#include "kc152_chip.h"
#include "model_test_support.h"
#include "pal_messages_hx420.h"
#include "paramaccess/paramaccess.h"
#include "simulated_hipro.h"

namespace hx420 {
namespace {

using com::ComPtr;

using model::testing::NameOf;
using model::testing::Text;
using model::testing::Values;

// Puts a simulated KC152 on the left side and hands out products of freshly made libraries. The
// tests reach the chip through the programmer and look at its state through chip_.
class Hx420Library : public pal::testing::SimulatedHiProTest {
 protected:
  void SetUp() override {
    SimulatedHiProTest::SetUp();
    // The call returns the tables in use until now, kept so that TearDown can put them back for
    // other tests.
    previous_ = &pal::PalUseMessageTables(Hx420MessageTables());
    sim::ProcessorDescription d;
    d.controller = "KC152";
    d.serial = 0x420420;
    d.hybrid = 42;
    d.manufacturer = 0;
    d.library = 12002;
    d.valid = {true, true, true, true, false, false};
    auto chip = std::make_unique<sim::KC152Chip>(d);
    // The wire takes ownership of the chip in the next step, so a plain pointer is kept for
    // inspection. It must not be used after the base fixture is torn down.
    chip_ = chip.get();
    wire_->Attach(fLeft, std::move(chip));
    Connect(fLeft);
  }
  void TearDown() override {
    // The libraries are released first, while the HX420 texts are still selected and the simulated
    // connection still stands.
    libraries_.clear();
    pal::PalUseMessageTables(*previous_);
    SimulatedHiProTest::TearDown();
  }
  ComPtr<IProducts> Products(ICore* core) {
    auto library = com::Make<CLibraryHx420>();
    // Kept until TearDown, so a library outlives the products a test takes from it.
    libraries_.push_back(library);
    EXPECT_EQ(library->SetCoreConnection(core), S_OK) << com::TakeErrorDescription();
    ComPtr<IProducts> products;
    EXPECT_EQ(library->get_Products(products.Out()), S_OK);
    return products;
  }
  // Each call makes a new library and so a new product. Two results share no parameters, which
  // lets a test write with one and read back with the other.
  ComPtr<IProductWithUtilities5> First() {
    auto products = Products(Core());
    ComPtr<IProduct> product;
    com::Variant key = com::Variant::I4(0);
    EXPECT_EQ(products->get_Item(&key, product.Out()), S_OK);
    return product.As<IProductWithUtilities5>();
  }
  // A memory read from the part into the product.
  HRESULT Read(IProduct2* product, MemoryConstants type) {
    ComPtr<IMemory> memory;
    if (HRESULT hr = product->GetFull(type, memory.Out()); FAILED(hr)) return hr;
    // ReadEx takes the memory by address and may replace it. Ownership therefore goes out through
    // Detach and comes back through Attach, before the result is tested, so that a failed read
    // does not leak it.
    IMemory* filled = memory.Detach();
    // Fitting memories start at number 0 and the control memory is number 4, the same numbers the
    // tests pass to Burn.
    const HRESULT hr = hipro_->ReadEx(fLeft, type == fControl ? 4 : 0, &filled);
    memory = ComPtr<IMemory>::Attach(filled);
    if (FAILED(hr)) return hr;
    return product->SetControllerMemoryEx(memory.Get());
  }

  sim::KC152Chip* chip_ = nullptr;
  std::vector<ComPtr<CLibraryHx420>> libraries_;
  const pal::PalMessageTables* previous_ = nullptr;
};

TEST_F(Hx420Library, IdentityProductsAndGraphs) {
  auto library = com::Make<CLibraryHx420>();
  com::BStr text;
  ASSERT_EQ(library->get_Name(text.Out()), S_OK);
  EXPECT_EQ(Text(text), "orvia_1");
  ASSERT_EQ(library->get_Version(text.Out()), S_OK);
  EXPECT_EQ(Text(text), "1.0.0.20 [2010-03-01 10:15:46]");
  ASSERT_EQ(library->get_Title(text.Out()), S_OK);
  EXPECT_EQ(Text(text), "orvia_1_vak");
  SHORT id = 0;
  library->get_LibraryID(&id);
  EXPECT_EQ(id, 12002);

  auto products = Products(Core());
  LONG count = 0;
  ASSERT_EQ(products->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  ComPtr<IProduct> byIndex, byName;
  com::Variant index = com::Variant::I4(0), name = com::Variant::Str(u"orvia_d");
  ASSERT_EQ(products->get_Item(&index, byIndex.Out()), S_OK);
  ASSERT_EQ(products->get_Item(&name, byName.Out()), S_OK);
  // Index and name must lead to the same object, not to two equal products.
  EXPECT_EQ(byIndex.Get(), byName.Get());

  auto product = byIndex.As<IProductWithUtilities5>();
  ASSERT_EQ(product->get_Hybrid(text.Out()), S_OK);
  EXPECT_EQ(Text(text), "HX420_S01_PAL");
  ASSERT_EQ(product->get_Title(text.Out()), S_OK);
  EXPECT_EQ(Text(text), "orvia_d_vak");
  double value = 0;
  product->get_MaxOutput(&value);
  EXPECT_EQ(value, 106.8);
  product->get_MaxGain(&value);
  EXPECT_EQ(value, 72.0);
  LONG channels = 0;
  product->get_NumChannels(&channels);
  EXPECT_EQ(channels, 4);
  // Starts at 7 so that the 0 expected below must have been written by the getter. Setting 3 is
  // accepted but has no effect on what is read.
  INT compatibility = 7;
  EXPECT_EQ(product->put_MemoryMapCompatibility(3), S_OK);
  EXPECT_EQ(product->get_MemoryMapCompatibility(&compatibility), S_OK);
  EXPECT_EQ(compatibility, 0);
  EXPECT_TRUE(product.As<IBinelProduct>());
  EXPECT_FALSE(product.As<ICorsiveProduct>());
  ComPtr<IParamGroups> groups;
  product->get_ParamGroups(groups.Out());
  ASSERT_TRUE(groups);
  groups->get_Count(&count);
  EXPECT_EQ(count, 10);

  ComPtr<IGraphs> graphs;
  ASSERT_EQ(product->get_Graphs(graphs.Out()), S_OK);
  graphs->get_Count(&count);
  ASSERT_EQ(count, 2);
  struct Expect {
    const char* name;
    // Listed in collection order, System at index 0 and PolarPlot at 1. The polar plot has one key
    // frequency, kPolarKeyFrequency, and no key input levels.
    std::vector<double> frequencies, levels;
  } expected[] = {{"System", {200, 500, 2000, 6000}, {40, 60, 80, 100}}, {"PolarPlot", {2000}, {}}};
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<IGraph> graph;
    com::Variant key = com::Variant::I4(i);
    ASSERT_EQ(graphs->get_Item(&key, graph.Out()), S_OK);
    EXPECT_EQ(NameOf(graph.Get()), expected[i].name);
    ComPtr<IValueList> frequencies, levels;
    graph->get_KeyFrequencies(frequencies.Out());
    graph->get_KeyInputLevels(levels.Out());
    EXPECT_EQ(Values(frequencies.Get()), expected[i].frequencies) << i;
    EXPECT_EQ(Values(levels.Get()), expected[i].levels) << i;
    EXPECT_EQ(graph->Prepare(), S_OK) << com::TakeErrorDescription();
  }
}

TEST_F(Hx420Library, CoresItCannotUse) {
  auto library = com::Make<CLibraryHx420>();
  auto core1 = model::testing::MakeCore();
  auto old = com::Make<model::testing::CCoreOnly>(core1.Get());
  // A core that offers only the first interface is refused with a text of its own, not with a
  // general failure.
  EXPECT_EQ(library->SetCoreConnection(old.Get()), MakeHResult(0x800A0005));
  EXPECT_EQ(com::TakeErrorDescription(), "This library is not compatible with 1.x versions of the QEL Core Component.");

  // This core is new enough but fails while the value lists are built. The library must then
  // return the failure and offer no product collection at all.
  auto failing = com::Make<model::testing::CCore2Only>(/*failValueLists*/ true);
  const HRESULT hr = library->SetCoreConnection(failing.Get());
  EXPECT_TRUE(FAILED(hr));
  com::TakeErrorDescription();
  ComPtr<IProducts> products;
  library->get_Products(products.Out());
  EXPECT_FALSE(products);
}

TEST_F(Hx420Library, GraphModelsByType) {
  auto product = First();
  // The cast is sound because AddProducts adds nothing but a CProductHx420. It is needed since
  // CreateGraphModel belongs to no interface.
  auto* own = static_cast<CProductHx420*>(product.Get());
  struct Case {
    int type;
    HRESULT hr;
    const char* text;
  } cases[] = {{0, S_OK, ""},
               {2, S_OK, ""},
               {1, MakeHResult(0x800405E9), "Crossover graphs are not supported. [QV]"},
               {5, MakeHResult(0x800405E9), "Bad graph number. [QV]"}};
  for (const Case& c : cases) {
    std::unique_ptr<CGraphModelRefHx420> model;
    EXPECT_EQ(own->CreateGraphModel(c.type, &model), c.hr) << c.type;
    EXPECT_EQ(com::TakeErrorDescription(), c.text) << c.type;
    EXPECT_EQ(bool(model), c.hr == S_OK);
  }
}

TEST_F(Hx420Library, MuteReachesThePart) {
  auto product = First();
  auto binel = product.As<IBinelProduct>();
  // The chip reports the register word divided by 64: 0x2240 / 64 = 137 for mute and 0x2200 / 64 =
  // 136 for unmute. The flag 1 is tried beside -1 because any non-zero value has to mute.
  for (auto [flag, word] :
       {std::pair{VARIANT_BOOL(-1), 137}, std::pair{VARIANT_BOOL(0), 136}, std::pair{VARIANT_BOOL(1), 137}}) {
    // Earlier commands stay in the chip's list, so the test compares counts: exactly one more of
    // this word per call.
    const auto before = std::count(chip_->Commands().begin(), chip_->Commands().end(), word);
    ASSERT_EQ(binel->Mute(Programmer(), fLeft, flag), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(std::count(chip_->Commands().begin(), chip_->Commands().end(), word), before + 1) << flag;
    EXPECT_EQ(chip_->Muted(), word == 137) << flag;
  }
  ASSERT_EQ(product->EnableToneGenerator(Programmer(), fLeft, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(chip_->ToneOn());
}

// A changed fitting and memory switches burnt into the part read back into
// another product as they were left; the rest keeps its values.
TEST_F(Hx420Library, MemoriesBetweenParametersAndThePart) {
  auto product = First();
  ComPtr<IParameters> internal, external;
  product->get_IntParameters(internal.Out());
  product->get_ExtParameters(external.Out());
  // HLGAIN2 starts at 14, so 16 can come back only if it really travelled through the part.
  qel::SetParamValue(internal.Get(), u"HLGAIN2", 16);
  qel::SetParamValue(internal.Get(), u"EQ3Depth", 30);
  qel::SetParamValue(external.Get(), u"MemChangeTone", 1);

  ComPtr<IMemory> fitting, control;
  ASSERT_EQ(product->GetControllerMemoryEx(fROM, fResistor, nullptr, fitting.Out()), S_OK)
      << com::TakeErrorDescription();
  ASSERT_EQ(hipro_->Burn(fLeft, 0, fitting.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(product->GetControllerMemoryEx(fROM, fControl, nullptr, control.Out()), S_OK)
      << com::TakeErrorDescription();
  ASSERT_EQ(hipro_->Burn(fLeft, 4, control.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();

  // A fresh product still at its initial values, so whatever differs from them was read from the
  // part.
  auto again = First();
  ASSERT_EQ(Read(again.Get(), fResistor), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(Read(again.Get(), fControl), S_OK) << com::TakeErrorDescription();
  ComPtr<IParameters> readInternal, readExternal;
  again->get_IntParameters(readInternal.Out());
  again->get_ExtParameters(readExternal.Out());
  // Comparing every fitting row covers both the two changed ones and those that should have kept
  // their values.
  for (int i = 0; i < kFittingRowCountHx420; ++i) {
    const char16_t* name = kFittingRowsHx420[i].Name;
    EXPECT_EQ(qel::GetParamValue(readInternal.Get(), name), qel::GetParamValue(internal.Get(), name))
        << com::ToUtf8(std::u16string_view(name));
  }
  EXPECT_EQ(qel::GetParamValue(readExternal.Get(), u"MemChangeTone"), 1);
}

TEST_F(Hx420Library, IncompleteReadChangesNothing) {
  auto product = First();
  ComPtr<IParameters> internal;
  product->get_IntParameters(internal.Out());
  // Moved off its initial value, so a product that fell back to its defaults would be noticed as
  // well as one that took over the empty pages.
  qel::SetParamValue(internal.Get(), u"HLGAIN1", 3);
  ComPtr<IMemory> empty;
  ASSERT_EQ(product->GetFull(fResistor, empty.Out()), S_OK);
  // Nothing read: the layer finds pages missing and the product keeps its values.
  EXPECT_TRUE(FAILED(product->SetControllerMemoryEx(empty.Get())));
  com::TakeErrorDescription();
  EXPECT_EQ(qel::GetParamValue(internal.Get(), u"HLGAIN1"), 3);
  EXPECT_EQ(qel::GetParamValue(internal.Get(), u"HLGAIN2"), 14);
}

TEST_F(Hx420Library, OutOfListValueIsRefusedEverywhere) {
  auto product = First();
  ComPtr<IParameters> internal;
  product->get_IntParameters(internal.Out());
  // 44 lies outside the value list of EQ2Q. Both the memory and the graph convert parameters with
  // the same function, so both must refuse it, and the message has to name the parameter.
  qel::SetParamValue(internal.Get(), u"EQ2Q", 44);
  ComPtr<IMemory> memory;
  EXPECT_EQ(product->GetControllerMemoryEx(fROM, fResistor, nullptr, memory.Out()), MakeHResult(0x800405E9));
  EXPECT_NE(com::TakeErrorDescription().find("EQ2Q"), std::string::npos);
  ComPtr<IGraphs> graphs;
  product->get_Graphs(graphs.Out());
  ComPtr<IGraph> system;
  com::Variant key = com::Variant::Str(u"System");
  ASSERT_EQ(graphs->get_Item(&key, system.Out()), S_OK);
  EXPECT_EQ(system->Prepare(), MakeHResult(0x800405E9));
  com::TakeErrorDescription();
}

TEST_F(Hx420Library, SystemGraphFollowsTheGains) {
  auto product = First();
  ComPtr<IParameters> internal;
  product->get_IntParameters(internal.Out());
  ComPtr<IGraphs> graphs;
  product->get_Graphs(graphs.Out());
  ComPtr<IGraph> system;
  com::Variant key = com::Variant::Str(u"System");
  ASSERT_EQ(graphs->get_Item(&key, system.Out()), S_OK);
  // Prepare comes first on each run because it takes over the current parameters; without it the
  // second curve would not show the changed gain.
  auto curve = [&] {
    std::vector<double> out;
    EXPECT_EQ(system->Prepare(), S_OK) << com::TakeErrorDescription();
    for (double f : {200.0, 1000.0, 4000.0, 7000.0}) {
      double v = 0;
      EXPECT_EQ(system->CalcPoint(50, f, 0, &v), S_OK) << com::TakeErrorDescription();
      EXPECT_TRUE(std::isfinite(v)) << f;
      out.push_back(v);
    }
    return out;
  };
  const std::vector<double> before = curve();
  qel::SetParamValue(internal.Get(), u"bandgn3", 18);  // 1000 Hz band, -6 dB
  const std::vector<double> after = curve();
  // Index 1 is 1000 Hz, the centre of the changed band, and index 3 is 7000 Hz, which must hardly
  // move. A gain applied to the whole curve would fail the second check.
  EXPECT_NEAR(after[1] - before[1], -6.0, 0.5);
  EXPECT_NEAR(after[3], before[3], 0.01);
}

}  // namespace
}  // namespace hx420

namespace hx420 {
namespace {

// Every fitting row at its minimum and its maximum, the others at their
// initial values, burnt into the part and read back into another product.
// A value the layer's checks refuse is walked towards the initial value
// until the nearest admitted one, which must then come back.
TEST_F(Hx420Library, EveryRowAtItsLimitsComesBack) {
  struct Exception {
    const char16_t* name;
    LONG value;
    const char* why;
  };
  // What the pages cannot carry beside the others' initial values.
  const Exception kNotCarried[] = {
      {u"MTMicAtten", 1, "the attenuation is stored only in front-end mode 4"},
      {u"MTMicAtten", 2, "the attenuation is stored only in front-end mode 4"},
  };
  auto notCarried = [&](const char16_t* name, LONG value) {
    for (const Exception& e : kNotCarried)
      if (std::u16string_view(e.name) == name && e.value == value) return true;
    return false;
  };
  auto product = First();
  ComPtr<IParameters> internal;
  product->get_IntParameters(internal.Out());
  std::set<std::string> walked;
  for (int i = 0; i < kFittingRowCountHx420; ++i) {
    const model::ParamDef& row = kFittingRowsHx420[i];
    const std::string name = com::ToUtf8(std::u16string_view(row.Name));
    for (LONG limit : {row.Min, row.Max}) {
      // All rows go back to their initial values first, so that a limit set for an earlier row
      // cannot influence this one.
      for (int k = 0; k < kFittingRowCountHx420; ++k)
        qel::SetParamValue(internal.Get(), kFittingRowsHx420[k].Name, kFittingRowsHx420[k].Initial);
      const std::u16string_view n(row.Name);
      const bool channelSize = n.size() == 3 && n.substr(0, 2) == u"ch";
      LONG value = limit;
      if (channelSize) {
        // The four channel sizes always cover the 17 bands: the rest goes to
        // another channel, and a channel holds at most 14 of them.
        const int c = n[2] - u'1';
        const LONG bands = limit == row.Min ? 1 : 14;
        // A channel size is stored as its band count less one: 1 band is 0 and 14 bands are 13.
        value = bands - 1;
        LONG sizes[4] = {1, 1, 1, 1};
        sizes[c] = bands;
        // For ch1 at its minimum, 17 - (1 + 3) = 13 bands go to ch4, giving 1 + 1 + 1 + 14 = 17.
        // At its maximum, 17 - (14 + 3) = 0 and the sizes are 14 + 1 + 1 + 1. Channel 4 hands its
        // rest to channel 1.
        sizes[c == 3 ? 0 : 3] += 17 - (bands + 3);
        for (int k = 0; k < 4; ++k)
          qel::SetParamValue(internal.Get(), (u"ch" + std::u16string(1, char16_t(u'1' + k))).c_str(), sizes[k] - 1);
      } else if (n == u"stacking" && limit == 1) {
        // The stored 8 means 9 bands. It is set before stacking, so both are in place when the
        // memory is built.
        qel::SetParamValue(internal.Get(), u"ch4", 8);  // 2 + 2 + 3 + 9 = 16 bands
        qel::SetParamValue(internal.Get(), row.Name, 1);
      } else {
        qel::SetParamValue(internal.Get(), row.Name, value);
      }
      ComPtr<IMemory> fitting;
      HRESULT hr = product->GetControllerMemoryEx(fROM, fResistor, nullptr, fitting.Out());
      // The nearest value the layer's checks admit.
      while (FAILED(hr) && value != row.Initial && !channelSize) {
        com::TakeErrorDescription();
        value += value < row.Initial ? 1 : -1;
        qel::SetParamValue(internal.Get(), row.Name, value);
        hr = product->GetControllerMemoryEx(fROM, fResistor, nullptr, fitting.Out());
      }
      ASSERT_EQ(hr, S_OK) << name << " " << limit << ": " << com::TakeErrorDescription();
      // Records only rows that had to move, in the form "HLGAIN1 25->17".
      if (value != limit && !channelSize)
        walked.insert(name + " " + std::to_string(limit) + "->" + std::to_string(value));
      ASSERT_EQ(hipro_->Burn(fLeft, 0, fitting.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
      auto again = First();
      ASSERT_EQ(Read(again.Get(), fResistor), S_OK) << name << ": " << com::TakeErrorDescription();
      ComPtr<IParameters> back;
      again->get_IntParameters(back.Out());
      const LONG got = qel::GetParamValue(back.Get(), row.Name);
      // An exception must really fail to come back. Once such a value is carried after all, this
      // check fails and the entry has to be removed from the list.
      if (notCarried(row.Name, value)) {
        EXPECT_NE(got, value) << name << " " << value << " is listed as not carried";
        continue;
      }
      // Compares with what the writing product now holds, which is the admitted value if the limit
      // itself was refused.
      EXPECT_EQ(got, qel::GetParamValue(internal.Get(), row.Name)) << name << " at " << limit;
    }
  }
  // The low-level gain the initial thresholds and ratio derive from them
  // exceeds 42 dB: the nearest admitted ratio and gain.
  const std::set<std::string> expected = {"CR1 21->6",      "CR2 21->6",      "CR3 21->6",      "CR4 21->6",
                                          "HLGAIN1 25->17", "HLGAIN2 25->17", "HLGAIN3 25->17", "HLGAIN4 25->17"};
  // Equality of the whole set catches both a limit that is newly refused and one that is now
  // accepted, as well as a changed stopping point.
  EXPECT_EQ(walked, expected);
}

}  // namespace
}  // namespace hx420
