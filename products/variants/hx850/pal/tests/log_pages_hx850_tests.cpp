// The two data-log page formats: the ring with its trailer and the pages of
// slots, their checksums, which words are output, and that no page content
// makes a decoder read or write out of range.
#include <random>

#include "hx850_test_support.h"
#include "layer_fixture_hx850.h"
#include "log_pages_hx850.h"

namespace hx850::test {
namespace {

// Builds log pages bit by bit, decodes them, and compares the words, the count and the corruption
// mark. A full page holds twelve 20-bit entries and a 16-bit check, which Fold works out
// separately from the decoder by adding the bits above 16 back in, twice because the first
// addition can carry again. Ring writes a whole image of 16 pages, and LogPagesTest passes it to
// ParseLogRing over sentinel values. The remaining tests call the decoders directly, ending with
// random pages.
std::uint32_t Fold(std::uint32_t s) {
  s = (s & 0xFFFF) + ((s >> 16) & 0xFF);
  return (s & 0xFFFF) + ((s >> 16) & 0xFF);
}

// A ring of 16 pages whose entry i holds i + 1, with its trailer as given.
struct Ring {
  std::array<Page, 16> pages{};
  // A value of -1 for pCopy or a means that the second copy in the trailer repeats the first; any
  // other value makes the two copies differ.
  int w = 0, x = 0, p = 0, pCopy = -1, a = -1;
  std::array<std::uint32_t, 4> counters{7, 8, 9, 10};
  int badPage = -1;
  bool badCounters = false;

  std::vector<std::uint8_t> Bytes() {
    for (int q = 0; q < 16; ++q) {
      Page& page = pages[q];
      page.fill(0);
      // The last page gives its second half to the trailer, so the ring holds 15 * 12 + 6 = 186
      // entries, numbered 0 to 185.
      const int n = q < 15 ? 12 : 6;
      std::uint32_t sum = 0;
      for (int i = 0; i < n; ++i) {
        PutBits(page, 20 * i, 20 * i + 19, std::uint32_t(12 * q + i + 1));
        sum += std::uint32_t(12 * q + i + 1);
      }
      // Flipping one bit of the check spoils the chosen page while its entries stay intact.
      const std::uint32_t check = Fold(sum) ^ (q == badPage ? 1u : 0u);
      if (q < 15) {
        PutBits(page, 240, 255, check);
        continue;
      }
      PutBits(page, 120, 135, check);
      std::uint32_t csum = 0;
      for (int k = 0; k < 4; ++k) PutBits(page, 136 + 20 * k, 155 + 20 * k, counters[k]), csum += counters[k];
      // The four counters have a check of their own, separate from that of the page's entries, so
      // either can fail alone.
      PutBits(page, 216, 231, Fold(csum) ^ (badCounters ? 1u : 0u));
      // w is bit 2 and x bit 1 of a four-bit value, so w alone gives 4 and both give 6. The value
      // is written twice, as is p.
      const int b = (w << 2) | (x << 1);
      PutBits(page, 232, 235, std::uint64_t(a < 0 ? b : a));
      PutBits(page, 236, 239, std::uint64_t(b));
      PutBits(page, 240, 247, std::uint64_t(p));
      PutBits(page, 248, 255, std::uint64_t(pCopy < 0 ? p : pCopy));
    }
    std::vector<std::uint8_t> out;
    for (const Page& page : pages) out.insert(out.end(), page.begin(), page.end());
    return out;
  }
};

std::vector<LONG> Entries(int first, int last) {
  std::vector<LONG> out;
  for (int i = first; i <= last; ++i) out.push_back(i + 1);
  return out;
}

class LogPagesTest : public LayerTest {
 protected:
  // The ring is taken by value because Bytes fills its pages, and callers also pass const rings.
  HRESULT Parse(Ring ring) {
    const auto bytes = ring.Bytes();
    // The room is exactly one word per entry, and the -1 in count_ shows later whether a failed
    // call wrote it.
    words_.assign(186, -1);
    count_ = -1;
    return pal_->ParseLogRing(bytes.data(), words_.data(), &count_, &corrupted_, counters_);
  }
  std::vector<LONG> Words() const { return std::vector<LONG>(words_.begin(), words_.begin() + count_); }

  std::vector<LONG> words_;
  LONG count_ = -1;
  VARIANT_BOOL corrupted_ = 1;
  LONG counters_[4] = {-1, -1, -1, -1};
};

TEST_F(LogPagesTest, RingOutputsFromItsIndexRoundTheRing) {
  std::vector<LONG> wrapped = Entries(11, 185);
  const std::vector<LONG> head = Entries(0, 9);
  wrapped.insert(wrapped.end(), head.begin(), head.end());
  // With w at 0 the output is entries 0 to p, except that p = 0 means an empty log. With w at 1
  // the ring has wrapped: output starts after p, runs round and stops before p, so entry p is left
  // out and 185 words remain.
  const struct {
    int w, p;
    std::vector<LONG> words;
  } cases[] = {{0, 5, Entries(0, 5)}, {0, 0, {}}, {1, 10, wrapped}, {1, 185, Entries(0, 184)}, {1, 0, Entries(1, 185)}};
  for (const auto& c : cases) {
    Ring ring;
    ring.w = c.w, ring.p = c.p;
    ASSERT_EQ(Parse(ring), S_OK) << c.w << " " << c.p;
    EXPECT_EQ(Words(), c.words) << c.w << " " << c.p;
    EXPECT_EQ(corrupted_, VARIANT_FALSE);
    EXPECT_EQ(std::vector<LONG>(counters_, counters_ + 4), (std::vector<LONG>{7, 8, 9, 10}));
  }
}

TEST_F(LogPagesTest, ABadPageIsLeftOutAndReported) {
  Ring ring;
  // Page 2 holds entries 24 to 35. The other 174 all come out, even those beyond index 40, where
  // the output of a good ring would stop.
  ring.p = 40, ring.badPage = 2;
  ASSERT_EQ(Parse(ring), S_OK);
  EXPECT_EQ(corrupted_, VARIANT_TRUE);
  std::vector<LONG> expected = Entries(0, 23);
  const std::vector<LONG> rest = Entries(36, 185);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Words(), expected);  // every good entry: the index no longer counts
}

TEST_F(LogPagesTest, ABadTrailerFailsWithTheCountersWrittenOnlyWhenTheirSumHolds) {
  const std::string text = "An error was found in the logged data from the part.  Data cannot be returned. [BXNL]";
  Ring big, copy, checks, both;
  // Each ring breaks one rule of the trailer: an index beyond 185, two index copies that differ,
  // two flag copies that differ (3 against 0), and w and x set together.
  big.p = 200;
  copy.p = 5, copy.pCopy = 6;
  checks.p = 5, checks.a = 3;
  both.w = 1, both.x = 1, both.p = 5;
  for (const Ring& r : {big, copy, checks, both}) {
    std::fill(std::begin(counters_), std::end(counters_), -1);
    EXPECT_EQ(Parse(r), kDeviceError);
    EXPECT_EQ(Reported(), text);
    // The counters' own check holds in these rings, so they are delivered although the call fails,
    // while the count keeps its sentinel.
    EXPECT_EQ(counters_[3], 10);
    EXPECT_EQ(count_, -1);
  }
  Ring counters;
  counters.p = 5, counters.badCounters = true;
  std::fill(std::begin(counters_), std::end(counters_), -1);
  EXPECT_EQ(Parse(counters), kDeviceError);
  EXPECT_EQ(counters_[0], -1);
}

TEST(LogPagesHx850, SlotsWithTheirValidBitGiveWordsAndBadPagesAreSkipped) {
  Page pages[3] = {};
  std::uint32_t parts[3][12] = {};
  // Two 20-bit parts make one slot: the first supplies the upper bits, the low byte of the second
  // the rest, and bit 8 of the second marks it valid. So 0x56 and 0x178 give 0x5678.
  parts[0][0] = 0x00056, parts[0][1] = 0x00178;  // valid: 0x5678
  parts[0][2] = 0x12345, parts[0][3] = 0x000FF;  // bit 8 clear
  parts[0][10] = 0xFFFFF, parts[0][11] = 0x1FF;
  parts[1][0] = 0x00001, parts[1][1] = 0x00100;  // on the bad page
  parts[2][4] = 0x00002, parts[2][5] = 0x00101;
  for (int q = 0; q < 3; ++q) {
    std::uint32_t sum = 0;
    for (int k = 0; k < 12; ++k) PutBits(pages[q], 20 * k, 20 * k + 19, parts[q][k]), sum += parts[q][k];
    PutBits(pages[q], 240, 255, Fold(sum) ^ (q == 1 ? 0x8000u : 0u));
  }
  std::uint32_t words[18] = {};
  int count = 0;
  bool corrupted = false;
  DecodeLogPagesHx850(pages[0].data(), 3, words, &count, &corrupted);
  EXPECT_TRUE(corrupted);
  // Page 0 gives two words, page 1 none because of its check, and page 2 one: 0x2 and 0x101 make
  // 0x201.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(words[0], 0x5678u);
  EXPECT_EQ(words[1], 0xFFFFFFFu);
  EXPECT_EQ(words[2], 0x201u);
}

TEST(LogPagesHx850, ChecksumFoldsTheCarryTwice) {
  const std::uint32_t fields[] = {0xFFFF, 0x10000};
  // The sum 0x1FFFF folds to 0xFFFF + 1 = 0x10000, which still has a carry, and the second fold
  // gives 1.
  EXPECT_EQ(LogChecksumHx850(fields, 2), 0x0001u);
  const std::uint32_t big[] = {0xFFFFF, 0xFFFFF, 0xFFFFF, 0xFFFFF};
  EXPECT_EQ(LogChecksumHx850(big, 4), Fold(4 * 0xFFFFFu));
}

TEST(LogPagesHx850, TheNewestPageGivesOnlyTheSlotsUpToTheWriteSlot) {
  // Six slots make a page, and p is the write slot in the newest one. With 12 words that page
  // starts at slot 6, so p = 2 takes slots up to 8; with 7 words and p = 0 it is slot 6 alone.
  const struct {
    int n, p;
    std::vector<int> taken;
  } cases[] = {
      {7, 0, {0, 1, 2, 3, 4, 5, 6}},
      {12, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {3, 0, {0}},
      {6, 5, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    std::vector<int> taken;
    for (int k = 0; k < c.n; ++k)
      if (LogWordTakenHx850(k, c.n, c.p)) taken.push_back(k);
    EXPECT_EQ(taken, c.taken) << c.n << " " << c.p;
  }
}

TEST(LogPagesHx850, RandomPagesStayInsideTheirRoom) {
  // The fixed seed repeats the same pages on each run, so a failing round can be reproduced.
  std::mt19937 rng(850);
  std::uniform_int_distribution<int> byte(0, 255);
  int decoded = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> ring(16 * 32);
    for (auto& b : ring) b = std::uint8_t(byte(rng));
    // Half the rounds with a consistent trailer, so that the output runs.
    if (round % 2) {
      ring[15 * 32 + 30] = ring[15 * 32 + 31] = std::uint8_t(byte(rng) % 186);
      // Multiplying by 0x11 copies the low four bits into the high four so that both copies agree,
      // and 0xDD clears bit 1 in each, so x is never set together with w. A low half of 6 becomes
      // 0x66 and then 0x44.
      ring[15 * 32 + 29] = std::uint8_t((ring[15 * 32 + 29] & 0xF) * 0x11 & 0xDD);
      std::uint32_t c[4];
      Page last{};
      std::copy_n(ring.begin() + 15 * 32, 32, last.begin());
      for (int k = 0; k < 4; ++k) c[k] = std::uint32_t(Bits(last, 136 + 20 * k, 155 + 20 * k));
      // Random counters would hardly ever match a random check, so the check is computed from the
      // counters as they stand.
      PutBits(last, 216, 231, LogChecksumHx850(c, 4));
      std::copy(last.begin(), last.end(), ring.begin() + 15 * 32);
    }
    std::vector<std::uint32_t> words(186);
    std::uint32_t counters[4];
    int count = -1;
    bool corrupted = false;
    if (DecodeLogRingHx850(ring.data(), words.data(), &count, &corrupted, counters) == RingLogResultHx850::kOk) {
      ++decoded;
      EXPECT_GE(count, 0);
      EXPECT_LE(count, 186);
    }
    const int pages = 1 + byte(rng) % 125;
    std::vector<std::uint8_t> log(std::size_t(pages) * 32);
    for (auto& b : log) b = std::uint8_t(byte(rng));
    // Six words per page is the most the decoder can produce, so the room has nothing to spare.
    std::vector<std::uint32_t> slots(std::size_t(pages) * 6);
    DecodeLogPagesHx850(log.data(), pages, slots.data(), &count, &corrupted);
    EXPECT_LE(count, pages * 6);
  }
  EXPECT_GT(decoded, 0) << "no ring decoded: its count was never checked";
}

}  // namespace
}  // namespace hx850::test
