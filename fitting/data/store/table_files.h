// Table files: each "<table>.cds" is an SQLite database holding that one
// table. A load reads every row into a dataset; a save commits the rows posted
// and deleted since the last save, row by row, in one transaction, so a file
// is never rewritten and a crash leaves either the old or the new rows.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/dataset.h"

struct sqlite3;

namespace fitting::store {

enum class Access { ReadOnly, ReadWrite };

class TableFiles {
 public:
  struct Options {
    std::string vfs;  // the SQLite file layer; empty: the default
  };

  TableFiles();
  explicit TableFiles(Options options);
  ~TableFiles();
  TableFiles(const TableFiles&) = delete;
  TableFiles& operator=(const TableFiles&) = delete;

  // Reads the file into the dataset: every row in file order, nothing
  // pending; unsaved changes of a reload are dropped. A read-write file stays
  // open for saving; the files of one `group` in one folder share a
  // connection, so a batch over them commits at once. Raises, naming the
  // file, when it is missing, not SQLite, damaged, or lacks the table or a
  // field, or holds a value the field refuses.
  void Load(Dataset& ds, const std::filesystem::path& file, Access access, std::string_view group = {});

  // Commits the table's posts and deletes since its last save (inside a
  // batch: at the batch's commit). A failed commit leaves the file as it was,
  // keeps the changes pending and raises. A row that another program changed
  // or removed since it was read is never overwritten: the save raises
  // StoreConflict and those rows are read again from the file, their own
  // changes dropped.
  void Save(Dataset& ds);

  // Hands out the next value of the row whose `keyField` is `key` (a new row
  // starts at 1), read from the file and written back inside a write
  // transaction, so that programs sharing the file never get the same value;
  // the dataset's row follows the file. Outside a batch the transaction is
  // its own; inside one it is the batch's, opened here and held until the
  // batch commits (or, given up, rolls the value back).
  std::int64_t NextValue(Dataset& ds, std::string_view keyField, const Value& key, std::string_view valueField);

  bool IsBound(const Dataset& ds) const;
  std::filesystem::path FileOf(const Dataset& ds) const;
  // Forgets the table's file; a connection closes with its last table.
  void Release(Dataset& ds);

  // A new file with the table and no rows (written aside, then renamed into
  // place). Raises when the file exists.
  static void CreateEmptyFile(const TableDef& def, const std::filesystem::path& file);

  // Saves made while a batch is open commit together at its Commit; batches
  // nest and only the outermost commits. Every table of a batch must share
  // one connection. A batch left without Commit keeps its changes pending.
  class Batch {
   public:
    explicit Batch(TableFiles& files);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void Commit();

   private:
    TableFiles& files_;
    bool outer_;
    bool done_ = false;
  };

 private:
  struct Connection;
  struct Binding;
  Binding* Find(const Dataset& ds) const;
  Connection& ConnectionFor(const std::filesystem::path& file, std::string_view group, std::string& schema);
  void Commit(const std::vector<Binding*>& bindings);

  Options options_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<const internal::RowStore*, std::unique_ptr<Binding>> bindings_;
  int batchDepth_ = 0;
  std::vector<Binding*> batched_;
  // The batch's write transaction, when a value was handed out inside it, and
  // how to put the rows it changed back should it roll back.
  struct Undo;
  Connection* open_ = nullptr;
  std::vector<Undo> undo_;
  void RollBackOpen();
};

}  // namespace fitting::store
