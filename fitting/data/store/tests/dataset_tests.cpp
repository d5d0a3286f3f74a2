/*
 * Checks the dataset in memory: field limits, sort orders, seeks, ranges, filters, clones, master
 * links, hooks and calculated fields. People describes the table most tests use, and Add puts one
 * row in by way of Insert and Post, as values are taken only while a row is being inserted or
 * edited. Names walks from First to Eof, so its result reflects the order, range, filter and
 * master link in force. Both helpers move the cursor, so a check of the current row has to come
 * before them or seek again.
 */
#include "store/dataset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace fitting::store {
namespace {

// An index gives its name, its key fields, those of them that run descending and whether case is
// ignored; idAgeD turns only age around. The last flag of idk marks it as calculated. The closing
// "id" is the key that sorts the rows and serves FindKey until another order is chosen.
TableDef People() {
  return {"people_",
          {{"id", FieldType::Integer},
           {"name", FieldType::String, 10},
           {"age", FieldType::Smallint},
           {"code", FieldType::Word},
           {"when", FieldType::DateTime},
           {"flag", FieldType::Boolean},
           {"notes", FieldType::Memo},
           {"idk", FieldType::Integer, 0, true}},
          {{"nameA", "name", "", true}, {"nameD", "name", "name", true}, {"idAgeD", "id;age", "age", false}},
          "id"};
}

void Add(Dataset& ds, int id, const char* name, int age = 0) {
  ds.Insert();
  ds["id"] = id;
  ds["name"] = name;
  ds["age"] = age;
  ds.Post();
}

// First posts a pending edit, so calling this in the middle of one saves it. The cursor ends past
// the last row.
std::vector<std::string> Names(Dataset& ds) {
  std::vector<std::string> out;
  for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds["name"].AsString());
  return out;
}

TEST(DatasetFields, ValuesThatDoNotFitAreRefusedAndNothingIsCut) {
  struct Case {
    const char* field;
    Value value;
    bool accepted;
  };
  // The cases sit on both sides of each limit: 10 characters for name, -32768 to 32767 for age, 0
  // to 65535 for code. The accented name has 10 characters but 20 bytes in UTF-8, so the limit
  // counts characters.
  const Case cases[] = {
      {"name", "0123456789", true}, {"name", "01234567890", false},
      {"name", "ÄÖÜäöüßéèà", true}, {"age", 32767, true},
      {"age", 32768, false},        {"age", -32769, false},
      {"code", 65535, true},        {"code", -1, false},
      {"id", 2147483647LL, true},   {"id", 2147483648LL, false},
      {"id", "12", true},           {"id", "12a", false},
      {"id", 1.5, false},           {"flag", "True", true},
      {"flag", "maybe", false},     {"when", "45000.25", true},
      {"when", "noon", false},      {"notes", std::string(5000, 'x'), true},
  };
  for (const Case& c : cases) {
    // A new dataset for each case keeps one value from affecting the next.
    Dataset ds(People());
    ds.CreateDataSet();
    ds.Insert();
    ds["name"] = "before";
    if (c.accepted) {
      EXPECT_NO_THROW(ds[c.field] = c.value) << c.field;
    } else {
      EXPECT_THROW(ds[c.field] = c.value, StoreError) << c.field << " " << c.value.AsString();
    }
    // The name changes only when the case is an accepted name. A refused value must leave "before"
    // standing and not a shortened text. Going through std::string compares the text of the field
    // name and not two pointers.
    EXPECT_EQ(ds["name"].AsString(), c.field == std::string("name") && c.accepted ? c.value.AsString() : "before");
  }
}

TEST(DatasetFields, NullsStayNullAndReadAsZeroOrEmpty) {
  Dataset ds(People());
  ds.CreateDataSet();
  Add(ds, 1, "a");
  ds.Edit();
  // Add stored a 0 here, so it is Clear that makes the field null. Afterwards only IsNull tells
  // the two apart, as AsInteger gives 0 for both.
  ds["age"].Clear();
  ds.Post();
  EXPECT_TRUE(ds["age"].IsNull());
  EXPECT_EQ(ds["age"].AsInteger(), 0);
  EXPECT_TRUE(ds["notes"].IsNull());
  EXPECT_EQ(ds["notes"].AsString(), "");
  EXPECT_THROW(ds["nosuch"], StoreError);
  EXPECT_THROW(ds["age"] = 3, StoreError);  // browsing, not editing
}

class DatasetOrder : public ::testing::Test {
 protected:
  // The rows mix upper and lower case and use id 2 twice, and they are added in an order that
  // matches neither the ids nor the names. Each sort order therefore gives a list of its own.
  void SetUp() override {
    ds.CreateDataSet();
    Add(ds, 3, "smith", 40);
    Add(ds, 1, "Adams", 30);
    Add(ds, 2, "SMYTHE", 20);
    Add(ds, 2, "baker", 50);
    ds.Insert();  // a row without a name sorts first
    ds["id"] = 9;
    ds.Post();
  }
  Dataset ds{People()};
};

TEST_F(DatasetOrder, NamedIndexesSortCaseBlindAscendingAndDescending) {
  ds.SetIndexName("nameA");
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"", "Adams", "baker", "smith", "SMYTHE"}));
  // The name of an index is looked up without regard to case too.
  ds.SetIndexName("NAMED");
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"SMYTHE", "smith", "baker", "Adams", ""}));
  // Compound: id ascending, age descending within one id.
  ds.SetIndexName("idAgeD");
  // Two rows have id 2: baker with age 50 comes before SMYTHE with age 20.
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"Adams", "baker", "SMYTHE", "smith", ""}));
  // Field names: ascending and case-sensitive (capitals first); no order: insertion order.
  ds.SetIndexFieldNames("name");
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"", "Adams", "SMYTHE", "baker", "smith"}));
  ds.SetIndexFieldNames("");
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"smith", "Adams", "SMYTHE", "baker", ""}));
  EXPECT_THROW(ds.SetIndexName("nosuch"), StoreError);
}

TEST_F(DatasetOrder, SeeksFindKeysPrefixesAndRanges) {
  ds.SetIndexName("nameA");
  EXPECT_TRUE(ds.FindKey({"SMITH"}));
  EXPECT_EQ(ds["id"].AsInteger(), 3);
  // FindKey wants the whole value, so the start of a name is no match. FindNearest below takes the
  // first row that is not before the key, and reaches Eof when there is none.
  EXPECT_FALSE(ds.FindKey({"smi"}));
  EXPECT_EQ(ds["id"].AsInteger(), 3) << "a failed seek keeps the cursor";
  ds.FindNearest({"SM"});
  EXPECT_EQ(ds["name"].AsString(), "smith");
  ds.FindNearest({"zz"});
  EXPECT_TRUE(ds.Eof());

  ds.SetIndexName("idAgeD");
  EXPECT_TRUE(ds.FindKey({2}));
  EXPECT_EQ(ds["name"].AsString(), "baker") << "the first of the leading field, age descending";
  // The second value picks the row by age among the two with id 2.
  EXPECT_TRUE(ds.FindKey({2, 20}));
  EXPECT_EQ(ds["name"].AsString(), "SMYTHE");
  // Both ends belong to the range: ids 2 and 3 give three rows. With one argument it is both the
  // start and the end, which leaves the two rows with id 2.
  ds.SetRange({2}, {3});
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"baker", "SMYTHE", "smith"}));
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.SetRange({2});
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.CancelRange();
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_F(DatasetOrder, LocateAndFiltersWalkTheShownRows) {
  // No index is chosen, so the rows stand by id. SMYTHE with id 2 is met before smith with id 3;
  // once case counts, "sm" fits only smith.
  EXPECT_TRUE(ds.Locate("name", {"sm"}, {.caseBlind = true, .partialKey = true}));
  EXPECT_EQ(ds["name"].AsString(), "SMYTHE");
  EXPECT_TRUE(ds.Locate("name", {"sm"}, {.caseBlind = false, .partialKey = true}));
  EXPECT_EQ(ds["name"].AsString(), "smith");
  EXPECT_FALSE(ds.Locate("name", {"smz"}, {.caseBlind = true, .partialKey = true}));
  // The id alone would stop at SMYTHE, which was added first; age 50 leads on to baker.
  EXPECT_TRUE(ds.Locate("id;age", {2, 50}));
  EXPECT_EQ(ds["name"].AsString(), "baker");

  // This hides SMYTHE with age 20 and the row without a name, whose null age reads as 0.
  ds.SetFilter([](const RecordView& r) { return r.Get("age").AsInt() >= 30; });
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"Adams", "baker", "smith"}));
  Add(ds, 7, "young", 5);  // posted, but the filter hides it
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.ClearFilter();
  EXPECT_EQ(ds.RecordCount(), 6);
}

TEST_F(DatasetOrder, ClonesShareRowsButNotPositionOrder) {
  auto clone = Dataset::CloneCursor(ds, "clone_");
  clone->SetIndexName("nameD");
  ds.First();
  clone->First();
  // The original still stands in key order, where Adams has id 1, while the clone runs by name
  // descending.
  EXPECT_EQ(ds["name"].AsString(), "Adams");
  EXPECT_EQ((*clone)["name"].AsString(), "SMYTHE");
  clone->Edit();
  (*clone)["age"] = 21;
  clone->Post();
  EXPECT_TRUE(ds.Locate("name", {"SMYTHE"}));
  EXPECT_EQ(ds["age"].AsInteger(), 21);
  // The clone's own cursor stands on this row as well, and the clone has to lose it all the same.
  ds.Delete();
  EXPECT_EQ(clone->RecordCount(), 4);
  EXPECT_FALSE(clone->Locate("name", {"SMYTHE"}));
}

// Makes 400 random changes and compares the order the dataset keeps up to date with one sorted
// from nothing. The seed is fixed, so a failing step comes back at the same number. Ids, names and
// ages come from small ranges to give many equal keys, and rows that tie have to come out in the
// same sequence both ways.
TEST(DatasetOrderUpkeep, OrdersMendedAfterEachChangeMatchAFreshSort) {
  Dataset ds(People());
  ds.CreateDataSet();
  auto fresh = Dataset::CloneCursor(ds, "fresh_");
  std::mt19937 rng(3);
  for (int step = 0; step < 400; ++step) {
    // Switching at every step means that each order also has to take in the change made while the
    // other was in use.
    ds.SetIndexName(step % 2 ? "nameA" : "idAgeD");
    ds.First();  // the order is up to date before each change
    const int op = static_cast<int>(rng() % 3);
    // An empty dataset gets a row whatever was drawn: there is nothing to delete, and RecordCount
    // would be a divisor of zero below.
    if (op == 0 || ds.IsEmpty()) {
      Add(ds, static_cast<int>(rng() % 20), std::string(1, static_cast<char>('a' + rng() % 5)).c_str(),
          static_cast<int>(rng() % 5));
    } else {
      // k is at most RecordCount - 1, so the walk from the first row ends on a row and not at Eof.
      for (int k = static_cast<int>(rng() % ds.RecordCount()); k > 0; --k) ds.Next();
      if (op == 1) {
        ds.Edit();
        // Edits write capitals and Add writes small letters, so "a" and "A" meet as equal keys in
        // the case-blind order.
        ds["name"] = std::string(1, static_cast<char>('A' + rng() % 5));
        ds["age"] = static_cast<int>(rng() % 5);
        ds.Post();
      } else {
        ds.Delete();
      }
    }
    std::vector<std::string> mended, sorted;
    for (ds.First(); !ds.Eof(); ds.Next()) mended.push_back(ds["id"].AsString() + ds["name"].AsString());
    fresh->SetIndexFieldNames("flag");  // a different order drops nothing; then a full sort of the same one
    fresh->AddIndex({"copy" + std::to_string(step), ds.IndexName() == "nameA" ? "name" : "id;age",
                     ds.IndexName() == "nameA" ? "" : "age", ds.IndexName() == "nameA"});
    // The name is new at each step, so no order sorted earlier can be used again.
    fresh->SetIndexName("copy" + std::to_string(step));
    for (fresh->First(); !fresh->Eof(); fresh->Next())
      sorted.push_back((*fresh)["id"].AsString() + (*fresh)["name"].AsString());
    ASSERT_EQ(mended, sorted) << "step " << step;
  }
}

TEST(DatasetLinks, DetailShowsTheMastersRowsTakesItsKeyAndCanBeDetached) {
  Dataset master(People());
  master.CreateDataSet();
  Add(master, 1, "one");
  Add(master, 2, "two");
  Dataset detail({"items_", {{"id", FieldType::Integer}, {"name", FieldType::String, 10}}, {}, "id"});
  detail.CreateDataSet();
  for (auto [id, name] : std::vector<std::pair<int, const char*>>{{1, "a"}, {2, "b"}, {1, "c"}}) {
    detail.Insert();
    detail["id"] = id;
    detail["name"] = name;
    detail.Post();
  }
  detail.SetMaster(master, "id", "id");
  master.FindKey({1});
  EXPECT_EQ(Names(detail), (std::vector<std::string>{"a", "c"}));
  master.FindKey({2});
  EXPECT_EQ(Names(detail), (std::vector<std::string>{"b"}));
  detail.Insert();
  detail["name"] = "d";
  detail.Post();
  // The id was never set here; it came from the master's current row.
  EXPECT_EQ(detail["id"].AsInteger(), 2);
  EXPECT_EQ(detail.RecordCount(), 2);
  // A master being inserted already shows its (empty) set of details.
  master.Insert();
  master["id"] = 5;
  EXPECT_TRUE(detail.IsEmpty());
  master.Cancel();
  detail.ClearMaster();
  // Without the master all rows show: the three added at first and "d".
  EXPECT_EQ(detail.RecordCount(), 4);
}

TEST(DatasetEditing, HooksRunInOrderAndNavigationPostsPendingEdits) {
  Dataset ds(People());
  ds.CreateDataSet();
  std::vector<std::string> log;
  ds.BeforeInsert = [&](Dataset&) { log.push_back("before"); };
  ds.AfterInsert = [&](Dataset& d) {
    log.push_back("after");
    d["name"] = "fresh";
  };
  ds.AfterPost = [&](Dataset&) { log.push_back("post"); };
  ds.AfterScroll = [&](Dataset&) { log.push_back("scroll"); };
  ds.Insert();
  ds["id"] = 4;
  // Leaving the row posts it, so "post" is logged before "scroll". The test set only the id, so
  // the name that AfterInsert filled in is what gets stored.
  ds.First();  // posts
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after", "post", "scroll"}));
  EXPECT_EQ(ds["name"].AsString(), "fresh");

  ds.Edit();
  ds["name"] = "changed";
  ds.Cancel();
  EXPECT_EQ(ds["name"].AsString(), "fresh");

  // A hook that refuses the insert leaves nothing behind.
  ds.BeforeInsert = [](Dataset&) { throw StoreError("no"); };
  // The refusal comes before a row exists, so the state is still Browse and only the first row is
  // counted.
  EXPECT_THROW(ds.Insert(), StoreError);
  EXPECT_EQ(ds.State(), DatasetState::Browse);
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(DatasetEditing, DeleteMovesToTheNextRowAndEmptyingClearsAll) {
  Dataset ds(People());
  ds.CreateDataSet();
  for (int i = 1; i <= 3; ++i) Add(ds, i, std::to_string(i).c_str());
  ds.FindKey({2});
  ds.Delete();
  EXPECT_EQ(ds["id"].AsInteger(), 3);
  ds.Delete();
  EXPECT_EQ(ds["id"].AsInteger(), 1) << "deleting the last row moves to the one before";
  ds.EmptyDataSet();
  EXPECT_TRUE(ds.IsEmpty());
  // Deleting with no current row is an error and not silently ignored.
  EXPECT_THROW(ds.Delete(), StoreError);
}

TEST(DatasetEditing, CalculatedFieldsAreWorkedOutPerRowAndNeverStored) {
  Dataset ds(People());
  // Integer division: 70001 gives 7 and 1230005 gives 123. Only this hook may set idk; the same
  // assignment from outside throws further down.
  ds.OnCalcFields = [](Dataset& d) { d["idk"] = d["id"].AsInteger() / 10000; };
  ds.CreateDataSet();
  Add(ds, 1230005, "a");
  Add(ds, 70001, "b");
  // The key order puts 70001 first although it was added second.
  ds.First();
  EXPECT_EQ(ds["idk"].AsInteger(), 7);
  ds.Next();
  EXPECT_EQ(ds["idk"].AsInteger(), 123);
  ds.Edit();
  ds["id"] = 990000;
  EXPECT_EQ(ds["idk"].AsInteger(), 99) << "worked out from the edit buffer";
  EXPECT_THROW(ds["idk"] = 5, StoreError);
  ds.Post();
  EXPECT_EQ(ds["idk"].AsInteger(), 99);
}

}  // namespace
}  // namespace fitting::store
