// The look-up and trimmer definition tables built in memory, and the
// adoption of tables from outside, broken ones included.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "chip_records.h"
#include "device_requests.h"
#include "layer_fixture.h"
#include "pal_messages.h"
#include "pal_tables.h"

namespace pal {
namespace {

using testing::FourChannelRecord;

// Treats the layer's look-up table and trimmer table as flat arrays of LONG words and checks them
// word by word. The look-up table starts with a directory of key and offset pairs, followed by the
// values; the trimmer table starts with four entries of four words, followed by the index lists.
// Most of the work begins with a layer from Fresh(), stores or adopts tables, then reads the words
// back through Lut() or Trimmers(). InitializeLUTs has to run before keys are stored or looked up.
class LutTableTest : public testing::LayerTest {
 protected:
  // InitializeLUTs reserves two words a pair, so the values start at word 2 * pairs. The reference
  // belongs to layer_ and ends with the next call of Layer() or Fresh(), which replaces the
  // object.
  CPal& Fresh(LONG pairs = kDefaultLutPairs) {
    CPal& layer = Layer(6);
    EXPECT_EQ(layer.InitializeLUTs(pairs), S_OK);
    return layer;
  }
  // The reported length must equal the next free word, so it covers the whole directory, unused
  // pairs included, and the values behind it.
  static std::vector<LONG> Lut(CPal& layer) {
    std::vector<LONG> words(kLutTableWords);
    LONG actual = 0;
    EXPECT_EQ(layer.GetLUTDefinitions(2000, words.data(), &actual), S_OK);
    EXPECT_EQ(actual, layer.LutNextFree());
    return words;
  }
  // The list is copied without a length check, so it must fit the Indices array. Positions goes in
  // as given, which lets a test pass -1.
  static TrimmerRecord Record(LONG positions, std::vector<LONG> indices) {
    TrimmerRecord r;
    r.Positions = positions;
    r.IndexCount = LONG(indices.size());
    std::copy(indices.begin(), indices.end(), r.Indices);
    return r;
  }
  // The place of a record in the list is its trimmer number. The whole array comes back, so two
  // tables can be compared directly; actual receives the number of words in use.
  static std::vector<LONG> Trimmers(CPal& layer, std::vector<TrimmerRecord> records, LONG* actual = nullptr) {
    std::vector<LONG> words(kTrimmerTableWords);
    LONG n = 0;
    EXPECT_EQ(layer.GetTrimmerDefinitions(LONG(records.size()), records.data(), 200, words.data(), &n), S_OK)
        << com::TakeErrorDescription();
    if (actual) *actual = n;
    return words;
  }
};

TEST_F(LutTableTest, DirectorySizeAndSpace) {
  CPal& layer = Fresh();
  EXPECT_EQ(layer.LutCapacity(), 73);
  EXPECT_EQ(layer.LutNextFree(), 146);
  // The table has 1331 words: 665 pairs take 1330 of them, 666 would need 1332.
  EXPECT_EQ(layer.InitializeLUTs(665), S_OK);
  EXPECT_EQ(layer.InitializeLUTs(666), kPalConfigError);
  EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(70));

  // Values may end exactly on the last word, not one past it.
  ASSERT_EQ(layer.InitializeLUTs(2), S_OK);
  // Two pairs take words 0 to 3, so 1327 values fill words 4 to 1330. One pair is still unused, so
  // key 6 is refused for want of value space alone.
  std::vector<LONG> values(1331 - 4, 7);
  ASSERT_EQ(layer.StoreLUT(5, LONG(values.size()), values.data()), S_OK);
  EXPECT_EQ(layer.LutNextFree(), 1331);
  const LONG one = 1;
  EXPECT_EQ(layer.StoreLUT(6, 1, &one), kPalConfigError);
  EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(70));
  // A full directory is its own message.
  ASSERT_EQ(layer.InitializeLUTs(1), S_OK);
  // Key 5 takes the single pair. Values would still have room, so key 6 fails on the directory,
  // with message 71 instead of 70.
  ASSERT_EQ(layer.StoreLUT(5, 1, &one), S_OK);
  EXPECT_EQ(layer.StoreLUT(6, 1, &one), kPalConfigError);
  EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(71));
}

TEST_F(LutTableTest, SameValuesStoreOnceAndTheLatestKeyWins) {
  CPal& layer = Fresh();
  const LONG a[3] = {1, 2, 3}, b[3] = {1, 2, 4};
  ASSERT_EQ(layer.StoreLUT(43, 3, a), S_OK);
  // Storing identical values under the same key again adds neither a pair nor values.
  ASSERT_EQ(layer.StoreLUT(43, 3, a), S_OK);
  EXPECT_EQ(layer.LutCount(), 1);
  ASSERT_EQ(layer.StoreLUT(9, 3, b), S_OK);
  // Key 43 gets a third pair and its own copy at word 152, although key 9 already holds the same
  // three values at 149. The first pair for 43 stays in place.
  ASSERT_EQ(layer.StoreLUT(43, 3, b), S_OK);
  LONG index = 0;
  // The search returns the last matching pair, 2 and not 0. An absent key is no error: the call
  // succeeds and gives -1.
  ASSERT_EQ(layer.FindLUTIndex(43, &index), S_OK);
  EXPECT_EQ(index, 2);
  ASSERT_EQ(layer.FindLUTIndex(44, &index), S_OK);
  EXPECT_EQ(index, -1);
  const std::vector<LONG> t = Lut(layer);
  EXPECT_EQ(std::vector<LONG>(t.begin(), t.begin() + 6), (std::vector<LONG>{43, 146, 9, 149, 43, 152}));
  EXPECT_EQ(std::vector<LONG>(t.begin() + 146, t.begin() + 155), (std::vector<LONG>{1, 2, 3, 1, 2, 4, 1, 2, 4}));
}

TEST_F(LutTableTest, WithoutTablesLookUpsAreRefused) {
  // Layer() alone sets up no tables, unlike Fresh(), so both the search and AddLUT have to fail.
  CPal& layer = Layer(6);
  LONG index = 0;
  EXPECT_EQ(layer.FindLUTIndex(1, &index), kPalConfigError);
  EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(69));
  const PalParams base = FourChannelRecord();
  EXPECT_EQ(layer.AddLUT(109, &base, 1, base), kPalConfigError);
}

TEST_F(LutTableTest, AddLUTReadsEachPositionsField) {
  CPal& layer = Fresh();
  // Thresholds below full scale, so that raising one moves its curve word.
  const PalParams base = FourChannelRecord(-60.0, -30.0);
  // A plain field is stored as read: the wideband gain code falls with the gain.
  std::vector<PalParams> records(3, base);
  // Gains of -6, -12 and -18 dB must give three falling words from word 146 on.
  for (int i = 0; i < 3; ++i) records[std::size_t(i)].Work.WidebandGainDb = -6.0 * (i + 1);
  ASSERT_EQ(layer.AddLUT(109, records.data(), 3, base), S_OK) << com::TakeErrorDescription();
  // A curve field is stored as the difference to the base record: the base
  // itself gives 0, a raised channel 1 threshold a non-zero step.
  std::vector<PalParams> gains(3, base);
  // Steps of 6 and 12 dB must give two different non-zero words; their exact codes are left open.
  gains[1].Channel[1].LowerThresholdDb += 6.0;
  gains[2].Channel[1].LowerThresholdDb += 12.0;
  ASSERT_EQ(layer.AddLUT(43, gains.data(), 3, base), S_OK) << com::TakeErrorDescription();
  const std::vector<LONG> t = Lut(layer);
  EXPECT_GT(t[146], t[147]);
  EXPECT_GT(t[147], t[148]);
  // Word 3 is the offset in the second pair. The first LUT took words 146 to 148.
  EXPECT_EQ(t[3], 149);
  EXPECT_EQ(t[149], 0);
  EXPECT_NE(t[150], 0);
  EXPECT_NE(t[151], t[150]);
}

TEST_F(LutTableTest, FreshTrimmerTable) {
  CPal& layer = Fresh();
  LONG actual = 0;
  // Trimmer 2 has a negative position count and trimmer 3 an empty list; both entries stay zero.
  const std::vector<LONG> t =
      Trimmers(layer, {Record(3, {4, 5}), Record(4, {1, 2, 3}), Record(-1, {}), Record(2, {})}, &actual);
  // An entry holds a link, 0xA0000 combined with a number set by the positions (3 gives 170, 4
  // gives 127), the first word of its list and the list length. The lists follow in trimmer order:
  // two words from 16, three from 18, which makes 21 words in use.
  EXPECT_EQ(std::vector<LONG>(t.begin(), t.begin() + 16),
            (std::vector<LONG>{0, 0xA0000 | 170, 16, 2, 0, 0xA0000 | 127, 18, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<LONG>(t.begin() + 16, t.begin() + 21), (std::vector<LONG>{4, 5, 1, 2, 3}));
  EXPECT_EQ(actual, 21);

  std::vector<LONG> many(87, 1);
  std::vector<LONG> words(kTrimmerTableWords);
  // 16 entry words and 87 indices make 103 words, one more than the 102 the caller allows.
  TrimmerRecord big = Record(2, many);
  EXPECT_EQ(layer.GetTrimmerDefinitions(1, &big, 102, words.data(), &actual), kPalConfigError);
}

TEST_F(LutTableTest, UpdatesKeepUnchangedTrimmersAndLinkChangedOnes) {
  CPal& layer = Fresh();
  const std::vector<LONG> old = Trimmers(layer, {Record(3, {4, 5}), Record(4, {1, 2, 3})});
  // Length 0 and no pointer leave the LUT part out. Later trimmer requests build on the adopted
  // table instead of starting afresh.
  ASSERT_EQ(layer.SetExistingTableDefinitions(0, nullptr, kTrimmerTableWords, old.data()), S_OK);
  EXPECT_TRUE(layer.ExistingTables());
  LONG actual = 0;
  // Same trimmers again: the table comes back as it was.
  EXPECT_EQ(Trimmers(layer, {Record(3, {4, 5}), Record(4, {1, 2, 3})}, &actual), old);
  EXPECT_EQ(actual, 21);
  // Trimmer 1 gets a new list: its old entry links to a new one at word 21.
  const std::vector<LONG> t = Trimmers(layer, {Record(3, {4, 5}), Record(4, {1, 6})}, &actual);
  // Entry 1 begins at word 4, whose link now points to word 21. The new entry takes words 21 to 24
  // and its list words 25 and 26; the old list at 18 is not reused.
  EXPECT_EQ(t[4], 0xA0000 | 21);
  EXPECT_EQ(std::vector<LONG>(t.begin() + 21, t.begin() + 27), (std::vector<LONG>{0, 0xA0000 | 127, 25, 2, 1, 6}));
  EXPECT_EQ(actual, 27);
}

TEST_F(LutTableTest, AdoptionOfBlankAndWrittenTables) {
  CPal& layer = Fresh();
  const LONG values[16] = {1};
  ASSERT_EQ(layer.StoreLUT(12, 3, values), S_OK);
  ASSERT_EQ(layer.StoreLUT(13, 3, values), S_OK);
  const std::vector<LONG> written = Lut(layer);

  struct Case {
    const char* name;
    std::vector<LONG> lut;
    LONG capacity, count, next;
  };
  std::vector<LONG> blank(kLutTableWords, kBlankTableWord);
  // The written case has to come last, since the check after the loop expects its words. Its
  // values really end at word 152, but a directory pair stores no length, so the next free word
  // after adoption is 178.
  const std::vector<Case> cases = {
      {"blank 0xFFFFF", blank, 73, 0, 146},
      {"zeros", std::vector<LONG>(kLutTableWords, 0), 73, 0, 146},
      // Every adopted LUT counts as 16 values.
      {"written", written, 73, 2, 2 * 16 + 146},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(layer.SetExistingTableDefinitions(LONG(c.lut.size()), c.lut.data(), 0, nullptr), S_OK);
    EXPECT_EQ(layer.LutCapacity(), c.capacity);
    EXPECT_EQ(layer.LutCount(), c.count);
    EXPECT_EQ(layer.LutNextFree(), c.next);
  }
  // Adopted words are kept as they came.
  std::vector<LONG> back(kLutTableWords);
  LONG actual = 0;
  ASSERT_EQ(layer.GetLUTDefinitions(kLutTableWords, back.data(), &actual), S_OK);
  EXPECT_EQ(back, written);
}

TEST_F(LutTableTest, BrokenTablesAreRefused) {
  CPal& layer = Fresh();
  std::vector<LONG> lut(kLutTableWords, 0);
  // The first pair points to word 1400, beyond the 1331 words of the table.
  lut[0] = 5;
  lut[1] = 1400;
  std::vector<LONG> cycle(kTrimmerTableWords, 0), far(kTrimmerTableWords, 0), longList(kTrimmerTableWords, 0);
  // Entry 0 links to word 16, which links back to word 0, so following the links would not end.
  cycle[0] = 0xA0000 | 16;
  cycle[16] = 0xA0000 | 0;
  far[4] = 0xA0000 | 100;
  longList[1] = 0xA0000 | 127;
  // The list would take words 90 to 109.
  longList[2] = 90;
  longList[3] = 20;
  // Zeroed tables are accepted, so a case is refused for its one broken half.
  const std::vector<LONG> none(kTrimmerTableWords, 0);
  const std::vector<LONG> blank(kLutTableWords, 0);
  struct Case {
    const char* name;
    const std::vector<LONG>& lut;
    const std::vector<LONG>& trimmer;
  };
  for (const Case& c : {Case{"first offset past the table", lut, none}, Case{"link cycle", blank, cycle},
                        Case{"link past the table", blank, far}, Case{"list past the table", blank, longList}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layer.SetExistingTableDefinitions(kLutTableWords, c.lut.data(), kTrimmerTableWords, c.trimmer.data()),
              kPalConfigError);
    EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(73));
  }
}

TEST_F(LutTableTest, ArrayForms) {
  CPal& layer = Fresh();
  const LONG v[2] = {3, 4};
  ASSERT_EQ(layer.StoreLUT(1, 2, v), S_OK);
  SAFEARRAY* out = nullptr;
  ASSERT_EQ(layer.GetLUTDefinitionsSafe(2000, &out), S_OK);
  LONG upper = 0;
  SafeArrayGetUBound(out, 1, &upper);
  // 146 directory words and two values make 148 words, so the last index is 147.
  EXPECT_EQ(upper, 147);
  EXPECT_EQ(layer.GetLUTDefinitionsSafe(10, &out), kPalBadArgument);
  SafeArrayDestroy(out);

  SAFEARRAY* luts = SafeArrayCreateVector(VT_I4, 0, 4);
  SAFEARRAY* trimmers = SafeArrayCreateVector(VT_I4, 0, 4);
  // The vectors have four elements, so a stated length of 5 is refused, while -1 takes the length
  // from the array. A refusal of one part adopts neither, so ExistingTables() stays false until
  // the last call.
  EXPECT_EQ(layer.SetExistingTableDefinitionsSafe(&luts, &trimmers, 5, -1), kPalBadArgument);
  EXPECT_EQ(com::TakeErrorDescription(), "The LUT array must be as large as specified.");
  EXPECT_EQ(layer.SetExistingTableDefinitionsSafe(&luts, &trimmers, -1, 5), kPalBadArgument);
  EXPECT_EQ(com::TakeErrorDescription(), "The trimmer array must be as large as specified.");
  EXPECT_FALSE(layer.ExistingTables());
  EXPECT_EQ(layer.SetExistingTableDefinitionsSafe(&luts, &trimmers, -1, -1), S_OK);
  EXPECT_TRUE(layer.ExistingTables());
  SafeArrayDestroy(luts);
  SafeArrayDestroy(trimmers);
}

}  // namespace
}  // namespace pal
