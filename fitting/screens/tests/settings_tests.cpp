/*
 * Checks how settings are read from the registry and from item rows, and what is returned when a
 * value is missing or malformed. The registry tests write raw values into temporary hives and
 * compare them with what the readers return, or store through the settings functions and read
 * back. The item tests write rows to a table file in a temporary folder, load that file into a
 * data module for company 17 and derive switches and levels from it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "screens_test_support.h"
#include "startup/settings.h"

namespace fitting::screens {
namespace {

constexpr const char16_t* kKey = u"Software\\QUORIX\\Quorix_programmer";

class SettingsTest : public ::testing::Test {
 protected:
  // Held in an optional so that a test can throw the registry away and start with an empty one
  // between its cases.
  std::optional<com::testing::TempRegistry> hives{std::in_place};
};

TEST_F(SettingsTest, ProgrammerValuesFollowTheMachineFirstRules) {
  // No key at all: every memory is programmed.
  ProgrammerSettings s = ReadProgrammerSettings();
  EXPECT_EQ(s.programmerKind, 1);
  EXPECT_TRUE(s.programAllMemories);
  EXPECT_FALSE(s.linkMemorySelection);

  // The user's key without "programall": off.
  com::reg::WriteDword(HKEY_CURRENT_USER, kKey, u"programmer", 5);
  com::reg::WriteDword(HKEY_CURRENT_USER, kKey, u"linkmemswitch", 1);
  s = ReadProgrammerSettings();
  EXPECT_EQ(s.programmerKind, 5);
  EXPECT_FALSE(s.programAllMemories);
  EXPECT_TRUE(s.linkMemorySelection);

  // The machine key wins; what it lacks is missing even when the user has it.
  com::reg::WriteDword(HKEY_LOCAL_MACHINE, kKey, u"programmer", 2);
  s = ReadProgrammerSettings();
  EXPECT_EQ(s.programmerKind, 2);
  EXPECT_FALSE(s.linkMemorySelection);
}

TEST_F(SettingsTest, AProgrammerKindStoredAsTextIsAnErrorNamingIt) {
  com::reg::WriteString(HKEY_CURRENT_USER, kKey, u"programmer", u"1");
  try {
    ReadProgrammerSettings();
    FAIL() << "no error";
  } catch (const SettingsError& e) {
    // The quotes are part of the text searched for, so the message has to name the value itself
    // and not merely mention a programmer.
    EXPECT_NE(std::string(e.what()).find("\"programmer\""), std::string::npos) << e.what();
  }
}

TEST_F(SettingsTest, StoringCreatesTheKeyAndReadsBack) {
  // The three fields are the kind, all memories and linked selection: {3, false, true} is stored
  // as the numbers 3, 0 and 1.
  ASSERT_TRUE(StoreProgrammerSettings({3, false, true}));
  EXPECT_EQ(com::reg::ReadDword(HKEY_CURRENT_USER, kKey, u"programmer"), 3u);
  EXPECT_EQ(com::reg::ReadDword(HKEY_CURRENT_USER, kKey, u"programall"), 0u);
  EXPECT_EQ(com::reg::ReadDword(HKEY_CURRENT_USER, kKey, u"linkmemswitch"), 1u);
}

TEST_F(SettingsTest, DisplaySwitchesReadTextNumbers) {
  struct Case {
    const char16_t* stored;  // null: no key
    bool defaultValue, expected;
  } cases[] = {
      {nullptr, true, true}, {u"0", true, false}, {u"x", true, true}, {u"7", false, true}, {u"", false, false}};
  for (const Case& c : cases) {
    // A fresh registry for each case keeps a value stored by one case from answering the next.
    // Text that is no number gives the default ("x" gives true here), while "7" counts as on
    // because it is not zero.
    hives.reset();
    hives.emplace();
    if (c.stored) com::reg::WriteString(HKEY_CURRENT_USER, u"Quorix_showhints\\showhints", u"value", c.stored);
    EXPECT_EQ(ReadDisplaySwitch("showhints", c.defaultValue), c.expected);
  }
  ASSERT_TRUE(WriteDisplaySwitch("flip_sides", true));
  EXPECT_TRUE(ReadDisplaySwitch("flip_sides", false));
}

// Only the order comes from the format: "d.M.yy" becomes DD/MM/YYYY, with its own separators and
// year length dropped. A format starting with neither y nor M, such as "EEEE", falls to the
// day-first rule.
TEST(DateRuleTest, FirstLetterDecides) {
  const std::pair<const char*, const char*> cases[] = {
      {"yyyy-MM-dd", "YYYY/MM/DD"}, {"d.M.yy", "DD/MM/YYYY"}, {"M/d/yy", "MM/DD/YYYY"}, {"EEEE", "DD/MM/YYYY"}};
  for (auto [format, rule] : cases) EXPECT_EQ(ShortDateRule(format), rule) << format;
}

// Feature switches and number settings from item rows.
class ItemRowsTest : public ::testing::Test {
 protected:
  store::testing::TempFolder dir;
  store::Tdm dm{17};
  // The rows go to disk first and are then read back through LoadTable, so InstallDataPath has to
  // point at the folder before the load. Each row lists its values in the order of the column
  // names.
  void Load(const std::vector<std::vector<store::Value>>& rows) {
    store::testing::AppendRows(dir.Path(), "tsitem_", "COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO;inactiveflag;SortView", rows);
    dm.InstallDataPath = dir.Path();
    dm.LoadTable("tsitem_");
  }
};

TEST_F(ItemRowsTest, AllSwitchesRowKeepsEighteenOnlyWithItsOwnRow) {
  // Number 999 of type 99 turns the switches on together. Switch 18 then needs a row of its own,
  // and that row counts even though its inactive flag is 1; the numbers in the loop below stay
  // off.
  Load({{17, 1, 99, 999, 0, 0}, {17, 1, 99, 18, 1, 0}});
  const auto on = LoadFeatureSwitches(dm);
  EXPECT_TRUE(on[1]);
  EXPECT_TRUE(on[18]);
  for (int n : {20, 22, 23, 36, 37, 39, 43, 46, 47}) EXPECT_FALSE(on[n]) << n;
}

TEST_F(ItemRowsTest, InactiveRowWithoutAllSwitchesIsOff) {
  // The third row belongs to company 16 while the data module was made for 17, so switch 6 stays
  // off although its row is active.
  Load({{17, 1, 99, 18, 1, 0}, {17, 1, 99, 5, 0, 0}, {16, 1, 99, 6, 0, 0}});
  const auto on = LoadFeatureSwitches(dm);
  EXPECT_FALSE(on[18]);
  EXPECT_TRUE(on[5]);
  EXPECT_FALSE(on[6]);
}

TEST_F(ItemRowsTest, MissingThirdTargetLevelIsMinusTwo) {
  // The levels come from the last column, SortView, of the type 62 rows numbered 1 to 3: 50 and 80
  // are found, and the absent third row gives -2.
  Load({{17, 1, 62, 1, 0, 50}, {17, 1, 62, 2, 0, 80}});
  EXPECT_EQ(LoadTargetInputLevels(dm), (std::array<int, 3>{50, 80, -2}));
}

}  // namespace
}  // namespace fitting::screens
