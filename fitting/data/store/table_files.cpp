#include "store/table_files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <random>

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

std::vector<int> StoredFields(const TableDef& def) {
  std::vector<int> out;
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (!def.fields[i].calculated) out.push_back(static_cast<int>(i));
  return out;
}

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

// Checks that the schema holds the table with every stored field, then reads
// its rows in file order.
std::vector<std::shared_ptr<Row>> ReadRows(sqlite3* db, const std::string& schema, const TableDef& def) {
  {
    Statement check(db, "PRAGMA " + Quote(schema) + ".quick_check");
    if (!check.Step()) throw StoreError("the file could not be checked");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (!text || std::string_view(text) != "ok")
      throw StoreError(std::string("the file is damaged: ") + (text ? text : ""));
  }
  std::vector<std::string> columns;
  {
    Statement info(db, "SELECT name FROM pragma_table_info(?1, ?2)");
    info.Bind(1, def.name);
    info.Bind(2, schema);
    while (info.Step()) columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
  }
  if (columns.empty()) throw StoreError("the file holds no table '" + def.name + "'");
  const auto stored = StoredFields(def);
  std::string sql = "SELECT rowid";
  for (int f : stored) {
    const std::string& name = def.fields[f].name;
    if (std::none_of(columns.begin(), columns.end(), [&](const std::string& c) { return SameName(c, name); }))
      throw StoreError("table '" + def.name + "' in the file has no field '" + name + "'");
    sql += ", " + Quote(name);
  }
  sql += " FROM " + Quote(schema) + "." + Quote(def.name) + " ORDER BY rowid";
  Statement select(db, sql);
  std::vector<std::shared_ptr<Row>> rows;
  while (select.Step()) {
    auto row = std::make_shared<Row>();
    row->rowid = sqlite3_column_int64(select.get(), 0);
    row->values.assign(def.fields.size(), Value());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const FieldDef& f = def.fields[stored[i]];
      try {
        row->values[stored[i]] = ConvertForField(f, ColumnValue(select.get(), static_cast<int>(i) + 1), def.name);
      } catch (const StoreError& e) {
        throw StoreError("row " + std::to_string(row->rowid) + ": " + e.what());
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void SetDurable(sqlite3* db, const std::string& schema) {
  Exec(db, "PRAGMA " + Quote(schema) + ".journal_mode=DELETE");
  Exec(db, "PRAGMA " + Quote(schema) + ".synchronous=FULL");
}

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
  std::shared_ptr<RowStore> store;
  Connection* connection = nullptr;
  std::string schema;
  fs::path file;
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
  sqlite3_busy_timeout(db, 5000);
  sqlite3_extended_result_codes(db, 1);
  // A file opened only to be read may come from anywhere: its schema runs no
  // functions, views and triggers, and it cannot be written through.
  if (flags & SQLITE_OPEN_READONLY) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_exec(db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr);
  }
  return db;
}
}  // namespace

TableFiles::Connection& TableFiles::ConnectionFor(const fs::path& file, std::string_view group, std::string& schema) {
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
  Statement attach(c.db, "ATTACH DATABASE ?1 AS ?2");
  attach.Bind(1, file.string());
  attach.Bind(2, schema);
  attach.Step();
  return c;
}

void TableFiles::Load(Dataset& ds, const fs::path& file, Access access, std::string_view group) {
  const TableDef& def = ds.store_->def;
  auto fail = [&](const std::string& why) { return StoreError("Table file " + file.string() + ": " + why); };
  if (!fs::is_regular_file(file)) throw fail("not found");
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
      SetDurable(c->db, schema);
      rows = ReadRows(c->db, schema, def);
    } catch (const StoreError& e) {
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
  batched_.erase(std::remove(batched_.begin(), batched_.end(), it->second.get()), batched_.end());
  bindings_.erase(it);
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
    if (std::find(batched_.begin(), batched_.end(), b) == batched_.end()) batched_.push_back(b);
    return;
  }
  Commit({b});
}

void TableFiles::Commit(const std::vector<Binding*>& bindings) {
  if (bindings.empty()) return;
  Connection* c = bindings.front()->connection;
  for (const Binding* b : bindings)
    if (b->connection != c)
      throw StoreError("Tables '" + bindings.front()->store->def.name + "' and '" + b->store->def.name +
                       "' cannot be saved in one batch");
  struct Inserted {
    std::shared_ptr<Row> row;
    std::int64_t rowid;
  };
  std::vector<Inserted> inserted;
  std::string files;
  for (const Binding* b : bindings) files += (files.empty() ? "" : ", ") + b->file.string();
  try {
    Exec(c->db, "BEGIN IMMEDIATE");
    try {
      for (const Binding* b : bindings) {
        const TableDef& def = b->store->def;
        const auto stored = StoredFields(def);
        const std::string table = Quote(b->schema) + "." + Quote(def.name);
        if (!b->store->deleted.empty()) {
          Statement del(c->db, "DELETE FROM " + table + " WHERE rowid = ?1");
          for (std::int64_t id : b->store->deleted) {
            del.Bind(1, Value(static_cast<long long>(id)), FieldType::Integer);
            del.Step();
            del.Reset();
          }
        }
        std::string cols, marks, sets;
        for (std::size_t i = 0; i < stored.size(); ++i) {
          const std::string name = Quote(def.fields[stored[i]].name);
          cols += (i ? ", " : "") + name;
          marks += (i ? ", ?" : "?") + std::to_string(i + 1);
          sets += (i ? ", " : "") + name + " = ?" + std::to_string(i + 1);
        }
        std::unique_ptr<Statement> insert, update;
        for (const auto& row : b->store->rows) {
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
          if (row->rowid == 0) inserted.push_back({row, sqlite3_last_insert_rowid(c->db)});
          s->Reset();
        }
      }
      Exec(c->db, "COMMIT");
    } catch (...) {
      if (!sqlite3_get_autocommit(c->db)) sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const StoreError& e) {
    throw StoreError("Saving " + files + " failed: " + e.what());
  }
  for (auto& i : inserted) i.row->rowid = i.rowid;
  for (Binding* b : bindings) {
    for (auto& row : b->store->rows) row->dirty = false;
    b->store->deleted.clear();
  }
}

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
    if (outer_) files_.batched_.clear();  // the changes stay pending in memory
  }
}

void TableFiles::Batch::Commit() {
  if (done_) return;
  done_ = true;
  --files_.batchDepth_;
  if (!outer_) return;
  std::vector<Binding*> pending;
  pending.swap(files_.batched_);
  files_.Commit(pending);
}

}  // namespace fitting::store
