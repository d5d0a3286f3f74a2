// The HX420 memory map: the pages of the main and control memories with the
// words each writes and reads, the register chunks a page is written in to
// the running part, and how a page that a read delivered is taken into a
// record.
#pragma once

#include <cstdint>

#include "pal_records_hx420.h"

namespace hx420 {

// The memory types of the pages (the toolkit's fResistor and fControl).
inline constexpr int kMainMemoryHx420 = 0;
inline constexpr int kControlMemoryHx420 = 1;

// One row of the page map.
struct PageRowHx420 {
  int memoryType;
  int wordAddress;
  int wordsWritten;
  int chunks;
  int firstChunk;
  int wordsRead;
};
struct ChunkHx420 {
  int offset;
  int bytes;
  int registerWord;
};
inline constexpr int kPageRowsHx420 = 10;
extern const PageRowHx420 PalPageMapHx420[kPageRowsHx420];
extern const ChunkHx420 PalChunkTableHx420[32];

// The words a read of the page must deliver. Pages outside the page map
// (added and scratch pages) must deliver what their request asked for.
int ExpectedWordsHx420(int wordAddress, int requested);

// Takes one page a read delivered (n bytes, at most 64 used; the rest read as
// zero) into the record: false when it is short of its expected words.
// Pages 256 and 480 are also kept raw, short or not.
bool DecodeReadPage(int wordAddress, int requestedWords, const std::uint8_t* bytes, int n, PalParamsHx420& params,
                    PalStateHx420& state);

}  // namespace hx420
