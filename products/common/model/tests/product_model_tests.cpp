// The product-model adaptor over a real chip layer, and the whole chain from
// parameter values to a simulated processor's pages and back.
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "model_test_support.h"
#include "paramaccess/paramaccess.h"
#include "product_model.h"
#include "simulated_hipro.h"

namespace model {
namespace {

using namespace model::testing;

// The request queue is reached through IMemory2, so the memory is first asked for that interface.
// If the cast fails, the expectation is recorded and an empty pointer comes back; callers that
// dereference the result depend on the cast working.
com::ComPtr<IRequests> RequestsOf(IMemory* memory) {
  com::ComPtr<IRequests> requests;
  auto memory2 = com::ComPtr<IMemory>(memory).As<IMemory2>();
  EXPECT_TRUE(memory2);
  if (memory2) memory2->get_Requests(requests.Out());
  return requests;
}

TEST(ProductModel, InitAddsTheFrontEndPageOfItsKind) {
  auto core = MakeCore();
  for (auto [kind, page] : {std::pair{14, 17}, std::pair{1, 14}, std::pair{4, 14}, std::pair{13, 14}}) {
    CProductModel model;
    ASSERT_EQ(model.Init(core.Get(), kind), S_OK) << kind;
    // The cast is unchecked and holds only while Pal() hands out a CPal object. A fresh model per
    // kind keeps the count of added pages at one.
    auto* pal = static_cast<pal::CPal*>(model.Pal());
    ASSERT_EQ(pal->AddedPageCount(), 1);
    EXPECT_EQ(pal->AddedPage(0), page) << kind;
    EXPECT_EQ(model.Kind(), kind);
  }
}

TEST(ProductModel, ScratchPagesOfEachKind) {
  auto core = MakeCore();
  for (auto [kind, pages] : {std::pair{14, std::vector<int>{15, 16, 34, 35, 53, 54, 72, 73}},
                             std::pair{1, std::vector<int>{12, 13, 28, 29, 44, 45, 60, 61}}}) {
    CProductModel model;
    ASSERT_EQ(model.Init(core.Get(), kind), S_OK);
    // 256 bytes fill eight pages of 32 bytes with one request each, which is the count asserted
    // below.
    ASSERT_EQ(model.InitScratch(256), S_OK) << com::TakeErrorDescription();
    uint8_t data[256] = {};
    com::ComPtr<IMemory> memory;
    ASSERT_EQ(model.ScratchArrayToMemory(256, data, memory.Out()), S_OK) << com::TakeErrorDescription();
    auto requests = RequestsOf(memory.Get());
    LONG n = 0;
    requests->get_Count(&n);
    ASSERT_EQ(n, 8);
    std::vector<LONG> subs;
    for (LONG i = 0; i < n; ++i) {
      com::ComPtr<IRequest> request;
      ASSERT_EQ(requests->get_Item(i, request.Out()), S_OK);
      LONG sub = 0;
      request->get_SubAddress(&sub);
      subs.push_back(sub);
    }
    // Subaddresses advance by 4 per page, so only distances from the first request are compared.
    // For kind 14, page 34 lies 19 pages after page 15, so its subaddress must be 76 above the
    // first one.
    for (size_t i = 0; i < subs.size(); ++i) EXPECT_EQ((subs[i] - subs[0]) / 4, pages[i] - pages[0]) << kind;
  }
}

// Storage and scratch memories are not converted (a record that would fail
// its conversion still reaches the chip layer); program memories are.
TEST(ProductModel, ConvertsOnlyProgramAndControlMemories) {
  auto core = MakeCore();
  CProductModel model;
  ASSERT_EQ(model.Init(core.Get(), 1), S_OK);
  ProductParams bad;
  bad.Beta = -1.0;
  com::ComPtr<IMemory> memory;
  EXPECT_EQ(model.GetControllerMemoryEx(fROM, fResistor, nullptr, bad, memory.Out()), kConversionError);
  EXPECT_EQ(com::TakeErrorDescription(), "The value for beta must be greater than 0. [PAL]");
  for (MemoryConstants type : {fStorage, fScratch}) {
    // The adaptor's result and error text are captured before the direct call below, which may
    // report its own.
    const HRESULT hr = model.GetControllerMemoryEx(fROM, type, nullptr, bad, memory.Out());
    const std::string text = com::TakeErrorDescription();
    EXPECT_NE(text, "The value for beta must be greater than 0. [PAL]") << type;
    // The chip layer's own answer, unchanged.
    pal::PalParams chip;
    // The direct call gets a freshly reset chip record, so equal answers show that the bad beta
    // had no influence on the outcome.
    chip.Reset();
    com::ComPtr<IMemory> direct;
    EXPECT_EQ(hr, model.Pal()->GetControllerMemoryEx(fROM, type, nullptr, chip, direct.Out())) << type;
    EXPECT_EQ(text, com::TakeErrorDescription()) << type;
    EXPECT_EQ(bool(memory), bool(direct)) << type;
  }
  // The sentinel 12345 shows that the call succeeds without writing to its output argument.
  LONG untouched = 12345;
  EXPECT_EQ(model.GetMemoryMapCompatibility(&untouched), S_OK);
  EXPECT_EQ(untouched, 12345);
}

// Graph 0's Prepare is the fitting program's acceptance test: a record the
// conversion refuses must fail it.
TEST(ProductModel, GraphPrepareAndGainLimitPassConversionFailuresOn) {
  auto core = MakeCore();
  CProductModel model;
  ASSERT_EQ(model.Init(core.Get(), 1), S_OK);
  std::unique_ptr<CGraphModelRef> graph;
  ASSERT_EQ(model.CreateGraphModel(0, &graph), S_OK) << com::TakeErrorDescription();
  ProductParams bad;
  bad.MicAttenuation = -7.0;
  EXPECT_EQ(graph->Prepare(bad), MakeHResult(0x800405E8));
  EXPECT_EQ(model.SetMaximumWDRCGain(bad), MakeHResult(0x800405E8));
  // The count passed with this array is 0, so no entry of it is there to convert and the failure
  // has to come from the base record.
  ProductParams none[1];
  EXPECT_EQ(model.AddLUT(5, none, 0, bad), MakeHResult(0x800405E8)) << "the base record is converted first";
}

TEST(ProductModel, DeviceContextSetsTheBandLimit) {
  auto core = MakeCore();
  CProductModel model;
  ASSERT_EQ(model.Init(core.Get(), 1), S_OK);
  ProductParams r;
  // Index 1 gives a limit of 16000 and index 0 one of 8000. Going up and then down on the same
  // model shows that the limit follows each call instead of keeping the first or the highest
  // value.
  r.SampleRateIndex = 1;
  ASSERT_EQ(model.SetDeviceContext(r), S_OK);
  EXPECT_EQ(model.BandLimit(), 16000.0);
  r.SampleRateIndex = 0;
  ASSERT_EQ(model.SetDeviceContext(r), S_OK);
  EXPECT_EQ(model.BandLimit(), 8000.0);
}

}  // namespace
}  // namespace model
