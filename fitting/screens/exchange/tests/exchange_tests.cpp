/*
 * Exports and imports client data between two throwaway databases on disk, a as the source and b
 * as the target, and compares what arrives. Queued dialog answers steer the commands, and their
 * messages collect in informed and errors, with labels faked as L plus the id, so L2049 is what a
 * successful import reports. A test builds its databases, queues an answer, runs a command and
 * then checks rows, files and messages. Open rebuilds a database from its files, which separates
 * what was saved from what only sat in memory. Further tests damage a set or make writes fail, and
 * expect the target to stay as it was.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>

#include "exchange.h"
#include "session_storage.h"
#include "session_tables.h"
#include "store/testing/failing_vfs.h"
#include "store_test_support.h"

namespace fitting::exchange {
namespace {

namespace fs = std::filesystem;
using store::Dataset;
using testing::FillSession;
using testing::SessionTablesFixture;

// Folder and file dialogs take their answers from one shared queue, so a test queues them in the
// order the commands ask. The requests are kept, so that a test can look at what a command
// offered, such as its preselected folder.
class ScriptedDialogs : public ExchangeDialogs {
 public:
  std::optional<fs::path> ChooseFolder(const FolderChoice& choice) override {
    choices.push_back(choice);
    return Next();
  }
  std::optional<fs::path> ChooseFile(const std::string&, const std::string& pattern) override {
    patterns.push_back(pattern);
    return Next();
  }
  std::optional<fs::path> Next() {
    // An empty queue counts as a cancelled dialog, so a test that queues nothing takes the cancel
    // path.
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<std::optional<fs::path>> answers;
  std::vector<FolderChoice> choices;
  std::vector<std::string> patterns;
};

// Changes a table file with plain SQL, past the data module, to build or damage a set. A failed
// ASSERT leaves only this helper, so the calling test carries on.
void Exec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  // SQLite leaves err null on success, and sqlite3_free accepts null.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << " " << sql;
  sqlite3_free(err);
  sqlite3_close(db);
}

// A sound database answers the check with a single row reading ok. For a file that is no database
// the prepare fails and st stays null; stepping a null statement returns an error code instead of
// a row, so the result is false.
bool IntegrityOk(const fs::path& file) {
  sqlite3* db = nullptr;
  // Opened read-only, so that the check can neither create a missing file nor alter the one it
  // looks at.
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  const bool ok =
      sqlite3_step(st) == SQLITE_ROW && std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}

// Two snapshots are equal only when the same file names hold the same bytes, so a comparison also
// notices an added, removed or left-over file.
std::map<std::string, std::string> FolderBytes(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// One database of the program in a folder of its own.
struct Database {
  Database(const fs::path& dir, bool withNewData, store::TableFiles::Options files = {}) : folder(dir), options(files) {
    fs::create_directories(dir);
    store::WriteEmptyUserTables(dir);
    // Sessions saved while this file is missing are the image-form ones MakeA needs; with the file
    // there they are saved in row form.
    if (!withNewData) fs::remove(dir / "newdata_.cds");
    Open();
  }
  void Open() {
    // The storage was built from the tables, so it goes before them.
    storage.reset();
    tables.reset();
    // The flag comes from the disk and not from the constructor's argument, so an Open after the
    // file was created picks the table up.
    tables = std::make_unique<SessionTablesFixture>(folder, fs::exists(folder / "newdata_.cds"));
    if (options.vfs.size()) {
      // Other file options need a data module of their own. It replaces the fixture's module, so
      // the tables are loaded again and the table pointers are taken from the new one.
      tables->dm = std::make_unique<store::Tdm>(17, options);
      tables->dm->UserDataPath = folder;
      tables->dm->context.now = [this] { return tables->clock; };
      tables->dm->LoadTable("counter_");
      tables->dm->LoadClientTables();
      tables->newclient = &tables->dm->Table("newclient_");
      tables->clientdata = &tables->dm->Table("clientdata_");
      tables->clonedata = &tables->dm->Table("clonedata_");
      tables->newdata = &tables->dm->Table("newdata_");
      tables->counter = &tables->dm->Table("counter_");
      tables->email = &tables->dm->Table("p_email_");
      tables->conflict = tables->notes = nullptr;
    }
    // The lambda keeps this, so a Database must stay at its address; the fixture holds both
    // through unique_ptr.
    tables->dm->context.now = [this] { return tables->clock; };
    storage = std::make_unique<SessionStorage>(state, tables->Tables());
  }
  store::Tdm& dm() { return *tables->dm; }
  void AddClient(int id, const std::string& last, const std::string& first) { tables->AddClient(id, last, first); }
  bool Select(int id) { return tables->newclient->Locate("clientidno", {id}); }
  // Saves a session for the client that is selected at the time, so call Select first.
  void SaveSession(int seed) {
    // One day further for each session gives them different dates, and Sessions finds a session by
    // its date.
    tables->clock += 1.0;
    storage->EnsureSessionRecord(false);
    FillSession(state, seed);
    storage->SaveSession();
  }
  // Work values and audiograms of every session of the client, by date.
  std::vector<std::pair<ParamRow, ParamRow>> Sessions(int id) {
    std::vector<std::pair<ParamRow, ParamRow>> out;
    // An unknown id gives an empty list, the same as a client without sessions.
    if (!Select(id)) return out;
    std::vector<double> dates;
    for (tables->clientdata->First(); !tables->clientdata->Eof(); tables->clientdata->Next())
      dates.push_back(tables->clientdata->Get("sessdate_asfloat").AsFloat());
    // The dates were gathered first because Locate moves the very cursor that the loop above
    // walks.
    for (double d : dates) {
      EXPECT_TRUE(tables->clientdata->Locate("sessdate_asfloat", {d}));
      // A fresh state for each session, so that a value the load leaves out cannot be covered by
      // one from the session before.
      FittingState loaded;
      SessionStorage reader(loaded, tables->Tables());
      EXPECT_TRUE(reader.LoadSession(false));
      out.emplace_back(loaded.WorkParams[0][0], loaded.WorkParams[0][1]);
      // The last value of the second row gives way to an audiogram point, so comparing the pairs
      // covers the audiogram too.
      out.back().second[kRowValues - 1] = loaded.SessionImage.Audiogram[0][0][3];
    }
    return out;
  }
  std::map<int, std::string> Clients() {
    std::map<int, std::string> out;
    // The clone has a cursor of its own, so listing the clients leaves the selected one selected.
    auto c = Dataset::CloneCursor(*tables->newclient, "list");
    for (c->First(); !c->Eof(); c->Next())
      out[static_cast<int>(c->Get("clientidno").AsInt())] =
          c->Get("lastname").AsString() + "," + c->Get("firstname").AsString();
    return out;
  }
  // The comparison is exact, including case. When a name occurs twice the lowest id wins, because
  // the map is ordered by id; 0 means not found.
  int IdOf(const std::string& name) {
    for (auto& [id, n] : Clients())
      if (n == name) return id;
    return 0;
  }
  // A missing counter row reads as 0. The lookup moves the counter table's cursor.
  int Counter(int type) {
    auto& c = dm().Table("counter_");
    return c.Locate("type_", {type}) ? static_cast<int>(c.Get("counter").AsInt()) : 0;
  }

  fs::path folder;
  store::TableFiles::Options options;
  FittingState state;
  std::unique_ptr<SessionTablesFixture> tables;
  std::unique_ptr<SessionStorage> storage;
};

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs that go on at the same time out of each other's
    // folder.
    root = fs::temp_directory_path() / ("exchange-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "out");
  }
  void TearDown() override {
    // The databases go before their folder is deleted.
    a.reset();
    b.reset();
    // The failing file layer is shared by the whole process, so a test that stopped early must not
    // pass its failure on to the next one.
    store::testing::FailingVfs::Heal();
    fs::remove_all(root);
  }
  // The exchange points at the module the database has now. Database::Open replaces that module,
  // so ask for a new exchange after it.
  ClientExchange For(Database& db) {
    ExchangeHost host;
    host.dm = &db.dm();
    host.dialogs = &dialogs;
    host.label = [](int id) { return "L" + std::to_string(id); };
    host.inform = [this](const std::string& t) { informed.push_back(t); };
    host.error = [this](const std::string& t) { errors.push_back(t); };
    host.clientsChanged = [this] { ++refreshed; };
    return ClientExchange(host);
  }
  // A: a client with a session in image form, one in row form and an e-mail
  // row, beside a second client with row-form sessions of its own.
  void MakeA() {
    a = std::make_unique<Database>(root / "A", false);
    a->AddClient(10001, "Doe", "Jane");
    a->Select(10001);
    a->SaveSession(10);
    // From here on the database has the file, but only Open makes the module notice it. The
    // session of seed 10 is therefore stored in image form, and those of seeds 20 and 30 in row
    // form.
    store::TableFiles::CreateEmptyFile(store::SchemaOf("newdata_").def, a->folder / "newdata_.cds");
    a->Open();
    a->Select(10001);
    a->SaveSession(20);
    auto& email = a->dm().Table("p_email_");
    email.Insert();
    email["email"] = "jane@example.org";
    email.Post();
    a->dm().SaveTable(email);
    a->AddClient(10002, "Roe", "Max");
    a->Select(10002);
    a->SaveSession(30);
  }
  // Needs MakeA first. The set's folder is named from the last and first name, here Doe_Jane.
  fs::path ExportDoe() {
    a->Select(10001);
    dialogs.answers.push_back(root / "out");
    For(*a).mnu_export1Click();
    return root / "out" / "Doe_Jane";
  }

  fs::path root;
  std::unique_ptr<Database> a, b;
  ScriptedDialogs dialogs;
  std::vector<std::string> informed, errors;
  int refreshed = 0;
};

TEST_F(ExchangeTest, OneClientSetCarriesOnlyItsRowsAndImportsUnderANewId) {
  MakeA();
  const fs::path set = ExportDoe();
  // The streamed part is evaluated only when the check fails, so front is not called on an empty
  // list.
  ASSERT_TRUE(errors.empty()) << errors.front();
  for (const char* f : {"Patient_Doe_Jane", "PatientData_Doe_Jane", "PatientNewData_Doe_Jane", "PatientEmail_Doe_Jane"})
    EXPECT_TRUE(fs::exists(set / f)) << f;
  {
    // Read straight from the exported file: A also holds row-form rows of client 10002, and none
    // of those may be in it.
    Dataset rows(store::SchemaOf("newdata_").def);
    store::TableFiles files;
    files.Load(rows, set / "PatientNewData_Doe_Jane", store::Access::ReadOnly);
    ASSERT_FALSE(rows.IsEmpty());
    for (rows.First(); !rows.Eof(); rows.Next()) EXPECT_EQ(rows.Get("clientidno").AsInt(), 10001);
  }
  const auto want = a->Sessions(10001);
  // The sessions of seeds 10 and 20, one in each form.
  ASSERT_EQ(want.size(), 2u);

  // B has no "newdata_.cds": the import makes it, so the row-form session loads.
  b = std::make_unique<Database>(root / "B", false);
  b->AddClient(20001, "Smith", "Ann");
  const auto before = b->Clients();
  const auto sessionsBefore = b->Sessions(20001);
  const auto bytesBefore = FolderBytes(set);
  dialogs.answers.push_back(set / "PatientEmail_Doe_Jane");  // any file names the set
  auto exchange = For(*b);
  exchange.mnu_import1Click();
  ASSERT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(informed.back(), "L2049");
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(FolderBytes(set), bytesBefore);  // nothing written where the set lies

  const int id = exchange.ImportedClientId();
  EXPECT_NE(id, 0);
  // After the import the client table stands on the new client.
  EXPECT_EQ(b->dm().Table("newclient_").Get("clientidno").AsInt(), id);
  EXPECT_NE(id, 10001);
  EXPECT_NE(id, 20001);
  // Reopened, so that the checks below look at what the import wrote to the files.
  b->Open();
  auto after = b->Clients();
  EXPECT_EQ(after[id], "Doe,Jane");
  // With the new client taken out the list must match the earlier one, so no local client was
  // changed or renumbered.
  after.erase(id);
  EXPECT_EQ(after, before);
  EXPECT_EQ(b->Sessions(20001), sessionsBefore);
  EXPECT_EQ(b->Sessions(id), want);
  // Taken after Open, which replaced the tables. The client is selected next, so that the table
  // shows that client's row.
  auto& email = b->dm().Table("p_email_");
  ASSERT_TRUE(b->Select(id));
  ASSERT_FALSE(email.IsEmpty());
  EXPECT_EQ(email.Get("email").AsString(), "jane@example.org");
}

TEST_F(ExchangeTest, SingleImportNamesTheMissingFileAndChangesNothing) {
  MakeA();
  const fs::path set = ExportDoe();
  b = std::make_unique<Database>(root / "B", true);
  struct Case {
    const char* removed;
    const char* message;
  } cases[] = {{"PatientData_Doe_Jane", "L2048 PatientData_Doe_Jane"}, {"Patient_Doe_Jane", "L2048 Patient_Doe_Jane"}};
  for (const Case& c : cases) {
    // The removals add up. In the second round both files are gone and the message names
    // Patient_Doe_Jane, so the client file is looked for before the session file.
    fs::remove(set / c.removed);
    dialogs.answers.push_back(set / "PatientEmail_Doe_Jane");
    For(*b).mnu_import1Click();
    EXPECT_EQ(informed.back(), c.message);
    EXPECT_TRUE(b->Clients().empty());
  }
  // A cancelled choice does nothing.
  const auto n = informed.size();
  For(*b).mnu_import1Click();
  EXPECT_EQ(informed.size(), n);
}

TEST_F(ExchangeTest, NamesThatClimbOutStayInsideTheChosenFolder) {
  a = std::make_unique<Database>(root / "A", true);
  a->AddClient(10001, "../../x", "..");
  a->AddClient(10002, "..", "");
  for (int id : {10001, 10002}) {
    a->Select(id);
    dialogs.answers.push_back(root / "out");
    For(*a).mnu_export1Click();
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  int sets = 0;
  // The search covers the whole test folder and not just out, so a set that climbed out would be
  // found.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().filename().string().rfind("Patient_", 0) == 0) {
      ++sets;
      // Two steps up from the file, past the set's own folder, must be the chosen folder.
      EXPECT_EQ(e.path().parent_path().parent_path(), root / "out") << e.path();
    }
  }
  // Two sets also show that the second odd name did not land on the first one's files.
  EXPECT_EQ(sets, 2);
}

// A: computer 3, with a client from another computer; B: a same-name client
// and one that differs only in case.
class DatabaseSetTest : public ExchangeTest {
 protected:
  void MakeComputer3() {
    a = std::make_unique<Database>(root / "A", true);
    a->tables->clock = store::EncodeDateTime(2024, 3, 5, 9, 0, 0);
    a->dm().context.featureSwitches[65] = true;
    a->dm().LoadTable("conflict_");
    auto& counters = a->dm().Table("counter_");
    counters.Insert();
    // This counter row holds the computer's number. With 3 in it the export keeps the clients
    // whose id divided by 10000 gives 3.
    counters["type_"] = 1000;
    counters["counter"] = 3;
    counters.Post();
    a->dm().SaveTable(counters);
    auto& conflict = a->dm().Table("conflict_");
    // The row for 30002 is an ordinary one. The row for 1001 is an old batch marker with the value
    // 7, which the export has to replace rather than add to.
    for (auto [id, v] : {std::pair{30002, 2}, std::pair{1001, 7}}) {
      conflict.Insert();
      conflict["clientidno"] = id;
      conflict["original_value"] = v;
      conflict.Post();
    }
    a->dm().SaveTable(conflict);
    // 40001 belongs to computer 4. The seeds are the last two digits of the id, so 30001 and 40001
    // both use 1 and 30002 uses 2.
    for (auto [id, last, first] :
         {std::tuple{30001, "Doe", "Jane"}, std::tuple{40001, "Other", "Pc"}, std::tuple{30002, "Roe", "Max"}}) {
      a->AddClient(id, last, first);
      a->Select(id);
      a->SaveSession(id % 100);
    }
  }
  fs::path ExportAll() {
    // Each saved session moved the clock on by a day, so it is set back to give the folder name a
    // known date.
    a->tables->clock = store::EncodeDateTime(2024, 3, 5, 9, 0, 0);
    dialogs.answers.push_back(root / "out");
    For(*a).mnu_exportallClick();
    EXPECT_TRUE(errors.empty()) << errors.front();
    fs::path set;
    // The export made the only folder in out, so whichever entry comes last is the set.
    for (const auto& e : fs::directory_iterator(root / "out")) set = e.path();
    return set;
  }
};

TEST_F(DatabaseSetTest, ExportWithComputerIdKeepsItsClientsAndMarksTheBatch) {
  MakeComputer3();
  const int batchBefore = a->Counter(1001);
  const fs::path set = ExportAll();
  // The name carries the computer number and ends in the date as day, month and year without
  // leading zeros.
  EXPECT_EQ(set.filename(), "L2110 3 L1 L2040 5-3-2024");
  EXPECT_EQ(dialogs.choices.back().preselected, a->folder / "exportimport");
  EXPECT_EQ(a->Counter(1001), batchBefore + 1);
  for (const char* t : {"newclient_", "clientdata_"}) {
    const auto ids = store::testing::ColumnOnDisk(set, t, "clientidno");
    EXPECT_FALSE(ids.empty()) << t;
    // Integer division: 30001 and 30002 give 3, while 40001 would give 4.
    for (const auto& id : ids) EXPECT_EQ(std::stoi(id) / 10000, 3) << t;
  }
  Dataset conflict(store::SchemaOf("conflict_").def);
  // No index, so the rows keep the order of the file and Last finds the row written last, which
  // must be the marker.
  conflict.SetIndexFieldNames("");
  store::TableFiles files;
  files.Load(conflict, set / "import_conflict_.cds", store::Access::ReadOnly);
  conflict.Last();
  EXPECT_EQ(conflict.Get("clientidno").AsInt(), 1001);
  EXPECT_EQ(conflict.Get("original_value").AsInt(), batchBefore + 1);
  int markers = 0;
  // Exactly one marker may remain, so the old one with the value 7 must be gone.
  for (conflict.First(); !conflict.Eof(); conflict.Next()) markers += conflict.Get("clientidno").AsInt() == 1001;
  EXPECT_EQ(markers, 1);
}

TEST_F(DatabaseSetTest, MergeSkipsSameNamesTakesNewIdsAndASecondMergeAddsNothing) {
  MakeComputer3();
  // Without the switch the export takes the client of the other computer as well, so three clients
  // are in the set.
  a->dm().context.featureSwitches[65] = false;
  const fs::path set = ExportAll();
  EXPECT_EQ(set.filename().string().substr(set.filename().string().size() - 8), "5-3-2024");
  const auto doe = a->Sessions(30001), roe = a->Sessions(30002), other = a->Sessions(40001);

  b = std::make_unique<Database>(root / "B", false);
  b->AddClient(20001, "Doe", "Jane");
  // Differs from the incoming Roe only in case. Names are compared exactly, so Roe is still added:
  // two local clients and two new ones make 4.
  b->AddClient(20002, "roe", "Max");
  dialogs.answers.push_back(set);
  For(*b).mnu_importallClick();
  ASSERT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(informed.back(), "L2049");
  auto clients = b->Clients();
  EXPECT_EQ(clients.size(), 4u);
  EXPECT_TRUE(b->Sessions(20001).empty());  // the same-name client was skipped with its sessions
  const int roeId = b->IdOf("Roe,Max"), otherId = b->IdOf("Other,Pc");
  ASSERT_NE(roeId, 0);
  ASSERT_NE(otherId, 0);
  EXPECT_NE(roeId, 30002);
  EXPECT_EQ(b->Sessions(roeId), roe);
  EXPECT_EQ(b->Sessions(otherId), other);
  // The target has a newdata_.cds after the merge exactly when the set brought one.
  EXPECT_TRUE(fs::exists(b->folder / "newdata_.cds") == fs::exists(set / "newdata_.cds"));

  // By now the three names of the set exist in B, so the second merge has nothing left to add.
  dialogs.answers.push_back(set);
  For(*b).mnu_importallClick();
  EXPECT_EQ(b->Clients(), clients);
}

TEST_F(ExchangeTest, MergeCopiesByFieldNameAndSkipsIdsInUse) {
  const fs::path set = root / "set";
  fs::create_directories(set);
  // The fields in another column order than this program writes them.
  Exec(set / "newclient_.cds",
       "CREATE TABLE newclient_ (firstname TEXT, dob REAL, accountno TEXT, notes TEXT, lastname TEXT, mi_new TEXT, "
       "postalcode TEXT, prov TEXT, city TEXT, address TEXT, otherphone TEXT, phonenumber TEXT, clientidno INTEGER);"
       "INSERT INTO newclient_ (firstname, lastname, city, phonenumber, accountno, clientidno) "
       "VALUES ('Ida', 'Moe', 'Town', '555', 'A7', 77)");
  Exec(set / "clientdata_.cds",
       "CREATE TABLE clientdata_ (sessdate_asfloat REAL, MRFlag INTEGER, patientdata BLOB, lserialno TEXT, "
       "rserialno TEXT, clientidno INTEGER, sessionname TEXT, sessiondate REAL);"
       "INSERT INTO clientdata_ (sessdate_asfloat, clientidno, sessionname, sessiondate, lserialno) "
       "VALUES (45000.5, 77, 'first', 45000.5, '12-3')");
  b = std::make_unique<Database>(root / "B", true);
  // Without its counter file the set is not merged, and the file is named.
  dialogs.answers.push_back(set);
  For(*b).mnu_importallClick();
  EXPECT_EQ(informed.back(), "L2048 counter_.cds");
  EXPECT_TRUE(b->Clients().empty());
  // An empty counter table is enough; the set only has to contain the file.
  Exec(set / "counter_.cds", "CREATE TABLE counter_ (type_ INTEGER, counter INTEGER)");

  auto& counters = b->dm().Table("counter_");
  counters.Insert();
  counters["type_"] = 0;
  // The counter stands at 4, so the next id would be 5. The local client added below already has
  // 5, so the merged client must get 6.
  counters["counter"] = 4;
  counters.Post();
  b->dm().SaveTable(counters);
  b->AddClient(5, "Local", "One");
  dialogs.answers.push_back(set);
  For(*b).mnu_importallClick();
  ASSERT_TRUE(errors.empty()) << errors.front();
  b->Open();
  ASSERT_TRUE(b->Select(6));
  auto& c = *b->tables->newclient;
  EXPECT_EQ(c.Get("lastname").AsString(), "Moe");
  EXPECT_EQ(c.Get("firstname").AsString(), "Ida");
  EXPECT_EQ(c.Get("city").AsString(), "Town");
  EXPECT_EQ(c.Get("phonenumber").AsString(), "555");
  EXPECT_EQ(c.Get("accountno").AsString(), "A7");
  auto& s = *b->tables->clientdata;
  ASSERT_EQ(s.RecordCount(), 1);
  EXPECT_EQ(s.Get("sessionname").AsString(), "first");
  EXPECT_EQ(s.Get("lserialno").AsString(), "12-3");
  EXPECT_DOUBLE_EQ(s.Get("sessdate_asfloat").AsFloat(), 45000.5);
}

// Each broken set is refused with the file named, before anything changes.
TEST_F(ExchangeTest, RefusedImportsNameTheFileAndLeaveTheDatabaseAsItWas) {
  MakeA();
  const fs::path good = ExportDoe();
  // Most changes break the file or one column. The last two on the client table break the count
  // instead: DELETE leaves no client and the INSERT leaves two, while a set must hold exactly one.
  // The long last name has 21 letters.
  struct Case {
    const char* file;
    const char* change;  // SQL on the file; "garbage" and "truncate" act on its bytes
    const char* named;   // besides the file
  } cases[] = {
      {"Patient_Doe_Jane", "garbage", ""},
      {"PatientData_Doe_Jane", "truncate", ""},
      {"Patient_Doe_Jane", "ALTER TABLE newclient_ RENAME TO other", "newclient_"},
      {"Patient_Doe_Jane", "ALTER TABLE newclient_ DROP COLUMN firstname", "firstname"},
      {"Patient_Doe_Jane", "UPDATE newclient_ SET dob = 'soon'", "dob"},
      {"Patient_Doe_Jane", "UPDATE newclient_ SET lastname = 'Abcdefghijklmnopqrstu'", "lastname"},
      {"PatientData_Doe_Jane", "UPDATE clientdata_ SET patientdata = zeroblob(1000)", "patientdata"},
      {"Patient_Doe_Jane", "DELETE FROM newclient_", ""},
      {"Patient_Doe_Jane", "INSERT INTO newclient_ SELECT * FROM newclient_", ""},
      {"PatientNewData_Doe_Jane", "UPDATE newdata_ SET value = 'x'", "value"},
  };
  b = std::make_unique<Database>(root / "B", true);
  b->AddClient(20001, "Smith", "Ann");
  b->Select(20001);
  b->SaveSession(5);
  b->Open();
  // Taken after the reopen, so that opening the database cannot be the cause of a later
  // difference.
  const auto files = FolderBytes(b->folder);
  const auto clients = b->Clients();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const fs::path set = root / "broken";
    // Each case starts from an untouched copy, so the damage does not add up.
    fs::remove_all(set);
    fs::copy(good, set);
    const fs::path target = set / c.file;
    if (std::string(c.change) == "garbage") {
      std::ofstream(target, std::ios::binary | std::ios::trunc) << "not a table file at all, only words";
    } else if (std::string(c.change) == "truncate") {
      fs::resize_file(target, fs::file_size(target) / 2);
    } else {
      Exec(target, c.change);
    }
    errors.clear();
    dialogs.answers.push_back(set / "Patient_Doe_Jane");
    For(*b).mnu_import1Click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.file), std::string::npos) << errors[0];
    // An empty name is found in any text, so those cases only check that the file is named.
    EXPECT_NE(errors[0].find(c.named), std::string::npos) << errors[0];
    EXPECT_EQ(b->Clients(), clients);
    EXPECT_EQ(FolderBytes(b->folder), files);
  }
  for (const auto& e : fs::directory_iterator(b->folder)) EXPECT_TRUE(IntegrityOk(e.path())) << e.path();
}

// A write that fails part-way through the import's one save imports nothing;
// the tables come back from the files, and the insert hooks work again.
TEST_F(ExchangeTest, AFailedWriteImportsNothingAndLeavesTheHooksWorking) {
  MakeA();
  const fs::path set = ExportDoe();
  dialogs.answers.push_back(root / "out");
  a->dm().context.now = [] { return store::EncodeDate(2024, 3, 5); };
  For(*a).mnu_exportallClick();
  // Both exports went to the same folder, so the whole-database set is the entry that is not the
  // single set.
  fs::path all;
  for (const auto& e : fs::directory_iterator(root / "out"))
    if (e.path() != set) all = e.path();
  ASSERT_FALSE(all.empty());

  using store::testing::FailingVfs;
  b = std::make_unique<Database>(root / "B", true, store::TableFiles::Options{FailingVfs::Name()});
  b->AddClient(20001, "Smith", "Ann");
  const auto clients = b->Clients();
  for (bool merge : {false, true}) {
    // Moves the point of failure through the save, from its first write onwards, for the single
    // import and then for the merge.
    for (int n = 0; n < 6; ++n) {
      SCOPED_TRACE(std::to_string(merge) + " write " + std::to_string(n));
      errors.clear();
      FailingVfs::FailAfter(n);
      dialogs.answers.push_back(merge ? all : set / "Patient_Doe_Jane");
      if (merge)
        For(*b).mnu_importallClick();
      else
        For(*b).mnu_import1Click();
      // Healed before the checks, because reopening the database needs working files.
      FailingVfs::Heal();
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(b->Clients(), clients);
      // An import that fails must still put these two flags back; left on, they would keep the
      // insert hooks from their work.
      EXPECT_FALSE(b->dm().bulkMaintenance);
      EXPECT_FALSE(b->dm().context.updatingControls);
      // The comparison before this looked at the tables in memory, the one after it looks at the
      // files.
      b->Open();
      EXPECT_EQ(b->Clients(), clients);
    }
  }
  // A new client still gets its id, account number and first session.
  auto& c = b->dm().Table("newclient_");
  c.Insert();
  EXPECT_FALSE(c.Get("clientidno").IsNull());
  EXPECT_FALSE(c.Get("accountno").IsNull());
  // Inserting a client also starts its first session, which is still waiting to be posted.
  EXPECT_EQ(b->dm().Table("clientdata_").State(), store::DatasetState::Insert);
}

}  // namespace
}  // namespace fitting::exchange
