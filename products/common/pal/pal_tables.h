// The trimmer configuration's two tables and what builds them: the look-up
// table (a directory of key and offset pairs, then each LUT's values, one per
// trimmer position) and the trimmer definition table (per trimmer a link,
// a tagged step, a list start and a list length, then the LUT-index lists).
// Both travel to the device as 20-bit words.
#pragma once

#include <cstdint>
#include <vector>

#include "com/com.h"

namespace pal {

inline constexpr int kLutTableWords = 1331;
inline constexpr int kTrimmerTableWords = 102;
inline constexpr int kTrimmers = 4;
inline constexpr int kMaxLutIndices = 100;
// The directory size the product asks for (146 directory words).
inline constexpr LONG kDefaultLutPairs = 73;
// Bits 16 to 19 of a tagged trimmer-table word.
inline constexpr LONG kTrimmerTag = 0xA0000;
// A word of a never-written device table.
inline constexpr LONG kBlankTableWord = 0xFFFFF;

// One trimmer's assignment as the product builds it; the record's place in
// the array (not Trimmer) says which trimmer it describes.
struct TrimmerRecord {
  LONG Trimmer = 0;
  // Positions of the assigned parameters, -1 when none is assigned.
  LONG Positions = -1;
  LONG Indices[kMaxLutIndices] = {};
  LONG IndexCount = 0;
};

// A parameter's LUT keys and, after a device read, where it sits.
struct TrimmerAssignmentRecord {
  LONG Parameter = 0;
  LONG Keys[kMaxLutIndices] = {};
  LONG KeyCount = 0;
  LONG Trimmer = -1;  // out: -1 when no key is on a trimmer
  LONG Position = 0;  // out
};

// The chip field a LUT of one id holds: a page and an inclusive bit range
// of its 256-bit image, bit 0 the most significant bit of the first byte.
struct LutField {
  int Page = 0;
  int First = 0;
  int Last = 0;
};
inline constexpr int kLutIds = 132;
// False for an id outside the map.
bool LutFieldOf(LONG id, LutField* field);

// A trimmer's step: 511 over its positions, truncated.
constexpr LONG TrimmerStep(LONG positions) { return positions == 0 ? 0 : 511 / positions; }
constexpr bool IsTagged(LONG word) { return (word & 0xF0000) == kTrimmerTag; }

// The entry trimmer t currently uses (word index of its link). A walk visits
// at most as many entries as fit in the table, so a link cycle ends.
int ResolveTrimmerEntry(const LONG* table, int t);
// A trimmer table whose walks and lists stay within its 102 words: links
// point at whole entries, no link cycle, lists end by word 101.
bool TrimmerTableSound(const LONG* table);

// A page that compares equal, over its first n bytes (at most 32), with the
// page of a blank parameter space.
bool IsBlankPage(const BYTE* bytes, LONG n);
// What blank device table memory holds: word i is fill-pattern word
// (i + offset) mod 32.
std::vector<LONG> TableFill(int words, int offset);

// 20-bit words, most significant bit first, two words in five bytes; only
// the low 20 bits of a word are sent. *count gets ceil(20 n / 8).
void PackTableWords(LONG n, const LONG* words, BYTE* bytes, LONG* count);
// The inverse: n unsigned 20-bit words from the packed bytes.
void UnpackTableWords(LONG n, const BYTE* bytes, LONG* words);

}  // namespace pal
