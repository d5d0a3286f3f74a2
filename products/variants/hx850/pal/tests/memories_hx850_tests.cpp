// Memory layouts and transfer on the real core's memories: write requests of
// the changed pages, the comparison image, reads, decoding and scratch pages.
#include <cstring>
#include <vector>

#include "layer_fixture_hx850.h"

namespace hx850::test {
namespace {

using com::ComPtr;

// A detached copy of one request in a memory's list. RequestsOf fills these from a memory and
// MemoryWith builds a memory from them, so a test can rotate, shorten or drop pages in a plain
// vector between a write and a read.
struct Request {
  LONG address;
  LONG sub;
  bool absolute;
  std::vector<std::uint8_t> data;
};

// The list is reached through IMemory2, so the memory must be non-null and support that interface.
ComPtr<IRequests> ListOf(IMemory* memory) {
  ComPtr<IMemory2> m;
  memory->QueryInterface(IID_IMemory2, m.OutVoid());
  ComPtr<IRequests> list;
  m->get_Requests(list.Out());
  return list;
}

// Keeps the list order, which the tests rely on when they compare sub-addresses or pick a page by
// index.
std::vector<Request> RequestsOf(IMemory* memory) {
  ComPtr<IRequests> list = ListOf(memory);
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
    // 32 bytes hold one full page of 256 bits. A read request without data gives got = 0 and so an
    // empty vector, which the GetFull test checks.
    std::uint8_t bytes[32];
    LONG got = 0;
    r->GetData(32, bytes, &got);
    q.data.assign(bytes, bytes + got);
    out.push_back(q);
  }
  return out;
}

std::vector<LONG> Subs(const std::vector<Request>& requests) {
  std::vector<LONG> subs;
  for (const auto& r : requests) subs.push_back(r.sub);
  return subs;
}

class MemoriesTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    ASSERT_EQ(core_->CreateControllerInfo(com::BStr(u"KC155").Get(), 5, info_.Out()), S_OK);
  }
  void TearDown() override {
    // info_ was created by core_, so its reference goes before the base class tears down.
    info_.Reset();
    LayerTest::TearDown();
  }
  // A memory of the kind holding the given requests, as a programmer leaves it after a read.
  ComPtr<IMemory> MemoryWith(int kind, const std::vector<Request>& requests) {
    ComPtr<IMemory> m;
    // kind is the MemoryConstants value as a plain int; the tests use 0 for resistor pages, 1 for
    // control pages and 3 for scratch pages.
    core_->CreateMemory(info_.Get(), nullptr, static_cast<MemoryConstants>(kind), m.Out());
    ComPtr<IRequests> list = ListOf(m.Get());
    for (const auto& r : requests)
      list->AddRequest(r.address, r.sub, r.absolute ? VARIANT_TRUE : VARIANT_FALSE, static_cast<LONG>(r.data.size()),
                       const_cast<std::uint8_t*>(r.data.data()));
    return m;
  }
  // The pages a write memory carries, turned into the read the device would answer.
  ComPtr<IMemory> AsRead(int kind, IMemory* written) {
    std::vector<Request> requests = RequestsOf(written);
    // The division drops the location's offset and leaves the page: 24 / 32 * 32 + 8 gives 8 for
    // page 0, while 456 (page 14) stays 456.
    for (auto& r : requests) r.sub = r.sub / 32 * 32 + 8;
    return MemoryWith(kind, requests);
  }
  // Runs one write and returns the pages it would send. earlier is in and out: the call compares
  // against it and leaves the new comparison image in its place. r is changed by the call too, so
  // a test that writes again starts from a new record.
  std::vector<Request> Write(int location, int kind, IMemory** earlier, PalParamsHx850& r) {
    ComPtr<IMemory> out;
    EXPECT_EQ(pal_->GetControllerMemoryEx(location, kind, earlier, r, out.Out()), S_OK) << Reported();
    return out ? RequestsOf(out.Get()) : std::vector<Request>{};
  }

  ComPtr<IControllerInfo> info_;
};

TEST_F(MemoriesTest, WithoutAnEarlierImageEveryPageIsWritten) {
  const struct {
    int hybrid;
    int location;
    int kind;
    // Expected sub-addresses are page * 32 plus 8 times the location, so page 6 at location 3
    // gives 6 * 32 + 24 = 216. The added pages 7 and 14 stay at offset 8 for locations 1 and 3 and
    // are absent for location 2. Hybrid 35 has page 7 among its own eleven pages, so adding it
    // lists 232 twice.
    std::vector<LONG> subs;
    bool absolute;
  } cases[] = {
      {kHybrid32, 1, 0, {8, 40, 72, 104, 136, 168, 200, 232, 456}, false},
      {kHybrid32, 3, 0, {24, 56, 88, 120, 152, 184, 216, 232, 456}, false},
      {kHybrid32, 2, 0, {16, 48, 80, 112, 144, 176, 208}, false},
      {kHybrid35, 1, 0, {8, 40, 72, 104, 136, 168, 200, 232, 264, 296, 328, 232, 456}, false},
      {kHybrid32, 1, 1, {63 * 32 + 8, 47 * 32 + 8, 31 * 32 + 8}, true},
      {kHybrid35, 2, 1, {63 * 32 + 16, 47 * 32 + 16, 31 * 32 + 16, 27 * 32 + 16}, true},
  };
  for (const auto& c : cases) {
    // A new object for each case keeps the added pages of one case out of the next.
    pal_ = std::make_unique<CPalHx850>();
    InitAs(c.hybrid);
    pal_->AddPage(7);
    pal_->AddPage(14);
    PalParamsHx850 r = Fitting();
    const auto requests = Write(c.location, c.kind, nullptr, r);
    EXPECT_EQ(Subs(requests), c.subs) << c.hybrid << " " << c.location << " " << c.kind;
    for (const auto& q : requests) {
      EXPECT_EQ(q.address, 6);
      EXPECT_EQ(q.absolute, c.absolute);
      EXPECT_EQ(q.data.size(), 32u);
    }
  }
}

TEST_F(MemoriesTest, TheReturnedImageWritesNothingUntilSomethingChanges) {
  InitAs(kHybrid35);
  pal_->AddPage(14);
  PalParamsHx850 r = Fitting();
  ComPtr<IMemory> image;
  ASSERT_EQ(core_->CreateMemory(info_.Get(), nullptr, fResistor, image.Out()), S_OK);
  // Write may swap the pointer, so the test holds the reference raw instead of in a ComPtr and
  // releases whatever image is there at the end.
  IMemory* earlier = image.Detach();
  EXPECT_EQ(Write(1, 0, &earlier, r).size(), 12u);  // an empty image compares as changed
  const auto comparison = RequestsOf(earlier);
  ASSERT_EQ(comparison.size(), 12u);
  // Comparison images are stored at address 0 with sub-address page * 32, without the location
  // offset: page 3 sits at 96, where its write request would use 104.
  EXPECT_EQ(comparison[0].address, 0);
  EXPECT_EQ(comparison[3].sub, 3 * 32);

  // The gain configuration works on the record: each call gets a fresh one, as from the adaptor.
  r = Fitting();
  EXPECT_EQ(Write(1, 0, &earlier, r).size(), 0u);
  auto louder = [] {
    PalParamsHx850 r = Fitting();
    r.Channel[0].LowLevelGainDb += 3;
    return r;
  };
  r = louder();
  const auto changed = Write(1, 0, &earlier, r);
  // The gain change reaches some of the twelve pages but not all of them, so an unchanged page
  // must be left out of the list.
  EXPECT_FALSE(changed.empty());
  EXPECT_LT(changed.size(), 12u);
  r = louder();
  EXPECT_EQ(Write(1, 0, &earlier, r).size(), 0u);

  // Location 0 writes nothing but still replaces the image.
  r = Fitting();
  IMemory* before = earlier;
  // The extra reference keeps the old image alive, so the new one cannot be allocated at the same
  // address and the pointer comparison stays meaningful.
  before->AddRef();
  EXPECT_EQ(Write(0, 0, &earlier, r).size(), 0u);
  EXPECT_NE(earlier, before);
  before->Release();
  r = Fitting();
  // Before the location 0 call the image held the louder pages. Finding no change against the
  // plain fitting shows that the call stored its pages although it sent none.
  EXPECT_EQ(Write(1, 0, &earlier, r).size(), 0u);
  earlier->Release();
}

// Each case flips one bit in the stored image and writes the same fitting again. Bits up to 153 of
// page 63 and up to 251 of page 31 count as a change, later ones do not; on page 47 even the last
// bit, 255, counts.
TEST_F(MemoriesTest, ControlPagesCompareOnlyTheBitsTheDeviceKeeps) {
  const struct {
    int page;
    int bit;
    bool written;
  } cases[] = {
      {63, 153, true},  {63, 154, false}, {63, 255, false}, {31, 251, true},
      {31, 252, false}, {31, 255, false}, {47, 255, true},
  };
  for (const auto& c : cases) {
    pal_ = std::make_unique<CPalHx850>();
    InitAs(kHybrid32);
    PalParamsHx850 r = Fitting();
    IMemory* earlier = nullptr;
    ComPtr<IMemory> empty;
    core_->CreateMemory(info_.Get(), nullptr, fControl, empty.Out());
    earlier = empty.Detach();
    // This first write fills the empty image with the current pages, so that the flipped bit is
    // the sole difference in the second write.
    Write(1, 1, &earlier, r);
    // Flip one bit of the page's stored comparison image.
    ComPtr<IRequests> list = ListOf(earlier);
    LONG n = 0;
    list->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IRequest> q;
      list->get_Item(i, q.Out());
      LONG sub = 0;
      q->get_SubAddress(&sub);
      if (sub != c.page * 32) continue;
      std::uint8_t bytes[32];
      LONG got = 0;
      q->GetData(32, bytes, &got);
      // Bit 0 is the top bit of byte 0. Bit 153 is therefore byte 19 with mask 0x40, and bit 154
      // the same byte with mask 0x20.
      bytes[c.bit / 8] ^= std::uint8_t(0x80 >> (c.bit % 8));
      q->SetData(32, bytes);
    }
    const auto requests = Write(1, 1, &earlier, r);
    EXPECT_EQ(requests.size(), c.written ? 1u : 0u) << c.page << " bit " << c.bit;
    earlier->Release();
  }
}

TEST_F(MemoriesTest, AReorderedImageComparesByPageOnlyWithTheSearchStep) {
  for (bool search : {true, false}) {
    pal_ = std::make_unique<CPalHx850>();
    InitAs(kHybrid35);
    pal_->SetEarlierImageSearch(search);
    PalParamsHx850 r = Fitting();
    ComPtr<IMemory> empty;
    core_->CreateMemory(info_.Get(), nullptr, fControl, empty.Out());
    IMemory* earlier = empty.Detach();
    Write(1, 1, &earlier, r);
    // The same comparison images, rotated by one position.
    std::vector<Request> images = RequestsOf(earlier);
    // Hybrid 35 has four control pages, stored as 63, 47, 31, 27. After the rotation they come as
    // 47, 31, 27, 63, so no page is at its old position.
    std::rotate(images.begin(), images.begin() + 1, images.end());
    // images holds copies of the bytes, so the old memory can go before its replacement is built.
    earlier->Release();
    earlier = MemoryWith(1, images).Detach();
    // With the search, each page finds its own image and nothing is written. Without it,
    // comparison goes by position, so all four pages differ.
    EXPECT_EQ(Write(1, 1, &earlier, r).size(), search ? 0u : 4u) << search;
    earlier->Release();
  }
}

// Kind 3 is a known kind that this call refuses with a device error, while kind 4 is outside the
// range and a bad argument. Kind 2 is accepted and yields an empty memory.
TEST_F(MemoriesTest, ScratchKindAndUnknownKindsAreRefused) {
  InitAs(kHybrid32);
  PalParamsHx850 r = Fitting();
  ComPtr<IMemory> out;
  EXPECT_EQ(pal_->GetControllerMemoryEx(1, 3, nullptr, r, out.Out()), kDeviceError);
  EXPECT_EQ(Reported(), "Invalid use of fScratch (refer to IProductWithUtilities). [BXNL]");
  EXPECT_EQ(pal_->GetControllerMemoryEx(1, 4, nullptr, r, out.Out()), kBadArgument);
  EXPECT_EQ(Write(1, 2, nullptr, r).size(), 0u);  // no storage layout
}

TEST_F(MemoriesTest, AFailedCheckLeavesTheMemoryInOut) {
  InitAs(kHybrid32);
  PalParamsHx850 r = Fitting();
  r.Channel[0].UpperThresholdDb = -80;  // below the lower threshold
  ComPtr<IMemory> out;
  EXPECT_EQ(pal_->GetControllerMemoryEx(1, 0, nullptr, r, out.Out()), MakeHResult(0x800405E8));
  EXPECT_EQ(Reported(), "channel 1: The upper threshold must be greater than the lower threshold. [BXNL]");
  // The memory is handed out even though the call fails, and it holds no pages. A caller must
  // judge by the HRESULT and not by a non-null pointer, and still has a reference to release.
  ASSERT_NE(out.Get(), nullptr);
  EXPECT_TRUE(RequestsOf(out.Get()).empty());
}

TEST_F(MemoriesTest, GetFullReadsTheExpectedPages) {
  InitAs(kHybrid32);
  pal_->AddPage(14);
  ComPtr<IMemory> m;
  ASSERT_EQ(pal_->GetFull(0, m.Out()), S_OK);
  auto requests = RequestsOf(m.Get());
  EXPECT_EQ(Subs(requests), (std::vector<LONG>{8, 40, 72, 104, 136, 168, 200, 456}));
  for (const auto& q : requests) {
    EXPECT_EQ(q.address, 6);
    EXPECT_FALSE(q.absolute);
    EXPECT_TRUE(q.data.empty());
  }
  // Resistor flags are indexed by page, so the 0 at index 3 drops page 3 (sub-address 104).
  // Control flags follow the order 63, 47, 31, so the 0 at index 1 drops page 47. The added page
  // 14 is still read.
  int resistor[11] = {1, 1, 1, 0, 1, 1, 1}, control[4] = {1, 0, 1};
  pal_->SetPageReadFlags(resistor, control, 1, 0);
  ASSERT_EQ(pal_->GetFull(0, m.Out()), S_OK);
  EXPECT_EQ(Subs(RequestsOf(m.Get())), (std::vector<LONG>{8, 40, 72, 136, 168, 200, 456}));
  ASSERT_EQ(pal_->GetFull(1, m.Out()), S_OK);
  requests = RequestsOf(m.Get());
  EXPECT_EQ(Subs(requests), (std::vector<LONG>{63 * 32 + 8, 31 * 32 + 8}));
  EXPECT_EQ(requests[0].address, 38);
  EXPECT_TRUE(requests[0].absolute);
  ASSERT_EQ(pal_->GetFull(2, m.Out()), S_OK);
  EXPECT_TRUE(RequestsOf(m.Get()).empty());
  EXPECT_EQ(pal_->GetFull(4, m.Out()), kBadArgument);
}

TEST_F(MemoriesTest, WrittenPagesDecodeBackIntoAFreshRecord) {
  for (int hybrid : {kHybrid32, kHybrid35}) {
    pal_ = std::make_unique<CPalHx850>();
    InitAs(hybrid);
    pal_->AddPage(14);
    PalParamsHx850 r = Fitting();
    // Page 14 has no field layout in the codec, so its bytes can come back through the raw page
    // image alone.
    r.RawPageImage[14][5] = 0x5A;
    r.DirectionalDelay = 40;
    ComPtr<IMemory> written;
    ASSERT_EQ(pal_->GetControllerMemoryEx(1, 0, nullptr, r, written.Out()), S_OK);
    ComPtr<IMemory> read = AsRead(0, written.Get());

    PalParamsHx850 back;
    back.Reset();
    ASSERT_EQ(pal_->ReadMemory(read.Get(), back), S_OK) << Reported();
    EXPECT_EQ(back.RawPageImage[14][5], 0x5A);
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(back.Channel[c].ChannelCodeA, r.Channel[c].ChannelCodeA) << hybrid;
      // The write works on the gains in r, so the decoded gain is compared with a new fitting and
      // not with r. The tolerance allows for the rounding of the coded value.
      EXPECT_NEAR(back.Channel[c].LowLevelGainDb, Fitting().Channel[c].LowLevelGainDb, 0.25) << hybrid;
    }
    EXPECT_NEAR(back.DirectionalDelay, 40, 0.05) << hybrid;
  }
}

TEST_F(MemoriesTest, AMissingOrShortPageIsNotEnoughData) {
  InitAs(kHybrid32);
  PalParamsHx850 r = Fitting();
  ComPtr<IMemory> written;
  ASSERT_EQ(pal_->GetControllerMemoryEx(1, 0, nullptr, r, written.Out()), S_OK);
  std::vector<Request> pages = RequestsOf(written.Get());
  for (auto& q : pages) q.sub = q.sub / 32 * 32 + 8;

  std::vector<Request> shortPage = pages;
  // One byte less than a page is enough to refuse it. Index 2 is page 2, and the erased index 4
  // below is page 4.
  shortPage[2].data.resize(31);
  std::vector<Request> missing = pages;
  missing.erase(missing.begin() + 4);
  for (const auto& requests : {shortPage, missing}) {
    PalParamsHx850 back;
    back.Reset();
    EXPECT_EQ(pal_->DecodeMemoryChecked(MemoryWith(0, requests).Get(), back), kDeviceError);
    EXPECT_EQ(Reported(), "Not enough data was supplied. [BXNL]");
  }
  PalParamsHx850 back;
  back.Reset();
  pal_->DecodeMemoryChecked(MemoryWith(0, shortPage).Get(), back);
  // Decoding does not stop at the short page: its flag stays 0, while page 3 after it is still
  // decoded.
  EXPECT_EQ(back.PageDecoded[2], 0);
  EXPECT_EQ(back.PageDecoded[3], 1);

  // A page the caller does not expect is not asked for.
  int resistor[7] = {1, 1, 1, 1, 0, 1, 1}, control[3] = {1, 1, 1};
  pal_->SetPageReadFlags(resistor, control, 1, 0);
  back.Reset();
  EXPECT_EQ(pal_->DecodeMemoryChecked(MemoryWith(0, missing).Get(), back), S_OK);
  EXPECT_EQ(pal_->DecodeMemoryChecked(nullptr, back), E_POINTER);
}

TEST_F(MemoriesTest, ControlMemoryPagesCheckByTheirOwnFlags) {
  InitAs(kHybrid35);
  PalParamsHx850 r = Fitting();
  ComPtr<IMemory> written;
  ASSERT_EQ(pal_->GetControllerMemoryEx(1, 1, nullptr, r, written.Out()), S_OK);
  std::vector<Request> pages = RequestsOf(written.Get());
  for (auto& q : pages) q.sub = q.sub / 32 * 32 + 8;
  pages.erase(pages.begin());  // page 63
  // Page 63 is first in the control order, so control[0] = 0 excuses its absence. The resistor
  // flags are all 1 and play no part in a control memory.
  int resistor[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, control[4] = {0, 1, 1, 1};
  pal_->SetPageReadFlags(resistor, control, 1, 0);
  PalParamsHx850 back;
  back.Reset();
  EXPECT_EQ(pal_->DecodeMemoryChecked(MemoryWith(1, pages).Get(), back), S_OK) << Reported();
}

TEST_F(MemoriesTest, ScratchDescription) {
  InitAs(kHybrid32);
  const int pages[9] = {12, 13, 28, 29, 44, 45, 60, 61, 62};
  ComPtr<IMemory> m;
  std::uint8_t bytes[96] = {};
  EXPECT_EQ(pal_->ScratchToMemory(32, bytes, m.Out()), kDeviceError);
  EXPECT_EQ(Reported(), "Scratch space must be initialized with InitScratch before it can be used. [BXNL]");
  // Eight pages of 32 bytes hold 256, so 300 bytes do not fit. Below, nine pages are refused
  // although 64 bytes would need just two; eight is accepted.
  EXPECT_EQ(pal_->InitScratch(300, 8, pages), kDeviceError);
  EXPECT_EQ(Reported(), "There is insufficient scratch space available. [BXNL]");
  EXPECT_EQ(pal_->InitScratch(64, 9, pages), kDeviceError);
  ASSERT_EQ(pal_->InitScratch(64, 8, pages), S_OK);
  EXPECT_EQ(pal_->ScratchEntryCount(), 2);
  ASSERT_EQ(pal_->GetFull(3, m.Out()), S_OK);
  const auto reads = RequestsOf(m.Get());
  // 64 bytes take two entries, and the pages are used in the order given: 12 and 13. The rest of
  // the list goes unread.
  EXPECT_EQ(Subs(reads), (std::vector<LONG>{12 * 32 + 8, 13 * 32 + 8}));
  EXPECT_EQ(reads[0].address, 38);
}

TEST_F(MemoriesTest, ScratchBytesGoOutAndComeBack) {
  InitAs(kHybrid32);
  const int pages[8] = {12, 13, 28, 29, 44, 45, 60, 61};
  ASSERT_EQ(pal_->InitScratch(96, 8, pages), S_OK);
  std::uint8_t bytes[96];
  for (int i = 0; i < 96; ++i) bytes[i] = std::uint8_t(i + 1);
  ComPtr<IMemory> m;
  ASSERT_EQ(pal_->ScratchToMemory(40, bytes, m.Out()), S_OK);
  auto requests = RequestsOf(m.Get());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].absolute);
  EXPECT_EQ(requests[1].sub, 13 * 32 + 8);
  // Byte 7 of the second page is source byte 32 + 7 = 39, which holds 40 and is the last of the 40
  // bytes sent. The remainder of the page is filled with zeros.
  EXPECT_EQ(requests[1].data[7], 40);
  EXPECT_EQ(requests[1].data[8], 0);  // beyond the size given

  ASSERT_EQ(pal_->ScratchToMemory(96, bytes, m.Out()), S_OK);
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(pal_->MemoryToScratchArray(m.Get(), 40, &array), S_OK);
  // Starting at -1 makes a failed bound query show up as a length of 0.
  LONG upper = -1;
  SafeArrayGetUBound(array, 1, &upper);
  EXPECT_EQ(upper + 1, 64);  // the third page lies beyond the 64 bytes asked for
  std::uint8_t* data = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
  EXPECT_EQ(data[63], 64);
  SafeArrayUnaccessData(array);
  // The same call succeeded while array was null. It now holds an array and the call is refused,
  // so the caller must pass a null pointer in.
  EXPECT_EQ(pal_->MemoryToScratchArray(m.Get(), 40, &array), kBadArgument);
  SafeArrayDestroy(array);

  // A short page does not count as read.
  requests = RequestsOf(m.Get());
  requests[1].data.resize(31);
  std::uint8_t back[96];
  LONG count = 0;
  EXPECT_EQ(pal_->MemoryToScratch(MemoryWith(3, requests).Get(), 96, back, &count), kDeviceError);
  EXPECT_EQ(Reported(), "Not enough data was supplied. [BXNL]");
  // The count covers the two full pages, 2 * 32 bytes, and is set even though the call reports an
  // error.
  EXPECT_EQ(count, 64);
}

TEST_F(MemoriesTest, SafeArrayFormsCheckTheirArrays) {
  InitAs(kHybrid32);
  const int pages[8] = {12, 13, 28, 29, 44, 45, 60, 61};
  ASSERT_EQ(pal_->InitScratch(64, 8, pages), S_OK);
  ComPtr<IMemory> m;
  SAFEARRAY* none = nullptr;
  // A null array counts as nothing to send: the call succeeds and leaves no memory.
  EXPECT_EQ(pal_->ScratchArrayToMemory(&none, 10, m.Out()), S_OK);
  EXPECT_EQ(m.Get(), nullptr);

  // Four by four gives 16 elements, more than the 10 asked for, so the refusal is for the second
  // dimension and not for the size.
  SAFEARRAYBOUND bounds[2] = {{4, 0}, {4, 0}};
  SAFEARRAY* square = SafeArrayCreate(VT_UI1, 2, bounds);
  EXPECT_EQ(pal_->ScratchArrayToMemory(&square, 10, m.Out()), kBadArgument);
  EXPECT_EQ(Reported(), "The array must be one-dimensional.");
  SafeArrayDestroy(square);

  SAFEARRAY* small = SafeArrayCreateVector(VT_UI1, 0, 20);
  EXPECT_EQ(pal_->ScratchArrayToMemory(&small, 40, m.Out()), kBadArgument);
  EXPECT_EQ(Reported(), "The array must be as large as specified.");
  // A size of -1 takes the array's own length, here 20 bytes, which fit in one page.
  ASSERT_EQ(pal_->ScratchArrayToMemory(&small, -1, m.Out()), S_OK);
  EXPECT_EQ(RequestsOf(m.Get()).size(), 1u);
  SafeArrayDestroy(small);
}

}  // namespace
}  // namespace hx850::test
