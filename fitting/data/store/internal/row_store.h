// The rows of one table, shared by its cursors, with what changed since the
// table file was last saved.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/dataset.h"

namespace fitting::store::internal {

struct Row : std::enable_shared_from_this<Row> {
  std::vector<Value> values;   // one per field; calculated fields stay null
  std::int64_t rowid = 0;      // 0: not in the file yet
  std::uint64_t seq = 0;       // insertion order, the table's natural order
  bool dirty = false;          // posted since the last save
  std::uint64_t fileHash = 0;  // the stored values as last read or written
};

// A row removed since the last save, with what the file held when it was read.
struct DeletedRow {
  std::int64_t rowid = 0;
  std::uint64_t fileHash = 0;
};

struct RowStore {
  TableDef def;
  bool active = false;
  std::vector<std::shared_ptr<Row>> rows;  // in insertion order
  std::vector<DeletedRow> deleted;         // rows removed since the last save
  // The rows posted since the last save, in the order of their first post;
  // a row no longer dirty (or removed) is skipped. A save walks these only.
  std::vector<std::shared_ptr<Row>> dirtyRows;
  void MarkDirty(const std::shared_ptr<Row>& row) {
    if (row->dirty) return;
    row->dirty = true;
    dirtyRows.push_back(row);
  }
  std::uint64_t version = 1;  // bumped by every posted change
  std::uint64_t nextSeq = 1;

  // Sorted orders, kept until the next change.
  struct SortedRows {
    std::uint64_t version = 0;
    std::vector<const Row*> rows;
  };
  std::map<std::string, SortedRows> sorted;
  // The one change that made the current version, so that a sorted order one
  // version behind is mended in place rather than sorted again.
  enum class ChangeKind { None, Append, Update, Remove };
  struct LastChange {
    std::uint64_t version = 0;
    ChangeKind kind = ChangeKind::None;
    const Row* row = nullptr;
  } last;
  void Changed(ChangeKind kind, const Row* row) {
    Changed();
    last = {version, kind, row};
  }

  int FieldIndex(std::string_view name) const;
  void Changed() { ++version; }
  bool HasPendingChanges() const;
  // Replaces every row (a load); nothing is pending afterwards.
  void Replace(std::vector<std::shared_ptr<Row>> loaded);
  void Remove(const Row* row);
};

}  // namespace fitting::store::internal

namespace fitting::store {
// The value as the field keeps it; a value that does not fit is refused.
Value ConvertForField(const FieldDef& f, const Value& v, const std::string& table);
}  // namespace fitting::store
