// Builds the installation's table files from the reference data kept as
// text: each data/reference/<table>.csv (UTF-8, a header of field names,
// empty cells null, pictures named from data/pictures) becomes
// <DataC folder>/<table>.cds; every user table is written empty into the
// "exclude" folder a new user data folder starts from. Any cell the table
// refuses fails the build, naming file and line.
//
//   refdata <reference dir> <pictures dir> <DataC dir> <exclude dir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "store/schemas.h"
#include "store/table_files.h"

namespace fs = std::filesystem;
using namespace fitting::store;

namespace {

// An input error whose text already names the file and line. It does not derive from
// std::exception, so main needs a separate catch for it.
struct Failure {
  std::string what;
};

// One CSV row. cells and quoted run in parallel: the flag tells a quoted empty cell, which is an
// empty text, from a bare one, which is null. line is where the row starts, so a row spanning
// several lines is reported at its first.
struct Record {
  int line = 0;
  std::vector<std::string> cells;
  std::vector<bool> quoted;
};

// RFC 4180 text: commas, double quotes doubled inside quoted cells, line
// breaks allowed there.
std::vector<Record> ParseCsv(const std::string& text, const std::string& file) {
  std::vector<Record> out;
  Record rec;
  std::string cell;
  // any records that the current line held something: a blank line gives no row, while a line with
  // just a comma or "" does. quoted belongs to the current cell, inQuotes to the scanner's
  // position.
  bool quoted = false, inQuotes = false, any = false;
  int line = 1;
  rec.line = 1;
  auto endCell = [&] {
    rec.cells.push_back(cell);
    rec.quoted.push_back(quoted);
    cell.clear();
    quoted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        // Breaks inside quotes count too, so later rows keep their true line number in the file.
        if (c == '\n') ++line;
        cell += c;
      }
      continue;
    }
    // A quote opens a quoted cell only while the cell is empty; later it is an ordinary character,
    // so 5"x stays as written.
    if (c == '"' && cell.empty()) {
      inQuotes = quoted = any = true;
    } else if (c == ',') {
      endCell();
      any = true;
    } else if (c == '\r') {
    } else if (c == '\n') {
      // A carriage return outside quotes is skipped without setting any, so an empty CRLF line is
      // dropped as well.
      if (any || !cell.empty()) {
        endCell();
        out.push_back(std::move(rec));
      }
      rec = Record();
      any = false;
      rec.line = ++line;
    } else {
      cell += c;
      any = true;
    }
  }
  if (inQuotes) throw Failure{file + ":" + std::to_string(rec.line) + ": a quoted cell is not closed"};
  // The last row may end without a line break.
  if (any || !cell.empty()) {
    endCell();
    out.push_back(std::move(rec));
  }
  return out;
}

// The fields that name a row once; a second row with the same values is refused.
std::string UniqueFields(const TableDef& def) {
  // Tables listed here are checked on these fields whatever their key says. For the others the key
  // is tried as an index name, and without such an index it is itself taken as the field list.
  static const std::map<std::string, std::string> kUnique = {
      {"tsitem_", "COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO"},
      {"tsrelate_", "COMPANYIDNO;MT1;MI1;MT2;MI2;MT3;MI3;MT4;MI4;DT;DI"},
      {"tsall_range_", "companyidno;id;minormax;index"},
  };
  const auto it = kUnique.find(def.name);
  if (it != kUnique.end()) return it->second;
  for (const IndexDef& i : def.indexes)
    if (SameName(i.name, def.key)) return i.fields;
  return def.key;
}

// Reads the whole CSV, matches its header to the table, then fills an empty table row by row and
// saves it. The work goes to a .building file that is renamed at the end, so a failed conversion
// leaves an earlier .cds as it was.
void Convert(const fs::path& csv, const fs::path& pictures, const fs::path& outDir) {
  const std::string table = csv.stem().string();
  const std::string file = csv.string();
  const TableSchema* schema = nullptr;
  for (const TableSchema& s : AllSchemas())
    if (s.def.name == table) schema = &s;
  if (!schema || schema->kind != TableKind::Reference) throw Failure{file + ":1: no reference table '" + table + "'"};
  const TableDef& def = schema->def;
  std::ifstream in(csv, std::ios::binary);
  const auto records = ParseCsv(std::string(std::istreambuf_iterator<char>(in), {}), file);
  if (records.empty()) throw Failure{file + ":1: no header"};

  // columns[c] is the position in def.fields of CSV column c, so the header may name the fields in
  // any order. Calculated fields are not matched, and naming one is reported as an unknown column.
  std::vector<int> columns;
  for (const std::string& name : records[0].cells) {
    int index = -1;
    for (std::size_t f = 0; f < def.fields.size(); ++f)
      if (!def.fields[f].calculated && SameName(def.fields[f].name, name)) index = static_cast<int>(f);
    if (index < 0) throw Failure{file + ":1: unknown column '" + name + "' for table '" + table + "'"};
    if (std::find(columns.begin(), columns.end(), index) != columns.end())
      throw Failure{file + ":1: column '" + name + "' appears twice"};
    columns.push_back(index);
  }

  fs::create_directories(outDir);
  const fs::path target = outDir / (table + ".cds");
  const fs::path aside = outDir / (table + ".cds.building");
  // A run that was cut off may have left its file behind.
  fs::remove(aside);
  TableFiles::CreateEmptyFile(def, aside);
  Dataset ds(def);
  ds.SetIndexFieldNames("");
  // Deletes the half-built file when an exception leaves the function. The error_code form of
  // remove is used because a throw from a destructor during unwinding would end the program.
  struct Aside {
    fs::path path;
    bool done = false;
    ~Aside() {
      std::error_code ignored;
      if (!done) fs::remove(path, ignored);
    }
  } cleanup{aside};
  {
    TableFiles files;
    files.Load(ds, aside, Access::ReadWrite);
    const auto unique = SplitFieldNames(UniqueFields(def));
    std::map<std::vector<std::string>, int> seen;
    for (std::size_t r = 1; r < records.size(); ++r) {
      const Record& rec = records[r];
      const std::string at = file + ":" + std::to_string(rec.line) + ": ";
      // With the counts equal, cells[c] and quoted[c] stay in range in the loop below.
      if (rec.cells.size() != columns.size())
        throw Failure{at + std::to_string(rec.cells.size()) + " cells where the header names " +
                      std::to_string(columns.size())};
      ds.Insert();
      try {
        for (std::size_t c = 0; c < columns.size(); ++c) {
          const FieldDef& f = def.fields[columns[c]];
          const std::string& cell = rec.cells[c];
          if (cell.empty() && !rec.quoted[c]) continue;  // null
          if (f.type == FieldType::Blob) {
            std::ifstream pic(pictures / cell, std::ios::binary);
            if (!pic) throw StoreError("no picture '" + cell + "' in " + pictures.string());
            ds[f.name] = std::string(std::istreambuf_iterator<char>(pic), {});
          } else {
            ds[f.name] = cell;
          }
        }
      } catch (const StoreError& e) {
        throw Failure{at + e.what()};
      }
      std::vector<std::string> key;
      // The key is read back from the row, so it compares what the fields hold and not how the
      // file spells it.
      for (const auto& k : unique) key.push_back(ds[k].AsString());
      if (!unique.empty()) {
        const auto [it, fresh] = seen.emplace(key, rec.line);
        if (!fresh) throw Failure{at + "the same key as line " + std::to_string(it->second)};
      }
      ds.Post();
    }
    files.Save(ds);
  }
  // The block above has closed, so files is already destroyed when the file gets its final name.
  fs::rename(aside, target);
  cleanup.done = true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: refdata <reference dir> <pictures dir> <DataC dir> <exclude dir>\n";
    return 2;
  }
  const fs::path reference = argv[1], pictures = argv[2], dataDir = argv[3], exclude = argv[4];
  try {
    std::vector<fs::path> csvs;
    for (const auto& e : fs::directory_iterator(reference))
      if (e.path().extension() == ".csv") csvs.push_back(e.path());
    // Directory order is unspecified; sorting makes the first reported failure the same on each
    // run.
    std::sort(csvs.begin(), csvs.end());
    for (const fs::path& csv : csvs) Convert(csv, pictures, dataDir);
    // Reached only when every CSV has been converted, so a bad cell leaves the exclude folder
    // untouched.
    fs::create_directories(exclude);
    for (const TableSchema& s : AllSchemas()) {
      if (s.kind != TableKind::User) continue;
      const fs::path file = exclude / (s.def.name + ".cds");
      fs::remove(file);
      TableFiles::CreateEmptyFile(s.def, file);
    }
  } catch (const Failure& f) {
    std::cerr << f.what << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "refdata: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
