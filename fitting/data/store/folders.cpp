/*
 * Settles at start which folder holds the user's data and brings data from earlier folders into
 * it. The roots come from the registry, with the user's home as fallback; PrepareDataFolders then
 * looks for the client table in three places and picks a case from what it finds. Depending on the
 * case it copies whole files that are absent or appends client rows under new ids. Marker files
 * left in the per-user folder keep those rows from being taken twice. File permissions are set
 * last, once everything is in place.
 */
#include "store/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "com/registry.h"
#include "store/schemas.h"
#include "store/utilities.h"

namespace fitting::store {

namespace fs = std::filesystem;

namespace {

// Its presence in a per-user folder means that folder's client records have been taken over;
// moveOnce then leaves them alone.
constexpr const char* kDoneMarker = "done_.cds";
// Written before a move commits; names its batch, so a start after a crash
// can tell whether the move is in the shared folder already.
constexpr const char* kPendingMarker = "done_.pending";

// The client tables a move takes, in order; the first three are expected.
constexpr const char* kMovedTables[] = {"newclient_", "clientdata_",      "p_email_",
                                        "newdata_",   "tclient_details_", "notes4patient_"};
// A missing table among these is reported, but the move goes on with the rest.
constexpr int kExpectedTables = 3;

std::string Dir(const fs::path& p) {
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

void SyncPath(const fs::path& p, int flags) {
  const int fd = ::open(p.c_str(), flags);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Replaces target in one step: the bytes go to a randomly named file beside it, which is then
// renamed over it. A reader finds either the old content or the new, not a half-written file. The
// temporary file sits in the same folder because a rename cannot cross file systems.
bool WriteFileAside(const fs::path& target, const std::string& bytes) {
  std::random_device rd;
  const fs::path aside = target.string() + ".new" + std::to_string(rd());
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) return false;
  }
  // The content must reach the disk before the rename does, or a power cut could leave the final
  // name on an incomplete file. The directory is synced afterwards so that the rename itself
  // lasts.
  SyncPath(aside, O_RDONLY);
  std::error_code ec;
  fs::rename(aside, target, ec);
  if (ec) {
    fs::remove(aside, ec);
    return false;
  }
  SyncPath(target.parent_path(), O_RDONLY | O_DIRECTORY);
  return true;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads a registry text as plain ASCII; a missing value gives an empty string, and each UTF-16
// unit from 0x80 up becomes '?'.
std::string HiveText(HKEY root, const char16_t* key, const char16_t* value) {
  const auto v = com::reg::ReadString(root, key, value);
  if (!v) return {};
  std::string out;
  for (char16_t c : *v) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

fs::path UserDataHome() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local/share";
  return fs::temp_directory_path();
}

// Keeps a reference to the roots, so they must outlive it. Without a plainMessage callback the
// texts are dropped.
class Notices {
 public:
  explicit Notices(const FolderRoots& roots) : roots_(roots) {}
  void Plain(const std::string& text) const {
    if (roots_.plainMessage) roots_.plainMessage(text);
  }
  void Debug(const std::string& text) const {
    if (roots_.debug) Plain(text);
  }

 private:
  const FolderRoots& roots_;
};

// The value of counter type 2000 in the shared folder's counter table.
int BatchValue(Dataset& counters) {
  // The order set here stays on the caller's dataset; MoveClientRecords relies on it for its own
  // FindKey on 2000. A table without that row counts as batch 0.
  counters.SetIndexFieldNames("type_");
  return counters.FindKey({2000}) ? static_cast<int>(counters["counter"].AsInteger()) : 0;
}

// Writes the done marker first and removes the pending one after. A crash in between leaves both,
// and the done marker wins because it is tested before a move begins.
void FinishMove(const fs::path& usr) {
  const fs::path counter = usr / "counter_.cds";
  const fs::path done = usr / kDoneMarker;
  if (fs::exists(counter)) {
    if (!CopyDataFile(counter, done)) throw StoreError("Cannot write " + done.string());
  } else {
    TableFiles::CreateEmptyFile(SchemaOf("counter_").def, done);
  }
  fs::remove(usr / kPendingMarker);
}

// Appends the rows of one USR table to the same PU table with the batch
// offset on their client ids; saved with the move's batch.
void MigrateTableFile(TableFiles& files, std::vector<std::unique_ptr<Dataset>>& keep, const std::string& table,
                      const fs::path& usr, const fs::path& pu, long long offset) {
  const TableDef& def = SchemaOf(table).def;
  const fs::path target = pu / (table + ".cds");
  if (!fs::exists(target)) TableFiles::CreateEmptyFile(def, target);
  auto dest = std::make_unique<Dataset>(def);
  files.Load(*dest, target, Access::ReadWrite, kClientGroup);
  Dataset source(def);
  source.SetIndexFieldNames("");
  // The source is read through its own TableFiles, so the batch opened on files covers only the
  // shared tables.
  TableFiles reader;
  reader.Load(source, usr / (table + ".cds"), Access::ReadWrite);
  const int id = source.FieldIndex("clientidno");
  for (source.First(); !source.Eof(); source.Next()) {
    dest->Append();
    for (std::size_t f = 0; f < def.fields.size(); ++f) {
      // Calculated fields are worked out from the others and are not carried over.
      if (def.fields[f].calculated) continue;
      Value v = source[def.fields[f].name].Get();
      // In batch 3, client 17 becomes 3000017; a null id stays null.
      if (static_cast<int>(f) == id && !v.IsNull()) v = Value(v.AsInt() + offset);
      (*dest)[def.fields[f].name] = v;
    }
  }
  dest->Post();
  files.Save(*dest);
  // The caller takes the dataset over, so it outlives this call and is still there when the batch
  // commits.
  keep.push_back(std::move(dest));
}

// Moves the client records of USR into PU once: the rows, the batch counter
// and the marker naming the batch commit together, so a move cut short is
// either repeated whole or finished without moving again.
void MoveClientRecords(const FolderRoots& roots, const fs::path& usr, const fs::path& pu, const Notices& notices) {
  TableFiles files(roots.fileOptions);
  const TableDef& counterDef = SchemaOf("counter_").def;
  if (!fs::exists(pu / "counter_.cds")) TableFiles::CreateEmptyFile(counterDef, pu / "counter_.cds");
  Dataset counters(counterDef);
  files.Load(counters, pu / "counter_.cds", Access::ReadWrite, kClientGroup);

  const fs::path pending = usr / kPendingMarker;
  // The counter is saved in the same batch as the rows, so it tells whether an interrupted move
  // got through. With 3 in the marker, a shared counter of 3 means the rows are in and only the
  // done marker is wanting; a counter of 2 means they are not, so the marker is dropped and batch
  // 3 is taken again.
  if (fs::exists(pending)) {
    const int batch = std::atoi(ReadAll(pending).c_str());
    if (batch > 0 && BatchValue(counters) >= batch) {
      FinishMove(usr);
      return;
    }
    fs::remove(pending);
  }
  const int batch = BatchValue(counters) + 1;
  if (counters.FindKey({2000})) {
    counters.Edit();
  } else {
    counters.Insert();
    counters["type_"] = 2000;
  }
  counters["counter"] = batch;
  counters.Post();
  // Post changed the counter only in memory. The marker has to be on disk before the commit, or a
  // crash right after it would leave no sign that the rows had arrived.
  if (!WriteFileAside(pending, std::to_string(batch))) throw StoreError("Cannot write " + pending.string());

  // Each batch gets its own block of a million ids, so source ids below a million cannot meet
  // those of another batch. The cast comes before the multiplication, as the product passes the
  // int range from batch 2148 on.
  const long long offset = static_cast<long long>(batch) * 1000000;
  // Declared before the batch and therefore destroyed after it, which keeps the saved datasets
  // alive for as long as the batch exists.
  std::vector<std::unique_ptr<Dataset>> keep;
  TableFiles::Batch move(files);
  files.Save(counters);
  int step = 0;
  for (int t = 0; t < static_cast<int>(std::size(kMovedTables)); ++t) {
    const std::string table = kMovedTables[t];
    if (!fs::exists(usr / (table + ".cds"))) {
      if (t < kExpectedTables) notices.Plain("E404: " + Dir(usr) + table + ".cds");
      continue;
    }
    notices.Debug("Move " + std::to_string(++step) + ": " + table + ".cds");
    MigrateTableFile(files, keep, table, usr, pu, offset);
  }
  move.Commit();
  // Must follow the commit: a done marker written earlier would hide records that never reached
  // the shared folder.
  FinishMove(usr);
}

}  // namespace

FolderRoots DefaultFolderRoots(const fs::path& exePath, int companyIdNo) {
  FolderRoots roots;
  roots.exePath = exePath;
  roots.companyIdNo = companyIdNo;
  roots.debug = fs::exists("debug.txt");
  const char16_t* shell = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";
  roots.commonAppData = HiveText(HKEY_LOCAL_MACHINE, shell, u"Common AppData");
  const std::string documents = HiveText(HKEY_LOCAL_MACHINE, shell, u"Common Documents");
  // Without a common documents folder the data goes below the user's own, and sharedByGroup turns
  // false, so the permissions are later closed to everyone but the owner.
  roots.commonDocuments = documents.empty() ? UserDataHome() : fs::path(documents);
  roots.sharedByGroup = !documents.empty();
  const std::string appData =
      HiveText(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"AppData");
  // Without a per-user folder the earlier releases' folders are looked for
  // below the user's data folder, never at the root of the file system.
  roots.userAppData = appData.empty() ? UserDataHome() : fs::path(appData);
  const std::string id = std::to_string(companyIdNo);
  const std::u16string key = u"SOFTWARE\\QUORIX\\CO_" + std::u16string(id.begin(), id.end());
  const auto prev = com::reg::ReadString(HKEY_LOCAL_MACHINE, key, u"PrevStandAlonePath");
  if (prev)
    for (char16_t c : *prev) roots.prevStandAlonePath += static_cast<char>(c < 0x80 ? c : '?');
  return roots;
}

// Names the folder after the last but one part of programFolder and puts a data folder for the
// company inside, Data5 for company 5. Existing folders are accepted. On failure it returns an
// empty path and sets failed, when given.
fs::path MakeAppDataFolder(const FolderRoots& roots, const std::string& programFolder, bool strict, bool* failed) {
  if (failed) *failed = false;
  // No folder is made from an empty name: it would land in the roots
  // themselves or in the current folder.
  if (programFolder.empty()) {
    if (roots.plainMessage) roots.plainMessage("The user data folder cannot be made: the program folder is not known.");
    if (failed) *failed = true;
    return {};
  }
  std::vector<std::string> parts;
  SplitDelimited('/', programFolder, parts, strict);
  const std::string name = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
  const fs::path folder = roots.userAppData / name;
  const fs::path data = folder / ("Data" + std::to_string(roots.companyIdNo));
  for (const fs::path& p : {folder, data}) {
    std::error_code ec;
    if (fs::is_directory(p)) continue;
    fs::create_directories(p, ec);
    if (ec || !fs::is_directory(p)) {
      if (roots.plainMessage)
        roots.plainMessage(Dir(p) + " " + (roots.messageText ? roots.messageText(54) : std::string()));
      if (failed) *failed = true;
      return {};
    }
  }
  return data;
}

// Reads the whole source into memory and replaces an existing target; callers that want to keep
// one check first. False means the source could not be opened or the target not written.
bool CopyDataFile(const fs::path& source, const fs::path& target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  return WriteFileAside(target, std::string(std::istreambuf_iterator<char>(in), {}));
}

// Files already in target are kept, so this can run at every start, and of several sources the one
// copied first wins. A source folder that cannot be opened adds nothing. The markers are skipped
// because they describe the source folder alone.
void CopyMissingDataFiles(const FolderRoots& roots, const fs::path& source, const fs::path& target) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(source, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    // A journal belongs to its own table file; copied alone it would damage another.
    if (name == kDoneMarker || name == kPendingMarker || name.ends_with("-journal")) continue;
    if (fs::exists(target / name)) continue;
    // Success is judged by whether the target exists afterwards, not by the returned value.
    CopyDataFile(entry.path(), target / name);
    if (!fs::exists(target / name) && roots.plainMessage)
      roots.plainMessage("File Copy failed: from " + Dir(source) + " to " + Dir(target) + name);
  }
  for (const char* name : {"lang.ini", "n2e.dat"})
    if (!fs::exists(target / name) && fs::exists(roots.exePath / name))
      CopyDataFile(roots.exePath / name, target / name);
}

namespace {

// Applies set to the folder and then to everything below it. Symbolic links are passed over
// because chmod and chown follow them and would change files outside the folder.
bool SetAccess(const fs::path& folder, const std::function<bool(const fs::path&, bool dir)>& set) {
  std::error_code ec;
  if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec) || !set(folder, true)) return false;
  bool ok = true;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink()) continue;
    // set stands before ok so that it still runs for the remaining entries after one has failed.
    ok = set(it->path(), it->is_directory()) && ok;
  }
  return ok && !ec;
}

}  // namespace

// Opens the folder to its owner and the group of installFolder; others get no access. The
// set-group-id bit on directories makes new files inherit that group. If an entry's group cannot
// be changed, its mode is left as it was, so it is not opened to a different group.
bool GrantEveryoneAccess(const fs::path& folder, const fs::path& installFolder) {
  struct stat install {};
  const bool haveGroup = !installFolder.empty() && ::stat(installFolder.c_str(), &install) == 0;
  return SetAccess(folder, [&](const fs::path& p, bool dir) {
    if (haveGroup && ::chown(p.c_str(), static_cast<uid_t>(-1), install.st_gid) != 0) return false;
    return ::chmod(p.c_str(), dir ? 02770 : 0660) == 0;
  });
}

bool KeepToOwner(const fs::path& folder) {
  return SetAccess(folder, [](const fs::path& p, bool dir) { return ::chmod(p.c_str(), dir ? 0700 : 0600) == 0; });
}

DataFolders PrepareDataFolders(const FolderRoots& roots) {
  const Notices notices(roots);
  DataFolders out;
  const std::string company = std::to_string(roots.companyIdNo);
  out.installDataPath = roots.exePath / ("DataC" + company);

  bool failed = false;
  std::vector<fs::path> candidates;
  candidates.push_back(MakeAppDataFolder(roots, Dir(roots.exePath), roots.companyIdNo != 6, &failed));
  if (!failed && !roots.prevStandAlonePath.empty())
    candidates.push_back(MakeAppDataFolder(roots, roots.prevStandAlonePath, true, &failed));
  if (failed) {
    out.terminate = true;
    return out;
  }
  // The first folder with a client table is used, so the current program's folder comes before the
  // previous stand-alone one.
  fs::path usr;
  for (const fs::path& c : candidates)
    if (!c.empty() && fs::exists(c / "clientdata_.cds")) {
      usr = c;
      break;
    }
  const bool u = !usr.empty();
  const fs::path pr = roots.commonAppData / roots.userFolderName;
  const fs::path pu = roots.commonDocuments / roots.userFolderName;
  const bool r = fs::exists(pr / "clientdata_.cds");
  const bool p = fs::exists(pu / "clientdata_.cds");
  out.userDataPath = pu;
  // One bit for each place with a client table: 4 for USR, 2 for PR, 1 for PU. Data in USR and PU
  // but not PR gives 5, reported as case 6.
  const int c = 4 * u + 2 * r + p;
  out.caseNumber = c + 1;
  notices.Debug("DataPath is: " + Dir(out.installDataPath));
  notices.Debug("USR is: " + (u ? Dir(usr) : std::string()));
  notices.Debug("PR is: " + Dir(pr));
  notices.Debug("PU is: " + Dir(pu));
  notices.Debug("AppDataPath :: " + Dir(out.userDataPath));
  notices.Debug("Case = " + std::to_string(c + 1));

  const fs::path exclude = roots.exePath / "exclude";
  auto createPu = [&] {
    std::error_code ec;
    fs::create_directories(pu, ec);
    if (ec || !fs::is_directory(pu)) {
      notices.Plain("Err" + std::to_string(c + 1) + " :: Can`t Create " + Dir(pu));
      out.terminate = true;
      return false;
    }
    return true;
  };
  // Takes over the USR records unless the done marker is there. A failure is shown and swallowed,
  // so the program can still start with the shared data it has.
  auto moveOnce = [&] {
    if (fs::exists(usr / kDoneMarker)) {
      notices.Debug("Already `done`");
      return;
    }
    try {
      MoveClientRecords(roots, usr, pu, notices);
    } catch (const std::exception& e) {
      // The records stay where they are; the next start tries again.
      notices.Plain(e.what());
    }
  };
  switch (c) {
    case 0:
      if (!createPu()) return out;
      CopyMissingDataFiles(roots, exclude, pu);
      break;
    case 1:
    case 3:
      if (!fs::exists(pu / "counter_.cds")) CopyMissingDataFiles(roots, exclude, pu);
      break;
    case 2:
      if (!createPu()) return out;
      CopyMissingDataFiles(roots, pr, pu);
      break;
    // PU has no clients yet, so whole files are copied and the ids stay unchanged. The done marker
    // is still needed: the next start finds clients in both USR and PU, case 5, and would
    // otherwise append the same records again under new ids.
    case 4:
      if (!createPu()) return out;
      CopyMissingDataFiles(roots, usr, pu);
      if (!fs::exists(usr / kDoneMarker)) {
        try {
          FinishMove(usr);
        } catch (const std::exception& e) {
          notices.Plain(e.what());
        }
      }
      break;
    // PR's files become the base first; USR's clients are then appended with an offset, since both
    // sets may use the same ids.
    case 6:
      if (!createPu()) return out;
      CopyMissingDataFiles(roots, pr, pu);
      moveOnce();
      break;
    default:  // 5 and 7
      moveOnce();
      break;
  }
  // Runs last in each case that gets this far, so the files from exclude fill only the gaps left
  // by the user's own data.
  CopyMissingDataFiles(roots, exclude, pu);
  // The group setup gave the shared root is the group that shares the folder.
  if (roots.sharedByGroup)
    GrantEveryoneAccess(pu, roots.commonDocuments);
  else
    KeepToOwner(pu);
  return out;
}

}  // namespace fitting::store
