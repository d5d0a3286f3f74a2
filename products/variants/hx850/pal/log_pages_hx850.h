// The data-log pages of the HX850 processors and their decoders: the ring of
// 16 pages with a trailer (hybrid 33) and the pages of six slots (hybrid
// 35). Decoding never reads outside the pages given or writes outside the
// words' room, whatever the bytes hold.
#pragma once

#include <cstdint>

namespace hx850 {

inline constexpr int kLogPageBytesHx850 = 32;
inline constexpr int kRingLogPagesHx850 = 16;
inline constexpr int kRingLogEntriesHx850 = 186;
inline constexpr int kLogSlotsHx850 = 6;
inline constexpr int kLogCountersHx850 = 4;

// The sum folded twice into 16 bits: (s & 0xFFFF) + ((s >> 16) & 0xFF).
std::uint32_t LogChecksumHx850(const std::uint32_t* fields, int n);

enum class RingLogResultHx850 {
  kOk,
  kBadCounters,  // nothing written
  kBadTrailer,   // the counters written, nothing else
};

// 16 pages; words with room for 186; counters for 4.
RingLogResultHx850 DecodeLogRingHx850(const std::uint8_t* pages, std::uint32_t* words, int* count, bool* corrupted,
                                      std::uint32_t* counters);
// pageCount pages; words with room for 6 per page.
void DecodeLogPagesHx850(const std::uint8_t* pages, int pageCount, std::uint32_t* words, int* count, bool* corrupted);

// Which of n page-log words are taken when the write slot is p: the newest
// page's slots after p are left over from the ring's previous round.
bool LogWordTakenHx850(int k, int n, int p);

}  // namespace hx850
