// An in-memory table with cursors: typed nullable fields, named indexes,
// ranges, filters, master-detail links, clones and the edit cycle. Table files
// (table_files.h) load and save the rows; a dataset never touches a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/value.h"

namespace fitting::store {

namespace internal {
struct Row;
struct RowStore;
}  // namespace internal

struct IndexDef {
  std::string name;
  std::string fields;      // "a;b"
  std::string descFields;  // fields of `fields` ordered descending
  bool caseBlind = false;
};

struct TableDef {
  std::string name;
  std::vector<FieldDef> fields;
  std::vector<IndexDef> indexes;
  std::string key;  // the index name or field names the table starts in
};

enum class DatasetState { Inactive, Browse, Edit, Insert, CalcFields };

struct LocateOptions {
  bool caseBlind = false;
  bool partialKey = false;  // texts match when the row's text starts with the value
};

class Dataset;

// One row of a table, read by filters.
class RecordView {
 public:
  RecordView(const internal::RowStore& store, const internal::Row& row) : store_(store), row_(row) {}
  Value Get(std::string_view field) const;
  const Value& Get(int fieldIndex) const;

 private:
  const internal::RowStore& store_;
  const internal::Row& row_;
};

// A field of the dataset's active record.
class Field {
 public:
  Field(Dataset& ds, int index) : ds_(&ds), index_(index) {}
  const FieldDef& Def() const;
  bool IsNull() const { return Get().IsNull(); }
  std::int64_t AsInteger() const { return Get().AsInt(); }
  double AsFloat() const { return Get().AsFloat(); }
  bool AsBoolean() const { return Get().AsBool(); }
  std::string AsString() const { return Get().AsString(); }
  Value Get() const;
  void Set(const Value& v);
  void Clear() { Set(Value()); }
  Field& operator=(const Value& v) {
    Set(v);
    return *this;
  }

 private:
  Dataset* ds_;
  int index_;
};

class Dataset {
 public:
  using Hook = std::function<void(Dataset&)>;
  using Filter = std::function<bool(const RecordView&)>;

  explicit Dataset(TableDef def);
  ~Dataset();
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  // A second cursor on the same rows: its own index, range, filter, link and
  // position; no hooks. Rows posted through either are seen by both.
  static std::unique_ptr<Dataset> CloneCursor(Dataset& source, std::string name);

  const std::string& Name() const { return name_; }
  // The table the rows belong to (a clone's source table).
  const std::string& TableName() const;
  int Tag = 0;  // 1 user table, 0 reference or in-memory table

  const std::vector<FieldDef>& Fields() const;
  int FieldIndex(std::string_view name) const;  // -1 when the table has no such field
  Field FieldByName(std::string_view name);
  Field operator[](std::string_view name) { return FieldByName(name); }
  Value Get(std::string_view name) { return FieldByName(name).Get(); }
  void Set(std::string_view name, const Value& v) { FieldByName(name).Set(v); }
  // Widens or narrows a String field; only while the table holds no rows.
  void SetFieldSize(std::string_view name, int size);

  // An empty, open table; Close drops every row.
  void CreateDataSet();
  void Close();
  bool Active() const;
  DatasetState State() const { return state_; }

  // Indexes: a named one of the table, or ad hoc field names (ascending,
  // case-sensitive). Changing the order cancels a range.
  void AddIndex(IndexDef def);
  void SetIndexName(std::string_view name);
  void SetIndexFieldNames(std::string_view names);
  const std::string& IndexName() const { return indexName_; }
  const std::string& IndexFieldNames() const { return indexFields_; }

  // Navigation over the rows the cursor shows (order, range, filter, link).
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof();
  bool Bof();
  bool IsEmpty();
  int RecordCount();
  int RecNo();  // 1-based; 0 when empty
  // To a row by its 1-based number (clamped), as a grid reads its rows.
  void MoveTo(int recNo);

  // Seeks on the fields of the current order: an exact key (leading fields
  // only when fewer values are given), or the first row at or after it.
  bool FindKey(const std::vector<Value>& key);
  void FindNearest(const std::vector<Value>& key);
  bool Locate(std::string_view fields, const std::vector<Value>& values, LocateOptions options = {});
  void SetRange(const std::vector<Value>& start, const std::vector<Value>& end);
  void SetRange(const std::vector<Value>& key) { SetRange(key, key); }
  void CancelRange();
  void SetFilter(Filter filter);
  void ClearFilter() { SetFilter(nullptr); }

  // Shows only the rows whose detail fields equal the master's current
  // values; inserted rows take them.
  void SetMaster(Dataset& master, std::string_view masterFields, std::string_view detailFields);
  void ClearMaster();
  Dataset* Master() const { return master_; }

  // The edit cycle. Moving the cursor posts a pending edit first.
  void Edit();
  void Insert();
  void Append() { Insert(); }
  void Post();
  void Cancel();
  void Delete();
  // Deletes every row (each counts as a change to save).
  void EmptyDataSet();

  Hook BeforeInsert, AfterInsert, AfterScroll, OnCalcFields, AfterPost;

  // The rows behind the cursor, shared by its clones; the table files use it.
  const std::shared_ptr<internal::RowStore>& Store() const { return store_; }

 private:
  friend class Field;
  friend class TableFiles;
  Dataset(std::string name, std::shared_ptr<internal::RowStore> store);

  struct Order;
  void CheckActive() const;
  void CheckBrowse();
  void Sync();
  void Rebuild();
  const Order& CurrentOrder();
  std::vector<Value> MasterKey() const;
  bool InView(const internal::Row& row) const;
  void Scrolled();
  void Pin();
  const internal::Row* CurrentRow();
  Value GetField(int index);
  void SetField(int index, const Value& v);
  void Calculate();
  int KeyLowerBound(const std::vector<Value>& key);
  int CompareKey(const internal::Row& row, const std::vector<Value>& key, std::size_t count) const;

  std::string name_;
  std::shared_ptr<internal::RowStore> store_;
  DatasetState state_ = DatasetState::Inactive;

  std::string indexName_;
  std::string indexFields_;
  std::unique_ptr<Order> order_;
  bool hasRange_ = false;
  std::vector<Value> rangeStart_, rangeEnd_;
  Filter filter_;
  Dataset* master_ = nullptr;
  std::vector<int> masterFields_, detailFields_;
  std::vector<Dataset*> details_;

  // The rows shown, in order, and where the cursor stands.
  std::vector<const internal::Row*> view_;
  std::uint64_t viewVersion_ = 0;
  bool viewStale_ = true;
  std::vector<Value> viewMasterKey_;
  int pos_ = 0;
  bool eof_ = true, bof_ = true;
  std::shared_ptr<internal::Row> current_;  // keeps the row alive while it is shown

  // Edit and insert buffer, and the calculated values of the active record.
  std::vector<Value> buffer_;
  std::shared_ptr<internal::Row> editing_;
  std::vector<Value> calc_;
  const void* calcFor_ = nullptr;
  std::uint64_t calcVersion_ = 0;
};

}  // namespace fitting::store
