/*
 * Checks the data module's lookups against a few rows put straight into its tables in memory, with
 * no table file loaded. The fixture builds a fresh module for each test, sets the two languages
 * and fills the item and relation tables; a test that needs limits adds them itself. Messages to
 * the user are caught by callbacks set on the module's context, so these must be in place before
 * the call that is expected to speak.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/data_module.h"

namespace fitting::store {
namespace {

// Creates the table on first use and otherwise appends, so it may be called on a table that
// already has rows. Values are matched to fields by position without a length check, so a row
// needs at least as many values as there are names.
void Rows(Dataset& ds, const std::string& fields, const std::vector<std::vector<Value>>& rows) {
  if (!ds.Active()) ds.CreateDataSet();
  const auto names = SplitFieldNames(fields);
  for (const auto& row : rows) {
    ds.Insert();
    for (std::size_t i = 0; i < names.size(); ++i) ds[names[i]] = row[i];
    ds.Post();
  }
}

// Brand 17, English = 1, the user's language 2; device 10/20/30.
class Lookups : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.context.langIdNo = 2;
    dm.context.englishLangIdNo = 1;
    // The rows differ in one respect at a time: model 10 has a name in each language, item 30 is
    // in English only, and brand 18 repeats type 1, id 10 to show up a lookup that ignores the
    // brand.
    Rows(dm.Table("tsitem_"), "COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO;SortView;Name;inactiveflag",
         {
             {17, 1, 1, 10, 0.0, "Model ten", 0},
             {17, 2, 1, 10, 0.0, "Modell zehn", 0},
             {17, 1, 3, 30, 0.0, "English only", 0},
             {17, 1, 72, 4, 120.0, "axis", 0},
             {17, 1, 72, 5, 130.0, "axis", 1},
             {17, 1, 29, 7, "0", "0,1,2,", 0},
             {17, 2, 29, 7, 0.0, "local", 0},
             {17, 2, 85, 3, 2.0, "Dome", 0},
             {17, 2, 85, 1, 1.0, "Open", 0},
             {17, 2, 85, 2, 3.0, "Hidden", 1},
             {18, 2, 1, 10, 0.0, "Other brand", 0},
         });
    // All rows describe the same device and differ in the detail, DT and DI. DT 5 has an active 2
    // and an inactive 3, and DT 36 points to item 99, which the item table does not hold.
    Rows(dm.Table("tsrelate_"), "COMPANYIDNO;MT1;MI1;MT2;MI2;MT3;MI3;MT4;MI4;DT;DI;INACTIVEFLAG",
         {
             {17, 1, 10, 2, 20, 3, 30, 0, 0, 0, 0, 0},
             {17, 1, 10, 2, 20, 3, 30, 0, 0, 29, 7, 0},
             {17, 1, 10, 2, 20, 3, 30, 0, 0, 4, 6, 0},
             {17, 1, 10, 2, 20, 3, 30, 0, 0, 5, 2, 0},
             {17, 1, 10, 2, 20, 3, 30, 0, 0, 5, 3, 1},
             {17, 1, 10, 2, 20, 3, 30, 0, 0, 36, 99, 0},
         });
  }
  Tdm dm;
  DeviceIds device{10, 20, 30};
};

TEST_F(Lookups, ItemsByLanguageEnglishAndAnyLanguage) {
  EXPECT_EQ(dm.GetItemName(1, 10), "Modell zehn");
  EXPECT_EQ(dm.GetItemName(1, 10, true), "Model ten");
  EXPECT_EQ(dm.GetItemName(3, 30), "") << "an English-only item is found only in English";
  EXPECT_EQ(dm.GetItemName(3, 30, true), "English only");
  EXPECT_EQ(dm.GetItemNameAnyLang(3, 30), "English only");
  EXPECT_EQ(dm.GetItemIdByName(1, "Modell zehn"), 10);
  // The search by name uses the user's language, so the English name of the same item gives 0.
  EXPECT_EQ(dm.GetItemIdByName(1, "Model ten"), 0);
  // Checked after the lookups by name as well, so that a search which left another index order
  // behind would show.
  EXPECT_EQ(dm.Table("tsitem_").IndexFieldNames(), "COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO");
  EXPECT_EQ(dm.GetItemSortView(72, 4), 120);
  EXPECT_EQ(dm.GetItemSortView(72, 5), -1) << "inactive";
  EXPECT_EQ(dm.GetItemSortView(72, 6), -1) << "missing";
}

TEST_F(Lookups, RelationNamesDetailsAndFeatures) {
  EXPECT_EQ(dm.GetRelationName(1, 10, 2, 20, 3, 30, 0, 0, 0), "Modell zehn") << "DT 0: the device's model";
  // Item 7 of type 29 also has the name "local" in the user's language 2, so this passes only if
  // English is chosen on purpose.
  EXPECT_EQ(dm.GetRelationName(1, 10, 2, 20, 3, 30, 0, 0, 29), "0,1,2,") << "DT 29 is named in English";
  EXPECT_EQ(dm.GetRelationName(1, 10, 2, 20, 3, 30, 0, 0, 36), "") << "a missing naming item: empty";
  EXPECT_EQ(dm.GetRelationName(1, 11, 2, 20, 3, 30, 0, 0, 0), "");
  // With 0 as the last argument the detail found is returned, here 6. With a number that very
  // detail is sought, and 3 is found although its row is inactive; SideHasFeature below turns the
  // same row down.
  EXPECT_EQ(dm.FindRelationDetail(1, 10, 2, 20, 3, 30, 0, 0, 4, 0), 6);
  EXPECT_EQ(dm.FindRelationDetail(1, 10, 2, 20, 3, 30, 0, 0, 5, 3), 3);
  EXPECT_EQ(dm.FindRelationDetail(1, 10, 2, 20, 3, 30, 0, 0, 5, 4), -1);
  EXPECT_TRUE(dm.SideHasFeature(device, 2));
  EXPECT_FALSE(dm.SideHasFeature(device, 3)) << "inactive";
  EXPECT_FALSE(dm.SideHasFeature({10, 20, 31}, 2));
}

TEST_F(Lookups, MemoryCountsComeFromTheDeviceOrDefaultToThree) {
  struct Case {
    DeviceIds device;
    int inUse;
    MemoryCounts want;
    bool notice;
  };
  // The relation row with DT 4 gives this device 6 memories, so the last index is 5. A count in
  // use of 8 is cut to 6, 0 becomes 6, and 4 stays. The unknown device 99 falls back to 3 memories
  // and is the one case with a notice.
  const Case cases[] = {
      {{10, 20, 30}, 8, {6, 5, 6}, false},
      {{10, 20, 30}, 0, {6, 5, 6}, false},
      {{10, 20, 30}, 4, {6, 5, 4}, false},
      {{10, 20, 99}, 0, {3, 2, 3}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> notices;
    dm.context.plainMessage = [&](const std::string& m) { notices.push_back(m); };
    const MemoryCounts got = dm.LoadMaxMemories(1, c.device, c.inUse);
    EXPECT_EQ(got.memories, c.want.memories);
    EXPECT_EQ(got.lastMemoryIndex, c.want.lastMemoryIndex);
    EXPECT_EQ(got.memoriesInUse, c.want.memoriesInUse);
    EXPECT_EQ(notices, c.notice ? std::vector<std::string>{"Right Maxmem not defined in db, using 3 for now..."}
                                : std::vector<std::string>{});
  }
}

TEST_F(Lookups, TipsListActiveTipsInDisplayOrderAndFindTheSidesTip) {
  dm.LoadTips();
  Dataset& tips = dm.Table("cds_tips");
  std::vector<std::string> names;
  for (tips.First(); !tips.Eof(); tips.Next()) names.push_back(tips["Name"].AsString());
  // Sort values 1.0 and 2.0 put Open before Dome, the reverse of the order in which they were
  // inserted; the inactive tip is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"Open", "Dome"}));
  dm.LocateSideTip(0, 3, 0);
  EXPECT_EQ(tips["Name"].AsString(), "Dome");
  dm.LocateSideTip(0, 9, 0);
  EXPECT_EQ(tips["Name"].AsString(), "Dome") << "an unknown tip leaves the cursor";
  std::vector<int> shown;
  // Set only now, so that the list holds nothing but what the last call shows.
  dm.context.showMessage = [&](int id) { shown.push_back(id); };
  dm.context.updatingControls = true;
  dm.LocateSideTip(1, 0, 12);
  EXPECT_EQ(tips["Name"].AsString(), "Open");
  EXPECT_EQ(shown, std::vector<int>{86});
}

TEST_F(Lookups, AnAudiogramAboveTheDeviceLimitMarksTheSideOnce) {
  Rows(dm.Table("tsall_range_"), "companyidno;id;minormax;index;val",
       {{17, "10_20_30", 1, 2, 60}, {17, "10_20_30", 1, 3, 65}, {17, "10_20_30", 0, 2, 10}});
  // The first index is the side and the second the point, matching the index field of the limits:
  // 60 at point 2 and 65 at point 3.
  std::array<std::array<int, 11>, 2> air{};
  air[0][2] = 60;  // equal: passes
  air[1][2] = 61;  // one dB above
  air[1][3] = 90;  // and another point
  dm.CheckAudiogramRanges({device, device}, air);
  Dataset& exceeded = dm.Table("texceed_range_");
  // Side 1 is over at two points, 61 against 60 and 90 against 65, yet gets a single row.
  ASSERT_EQ(exceeded.RecordCount(), 1);
  exceeded.First();
  EXPECT_EQ(exceeded["side"].AsInteger(), 1);
  EXPECT_EQ(exceeded["circ"].AsInteger(), 30);
  // The same levels are checked for a device without limits; the table comes out empty only
  // because a check also removes the rows of the one before.
  dm.CheckAudiogramRanges({DeviceIds{1, 2, 3}, DeviceIds{1, 2, 3}}, air);
  EXPECT_TRUE(exceeded.IsEmpty()) << "no limits: every audiogram passes";
}

}  // namespace
}  // namespace fitting::store
