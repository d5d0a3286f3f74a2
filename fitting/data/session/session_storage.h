// Stores the current session with the client's records and brings it back:
// the image form, or rows of "newdata_" with a header once "newdata_.cds"
// exists. One save is one batch of the table files: rows, header, counters and
// client rows commit together or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fitting_state.h"
#include "session_state.h"
#include "store/data_module.h"
#include "store/dataset.h"
#include "store/datetime.h"
#include "store/table_files.h"

namespace fitting {

enum class MessageButtons { YesNo, YesNoCancel };
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
inline constexpr int kAnswerCancel = 2;

// The tables and services the session routines work with. The client tables
// must be loaded into one group of `files`, so that a save commits at once.
struct SessionTables {
  store::TableFiles* files = nullptr;
  store::Dataset* newclient = nullptr;   // cursor at the current client
  store::Dataset* clientdata = nullptr;  // its sessions (master link by "clientidno")
  store::Dataset* clonedata = nullptr;   // all session rows
  store::Dataset* newdata = nullptr;     // loaded on first use when its file exists
  store::Dataset* counter = nullptr;
  store::Dataset* conflict = nullptr;  // feature switch 65
  store::Dataset* pemail = nullptr;
  store::Dataset* clientDetails = nullptr;  // "tclient_details_", companies 21 and 23
  // Further tables whose rows follow a client to a new id.
  std::vector<store::Dataset*> clientRows;
  std::filesystem::path userDataFolder;
  std::string group = "user";

  store::Clock now = store::LocalNow;
  std::function<int32_t(int type)> nextCounter;
  std::function<std::string(int id)> messageText;
  std::function<int(const std::string& text, MessageButtons buttons)> confirm;
  std::function<void()> refreshCaption;
  std::function<std::string(double dateTime)> dateText;
};

// The data module's client tables, counters and clock.
SessionTables SessionTablesFor(store::Tdm& dm);

class SessionStorage {
 public:
  SessionStorage(FittingState& state, SessionTables tables);

  void SaveSession();
  void SaveSessionToNewData();
  void AddNewDataRow(int32_t sideId, int32_t typeId, int32_t indexId, int32_t value);
  // Refuses (SessionValueError) a stored value that matches no layout, and
  // leaves the row as it is.
  bool LoadSession(bool withSerials);
  int LoadSessionFromNewData();
  void LoadOtherSessionMemories(int side);
  void EnsureSessionRecord(bool ask);
  int AskSaveChanges();
  void LocateCurrentSession();
  bool ConfirmMissingAudiogram(int side);
  void ConvertOldSessionBlobs();

  // The undo steps' redo reset, run at the end of every baseline.
  std::function<void()> ResetRedo;

 private:
  bool NewDataFileExists() const;
  void OpenNewData();
  std::vector<NewDataRow> RowsOf(int32_t clientId, int32_t sideId, std::optional<int32_t> typeId = std::nullopt);
  void GiveClientNewId(int32_t oldId);
  std::string SessionDate(double dateTime) const;
  std::string ClientName();
  int32_t CurrentClientId();

  FittingState& st_;
  SessionTables t_;
};

}  // namespace fitting
