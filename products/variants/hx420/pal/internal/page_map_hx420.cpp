/*
 * Holds the static layout of the ten memory pages and decides whether a page that was read may
 * change the record. Each page row points to a run of entries in the chunk table by first index
 * and count, so the two tables must be edited together. A delivered page is copied into a 64-byte
 * buffer, measured against the words expected for its address, and decoded only if it is long
 * enough.
 */
#include "page_map_hx420.h"

#include <algorithm>
#include <cstring>

#include "page_codec_hx420.h"

namespace hx420 {

const PageRowHx420 PalPageMapHx420[kPageRowsHx420] = {
    {kMainMemoryHx420, 0, 32, 7, 0, 32},        {kMainMemoryHx420, 32, 30, 3, 7, 30},
    {kMainMemoryHx420, 64, 30, 3, 10, 0},       {kMainMemoryHx420, 96, 19, 6, 13, 19},
    {kMainMemoryHx420, 128, 29, 1, 19, 29},     {kMainMemoryHx420, 160, 31, 3, 20, 31},
    {kMainMemoryHx420, 192, 32, 1, 23, 1},      {kMainMemoryHx420, 224, 16, 1, 24, 0},
    {kControlMemoryHx420, 1856, 32, 5, 25, 32}, {kControlMemoryHx420, 1888, 32, 2, 30, 32},
};

// Offsets and sizes are bytes within the page image; the third field is a register word address.
// Page 0 uses entries 0 to 6, whose sizes 8 + 12 + 14 + 10 + 6 + 6 + 8 fill its 64 bytes.
const ChunkHx420 PalChunkTableHx420[32] = {
    {0, 8, 178},  {8, 12, 158},   {20, 14, 176}, {34, 10, 172},  {44, 6, 182},  {50, 6, 184},  {56, 8, 174},
    {0, 20, 160}, {20, 20, 162},  {40, 20, 164}, {0, 20, 166},   {20, 20, 168}, {40, 20, 170}, {0, 32, 156},
    {32, 2, 144}, {32, 2, 140},   {34, 2, 146},  {34, 2, 142},   {36, 2, 148},  {0, 58, 1},    {0, 44, 5},
    {44, 2, 3},   {46, 16, 4},    {0, 64, 6},    {0, 32, 7},     {0, 2, 178},   {2, 2, 180},   {4, 16, 156},
    {20, 32, 8},  {52, 12, 1882}, {0, 22, 160},  {22, 24, 1899},
};

int ExpectedWordsHx420(int p, int requested) {
  if (p >= 0 && p <= 224 && p % 32 == 0) return PalPageMapHx420[p / 32].wordsWritten;
  if (p >= 0 && p < 224) return PalChunkTableHx420[PalPageMapHx420[p / 32].firstChunk].bytes / 2;
  if (p == 1856) return PalPageMapHx420[9].wordsWritten;
  if (p == 1888) return PalChunkTableHx420[PalPageMapHx420[9].firstChunk].bytes / 2;
  return requested;
}

bool DecodeReadPage(int wordAddress, int requestedWords, const std::uint8_t* bytes, int n, PalParamsHx420& params,
                    PalStateHx420& state) {
  std::uint8_t page[kPageBytesHx420] = {};
  const int delivered = std::clamp(n, 0, kPageBytesHx420);
  if (bytes) std::memcpy(page, bytes, std::size_t(delivered));
  // Only whole words count: page 96 expects 19, so 38 bytes pass, while 37 give 18 and nothing is
  // decoded.
  const bool complete = delivered / 2 >= ExpectedWordsHx420(wordAddress, requestedWords);
  if (complete) DecodePage(wordAddress, params, state, page);
  if (wordAddress == 256) std::memcpy(params.rawPage[8].data(), page, kPageBytesHx420);
  if (wordAddress == 480) std::memcpy(params.rawPage[15].data(), page, kPageBytesHx420);
  return complete;
}

}  // namespace hx420
