// A temporary folder, and table files written before the data module reads them.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/data_module.h"

namespace fitting::store::testing {

class TempFolder {
 public:
  // In `base` when given (a memory file system, say, where a test is about
  // who writes what rather than what survives a power cut).
  explicit TempFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / "store-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(dir_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

// Appends rows (values in the order of `fields`) to a table's file.
inline void AppendRows(const std::filesystem::path& folder, const std::string& table, const std::string& fields,
                       const std::vector<std::vector<Value>>& rows) {
  const TableSchema& schema = SchemaOf(table);
  const auto file = folder / (schema.def.name + ".cds");
  std::filesystem::create_directories(folder);
  if (!std::filesystem::exists(file)) TableFiles::CreateEmptyFile(schema.def, file);
  Dataset ds(schema.def);
  TableFiles files;
  files.Load(ds, file, Access::ReadWrite);
  const auto names = SplitFieldNames(fields);
  for (const auto& row : rows) {
    ds.Insert();
    for (std::size_t i = 0; i < names.size(); ++i) ds[names[i]] = row[i];
    ds.Post();
  }
  files.Save(ds);
}

// Every row of a table's file, as the given field's values in file order.
inline std::vector<std::string> ColumnOnDisk(const std::filesystem::path& folder, const std::string& table,
                                             const std::string& field) {
  Dataset ds(SchemaOf(table).def);
  ds.SetIndexFieldNames("");
  TableFiles files;
  files.Load(ds, folder / (table + ".cds"), Access::ReadWrite);
  std::vector<std::string> out;
  for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds[field].AsString());
  return out;
}

}  // namespace fitting::store::testing
