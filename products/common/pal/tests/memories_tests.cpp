// Memory layouts, tracked writes, decoding and scratch pages against the
// real core's memories.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_records.h"
#include "com/errorinfo.h"
#include "internal/memories.h"
#include "pal_codec.h"
#include "qel/qel_core.h"

namespace pal {
namespace {

using com::ComPtr;

// Checks the memory functions directly, by flattening the COM request lists they build into plain
// structs and comparing pages, sub-addresses and bytes. The fixture keeps one MemoryContext that
// points at its core, state and page lists, and Use() rebuilds it for another device kind. Reads
// are described by requests without data, writes by requests with 32 bytes, and a tracking memory
// carries the last page contents from one write to the next. Scratch pages go through their own
// table, which InitScratch must fill first.
struct Request {
  LONG address;
  LONG sub;
  bool absolute;
  std::vector<uint8_t> data;
};

// Copies the requests in list order. A request without data gives an empty vector, which is how
// the tests recognise a page that is still to be read.
std::vector<Request> RequestsOf(IMemory* memory) {
  ComPtr<IMemory2> m;
  memory->QueryInterface(IID_IMemory2, m.OutVoid());
  ComPtr<IRequests> list;
  m->get_Requests(list.Out());
  LONG n = 0;
  list->get_Count(&n);
  std::vector<Request> out;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IRequest> r;
    list->get_Item(i, r.Out());
    Request q{};
    VARIANT_BOOL abs = VARIANT_FALSE;
    r->get_Address(&q.address);
    r->get_SubAddress(&q.sub);
    r->get_AbsoluteAddress(&abs);
    q.absolute = abs != VARIANT_FALSE;
    uint8_t bytes[32];
    LONG got = 0;
    r->GetData(32, bytes, &got);
    q.data.assign(bytes, bytes + got);
    out.push_back(q);
  }
  return out;
}

// A page takes four sub-addresses and a bank 128 pages, so the bank offset drops out: 1080 / 4 =
// 270, and 270 % 128 is page 14.
std::vector<int> Pages(const std::vector<Request>& requests) {
  std::vector<int> pages;
  for (const auto& r : requests) pages.push_back((r.sub / 4) % 128);
  return pages;
}

class MemoriesTest : public ::testing::Test {
 protected:
  // The controller info is created by the core, so the core comes first. Every page slot starts as
  // expected; a test that wants fewer pages clears some through SetDeviceContext.
  void SetUp() override {
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
    ASSERT_EQ(core_->CreateControllerInfo(com::BStr(u"KC101").Get(), 7, info_.Out()), S_OK);
    state_.Reset();
    std::memset(expected_, 1, sizeof expected_);
    Use(0);
  }
  // Fixture members outlive TearDown, so both references are dropped by hand before the objects
  // are counted. Any COM object a test body leaked then shows up here.
  void TearDown() override {
    info_.Reset();
    core_.Reset();
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }
  // The context points at the fixture's arrays and state, but takes the number of added pages by
  // value. The numerics must be bound to the same state and kind as the context.
  void Use(int kind) {
    ctx_ = MemoryContext{core_.Get(), info_.Get(), true, kind, &storedKind_, &state_, expected_, added_, addedCount_};
    numerics_.Bind(&state_, kind);
  }
  // The context has its own copy of the count, so it is updated too; without that the new page
  // would not be seen. There is room for 19 pages and no check.
  void Add(int page) {
    added_[addedCount_++] = page;
    ctx_.addedCount = addedCount_;
  }
  static PalParams Record() { return testing::FourChannelRecord(-70.0, -30.0); }
  // Starts with an empty request list, so a first write against it finds every page changed.
  ComPtr<IMemory> Tracking() {
    ComPtr<IMemory> m;
    EXPECT_EQ(CreateLayerMemory(ctx_, 0, true, m.Out()), S_OK);
    return m;
  }

  ComPtr<ICore> core_;
  ComPtr<IControllerInfo> info_;
  PalState state_;
  PalNumerics numerics_;
  int storedKind_ = -1;
  uint8_t expected_[kPageSlots];
  int added_[19] = {};
  int addedCount_ = 0;
  MemoryContext ctx_;
  ScratchTable scratch_;
};

TEST_F(MemoriesTest, FullProgramMemoryOfACompactKindWithAnAddedPage) {
  Use(4);
  Add(14);
  ComPtr<IMemory> memory;
  ASSERT_EQ(GetFull(ctx_, scratch_, 0, memory.Out()), S_OK);
  const auto requests = RequestsOf(memory.Get());
  // Pages 0 to 6, 9 and 10, then the added page 14 at 1024 + 4 * 14 = 1080. This kind leaves out
  // pages 7 and 8, which would be 1052 and 1056.
  const std::vector<LONG> subs = {1024, 1028, 1032, 1036, 1040, 1044, 1048, 1060, 1064, 1080};
  ASSERT_EQ(requests.size(), subs.size());
  for (std::size_t i = 0; i < subs.size(); ++i) {
    EXPECT_EQ(requests[i].address, 48);
    EXPECT_EQ(requests[i].sub, subs[i]);
    EXPECT_FALSE(requests[i].absolute);
    EXPECT_TRUE(requests[i].data.empty());
  }
  // Starts with the wrong type, so a call that wrote nothing would fail the check.
  MemoryConstants type = fControl;
  memory->get_Type(&type);
  EXPECT_EQ(type, fResistor);
}

TEST_F(MemoriesTest, FullControlMemoryReadsTheKindsBankAbsolutely) {
  struct Case {
    int kind;
    std::vector<int> pages;
  } const cases[] = {{0, {63, 47, 31, 27}}, {4, {63, 47, 31, 27}}, {14, {75, 56, 37, 33}}};
  // Kinds 0 and 4 share their control pages, while kind 14 has its own. The order matters too, as
  // the lists are compared in sequence.
  for (const auto& c : cases) {
    Use(c.kind);
    ComPtr<IMemory> memory;
    ASSERT_EQ(GetFull(ctx_, scratch_, 1, memory.Out()), S_OK);
    const auto requests = RequestsOf(memory.Get());
    EXPECT_EQ(Pages(requests), c.pages) << c.kind;
    for (const auto& r : requests) {
      EXPECT_EQ(r.address, 176);
      EXPECT_TRUE(r.absolute);
    }
    ComPtr<IParameters> params;
    ComPtr<IMemory2>(memory.As<IMemory2>())->get_Parameters(params.Out());
    LONG n = 0;
    params->get_Count(&n);
    EXPECT_EQ(n, 6);
  }
  ComPtr<IMemory> memory;
  // 7 is no known memory type. The second refusal comes from the context flag, which Use() would
  // set again.
  EXPECT_EQ(GetFull(ctx_, scratch_, 7, memory.Out()), MakeHResult(0x800A0005));
  ctx_.initialised = false;
  EXPECT_EQ(GetFull(ctx_, scratch_, 0, memory.Out()), MakeHResult(0x800405E9));
  EXPECT_EQ(com::TakeErrorDescription(), "The TAVPL must be initialized before that method may be used. [TAVPL]");
}

TEST_F(MemoriesTest, ExpectedPagesLimitTheReads) {
  // The flags are matched to pages by position: the fourth program flag drops page 3, and the
  // second control flag drops page 47, the second control page. The last two arguments go to
  // WideBandwidth and DeviceOption.
  int program[14] = {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  int control[8] = {1, 0, 1, 1, 1, 1, 1, 1};
  SetDeviceContext(expected_, state_, program, control, 0, 2);
  EXPECT_EQ(state_.WideBandwidth, 0);
  EXPECT_EQ(state_.DeviceOption, 2);
  ComPtr<IMemory> memory;
  ASSERT_EQ(GetFull(ctx_, scratch_, 0, memory.Out()), S_OK);
  EXPECT_EQ(Pages(RequestsOf(memory.Get())), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_EQ(GetFull(ctx_, scratch_, 1, memory.Out()), S_OK);
  EXPECT_EQ(Pages(RequestsOf(memory.Get())), (std::vector<int>{63, 31, 27}));
}

TEST_F(MemoriesTest, TrackedWritesCarryOnlyChangedPages) {
  PalParams r = Record();
  ComPtr<IMemory> tracking = Tracking();
  IMemory* t = tracking.Detach();
  ComPtr<IMemory> first;
  ASSERT_EQ(GetControllerMemoryEx(ctx_, numerics_, 1, 0, &t, r, first.Out()), S_OK) << com::TakeErrorDescription();
  const auto all = RequestsOf(first.Get());
  EXPECT_EQ(Pages(all), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  for (const auto& q : all) {
    EXPECT_EQ(q.address, 48);
    // Location 1 starts at sub-address 1024, so page 10 lies at 1064.
    EXPECT_EQ(q.sub, 1024 + 4 * ((q.sub / 4) % 128));
    EXPECT_FALSE(q.absolute);
    EXPECT_EQ(q.data.size(), 32u);
  }
  EXPECT_EQ(RequestsOf(t).size(), 11u);  // the tracking memory now holds every page

  PalParams same = Record();
  ComPtr<IMemory> second;
  ASSERT_EQ(GetControllerMemoryEx(ctx_, numerics_, 1, 0, &t, same, second.Out()), S_OK);
  // Nothing differs from the tracked pages, so the write succeeds with no requests.
  EXPECT_TRUE(RequestsOf(second.Get()).empty());

  PalParams louder = Record();
  // A gain of 21.5 dB instead of about 20 changes page 2 alone. Location 3 starts at 1536, which
  // puts the page at 1544.
  louder.Channel[1].LowGainDb = 21.5;
  ComPtr<IMemory> third;
  ASSERT_EQ(GetControllerMemoryEx(ctx_, numerics_, 3, 0, &t, louder, third.Out()), S_OK);
  const auto changed = RequestsOf(third.Get());
  EXPECT_EQ(Pages(changed), (std::vector<int>{2}));
  EXPECT_EQ(changed[0].sub, 4 * 2 + 1536);

  // Location 0 writes nothing but still tracks.
  PalParams back = Record();
  ComPtr<IMemory> ram;
  ASSERT_EQ(GetControllerMemoryEx(ctx_, numerics_, 0, 0, &t, back, ram.Out()), S_OK);
  EXPECT_TRUE(RequestsOf(ram.Get()).empty());
  ComPtr<IMemory> again;
  // The step before put the old gain back into the tracking memory, so the louder record differs
  // again in page 2. Had location 0 not tracked, this list would be empty. Location 2 starts at
  // 512.
  ASSERT_EQ(GetControllerMemoryEx(ctx_, numerics_, 2, 0, &t, louder, again.Out()), S_OK);
  EXPECT_EQ(Pages(RequestsOf(again.Get())), (std::vector<int>{2}));
  EXPECT_EQ(RequestsOf(again.Get())[0].sub, 4 * 2 + 512);
  t->Release();
}

TEST_F(MemoriesTest, ControlWritesAreAbsoluteAndAddedPagesFollow) {
  Add(14);
  PalParams r = Record();
  // An added page is sent from the raw bytes of the record, so a marker in its first byte can be
  // followed into the request.
  r.RawPage[14][0] = 0xA5;
  ComPtr<IMemory> control;
  ASSERT_EQ(GetControllerMemoryEx(ctx_, numerics_, 1, 1, nullptr, r, control.Out()), S_OK);
  const auto requests = RequestsOf(control.Get());
  EXPECT_EQ(Pages(requests), (std::vector<int>{63, 47, 31, 27}));
  for (const auto& q : requests) EXPECT_TRUE(q.absolute);
  ComPtr<IMemory> program;
  ASSERT_EQ(GetControllerMemoryEx(ctx_, numerics_, 1, 0, nullptr, r, program.Out()), S_OK);
  const auto p = RequestsOf(program.Get());
  // Eleven regular pages and the added one, which comes last. The control write above does not
  // carry it.
  ASSERT_EQ(p.size(), 12u);
  EXPECT_EQ(p.back().sub, 1024 + 56);
  EXPECT_EQ(p.back().data[0], 0xA5);
  ComPtr<IMemory> scratch;
  // Type 3 is accepted by GetFull but refused here, as scratch data has its own functions.
  EXPECT_EQ(GetControllerMemoryEx(ctx_, numerics_, 1, 3, nullptr, r, scratch.Out()), MakeHResult(0x800405E9));
  EXPECT_EQ(com::TakeErrorDescription(), "Invalid use of fScratch (refer to IProductWithUtilities). [TAVPL]");
}

TEST_F(MemoriesTest, ConfigurationFailureEndsTheWrite) {
  PalParams r = Record();
  // This puts the minimum above the record's maximum. The write stops with the configuration error
  // and hands out no memory.
  r.NoiseReductionMin = 3;
  ComPtr<IMemory> memory;
  EXPECT_EQ(GetControllerMemoryEx(ctx_, numerics_, 1, 0, nullptr, r, memory.Out()), MakeHResult(0x800405E8));
  EXPECT_EQ(com::TakeErrorDescription(), "The maximum NR must be greater than or equal to the minimum NR. [TAVPL]");
  EXPECT_FALSE(memory);
}

// Control page 63 counts 154 bits, page 31 252: the controller writes its own
// identity and valid bits behind them.
TEST_F(MemoriesTest, TrackPageComparesOnlyTheCountedBits) {
  // Bits count from the most significant bit of byte 0. With 154 counted bits, 153 is the last one
  // compared (byte 19, mask 0x40) and 154 the first one ignored (mask 0x20).
  struct Case {
    int page;
    int bits;
    int flippedBit;
    bool changed;
  } const cases[] = {{63, 154, 153, true}, {63, 154, 154, false}, {63, 154, 255, false},
                     {31, 252, 251, true}, {31, 252, 252, false}, {2, 256, 255, true}};
  for (const auto& c : cases) {
    ComPtr<IMemory> oldMemory = Tracking(), newMemory = Tracking();
    ComPtr<IRequests> oldList, newList;
    oldMemory.As<IMemory2>()->get_Requests(oldList.Out());
    newMemory.As<IMemory2>()->get_Requests(newList.Out());
    uint8_t image[32] = {};
    for (int i = 0; i < 32; ++i) image[i] = static_cast<uint8_t>(i * 7);
    oldList->AddRequest(0, 4 * 5, VARIANT_FALSE, 32, image);  // another page first: found by search
    oldList->AddRequest(0, 4 * c.page, VARIANT_FALSE, 32, image);
    image[c.flippedBit / 8] ^= static_cast<uint8_t>(0x80 >> (c.flippedBit % 8));
    // Starts as the opposite of the expected answer, so a call that left it unset would fail.
    bool changed = !c.changed;
    ASSERT_EQ(TrackPage(c.page, 0, image, 32, newList.Get(), oldList.Get(), c.bits, &changed), S_OK);
    EXPECT_EQ(changed, c.changed) << c.page << " bit " << c.flippedBit;
    LONG n = 0;
    newList->get_Count(&n);
    // The page goes into the new list whether or not it changed; the flag alone tells the
    // difference.
    EXPECT_EQ(n, 1);
  }
}

TEST_F(MemoriesTest, DecodingChecksThatEveryPageArrived) {
  PalParams r = Record();
  ComPtr<IMemory> written;
  ASSERT_EQ(GetControllerMemoryEx(ctx_, numerics_, 1, 0, nullptr, r, written.Out()), S_OK);
  ComPtr<IMemory> full;
  ASSERT_EQ(GetFull(ctx_, scratch_, 0, full.Out()), S_OK);
  ComPtr<IRequests> list;
  full.As<IMemory2>()->get_Requests(list.Out());
  const auto pages = RequestsOf(written.Get());
  // Plays the part of the programmer: the bytes of the written memory fill the empty read
  // requests. Matching by index works because both lists hold the same pages in the same order.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    ComPtr<IRequest> q;
    list->get_Item(static_cast<LONG>(i), q.Out());
    // SetData takes a pointer to non-const bytes, hence the copy.
    std::vector<uint8_t> d = pages[i].data;
    q->SetData(32, d.data());
  }
  PalParams decoded;
  decoded.Reset();
  ASSERT_EQ(SetControllerMemoryEx(ctx_, numerics_, full.Get(), decoded), S_OK) << com::TakeErrorDescription();
  // A written memory decodes back to the same thresholds and gains.
  for (int c = 0; c < 4; ++c) {
    // The thresholds must come back nearly exactly, the gain within 0.26 dB.
    EXPECT_NEAR(decoded.Channel[c].LowerThresholdDb, -70.0, 1e-3) << c;
    EXPECT_NEAR(decoded.Channel[c].UpperThresholdDb, -30.0, 1e-3) << c;
    EXPECT_NEAR(decoded.Channel[c].LowGainDb, 20.0, 0.26) << c;
  }
  EXPECT_EQ(decoded.ChannelCount, 4);
  EXPECT_EQ(decoded.ChannelSize[3], 103);
  EXPECT_EQ(decoded.SkipConversion, 0);

  // A single page is left in the list, so decoding is refused instead of filling the record from
  // incomplete data.
  list->Clear();
  list->AddRequest(48, 1024, VARIANT_FALSE, 32, std::vector<uint8_t>(32).data());
  PalParams partial;
  EXPECT_EQ(DecodeControllerMemory(ctx_, full.Get(), partial), MakeHResult(0x800405E9));
  EXPECT_EQ(com::TakeErrorDescription(), "Not enough data was supplied1. [TAVPL]");
}

TEST_F(MemoriesTest, ScratchPages) {
  const int pages[8] = {20, 21, 22, 23, 24, 25, 26, 27};
  // 40 bytes need two pages of 32. The second entry is still a full page of 32 bytes, not the
  // remaining 8.
  ASSERT_EQ(InitScratch(scratch_, 40, 8, pages), S_OK);
  EXPECT_EQ(scratch_.used, 2);
  EXPECT_EQ(scratch_.entries[1].bytes, 32);
  // Eight pages hold 256 bytes, too few for 300. Nine pages are refused even though 32 bytes would
  // fit in one; the array passed has just eight elements.
  EXPECT_EQ(InitScratch(scratch_, 300, 8, pages), MakeHResult(0x800405E9));
  EXPECT_EQ(com::TakeErrorDescription(), "There is insufficient scratch space available. [TAVPL]");
  EXPECT_EQ(InitScratch(scratch_, 32, 9, pages), MakeHResult(0x800405E9));

  ASSERT_EQ(InitScratch(scratch_, 40, 8, pages), S_OK);
  std::vector<uint8_t> data(40);
  for (int i = 0; i < 40; ++i) data[i] = static_cast<uint8_t>(i + 1);
  ComPtr<IMemory> memory;
  ASSERT_EQ(ScratchArrayToMemory(ctx_, scratch_, 40, data.data(), memory.Out()), S_OK);
  const auto requests = RequestsOf(memory.Get());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].sub, 4 * 21 + 1024);
  EXPECT_TRUE(requests[1].absolute);
  // Byte 39 of the input, with value 40, is byte 39 - 32 = 7 of the second page.
  EXPECT_EQ(requests[1].data[7], 40);
  EXPECT_EQ(requests[1].data[8], 0);  // only the bytes given; the rest zero

  ComPtr<IMemory> read;
  // The read covers the two pages in use, not the eight that were offered.
  ASSERT_EQ(GetFull(ctx_, scratch_, 3, read.Out()), S_OK);
  EXPECT_EQ(Pages(RequestsOf(read.Get())), (std::vector<int>{20, 21}));

  std::vector<uint8_t> back(64, 0xEE);
  int count = 0;
  ASSERT_EQ(MemoryToScratchArray(scratch_, memory.Get(), 64, back.data(), &count), S_OK);
  // Whole pages come back, so the count is 64 although 40 bytes were stored.
  EXPECT_EQ(count, 64);
  EXPECT_EQ(back[39], 40);
  // One byte more than the stated maximum serves as a guard: the copy stops at 32 within the two
  // pages.
  std::vector<uint8_t> small(33, 0xEE);
  ASSERT_EQ(MemoryToScratchArray(scratch_, memory.Get(), 32, small.data(), &count), S_OK);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(small[32], 0xEE);  // nothing past the caller's maximum

  ComPtr<IMemory> missing;
  // 20 bytes make a memory of one page, while the table expects two, so reading it back is
  // refused.
  ASSERT_EQ(ScratchArrayToMemory(ctx_, scratch_, 20, data.data(), missing.Out()), S_OK);
  EXPECT_EQ(MemoryToScratchArray(scratch_, missing.Get(), 64, back.data(), &count), MakeHResult(0x800405E9));
  EXPECT_EQ(com::TakeErrorDescription(), "Not enough data was supplied2. [TAVPL]");

  // A table that InitScratch has not filled is refused, even for four bytes.
  ScratchTable unready;
  EXPECT_EQ(ScratchArrayToMemory(ctx_, unready, 4, data.data(), memory.Out()), MakeHResult(0x800405E9));
  EXPECT_EQ(com::TakeErrorDescription(),
            "Scratch space must be initialized with InitScratch before it can be used. [TAVPL]");
}

TEST_F(MemoriesTest, ScratchThroughSafeArrays) {
  const int pages[8] = {20, 21, 22, 23, 24, 25, 26, 27};
  ASSERT_EQ(InitScratch(scratch_, 64, 8, pages), S_OK);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 40);
  ComPtr<IMemory> memory;
  // The array has 40 elements: 41 is refused, and -1 takes the length from the array.
  EXPECT_EQ(ScratchArrayToMemorySafe(ctx_, scratch_, bytes, 41, memory.Out()), MakeHResult(0x800A0005));
  EXPECT_EQ(com::TakeErrorDescription(), "The array must be as large as specified.");
  ASSERT_EQ(ScratchArrayToMemorySafe(ctx_, scratch_, bytes, -1, memory.Out()), S_OK);
  SafeArrayDestroy(bytes);
  ComPtr<IMemory> none;
  // A null array is no error, but no memory is created either.
  EXPECT_EQ(ScratchArrayToMemorySafe(ctx_, scratch_, nullptr, 4, none.Out()), S_OK);
  EXPECT_FALSE(none);

  SAFEARRAY* out = nullptr;
  ASSERT_EQ(MemoryToScratchArraySafe(scratch_, memory.Get(), 64, &out), S_OK);
  ASSERT_TRUE(out);
  LONG upper = 0;
  SafeArrayGetUBound(out, 1, &upper);
  // Two full pages give 64 bytes, although the input array had 40.
  EXPECT_EQ(upper, 63);
  // The output pointer must be null on entry. The refused call leaves the first array in place,
  // and it is destroyed afterwards.
  EXPECT_EQ(MemoryToScratchArraySafe(scratch_, memory.Get(), 64, &out), MakeHResult(0x800A0005));
  SafeArrayDestroy(out);
}

}  // namespace
}  // namespace pal
