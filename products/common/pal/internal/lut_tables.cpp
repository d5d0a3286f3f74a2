// Building the look-up and trimmer definition tables in memory, and adopting
// the tables a device or the caller already holds so that a configuration
// can be extended.
#include <algorithm>
#include <array>
#include <vector>

#include "device_arrays.h"
#include "device_requests.h"
#include "pal_bits.h"
#include "pal_messages.h"
#include "pal_object.h"
#include "pal_tables.h"

namespace pal {

namespace {

// Builds the look-up table and the trimmer table as arrays of words, either from nothing or on top
// of adopted ones. The look-up table starts with pairs of key and offset, and the values follow.
// InitializeLUTs or an adoption must come before AddLUT, which encodes records, cuts out one bit
// field and lets StoreLUT append the values. Trimmer entries take four words and may link to a
// replacement entry, so readers go through ResolveTrimmerEntry. Adopted tables are checked first,
// as later code follows offsets found in them.
constexpr int kMsgNoTables = 69;
constexpr int kMsgSpaceExceeded = 70;
constexpr int kMsgTooManyLuts = 71;
constexpr int kMsgBrokenTables = 73;
constexpr int kMaxLutRecords = 16;
// Index lists begin here in a new table, after room for four entries of four words.
constexpr int kFirstListWord = 16;

constexpr std::string_view kLutArrayTooSmall = "The LUT array must be as large as specified.";
constexpr std::string_view kTrimmerArrayTooSmall = "The trimmer array must be as large as specified.";

using FieldMap = std::array<LutField, kLutIds>;

// Maps a LUT id to a page and an inclusive bit range. It is evaluated at compile time, so an id
// outside the array stops the build.
constexpr FieldMap BuildFieldMap() {
  FieldMap m{};
  // Five adjacent 16-bit fields under consecutive ids: five(1, 0, 57) puts id 1 at bits 57 to 72
  // and id 5 at bits 121 to 136.
  auto five = [&](int id, int page, int from) {
    for (int k = 0; k < 5; ++k) m[id + k] = {page, from + 16 * k, from + 16 * k + 15};
  };
  auto four = [&](int id, int page, const int(&ranges)[4][2]) {
    for (int k = 0; k < 4; ++k) m[id + k] = {page, ranges[k][0], ranges[k][1]};
  };
  constexpr int kGainA[4][2] = {{40, 58}, {94, 112}, {148, 166}, {202, 220}};
  constexpr int kGainB[4][2] = {{59, 77}, {113, 131}, {167, 185}, {221, 239}};
  constexpr int kRatio[4][2] = {{33, 39}, {87, 93}, {141, 147}, {195, 201}};
  constexpr int kKnee[4][2] = {{24, 32}, {78, 86}, {132, 140}, {186, 194}};
  constexpr int kLevels[4][2] = {{168, 187}, {188, 207}, {208, 227}, {228, 247}};
  m[0] = {0, 0, 0};
  five(1, 0, 57);
  five(6, 5, 1);
  five(11, 5, 82);
  five(16, 5, 163);
  five(21, 6, 1);
  five(26, 6, 82);
  five(31, 6, 163);
  five(36, 1, 60);
  m[41] = {2, 0, 7};
  four(42, 2, kGainA);
  four(46, 2, kGainB);
  four(50, 2, kRatio);
  // Ids 54 to 57 read the same bits as 50 to 53; they differ only as directory keys.
  four(54, 2, kRatio);
  m[58] = {0, 0, 0};
  four(59, 2, kKnee);
  for (int k = 0; k < 8; ++k) m[63 + k] = {0, 165 + 5 * k, 169 + 5 * k};
  m[71] = {0, 36, 55};
  m[72] = {0, 18, 35};
  four(73, 1, kLevels);
  // Ids 77 to 92 repeat the four gain ranges in groups of four, so 77 and 81 name the same field.
  // Ids 93 to 108 do the same with the level ranges.
  for (int g = 0; g < 4; ++g) four(77 + 4 * g, 2, kGainA);
  for (int g = 0; g < 4; ++g) four(93 + 4 * g, 1, kLevels);
  m[109] = {2, 240, 250};
  m[110] = {3, 238, 244};
  m[111] = {0, 205, 207};
  five(112, 9, 1);
  five(117, 9, 82);
  five(122, 10, 1);
  five(127, 10, 82);
  return m;
}
constexpr FieldMap kFieldMap = BuildFieldMap();

bool IsBlankWord(LONG w) { return w == 0 || w == kBlankTableWord; }

}  // namespace

// Follows links from trimmer t to the entry in force and returns its word index. A tagged first
// word carries the target in its low 16 bits: if word 8 links to 40, trimmer 2 resolves to 40. A
// target too near the table's end stops the walk at the current entry, and the hop limit ends
// circular links.
int ResolveTrimmerEntry(const LONG* table, int t) {
  int p = 4 * t;
  for (int hops = 0; hops < kTrimmerTableWords / 4 && IsTagged(table[p]); ++hops) {
    const int next = int(table[p] & 0xFFFF);
    if (next + 3 >= kTrimmerTableWords) break;
    p = next;
  }
  return p;
}

// Walks the same links as ResolveTrimmerEntry, but reports a bad target or too many hops where
// that function just stops. It also requires the index list of a defined entry to lie inside the
// table.
bool TrimmerTableSound(const LONG* table) {
  for (int t = 0; t < kTrimmers; ++t) {
    int p = 4 * t;
    int hops = 0;
    while (IsTagged(table[p])) {
      const LONG next = table[p] & 0xFFFF;
      if (next + 3 >= kTrimmerTableWords || ++hops > kTrimmerTableWords / 4) return false;
      p = int(next);
    }
    if (IsTagged(table[p + 1])) {
      const LONG start = table[p + 2], length = table[p + 3];
      if (start < 0 || length < 0 || start + length > kTrimmerTableWords) return false;
    }
  }
  return true;
}

namespace {

// Encodes the complete page and reads the field back from its bits, so a LUT value has the same
// coding as the page itself.
LONG FieldValue(CPal& pal, const LutField& field, PalParams& record) {
  uint8_t page[32] = {};
  pal.EncodePage(field.Page, record, page);
  BitImage image;
  image.FromBytes(page, 32);
  return LONG(image.Range(field.First, field.Last).Get());
}

}  // namespace

bool LutFieldOf(LONG id, LutField* field) {
  if (id < 0 || id >= kLutIds) return false;
  *field = kFieldMap[id];
  return true;
}

// The directory takes two words per pair and the values start right after it: 10 pairs put the
// first value at word 20. The limit leaves at least one word for values. Any adopted tables are
// dropped, and this happens even when the count is then refused.
HRESULT CPal::InitializeLUTs(LONG pairs) {
  lutTable_.assign(kLutTableWords, 0);
  lutCapacity_ = pairs;
  lutCount_ = 0;
  lutNextFree_ = 2 * pairs;
  existingTables_ = false;
  existingLut_.clear();
  existingTrimmer_.clear();
  if (pairs < 0 || 2 * pairs > kLutTableWords - 1) return PalRaiseMessage(kMsgSpaceExceeded, kPalConfigError);
  return S_OK;
}

HRESULT CPal::AddLUT(LONG id, const PalParams* records, LONG count, const PalParams& base) {
  if (lutTable_.empty()) return PalRaiseMessage(kMsgNoTables, kPalConfigError);
  LutField field, partner;
  if (!LutFieldOf(id, &field)) return E_INVALIDARG;
  // These ids hold changes against the base record instead of plain values. A difference id with
  // 30 in the record and 25 in the base stores 5. A sum id adds its partner's change, four ids
  // lower, to its own field: 10 + (30 - 25) = 15.
  const bool sum = id >= 46 && id <= 49, difference = (id >= 42 && id <= 45) || (id >= 73 && id <= 76);
  if (sum) LutFieldOf(id - 4, &partner);
  if (count < 0 || count > kMaxLutRecords || (count > 0 && !records)) return E_INVALIDARG;

  PalParams prepared = base;
  HRESULT hr = PrepareRecord(prepared);
  LONG values[kMaxLutRecords] = {};
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    // PrepareRecord works on its argument, so a copy protects the caller's record.
    PalParams record = records[i];
    if (FAILED(hr = PrepareRecord(record))) break;
    LONG value = FieldValue(*this, field, record);
    if (difference) value -= FieldValue(*this, field, prepared);
    if (sum) value += FieldValue(*this, partner, record) - FieldValue(*this, partner, prepared);
    values[i] = value;
  }
  if (SUCCEEDED(hr)) hr = StoreLUT(id, count, values);
  // The derived state is left as the base record's.
  PalParams again = base;
  const HRESULT restored = PrepareRecord(again);
  // An earlier failure takes precedence over the result of restoring the base state.
  return FAILED(hr) ? hr : restored;
}

// Appends a key and its values, or succeeds without change when the same key already has these
// values. The same key with other values gets a second directory pair. With 10 pairs, a first LUT
// of 16 values is placed at word 20 and the next free word is 36.
HRESULT CPal::StoreLUT(LONG key, LONG n, const LONG* values) {
  if (lutTable_.empty()) return PalRaiseMessage(kMsgNoTables, kPalConfigError);
  LONG* t = lutTable_.data();
  for (LONG i = 0; i < lutCount_; ++i) {
    const LONG offset = t[2 * i + 1];
    // Offsets can come from an adopted table, so they are checked before the comparison reads
    // there.
    if (t[2 * i] != key || offset < 0 || offset + n > kLutTableWords) continue;
    if (std::equal(values, values + n, t + offset)) return S_OK;
  }
  if (lutCount_ >= lutCapacity_) return PalRaiseMessage(kMsgTooManyLuts, kPalConfigError);
  if (lutNextFree_ + n > kLutTableWords) return PalRaiseMessage(kMsgSpaceExceeded, kPalConfigError);
  t[2 * lutCount_] = key;
  t[2 * lutCount_ + 1] = lutNextFree_;
  std::copy(values, values + n, t + lutNextFree_);
  lutNextFree_ += n;
  ++lutCount_;
  return S_OK;
}

HRESULT CPal::FindLUTIndex(LONG key, LONG* index) {
  if (!index) return E_POINTER;
  if (lutTable_.empty()) return PalRaiseMessage(kMsgNoTables, kPalConfigError);
  return SearchLUTDirectory(key, lutCount_, lutTable_.data(), index);
}

// Searches from the end, so the latest pair wins when a key occurs more than once. A missing key
// is not an error: the index is -1 and the status S_OK.
HRESULT CPal::SearchLUTDirectory(LONG key, LONG pairs, const LONG* directory, LONG* index) {
  *index = -1;
  for (LONG i = std::min<LONG>(pairs, kLutTableWords / 2) - 1; i >= 0; --i) {
    if (directory[2 * i] == key) {
      *index = i;
      break;
    }
  }
  return S_OK;
}

// Copies as many words as max allows, including unused ones, while the count covers just the part
// in use. Before any table exists the words are zeroed and the count is 0.
HRESULT CPal::GetLUTDefinitions(LONG max, LONG* data, LONG* actual) {
  if (!actual || (max > 0 && !data)) return E_POINTER;
  const LONG n = std::clamp<LONG>(max, 0, kLutTableWords);
  if (lutTable_.empty()) {
    std::fill_n(data, n, 0);
    *actual = 0;
    return S_OK;
  }
  std::copy_n(lutTable_.begin(), n, data);
  *actual = std::min(n, lutNextFree_);
  return S_OK;
}

HRESULT CPal::GetLUTDefinitionsSafe(LONG max, SAFEARRAY** data) {
  // Limits the size before the array is made, so a huge max does not ask for a huge array.
  const LONG n = std::clamp<LONG>(max, 0, kLutTableWords);
  return ReadIntoArray<LONG>(data, VT_I4, n, n,
                             [&](LONG* words, LONG* actual) { return GetLUTDefinitions(n, words, actual); });
}

// A new table is filled from the records alone, and an adopted one is changed where a record
// differs. In both cases used receives the first word after the last list, and records beyond
// kTrimmers are ignored.
HRESULT CPal::BuildTrimmerTable(LONG count, const TrimmerRecord* records, std::vector<LONG>& table, LONG* used) {
  if (count > 0 && !records) return E_POINTER;
  count = std::clamp<LONG>(count, 0, kTrimmers);
  LONG s = kFirstListWord;
  if (!existingTables_ || existingTrimmer_.empty()) {
    table.assign(kTrimmerTableWords, 0);
    for (LONG q = 0; q < count; ++q) {
      const TrimmerRecord& r = records[q];
      if (r.IndexCount <= 0) continue;
      if (r.IndexCount > kMaxLutIndices || s + r.IndexCount > kTrimmerTableWords)
        return PalRaiseMessage(kMsgSpaceExceeded, kPalConfigError);
      LONG* entry = &table[4 * q];
      // The four words are link, tagged definition, list start and list length. A first trimmer
      // with three indices gets start 16 and length 3, and the next list starts at 19. Link 0
      // means the entry itself is in force.
      entry[0] = 0;
      entry[1] = kTrimmerTag | TrimmerStep(r.Positions);
      entry[2] = s;
      entry[3] = r.IndexCount;
      std::copy_n(r.Indices, r.IndexCount, &table[s]);
      s += r.IndexCount;
    }
    *used = s;
    return S_OK;
  }

  // An update works in the adopted table itself: unchanged trimmers keep
  // their entries, changed ones are linked to a new entry after the last
  // word in use.
  table = existingTrimmer_;
  s = 0;
  // Finds the end of the used area from the entries in force: the end of a defined entry's list,
  // or the end of the entry itself when it has no definition.
  for (int t = 0; t < kTrimmers; ++t) {
    const int p = ResolveTrimmerEntry(table.data(), t);
    if (IsTagged(table[p + 1]))
      s = std::max<LONG>(s, table[p + 2] + table[p + 3]);
    else
      s = std::max<LONG>(s, p + 4);
  }
  if (s == 0) s = kFirstListWord;
  HRESULT hr = S_OK;
  for (LONG q = 0; q < count && SUCCEEDED(hr); ++q) {
    const TrimmerRecord& r = records[q];
    const LONG definition = kTrimmerTag | TrimmerStep(r.Positions);
    int p = ResolveTrimmerEntry(table.data(), int(q));
    // An entry without a definition is filled in place. A defined one is compared in full and left
    // alone if equal, so repeating an update with the same records does not use more words.
    if (IsTagged(table[p + 1])) {
      const LONG start = table[p + 2], length = table[p + 3];
      const bool same = table[p + 1] == definition && length == r.IndexCount && start >= 0 &&
                        start + length <= kTrimmerTableWords &&
                        std::equal(r.Indices, r.Indices + std::clamp<LONG>(length, 0, kMaxLutIndices), &table[start]);
      if (same) continue;
      if (s + 4 > kTrimmerTableWords) {
        hr = PalRaiseMessage(kMsgSpaceExceeded, kPalConfigError);
        break;
      }
      // The old entry becomes a link and its remaining words stay unused. With s = 40 the new
      // entry takes words 40 to 43 and its list starts at 44, so s must advance before the list is
      // placed.
      table[p] = kTrimmerTag | s;
      p = int(s);
      s += 4;
    }
    if (r.IndexCount <= 0) continue;
    if (r.IndexCount > kMaxLutIndices || p + 3 >= kTrimmerTableWords || s + r.IndexCount > kTrimmerTableWords) {
      hr = PalRaiseMessage(kMsgSpaceExceeded, kPalConfigError);
      break;
    }
    table[p + 1] = definition;
    table[p + 2] = s;
    table[p + 3] = r.IndexCount;
    std::copy_n(r.Indices, r.IndexCount, &table[s]);
    s += r.IndexCount;
  }
  // The adopted table is updated in place, up to the failing step.
  existingTrimmer_ = table;
  *used = s;
  return hr;
}

// In update mode this also changes the adopted table kept in the object. A max smaller than the
// used part shortens the copy and the count without an error.
HRESULT CPal::GetTrimmerDefinitions(LONG count, const TrimmerRecord* records, LONG max, LONG* data, LONG* actual) {
  if (!actual || (max > 0 && !data)) return E_POINTER;
  std::vector<LONG> table;
  LONG used = 0;
  if (const HRESULT hr = BuildTrimmerTable(count, records, table, &used); FAILED(hr)) return hr;
  const LONG n = std::clamp<LONG>(max, 0, kTrimmerTableWords);
  std::copy_n(table.begin(), n, data);
  *actual = std::min(n, used);
  return S_OK;
}

HRESULT CPal::GetTrimmerDefinitionsSafe(LONG count, const TrimmerRecord* records, LONG max, SAFEARRAY** data) {
  const LONG n = std::clamp<LONG>(max, 0, kTrimmerTableWords);
  return ReadIntoArray<LONG>(data, VT_I4, n, n, [&](LONG* words, LONG* actual) {
    return GetTrimmerDefinitions(count, records, n, words, actual);
  });
}

// Shorter tables are padded with zeros and longer ones cut to the table size, so the full-size
// walks that follow stay inside the vectors.
HRESULT CPal::SetExistingTableDefinitions(LONG lutCount, const LONG* lutData, LONG trimmerCount,
                                          const LONG* trimmerData) {
  lutCount = std::clamp<LONG>(lutCount, 0, kLutTableWords);
  trimmerCount = std::clamp<LONG>(trimmerCount, 0, kTrimmerTableWords);
  if ((lutCount > 0 && !lutData) || (trimmerCount > 0 && !trimmerData)) return E_POINTER;
  std::vector<LONG> lut(kLutTableWords, 0), trimmer(kTrimmerTableWords, 0);
  std::copy_n(lutData, lutCount, lut.begin());
  std::copy_n(trimmerData, trimmerCount, trimmer.begin());
  return AdoptTables(std::move(lut), std::move(trimmer));
}

HRESULT CPal::SetExistingTableDefinitionsSafe(SAFEARRAY** lutData, SAFEARRAY** trimmerData, LONG lutCount,
                                              LONG trimmerCount) {
  // Both arrays are needed. If either is missing the call succeeds and the current tables stay in
  // use.
  if (!lutData || !*lutData || !trimmerData || !*trimmerData) return S_OK;
  SAFEARRAY* luts = *lutData;
  SAFEARRAY* trimmers = *trimmerData;
  if (SafeArrayGetDim(luts) != 1 || SafeArrayGetDim(trimmers) != 1)
    return PalReportText(kArraysNotOneDimensional, kPalBadArgument);
  // The starting bounds give length 0 if the array does not supply its own.
  auto length = [](SAFEARRAY* a) {
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(a, 1, &lower);
    SafeArrayGetUBound(a, 1, &upper);
    return upper - lower + 1;
  };
  // A negative count stands for the whole array.
  if (lutCount < 0) lutCount = length(luts);
  if (trimmerCount < 0) trimmerCount = length(trimmers);
  if (lutCount > length(luts)) return PalReportText(kLutArrayTooSmall, kPalBadArgument);
  if (trimmerCount > length(trimmers)) return PalReportText(kTrimmerArrayTooSmall, kPalBadArgument);
  std::vector<int> lut, trimmer;
  HRESULT hr = CopyInArray(luts, lutCount, &lut);
  if (SUCCEEDED(hr)) hr = CopyInArray(trimmers, trimmerCount, &trimmer);
  if (FAILED(hr)) return hr;
  std::vector<LONG> l(lut.begin(), lut.end()), t(trimmer.begin(), trimmer.end());
  return SetExistingTableDefinitions(LONG(l.size()), l.data(), LONG(t.size()), t.data());
}

HRESULT CPal::AdoptTables(std::vector<LONG> lut, std::vector<LONG> trimmer) {
  lut.resize(kLutTableWords, 0);
  trimmer.resize(kTrimmerTableWords, 0);
  // Tables from outside are checked before anything walks them; a blank
  // table is always taken.
  const bool blank = IsBlankWord(lut[0]);
  // lut[1] is the offset of the first LUT, from which the directory size is derived. Both tables
  // are checked before either is stored, so a refusal leaves the object as it was.
  if ((!blank && (lut[1] < 0 || lut[1] > kLutTableWords - 1)) || !TrimmerTableSound(trimmer.data()))
    return PalRaiseMessage(kMsgBrokenTables, kPalConfigError);
  existingLut_ = std::move(lut);
  existingTrimmer_ = std::move(trimmer);
  return AdoptExistingTables();
}

// Takes over the look-up table as the working one, so that StoreLUT appends to it. The trimmer
// table stays in existingTrimmer_, where BuildTrimmerTable updates it.
HRESULT CPal::AdoptExistingTables() {
  existingTables_ = true;
  if (existingLut_.empty()) existingLut_.assign(kLutTableWords, 0);
  if (existingTrimmer_.empty()) existingTrimmer_.assign(kTrimmerTableWords, 0);
  const LONG* t = existingLut_.data();
  if (IsBlankWord(t[0])) {
    lutCapacity_ = kDefaultLutPairs;
    lutCount_ = 0;
  } else {
    // Values begin right after the directory, so half the first offset is the number of pairs:
    // offset 20 means 10. The count ends at the first pair with a blank word. With 3 LUTs found,
    // the next free word is 3 * 16 + 20 = 68.
    lutCapacity_ = t[1] / 2;
    lutCount_ = 0;
    while (lutCount_ < lutCapacity_ && !IsBlankWord(t[2 * lutCount_]) && !IsBlankWord(t[2 * lutCount_ + 1]))
      ++lutCount_;
  }
  // Every adopted LUT is taken to hold 16 values.
  lutNextFree_ = lutCount_ * kMaxLutRecords + lutCapacity_ * 2;
  lutTable_ = std::move(existingLut_);
  existingLut_.clear();
  return S_OK;
}

}  // namespace pal
