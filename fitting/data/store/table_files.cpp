/*
 * Moves table rows between memory and SQLite files, one table to a file. Load checks a file, reads
 * its rows with a hash of each and, for writing, binds the row store to a connection that files of
 * one group and folder share. Save writes pending rows through Commit, or leaves them to the
 * outermost Batch. Commit compares hashes with the file before writing and marks memory as saved
 * after the COMMIT. NextValue writes counters straight to the file; inside a batch its transaction
 * stays open in open_, while undo_ holds what a rollback restores.
 */
#include "store/table_files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "store/internal/row_store.h"

namespace fitting::store {

namespace fs = std::filesystem;
using internal::Row;
using internal::RowStore;

namespace {

std::string Quote(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The names decide how SQLite stores a value: INTEGER and SMALLINT give a column integer affinity,
// VARCHAR and TEXT text, DOUBLE real, BLOB none, and WORD, BOOLEAN, DATE and DATETIME numeric.
const char* SqlType(const FieldDef& f) {
  switch (f.type) {
    case FieldType::Integer: return "INTEGER";
    case FieldType::Smallint: return "SMALLINT";
    case FieldType::Word: return "WORD";
    case FieldType::Float: return "DOUBLE";
    case FieldType::Boolean: return "BOOLEAN";
    case FieldType::Date: return "DATE";
    case FieldType::DateTime: return "DATETIME";
    case FieldType::String: return "VARCHAR";
    case FieldType::Memo: return "TEXT";
    case FieldType::Blob: return "BLOB";
  }
  return "";
}

// Positions in def.fields of the fields a file keeps. For tsitem_ that is 0 to 6, as its field 7,
// english_name, is calculated. Select lists, bound parameters and row hashes all follow this
// order, so they must be built from the same list.
std::vector<int> StoredFields(const TableDef& def) {
  std::vector<int> out;
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (!def.fields[i].calculated) out.push_back(static_cast<int>(i));
  return out;
}

// Owns one prepared statement and turns SQLite's error codes into StoreError. Copying is barred
// because two owners would finalize the same statement. To run it again, call Reset before
// binding, since SQLite refuses to bind to a statement that has been stepped and not reset.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) throw StoreError(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() { return stmt_; }
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(sqlite3_errmsg(db_));
  }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Index counts from 1. Blob is tested before text because blob bytes are held as a text Value
  // and would otherwise be stored as UTF-8 text. SQLITE_TRANSIENT makes SQLite copy the bytes, so
  // the Value need not outlive the call.
  void Bind(int index, const Value& v, FieldType type) {
    int rc = SQLITE_OK;
    if (v.IsNull())
      rc = sqlite3_bind_null(stmt_, index);
    else if (type == FieldType::Blob)
      rc = sqlite3_bind_blob64(stmt_, index, v.Text().data(), v.Text().size(), SQLITE_TRANSIENT);
    else if (v.IsText())
      rc = sqlite3_bind_text64(stmt_, index, v.Text().data(), v.Text().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (v.IsFloat())
      rc = sqlite3_bind_double(stmt_, index, v.AsFloat());
    else
      rc = sqlite3_bind_int64(stmt_, index, v.AsInt());
    if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(db_));
  }
  void Bind(int index, std::string_view text) {
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
      throw StoreError(sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string what = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw StoreError(what);
  }
}

Value ColumnValue(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void* data = sqlite3_column_blob(stmt, col);
      const int n = sqlite3_column_bytes(stmt, col);
      return Value(std::string(static_cast<const char*>(data), static_cast<std::size_t>(n)));
    }
    default: return Value();
  }
}

// Folds the stored values, in field order, into one number that tells whether a row changed. The
// hash stays in memory and is not written to the file, so the native byte order of numbers does no
// harm.
std::uint64_t RowHash(const std::vector<Value>& values, const std::vector<int>& stored) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  for (int f : stored) {
    const Value& v = values[f];
    // The tag keeps apart values of different kinds, such as null, the integer 7 and the text "7";
    // the length mixed in below keeps "ab","c" apart from "a","bc".
    const char tag = v.IsNull() ? 'n' : v.IsText() ? 't' : v.IsFloat() ? 'f' : 'i';
    mix(&tag, 1);
    if (v.IsText()) {
      const std::uint64_t n = v.Text().size();
      mix(&n, sizeof n);
      mix(v.Text().data(), v.Text().size());
    } else if (v.IsFloat()) {
      const double d = v.AsFloat();
      mix(&d, sizeof d);
    } else if (!v.IsNull()) {
      const std::int64_t i = v.AsInt();
      mix(&i, sizeof i);
    }
  }
  return h;
}

// A table file holds our one table and nothing that could run or hide rows:
// no trigger, view or further table, no index but SQLite's own, and exactly
// the table's stored fields.
void CheckSchema(sqlite3* db, const std::string& schema, const TableDef& def) {
  bool table = false;
  {
    Statement objects(db, "SELECT type, name, tbl_name, ifnull(sql, '') FROM " + Quote(schema) + ".sqlite_schema");
    while (objects.Step()) {
      auto text = [&](int col) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(objects.get(), col));
        return std::string(t ? t : "");
      };
      const std::string type = text(0), name = text(1), owner = text(2), sql = text(3);
      if (type == "table" && SameName(name, def.name) && !StartsWith(sql, "CREATE VIRTUAL", true)) {
        table = true;
        continue;
      }
      if (type == "index" && SameName(owner, def.name) && name.starts_with("sqlite_autoindex_")) continue;
      throw StoreError("the file holds a " + type + " '" + name + "' besides table '" + def.name + "'");
    }
  }
  if (!table) throw StoreError("the file holds no table '" + def.name + "'");
  // table_xinfo also lists hidden and generated columns, which table_info leaves out, so the
  // comparison below sees them too.
  Statement info(db, "SELECT name FROM pragma_table_xinfo(?1, ?2)");
  info.Bind(1, def.name);
  info.Bind(2, schema);
  std::vector<std::string> columns;
  while (info.Step()) columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
  for (const int f : StoredFields(def)) {
    const std::string& name = def.fields[f].name;
    if (std::none_of(columns.begin(), columns.end(), [&](const std::string& c) { return SameName(c, name); }))
      throw StoreError("table '" + def.name + "' in the file has no field '" + name + "'");
  }
  for (const std::string& c : columns) {
    const auto& fields = def.fields;
    if (std::none_of(fields.begin(), fields.end(),
                     [&](const FieldDef& f) { return !f.calculated && SameName(f.name, c); }))
      throw StoreError("table '" + def.name + "' in the file has a field '" + c + "' of its own");
  }
}

// Column 0 is the rowid and stored field i is column i + 1, which RowAt counts on. For counter_ in
// main it gives SELECT rowid, "counter", "type_" FROM "main"."counter_".
std::string SelectStored(const std::string& schema, const TableDef& def) {
  std::string sql = "SELECT rowid";
  for (int f : StoredFields(def)) sql += ", " + Quote(def.fields[f].name);
  return sql + " FROM " + Quote(schema) + "." + Quote(def.name);
}

// The row as the statement stands on it, in the dataset's field order.
std::shared_ptr<Row> RowAt(sqlite3_stmt* stmt, const TableDef& def, const std::vector<int>& stored) {
  auto row = std::make_shared<Row>();
  row->rowid = sqlite3_column_int64(stmt, 0);
  row->values.assign(def.fields.size(), Value());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const FieldDef& f = def.fields[stored[i]];
    try {
      row->values[stored[i]] = ConvertForField(f, ColumnValue(stmt, static_cast<int>(i) + 1), def.name);
    } catch (const StoreError& e) {
      throw StoreError("row " + std::to_string(row->rowid) + ": " + e.what());
    }
  }
  // Hashed after conversion, because the values in memory, which Commit hashes once they are
  // written, are in that form too.
  row->fileHash = RowHash(row->values, stored);
  return row;
}

// Checks the file and its schema, then reads its rows in file order.
std::vector<std::shared_ptr<Row>> ReadRows(sqlite3* db, const std::string& schema, const TableDef& def) {
  {
    // Damage is looked for first, as the schema and row queries that follow read the same pages. A
    // sound file gives the single row "ok"; other text describes the first problem.
    Statement check(db, "PRAGMA " + Quote(schema) + ".quick_check");
    if (!check.Step()) throw StoreError("the file could not be checked");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (!text || std::string_view(text) != "ok")
      throw StoreError(std::string("the file is damaged: ") + (text ? text : ""));
  }
  CheckSchema(db, schema, def);
  const auto stored = StoredFields(def);
  Statement select(db, SelectStored(schema, def) + " ORDER BY rowid");
  std::vector<std::shared_ptr<Row>> rows;
  while (select.Step()) rows.push_back(RowAt(select.get(), def, stored));
  return rows;
}

// Read before SQLite opens the file: a file in write-ahead mode would have
// its log folded in, and so be written, by the mere opening.
void CheckHeader(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[100] = {};
  if (!in.read(header, sizeof header)) return;  // SQLite tells what is wrong
  if (std::string_view(header, 16) != std::string_view("SQLite format 3\0", 16)) return;
  // Bytes 18 and 19 are the write and read versions of the file format: 1 for a rollback journal,
  // 2 for write-ahead logging.
  if (header[18] == 2 || header[19] == 2)
    throw StoreError("the file is kept in write-ahead mode, which this program does not write");
}

// Both settings belong to the named schema, and SQLite will not change synchronous inside a
// transaction, so this must run outside one. With a rollback journal SQLite can commit several
// attached files as one unit, which write-ahead mode does not offer across a crash.
void SetDurable(sqlite3* db, const std::string& schema) {
  Exec(db, "PRAGMA " + Quote(schema) + ".journal_mode=DELETE");
  Exec(db, "PRAGMA " + Quote(schema) + ".synchronous=FULL");
}

// A rename lives in the folder's own data, so the folder is synced for the new name to last
// through a power cut. A failure is ignored: the file itself is already in place.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// ---------------------------------------------------------------- connections

struct TableFiles::Connection {
  sqlite3* db = nullptr;
  std::string key;  // group and folder, or the file of a table of its own
  int tables = 0;
  ~Connection() {
    if (db) sqlite3_close_v2(db);
  }
};

struct TableFiles::Binding {
  // Holding the store also keeps its address from being used again, and that address is the key of
  // bindings_.
  std::shared_ptr<RowStore> store;
  Connection* connection = nullptr;
  std::string schema;
  fs::path file;
};

// What one NextValue call in a batch changed in memory. RollBackOpen puts it back if the
// transaction does not reach its COMMIT.
struct TableFiles::Undo {
  std::shared_ptr<RowStore> store;
  std::shared_ptr<Row> row;
  bool added = false;
  std::vector<Value> values;  // the row before, unless added
  std::int64_t rowid = 0;
  bool dirty = false;
  std::uint64_t fileHash = 0;
};

TableFiles::TableFiles() : TableFiles(Options{}) {}
TableFiles::TableFiles(Options options) : options_(std::move(options)) {}

TableFiles::~TableFiles() {
  bindings_.clear();
  connections_.clear();
}

TableFiles::Binding* TableFiles::Find(const Dataset& ds) const {
  auto it = bindings_.find(ds.Store().get());
  return it == bindings_.end() ? nullptr : it->second.get();
}

bool TableFiles::IsBound(const Dataset& ds) const { return Find(ds) != nullptr; }

fs::path TableFiles::FileOf(const Dataset& ds) const {
  const Binding* b = Find(ds);
  return b ? b->file : fs::path();
}

namespace {
sqlite3* OpenDb(const fs::path& file, int flags, const std::string& vfs) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags, vfs.empty() ? nullptr : vfs.c_str());
  if (rc != SQLITE_OK) {
    std::string what = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw StoreError(what);
  }
  // Another program on the folder holds the write lock only for one save:
  // asking again often keeps the wait short and fair.
  sqlite3_busy_handler(
      db,
      [](void*, int tries) {
        // 10000 waits of at least 1 ms make some ten seconds; then SQLite reports the file as
        // busy, which comes out as a StoreError.
        if (tries >= 10000) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
      },
      nullptr);
  sqlite3_extended_result_codes(db, 1);
  // Any file may come from elsewhere: its schema runs no functions, views or
  // triggers, and SQLite's own tables cannot be written through it.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  if (flags & SQLITE_OPEN_READONLY) sqlite3_exec(db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr);
  return db;
}
}  // namespace

TableFiles::Connection& TableFiles::ConnectionFor(const fs::path& file, std::string_view group, std::string& schema) {
  // Group "clients" with a file in /data gives "clients|/data", shared by the group's files there.
  // Without a group the key is the file's own path, so the file gets a connection of its own.
  const std::string key = group.empty() ? fs::absolute(file).string()
                                        : std::string(group) + "|" + fs::absolute(file).parent_path().string();
  auto it = std::find_if(connections_.begin(), connections_.end(), [&](const auto& c) { return c->key == key; });
  if (it == connections_.end()) {
    auto c = std::make_unique<Connection>();
    c->key = key;
    c->db = OpenDb(file, SQLITE_OPEN_READWRITE, options_.vfs);
    schema = "main";
    connections_.push_back(std::move(c));
    return *connections_.back();
  }
  Connection& c = **it;
  schema = fs::path(file).stem().string();
  // No file joins a connection inside a transaction: the values a batch has
  // handed out so far are kept, on their own.
  if (open_ == &c) {
    Exec(c.db, "COMMIT");
    open_ = nullptr;
    undo_.clear();
  }
  // SQLite allows ten attached files by default. The clients group in the schemas has ten tables,
  // one as main and nine attached, so it leaves room for one more.
  Statement attach(c.db, "ATTACH DATABASE ?1 AS ?2");
  attach.Bind(1, file.string());
  attach.Bind(2, schema);
  attach.Step();
  return c;
}

// Reads the whole file into memory in one of three ways: read only, again through the binding it
// already has, or through a new binding. The rows go into a local list first, so a failure leaves
// the dataset's rows as they were, though an earlier binding may have been released.
void TableFiles::Load(Dataset& ds, const fs::path& file, Access access, std::string_view group) {
  const TableDef& def = ds.store_->def;
  auto fail = [&](const std::string& why) { return StoreError("Table file " + file.string() + ": " + why); };
  if (!fs::is_regular_file(file)) throw fail("not found");
  try {
    CheckHeader(file);
  } catch (const StoreError& e) {
    throw fail(e.what());
  }
  std::vector<std::shared_ptr<Row>> rows;

  if (access == Access::ReadOnly) {
    if (Binding* b = Find(ds)) Release(ds), (void)b;
    sqlite3* db = nullptr;
    try {
      db = OpenDb(file, SQLITE_OPEN_READONLY, options_.vfs);
      rows = ReadRows(db, "main", def);
    } catch (const StoreError& e) {
      sqlite3_close_v2(db);
      throw fail(e.what());
    }
    sqlite3_close_v2(db);
  } else if (Binding* b = Find(ds); b && fs::equivalent(b->file, file)) {
    try {
      rows = ReadRows(b->connection->db, b->schema, def);
    } catch (const StoreError& e) {
      throw fail(e.what());
    }
  } else {
    if (b) Release(ds);
    std::string schema;
    Connection* c = nullptr;
    try {
      c = &ConnectionFor(file, group, schema);
    } catch (const StoreError& e) {
      throw fail(e.what());
    }
    try {
      // Nothing is written to a file before it has passed every check.
      rows = ReadRows(c->db, schema, def);
      SetDurable(c->db, schema);
    } catch (const StoreError& e) {
      // "main" means ConnectionFor has just opened this connection for this file, and no binding
      // uses it, so it is dropped whole. Otherwise other tables share it and only this file is
      // detached.
      if (schema == "main") {
        connections_.erase(
            std::find_if(connections_.begin(), connections_.end(), [c](const auto& p) { return p.get() == c; }));
      } else {
        sqlite3_exec(c->db, ("DETACH DATABASE " + Quote(schema)).c_str(), nullptr, nullptr, nullptr);
      }
      throw fail(e.what());
    }
    ++c->tables;
    auto binding = std::make_unique<Binding>();
    binding->store = ds.store_;
    binding->connection = c;
    binding->schema = schema;
    binding->file = file;
    bindings_[ds.store_.get()] = std::move(binding);
  }
  ds.Cancel();
  ds.store_->Replace(std::move(rows));
  ds.state_ = DatasetState::Browse;
  ds.current_.reset();
  ds.viewStale_ = true;
  ds.First();
}

void TableFiles::Release(Dataset& ds) {
  auto it = bindings_.find(ds.store_.get());
  if (it == bindings_.end()) return;
  Connection* c = it->second->connection;
  const std::string schema = it->second->schema;
  // A table released inside a batch must leave the list, which holds plain pointers to bindings;
  // its pending rows are then not saved by that batch.
  batched_.erase(std::remove(batched_.begin(), batched_.end(), it->second.get()), batched_.end());
  bindings_.erase(it);
  // SQLite cannot detach main, so when the first file of a group is released before the others it
  // stays open until the last one goes.
  if (--c->tables == 0) {
    connections_.erase(
        std::find_if(connections_.begin(), connections_.end(), [c](const auto& p) { return p.get() == c; }));
  } else if (schema != "main") {
    sqlite3_exec(c->db, ("DETACH DATABASE " + Quote(schema)).c_str(), nullptr, nullptr, nullptr);
  }
}

void TableFiles::Save(Dataset& ds) {
  if (ds.State() == DatasetState::Edit || ds.State() == DatasetState::Insert) ds.Post();
  Binding* b = Find(ds);
  if (!b) throw StoreError("Table '" + ds.Name() + "' has no table file to save to");
  if (batchDepth_ > 0) {
    // Listed once however often Save is called. The rows are written as they stand when the
    // outermost batch commits, not as they were at this call.
    if (std::find(batched_.begin(), batched_.end(), b) == batched_.end()) batched_.push_back(b);
    return;
  }
  Commit({b});
}

namespace {

// A row the file no longer holds as it was read: another program changed or
// removed it since.
struct Stale {
  std::shared_ptr<RowStore> store;
  std::int64_t rowid;
  std::shared_ptr<Row> inFile;  // null: removed
};

// The rows this save would change or delete, checked against the file inside
// the write transaction; a row deleted by another program counts as deleted.
void FindStale(sqlite3* db, const std::string& schema, const std::shared_ptr<RowStore>& store,
               std::vector<Stale>& stale) {
  const TableDef& def = store->def;
  const auto stored = StoredFields(def);
  std::unique_ptr<Statement> read;
  auto fileRow = [&](std::int64_t rowid) -> std::shared_ptr<Row> {
    if (!read) read = std::make_unique<Statement>(db, SelectStored(schema, def) + " WHERE rowid = ?1");
    read->Bind(1, Value(static_cast<long long>(rowid)), FieldType::Integer);
    std::shared_ptr<Row> row;
    if (read->Step()) {
      try {
        row = RowAt(read->get(), def, stored);
      } catch (const StoreError&) {
        row = std::make_shared<Row>();  // a value we cannot read: changed, whatever it was
        row->rowid = rowid;
        row->values.assign(def.fields.size(), Value());
        row->fileHash = ~std::uint64_t{0};
      }
    }
    read->Reset();
    return row;
  };
  for (const auto& row : store->dirtyRows) {
    if (!row->dirty || row->rowid == 0) continue;
    auto now = fileRow(row->rowid);
    if (!now || now->fileHash != row->fileHash) stale.push_back({store, row->rowid, now});
  }
  for (const auto& gone : store->deleted) {
    auto now = fileRow(gone.rowid);
    // A missing row is no conflict here, unlike above: the delete it was meant for has already
    // happened.
    if (now && now->fileHash != gone.fileHash) stale.push_back({store, gone.rowid, now});
  }
}

// Drops the pending change of each stale row and takes the row as the file
// holds it.
void TakeFileRows(const std::vector<Stale>& stale) {
  // Three cases: a row in both places is overwritten in place, so pointers to it hold; one removed
  // from the file is removed here; one deleted here but changed in the file comes back.
  for (const Stale& s : stale) {
    RowStore& store = *s.store;
    auto it = std::find_if(store.rows.begin(), store.rows.end(), [&](const auto& r) { return r->rowid == s.rowid; });
    auto del = std::find_if(store.deleted.begin(), store.deleted.end(),
                            [&](const internal::DeletedRow& d) { return d.rowid == s.rowid; });
    if (del != store.deleted.end()) store.deleted.erase(del);
    if (it != store.rows.end()) {
      if (s.inFile) {
        (*it)->values = s.inFile->values;
        (*it)->fileHash = s.inFile->fileHash;
        (*it)->dirty = false;
      } else {
        (*it)->dirty = false;
        store.rows.erase(it);
      }
    } else if (s.inFile) {
      s.inFile->seq = store.nextSeq++;
      store.rows.push_back(s.inFile);
    }
    store.Changed();
  }
}

}  // namespace

// Writes the pending rows of the given tables in one transaction: all of them or none. With an
// empty list it just ends the transaction NextValue opened in a batch that saved no rows.
void TableFiles::Commit(const std::vector<Binding*>& bindings) {
  if (bindings.empty()) {
    if (open_) {
      try {
        Exec(open_->db, "COMMIT");
      } catch (const StoreError&) {
        RollBackOpen();
        throw;
      }
      open_ = nullptr;
      undo_.clear();
    }
    return;
  }
  Connection* c = bindings.front()->connection;
  for (const Binding* b : bindings)
    if (b->connection != c)
      throw StoreError("Tables '" + bindings.front()->store->def.name + "' and '" + b->store->def.name +
                       "' cannot be saved in one batch");
  // Row ids are held back here until COMMIT has succeeded, so after a failed write new rows still
  // have rowid 0 and count as not in the file.
  struct Written {
    std::shared_ptr<Row> row;
    std::int64_t rowid;
    const TableDef* def;
  };
  std::vector<Written> written;
  std::vector<Stale> stale;
  std::string files;
  for (const Binding* b : bindings) files += (files.empty() ? "" : ", ") + b->file.string();
  try {
    if (open_ && open_ != c) {
      Exec(open_->db, "COMMIT");
      open_ = nullptr;
      undo_.clear();
    }
    // IMMEDIATE takes the write lock now, so no other program can change a row between the check
    // in FindStale and the write. When NextValue has already opened the batch's transaction, this
    // save joins it.
    if (!open_) Exec(c->db, "BEGIN IMMEDIATE");
    try {
      for (const Binding* b : bindings) FindStale(c->db, b->schema, b->store, stale);
      // Leaves by way of the rollback below. The message is not used, as stale rows make the outer
      // handler raise StoreConflict.
      if (!stale.empty()) throw StoreError("");
      for (const Binding* b : bindings) {
        const TableDef& def = b->store->def;
        const auto stored = StoredFields(def);
        const std::string table = Quote(b->schema) + "." + Quote(def.name);
        // Deletes come before inserts, so that a unique value held by a removed row is free for a
        // new one. A row already gone from the file deletes nothing and is accepted.
        if (!b->store->deleted.empty()) {
          Statement del(c->db, "DELETE FROM " + table + " WHERE rowid = ?1");
          for (const auto& gone : b->store->deleted) {
            del.Bind(1, Value(static_cast<long long>(gone.rowid)), FieldType::Integer);
            del.Step();
            del.Reset();
          }
        }
        // For counter_ these become: cols "counter", "type_"; marks ?1, ?2; sets "counter" = ?1,
        // "type_" = ?2. The rowid of an update is then ?3, one past the stored fields.
        std::string cols, marks, sets;
        for (std::size_t i = 0; i < stored.size(); ++i) {
          const std::string name = Quote(def.fields[stored[i]].name);
          cols += (i ? ", " : "") + name;
          marks += (i ? ", ?" : "?") + std::to_string(i + 1);
          sets += (i ? ", " : "") + name + " = ?" + std::to_string(i + 1);
        }
        std::unique_ptr<Statement> insert, update;
        for (const auto& row : b->store->dirtyRows) {
          if (!row->dirty) continue;
          Statement* s;
          if (row->rowid == 0) {
            if (!insert)
              insert =
                  std::make_unique<Statement>(c->db, "INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")");
            s = insert.get();
          } else {
            if (!update)
              update = std::make_unique<Statement>(
                  c->db, "UPDATE " + table + " SET " + sets + " WHERE rowid = ?" + std::to_string(stored.size() + 1));
            s = update.get();
            s->Bind(static_cast<int>(stored.size()) + 1, Value(static_cast<long long>(row->rowid)), FieldType::Integer);
          }
          for (std::size_t i = 0; i < stored.size(); ++i)
            s->Bind(static_cast<int>(i) + 1, row->values[stored[i]], def.fields[stored[i]].type);
          s->Step();
          if (sqlite3_changes(c->db) != 1)
            throw StoreError("row " + std::to_string(row->rowid) + " of table '" + def.name + "' was not written");
          written.push_back({row, row->rowid == 0 ? sqlite3_last_insert_rowid(c->db) : row->rowid, &def});
          s->Reset();
        }
      }
      Exec(c->db, "COMMIT");
      open_ = nullptr;
      undo_.clear();
    } catch (...) {
      // A transaction begun by this save is not recorded in open_, so RollBackOpen would pass it
      // by; it is rolled back here.
      if (!sqlite3_get_autocommit(c->db)) sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
      RollBackOpen();
      throw;
    }
  } catch (const StoreError& e) {
    RollBackOpen();
    if (!stale.empty()) {
      // Comes after the rollback, so the undo records cannot overwrite the rows taken from the
      // file.
      TakeFileRows(stale);
      std::string tables;
      for (const Stale& st : stale)
        if (tables.find("'" + st.store->def.name + "'") == std::string::npos)
          tables += (tables.empty() ? "'" : ", '") + st.store->def.name + "'";
      throw StoreConflict("Saving " + files + " failed: " + std::to_string(stale.size()) + " row(s) of table " +
                          tables +
                          " were changed by another program since they were read. They have been read again; "
                          "make the change again.");
    }
    throw StoreError("Saving " + files + " failed: " + e.what());
  }
  // The file has the rows now. New rows get their rowid, and each written row gets a hash of its
  // values, which the next save compares with the file.
  for (auto& w : written) {
    w.row->rowid = w.rowid;
    w.row->fileHash = RowHash(w.row->values, StoredFields(*w.def));
  }
  for (Binding* b : bindings) {
    // Flags are cleared along with the list: MarkDirty skips a row whose flag is set, so one left
    // over would not be listed again.
    for (auto& row : b->store->dirtyRows) row->dirty = false;
    b->store->dirtyRows.clear();
    b->store->deleted.clear();
  }
}

void TableFiles::RollBackOpen() {
  if (!open_) return;
  // SQLite rolls back by itself after some errors, such as a full disk; ROLLBACK would then fail,
  // so autocommit is asked first.
  if (!sqlite3_get_autocommit(open_->db)) sqlite3_exec(open_->db, "ROLLBACK", nullptr, nullptr, nullptr);
  // Newest first, so a row changed twice ends with its oldest values: a counter at 5 that gave out
  // 6 and 7 goes from 7 to 6 to 5.
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    RowStore& store = *it->store;
    if (it->added) {
      store.rows.erase(std::remove(store.rows.begin(), store.rows.end(), it->row), store.rows.end());
    } else {
      it->row->values = it->values;
      it->row->rowid = it->rowid;
      it->row->dirty = it->dirty;
      it->row->fileHash = it->fileHash;
    }
    store.Changed();
  }
  undo_.clear();
  open_ = nullptr;
}

// Adds one to the counter in the row where keyField equals key, or makes that row, and returns the
// new number. The file is read and updated under the write lock, so another program cannot take
// the same number in between.
std::int64_t TableFiles::NextValue(Dataset& ds, std::string_view keyField, const Value& key,
                                   std::string_view valueField) {
  Binding* b = Find(ds);
  if (!b) throw StoreError("Table '" + ds.Name() + "' has no table file");
  RowStore& store = *b->store;
  const TableDef& def = store.def;
  const int k = store.FieldIndex(keyField), v = store.FieldIndex(valueField);
  if (k < 0 || v < 0)
    throw StoreError("Table '" + def.name + "' has no field '" + std::string(k < 0 ? keyField : valueField) + "'");
  const auto stored = StoredFields(def);
  Connection* c = b->connection;
  sqlite3* db = c->db;
  const std::string table = Quote(b->schema) + "." + Quote(def.name);
  auto mine = std::find_if(store.rows.begin(), store.rows.end(),
                           [&](const auto& r) { return CompareValues(r->values[k], key, false) == 0; });
  // Inside a batch the value commits with the batch's rows.
  const bool withBatch = batchDepth_ > 0 && (!open_ || open_ == c);
  std::int64_t next = 0, rowid = 0;
  try {
    // The first call in a batch begins the transaction and later ones join it. Outside a batch, or
    // when the batch's transaction is on another connection, the value is committed by itself.
    if (!withBatch || !open_) Exec(db, "BEGIN IMMEDIATE");
    if (withBatch) open_ = c;
    std::int64_t inFile = 0;
    {
      Statement find(db, "SELECT rowid, " + Quote(def.fields[v].name) + " FROM " + table + " WHERE " +
                             Quote(def.fields[k].name) + " = ?1 ORDER BY rowid LIMIT 1");
      find.Bind(1, key, def.fields[k].type);
      if (find.Step()) {
        rowid = sqlite3_column_int64(find.get(), 0);
        inFile = sqlite3_column_int64(find.get(), 1);
      }
    }
    // A value handed out here but not saved yet counts too.
    const std::int64_t inMemory = mine != store.rows.end() ? (*mine)->values[v].AsInt() : 0;
    // With 7 in the file and 9 in memory the result is 10; with neither it is 1. A null in the
    // file reads as 0.
    next = std::max(inFile, inMemory) + 1;
    if (rowid != 0) {
      Statement update(db, "UPDATE " + table + " SET " + Quote(def.fields[v].name) + " = ?1 WHERE rowid = ?2");
      update.Bind(1, Value(static_cast<long long>(next)), FieldType::Integer);
      update.Bind(2, Value(static_cast<long long>(rowid)), FieldType::Integer);
      update.Step();
    } else {
      Statement insert(db, "INSERT INTO " + table + " (" + Quote(def.fields[k].name) + ", " +
                               Quote(def.fields[v].name) + ") VALUES (?1, ?2)");
      insert.Bind(1, key, def.fields[k].type);
      insert.Bind(2, Value(static_cast<long long>(next)), FieldType::Integer);
      insert.Step();
      rowid = sqlite3_last_insert_rowid(db);
    }
    if (!withBatch) Exec(db, "COMMIT");
  } catch (const StoreError& e) {
    if (withBatch) {
      RollBackOpen();
    } else if (!sqlite3_get_autocommit(db)) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    throw StoreError("Saving " + b->file.string() + " failed: " + e.what());
  }
  std::shared_ptr<Row> row;
  if (mine != store.rows.end()) {
    row = *mine;
    if (withBatch) undo_.push_back({b->store, row, false, row->values, row->rowid, row->dirty, row->fileHash});
  } else {
    row = std::make_shared<Row>();
    row->values.assign(def.fields.size(), Value());
    row->seq = store.nextSeq++;
    store.rows.push_back(row);
    if (withBatch) undo_.push_back({b->store, row, true, {}, 0, false, 0});
  }
  row->values[k] = key;
  row->values[v] = Value(static_cast<long long>(next));
  row->rowid = rowid;
  row->dirty = false;
  row->fileHash = RowHash(row->values, stored);
  store.Changed();
  return next;
}

// Builds the file under a temporary name in the same folder and renames it when complete, so a
// half-made table file does not appear under the real name. On failure the temporary file is
// removed and the cause is raised as StoreError.
void TableFiles::CreateEmptyFile(const TableDef& def, const fs::path& file) {
  if (fs::exists(file)) throw StoreError("Table file " + file.string() + ": already exists");
  std::random_device rd;
  const fs::path aside = file.string() + ".new" + std::to_string(rd());
  sqlite3* db = nullptr;
  try {
    db = OpenDb(aside, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, {});
    SetDurable(db, "main");
    std::string sql = "CREATE TABLE " + Quote(def.name) + " (";
    bool first = true;
    for (int f : StoredFields(def)) {
      const FieldDef& fd = def.fields[f];
      sql += (first ? "" : ", ") + Quote(fd.name) + " " + SqlType(fd);
      if (fd.type == FieldType::String) sql += "(" + std::to_string(fd.size) + ")";
      first = false;
    }
    Exec(db, sql + ")");
    sqlite3_close_v2(db);
    db = nullptr;
    fs::rename(aside, file);
    SyncFolder(file.has_parent_path() ? file.parent_path() : fs::path("."));
  } catch (const std::exception& e) {
    if (db) sqlite3_close_v2(db);
    std::error_code ignored;
    fs::remove(aside, ignored);
    throw StoreError("Table file " + file.string() + ": " + e.what());
  }
}

// ---------------------------------------------------------------- batches

TableFiles::Batch::Batch(TableFiles& files) : files_(files), outer_(files.batchDepth_ == 0) { ++files_.batchDepth_; }

TableFiles::Batch::~Batch() {
  if (!done_) {
    --files_.batchDepth_;
    if (outer_) {
      files_.batched_.clear();  // the changes stay pending in memory
      files_.RollBackOpen();    // values handed out in the batch go back
    }
  }
}

void TableFiles::Batch::Commit() {
  if (done_) return;
  // Set before anything can throw, so the destructor does not lower the depth a second time.
  done_ = true;
  --files_.batchDepth_;
  if (!outer_) return;
  std::vector<Binding*> pending;
  // Takes the list away first, so batched_ is empty even if Commit throws. An empty list still has
  // to be passed on: it ends the transaction of values handed out in the batch.
  pending.swap(files_.batched_);
  files_.Commit(pending);
}

}  // namespace fitting::store
