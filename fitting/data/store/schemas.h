// The definitions of every table the fitting program keeps: fields, indexes,
// key, and where its file lives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/dataset.h"

namespace fitting::store {

enum class TableKind {
  User,       // the client database in the user data folder, saved after each change
  Reference,  // brand data in the installation data folder, read only
  Memory,     // scratch tables, never saved
};

struct TableSchema {
  TableDef def;
  TableKind kind;
  // The connection a user table's file shares with the others of its group.
  std::string group;
};

// Every table, user tables first, in the order of their definitions.
const std::vector<TableSchema>& AllSchemas();
// The schema of one table (case-blind); raises for an unknown name.
const TableSchema& SchemaOf(std::string_view table);

inline constexpr std::string_view kClientGroup = "clients";
inline constexpr std::string_view kAccountGroup = "accounts";

}  // namespace fitting::store
