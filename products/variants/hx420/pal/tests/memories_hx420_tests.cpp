/*
 * These tests follow a parameter record through the memories exchanged with a programmer, in both
 * directions. For writing, GetControllerMemoryEx turns the record into requests, and given an
 * image of what was last written it returns just what still has to go out. For reading, GetFull
 * lays out empty requests, the test answers them with encoded pages, and SetControllerMemoryEx
 * decodes them into a record. Control pages also draw on the layer's shared state, and added pages
 * stay registered on the layer, so both influence later calls within a test.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "hx420_test_support.h"

namespace hx420::test {
namespace {

constexpr HRESULT kDevice = MakeHResult(0x800405E9);

// A sub-address holds the word address above a six-bit word count, so Sub(96, 19) is 96 * 64 + 19
// = 6163.
LONG Sub(int wordAddress, int words) { return LONG((wordAddress << 6) | (words & 0x3F)); }

// Fixture with the two directions as helpers: ReadBack simulates a programmer's read, and Write
// returns the requests a record produces. EmptyImage gives Write something to compare against.
class Hx420Memories : public PalTest {
 protected:
  // A memory laid out by GetFull and answered with the pages of a record, as
  // a programmer that returns whole 64-byte pages would.
  com::ComPtr<IUnknown> ReadBack(int type, const PalParamsHx420& p, std::map<LONG, std::vector<BYTE>> answers = {}) {
    com::ComPtr<IUnknown> memory;
    EXPECT_EQ(pal_->GetFull(type, memory.Out()), S_OK);
    // Encoding takes a modifiable state, so it works on a copy and the layer's own state stays as
    // the test set it.
    PalStateHx420 s = pal_->State();
    for (const Request& r : RequestsOf(memory.Get())) {
      // Answers given by the caller win over encoded pages; tests use this to plant short or raw
      // data.
      if (answers.count(r.subAddress)) continue;
      const Page page = Encode(int(r.subAddress >> 6), p, s);
      answers[r.subAddress] = std::vector<BYTE>(page.begin(), page.end());
    }
    Answer(memory.Get(), answers);
    return memory;
  }

  // The image in since is both input and output. Its reference is detached into a raw pointer for
  // the call, which may exchange it, and whatever comes back is attached again. Without since, a
  // null is passed and nothing is compared.
  std::vector<Request> Write(int location, int type, PalParamsHx420& p, com::ComPtr<IUnknown>* since = nullptr,
                             HRESULT expected = S_OK) {
    com::ComPtr<IUnknown> out;
    IUnknown* previous = since ? since->Detach() : nullptr;
    EXPECT_EQ(pal_->GetControllerMemoryEx(location, type, since ? &previous : nullptr, &p, out.Out()), expected)
        << ErrorText();
    if (since) *since = com::ComPtr<IUnknown>::Attach(previous);
    return RequestsOf(out.Get());
  }

  // GetFull supplies a memory of the right type, and clearing its requests leaves an image that
  // knows no page. The first Write against it therefore has nothing to match and fills it.
  com::ComPtr<IUnknown> EmptyImage(int type) {
    com::ComPtr<IUnknown> memory;
    EXPECT_EQ(pal_->GetFull(type, memory.Out()), S_OK);
    com::ComPtr<IMemory2> m;
    memory->QueryInterface(IID_IMemory2, m.OutVoid());
    com::ComPtr<IRequests> list;
    m->get_Requests(list.Out());
    list->Clear();
    return memory;
  }
};

TEST_F(Hx420Memories, AddPageAcceptsScratchRangesOnly) {
  // The cases sit on the edges of the two accepted ranges, 225 to 287 and 449 to 511, and at both
  // ends of the page numbers.
  const std::pair<int, const char*> cases[] = {{224, "That page is reserved. [QV]"},
                                               {288, "That page is reserved. [QV]"},
                                               {448, "That page is reserved. [QV]"},
                                               {-1, "An invalid page number was specified. [QV]"},
                                               {512, "An invalid page number was specified. [QV]"},
                                               {225, ""},
                                               {287, ""},
                                               {449, ""},
                                               {511, ""}};
  for (auto [page, text] : cases) {
    EXPECT_EQ(pal_->AddPage(page), *text ? kDevice : S_OK) << page;
    EXPECT_EQ(ErrorText(), text) << page;
  }
  // Four pages were accepted above, so twelve more fill the table of 16. Repeating page 256 is
  // allowed, and each repeat takes a slot of its own.
  for (int k = pal_->AddedPageCount(); k < 16; ++k) ASSERT_EQ(pal_->AddPage(256), S_OK);
  EXPECT_EQ(pal_->AddPage(256), kDevice);
  EXPECT_EQ(ErrorText(), "An invalid page number was specified. [QV]");
  EXPECT_EQ(pal_->AddedPageCount(), 16);
}

TEST_F(Hx420Memories, RefusedBeforeInitAndForScratchWrites) {
  CPalHx420 fresh;
  PalParamsHx420 p = Fresh();
  com::ComPtr<IUnknown> out;
  EXPECT_EQ(fresh.GetControllerMemoryEx(1, 0, nullptr, &p, out.Out()), kDevice);
  EXPECT_EQ(ErrorText(), "The QV must be initialized before that method may be used. [QV]");
  EXPECT_EQ(fresh.GetFull(0, out.Out()), kDevice);
  // Type 3 is refused with a text of its own, while type 2 gets a different code, so the two cases
  // must not be merged.
  EXPECT_EQ(pal_->GetControllerMemoryEx(1, 3, nullptr, &p, out.Out()), kDevice);
  EXPECT_EQ(ErrorText(), "Invalid use of fScratch (refer to IProductWithUtilities). [QV]");
  EXPECT_EQ(pal_->GetControllerMemoryEx(1, 2, nullptr, &p, out.Out()), MakeHResult(0x800A0005));
  EXPECT_EQ(pal_->SetControllerMemoryEx(nullptr, &p), E_POINTER);
}

TEST_F(Hx420Memories, BurnWritesEveryPageThenTheAddedOnes) {
  ASSERT_EQ(pal_->AddPage(256), S_OK);
  ASSERT_EQ(pal_->AddPage(480), S_OK);
  PalParamsHx420 p = Fresh();
  // Bytes of an added page come from rawPage[8]; this one is expected at the start of page 480
  // below.
  p.rawPage[8][0] = 0xA5;
  const std::vector<Request> requests = Write(1, fResistor, p);
  // Words written for each main page, which start 32 words apart. Page 96, for example, sends 19
  // words, so only the first 38 of its 64 encoded bytes go out.
  const int words[] = {32, 30, 30, 19, 29, 31, 32, 16};
  ASSERT_EQ(requests.size(), 10u);
  PalStateHx420 s = pal_->State();
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(requests[k].address, 0);
    EXPECT_EQ(requests[k].subAddress, Sub(32 * k, words[k]));
    EXPECT_FALSE(requests[k].absolute);
    const Page page = Encode(32 * k, p, s);
    EXPECT_EQ(requests[k].data, std::vector<BYTE>(page.begin(), page.begin() + 2 * words[k])) << k;
  }
  EXPECT_EQ(requests[8].subAddress, Sub(256, 32));
  EXPECT_EQ(requests[9].subAddress, Sub(480, 32));
  EXPECT_EQ(requests[9].data.size(), 64u);
  EXPECT_EQ(requests[9].data[0], 0xA5);
  EXPECT_EQ(p.derivationPending, 0);

  // The record that was just written, written again over its image: only the added pages.
  com::ComPtr<IUnknown> image = EmptyImage(fResistor);
  // This first write fills the image; the next one finds every main page unchanged.
  Write(1, fResistor, p, &image);
  const std::vector<Request> again = Write(1, fResistor, p, &image);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].subAddress, Sub(256, 32));
  // The image keeps the eight main pages and no added ones, which is why added pages are written
  // each time.
  EXPECT_EQ(RequestsOf(image.Get()).size(), 8u);
}

TEST_F(Hx420Memories, RecordThatFailsItsCheckWritesNothing) {
  PalParamsHx420 p = Fresh();
  p.volumeLevel = 0.5;
  com::ComPtr<IUnknown> out;
  EXPECT_EQ(pal_->GetControllerMemoryEx(1, 0, nullptr, &p, out.Out()), MakeHResult(0x800405E8));
  EXPECT_EQ(ErrorText(), "The internal volume control level must be less than 0 dB. [QV]");
  // The check runs before any memory is handed out, so the output stays null.
  EXPECT_FALSE(out);
}

TEST_F(Hx420Memories, RegisterWriteOfControlPagesWritesOnlyTheControlRegistersThatChanged) {
  PalParamsHx420 p = Fresh();
  const std::vector<Request> all = Write(2, fControl, p);
  // Each entry is a run of consecutive registers, given as start and word count, and the order is
  // part of the expectation.
  const LONG expected[] = {Sub(178, 1),  Sub(180, 1),  Sub(156, 8),  Sub(8, 16),
                           Sub(1882, 6), Sub(160, 11), Sub(1899, 12)};
  // The bank depends on the address: 8 is below 128 and uses bank 2, 156 to 180 use bank 1, and
  // the runs at 1882 and 1899 use bank 0 with absolute addressing.
  const LONG banks[] = {1, 1, 1, 2, 0, 1, 0};
  ASSERT_EQ(all.size(), 7u);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(all[k].subAddress, expected[k]) << k;
    EXPECT_EQ(all[k].address, banks[k]) << k;
    EXPECT_EQ(all[k].absolute, banks[k] == 0) << k;
  }

  com::ComPtr<IUnknown> image = EmptyImage(fControl);
  Write(0, fControl, p, &image);
  ASSERT_EQ(RequestsOf(image.Get()).size(), 2u) << "fRAM still returns the image";
  pal_->State().controlCodeA = 2;     // register 178, a running register
  pal_->State().memorySwitch[1] = 1;  // register 1882
  // Both settings differ from the image, yet only the run at 1882 comes back. It is sent whole,
  // all six words, although one switch changed.
  const std::vector<Request> changed = Write(2, fControl, p, &image);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].subAddress, Sub(1882, 6));
  EXPECT_TRUE(changed[0].absolute);
  // The previous call brought the image up to date, so the skipped change to register 178 does not
  // turn up late.
  EXPECT_EQ(Write(2, fControl, p, &image).size(), 0u);
}

TEST_F(Hx420Memories, AChangedChunkWritesTheLaterChunksOfItsPage) {
  PalParamsHx420 p = Fresh();
  com::ComPtr<IUnknown> image = EmptyImage(fResistor);
  // The image is made by a write to location 1 and compared by one to location 3, so it does not
  // depend on the location.
  Write(1, fResistor, p, &image);
  p.delayA = 20;  // page 0 bytes 8-11: the second chunk
  const std::vector<Request> requests = Write(3, fResistor, p, &image);
  // The list starts with the changed chunk and runs on through the later ones of page 0. The chunk
  // before it is left out.
  const int registers[] = {158, 176, 172, 182, 184, 174};
  ASSERT_EQ(requests.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(requests[k].subAddress >> 6, registers[k]);
    EXPECT_EQ(requests[k].address, 1);
  }
}

TEST_F(Hx420Memories, SwitchedOffInputsUseTheirOwnRegisters) {
  PalParamsHx420 p = Fresh();
  p.frontAttenuatorOn = 1;
  const std::vector<Request> requests = Write(2, fResistor, p);
  std::vector<int> page96;
  // Registers of every request are collected, and the check below asks only that the five are
  // among them, in whatever order.
  for (const Request& r : requests) page96.push_back(int(r.subAddress >> 6));
  for (int reg : {144, 140, 147, 143, 149})
    EXPECT_NE(std::find(page96.begin(), page96.end(), reg), page96.end()) << reg;
  for (const Request& r : requests) EXPECT_EQ(r.address, (r.subAddress >> 6) < 128 ? 2 : 1);
}

TEST_F(Hx420Memories, ReadLayoutAndDecodeRestoreTheRecord) {
  pal_->AddPage(256);
  PalParamsHx420 p = Fresh();
  p.channels[1].lowLevelGain = 12;
  p.volumeLevel = -6;
  // ReadBack encodes pages directly and bypasses GetControllerMemoryEx, so the codes have to be
  // derived from the edited values here first.
  ASSERT_EQ(pal_->DeriveCodes(0, &p), S_OK);
  com::ComPtr<IUnknown> memory;
  ASSERT_EQ(pal_->GetFull(fResistor, memory.Out()), S_OK);
  const std::vector<Request> layout = RequestsOf(memory.Get());
  // The read layout differs from the burn: page 192 is asked for one word and page 224 not at all.
  // The added page comes last.
  const LONG subs[] = {Sub(0, 32),   Sub(32, 30),  Sub(64, 30), Sub(96, 19),
                       Sub(128, 29), Sub(160, 31), Sub(192, 1), Sub(256, 32)};
  ASSERT_EQ(layout.size(), 8u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(layout[k].subAddress, subs[k]);

  std::vector<BYTE> raw(64, 0x5A);
  memory = ReadBack(fResistor, p, {{Sub(256, 32), raw}});
  PalParamsHx420 back = Fresh();
  ASSERT_EQ(pal_->SetControllerMemoryEx(memory.Get(), &back), S_OK) << ErrorText();
  // Values travel as stored codes, so they return within a tolerance and not exactly.
  EXPECT_NEAR(back.channels[1].lowLevelGain, 12, 0.01);
  EXPECT_NEAR(back.volumeLevel, -6, 0.05);
  EXPECT_EQ(back.rawPage[8][63], 0x5A);
  EXPECT_EQ(back.derivationPending, 0);

  // A zero in the first argument drops page 64, leaving six main pages and the added one.
  pal_->SetPageRequirements(0, 1, 1);
  ASSERT_EQ(pal_->GetFull(fResistor, memory.Out()), S_OK);
  EXPECT_EQ(RequestsOf(memory.Get()).size(), 7u) << "page 64 is not read";
}

TEST_F(Hx420Memories, ShortReadsFailWithTheirPage) {
  PalParamsHx420 p = Fresh();
  // Two bytes would fill the single word this request asks for, yet decoding page 192 demands more
  // and fails.
  com::ComPtr<IUnknown> memory = ReadBack(fResistor, p, {{Sub(192, 1), {0, 0}}});
  PalParamsHx420 back = Fresh();
  EXPECT_EQ(pal_->SetControllerMemoryEx(memory.Get(), &back), kDevice);
  EXPECT_EQ(ErrorText(), "Page 192: The incorrect number of bits was read. [QV]");

  // Here the demand is smaller than the request: 32 words are asked for, but 22 bytes, or 11
  // words, are enough.
  for (auto [bytes, hr] : {std::pair{20, kDevice}, std::pair{22, S_OK}}) {
    memory = ReadBack(fControl, p, {{Sub(1888, 32), std::vector<BYTE>(std::size_t(bytes), 0)}});
    EXPECT_EQ(pal_->SetControllerMemoryEx(memory.Get(), &back), hr) << bytes;
    if (FAILED(hr)) {
      EXPECT_EQ(ErrorText(), "Page 1888: The incorrect number of bits was read. [QV]");
    }
  }
}

// Past eight added pages the page of the adaptor still demands its own 32 words.
TEST_F(Hx420Memories, AddedPageDemandsTheWordsItsRequestAskedFor) {
  for (int k = 0; k < 9; ++k) ASSERT_EQ(pal_->AddPage(256 + k), S_OK);
  PalParamsHx420 p = Fresh();
  // 64 bytes are exactly the 32 words requested; 62 fall one word short.
  for (auto [bytes, hr] : {std::pair{64, S_OK}, std::pair{62, kDevice}}) {
    com::ComPtr<IUnknown> memory = ReadBack(fResistor, p, {{Sub(256, 32), std::vector<BYTE>(std::size_t(bytes), 7)}});
    PalParamsHx420 back = Fresh();
    EXPECT_EQ(pal_->SetControllerMemoryEx(memory.Get(), &back), hr) << bytes << ErrorText();
    // The bytes reach the record in both cases, so a failed decode can still have changed it.
    EXPECT_EQ(back.rawPage[8][0], 7);
  }
}

TEST_F(Hx420Memories, MissingMainPagesAreReportedUnlessNotRequired) {
  PalParamsHx420 p = Fresh();
  com::ComPtr<IUnknown> memory = ReadBack(fResistor, p);
  com::ComPtr<IMemory2> m;
  memory->QueryInterface(IID_IMemory2, m.OutVoid());
  com::ComPtr<IMemory> copy;
  ASSERT_EQ(m->Copy(VARIANT_FALSE, copy.Out()), S_OK);
  com::ComPtr<IMemory2> c;
  copy->QueryInterface(IID_IMemory2, c.OutVoid());
  com::ComPtr<IRequests> from, to;
  m->get_Requests(from.Out());
  c->get_Requests(to.Out());
  LONG count = 0;
  from->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    // Requests follow the read layout, where index 1 is page 32; all others are carried over to
    // the copy.
    if (i == 1) continue;  // page 32
    com::ComPtr<IRequest> item;
    from->get_Item(i, item.Out());
    to->Add(item.Get());
  }
  PalParamsHx420 back = Fresh();
  EXPECT_EQ(pal_->SetControllerMemoryEx(copy.Get(), &back), kDevice);
  EXPECT_EQ(ErrorText(), "Not enough data was supplied. 1[QV]");
  // The second argument covers page 32, so the same memory is now accepted.
  pal_->SetPageRequirements(1, 0, 1);
  // A fresh record keeps leftovers of the failed decode out of the second attempt.
  back = Fresh();
  EXPECT_EQ(pal_->SetControllerMemoryEx(copy.Get(), &back), S_OK) << ErrorText();
}

TEST_F(Hx420Memories, ControlMemoryRoundTripsTheSettings) {
  PalParamsHx420 p = Fresh();
  pal_->State().memorySwitch[2] = 1;
  pal_->State().controlFilter[0] = {1, 0, 0.5, 0.25, 0, -0.5, 0.25};
  com::ComPtr<IUnknown> memory = ReadBack(fControl, p);
  // The pages already hold the settings, so after this reset anything found in the state must have
  // come from the memory.
  pal_->State().Reset();
  PalParamsHx420 back = Fresh();
  ASSERT_EQ(pal_->SetControllerMemoryEx(memory.Get(), &back), S_OK);
  EXPECT_EQ(pal_->State().memorySwitch[2], 1);
  EXPECT_EQ(pal_->State().controlFilter[0].enabled, 1);
  EXPECT_NEAR(pal_->State().controlFilter[0].den1, -0.5, 1e-4);
  EXPECT_EQ(pal_->State().controlPage1888Decoded, 1);
}

// Random pages and memories never read outside the layer's buffers (the
// sanitized build checks it) and never leave a non-finite dB value behind.
TEST_F(Hx420Memories, SeededRandomReadsDecodeSafely) {
  // A fixed seed repeats the same sequence with a given C library, so a failing round can be run
  // again.
  std::srand(4242);
  pal_->AddPage(256);
  for (int round = 0; round < 200; ++round) {
    const int type = round % 2 ? fControl : fResistor;
    com::ComPtr<IUnknown> memory;
    ASSERT_EQ(pal_->GetFull(type, memory.Out()), S_OK);
    std::map<LONG, std::vector<BYTE>> answers;
    for (const Request& r : RequestsOf(memory.Get())) {
      // Lengths run from 0 to 69 bytes, covering empty, short, full and overlong answers to a
      // 64-byte page.
      std::vector<BYTE> bytes(std::size_t(std::rand() % 70));
      for (BYTE& b : bytes) b = BYTE(std::rand());
      answers[r.subAddress] = bytes;
    }
    Answer(memory.Get(), answers);
    PalParamsHx420 back = Fresh();
    // The result is ignored because random lengths may well be refused; what counts is the record
    // left behind.
    pal_->SetControllerMemoryEx(memory.Get(), &back);
    ErrorText();
    // An infinite threshold passes here, only NaN does not, while the volume level must be finite.
    for (const auto& ch : back.channels) EXPECT_FALSE(std::isnan(ch.lowerThreshold));
    EXPECT_TRUE(std::isfinite(back.volumeLevel));
  }
}

}  // namespace
}  // namespace hx420::test
