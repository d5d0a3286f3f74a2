// The data log against the recording programmer: the page walk from the
// write position, the header checks, page checksums, the reset sequence and
// the log length.
#include <gtest/gtest.h>

#include <numeric>

#include "layer_fixture.h"
#include "pal_messages.h"
#include "qel/testing/servers.h"
#include "temp_registry.h"

namespace pal {
namespace {

using testing::PageOf;
using testing::RecordedTransfer;
using testing::Request;

// Log page n is read at 0xB000 + n. Page 1842 is the header, and the ring follows in pages 1843 to
// 1967: 125 pages of six slots, 750 in all.
constexpr LONG kHeader = 0xB000 + 1842;

// Folds the bits above 16 back into the low half. The second pass is needed because the first can
// carry again: 0x1FFFF becomes 0x10000, then 1. Masking with 0xFF is enough, since the largest sum
// here, twelve 20-bit halves, stays below 24 bits.
std::uint32_t Fold(std::uint32_t sum) {
  for (int i = 0; i < 2; ++i) sum = (sum & 0xFFFF) + ((sum >> 16) & 0xFF);
  return sum;
}

// A newer-format header: six words, checksum at 120, write position at 144.
std::vector<BYTE> Header(std::vector<int> words, int position, int spoil = 0) {
  BitImage image;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    image.Range(20 * int(i), 20 * int(i) + 19).Set(words[i]);
    sum += std::uint32_t(words[i]);
  }
  // The checksum covers the words but not the write position, so a bad position can be tested
  // under a checksum that holds. A nonzero spoil makes the stored sum wrong.
  image.Range(120, 135).Set(int(Fold(sum)) + spoil);
  image.Range(144, 163).Set(position);
  std::vector<BYTE> page(32);
  image.ToBytes(page.data(), 32);
  return page;
}

// A ring page of (A, B) halves with its checksum.
std::vector<BYTE> Ring(std::vector<std::pair<int, int>> entries, int spoil = 0) {
  BitImage image;
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // An entry takes 40 bits, so six fill bits 0 to 239 and leave the last 16 for the checksum.
    image.Range(40 * int(k), 40 * int(k) + 19).Set(entries[k].first);
    image.Range(40 * int(k) + 20, 40 * int(k) + 39).Set(entries[k].second);
    sum += std::uint32_t(entries[k].first + entries[k].second);
  }
  image.Range(240, 255).Set(int(Fold(sum)) + spoil);
  std::vector<BYTE> page(32);
  image.ToBytes(page.data(), 32);
  return page;
}

// Builds the page answered at 0xF400. On a kind 1 layer, byte 18 selects the log format: 0 for the
// older, 1 for the newer.
std::vector<BYTE> Version(BYTE v) {
  std::vector<BYTE> page(32, 0);
  page[18] = v;
  return page;
}

// Fixture for reading the log through one set of out values. The tests set up the programmer's
// answers, call Read, then look at the transfers and the members it filled.
class DataLogTest : public testing::LayerTest {
 protected:
  void SetUp() override {
    // Runs before the layer is set up. registry_ is a member, so it already exists when the
    // servers register.
    qel::testing::RegisterServers({QEL_SERVER_PATH});
    LayerTest::SetUp();
  }
  void TearDown() override {
    // The log goes first, because a COM object still held can keep its server from being unloaded
    // below.
    log_.Reset();
    LayerTest::TearDown();
    CoFreeUnusedLibraries();
  }
  // The ring pages the last read asked for, in order.
  std::vector<int> RingPagesRead() {
    std::vector<int> pages;
    const auto& transfers = programmer_->Transfers();
    // Only the last transfer is looked at. It holds the ring request after a successful read;
    // after a failed one it would be some earlier step.
    if (!transfers.empty())
      for (const auto& r : transfers.back().requests) pages.push_back(int(r.subAddress - 0xB000));
    return pages;
  }
  HRESULT Read(CPal& layer) {
    // Dropping the previous log means that a non-null log_ afterwards can only come from this
    // read.
    log_.Reset();
    return layer.ReadLog(programmer_.Get(), fLeft, 6, words_, &actual_, &corrupted_, log_.Out());
  }
  LONG Count() {
    // Stays -1 when there is no log, which tells that case from an empty one.
    LONG n = -1;
    if (log_) log_->get_Count(&n);
    return n;
  }

  com::testing::TempRegistry registry_;
  // Nonzero start values show which outputs a read really wrote: an untouched word stays 9.
  LONG words_[6] = {9, 9, 9, 9, 9, 9};
  LONG actual_ = 0;
  VARIANT_BOOL corrupted_ = 1;
  com::ComPtr<IDataLog> log_;
};

TEST_F(DataLogTest, PagesWalkBackFromTheWritePosition) {
  struct Case {
    int position;
    LONG length;
    std::vector<int> pages;
  };
  std::vector<int> wrapped;
  for (int p = 1845; p <= 1967; ++p) wrapped.push_back(p);
  wrapped.push_back(1843);
  wrapped.push_back(1844);
  // The newest page is 1843 + position / 6, and pages are requested oldest first. Position 744
  // gives 1967; position 6 gives 1844, so a full read starts at 1845 and wraps; position 0 with
  // two pages takes 1967 before 1843.
  const Case cases[] = {{0, 1, {1843}}, {744, 1, {1967}}, {6, 125, wrapped}, {0, 2, {1967, 1843}}};
  for (const Case& c : cases) {
    CPal& layer = Layer(14);
    ASSERT_EQ(layer.SetLogLength(c.length), S_OK);
    programmer_->Answer(kHeader, Header({1, 2, 3, 4, 5, 6}, c.position));
    ASSERT_EQ(Read(layer), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(RingPagesRead(), c.pages) << c.position;
    EXPECT_EQ(std::vector<LONG>(words_, words_ + 6), (std::vector<LONG>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(actual_, 6);
    EXPECT_EQ(corrupted_, VARIANT_FALSE);
  }
  // These are the transfers of the last case alone: the version page, the write that opens log
  // access, the header and the ring pages.
  const auto transfers = Take();
  ASSERT_EQ(transfers.size(), 4u);
  EXPECT_EQ(transfers[0], (RecordedTransfer{"ReadEx", 0, -1, {Request(176, 0xF400)}}));
  EXPECT_EQ(transfers[1], (RecordedTransfer{"Write", 0, 100, {Request(0, 0, {0x1F, 0x04, 0x0B})}}));
  EXPECT_EQ(transfers[2], (RecordedTransfer{"ReadEx", 0, -1, {Request(48, kHeader, std::vector<BYTE>(32, 0))}}));
  EXPECT_EQ(transfers[3].requests.at(0), Request(48, 0xB000 + 1967, std::vector<BYTE>(32, 0)));
}

// Either fault must stop the read before the ring: a checksum off by one, or position 750 when the
// last slot is 749. The words are zeroed rather than left at 9, and no log object is returned.
TEST_F(DataLogTest, ACorruptHeaderReadsNoRingPage) {
  const std::pair<const char*, std::vector<BYTE>> headers[] = {
      {"checksum", Header({1, 2, 3, 4, 5, 6}, 10, 1)},
      {"position past the ring", Header({1, 2, 3, 4, 5, 6}, 750)},
  };
  for (const auto& [what, header] : headers) {
    CPal& layer = Layer(1);
    programmer_->Answer(0xF400, Version(1));
    programmer_->Answer(kHeader, header);
    EXPECT_EQ(Read(layer), kPalDeviceError) << what;
    EXPECT_EQ(com::TakeErrorDescription(),
              "An error was found in the logged data from the part.  Data cannot be returned. [TAVPL]");
    EXPECT_EQ(std::vector<LONG>(words_, words_ + 6), std::vector<LONG>(6, 0)) << what;
    EXPECT_FALSE(log_);
    EXPECT_EQ(Take().size(), 3u) << what;  // version, log access, header
  }
}

TEST_F(DataLogTest, EntriesOfPagesWhoseChecksumsHold) {
  CPal& layer = Layer(1);
  programmer_->Answer(0xF400, Version(0));  // the older format: four header words
  ASSERT_EQ(layer.SetLogLength(3), S_OK);
  // Older header: words at 0..79, checksum at 80, position at 104.
  programmer_->Answer(kHeader, PageOf({{0, 19, 7}, {20, 39, 8}, {80, 95, 15}, {104, 123, 13}}));
  // Bit 10 of an entry's second half marks a used slot; the entry {12, 0} below lacks it.
  const int present = 1 << 10;
  // Position 13: the newest page is 1845 (slots 0 and 1); read 1843..1845.
  programmer_->Answer(0xB000 + 1843,
                      Ring({{1, present}, {2, present}, {3, present}, {4, present}, {5, present}, {6, present}}));
  programmer_->Answer(0xB000 + 1844, Ring({{7, present}, {8, present}}, 1));  // spoilt
  programmer_->Answer(0xB000 + 1845, Ring({{9, present}, {10, present}, {11, present}, {12, 0}}));
  ASSERT_EQ(Read(layer), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(corrupted_, VARIANT_TRUE);
  // The older header fills four words, so the last two keep the 9 they started with.
  EXPECT_EQ(std::vector<LONG>(words_, words_ + 6), (std::vector<LONG>{7, 8, 0, 0, 9, 9}));
  // Page 1843 whole and slots 0 and 1 of the newest page; its slot 2 is of the previous round.
  ASSERT_EQ(Count(), 8);
  std::vector<double> vc;
  for (LONG i = 0; i < Count(); ++i) {
    com::ComPtr<IDataLogEntry> entry;
    ASSERT_EQ(log_->get_Item(i, entry.Out()), S_OK);
    double v = 0;
    entry->get_LogVC(&v);
    vc.push_back(v);
  }
  // The presence bit is not read into the volume-control field (index 2 stays even).
  EXPECT_EQ(vc, (std::vector<double>{-47.1, -46.2, -45.4, -44.6, -44.0, -43.3, -41.1, -40.2}));
}

TEST_F(DataLogTest, ArrayFormGivesSixHeaderWords) {
  CPal& layer = Layer(14);
  programmer_->Answer(kHeader, Header({11, 12, 13, 14, 15, 16}, 0));
  com::SafeArray words;
  VARIANT_BOOL corrupted = 0;
  ASSERT_EQ(layer.ReadLogSafe(programmer_.Get(), fLeft, 4, words.Out(), &corrupted, log_.Out()), S_OK);
  LONG upper = -1;
  SafeArrayGetUBound(words.Get(), 1, &upper);
  // The upper bound 5 means six elements, although the call passed 4.
  ASSERT_EQ(upper, 5);
  LONG last = 0, index = 5;
  SafeArrayGetElement(words.Get(), &index, &last);
  EXPECT_EQ(last, 16);
  // An out pointer that already holds an array is refused with an error.
  SAFEARRAY* held = words.Get();
  EXPECT_EQ(layer.ReadLogSafe(programmer_.Get(), fLeft, 4, &held, &corrupted, log_.Out()), MakeHResult(0x800A0005));
}

// The hold is bit 0 of page 1156. It is cleared for the reset and restored at the end, while bits
// 1 to 7 (0x55) must survive both writes. The seven seconds pass on the manual clock, not in real
// time.
TEST_F(DataLogTest, ResetClearsEveryPageAfterTheHold) {
  CPal& layer = Layer(14);
  programmer_->Answer(1156, PageOf({{0, 0, 1}, {1, 7, 0x55}}));
  ASSERT_EQ(layer.ResetLog(programmer_.Get(), fRight), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(clock_.Slept(), 7000u);
  const auto transfers = Take();
  ASSERT_EQ(transfers.size(), 7u);
  EXPECT_EQ(transfers[0], (RecordedTransfer{"ReadEx", 1, -1, {Request(176, 1156)}}));
  EXPECT_EQ(transfers[1], (RecordedTransfer{"Write", 1, -1, {Request(48, 1156, PageOf({{1, 7, 0x55}}))}}));
  EXPECT_EQ(transfers[2], (RecordedTransfer{"Write", 1, 100, {Request(0, 0, {0x1F, 0x04, 0x0B})}}));
  const auto& clears = transfers[3].requests;
  EXPECT_EQ(transfers[3].memory, 100);
  // One request each for the header and the 125 ring pages.
  ASSERT_EQ(clears.size(), 126u);
  // The page number spans the second byte and the upper half of the third: 0x732 is 1842 here, and
  // 0x7AF is 1967 in the last request. Three command bytes and 32 data bytes make 35.
  EXPECT_EQ(std::vector<BYTE>(clears[0].data.begin(), clears[0].data.begin() + 3),
            (std::vector<BYTE>{0x3D, 0x73, 0x2B}));
  EXPECT_EQ(std::vector<BYTE>(clears[125].data.begin(), clears[125].data.begin() + 3),
            (std::vector<BYTE>{0x3D, 0x7A, 0xFB}));
  EXPECT_EQ(clears[0].data.size(), 35u);
  EXPECT_EQ(transfers[4], (RecordedTransfer{"Write", 1, -1, {Request(16, 0x6800)}}));
  // The hold bit is given back as it was.
  EXPECT_EQ(transfers[6], (RecordedTransfer{"Write", 1, -1, {Request(48, 1156, PageOf({{0, 0, 1}, {1, 7, 0x55}}))}}));

  // A failed hold still waits, and stops the reset.
  programmer_->FailAt(testing::Step::kReadEx, MakeHResult(0x800405F2));
  // Restarting the total makes the 7000 below belong to the failed attempt alone.
  clock_.ResetSlept();
  EXPECT_EQ(layer.ResetLog(programmer_.Get(), fRight), MakeHResult(0x800405F2));
  com::TakeErrorDescription();
  EXPECT_EQ(clock_.Slept(), 7000u);
  EXPECT_EQ(Take().size(), 1u);
}

TEST_F(DataLogTest, LengthAndKinds) {
  CPal& layer = Layer(13);
  LONG length = 0;
  ASSERT_EQ(layer.GetLogLength(&length), S_OK);
  EXPECT_EQ(length, 125);
  for (LONG bad : {0L, 126L, -1L}) {
    EXPECT_EQ(layer.SetLogLength(bad), kPalDeviceError);
    EXPECT_EQ(com::TakeErrorDescription(), "The number of log pages to read must be between 1 and 125. [TAVPL]");
  }
  // A refused length leaves the earlier one in place.
  ASSERT_EQ(layer.GetLogLength(&length), S_OK);
  EXPECT_EQ(length, 125);
  EXPECT_EQ(layer.SetLogLength(125), S_OK);
  EXPECT_EQ(layer.SetLogLength(1), S_OK);
  for (int kind : {0, 4, 6, 12}) {
    CPal& other = Layer(kind);
    EXPECT_EQ(Read(other), kPalDeviceError);
    EXPECT_EQ(other.ResetLog(programmer_.Get(), fLeft), kPalDeviceError);
    com::TakeErrorDescription();
  }
  // Kinds without a log are refused before anything is sent.
  EXPECT_TRUE(programmer_->Calls().empty());
}

}  // namespace
}  // namespace pal
