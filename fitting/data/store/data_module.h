// The data module: every table of the fitting program, its loader, the
// counters that hand out ids, the insert hooks of clients and sessions, the
// client deletion, and the lookups in the brand's item and relation tables.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/dataset.h"
#include "store/datetime.h"
#include "store/schemas.h"
#include "store/table_files.h"

namespace fitting::store {

// What the hooks and lookups read of the program's state; the fitting state
// fills it.
struct DataContext {
  int companyIdNo = 17;
  int langIdNo = 1;
  int englishLangIdNo = 1;
  std::array<bool, 88> featureSwitches{};  // [1..87]
  bool updatingControls = false;
  // Set by the session-row hook: the new row's time, by which it is found again.
  double lastSessionTime = 0;
  // Called when the client cursor moves, while the client list is open.
  std::function<void()> clientScrolled;
  // A message by text id (the program's message box), and a plain notice.
  std::function<void(int messageId)> showMessage;
  std::function<void(const std::string&)> plainMessage;
  Clock now = LocalNow;

  bool Switch(int n) const { return n > 0 && n < static_cast<int>(featureSwitches.size()) && featureSwitches[n]; }
};

// The model, technology and circuit codes that name a device.
struct DeviceIds {
  int model = 0;
  int technology = 0;
  int circuit = 0;
};

// A row of the relation table: four item type/id pairs that name a device,
// and one detail of it.
struct RelationRow {
  std::array<int, 4> mt{}, mi{};
  int dt = 0, di = 0;
};

struct MemoryCounts {
  int memories = 0;         // memories of the device
  int lastMemoryIndex = 0;  // memories - 1
  int memoriesInUse = 0;    // the session's count, filled or cut to the device's
};

// An empty file for every user table the folder lacks.
void WriteEmptyUserTables(const std::filesystem::path& folder);

class Tdm {
 public:
  explicit Tdm(int companyIdNo = 17, TableFiles::Options options = {});
  ~Tdm();
  Tdm(const Tdm&) = delete;
  Tdm& operator=(const Tdm&) = delete;

  DataContext context;
  std::filesystem::path InstallDataPath;  // reference tables
  std::filesystem::path UserDataPath;     // user tables
  // Set while rows are removed or added in bulk; the insert hooks stand still.
  bool bulkMaintenance = false;

  // Any table or second cursor by name ("newclient_", "cloneclient_", ...).
  Dataset& Table(std::string_view name);
  bool HasTable(std::string_view name) const;
  TableFiles& Files() { return files_; }

  // Loads a table from its file: user tables from UserDataPath (kept for
  // saving), the others from InstallDataPath. Reloading drops unsaved changes.
  void LoadTable(Dataset& ds);
  void LoadTable(std::string_view name) { LoadTable(Table(name)); }
  // Saves the table's changes (inside a batch: with the batch).
  void SaveTable(Dataset& ds) { files_.Save(ds); }
  void SaveTable(std::string_view name) { SaveTable(Table(name)); }
  bool TableFileExists(std::string_view name) const;

  void LoadClientTables();
  // The texts first; the rest once the data folders are ready.
  void LoadTextTables();
  void LoadStartupTables();
  void StartupCleanup();

  int NextCounter(int type);
  // Removes the current client and every row that holds its id in the loaded
  // or stored client tables, in one save.
  void DeleteCurrentClient();
  // Sets the computer id n (1..999): every client id below 10,000 in every
  // table that holds one, and the client id counter, gain n x 10,000, all in
  // one save. An id already taken throws StoreError naming it and changes
  // nothing; so does a failed save.
  void SetComputerId(int n);

  // Lookups in the item and relation tables.
  int GetItemIdByName(int type, std::string_view name, bool english = false);
  std::string GetItemName(int type, int id, bool english = false);
  std::string GetItemNameAnyLang(int type, int id);
  int GetItemSortView(int type, int id);
  std::string GetRelationName(int mt1, int mi1, int mt2, int mi2, int mt3, int mi3, int mt4, int mi4, int dt);
  int FindRelationDetail(int mt1, int mi1, int mt2, int mi2, int mt3, int mi3, int mt4, int mi4, int dt, int di);
  bool SideHasFeature(const DeviceIds& device, int feature);
  // The brand's relation rows whose leading key fields equal `values`, in
  // the order of `key` (which starts with "COMPANYIDNO"; the brand's id is
  // not among the values). A cursor of its own: the table's key stays.
  std::vector<RelationRow> RelationRows(std::string_view key, const std::vector<int>& values);
  // The device's memory count; a device without one gets 3 and a plain notice.
  MemoryCounts LoadMaxMemories(int side, const DeviceIds& device, int memoriesInUse);
  void LoadTips();
  // Positions "cds_tips" on the side's tip (the tip in the device, or the
  // session's tip code).
  void LocateSideTip(int side, int tip, int productFormCode);
  // Fills "texceed_range_" with each side whose air-conduction audiogram lies
  // above its device's upper limits.
  void CheckAudiogramRanges(const std::array<DeviceIds, 2>& devices, const std::array<std::array<int, 11>, 2>& air);

 private:
  void Define(const TableSchema& schema);
  void AddClone(std::string_view name, std::string_view source);
  int Language(bool english) const;
  void RemoveEmptyIds(Dataset& ds);

  void newclient_BeforeInsert(Dataset& ds);
  void newclient_AfterInsert(Dataset& ds);
  void newclient_CalcFields(Dataset& ds);
  void newclient_AfterScroll(Dataset& ds);
  void clientdata_AfterInsert(Dataset& ds);
  void tnereldatalog_AfterInsert(Dataset& ds);
  void tmasternereldl_AfterInsert(Dataset& ds);
  void tsrelate_CalcFields(Dataset& ds);

  TableFiles files_;
  std::map<std::string, std::unique_ptr<Dataset>, std::less<>> tables_;
  std::unique_ptr<Dataset> itemsForNames_;  // a cursor of its own for the relation names
  int keptClientId_ = 0;
};

}  // namespace fitting::store
