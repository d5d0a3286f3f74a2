/*
 * Moves client records between databases as sets of table files, either one client or the whole
 * database. Exports write each file aside and rename it into place, so a half-written file never
 * carries the final name. Imports first read the foreign files into memory and check the sessions,
 * then append the rows under newly drawn client ids within one batch of saves, and reload the
 * client tables when a step fails. The menu handlers ask for a place, check that the required
 * files exist and report the outcome; the import functions they call do the work and pass failures
 * up as exceptions.
 */
#include "exchange.h"

#include <sqlite3.h>

#include <QFileDialog>
#include <QString>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "session_state.h"
#include "store/table_files.h"
#include "store/utilities.h"

namespace fitting::exchange {

namespace fs = std::filesystem;
using store::Access;
using store::Dataset;
using store::StoreError;
using store::TableDef;
using store::TableFiles;
using store::Value;

namespace {

constexpr int kClientIdCounter = 0;
constexpr int kComputerIdCounter = 1000;
// Besides naming a counter row, this number stands in clientidno of the row that carries the batch
// number in an exported conflict file.
constexpr int kExportBatchCounter = 1001;
// A client id divided by this gives the computer it was made on: 120045 / 10000 = 12.
constexpr int kClientsPerComputer = 10000;

// The table as this database keeps it (a brand may widen fields).
TableDef DefOf(Dataset& ds) { return TableDef{ds.TableName(), ds.Fields(), {}, {}}; }

// A second cursor on the same table, without an index. Rows posted through it belong to the table
// itself: the imports append here and then save the original dataset.
std::unique_ptr<Dataset> CursorOn(Dataset& table) {
  auto c = Dataset::CloneCursor(table, table.TableName() + "exchange");
  c->SetIndexFieldNames("");
  return c;
}

// Every stored field the target has, by name; fields the source lacks stay null.
void CopyByName(Dataset& from, Dataset& to) {
  for (const store::FieldDef& f : to.Fields()) {
    if (f.calculated) continue;
    const int i = from.FieldIndex(f.name);
    // Calculated fields are derived, not stored, so they are skipped on either side. The client id
    // is copied like any other field, which is why the imports set their own id after this call.
    if (i < 0 || from.Fields()[i].calculated) continue;
    to[f.name] = from.Get(f.name);
  }
}

// A file of the chosen set, read without changing it or anything beside it.
std::unique_ptr<Dataset> ReadForeign(const TableDef& def, const fs::path& file) {
  // Callers pass the receiving database's own definition, so the foreign rows arrive in the field
  // layout the later copy expects.
  auto ds = std::make_unique<Dataset>(def);
  ds->SetIndexFieldNames("");
  TableFiles files;
  files.Load(*ds, file, Access::ReadOnly);
  return ds;
}

std::vector<uint8_t> Bytes(const Value& v) {
  // Null and other non-text values become an empty byte list, so Text is not asked of them.
  if (!v.IsText()) return {};
  const std::string& t = v.Text();
  return {t.begin(), t.end()};
}

// Sessions whose stored value no layout fits are refused before anything is imported.
void CheckSessions(Dataset& sessions, const fs::path& file) {
  // The first bad row ends the check. Its error is wrapped with the file and field, and because
  // both imports call this before they insert anything, a refusal leaves the database as it was.
  for (sessions.First(); !sessions.Eof(); sessions.Next()) {
    try {
      CheckStoredSessionValue(Bytes(sessions.Get("patientdata")), sessions.Get("clientidno").AsString(),
                              sessions.Get("sessiondate").AsString());
    } catch (const std::exception& e) {
      throw StoreError("Table file " + file.string() + ": field 'patientdata': " + e.what());
    }
  }
}

struct Db {
  sqlite3* db = nullptr;
  // SQLite hands out a handle even when opening fails, and it still has to be closed; closing a
  // null handle does nothing.
  ~Db() { sqlite3_close_v2(db); }
};

// Runs a single statement, with the optional number bound to ?1. One step completes a DELETE or
// INSERT; a returned row also counts as success and is dropped. The statement is finalized before
// the result is judged, so the throw does not leak it.
void Exec(sqlite3* db, const std::string& sql, std::optional<int> arg = std::nullopt) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw StoreError(sqlite3_errmsg(db));
  if (arg) sqlite3_bind_int(st, 1, *arg);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw StoreError(sqlite3_errmsg(db));
}

// A consistent copy of a live table file (SQLite's backup), written aside and
// renamed into place; `edit` runs on the copy before it replaces the target.
void CopyTableFile(const fs::path& from, const fs::path& to, const std::function<void(sqlite3*)>& edit = {}) {
  // The temporary name lies beside the target, which keeps the final rename within one folder. A
  // leftover from an earlier run is removed first.
  const fs::path aside = fs::path(to).concat(".part");
  fs::remove(aside);
  try {
    // Both connections live inside the try block, so they are closed before the handler removes
    // the file or the rename below moves it.
    Db src, dst;
    if (sqlite3_open_v2(from.c_str(), &src.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw StoreError(sqlite3_errmsg(src.db));
    if (sqlite3_open_v2(aside.c_str(), &dst.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw StoreError(sqlite3_errmsg(dst.db));
    // Waits up to five seconds for a lock on the live file before giving up.
    sqlite3_busy_timeout(src.db, 5000);
    sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
    if (!b) throw StoreError(sqlite3_errmsg(dst.db));
    // -1 copies all pages in one step, so any result other than SQLITE_DONE means the copy is
    // incomplete.
    const int rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) throw StoreError(sqlite3_errstr(rc));
    if (edit) edit(dst.db);
  } catch (const StoreError& e) {
    fs::remove(aside);
    throw StoreError("Copy of " + from.string() + " to " + to.string() + ": " + e.what());
  }
  fs::rename(aside, to);
}

// A new table file holding the rows `fill` appends, written aside and renamed.
void WriteTableFile(const TableDef& def, const fs::path& file, const std::function<void(Dataset&)>& fill) {
  // An existing target stays untouched until the new file is filled and saved; a failure at any
  // step before that removes only the aside file and passes the exception on.
  const fs::path aside = fs::path(file).concat(".part");
  fs::remove(aside);
  try {
    TableFiles::CreateEmptyFile(def, aside);
    Dataset ds(def);
    TableFiles files;
    files.Load(ds, aside, Access::ReadWrite);
    fill(ds);
    files.Save(ds);
    // Ends the binding to the temporary name before the rename takes that name away.
    files.Release(ds);
  } catch (...) {
    fs::remove(aside);
    throw;
  }
  fs::rename(aside, file);
}

// Compares whole path components after resolving links and dots, and needs at least one component
// below the folder. For /a/b, the path /a/b/c passes, while /a/bc, /a/b itself and /a/b/../c do
// not.
bool Inside(const fs::path& folder, const fs::path& path) {
  const fs::path f = fs::weakly_canonical(folder), p = fs::weakly_canonical(path);
  auto [a, b] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return a == f.end() && b != p.end();
}

// Set while rows are added in bulk, cleared on every way out.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  // Puts back the earlier value instead of false, so a scope opened while the flag was already set
  // does not clear it too soon.
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// The receiving database's "newdata_" file, made when it has none, and taken
// away again when the import does not complete.
class NewDataTable {
 public:
  NewDataTable(store::Tdm& dm, bool needed) : dm_(dm) {
    if (!needed) return;
    const fs::path file = dm.UserDataPath / "newdata_.cds";
    if (!dm.TableFileExists("newdata_")) {
      TableFiles::CreateEmptyFile(DefOf(dm.Table("newdata_")), file);
      // Remembered only when the file was made here, so the destructor cannot delete one that
      // already existed.
      created_ = file;
    }
    if (!dm.Files().IsBound(dm.Table("newdata_"))) dm.LoadTable("newdata_");
  }
  // To be called after the batch is committed; from then on the destructor leaves the file in
  // place.
  void Keep() { created_.clear(); }
  ~NewDataTable() {
    if (created_.empty()) return;
    // The table lets go of the file before it is removed. The removal takes an error code because
    // a throw from a destructor during unwinding would end the program.
    dm_.Files().Release(dm_.Table("newdata_"));
    dm_.Table("newdata_").Close();
    std::error_code ec;
    fs::remove(created_, ec);
  }

 private:
  store::Tdm& dm_;
  fs::path created_;
};

// Drops what a failed import left pending in memory.
void ReloadClientTables(store::Tdm& dm) {
  // Reading the tables again replaces the rows in memory with those in the files. The counters are
  // included because drawing client ids changes them too.
  dm.LoadClientTables();
  dm.LoadTable("counter_");
}

// Draws numbers until one is unused: with 5 and 6 taken and the counter giving 5, 6, 7, the result
// is 7. The number is not added to the set here; the caller does that.
int NextFreeClientId(store::Tdm& dm, const std::set<int64_t>& taken) {
  int id = 0;
  do id = dm.NextCounter(kClientIdCounter);
  while (taken.count(id));
  return id;
}

}  // namespace

// Serves both as the folder name and as the ending of each file in it, so Smith and Ann give
// Smith_Ann and Patient_Smith_Ann. The import finds the set again by that ending.
std::string ClientSetName(const std::string& lastName, const std::string& firstName) {
  return store::SanitizeFileName(lastName) + "_" + store::SanitizeFileName(firstName);
}

std::string DatabaseSetFolderName(const std::function<std::string(int)>& label, std::optional<int> computerId,
                                  double today) {
  // Day and month are written without leading zeros, so day 5 of month 3 begins 5-3-. The computer
  // part is left out when no id is given.
  const store::CivilDate d = store::DecodeDate(today);
  std::string name;
  if (computerId) name = label(2110) + " " + std::to_string(*computerId) + " ";
  name += label(1) + " " + label(2040) + " " + std::to_string(d.day) + "-" + std::to_string(d.month) + "-" +
          std::to_string(d.year);
  // The labels are the program's own; only a separator in a translation could move the folder.
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// The text and message hooks may be left unset: a missing label gives empty text and a missing
// message hook shows nothing. The database and the dialogs have no such fallback.
std::string ClientExchange::Label(int id) const { return host_.label ? host_.label(id) : std::string(); }
void ClientExchange::Inform(const std::string& text) const {
  if (host_.inform) host_.inform(text);
}
void ClientExchange::Error(const std::string& text) const {
  if (host_.error) host_.error(text);
}
fs::path ClientExchange::ExportImportFolder() const { return host_.dm->UserDataPath / "exportimport"; }

// ---------------------------------------------------------------- one client

void ClientExchange::mnu_export1Click() {
  store::Tdm& dm = *host_.dm;
  Dataset& clients = dm.Table("newclient_");
  // The export takes the row newclient_ currently stands on, so an empty table leaves nothing to
  // do.
  if (clients.IsEmpty()) return;
  const std::string n = ClientSetName(clients.Get("lastname").AsString(), clients.Get("firstname").AsString());
  FolderChoice choice;
  choice.instruction = Label(2044);
  const auto chosen = host_.dialogs->ChooseFolder(choice);
  if (!chosen) return;
  try {
    const fs::path f = *chosen / n;
    // The names come from data, so the joined path is checked before any folder is created; one
    // that ends at or outside the chosen folder is refused.
    if (!Inside(*chosen, f)) throw StoreError("The client's name gives no folder inside " + chosen->string());
    fs::create_directories(f);
    const Value id = clients.Get("clientidno");
    // Makes a filler that copies this client's rows from a table. It walks a separate cursor and
    // so leaves the table's own position alone.
    auto rowsOf = [&](Dataset& table) {
      return [&table, id](Dataset& out) {
        auto c = CursorOn(table);
        for (c->First(); !c->Eof(); c->Next()) {
          if (c->Get("clientidno") != id) continue;
          out.Insert();
          CopyByName(*c, out);
          out.Post();
        }
      };
    };
    // Writes exactly one row, the number ImportClientSet insists on.
    WriteTableFile(DefOf(clients), f / ("Patient_" + n), [&](Dataset& out) {
      out.Insert();
      CopyByName(clients, out);
      out.Post();
    });
    WriteTableFile(DefOf(dm.Table("clientdata_")), f / ("PatientData_" + n), rowsOf(dm.Table("clientdata_")));
    if (dm.TableFileExists("newdata_")) {
      Dataset& newdata = dm.Table("newdata_");
      // This table may not have been loaded yet although its file exists, so it is opened on
      // demand.
      if (!newdata.Active()) dm.LoadTable(newdata);
      WriteTableFile(DefOf(newdata), f / ("PatientNewData_" + n), rowsOf(newdata));
    }
    WriteTableFile(DefOf(dm.Table("p_email_")), f / ("PatientEmail_" + n), [&](Dataset& out) {
      Dataset& email = dm.Table("p_email_");
      // Only the current p_email_ row is looked at. When it belongs to another client or there is
      // none, the file is still written but empty, and the import skips an empty one.
      if (email.Active() && !email.IsEmpty() && email.Get("clientidno") == id) {
        out.Insert();
        CopyByName(email, out);
        out.Post();
      }
    });
    Inform(Label(2047) + " " + f.string() + "/");
  } catch (const std::exception& e) {
    Error(e.what());
  }
}

void ClientExchange::mnu_import1Click() {
  const auto chosen = host_.dialogs->ChooseFile(Label(2050), "Patient*.*");
  if (!chosen) return;
  const std::string name = chosen->filename().string();
  const auto underscore = name.find('_');
  // Any file of the set may be picked: PatientData_Smith_Ann is cut after its first underscore to
  // Smith_Ann, from which the other names are rebuilt. A name without an underscore gives an empty
  // ending, and the check below then looks for the bare prefixes.
  const std::string n = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
  const fs::path d = chosen->parent_path();
  // Only these two files are required; new data and e-mail are taken when present.
  for (const char* part : {"Patient_", "PatientData_"}) {
    if (!fs::exists(d / (part + n))) {
      Inform(Label(2048) + " " + part + n);
      return;
    }
  }
  try {
    ImportClientSet(d, n);
  } catch (const std::exception& e) {
    Error(e.what());
    return;
  }
  if (host_.clientsChanged) host_.clientsChanged();
  Inform(Label(2049));
}

// Adds one foreign client as a new record under an id of this database and makes it current.
// Failures are thrown to the caller, after the tables have been reloaded if changes had begun.
void ClientExchange::ImportClientSet(const fs::path& d, const std::string& n) {
  store::Tdm& dm = *host_.dm;
  Dataset& clients = dm.Table("newclient_");
  Dataset& sessions = dm.Table("clientdata_");
  Dataset& emails = dm.Table("p_email_");

  // Every file is read and checked before the database changes.
  const fs::path clientFile = d / ("Patient_" + n);
  auto client = ReadForeign(DefOf(clients), clientFile);
  if (client->RecordCount() != 1)
    throw StoreError("Table file " + clientFile.string() + ": holds " + std::to_string(client->RecordCount()) +
                     " clients, not one");
  const fs::path sessionFile = d / ("PatientData_" + n);
  auto importedSessions = ReadForeign(DefOf(sessions), sessionFile);
  CheckSessions(*importedSessions, sessionFile);
  std::unique_ptr<Dataset> importedNewData, importedEmail;
  if (fs::exists(d / ("PatientNewData_" + n)))
    importedNewData = ReadForeign(DefOf(dm.Table("newdata_")), d / ("PatientNewData_" + n));
  if (fs::exists(d / ("PatientEmail_" + n))) importedEmail = ReadForeign(DefOf(emails), d / ("PatientEmail_" + n));

  FlagScope updating(dm.context.updatingControls);
  // Declared outside the try block, so on failure its cleanup runs after the handler has reloaded
  // the tables. Without rows to import, no file is made.
  NewDataTable newdata(dm, importedNewData && !importedNewData->IsEmpty());
  try {
    TableFiles::Batch batch(dm.Files());
    // The insert hooks give the client its id and account number, and start
    // a session row, which the imported sessions replace.
    clients.Insert();
    if (sessions.State() == store::DatasetState::Insert) sessions.Cancel();
    // Saved before the copy, which overwrites it. If the hook gave 30012 and the file holds
    // 120007, the copy writes 120007 and the next line restores 30012.
    const Value id = clients.Get("clientidno");
    CopyByName(*client, clients);
    clients["clientidno"] = id;
    clients.Post();

    // Imported sessions carry the foreign id, so each row is given the new one before it is
    // posted.
    auto sessionRows = CursorOn(sessions);
    for (importedSessions->First(); !importedSessions->Eof(); importedSessions->Next()) {
      sessionRows->Insert();
      CopyByName(*importedSessions, *sessionRows);
      (*sessionRows)["clientidno"] = id;
      sessionRows->Post();
    }
    if (importedNewData && !importedNewData->IsEmpty()) {
      Dataset& rows = dm.Table("newdata_");
      for (importedNewData->First(); !importedNewData->Eof(); importedNewData->Next()) {
        rows.Insert();
        CopyByName(*importedNewData, rows);
        rows["clientidno"] = id;
        rows.Post();
      }
      // Saved inside the condition because newdata_ need not have a file when the set brings no
      // rows for it.
      dm.SaveTable(rows);
    }
    if (importedEmail && !importedEmail->IsEmpty()) {
      auto emailRows = CursorOn(emails);
      // Takes the first row only, so a client receives at most one e-mail record.
      importedEmail->First();
      emailRows->Insert();
      CopyByName(*importedEmail, *emailRows);
      (*emailRows)["clientidno"] = id;
      emailRows->Post();
    }
    dm.SaveTable(clients);
    dm.SaveTable(sessions);
    dm.SaveTable(emails);
    dm.SaveTable("counter_");
    // Keep must follow Commit: if the commit throws, a newdata_ file made for this import is still
    // removed.
    batch.Commit();
    newdata.Keep();
    importedClientId_ = static_cast<int>(id.AsInt());
  } catch (...) {
    ReloadClientTables(dm);
    throw;
  }
  // The new client becomes the current one, in the order the list keeps.
  clients.Locate("clientidno", {importedClientId_});
  sessions.First();
}

// ---------------------------------------------------------------- whole database

void ClientExchange::mnu_exportallClick() {
  store::Tdm& dm = *host_.dm;
  const fs::path folder = ExportImportFolder();
  try {
    fs::create_directories(folder);
    std::optional<int> k;
    // k stays empty unless the switch is on and a computer id row exists. Without it the tables
    // are copied whole; with it only that computer's clients are exported.
    if (dm.context.Switch(65)) {
      Dataset& counters = dm.Table("counter_");
      auto c = CursorOn(counters);
      for (c->First(); !c->Eof(); c->Next())
        if (c->Get("type_").AsInt() == kComputerIdCounter) k = static_cast<int>(c->Get("counter").AsInt());
    }
    const auto chosen = host_.dialogs->ChooseFolder({.caption = Label(2044),
                                                     .instruction = Label(2046) + " " + folder.string(),
                                                     .root = folder,
                                                     .preselected = folder,
                                                     .offerNewFolder = true});
    if (!chosen) return;
    const fs::path f = *chosen / DatabaseSetFolderName(host_.label, k, dm.context.now());
    fs::create_directories(f);
    const fs::path& u = dm.UserDataPath;
    // Copied in both cases, since the import refuses a set without this file.
    CopyTableFile(u / "counter_.cds", f / "counter_.cds");
    std::vector<std::string> tables = {"newclient_", "clientdata_"};
    // CopyTableFile cannot open a source that does not exist, so the optional tables are listed
    // only when their files are there.
    for (const char* optional : {"newdata_", "p_email_"})
      if (fs::exists(u / (std::string(optional) + ".cds"))) tables.push_back(optional);
    if (!k) {
      for (const auto& t : tables) CopyTableFile(u / (t + ".cds"), f / (t + ".cds"));
    } else {
      if (host_.busy) host_.busy(true);
      // Ends the busy state on every way out of this branch, including a failed copy.
      struct Idle {
        const ExchangeHost& h;
        ~Idle() {
          if (h.busy) h.busy(false);
        }
      } idle{host_};
      // Only the clients made on this computer leave with the set.
      for (const auto& t : tables)
        CopyTableFile(u / (t + ".cds"), f / (t + ".cds"), [&](sqlite3* db) {
          // With k = 12, client 120045 divides to 12 and stays, while 130001 gives 13 and is
          // deleted. Null ids are named separately because comparing null with <> is not true in
          // SQL, and such rows would otherwise remain.
          Exec(db,
               "DELETE FROM \"" + t + "\" WHERE clientidno IS NULL OR clientidno / " +
                   std::to_string(kClientsPerComputer) + " <> ?1",
               *k);
        });
      // The copy below needs a source file, so an empty one is first made in the user's own
      // database.
      if (!fs::exists(u / "conflict_.cds"))
        TableFiles::CreateEmptyFile(DefOf(dm.Table("conflict_")), u / "conflict_.cds");
      const int batch = dm.NextCounter(kExportBatchCounter);
      CopyTableFile(u / "conflict_.cds", f / "import_conflict_.cds", [&](sqlite3* db) {
        // An older batch row is removed first, so the exported file holds one such row with the
        // new number. The edit runs on the copy, not on the live conflict_ table.
        Exec(db, "DELETE FROM conflict_ WHERE clientidno = ?1", kExportBatchCounter);
        Exec(db, "INSERT INTO conflict_ (clientidno, original_value) VALUES (1001, ?1)", batch);
      });
    }
    Inform(Label(2047) + " " + f.string());
  } catch (const std::exception& e) {
    Error(e.what());
  }
}

void ClientExchange::mnu_importallClick() {
  const fs::path folder = ExportImportFolder();
  FolderChoice choice;
  choice.caption = Label(2042);
  choice.instruction = Label(2045);
  // Preselected only when it exists, which is not so before the first whole export.
  if (fs::is_directory(folder)) choice.preselected = folder;
  const auto chosen = host_.dialogs->ChooseFolder(choice);
  if (!chosen) return;
  // The counter file only has to be present; MergeDatabaseSet does not read it.
  for (const char* file : {"newclient_.cds", "clientdata_.cds", "counter_.cds"}) {
    if (!fs::exists(*chosen / file)) {
      Inform(Label(2048) + " " + file);
      return;
    }
  }
  try {
    MergeDatabaseSet(*chosen);
  } catch (const std::exception& e) {
    Error(e.what());
    return;
  }
  if (host_.clientsChanged) host_.clientsChanged();
  Inform(Label(2049));
}

// Adds the clients whose exact pair of last and first name is not here yet, together with their
// sessions and new data. A client already known by name is skipped whole, so its local record and
// sessions stay unchanged.
void ClientExchange::MergeDatabaseSet(const fs::path& d) {
  store::Tdm& dm = *host_.dm;
  Dataset& clients = dm.Table("newclient_");
  Dataset& sessions = dm.Table("clientdata_");
  Dataset& newdata = dm.Table("newdata_");

  auto importedClients = ReadForeign(DefOf(clients), d / "newclient_.cds");
  auto importedSessions = ReadForeign(DefOf(sessions), d / "clientdata_.cds");
  CheckSessions(*importedSessions, d / "clientdata_.cds");
  std::unique_ptr<Dataset> importedNewData;
  if (fs::exists(d / "newdata_.cds")) importedNewData = ReadForeign(DefOf(newdata), d / "newdata_.cds");

  FlagScope suppress(dm.bulkMaintenance);
  NewDataTable localNewData(dm, importedNewData && !importedNewData->IsEmpty());
  try {
    TableFiles::Batch batch(dm.Files());
    auto localClients = CursorOn(clients);
    std::set<std::pair<std::string, std::string>> names;
    std::set<int64_t> ids;
    for (localClients->First(); !localClients->Eof(); localClients->Next()) {
      names.emplace(localClients->Get("lastname").AsString(), localClients->Get("firstname").AsString());
      ids.insert(localClients->Get("clientidno").AsInt());
    }
    auto localSessions = CursorOn(sessions);
    // Stays null when the set has no new data file; the later steps test it for that.
    std::unique_ptr<Dataset> localRows = importedNewData ? CursorOn(newdata) : nullptr;
    for (importedClients->First(); !importedClients->Eof(); importedClients->Next()) {
      std::pair<std::string, std::string> name{importedClients->Get("lastname").AsString(),
                                               importedClients->Get("firstname").AsString()};
      // insert reports false for a known pair and records a new one, so of two clients with the
      // same name within the set only the first is added.
      if (!names.insert(name).second) continue;
      const Value oldId = importedClients->Get("clientidno");
      const int newId = NextFreeClientId(dm, ids);
      // Reserves the number for the rest of the loop, so a later client cannot be given it again.
      ids.insert(newId);
      localClients->Insert();
      CopyByName(*importedClients, *localClients);
      (*localClients)["clientidno"] = newId;
      localClients->Post();
      auto appendRows = [&](Dataset& from, Dataset& to) {
        for (from.First(); !from.Eof(); from.Next()) {
          // The old id links the foreign rows to their client, so rows are matched by it and
          // rewritten to the new id as they are appended. The whole foreign table is walked again
          // for each added client.
          if (from.Get("clientidno") != oldId) continue;
          to.Insert();
          CopyByName(from, to);
          to["clientidno"] = newId;
          to.Post();
        }
      };
      appendRows(*importedSessions, *localSessions);
      if (localRows) appendRows(*importedNewData, *localRows);
    }
    dm.SaveTable(clients);
    dm.SaveTable(sessions);
    if (localRows) dm.SaveTable(newdata);
    dm.SaveTable("counter_");
    batch.Commit();
    localNewData.Keep();
  } catch (...) {
    ReloadClientTables(dm);
    throw;
  }
  // Runs after success as well, so the tables in memory are read afresh from the merged files. The
  // bulk flag is still set at this point.
  ReloadClientTables(dm);
}

// ---------------------------------------------------------------- dialogs

std::optional<fs::path> QtExchangeDialogs::ChooseFolder(const FolderChoice& choice) {
  // The instruction doubles as the title when no caption is given, as in the single-client export.
  QFileDialog dialog(nullptr, QString::fromStdString(choice.caption.empty() ? choice.instruction : choice.caption));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setLabelText(QFileDialog::LookIn, QString::fromStdString(choice.instruction));
  if (!choice.preselected.empty()) dialog.setDirectory(QString::fromStdString(choice.preselected.string()));
  dialog.setSizeGripEnabled(true);
  // A cancelled dialog gives no value, and the callers then return without a message.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return fs::path(dialog.selectedFiles().first().toStdString());
}

std::optional<fs::path> QtExchangeDialogs::ChooseFile(const std::string& title, const std::string& pattern) {
  const QString file =
      QFileDialog::getOpenFileName(nullptr, QString::fromStdString(title), QString(), QString::fromStdString(pattern));
  if (file.isEmpty()) return std::nullopt;
  return fs::path(file.toStdString());
}

}  // namespace fitting::exchange
