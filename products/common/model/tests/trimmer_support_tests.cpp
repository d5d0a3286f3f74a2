/*
 * Checks how trimmer assignments on a parameter list become LUTs and trimmer records in a real
 * adaptor. The fixture marks all internal parameters as trimmer compatible and gives the model a
 * fresh LUT table. Tests assign trimmers, call AddLUTs with -1 for the parameter LUTs and with 0
 * for those of memory 0, and then call BuildTrimmerRecords, which needs that order because the
 * records hold indices of LUTs already added. Results are read back through key look-ups and the
 * number of table words in use. A derived fixture repeats the setup with the compatible flag
 * cleared.
 */
#include "trimmer_support.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "com/errorinfo.h"
#include "model_test_support.h"

namespace model {
namespace {

using testing::Item;
using testing::MakeCore;

// Id 0 must give no keys although it fills the unused places in a row's ParamIds; matching it
// would return nearly unrelated rows. An unknown id such as 999 gives an empty list too, not an
// error.
TEST(LutKeyRows, ListTheKeysThatNameAParameter) {
  const struct {
    LONG id;
    std::vector<LONG> keys;
  } cases[] = {
      {200, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {5, {42}},
      {17, {50}},
      {218, {21, 22, 23, 24, 25}},
      {324, {112, 113, 114, 115, 116, 117, 118, 119, 120, 121}},
      {999, {}},
      {0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(GetLutKeyRows(c.id), c.keys) << c.id;
  // The per-memory rows name no parameter: slot and memory count up together.
  for (LONG key = 77; key <= 108; ++key) {
    // The table is indexed by the key itself, so rows must stand in key order. The 32 keys form
    // two runs of 16: key 93 gives slot 0 and memory 0 again, just like key 77, so memory 0 owns
    // keys 77 to 80 and 93 to 96.
    const LutKeyRow& row = LutKeyTable[key];
    EXPECT_EQ(row.PerMemory, 1u) << key;
    EXPECT_EQ(row.TrimmerSlot, (key - 77) % 4) << key;
    EXPECT_EQ(row.Memory, (key - 77) / 4 % 4) << key;
  }
}

// A product's internal parameters, every one of them trimmer compatible, on
// no trimmer until a test assigns one; the adaptor with a fresh LUT table.
class TrimmerSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(BuildProductListCache(core_.Get(), cache_), S_OK);
    rows_.assign(std::begin(kInternalParams1), std::end(kInternalParams1));
    // The flag is copied into the rows before the list is built from them, so a derived fixture
    // has to set compatible_ before SetUp runs.
    for (ParamDef& row : rows_) row.TrimmerCompatible = compatible_;
    ASSERT_EQ(BuildParameterList3(core_.Get(), cache_, rows_.data(), kInternalParamCount, params_.Out()), S_OK);
    ASSERT_EQ(model_.Init(core_.Get(), 1), S_OK);
    ASSERT_EQ(model_.InitializeLUTs(pal::kDefaultLutPairs), S_OK);
  }
  void Assign(const char16_t* name, LONG trimmer) {
    ASSERT_EQ(Item(params_.Get(), name)->put_AssignedToTrimmer(trimmer), S_OK);
  }
  LONG Trimmer(const char16_t* name) {
    // -2 is neither a trimmer number nor the -1 of an unassigned parameter, so a getter that
    // writes nothing is noticed.
    LONG t = -2;
    Item(params_.Get(), name)->get_AssignedToTrimmer(&t);
    return t;
  }
  LONG Index(LONG key) {
    LONG index = -2;
    EXPECT_EQ(model_.FindLUTIndex(key, &index), S_OK);
    return index;
  }
  LONG LutWordsUsed() {
    std::vector<LONG> words(pal::kLutTableWords);
    LONG actual = -1;
    EXPECT_EQ(model_.GetLUTDefinitions(pal::kLutTableWords, words.data(), &actual), S_OK);
    return actual;
  }
  // A snapshot by name, taken before and after AddLUTs to show that the values are restored.
  std::map<std::u16string, LONG> Values() {
    std::map<std::u16string, LONG> values;
    for (const ParamDef& row : rows_) {
      LONG v = 0;
      Item(params_.Get(), row.Name)->get_Value(&v);
      values[row.Name] = v;
    }
    return values;
  }

  VARIANT_BOOL compatible_ = VARIANT_TRUE;
  com::ComPtr<ICore> core_ = MakeCore();
  CListCache cache_;
  std::vector<ParamDef> rows_;
  com::ComPtr<IParameters> params_;
  CProductModel model_;
};

TEST_F(TrimmerSupportTest, WithoutAssignmentsNothingIsAddedAndNoTrimmerHasPositions) {
  ASSERT_EQ(AddLUTs(params_.Get(), model_, -1), S_OK);
  ASSERT_EQ(AddLUTs(params_.Get(), model_, 0), S_OK);
  EXPECT_EQ(LutWordsUsed(), 2 * pal::kDefaultLutPairs);
  pal::TrimmerRecord records[pal::kTrimmers];
  ASSERT_EQ(BuildTrimmerRecords(params_.Get(), model_, records), S_OK);
  for (int t = 0; t < pal::kTrimmers; ++t) {
    EXPECT_EQ(records[t].Trimmer, t);
    // -1 positions mark a trimmer that nothing is assigned to.
    EXPECT_EQ(records[t].Positions, -1);
    EXPECT_EQ(records[t].IndexCount, 0);
  }
}

TEST_F(TrimmerSupportTest, AssignedParametersGetTheirLutsAndTrimmerRecords) {
  Assign(u"AGCO", 0);       // 16 positions, key 71
  Assign(u"PC", 0);         // 16 positions, key 72
  Assign(u"SQUELCH2", 0);   // 15 positions: not the trimmer's count, left out of its record
  Assign(u"CF1", 1);        // 9 positions, key 41, the first of the shared list
  Assign(u"SQUELCH1", 2);   // 15 positions, key 73
  Assign(u"EQ1Centre", 3);  // a second shared parameter: taken off its trimmer
  ASSERT_EQ(Item(params_.Get(), u"AGCO")->put_Value(3), S_OK);
  const auto before = Values();

  ASSERT_EQ(AddLUTs(params_.Get(), model_, -1), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(Trimmer(u"EQ1Centre"), -1);
  EXPECT_EQ(Trimmer(u"CF1"), 1);
  ASSERT_EQ(AddLUTs(params_.Get(), model_, 0), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(Values(), before) << "values are put back";
  // 16 + 16 + 15 + 9 + 15 words of parameter LUTs, then eight per-memory
  // LUTs of memory 0 in CF1's 9 positions.
  EXPECT_EQ(LutWordsUsed(), 2 * pal::kDefaultLutPairs + 71 + 8 * 9);
  for (LONG key : {71, 72, 74, 41, 73, 77, 80, 93, 96}) EXPECT_GE(Index(key), 0) << key;
  // Keys 81 and 97 are the first per-memory rows of memory 1, and AddLUTs was called for memory 0
  // only.
  for (LONG key : {1, 81, 97}) EXPECT_EQ(Index(key), -1) << key;

  pal::TrimmerRecord records[pal::kTrimmers];
  ASSERT_EQ(BuildTrimmerRecords(params_.Get(), model_, records), S_OK);
  EXPECT_EQ(records[0].Positions, 16);
  EXPECT_EQ(std::vector<LONG>(records[0].Indices, records[0].Indices + records[0].IndexCount),
            (std::vector<LONG>{Index(71), Index(72)}));
  EXPECT_EQ(records[1].Positions, 9);
  // The parameter's own LUT comes first, then the eight per-memory LUTs in key order. CF1 is the
  // only shared parameter still assigned, so no other trimmer gets these.
  std::vector<LONG> shared{Index(41)};
  for (LONG key : {77, 78, 79, 80, 93, 94, 95, 96}) shared.push_back(Index(key));
  EXPECT_EQ(std::vector<LONG>(records[1].Indices, records[1].Indices + records[1].IndexCount), shared);
  EXPECT_EQ(records[2].Positions, 15);
  EXPECT_EQ(records[2].IndexCount, 1);
  EXPECT_EQ(records[3].Positions, -1);

  // The layer builds its trimmer table from these records.
  std::vector<LONG> table(pal::kTrimmerTableWords);
  LONG actual = 0;
  ASSERT_EQ(model_.GetTrimmerDefinitions(pal::kTrimmers, records, pal::kTrimmerTableWords, table.data(), &actual),
            S_OK);
  // The table has 16 words plus one for each LUT index in the records: two for trimmer 0, nine for
  // trimmer 1 and one for trimmer 2.
  EXPECT_EQ(actual, 16 + 2 + 9 + 1);
  EXPECT_EQ(table[1], pal::kTrimmerTag | pal::TrimmerStep(16));
}

TEST_F(TrimmerSupportTest, AFullLutTableEndsTheWorkAndValuesAreStillPutBack) {
  // This leaves room for the first parameter LUT but not for the second: key 71 is found
  // afterwards and key 72 is not.
  ASSERT_EQ(model_.InitializeLUTs(1), S_OK);
  Assign(u"AGCO", 0);
  Assign(u"PC", 0);
  // A value in the middle of PC's 16 positions, so that a first or last position left behind by
  // the failed work would show.
  ASSERT_EQ(Item(params_.Get(), u"PC")->put_Value(7), S_OK);
  const auto before = Values();
  EXPECT_EQ(AddLUTs(params_.Get(), model_, -1), MakeHResult(0x800405E8));
  EXPECT_FALSE(com::TakeErrorDescription().empty());
  EXPECT_EQ(Values(), before);
  EXPECT_GE(Index(71), 0);
  EXPECT_EQ(Index(72), -1);
}

TEST_F(TrimmerSupportTest, MoreThanSixteenPositionsAreRefusedBeforeAnythingChanges) {
  Assign(u"LTH1", 0);  // 21 positions
  const auto before = Values();
  EXPECT_EQ(AddLUTs(params_.Get(), model_, -1), E_INVALIDARG);
  EXPECT_EQ(com::TakeErrorDescription(), "A trimmer can move through at most 16 positions.");
  EXPECT_EQ(Values(), before);
  // Unlike with a full table, not even one LUT may have been added, so the word count is still
  // that of the default pairs.
  EXPECT_EQ(LutWordsUsed(), 2 * pal::kDefaultLutPairs);
}

// Rows as the library ships them: nothing is trimmer compatible, so an
// assignment alone changes nothing.
class ShippedRowsTest : public TrimmerSupportTest {
 protected:
  // The constructor runs before SetUp, which reads the flag while it fills the rows.
  ShippedRowsTest() { compatible_ = VARIANT_FALSE; }
};

TEST_F(ShippedRowsTest, AssignmentsOfIncompatibleParametersAreIgnored) {
  Assign(u"AGCO", 0);
  ASSERT_EQ(AddLUTs(params_.Get(), model_, -1), S_OK);
  EXPECT_EQ(LutWordsUsed(), 2 * pal::kDefaultLutPairs);
  pal::TrimmerRecord records[pal::kTrimmers];
  ASSERT_EQ(BuildTrimmerRecords(params_.Get(), model_, records), S_OK);
  EXPECT_EQ(records[0].Positions, -1);
}

}  // namespace
}  // namespace model
