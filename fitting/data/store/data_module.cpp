/*
 * Owns the program's tables by name and the rules between them: which file a table comes from,
 * which tables follow the current client, and what happens when a client or session row is
 * inserted. The constructor defines the tables, links and handlers; the data folders must be set
 * before anything is loaded from a file. Inserting a client takes an id from the counter table and
 * opens a first session, unless bulkMaintenance is set, which keeps those handlers quiet during
 * mass changes. Deleting and renumbering clients go through every table that holds client ids, in
 * one batch. Most lookups choose an index on a shared table and leave its cursor on the row they
 * found.
 */
#include "store/data_module.h"

#include <cmath>

namespace fitting::store {

namespace fs = std::filesystem;

namespace {

// The client tables that hold a client's id, besides "newclient_".
constexpr const char* kClientIdTables[] = {"clientdata_", "p_email_", "tclient_details_", "notes4patient_",
                                           "conflict_",   "newdata_", "tnereldatalog_",   "tmasternereldl_"};

// Walks every row of a table whose "clientidno" is the id, whatever the
// table's own cursor shows.
template <typename Fn>
void ForClientRows(Dataset& table, int id, Fn&& fn) {
  // The clone has its own cursor, index and range over the same rows, so a delete made through it
  // takes effect in the table itself.
  auto cursor = Dataset::CloneCursor(table, table.Name() + "#client");
  // The range applies to the fields of the index in use, so the index must be set first.
  cursor->SetIndexFieldNames("clientidno");
  cursor->SetRange({id});
  fn(*cursor);
}

}  // namespace

// The schemas come first, because links, clones and handlers all look their tables up by name. The
// handlers capture this, so the object must stay where it was built.
Tdm::Tdm(int companyIdNo, TableFiles::Options options) : files_(std::move(options)) {
  context.companyIdNo = companyIdNo;
  for (const TableSchema& s : AllSchemas()) Define(s);
  // Brand 19 keeps longer phone numbers and e-mail addresses.
  if (companyIdNo == 19) {
    Table("newclient_").SetFieldSize("phonenumber", 30);
    Table("newclient_").SetFieldSize("otherphone", 30);
    Table("p_email_").SetFieldSize("email", 50);
  }
  Dataset& clients = Table("newclient_");
  // From here on these tables show only the rows of the current client. Code that needs all rows
  // clears the link or works on a clone.
  for (const char* detail : {"clientdata_", "p_email_", "tclient_details_", "notes4patient_"})
    Table(detail).SetMaster(clients, "clientidno", "clientidno");
  // A separate cursor on the clients, so that newclient_BeforeInsert can look for used ids without
  // moving the client on screen.
  AddClone("cloneclient_", "newclient_");
  Table("cloneclient_").SetIndexName("accountA");
  AddClone("clonedata_", "clientdata_");
  Table("clonedata_").SetIndexFieldNames("clientidno");
  AddClone("cln_item_", "tsitem_");
  AddClone("cln_m1_", "tsrelate_");
  AddClone("cln_m2_", "tsrelate_");
  // Gives tsrelate_CalcFields a cursor whose index stays fixed, while the lookups below keep
  // switching the index of tsitem_.
  itemsForNames_ = Dataset::CloneCursor(Table("tsitem_"), "tsitem_#names");
  itemsForNames_->SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO");

  clients.BeforeInsert = [this](Dataset& ds) { newclient_BeforeInsert(ds); };
  clients.AfterInsert = [this](Dataset& ds) { newclient_AfterInsert(ds); };
  clients.OnCalcFields = [this](Dataset& ds) { newclient_CalcFields(ds); };
  clients.AfterScroll = [this](Dataset& ds) { newclient_AfterScroll(ds); };
  Table("clientdata_").AfterInsert = [this](Dataset& ds) { clientdata_AfterInsert(ds); };
  Table("tnereldatalog_").AfterInsert = [this](Dataset& ds) { tnereldatalog_AfterInsert(ds); };
  Table("tmasternereldl_").AfterInsert = [this](Dataset& ds) { tmasternereldl_AfterInsert(ds); };
  Table("tsrelate_").OnCalcFields = [this](Dataset& ds) { tsrelate_CalcFields(ds); };
}

Tdm::~Tdm() = default;

// Files that exist are left alone, so a repeated call loses no data.
void WriteEmptyUserTables(const fs::path& folder) {
  for (const TableSchema& s : AllSchemas())
    if (s.kind == TableKind::User && !fs::exists(folder / (s.def.name + ".cds")))
      TableFiles::CreateEmptyFile(s.def, folder / (s.def.name + ".cds"));
}

void Tdm::Define(const TableSchema& schema) {
  auto ds = std::make_unique<Dataset>(schema.def);
  // LoadTable reads this tag to choose both the folder and the access: user tables are writable,
  // the others read-only.
  ds->Tag = schema.kind == TableKind::User ? 1 : 0;
  // Names are stored folded, so Table finds them in any letter case.
  tables_[FoldCase(schema.def.name)] = std::move(ds);
}

void Tdm::AddClone(std::string_view name, std::string_view source) {
  auto clone = Dataset::CloneCursor(Table(source), std::string(name));
  clone->Tag = 0;
  tables_[FoldCase(name)] = std::move(clone);
}

// An unknown name throws, so callers need not test the result.
Dataset& Tdm::Table(std::string_view name) {
  auto it = tables_.find(FoldCase(name));
  if (it == tables_.end()) throw StoreError("No table '" + std::string(name) + "'");
  return *it->second;
}

bool Tdm::HasTable(std::string_view name) const { return tables_.count(FoldCase(name)) != 0; }

// ---------------------------------------------------------------- loading

void Tdm::LoadTable(Dataset& ds) {
  const TableSchema& schema = SchemaOf(ds.TableName());
  // Memory tables have no file. One that is already active keeps its rows.
  if (schema.kind == TableKind::Memory) {
    if (!ds.Active()) ds.CreateDataSet();
    return;
  }
  const bool user = ds.Tag != 0;
  const fs::path& folder = user ? UserDataPath : InstallDataPath;
  // An empty folder would be whatever folder the process runs in.
  if (folder.empty()) throw StoreError("Table " + ds.TableName() + ": the data folder is not known");
  const fs::path file = folder / (ds.TableName() + ".cds");
  files_.Load(ds, file, user ? Access::ReadWrite : Access::ReadOnly, schema.group);
}

bool Tdm::TableFileExists(std::string_view name) const {
  const TableSchema& schema = SchemaOf(name);
  return fs::exists((schema.kind == TableKind::User ? UserDataPath : InstallDataPath) / (schema.def.name + ".cds"));
}

// A missing newdata_ file is no error; that table simply stays unloaded. The client details belong
// to companies 21 and 23 only.
void Tdm::LoadClientTables() {
  LoadTable("p_email_");
  if (context.companyIdNo == 21 || context.companyIdNo == 23) LoadTable("tclient_details_");
  LoadTable("clientdata_");
  LoadTable("newclient_");
  if (TableFileExists("newdata_")) LoadTable("newdata_");
}

void Tdm::LoadTextTables() {
  for (const char* t : {"errorhin_", "label_", "lang_"}) LoadTable(t);
}

void Tdm::LoadStartupTables() {
  for (const char* t :
       {"tsrelate_", "tcds_", "counter_", "fitwizcat_", "fwqelparams_", "fwitem_", "fwitmdetail_", "fwtargmod_"})
    LoadTable(t);
  LoadClientTables();
  // The cleanup works on the client and session tables, so it can only run once they are loaded.
  StartupCleanup();
  for (const char* t : {"tsclienthint_", "tscircdesc_", "tscolor_", "tsitem_", "tsmodimg_", "tsrange_"}) LoadTable(t);
  if (TableFileExists("tsrangemid_")) LoadTable("tsrangemid_");
  Table("cloneclient_").SetIndexName("accountA");
  Table("clonedata_").SetIndexFieldNames("clientidno");
  if (context.Switch(24) || context.Switch(47)) {
    LoadTable("tsall_range_");
    Table("texceed_range_").CreateDataSet();
    Table("tGood_Range_").CreateDataSet();
  }
  if (context.Switch(65)) LoadTable("conflict_");
  // Switch 14 or 15 loads all six tables. Switch 50 matters only when both are off and then loads
  // just two.
  if (context.Switch(14) || context.Switch(15)) {
    for (const char* t : {"taccount_", "tprofessional_", "twochange_", "twoitem_", "tworkorder_", "twoserno_"})
      LoadTable(t);
  } else if (context.Switch(50)) {
    LoadTable("taccount_");
    LoadTable("tprofessional_");
  }
}

// Removes the leading rows without a client id (left by an interrupted
// insert); they sort first in id order.
void Tdm::RemoveEmptyIds(Dataset& ds) {
  ds.SetIndexFieldNames("clientidno");
  ds.First();
  // Most starts find nothing to remove and return here without writing the file.
  if (ds.IsEmpty() || !ds["clientidno"].IsNull()) return;
  while (!ds.IsEmpty() && ds["clientidno"].IsNull()) ds.Delete();
  // The index stays on clientidno; the caller has to put its own back.
  SaveTable(ds);
}

void Tdm::StartupCleanup() {
  Dataset& clients = Table("newclient_");
  Dataset& sessions = Table("clientdata_");
  // Keeps the insert handlers quiet; the flag is cleared on the error path as well, or new clients
  // would later get no id.
  bulkMaintenance = true;
  try {
    RemoveEmptyIds(clients);
    clients.SetIndexFieldNames("lastname");
    // While linked, the table shows only the current client's sessions, and rows without an id
    // would not be seen.
    sessions.ClearMaster();
    RemoveEmptyIds(sessions);
    sessions.SetMaster(clients, "clientidno", "clientidno");
    // RemoveEmptyIds has changed the index, so the usual one is set again.
    sessions.SetIndexName("clientdata_Index1");
  } catch (...) {
    bulkMaintenance = false;
    throw;
  }
  bulkMaintenance = false;
  clients.First();
}

// ---------------------------------------------------------------- counters and clients

int Tdm::NextCounter(int type) {
  // Returns the next value for this type and stores it at once, so the counter row holds the last
  // value handed out: with 20004 stored, the caller gets 20005 and 20005 is saved.
  Dataset& counters = Table("counter_");
  // Taken from the file itself: another program on the same folder may have
  // handed out values since the table was read.
  if (files_.IsBound(counters)) return static_cast<int>(files_.NextValue(counters, "type_", type, "counter"));
  // A table that is not bound to a file is counted in memory; a type seen for the first time gets
  // a new row.
  counters.SetIndexFieldNames("type_");
  if (counters.FindKey({type})) {
    counters.Edit();
  } else {
    counters.Insert();
    counters["type_"] = type;
  }
  const int value = static_cast<int>(counters["counter"].AsInteger()) + 1;
  counters["counter"] = value;
  counters.Post();
  SaveTable(counters);
  return value;
}

// Takes the id before the row exists and keeps it for newclient_AfterInsert. It also runs during
// bulk maintenance, so such inserts use up an id too.
void Tdm::newclient_BeforeInsert(Dataset&) {
  Dataset& clone = Table("cloneclient_");
  clone.SetIndexFieldNames("clientidno");
  int id = 0;
  // The counter may lag behind the ids in use. At 7, with a client 8 present, the first try gives
  // 8 and the second 9.
  do {
    id = NextCounter(0);
  } while (clone.FindKey({id}));
  keptClientId_ = id;
  clone.SetIndexName("accountA");
}

void Tdm::newclient_AfterInsert(Dataset& ds) {
  // In bulk maintenance the caller fills in the row itself.
  if (bulkMaintenance) return;
  ds["clientidno"] = keptClientId_;
  ds["accountno"] = std::to_string(NextCounter(99));
  // Each new client starts with a session row, which clientdata_AfterInsert stamps with the time.
  Table("clientdata_").Insert();
}

void Tdm::newclient_CalcFields(Dataset& ds) {
  // The division drops the remainder: 20006 gives computer 2, and ids below 10000 give 0, for
  // clients made before a computer id was set.
  if (!ds["clientidno"].IsNull()) ds["computer_id"] = ds["clientidno"].AsInteger() / 10000;
}

void Tdm::newclient_AfterScroll(Dataset&) {
  if (context.clientScrolled) context.clientScrolled();
}

void Tdm::clientdata_AfterInsert(Dataset& ds) {
  if (context.updatingControls || bulkMaintenance) return;
  // Read once, so that both date fields and lastSessionTime hold exactly the same number and the
  // row can be found again by it.
  const double now = context.now();
  ds["sessiondate"] = now;
  ds["MRFlag"] = true;
  ds["sessdate_asfloat"] = now;
  context.lastSessionTime = now;
}

void Tdm::tmasternereldl_AfterInsert(Dataset& ds) {
  const double now = context.now();
  ds["clientidno"] = Table("newclient_")["clientidno"].Get();
  ds["sessiondate"] = now;
  ds["sessdate_asfloat"] = now;
}

// The session date comes from the current tmasternereldl_ row, so that row must be inserted first.
void Tdm::tnereldatalog_AfterInsert(Dataset& ds) {
  ds["clientidno"] = Table("newclient_")["clientidno"].Get();
  ds["sessiondate"] = Table("tmasternereldl_")["sessiondate"].Get();
}

void Tdm::DeleteCurrentClient() {
  Dataset& clients = Table("newclient_");
  if (clients.IsEmpty()) return;
  // Read before anything is deleted, because the other tables are searched by it.
  const int id = static_cast<int>(clients["clientidno"].AsInteger());
  // All tables are saved as one batch, so a client cannot end up deleted in some files and present
  // in others.
  TableFiles::Batch batch(files_);
  for (const char* name : kClientIdTables) {
    Dataset& t = Table(name);
    // A table may not have been loaded in this run and still have a file with this client's rows.
    // It is loaded now; without a file there is nothing to delete.
    if (!files_.IsBound(t)) {
      if (!TableFileExists(name)) continue;
      LoadTable(t);
    }
    ForClientRows(t, id, [](Dataset& rows) {
      while (!rows.IsEmpty()) {
        // Deleting shrinks the range, so the loop goes back to the first row until none is left.
        rows.First();
        rows.Delete();
      }
    });
    SaveTable(t);
  }
  clients.Delete();
  SaveTable(clients);
  batch.Commit();
}

// Moves the clients numbered locally, with ids below 10000, into the block of computer n: for n =
// 2, id 37 becomes 20037. Ids of 10000 and above are left as they are.
void Tdm::SetComputerId(int n) {
  constexpr int kLocalIds = 10000;
  const int offset = n * kLocalIds;
  Dataset& clients = Table("newclient_");
  auto local = [](const RecordView& r) {
    const Value id = r.Get("clientidno");
    return !id.IsNull() && id.AsInt() < kLocalIds;
  };
  {
    // Looks for clashes before anything is changed, so a refusal here leaves tables and files
    // untouched.
    auto probe = Dataset::CloneCursor(clients, "newclient_#probe");
    probe->SetIndexFieldNames("clientidno");
    std::vector<std::int64_t> ids;
    probe->SetFilter(local);
    for (probe->First(); !probe->Eof(); probe->Next()) ids.push_back((*probe)["clientidno"].AsInteger());
    // The ids are collected first and the filter then dropped, because it would hide the very
    // target ids the seek has to find.
    probe->ClearFilter();
    for (std::int64_t id : ids)
      if (probe->FindKey({id + offset}))
        throw StoreError("Client id " + std::to_string(id + offset) + " exists already; the computer id " +
                         std::to_string(n) + " cannot be set");
  }
  // Lists each table before it is changed, so that the error path knows what to read again.
  std::vector<Dataset*> touched;
  bulkMaintenance = true;
  try {
    TableFiles::Batch batch(files_);
    Dataset& counters = Table("counter_");
    touched.push_back(&counters);
    counters.SetIndexFieldNames("type_");
    counters.Append();
    counters["type_"] = 1000;
    counters["counter"] = n;
    counters.Post();
    if (counters.FindKey({0})) {
      counters.Edit();
      // The counter moves with the ids: for n = 2, 37 becomes 20037 and the next client gets
      // 20038, after the renumbered ones.
      counters["counter"] = counters["counter"].AsInteger() + offset;
    } else {
      // No client was numbered yet: new ids start at the computer's block.
      counters.Append();
      counters["type_"] = 0;
      // The stored value is the last one used, so for n = 2 the first client gets 20001.
      counters["counter"] = offset;
    }
    counters.Post();
    SaveTable(counters);
    std::vector<const char*> names = {"newclient_"};
    names.insert(names.end(), std::begin(kClientIdTables), std::end(kClientIdTables));
    for (const char* name : names) {
      Dataset& t = Table(name);
      if (!files_.IsBound(t)) {
        if (!TableFileExists(name)) continue;
        LoadTable(t);
      }
      touched.push_back(&t);
      // A clone sees the rows of all clients, while the linked tables themselves show only the
      // current one's.
      auto rows = Dataset::CloneCursor(t, t.Name() + "#renumber");
      rows->SetIndexFieldNames("clientidno");
      rows->SetFilter(local);
      // A renumbered row leaves the filter, so the first row is always the next.
      for (rows->First(); !rows->IsEmpty(); rows->First()) {
        rows->Edit();
        (*rows)["clientidno"] = rows->Get("clientidno").AsInt() + offset;
        rows->Post();
      }
      SaveTable(t);
    }
    batch.Commit();
  } catch (...) {
    // Cleared before the reload, which may itself throw.
    bulkMaintenance = false;
    // The files kept the old ids; so do the tables.
    for (Dataset* t : touched) LoadTable(*t);
    throw;
  }
  bulkMaintenance = false;
  clients.First();
}

// ---------------------------------------------------------------- lookups

int Tdm::Language(bool english) const {
  // For company 6, English names are looked up under language id 1 whatever englishLangIdNo says.
  if (!english) return context.langIdNo;
  return context.companyIdNo == 6 ? 1 : context.englishLangIdNo;
}

// Returns 0 when no item has this name. The index goes back to id order afterwards, which also
// means the cursor cannot be relied on.
int Tdm::GetItemIdByName(int type, std::string_view name, bool english) {
  Dataset& items = Table("tsitem_");
  items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;Name");
  const bool found = items.FindKey({context.companyIdNo, Language(english), type, std::string(name)});
  const int id = found ? static_cast<int>(items["IDNO"].AsInteger()) : 0;
  items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO");
  return id;
}

std::string Tdm::GetItemName(int type, int id, bool english) {
  Dataset& items = Table("tsitem_");
  items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO");
  return items.FindKey({context.companyIdNo, Language(english), type, id}) ? items["Name"].AsString() : "";
}

// The key leaves out the language, so the name comes from whichever language's row the seek
// reaches.
std::string Tdm::GetItemNameAnyLang(int type, int id) {
  Dataset& items = Table("tsitem_");
  items.SetIndexFieldNames("COMPANYIDNO;TYPEIDNO;IDNO");
  return items.FindKey({context.companyIdNo, type, id}) ? items["Name"].AsString() : "";
}

int Tdm::GetItemSortView(int type, int id) {
  Dataset& items = Table("tsitem_");
  items.SetIndexFieldNames("COMPANYIDNO;TYPEIDNO;IDNO;inactiveflag");
  // The last key field asks for inactiveflag 0, so an item that is switched off counts as missing
  // and gives -1.
  if (!items.FindKey({context.companyIdNo, type, id, 0})) return -1;
  // SortView is a floating-point field, so it is rounded; in the default rounding mode 2.5 becomes
  // 2.
  return static_cast<int>(std::nearbyint(items["SortView"].AsFloat()));
}

void Tdm::tsrelate_CalcFields(Dataset& ds) {
  Dataset& items = *itemsForNames_;
  // At startup tsrelate_ is loaded before tsitem_, so there may be no items to take a name from
  // yet.
  if (!items.Active()) return;
  const int dt = static_cast<int>(ds["DT"].AsInteger());
  bool found;
  if (dt > 0) {
    // These three detail types are named in English whatever language the user has chosen.
    const bool english = dt == 29 || dt == 31 || dt == 36;
    found = items.FindKey({context.companyIdNo, Language(english), dt, ds["DI"].Get()});
  } else {
    // Without a detail type, the row takes the name of its first type and id pair.
    found = items.FindKey({context.companyIdNo, context.langIdNo, ds["MT1"].Get(), ds["MI1"].Get()});
  }
  // A missing naming item gives the empty name.
  ds["name"] = found ? items["Name"].AsString() : std::string();
}

std::string Tdm::GetRelationName(int mt1, int mi1, int mt2, int mi2, int mt3, int mi3, int mt4, int mi4, int dt) {
  Dataset& rel = Table("tsrelate_");
  rel.SetIndexFieldNames("COMPANYIDNO;MT1;MI1;MT2;MI2;MT3;MI3;MT4;MI4;DT");
  if (!rel.FindKey({context.companyIdNo, mt1, mi1, mt2, mi2, mt3, mi3, mt4, mi4, dt})) return "";
  // The name is no stored text; tsrelate_CalcFields works it out for the row.
  return rel["name"].AsString();
}

int Tdm::FindRelationDetail(int mt1, int mi1, int mt2, int mi2, int mt3, int mi3, int mt4, int mi4, int dt, int di) {
  // Made on first use; its own cursor leaves tsrelate_ where it is.
  if (!HasTable("cln_m3_")) AddClone("cln_m3_", "tsrelate_");
  Dataset& rel = Table("cln_m3_");
  rel.CancelRange();
  rel.SetIndexFieldNames("COMPANYIDNO;MT1;MI1;MT2;MI2;MT3;MI3;MT4;MI4;DT;DI");
  std::vector<Value> key{context.companyIdNo, mt1, mi1, mt2, mi2, mt3, mi3, mt4, mi4, dt};
  // With di 0 the key stops at DT, so the seek finds a row with any detail and the result tells
  // which one. Otherwise the call only checks that this exact detail exists; -1 means no row.
  if (di != 0) key.emplace_back(di);
  return rel.FindKey(key) ? static_cast<int>(rel["DI"].AsInteger()) : -1;
}

// The index named by key must start with COMPANYIDNO, followed by the fields that values fills, in
// that order. The rows are copied out, so the result does not depend on the cursor.
std::vector<RelationRow> Tdm::RelationRows(std::string_view key, const std::vector<int>& values) {
  if (!HasTable("cln_rows_")) AddClone("cln_rows_", "tsrelate_");
  Dataset& rel = Table("cln_rows_");
  rel.SetIndexFieldNames(key);
  std::vector<Value> range{context.companyIdNo};
  range.insert(range.end(), values.begin(), values.end());
  rel.SetRange(range);
  std::vector<RelationRow> rows;
  static constexpr const char* kTypes[] = {"MT1", "MT2", "MT3", "MT4"};
  static constexpr const char* kIds[] = {"MI1", "MI2", "MI3", "MI4"};
  for (rel.First(); !rel.Eof(); rel.Next()) {
    RelationRow& row = rows.emplace_back();
    for (int k = 0; k < 4; ++k) {
      row.mt[k] = static_cast<int>(rel[kTypes[k]].AsInteger());
      row.mi[k] = static_cast<int>(rel[kIds[k]].AsInteger());
    }
    row.dt = static_cast<int>(rel["DT"].AsInteger());
    row.di = static_cast<int>(rel["DI"].AsInteger());
  }
  rel.CancelRange();
  return rows;
}

bool Tdm::SideHasFeature(const DeviceIds& d, int feature) {
  Dataset& rel = Table("tsrelate_");
  rel.SetIndexFieldNames("COMPANYIDNO;MT1;MI1;MT2;MI2;MT3;MI3;MT4;MI4;DT;DI;INACTIVEFLAG");
  // The fourth pair is unused and given as 0, 0. The closing 0 requires an active row, so a
  // feature that is switched off is reported as absent.
  return rel.FindKey({context.companyIdNo, 1, d.model, 2, d.technology, 3, d.circuit, 0, 0, 5, feature, 0});
}

MemoryCounts Tdm::LoadMaxMemories(int side, const DeviceIds& d, int memoriesInUse) {
  // The memory count is stored as the detail id of the relation, so di is 0 and the call returns
  // whatever number is there.
  int n = FindRelationDetail(1, d.model, 2, d.technology, 3, d.circuit, 0, 0, 4, 0);
  if (n == -1) {
    if (context.plainMessage)
      context.plainMessage(std::string(side == 0 ? "Left" : "Right") + " Maxmem not defined in db, using 3 for now...");
    n = 3;
  }
  MemoryCounts out{n, n - 1, memoriesInUse};
  // No count in use means all of them, and a larger one is cut down: with n = 4, both 0 and 6
  // become 4.
  if (out.memoriesInUse == 0) out.memoriesInUse = n;
  if (out.memoriesInUse > n) out.memoriesInUse = n;
  return out;
}

void Tdm::LoadTips() {
  Dataset& items = Table("tsitem_");
  items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;INACTIVEFLAG;SortView");
  // Only active items of the current language are taken. SortView is the last index field, so the
  // tips are copied in display order.
  items.SetRange({context.companyIdNo, context.langIdNo, 85, 0});
  Dataset& tips = Table("cds_tips");
  if (!tips.Active()) tips.CreateDataSet();
  tips.EmptyDataSet();
  for (items.First(); !items.Eof(); items.Next()) {
    tips.Append();
    tips["code"] = items["IDNO"].Get();
    tips["Name"] = items["Name"].Get();
    tips.Post();
  }
  // Otherwise other users of tsitem_ would go on seeing only this range.
  items.CancelRange();
}

void Tdm::LocateSideTip(int side, int tip, int productFormCode) {
  Dataset& tips = Table("cds_tips");
  if (!tips.Active() || tips.IsEmpty()) return;
  // A tip id of 0 or less is looked up only when the user is acting. While controls are being
  // updated it falls through to the first tip, with a message if the side has a product form.
  if (tip > 0 || !context.updatingControls) {
    tips.Locate("code", {tip});
    return;
  }
  if (productFormCode > 0 && context.showMessage) context.showMessage(side == 0 ? 85 : 86);
  tips.First();
}

void Tdm::CheckAudiogramRanges(const std::array<DeviceIds, 2>& devices, const std::array<std::array<int, 11>, 2>& air) {
  Dataset& exceeded = Table("texceed_range_");
  if (!exceeded.Active()) exceeded.CreateDataSet();
  exceeded.EmptyDataSet();
  Dataset& limits = Table("tsall_range_");
  limits.SetIndexFieldNames("id;minormax");
  for (int side = 0; side < 2; ++side) {
    const DeviceIds& d = devices[side];
    // The limits are keyed by joined text: model 3, technology 4 and circuit 12 give "3_4_12".
    const std::string id =
        std::to_string(d.model) + "_" + std::to_string(d.technology) + "_" + std::to_string(d.circuit);
    limits.SetRange({id, 1});
    bool exceeds = false;
    for (limits.First(); !limits.Eof() && !exceeds; limits.Next()) {
      const auto index = limits["index"].AsInteger();
      // Each side has 11 values, so a limit row with an index outside 0 to 10 is skipped instead
      // of reading past the array. A value equal to the limit is still within range.
      if (index >= 0 && index <= 10 && air[side][index] > limits["val"].AsInteger()) exceeds = true;
    }
    // The search stops at the first value over its limit, so a side adds at most one row.
    if (exceeds) {
      exceeded.Append();
      exceeded["side"] = side;
      exceeded["mod"] = d.model;
      exceeded["tech"] = d.technology;
      exceeded["circ"] = d.circuit;
      exceeded.Post();
    }
  }
}

}  // namespace fitting::store
