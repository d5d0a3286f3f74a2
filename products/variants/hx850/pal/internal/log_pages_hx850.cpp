/*
 * Unpacks log pages into plain words, in two page formats. Both cut a page into 20-bit fields and
 * test them against a 16-bit sum stored in the same page. DecodeLogRingHx850 reads a ring whose
 * last page also holds counters and the ring position, and puts the words in ring order;
 * DecodeLogPagesHx850 reads pages of independent slots. A page with a wrong sum is left out and
 * reported through corrupted, while a bad counter sum or ring trailer ends the decoding.
 */
#include "../log_pages_hx850.h"

#include <algorithm>
#include <vector>

#include "pal_bits.h"

namespace hx850 {

namespace {

std::uint32_t Field(pal::BitImage& image, int first, int last) { return std::uint32_t(image.Range(first, last).Get()); }

pal::BitImage Unpack(const std::uint8_t* page) {
  pal::BitImage image;
  image.FromBytes(page, kLogPageBytesHx850);
  return image;
}

}  // namespace

// The second fold takes in the carry the first can leave. Twelve fields of 0xFFFFF add up to
// 0xBFFFF4; the first fold gives 0xFFF4 + 0xBF = 0x100B3, the second 0xB3 + 1 = 0xB4.
std::uint32_t LogChecksumHx850(const std::uint32_t* fields, int n) {
  std::uint32_t s = 0;
  for (int i = 0; i < n; ++i) s += fields[i];
  for (int i = 0; i < 2; ++i) s = (s & 0xFFFF) + ((s >> 16) & 0xFF);
  return s;
}

RingLogResultHx850 DecodeLogRingHx850(const std::uint8_t* pages, std::uint32_t* words, int* count, bool* corrupted,
                                      std::uint32_t* counters) {
  std::uint32_t entries[kRingLogEntriesHx850] = {};
  bool good[kRingLogPagesHx850] = {};
  bool spoilt = false;
  pal::BitImage last;
  for (int q = 0; q < kRingLogPagesHx850; ++q) {
    pal::BitImage image = Unpack(pages + q * kLogPageBytesHx850);
    const int n = q < kRingLogPagesHx850 - 1 ? 12 : 6;
    std::uint32_t* e = entries + 12 * q;
    for (int i = 0; i < n; ++i) e[i] = Field(image, 20 * i, 20 * i + 19);
    const std::uint32_t stored = q < kRingLogPagesHx850 - 1 ? Field(image, 240, 255) : Field(image, 120, 135);
    good[q] = LogChecksumHx850(e, n) == stored;
    spoilt = spoilt || !good[q];
    if (q == kRingLogPagesHx850 - 1) last = image;
  }
  std::uint32_t c[kLogCountersHx850];
  for (int k = 0; k < kLogCountersHx850; ++k) c[k] = Field(last, 136 + 20 * k, 155 + 20 * k);
  // On kBadCounters no output is touched; on kBadTrailer counters is already filled, but words,
  // count and corrupted are not.
  if (LogChecksumHx850(c, kLogCountersHx850) != Field(last, 216, 231)) return RingLogResultHx850::kBadCounters;
  std::copy_n(c, kLogCountersHx850, counters);
  const int p = int(Field(last, 240, 247));
  const bool w = last.Cell(237) != 0, x = last.Cell(238) != 0;
  if (p != int(Field(last, 248, 255)) || p >= kRingLogEntriesHx850) return RingLogResultHx850::kBadTrailer;
  if (Field(last, 232, 235) != Field(last, 236, 239)) return RingLogResultHx850::kBadTrailer;
  if (w && x) return RingLogResultHx850::kBadTrailer;

  // The good pages' entries packed from 0; the rest of the ring reads 0.
  std::uint32_t m[kRingLogEntriesHx850] = {};
  int moved = 0;
  for (int q = 0; q < kRingLogPagesHx850; ++q) {
    if (!good[q]) continue;
    const int n = q < kRingLogPagesHx850 - 1 ? 12 : 6;
    std::copy_n(entries + 12 * q, n, m + moved);
    moved += n;
  }
  const int lastMoved = std::max(moved - 1, 0);
  int out = 0;
  if (w) {
    int start = p + 1, end = p;
    // Leaving out a bad page shifts the entries behind it, so p no longer points at its entry and
    // the packed run is taken from 0.
    if (spoilt)
      start = 0, end = lastMoved;
    else if (p == kRingLogEntriesHx850 - 1)
      start = 0, end = kRingLogEntriesHx850 - 1;
    for (int i = start; i != end && out < kRingLogEntriesHx850; i = (i + 1) % kRingLogEntriesHx850) words[out++] = m[i];
  } else if (p != 0) {
    const int end = spoilt ? lastMoved : p;
    for (int i = 0; i <= end; ++i) words[out++] = m[i];
  }
  *count = out;
  *corrupted = spoilt;
  return RingLogResultHx850::kOk;
}

void DecodeLogPagesHx850(const std::uint8_t* pages, int pageCount, std::uint32_t* words, int* count, bool* corrupted) {
  int out = 0;
  bool spoilt = false;
  for (int q = 0; q < pageCount; ++q) {
    pal::BitImage image = Unpack(pages + q * kLogPageBytesHx850);
    std::uint32_t parts[2 * kLogSlotsHx850];
    for (int k = 0; k < 2 * kLogSlotsHx850; ++k) parts[k] = Field(image, 20 * k, 20 * k + 19);
    if (LogChecksumHx850(parts, 2 * kLogSlotsHx850) != Field(image, 240, 255)) {
      spoilt = true;
      continue;
    }
    for (int k = 0; k < kLogSlotsHx850; ++k) {
      const std::uint32_t a = parts[2 * k], b = parts[2 * k + 1];
      // a = 0x12345 with b = 0x167 gives 0x1234567; without bit 0x100 the slot adds no word.
      if (b & 0x100) words[out++] = (a << 8) | (b & 0xFF);
    }
  }
  *count = out;
  *corrupted = spoilt;
}

bool LogWordTakenHx850(int k, int n, int p) {
  // A full last page counts as kLogSlotsHx850, not 0. With 4 slots a page, n = 10 gives rest 2:
  // words 0 to 7 are taken whatever p is, words 8 and 9 only if their slot, 0 or 1, is at most p.
  const int rest = n % kLogSlotsHx850 == 0 ? kLogSlotsHx850 : n % kLogSlotsHx850;
  return (k < n - rest && n > kLogSlotsHx850) || (k >= n - kLogSlotsHx850 && k % kLogSlotsHx850 <= p);
}

}  // namespace hx850
