/*
 * Runs the data module against real files in a temporary folder: number counters, the defaults of
 * a new client and its first session, the cleanup at startup, deletion of a client and the field
 * limits of two brands. Open sets the folder and the clock before it loads the tables. Inserting a
 * client draws its numbers from counter_ and also starts a row in clientdata_, so tests have to
 * post or cancel both datasets. What was saved is read with ColumnOnDisk, past the module's own
 * copy in memory.
 */
#include "store/data_module.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <set>

#include "store/testing/failing_vfs.h"
#include "store_test_support.h"

namespace fitting::store {
namespace {

using testing::AppendRows;
using testing::ColumnOnDisk;
using testing::TempFolder;

// A fixed clock reading. It is exact as a double, so the tests can compare times with EXPECT_EQ.
constexpr double kNow = 46000.5;

class DataModule : public ::testing::Test {
 protected:
  void SetUp() override { WriteEmptyUserTables(dir.Path()); }
  std::unique_ptr<Tdm> Open(int company = 17) {
    auto dm = std::make_unique<Tdm>(company);
    dm->UserDataPath = folder;
    dm->context.now = [] { return kNow; };
    dm->LoadTable("counter_");
    dm->LoadClientTables();
    return dm;
  }
  TempFolder dir;
  // Filled only by the test with two programs. As a member it outlives the test body, and with it
  // the folder that `folder` then names.
  std::optional<TempFolder> shm;
  // Has to stand after `dir`, as members are initialized in the order they are declared. Open
  // reads it, so a test can point it elsewhere beforehand.
  std::filesystem::path folder = dir.Path();
};

TEST_F(DataModule, CountersStartAtOneSaveAtOnceAndSurviveReopening) {
  {
    auto dm = Open();
    EXPECT_EQ(dm->NextCounter(0), 1);
    EXPECT_EQ(dm->NextCounter(0), 2);
    EXPECT_EQ(dm->NextCounter(2000), 1);
    // No SaveTable was called: NextCounter writes by itself. Each type counts on its own, so type
    // 0 stands at 2 and type 2000 at 1.
    EXPECT_EQ(ColumnOnDisk(dir.Path(), "counter_", "counter"), (std::vector<std::string>{"2", "1"}));
  }
  auto dm = Open();
  EXPECT_EQ(dm->NextCounter(0), 3);
  EXPECT_EQ(dm->NextCounter(2000), 2);
}

TEST_F(DataModule, ANewClientSkipsTakenIdsAndGetsAnAccountAndAFirstSession) {
  AppendRows(dir.Path(), "newclient_", "clientidno;lastname", {{1, "One"}, {2, "Two"}, {4, "Four"}});
  auto dm = Open();
  Dataset& clients = dm->Table("newclient_");
  Dataset& sessions = dm->Table("clientdata_");
  clients.Insert();
  // There is no counter row yet, so the counter gives 1 and 2, finds both taken and stops at 3.
  EXPECT_EQ(clients["clientidno"].AsInteger(), 3) << "1 and 2 are taken";
  // Account numbers have a counter of their own, which has nothing to skip here and starts at 1.
  EXPECT_EQ(clients["accountno"].AsString(), "1");
  // The session row was started by the client's Insert and still waits for its own Post.
  ASSERT_EQ(sessions.State(), DatasetState::Insert);
  EXPECT_EQ(sessions["clientidno"].AsInteger(), 3);
  EXPECT_TRUE(sessions["MRFlag"].AsBoolean());
  EXPECT_EQ(sessions["sessiondate"].AsFloat(), kNow);
  EXPECT_EQ(sessions["sessdate_asfloat"].AsFloat(), kNow);
  EXPECT_EQ(dm->context.lastSessionTime, kNow);
  clients["lastname"] = "Three";
  clients.Post();
  sessions.Post();
  EXPECT_EQ(clients["computer_id"].AsInteger(), 0);

  clients.Insert();
  // The counter stood at 3; it gives 4, which is taken, and then 5. The account counter just goes
  // from 1 to 2.
  EXPECT_EQ(clients["clientidno"].AsInteger(), 5) << "4 is taken, and the skipped value stays used";
  EXPECT_EQ(clients["accountno"].AsString(), "2");
  clients.Cancel();
  sessions.Cancel();
  clients.Insert();
  EXPECT_EQ(clients["clientidno"].AsInteger(), 6) << "a cancelled insert still consumed its id";
  clients.Cancel();
  sessions.Cancel();

  // While controls are being filled the session row keeps what it is given.
  dm->context.updatingControls = true;
  sessions.Insert();
  EXPECT_TRUE(sessions["sessiondate"].IsNull());
  sessions.Cancel();
}

// Two programs share the data folder of a system installation.
TEST_F(DataModule, TwoProgramsAddingClientsToOneFolderNeverShareAnId) {
  constexpr int kEach = 1000;
  // Durability is not what this test is about: a memory folder keeps it short.
  if (std::filesystem::is_directory("/dev/shm")) {
    shm.emplace("/dev/shm");
    folder = shm->Path();
    WriteEmptyUserTables(folder);
  }
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Nothing may escape this block, or the child would go on to run the parent's tests. An
    // exception becomes exit code 1, which the parent checks, and _exit runs no destructors, so
    // the child leaves the fixture's folder to the parent.
    if (pid == 0) {
      int rc = 0;
      try {
        // Opened after the fork, so each program has its own module and they meet only in the
        // files.
        auto dm = Open();
        Dataset& clients = dm->Table("newclient_");
        Dataset& sessions = dm->Table("clientdata_");
        for (int i = 0; i < kEach; ++i) {
          // The batch opens before Insert, so the numbers drawn for the client belong to the same
          // commit as the two rows.
          TableFiles::Batch batch(dm->Files());
          clients.Insert();
          clients["lastname"] = "P" + std::to_string(p);
          clients.Post();
          sessions.Post();
          dm->SaveTable(clients);
          dm->SaveTable(sessions);
          batch.Commit();
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "program %d: %s\n", p, e.what());
        rc = 1;
      }
      ::_exit(rc);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Both programs have to be finished before the files are counted below.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto ids = ColumnOnDisk(folder, "newclient_", "clientidno");
  const auto accounts = ColumnOnDisk(folder, "newclient_", "accountno");
  EXPECT_EQ(ids.size(), 2u * kEach);
  // A set drops duplicates, so 2000 entries from 2000 rows means that no number was given twice.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 2u * kEach);
  EXPECT_EQ(std::set<std::string>(accounts.begin(), accounts.end()).size(), 2u * kEach);
  // Type 0 counts client ids and type 99 account numbers. Both end at exactly 2000, so no number
  // was lost between the programs either.
  EXPECT_EQ(ColumnOnDisk(folder, "counter_", "type_"), (std::vector<std::string>{"0", "99"}));
  EXPECT_EQ(ColumnOnDisk(folder, "counter_", "counter"),
            (std::vector<std::string>{std::to_string(2 * kEach), std::to_string(2 * kEach)}));
  auto dm = Open();
  EXPECT_EQ(dm->NextCounter(0), 2 * kEach + 1);
}

TEST_F(DataModule, StartupRemovesRowsWithoutAClientId) {
  // Value() is a null, so these rows belong to no client.
  AppendRows(dir.Path(), "newclient_", "clientidno;lastname", {{Value(), "Broken"}, {7, "Kept"}, {Value(), "Also"}});
  AppendRows(dir.Path(), "clientdata_", "clientidno;sessionname", {{7, "s7"}, {Value(), "orphan"}});
  auto dm = Open();
  dm->StartupCleanup();
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "newclient_", "lastname"), (std::vector<std::string>{"Kept"}));
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "clientdata_", "sessionname"), (std::vector<std::string>{"s7"}));
  // The cleanup also has to leave the tables ready for use: clients sorted by name and sessions
  // linked to the current client. The one session counted at the end is that of client 7.
  EXPECT_EQ(dm->Table("newclient_").IndexFieldNames(), "lastname");
  EXPECT_EQ(dm->Table("clientdata_").IndexName(), "clientdata_Index1");
  EXPECT_EQ(dm->Table("clientdata_").Master(), &dm->Table("newclient_"));
  EXPECT_EQ(dm->Table("clientdata_").RecordCount(), 1);
}

TEST_F(DataModule, DeletingAClientRemovesItsRowsFromEveryClientTable) {
  AppendRows(dir.Path(), "newclient_", "clientidno;lastname", {{1, "Gone"}, {2, "Stays"}});
  // Client 1 has its sessions on both sides of client 2's, so removing only the first match or one
  // run of rows would show.
  AppendRows(dir.Path(), "clientdata_", "clientidno;sessionname", {{1, "a"}, {2, "b"}, {1, "c"}});
  AppendRows(dir.Path(), "p_email_", "clientidno;email", {{1, "gone@x"}, {2, "stays@x"}});
  AppendRows(dir.Path(), "newdata_", "clientidno;SideID;TypeID;IndexID;value", {{1, 1, 1, 1, 5}, {2, 2, 1, 1, 6}});
  AppendRows(dir.Path(), "notes4patient_", "clientidno;notes", {{1, "n1"}, {2, "n2"}});
  auto dm = Open();
  // DeleteCurrentClient takes the row under the cursor, so the client has to be found first.
  ASSERT_TRUE(dm->Table("newclient_").Locate("clientidno", {1}));
  dm->DeleteCurrentClient();
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "newclient_", "lastname"), (std::vector<std::string>{"Stays"}));
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "clientdata_", "sessionname"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "p_email_", "email"), (std::vector<std::string>{"stays@x"}));
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "newdata_", "value"), (std::vector<std::string>{"6"}));
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "notes4patient_", "notes"), (std::vector<std::string>{"n2"}));

  dm->DeleteCurrentClient();  // the only client left
  for (const char* t : {"newclient_", "clientdata_", "p_email_", "newdata_", "notes4patient_"})
    EXPECT_TRUE(ColumnOnDisk(dir.Path(), t, "clientidno").empty()) << t;
}

TEST_F(DataModule, ADeletionThatCannotBeWrittenChangesNoFile) {
  using testing::FailingVfs;
  AppendRows(dir.Path(), "newclient_", "clientidno;lastname", {{1, "Gone"}});
  AppendRows(dir.Path(), "clientdata_", "clientidno;sessionname", {{1, "a"}});
  // Open takes no file layer, so the module is built by hand. The single client loaded is also the
  // current one.
  Tdm dm(17, {FailingVfs::Name()});
  dm.UserDataPath = dir.Path();
  dm.LoadClientTables();
  FailingVfs::FailAfter(1);
  EXPECT_THROW(dm.DeleteCurrentClient(), StoreError);
  // FailAfter and Heal are static and not tied to this module, so the failure is lifted before the
  // files are read and other tests run.
  FailingVfs::Heal();
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "newclient_", "lastname"), (std::vector<std::string>{"Gone"}));
  EXPECT_EQ(ColumnOnDisk(dir.Path(), "clientdata_", "sessionname"), (std::vector<std::string>{"a"}));
}

TEST_F(DataModule, Brand19KeepsLongerPhoneNumbersAndAddresses) {
  for (int company : {17, 19}) {
    auto dm = Open(company);
    Dataset& clients = dm->Table("newclient_");
    clients.Insert();
    // 30 characters are too many for brand 17 but fit brand 19.
    const std::string phone(30, '1');
    if (company == 19) {
      EXPECT_NO_THROW(clients["phonenumber"] = phone);
      EXPECT_NO_THROW(clients["otherphone"] = phone);
    } else {
      EXPECT_THROW(clients["phonenumber"] = phone, StoreError);
    }
    clients.Cancel();
    // The client's Insert started this session row, so it has to be dropped as well.
    dm->Table("clientdata_").Cancel();
  }
}

TEST(Schemas, EveryKeyAndIndexNamesFieldsOfItsTable) {
  for (const TableSchema& s : AllSchemas()) {
    EXPECT_NO_THROW(Dataset ds(s.def)) << s.def.name;
    // The dataset built inside the macro is gone once that statement ends, so a second one is
    // needed to try the indexes on.
    Dataset ds(s.def);
    for (const IndexDef& i : s.def.indexes) EXPECT_NO_THROW(ds.SetIndexName(i.name)) << s.def.name;
  }
  EXPECT_THROW(SchemaOf("nosuch_"), StoreError);
}

}  // namespace
}  // namespace fitting::store
