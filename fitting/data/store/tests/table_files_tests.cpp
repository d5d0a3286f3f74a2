/*
 * Tests how datasets are loaded from SQLite table files and how their changes get back. A test
 * edits rows in memory, calls Save, alone or inside a batch, and then reads the file through a
 * separate TableFiles, so that it sees what was committed and not what the first one still holds.
 * The later tests make writes fail, offer files that do not fit the table, and let two TableFiles
 * work on one file as two programs would. A table must be loaded for writing before it can be
 * saved.
 */
#include "store/table_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/testing/failing_vfs.h"
#include "store_test_support.h"

namespace fitting::store {
namespace {

namespace fs = std::filesystem;
using TempFolder = testing::TempFolder;

// The same fields can be had under several names because the name is also that of the table inside
// the file. The closing "clientidno" is the index, which is why FindKey({3}) in the tests looks
// for client 3. The length 20 of lastname is the limit that toolong.cds breaks.
TableDef Clients(std::string name = "clients_") {
  return {std::move(name),
          {{"clientidno", FieldType::Integer},
           {"lastname", FieldType::String, 20},
           {"dob", FieldType::Date},
           {"picture", FieldType::Blob},
           {"computer_id", FieldType::Integer, 0, true}},
          {},
          "clientidno"};
}

// Leaves the cursor on the new row, so a test may call Edit straight afterwards, and leaves dob
// and picture unset.
void Add(Dataset& ds, int id, const std::string& name) {
  ds.Insert();
  ds["clientidno"] = id;
  ds["lastname"] = name;
  ds.Post();
}

// The rows of a file as "id:name" in file order, read by a fresh layer (which
// rolls back what an interrupted save left).
std::vector<std::string> OnDisk(const TableDef& def, const fs::path& file) {
  Dataset ds(def);
  // With the key index in force the rows would come sorted by client number, and a file holding 3
  // and then 1 could not be told from one holding 1 and then 3.
  ds.SetIndexFieldNames("");
  TableFiles files;
  // Opened for writing even though it only reads, because SQLite has to write to the file to roll
  // back an interrupted save.
  files.Load(ds, file, Access::ReadWrite);
  std::vector<std::string> out;
  for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds["clientidno"].AsString() + ":" + ds["lastname"].AsString());
  return out;
}

// A new clients file holding rows 1..n named "n1".. "nN".
void WriteClients(const fs::path& file, int n) {
  // The file has to exist before the load, since loading a missing file is refused.
  TableFiles::CreateEmptyFile(Clients(), file);
  Dataset ds(Clients());
  TableFiles files;
  files.Load(ds, file, Access::ReadWrite);
  for (int i = 1; i <= n; ++i) Add(ds, i, "n" + std::to_string(i));
  files.Save(ds);
}

std::string Bytes(const fs::path& file) {
  // Binary mode keeps each byte as it is, which the comparisons before and after a refused load
  // depend on.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TableFiles, SavesCommitPostsAndDeletesRowByRowAndKeepFileOrder) {
  TempFolder dir;
  const fs::path file = dir / "clients_.cds";
  TableFiles::CreateEmptyFile(Clients(), file);
  // An existing file is refused, so creating a table can never wipe one that already has rows.
  EXPECT_THROW(TableFiles::CreateEmptyFile(Clients(), file), StoreError);

  Dataset ds(Clients());
  TableFiles files;
  files.Load(ds, file, Access::ReadWrite);
  Add(ds, 3, "Cole");
  Add(ds, 1, "Abel");
  // Edits Abel, the row just added, before its first save, so the insert must carry the later
  // values too.
  ds.Edit();
  ds["dob"] = 12345.0;
  // The length is given because the value contains a zero byte; without it the string would end
  // after four of its six bytes.
  ds["picture"] = std::string("\x89PNG\0\x01", 6);
  ds.Post();
  files.Save(ds);
  EXPECT_EQ(OnDisk(Clients(), file), (std::vector<std::string>{"3:Cole", "1:Abel"}));

  // The inode number identifies the file itself. A save that wrote a new file and renamed it over
  // the old one would change the number.
  struct stat before {};
  ::stat(file.c_str(), &before);
  // An insert, a delete and an edit go into one save. The edited row keeps its place, so 1 still
  // comes before the new 2.
  Add(ds, 2, "Bea");
  ds.FindKey({3});
  ds.Delete();
  ds.FindKey({1});
  ds.Edit();
  ds["lastname"] = "Abele";
  ds.Post();
  files.Save(ds);
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the file is changed in place, never replaced";
  EXPECT_EQ(OnDisk(Clients(), file), (std::vector<std::string>{"1:Abele", "2:Bea"}));

  // Read into a second dataset to show that date and picture went through the file, and that the
  // later change of lastname left them alone.
  Dataset again(Clients());
  TableFiles other;
  other.Load(again, file, Access::ReadWrite);
  again.FindKey({1});
  EXPECT_EQ(again["dob"].AsFloat(), 12345.0);
  EXPECT_EQ(again["picture"].AsString(), std::string("\x89PNG\0\x01", 6));
}

TEST(TableFiles, ReloadDropsUnsavedChanges) {
  TempFolder dir;
  const fs::path file = dir / "clients_.cds";
  TableFiles::CreateEmptyFile(Clients(), file);
  Dataset ds(Clients());
  TableFiles files;
  files.Load(ds, file, Access::ReadWrite);
  Add(ds, 1, "Kept");
  files.Save(ds);
  Add(ds, 2, "Dropped");
  ds.FindKey({1});
  ds.Edit();
  ds["lastname"] = "Changed";
  ds.Post();
  // Loading again into the same dataset throws away both the new row 2 and the edit of row 1.
  files.Load(ds, file, Access::ReadWrite);
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds["lastname"].AsString(), "Kept");
  Add(ds, 5, "Later");
  // Had the dropped changes stayed queued, this save would write them along with row 5.
  files.Save(ds);
  EXPECT_EQ(OnDisk(Clients(), file), (std::vector<std::string>{"1:Kept", "5:Later"}));
}

TEST(TableFiles, ABatchCommitsItsTablesTogetherOrNotAtAll) {
  TempFolder dir;
  std::vector<std::unique_ptr<Dataset>> tables;
  TableFiles files;
  // Ten files share one connection, as many as the system's SQLite attaches.
  for (int i = 0; i < 10; ++i) {
    const std::string name = "t" + std::to_string(i) + "_";
    TableFiles::CreateEmptyFile(Clients(name), dir / (name + ".cds"));
    tables.push_back(std::make_unique<Dataset>(Clients(name)));
    // Tables loaded with the same last argument share a connection, which is what lets one
    // transaction cover them all.
    files.Load(*tables.back(), dir / (name + ".cds"), Access::ReadWrite, "clients");
  }
  {
    TableFiles::Batch batch(files);
    for (auto& t : tables) {
      Add(*t, 1, t->Name());
      // Inside a batch a save only notes the table; the writing waits for Commit.
      files.Save(*t);
    }
    EXPECT_TRUE(OnDisk(Clients("t0_"), dir / "t0_.cds").empty()) << "nothing is written before the commit";
  }  // no commit: all stay pending
  EXPECT_TRUE(OnDisk(Clients("t9_"), dir / "t9_.cds").empty());
  {
    // Only tables 0 and 9 are saved in this batch. The other eight still have their pending row
    // from the abandoned one, and t5 shows below that a commit does not pick up tables nobody
    // saved in it.
    TableFiles::Batch outer(files);
    {
      TableFiles::Batch inner(files);
      files.Save(*tables[0]);
      inner.Commit();
    }
    files.Save(*tables[9]);
    EXPECT_TRUE(OnDisk(Clients("t0_"), dir / "t0_.cds").empty()) << "an inner batch commits with the outer one";
    outer.Commit();
  }
  EXPECT_EQ(OnDisk(Clients("t0_"), dir / "t0_.cds"), (std::vector<std::string>{"1:t0_"}));
  EXPECT_EQ(OnDisk(Clients("t9_"), dir / "t9_.cds"), (std::vector<std::string>{"1:t9_"}));
  EXPECT_TRUE(OnDisk(Clients("t5_"), dir / "t5_.cds").empty());
  files.Save(*tables[5]);  // the change left pending is saved by the next save
  EXPECT_EQ(OnDisk(Clients("t5_"), dir / "t5_.cds"), (std::vector<std::string>{"1:t5_"}));

  TableFiles::CreateEmptyFile(Clients("x_"), dir / "x_.cds");
  Dataset x(Clients("x_"));
  // Loaded without a group, so x gets a connection of its own. Neither table has a pending change
  // at this point, and the commit is refused all the same.
  files.Load(x, dir / "x_.cds", Access::ReadWrite);
  TableFiles::Batch mixed(files);
  files.Save(x);
  files.Save(*tables[0]);
  EXPECT_THROW(mixed.Commit(), StoreError) << "tables of two connections cannot commit as one";
}

TEST(TableFiles, AFailedWriteLeavesTheFilesAndKeepsTheChangesForTheNextSave) {
  using testing::FailingVfs;
  TempFolder dir;
  TableFiles::CreateEmptyFile(Clients("a_"), dir / "a_.cds");
  TableFiles::CreateEmptyFile(Clients("b_"), dir / "b_.cds");
  // Every write of a two-table commit in turn is the one that fails.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    Dataset a(Clients("a_")), b(Clients("b_"));
    // Only this TableFiles goes through the failing file layer; OnDisk opens its own with the
    // default one, so its reads are not affected.
    TableFiles files({FailingVfs::Name()});
    files.Load(a, dir / "a_.cds", Access::ReadWrite, "g");
    files.Load(b, dir / "b_.cds", Access::ReadWrite, "g");
    // Taken before the edits, and not empty after the first round, because each round's retry
    // leaves its rows in the files.
    const auto beforeA = OnDisk(Clients("a_"), dir / "a_.cds");
    const auto beforeB = OnDisk(Clients("b_"), dir / "b_.cds");
    Add(a, n, "a" + std::to_string(n));
    // From the second round on, the commit holds a delete besides the inserts. Table a therefore
    // stays at one row while b grows by one each round.
    if (!a.IsEmpty() && a.RecordCount() > 1) {
      a.First();
      a.Delete();
    }
    Add(b, n, "b" + std::to_string(n));
    // Armed after loading and reading, so that the writes counted are those of the commit.
    FailingVfs::FailAfter(n);
    bool failed = false;
    try {
      TableFiles::Batch batch(files);
      files.Save(a);
      files.Save(b);
      batch.Commit();
    } catch (const StoreError& e) {
      failed = true;
      EXPECT_NE(std::string(e.what()).find("a_.cds"), std::string::npos) << e.what();
    }
    // Must come before the retry, which writes through the same layer.
    FailingVfs::Heal();
    // The first round whose commit needs no more than n writes succeeds and ends the loop.
    // Requiring n above 3 makes sure that at least four different points of failure were tried.
    if (!failed) {
      EXPECT_GT(n, 3);
      break;
    }
    EXPECT_EQ(OnDisk(Clients("a_"), dir / "a_.cds"), beforeA) << "write " << n;
    EXPECT_EQ(OnDisk(Clients("b_"), dir / "b_.cds"), beforeB) << "write " << n;
    // Nothing is edited again here: the same datasets are saved once more, and the changes must
    // still be queued from the failed commit.
    TableFiles::Batch retry(files);
    files.Save(a);
    files.Save(b);
    retry.Commit();
    // In round 2, for example, the file held "1:a1"; the delete removes it and the insert leaves
    // "2:a2". In round 0 there is nothing to remove.
    auto afterA = beforeA;
    if (afterA.size() > 0) afterA.erase(afterA.begin());
    afterA.push_back(std::to_string(n) + ":a" + std::to_string(n));
    EXPECT_EQ(OnDisk(Clients("a_"), dir / "a_.cds"), afterA) << "write " << n;
    EXPECT_EQ(OnDisk(Clients("b_"), dir / "b_.cds").size(), beforeB.size() + 1) << "write " << n;
  }
}

TEST(TableFiles, FilesThatAreNotTheTableAreRefusedNamingThemAndLeftAlone) {
  TempFolder dir;
  const fs::path good = dir / "clients_.cds";
  // Enough rows that the copy cut in half has lost some of them.
  WriteClients(good, 300);
  auto write = [](const fs::path& f, const std::string& bytes) { std::ofstream(f, std::ios::binary) << bytes; };
  // Builds a file with SQLite directly, past TableFiles. The connection is closed before the bytes
  // are read, so the file is complete by then.
  auto sql = [](const fs::path& f, const char* statement) {
    sqlite3* db = nullptr;
    sqlite3_open(f.c_str(), &db);
    sqlite3_exec(db, statement, nullptr, nullptr, nullptr);
    sqlite3_close(db);
  };
  const std::string full = Bytes(good);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"text.cds", [&](const fs::path& f) { write(f, "lastname;firstname\nSmith;Ann\n"); }},
      {"truncated.cds", [&](const fs::path& f) { write(f, full.substr(0, full.size() / 2)); }},
      {"empty.cds", [&](const fs::path& f) { write(f, ""); }},
      {"notable.cds", [&](const fs::path& f) { sql(f, "CREATE TABLE other_ (clientidno INTEGER)"); }},
      {"nofield.cds", [&](const fs::path& f) { sql(f, "CREATE TABLE clients_ (clientidno INTEGER, dob DATE)"); }},
      {"toolong.cds",
       [&](const fs::path& f) {
         // The name has 26 letters for a field of 20. SQLite does not enforce text lengths, so the
         // row gets in and the load has to notice it.
         sql(f,
             "CREATE TABLE clients_ (clientidno INTEGER, lastname TEXT, dob DATE, picture BLOB);"
             "INSERT INTO clients_ VALUES (1, 'abcdefghijklmnopqrstuvwxyz', NULL, NULL)");
       }},
      {"wrongtype.cds",
       [&](const fs::path& f) {
         // SQLite keeps 'one' as text even in an INTEGER column, so the declared type alone does
         // not show that the value is wrong.
         sql(f,
             "CREATE TABLE clients_ (clientidno INTEGER, lastname TEXT, dob DATE, picture BLOB);"
             "INSERT INTO clients_ VALUES ('one', 'x', NULL, NULL)");
       }},
      {"missing.cds", [](const fs::path&) {}},
      // Objects that would run or hide rows at a save, and a file whose
      // opening alone would write it.
      {"trigger.cds",
       [&](const fs::path& f) {
         // With this trigger, inserting a third row would delete the two that are there.
         sql(f,
             "CREATE TABLE clients_ (clientidno INTEGER, lastname VARCHAR(20), dob DATE, picture BLOB);"
             "INSERT INTO clients_ VALUES (1, 'a', NULL, NULL), (2, 'b', NULL, NULL);"
             "CREATE TRIGGER keep_one AFTER INSERT ON clients_ BEGIN DELETE FROM clients_ WHERE rowid <> new.rowid; "
             "END");
       }},
      {"view.cds",
       [&](const fs::path& f) {
         // The view answers a SELECT just as a table would, so reading its rows is not enough to
         // tell the two apart.
         sql(f,
             "CREATE TABLE hidden (clientidno INTEGER, lastname VARCHAR(20), dob DATE, picture BLOB);"
             "CREATE VIEW clients_ AS SELECT * FROM hidden");
       }},
      {"wal.cds",
       [&](const fs::path& f) {
         // The journal mode is stored in the file, and closing the last connection folds the log
         // back into it, so the file stands alone with its row but would still be opened in WAL
         // mode.
         sql(f,
             "PRAGMA journal_mode=WAL;"
             "CREATE TABLE clients_ (clientidno INTEGER, lastname VARCHAR(20), dob DATE, picture BLOB);"
             "INSERT INTO clients_ VALUES (1, 'a', NULL, NULL)");
       }},
      {"index.cds",
       [&](const fs::path& f) {
         sql(f,
             "CREATE TABLE clients_ (clientidno INTEGER, lastname VARCHAR(20), dob DATE, picture BLOB);"
             "CREATE INDEX by_name ON clients_ (lastname)");
       }},
      {"extrafield.cds",
       [&](const fs::path& f) {
         // The fields must match both ways: nofield.cds has too few, and this one has x on top of
         // those defined.
         sql(f, "CREATE TABLE clients_ (clientidno INTEGER, lastname VARCHAR(20), dob DATE, picture BLOB, x INTEGER)");
       }},
  };
  for (const Case& c : cases) {
    const fs::path f = dir / c.name;
    c.make(f);
    // Remembered because SQLite by default creates a file it is asked to open; missing.cds must
    // still be missing after both attempts.
    const bool existed = fs::exists(f);
    const std::string bytes = existed ? Bytes(f) : "";
    for (Access access : {Access::ReadOnly, Access::ReadWrite}) {
      Dataset ds(Clients());
      TableFiles files;
      try {
        files.Load(ds, f, access);
        ADD_FAILURE() << c.name << " was accepted";
      } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
      }
      // A refused load must leave the dataset unbound, or a later save could write to the file
      // that was turned down.
      EXPECT_FALSE(files.IsBound(ds));
    }
    EXPECT_EQ(fs::exists(f), existed) << c.name;
    if (existed) {
      EXPECT_EQ(Bytes(f), bytes) << c.name << " was written";
    }
  }
}

// Two programs on one file: each has its own connection and its own rows.
TEST(TableFiles, ARowAnotherProgramChangedIsNeverOverwrittenAndIsReadAgain) {
  TempFolder dir;
  const fs::path file = dir / "clients_.cds";
  WriteClients(file, 3);
  Dataset mine(Clients()), theirs(Clients());
  TableFiles myFiles, theirFiles;
  myFiles.Load(mine, file, Access::ReadWrite);
  theirFiles.Load(theirs, file, Access::ReadWrite);
  // Returns nothing because ASSERT_TRUE needs a void function; on failure it leaves only this
  // lambda, not the test.
  auto rename = [](Dataset& ds, int id, const std::string& name) {
    ASSERT_TRUE(ds.FindKey({id}));
    ds.Edit();
    ds["lastname"] = name;
    ds.Post();
  };
  rename(theirs, 1, "theirs");
  ASSERT_TRUE(theirs.FindKey({2}));
  theirs.Delete();
  theirFiles.Save(theirs);

  // A change of a row they changed, and of a row they removed: neither lands,
  // nor does the change of an untouched row saved with them.
  rename(mine, 1, "mine");
  rename(mine, 2, "mine too");
  rename(mine, 3, "fine");
  EXPECT_THROW(myFiles.Save(mine), StoreConflict);
  // Row 3 is still "n3": one conflicting row holds back the whole save.
  EXPECT_EQ(OnDisk(Clients(), file), (std::vector<std::string>{"1:theirs", "3:n3"}));
  // After the conflict only the rows that clashed are read again: 1 shows their name and 2 is
  // gone, while 3 keeps the unsaved "fine" for the next save.
  ASSERT_TRUE(mine.FindKey({1}));
  EXPECT_EQ(mine["lastname"].AsString(), "theirs");
  EXPECT_FALSE(mine.FindKey({2}));
  ASSERT_TRUE(mine.FindKey({3}));
  EXPECT_EQ(mine["lastname"].AsString(), "fine");
  // Made again on the rows read again, the change is saved.
  rename(mine, 1, "mine");
  myFiles.Save(mine);
  EXPECT_EQ(OnDisk(Clients(), file), (std::vector<std::string>{"1:mine", "3:fine"}));

  // A delete of a row they changed is refused too, and the row comes back.
  theirFiles.Load(theirs, file, Access::ReadWrite);
  // Their dataset was loaded again first, because it still held "n3" while the file now says
  // "fine"; a change based on the old row would itself be refused.
  rename(theirs, 3, "changed");
  theirFiles.Save(theirs);
  ASSERT_TRUE(mine.FindKey({3}));
  mine.Delete();
  EXPECT_THROW(myFiles.Save(mine), StoreConflict);
  ASSERT_TRUE(mine.FindKey({3}));
  EXPECT_EQ(mine["lastname"].AsString(), "changed");
  EXPECT_EQ(OnDisk(Clients(), file), (std::vector<std::string>{"1:mine", "3:changed"}));
}

TEST(TableFiles, NextValueIsTakenFromTheFileWhateverTheRowsInMemoryHold) {
  TempFolder dir;
  const TableDef counters{"counters_", {{"counter", FieldType::Integer}, {"type_", FieldType::Integer}}, {}, "type_"};
  const fs::path file = dir / "counters_.cds";
  TableFiles::CreateEmptyFile(counters, file);
  Dataset a(counters), b(counters);
  TableFiles filesA, filesB;
  filesA.Load(a, file, Access::ReadWrite);
  filesB.Load(b, file, Access::ReadWrite);
  std::vector<std::int64_t> got;
  // The two take turns, so a value counted from the rows in memory would repeat: after b has drawn
  // 2, a still holds 1 but must get 3.
  for (int i = 0; i < 3; ++i) {
    got.push_back(filesA.NextValue(a, "type_", 7, "counter"));
    got.push_back(filesB.NextValue(b, "type_", 7, "counter"));
  }
  EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  // One row of the type in the file, and each program's row follows it.
  Dataset check(counters);
  TableFiles files;
  files.Load(check, file, Access::ReadOnly);
  // The file started without a row for type 7. The first draw adds it, and later draws by either
  // side change that same row.
  EXPECT_EQ(check.RecordCount(), 1);
  ASSERT_TRUE(b.FindKey({7}));
  EXPECT_EQ(b["counter"].AsInteger(), 6);
  EXPECT_EQ(a.RecordCount(), 1);
  // The row in memory is saved state: a later save of the table is no conflict.
  ASSERT_TRUE(a.FindKey({7}));
  a.Edit();
  a["counter"] = 100;
  a.Post();
  // a last drew 5 and the file now holds 6, so its 100 is not written.
  EXPECT_THROW(filesA.Save(a), StoreConflict) << "b moved the counter since a last read it";
  // Counting goes on from the file's 6, not from the 100 that was refused.
  EXPECT_EQ(filesA.NextValue(a, "type_", 7, "counter"), 7);
}

TEST(TableFiles, ReferenceTablesAreReadOnlyAndUnboundTablesCannotBeSaved) {
  TempFolder dir;
  const fs::path file = dir / "clients_.cds";
  TableFiles::CreateEmptyFile(Clients(), file);
  Dataset ds(Clients());
  TableFiles files;
  files.Load(ds, file, Access::ReadOnly);
  // Changing a read-only table in memory is allowed; it is the save that throws.
  Add(ds, 1, "x");
  EXPECT_THROW(files.Save(ds), StoreError);
  Dataset scratch(Clients("scratch_"));
  // Created in memory and never loaded, so there is no file to save it to.
  scratch.CreateDataSet();
  EXPECT_THROW(files.Save(scratch), StoreError);
}

}  // namespace
}  // namespace fitting::store
