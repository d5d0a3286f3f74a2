/*
 * Moves a fitting session between the in-memory state and the client tables. The usual course is
 * EnsureSessionRecord, which finds or inserts a session row flagged by MRFlag, and then
 * SaveSession, which fills that row and clears the flag. Whether newdata_.cds exists decides how a
 * save lays out the values; a load also looks at the version inside the stored value. The routines
 * share the table cursors: newclient_ must stand on the current client, and clientdata_ on the
 * session meant, before a save or load.
 */
#include "session_storage.h"

#include "store/utilities.h"

#include <cstdio>
#include <utility>

namespace fitting {

namespace {

constexpr int kSwitchSessionDateAtSave = 76;
constexpr int kSwitchClientIds = 65;
// New numbers are drawn from types 0 and 20 through nextCounter, while 428 and 1000 are looked up
// as "type_" in the counter table: 428 marks that the conversion has run, 1000 holds the
// computer's number.
constexpr int kCounterClientIds = 0;
constexpr int kCounterSideIds = 20;
constexpr int kCounterConversion = 428;
constexpr int kCounterComputerId = 1000;
// Client ids come in blocks of ten thousand: 30007 / 10000 = 3 ties that client to computer 3.
constexpr int kClientIdsPerComputer = 10000;
constexpr int kMessageStartSession = 3;
constexpr int kMessageSaveChanges = 4;
constexpr int kMessageNoAudiogramLeft = 104;
constexpr int kMessageNoAudiogramRight = 105;
constexpr int kMessageGoOnWithout = 108;

// A value that is not text gives an empty vector, which the load routines take as no stored
// session.
std::vector<uint8_t> Bytes(const store::Value& v) {
  if (!v.IsText()) return {};
  const std::string& s = v.Text();
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Built from a range, not from a C string, so zero bytes inside the image are kept.
store::Value Blob(const std::vector<uint8_t>& bytes) { return store::Value(std::string(bytes.begin(), bytes.end())); }

bool Editing(const store::Dataset& ds) {
  return ds.State() == store::DatasetState::Edit || ds.State() == store::DatasetState::Insert;
}

// Restores a flag when the routine ends, also on failure.
class FlagScope {
 public:
  // Puts back the value found at entry instead of a fixed one, so nested scopes on one flag do not
  // end each other early.
  FlagScope(bool& flag, bool value) : flag_(flag), old_(std::exchange(flag, value)) {}
  ~FlagScope() { flag_ = old_; }

 private:
  bool& flag_;
  bool old_;
};

// Takes a table off its master link for the time of a walk over all clients.
class Unlinked {
 public:
  // A table without a master is left alone at both ends. The destructor links "clientidno" to
  // "clientidno", so this suits only tables linked by that field.
  explicit Unlinked(store::Dataset& ds) : ds_(ds), master_(ds.Master()) {
    if (master_) ds_.ClearMaster();
  }
  ~Unlinked() {
    if (master_) ds_.SetMaster(*master_, "clientidno", "clientidno");
  }

 private:
  store::Dataset& ds_;
  store::Dataset* master_;
};

// Posting the new id takes a row out of the search, so the loop ends when no row with oldId is
// left. newId must differ from oldId, or the same row would be found forever. A closed table is
// skipped.
void Renumber(store::Dataset& ds, int32_t oldId, int32_t newId) {
  if (!ds.Active()) return;
  Unlinked unlinked(ds);
  while (ds.Locate("clientidno", {oldId})) {
    ds.Edit();
    ds["clientidno"] = newId;
    ds.Post();
  }
}

// Counts completed months. From the 15th of March to the 14th of May a year later gives 12 + 2 =
// 14, less one because day 14 is before day 15, so 13.
int MonthsBetween(double from, double to) {
  const store::CivilDate a = store::DecodeDate(from), b = store::DecodeDate(to);
  int months = (b.year - a.year) * 12 + (b.month - a.month);
  if (b.day < a.day) --months;
  return months;
}

}  // namespace

// The lambdas hold dm by reference, so it must outlive the result. The callbacks for messages and
// captions stay empty; the caller sets them where questions are to be asked.
SessionTables SessionTablesFor(store::Tdm& dm) {
  SessionTables t;
  t.files = &dm.Files();
  t.newclient = &dm.Table("newclient_");
  t.clientdata = &dm.Table("clientdata_");
  t.clonedata = &dm.Table("clonedata_");
  t.newdata = &dm.Table("newdata_");
  t.counter = &dm.Table("counter_");
  t.conflict = &dm.Table("conflict_");
  t.pemail = &dm.Table("p_email_");
  t.clientDetails = &dm.Table("tclient_details_");
  t.clientRows = {&dm.Table("notes4patient_"), &dm.Table("tnereldatalog_"), &dm.Table("tmasternereldl_")};
  t.userDataFolder = dm.UserDataPath;
  t.group = std::string(store::kClientGroup);
  t.now = [&dm] { return dm.context.now(); };
  t.nextCounter = [&dm](int type) { return dm.NextCounter(type); };
  return t;
}

SessionStorage::SessionStorage(FittingState& state, SessionTables tables) : st_(state), t_(std::move(tables)) {}

bool SessionStorage::NewDataFileExists() const { return std::filesystem::exists(t_.userDataFolder / "newdata_.cds"); }

// Loading into the same group as the client tables is what lets the rows commit with them. A table
// already bound is not loaded again, so this can be called before any use.
void SessionStorage::OpenNewData() {
  if (!t_.files->IsBound(*t_.newdata))
    t_.files->Load(*t_.newdata, t_.userDataFolder / "newdata_.cds", store::Access::ReadWrite, t_.group);
}

int32_t SessionStorage::CurrentClientId() { return static_cast<int32_t>(t_.newclient->Get("clientidno").AsInt()); }

std::string SessionStorage::ClientName() {
  return t_.newclient->Get("lastname").AsString() + ", " + t_.newclient->Get("firstname").AsString();
}

std::string SessionStorage::SessionDate(double dateTime) const {
  if (t_.dateText) return t_.dateText(dateTime);
  return store::FormatDate(dateTime, '.');
}

// The row gets the client id of the moment; GiveClientNewId moves it later if the id changes.
// Nothing reaches the file until the caller saves the table.
void SessionStorage::AddNewDataRow(int32_t sideId, int32_t typeId, int32_t indexId, int32_t value) {
  store::Dataset& nd = *t_.newdata;
  nd.Insert();
  nd["clientidno"] = CurrentClientId();
  nd["SideID"] = sideId;
  nd["TypeID"] = typeId;
  nd["IndexID"] = indexId;
  nd["value"] = value;
  nd.Post();
}

// Draws a fresh SideID for each side, so the rows of earlier sessions stay untouched, and links
// the session to its rows by storing both ids in the header.
void SessionStorage::SaveSessionToNewData() {
  OpenNewData();
  TSessionHeader header;
  header.Version = 4;
  {
    // The session row keeps what SaveSession gave it: a value row is not a
    // new session.
    store::Dataset& nd = *t_.newdata;
    // The saved hook is declared before the guard, so it still exists when the guard's destructor
    // moves it back, also when an insert throws.
    auto hook = std::exchange(nd.AfterInsert, nullptr);
    struct Restore {
      store::Dataset& ds;
      store::Dataset::Hook& saved;
      ~Restore() { ds.AfterInsert = std::move(saved); }
    } restore{nd, hook};
    for (int side = 0; side < kSides; ++side) {
      header.DeviceCodes[side] = st_.SessionImage.DeviceCodes[side];
      header.SideID[side] = t_.nextCounter(kCounterSideIds);
      for (const NewDataRow& r : BuildSessionRows(st_, side))
        AddNewDataRow(header.SideID[side], r.TypeID, r.IndexID, r.value);
    }
  }
  t_.files->Save(*t_.newdata);
  // The header is left in an open edit here. SaveSession posts it, or GiveClientNewId does so
  // earlier when the client changes id.
  t_.clientdata->Edit();
  t_.clientdata->Set("patientdata", Blob(EncodeSessionHeader(header)));
}

// Moves the client and the rows that belong to it to a fresh id and records the pair of ids in the
// conflict table. It runs inside SaveSession's batch, after the session's value rows were added
// under the old id.
void SessionStorage::GiveClientNewId(int32_t oldId) {
  const int32_t newId = t_.nextCounter(kCounterClientIds);
  t_.conflict->Insert();
  t_.conflict->Set("clientidno", newId);
  t_.conflict->Set("original_value", oldId);
  t_.conflict->Post();
  t_.files->Save(*t_.conflict);

  // The renumbering moves the cursor, so the session's time is kept to find the row again. A
  // pending edit is posted first, as it holds the session being saved.
  const double sessionTime = t_.clientdata->Get("sessdate_asfloat").AsFloat();
  if (Editing(*t_.clientdata)) t_.clientdata->Post();
  {
    // With the master link on, the rows would be limited to the client that newclient_ shows. The
    // link returns at the end of this block, when newclient_ already has the new id.
    Unlinked unlinked(*t_.clientdata);
    while (t_.clientdata->Locate("clientidno", {oldId})) {
      t_.clientdata->Edit();
      t_.clientdata->Set("clientidno", newId);
      t_.clientdata->Post();
    }
    // The session's values and the client's other rows follow it.
    if (t_.newdata->Active()) Renumber(*t_.newdata, oldId, newId);
    for (store::Dataset* ds : t_.clientRows)
      if (ds) Renumber(*ds, oldId, newId);
    if (t_.clientDetails) Renumber(*t_.clientDetails, oldId, newId);
    if (!Editing(*t_.newclient)) t_.newclient->Edit();
    t_.newclient->Set("clientidno", newId);
    t_.newclient->Post();
  }
  t_.clientdata->Locate("sessdate_asfloat", {sessionTime});
  if (t_.pemail) Renumber(*t_.pemail, oldId, newId);
  if (t_.newdata->Active() && t_.files->IsBound(*t_.newdata)) t_.files->Save(*t_.newdata);
  for (store::Dataset* ds : t_.clientRows)
    if (ds && t_.files->IsBound(*ds)) t_.files->Save(*ds);
}

// Fills the current session row, then checks the client id, then writes the tables and commits.
// The order matters: the id check may renumber rows that this save has just added.
void SessionStorage::SaveSession() {
  store::TableFiles::Batch batch(*t_.files);
  store::Dataset& cd = *t_.clientdata;
  cd.Edit();
  cd["MRFlag"] = false;
  if (st_.FeatureSwitch(kSwitchSessionDateAtSave)) {
    const double now = t_.now();
    cd["sessiondate"] = now;
    cd["sessdate_asfloat"] = now;
    st_.SessionDateText = SessionDate(now);
    if (t_.refreshCaption) t_.refreshCaption();
  }
  cd["lserialno"] = SerialStoredForm(st_.SerialNoL);
  cd["rserialno"] = SerialStoredForm(st_.SerialNoR);
  if (NewDataFileExists()) {
    SaveSessionToNewData();
  } else {
    cd["patientdata"] = Blob(BuildSessionImageValue(st_));
  }
  {
    FlagScope quiet(st_.UpdatingControls, true);
    // With computer number 3 and client 10001, 10001 / 10000 = 1 differs from 3, so the client
    // gets a new id. Without a stored computer number the id stays.
    if (st_.FeatureSwitch(kSwitchClientIds) && t_.counter->Locate("type_", {kCounterComputerId})) {
      const int32_t computer = static_cast<int32_t>(t_.counter->Get("counter").AsInt());
      const int32_t oldId = CurrentClientId();
      if (computer != oldId / kClientIdsPerComputer) GiveClientNewId(oldId);
    }
    // GiveClientNewId may have posted both tables already, so each is posted only while an edit is
    // open.
    if (Editing(*t_.newclient)) t_.newclient->Post();
    t_.files->Save(*t_.newclient);
    if (Editing(cd)) cd.Post();
    t_.files->Save(cd);
    if ((st_.CompanyIdNo == 21 || st_.CompanyIdNo == 23) && t_.clientDetails && t_.clientDetails->Active() &&
        t_.files->IsBound(*t_.clientDetails))
      t_.files->Save(*t_.clientDetails);
    if (t_.pemail && t_.pemail->Active()) {
      if (Editing(*t_.pemail)) t_.pemail->Post();
      if (t_.files->IsBound(*t_.pemail)) t_.files->Save(*t_.pemail);
    }
    batch.Commit();
  }
  // Reached only after the commit: a save that throws leaves SessionModified set and the old
  // baseline in place.
  st_.ClientDisplayName = ClientName();
  SetSessionBaseline(st_, ResetRedo);
  st_.SessionModified = false;
}

std::vector<NewDataRow> SessionStorage::RowsOf(int32_t clientId, int32_t sideId, std::optional<int32_t> typeId) {
  std::vector<NewDataRow> rows;
  store::Dataset& nd = *t_.newdata;
  // The range values fill the leading index fields in order: client and side alone, or with the
  // type as a third. The index must therefore be set before the range.
  nd.SetIndexFieldNames("clientidno;SideID;TypeID;IndexID");
  if (typeId)
    nd.SetRange({clientId, sideId, *typeId});
  else
    nd.SetRange({clientId, sideId});
  for (nd.First(); !nd.Eof(); nd.Next())
    rows.push_back({static_cast<int32_t>(nd.Get("TypeID").AsInt()), static_cast<int32_t>(nd.Get("IndexID").AsInt()),
                    static_cast<int32_t>(nd.Get("value").AsInt())});
  nd.CancelRange();
  return rows;
}

// Returns -1 for an empty value and the version found otherwise. Below version 4 nothing is loaded
// and the caller gets just the number.
int SessionStorage::LoadSessionFromNewData() {
  const auto value = Bytes(t_.clientdata->Get("patientdata"));
  if (value.empty()) return -1;
  // The cap at 240 bytes lets a longer image go through the header decoder too, since its version
  // sits at the same offset.
  const TSessionHeader header = DecodeSessionHeader(std::span(value).first(std::min<std::size_t>(value.size(), 240)));
  if (header.Version < 4) return header.Version;
  OpenNewData();
  const int32_t client = CurrentClientId();
  LoadSessionValue(st_, value, true, [&](int32_t sideId) { return RowsOf(client, sideId); });
  return header.Version;
}

bool SessionStorage::LoadSession(bool withSerials) {
  store::Dataset& cd = *t_.clientdata;
  const auto value = Bytes(cd.Get("patientdata"));
  // Throws before any state is changed, so a refused value leaves the session in memory as it was.
  CheckStoredSessionValue(value, ClientName(), SessionDate(cd.Get("sessiondate").AsFloat()));
  st_.AssrcTargetRule = false;
  const bool newData = NewDataFileExists();
  if (newData && !value.empty() && StoredVersion(value) >= 4) OpenNewData();
  const int32_t client = CurrentClientId();
  const bool found = LoadSessionValue(st_, value, newData, [&](int32_t sideId) {
    // With the table closed, the loader gets no rows instead of a read from a closed table.
    return t_.newdata->Active() ? RowsOf(client, sideId) : std::vector<NewDataRow>{};
  });
  st_.ClientDisplayName = ClientName();
  if (found) {
    st_.SessionDateText = SessionDate(cd.Get("sessiondate").AsFloat());
    if (withSerials) {
      st_.SerialNoL = st_.LoadedSerialNoL = SerialDisplayForm(st_.CompanyIdNo, cd.Get("lserialno").AsString());
      st_.SerialNoR = st_.LoadedSerialNoR = SerialDisplayForm(st_.CompanyIdNo, cd.Get("rserialno").AsString());
      store::Dataset& clone = *t_.clonedata;
      // A session still flagged for this client loses its flag on a load with serials. The edit
      // goes through clonedata_ but clientdata_ is saved, which relies on the two sharing their
      // rows.
      if (clone.Locate("clientidno;MRFlag", {client, true})) {
        clone.Edit();
        clone["MRFlag"] = false;
        clone.Post();
        t_.files->Save(cd);
      }
      SetSessionBaseline(st_, ResetRedo);
      st_.ClientAgeMonths = MonthsBetween(t_.newclient->Get("dob").AsFloat(), t_.now());
    }
  }
  return found;
}

// Reads the session under the clonedata_ cursor. Memory m is stored as type 200 + m, so memory 2
// comes from type 202. Positions without a row keep their previous value in OtherSessionParams.
void SessionStorage::LoadOtherSessionMemories(int side) {
  const auto value = Bytes(t_.clonedata->Get("patientdata"));
  const TSessionHeader header = DecodeSessionHeader(std::span(value).first(std::min<std::size_t>(value.size(), 240)));
  if (!NewDataFileExists()) return;
  OpenNewData();
  const int32_t client = CurrentClientId();
  for (int m = 0; m < kMemories; ++m)
    for (const NewDataRow& r : RowsOf(client, header.SideID.at(side), 200 + m))
      if (r.IndexID >= 0 && r.IndexID < kRowValues) st_.OtherSessionParams[side][m][r.IndexID] = r.value;
}

// A row still flagged for this client is reused, so repeated calls do not pile up sessions.
// Without a confirm callback the row is inserted unasked.
void SessionStorage::EnsureSessionRecord(bool ask) {
  const int32_t client = CurrentClientId();
  if (t_.clonedata->Locate("clientidno;MRFlag", {client, true})) {
    st_.SessionRecordReady = true;
    return;
  }
  if (ask && t_.confirm &&
      t_.confirm(t_.messageText ? t_.messageText(kMessageStartSession) : std::string(), MessageButtons::YesNo) !=
          kAnswerYes) {
    st_.SessionRecordReady = false;
    return;
  }
  store::Dataset& cd = *t_.clientdata;
  const double now = t_.now();
  cd.Insert();
  cd["sessiondate"] = now;
  cd["sessdate_asfloat"] = now;
  cd["MRFlag"] = true;
  cd.Post();
  st_.LastSessionTime = now;
  t_.files->Save(cd);
  st_.SessionDateText = SessionDate(now);
  if (t_.refreshCaption) t_.refreshCaption();
  st_.SessionRecordReady = true;
}

// An unmodified session gives 1, which is none of the answer constants. Without a confirm callback
// the answer is cancel, so unsaved changes are not passed over.
int SessionStorage::AskSaveChanges() {
  if (!st_.SessionModified) return 1;
  return t_.confirm ? t_.confirm(t_.messageText ? t_.messageText(kMessageSaveChanges) : std::string(),
                                 MessageButtons::YesNoCancel)
                    : kAnswerCancel;
}

// Compares the stored time exactly and falls back to the first row when none matches.
void SessionStorage::LocateCurrentSession() {
  store::Dataset& cd = *t_.clientdata;
  for (cd.First(); !cd.Eof(); cd.Next())
    if (cd.Get("sessdate_asfloat").AsFloat() == st_.LastSessionTime) return;
  cd.First();
}

// True when an audiogram exists or the user accepts going on without one; with no confirm callback
// a missing audiogram means false.
bool SessionStorage::ConfirmMissingAudiogram(int side) {
  if (HasAudiogram(st_.SessionImage.Audiogram, st_.CompanyIdNo, st_.SessionImage.ClientFlags, side, false)) return true;
  auto text = [&](int id) { return t_.messageText ? t_.messageText(id) : std::string(); };
  const std::string question =
      text(side == 0 ? kMessageNoAudiogramLeft : kMessageNoAudiogramRight) + "\n\r" + text(kMessageGoOnWithout);
  return t_.confirm && t_.confirm(question, MessageButtons::YesNo) == kAnswerYes;
}

void SessionStorage::ConvertOldSessionBlobs() {
  if (st_.CompanyIdNo != 14 && st_.CompanyIdNo != 23) return;
  // The marker row makes this a one-time run. It is committed in the same batch as the converted
  // values, so a run that fails part way is repeated in full.
  if (t_.counter->Locate("type_", {kCounterConversion})) return;
  store::TableFiles::Batch batch(*t_.files);
  store::Dataset& clone = *t_.clonedata;
  for (clone.First(); !clone.Eof(); clone.Next()) {
    const auto value = Bytes(clone.Get("patientdata"));
    // Only the older layout is converted; images and headers stay as stored.
    if (value.size() != session_layout::kImage23104Size) continue;
    clone.Edit();
    clone["patientdata"] = Blob(EncodeSessionImage(FromImage23104(DecodeImage23104(value))));
    clone.Post();
  }
  t_.files->Save(*t_.clientdata);
  t_.counter->Insert();
  t_.counter->Set("type_", kCounterConversion);
  t_.counter->Set("counter", 0);
  t_.counter->Post();
  t_.files->Save(*t_.counter);
  batch.Commit();
}

}  // namespace fitting
