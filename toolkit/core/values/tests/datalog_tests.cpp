// Data log entries and collections, parameter groups.
#include "values_test_support.h"

namespace qel::values::testing {
namespace {

using DataLogTest = ValuesTest;

// Six LONG properties share one table of getter and setter pairs; the DOUBLE property has another
// signature and is tested separately afterwards.
TEST_F(DataLogTest, EntryStoresEveryValueUnchanged) {
  auto entry = Create<IDataLogEntry3>(CreateDataLogEntryObject);
  struct Field {
    const char* what;
    HRESULT (IDataLogEntry3::*get)(LONG*);
    HRESULT (IDataLogEntry3::*put)(LONG);
  } fields[] = {
      {"TimeStamp", &IDataLogEntry3::get_TimeStamp, &IDataLogEntry3::put_TimeStamp},
      {"LogBattLevel", &IDataLogEntry3::get_LogBattLevel, &IDataLogEntry3::put_LogBattLevel},
      {"LogMemory", &IDataLogEntry3::get_LogMemory, &IDataLogEntry3::put_LogMemory},
      {"LogLEQ", &IDataLogEntry3::get_LogLEQ, &IDataLogEntry3::put_LogLEQ},
      {"LogEC", &IDataLogEntry3::get_LogEC, &IDataLogEntry3::put_LogEC},
      {"LogStreaming", &IDataLogEntry3::get_LogStreaming, &IDataLogEntry3::put_LogStreaming},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.what);
    LONG v = -1;
    ASSERT_EQ((entry.Get()->*f.get)(&v), S_OK);
    // v was -1 before the call, so 0 is the entry's real starting value and not a leftover.
    EXPECT_EQ(v, 0);
    // -70000 does not fit in 16 bits and would come back as -4464 if cut to that size; the other
    // value is the largest LONG. Neither is refused or adjusted.
    for (LONG value : {LONG(-70000), LONG(0x7FFFFFFF)}) {
      ASSERT_EQ((entry.Get()->*f.put)(value), S_OK);
      ASSERT_EQ((entry.Get()->*f.get)(&v), S_OK);
      EXPECT_EQ(v, value);
    }
    EXPECT_EQ((entry.Get()->*f.get)(nullptr), E_POINTER);
  }
  DOUBLE vc = -1;
  ASSERT_EQ(entry->get_LogVC(&vc), S_OK);
  EXPECT_EQ(vc, 0.0);
  ASSERT_EQ(entry->put_LogVC(2.75), S_OK);
  entry->get_LogVC(&vc);
  EXPECT_EQ(vc, 2.75);
}

// The log stores references and not copies, and it accepts the same entry twice.
TEST_F(DataLogTest, CollectionHoldsTheEntriesThemselves) {
  auto log = Create<IDataLog>(CreateDataLogObject);
  auto entry = Create<IDataLogEntry>(CreateDataLogEntryObject);
  ASSERT_EQ(log->Add(entry.Get()), S_OK);
  ASSERT_EQ(log->Add(entry.Get()), S_OK);
  // The refused null adds no element, which the count of 2 below confirms.
  EXPECT_EQ(log->Add(nullptr), E_POINTER);
  LONG count = 0;
  log->get_Count(&count);
  EXPECT_EQ(count, 2);
  entry->put_TimeStamp(42);
  com::ComPtr<IDataLogEntry> second;
  // Position 1 is the second reference to the same entry, so it shows the time stamp set after
  // both calls to Add.
  ASSERT_EQ(log->get_Item(1, second.Out()), S_OK);
  LONG t = 0;
  second->get_TimeStamp(&t);
  EXPECT_EQ(t, 42);
  ASSERT_EQ(log->Clear(), S_OK);
  log->get_Count(&count);
  EXPECT_EQ(count, 0);
}

using ParamGroupsTest = ValuesTest;

// get_Subgroups gives out the group's own list. Two names added to group 0 are still counted after
// these pointers are released, and group 1 stays at 0 because the lists are separate.
TEST_F(ParamGroupsTest, SubgroupsAddedThroughItemStayInTheGroup) {
  auto groups = Create<IParamGroups>(CreateParamGroupListObject);
  ASSERT_EQ(groups->Add(com::BStr(u"Filters").Get(), 3), S_OK);
  ASSERT_EQ(groups->Add(com::BStr(u"Compression").Get(), 3), S_OK);  // keys may repeat
  {
    com::ComPtr<IParamGroup> g;
    com::ComPtr<ITextList> subgroups;
    ASSERT_EQ(groups->get_Item(0, g.Out()), S_OK);
    ASSERT_EQ(g->get_Subgroups(subgroups.Out()), S_OK);
    subgroups->Add(com::BStr(u"Low").Get());
    subgroups->Add(com::BStr(u"High").Get());
  }
  struct Row {
    LONG index;
    const char* name;
    LONG subgroups;
  } rows[] = {{0, "Filters", 2}, {1, "Compression", 0}};
  // The groups are fetched afresh, so the counts come from what the collection stores.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    com::ComPtr<IParamGroup> g;
    ASSERT_EQ(groups->get_Item(row.index, g.Out()), S_OK);
    com::BStr name;
    LONG key = 0, count = -1;
    ASSERT_EQ(g->get_Name(name.Out()), S_OK);
    ASSERT_EQ(g->get_Key(&key), S_OK);
    com::ComPtr<ITextList> subgroups;
    g->get_Subgroups(subgroups.Out());
    subgroups->get_Count(&count);
    EXPECT_EQ(name.Utf8(), row.name);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(count, row.subgroups);
  }
}

// Creating a group takes three allocations, and each is made to fail in turn.
TEST_F(ParamGroupsTest, GroupThatCannotBeMadeIsNotAppended) {
  auto groups = Create<IParamGroups>(CreateParamGroupListObject);
  // Made before any failure is armed, so the countdown covers only what Add allocates.
  com::BStr name(u"Filters");
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    com::testing::FailAllocationAfter(n);  // the group, its name, its list
    EXPECT_EQ(groups->Add(name.Get(), 1), E_OUTOFMEMORY);
    // Switched off in each round so that a leftover countdown cannot reach the next one.
    com::testing::FailAllocationAfter(0);
  }
  LONG count = -1;
  groups->get_Count(&count);
  // One appended failure in three rounds would already show up here as 1.
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace qel::values::testing
