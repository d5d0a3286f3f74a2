/*
 * Checks that SetComputerId moves low client ids into a block of numbers belonging to the
 * computer, in the client tables and in the counter, and that a refused or failed run leaves the
 * old ids in place. The fixture writes rows straight to a temporary folder and Open loads them
 * into a data module, so rows have to be appended before Open is called. Most results are read
 * back from disk, so they show what was saved and not just what is in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store/data_module.h"
#include "store/testing/failing_vfs.h"
#include "store_test_support.h"

namespace fitting::store {
namespace {

using testing::AppendRows;
using testing::ColumnOnDisk;
using Ids = std::vector<std::string>;

Ids Sorted(Ids v) {
  std::sort(v.begin(), v.end());
  return v;
}

class ComputerId : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteEmptyUserTables(dir.Path());
    // 5 and 12 lie below 10000 and get renumbered; 15000 lies above and has to keep its id.
    AppendRows(dir.Path(), "newclient_", "clientidno;lastname", {{5, "a"}, {12, "b"}, {15000, "c"}});
    AppendRows(dir.Path(), "clientdata_", "clientidno;sessionname", {{5, "s5"}, {12, "s12"}, {15000, "s"}});
    AppendRows(dir.Path(), "p_email_", "clientidno;email", {{12, "b@x"}});
    AppendRows(dir.Path(), "newdata_", "clientidno;value", {{5, 1}});
  }
  std::unique_ptr<Tdm> Open(TableFiles::Options options = {}) {
    auto dm = std::make_unique<Tdm>(17, std::move(options));
    dm->UserDataPath = dir.Path();
    dm->LoadTable("counter_");
    dm->LoadClientTables();
    return dm;
  }
  testing::TempFolder dir;
};

TEST_F(ComputerId, RenumbersEveryClientTableAndTheCounter) {
  AppendRows(dir.Path(), "counter_", "type_;counter", {{0, 15000}});
  auto dm = Open();
  dm->SetComputerId(3);
  // 3 * 10000 + 5 = 30005, and 12 becomes 30012 in the same way.
  EXPECT_EQ(Sorted(ColumnOnDisk(dir.Path(), "newclient_", "clientidno")), Sorted({"30005", "30012", "15000"}));
  EXPECT_EQ(Sorted(ColumnOnDisk(dir.Path(), "clientdata_", "clientidno")), Sorted({"30005", "30012", "15000"}));
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "p_email_", "clientidno"), Ids{"30012"});
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "newdata_", "clientidno"), Ids{"30005"});
  // The client counter moves up by 30000, from 15000 to 45000. The second row holds the computer's
  // number itself.
  EXPECT_EQ(Sorted(ColumnOnDisk(dir.Path(), "counter_", "counter")), Sorted({"45000", "3"}));
}

TEST_F(ComputerId, WithoutAClientCounterNewIdsStartAtTheComputersBlock) {
  auto dm = Open();
  dm->SetComputerId(2);
  EXPECT_EQ(dm->NextCounter(0), 20001);
}

TEST_F(ComputerId, ATakenTargetIdChangesNothing) {
  // 100 * 10000 + 5 = 1000005, so client 5 would land on the id of this row.
  AppendRows(dir.Path(), "newclient_", "clientidno;lastname", {{1000005, "migrated"}});
  auto dm = Open();
  try {
    dm->SetComputerId(100);
    FAIL() << "no error";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("1000005"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Sorted(ColumnOnDisk(dir.Path(), "newclient_", "clientidno")), Sorted({"5", "12", "15000", "1000005"}));
  EXPECT_TRUE(ColumnOnDisk(dir.Path(), "counter_", "counter").empty());
}

TEST_F(ComputerId, AFailedWriteLeavesFilesAndTablesAsTheyWere) {
  using testing::FailingVfs;
  auto dm = Open({FailingVfs::Name()});
  FailingVfs::FailAfter(1);
  EXPECT_THROW(dm->SetComputerId(3), StoreError);
  FailingVfs::Heal();
  EXPECT_EQ(Sorted(ColumnOnDisk(dir.Path(), "newclient_", "clientidno")), Sorted({"5", "12", "15000"}));
  EXPECT_TRUE(ColumnOnDisk(dir.Path(), "counter_", "counter").empty());
  // The rows in memory have to be back at their old ids too, or a later save would bring the
  // failed renumbering to disk.
  Dataset& clients = dm->Table("newclient_");
  clients.SetIndexFieldNames("clientidno");
  EXPECT_TRUE(clients.FindKey({5}));
}

}  // namespace
}  // namespace fitting::store
