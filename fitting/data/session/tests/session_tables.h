// The client tables of the session routines in a temporary user data folder,
// loaded into one group so that a save commits at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "session_storage.h"
#include "store/dataset.h"
#include "store/table_files.h"

namespace fitting::testing {

using store::FieldType;
using store::TableDef;

inline TableDef NewClientDef() {
  return {"newclient_",
          {{"clientidno", FieldType::Integer},
           {"lastname", FieldType::String, 20},
           {"firstname", FieldType::String, 20},
           {"dob", FieldType::Date}},
          {},
          "clientidno"};
}
inline TableDef ClientDataDef() {
  return {"clientdata_",
          {{"sessiondate", FieldType::DateTime},
           {"sessionname", FieldType::String, 35},
           {"clientidno", FieldType::Integer},
           {"rserialno", FieldType::String, 11},
           {"lserialno", FieldType::String, 11},
           {"patientdata", FieldType::Blob},
           {"MRFlag", FieldType::Boolean},
           {"sessdate_asfloat", FieldType::Float}},
          {{"clientdata_Index1", "clientidno;sessdate_asfloat", "sessdate_asfloat", false}},
          "clientdata_Index1"};
}
inline TableDef NewDataDef() {
  return {"newdata_",
          {{"clientidno", FieldType::Integer},
           {"SideID", FieldType::Integer},
           {"TypeID", FieldType::Integer},
           {"IndexID", FieldType::Integer},
           {"value", FieldType::Integer}},
          {},
          "clientidno;SideID;TypeID;IndexID"};
}
inline TableDef CounterDef() {
  return {"counter_", {{"counter", FieldType::Integer}, {"type_", FieldType::Integer}}, {}, "type_"};
}
inline TableDef ConflictDef() {
  return {"conflict_", {{"clientidno", FieldType::Integer}, {"original_value", FieldType::Integer}}, {}, "clientidno"};
}
inline TableDef EmailDef() {
  return {"p_email_", {{"clientidno", FieldType::Integer}, {"email", FieldType::String, 30}}, {}, "clientidno"};
}
inline TableDef NotesDef() {
  return {"notes4patient_", {{"clientidno", FieldType::Integer}, {"notes", FieldType::Memo}}, {}, "clientidno"};
}

// Counters as the data module hands them out: the next value, saved at once
// (inside a batch: with it).
inline int32_t NextCounter(store::TableFiles& files, store::Dataset& counter, int type) {
  int32_t value = 1;
  if (counter.Locate("type_", {type})) {
    value = static_cast<int32_t>(counter.Get("counter").AsInt()) + 1;
    counter.Edit();
  } else {
    counter.Insert();
    counter["type_"] = type;
  }
  counter["counter"] = value;
  counter.Post();
  files.Save(counter);
  return value;
}

// A session with a device on the left side and two memories in use.
inline void FillSession(FittingState& st, int seed) {
  ClearTable(st.WorkParams);
  auto& image = st.SessionImage;
  image = TSessionImage{};
  image.DeviceCodes[0] = {3, 4, 12, 1, 0, 0, 1, 0, 2, 1};
  image.ClientFlags = 1;
  for (int i = 0; i < 11; ++i) {
    image.Audiogram[0][0][i] = seed + i;
    image.Audiogram[1][0][i] = seed + 2 * i;
    image.Audiogram[0][1][i] = -66;
    image.Audiogram[1][1][i] = -66;
    image.ExtraAudiometry[0][1][i] = 100;
    image.ExtraAudiometry[1][1][i] = 101;
    image.ExtraAudiometry[0][0][i] = -66;
    image.ExtraAudiometry[1][0][i] = -66;
  }
  st.UclValues = {95, 96};
  image.SideDeviceInfo[0][0] = 2;
  for (int i = 0; i < 120; ++i) {
    st.WorkParams[0][0][i] = (seed + i) % 9;
    st.WorkParams[0][1][i] = 1;
  }
  st.WorkParams[0][0][250] = 3;  // an ext value
  st.SerialNoL = "12-3456";
  st.SerialNoR = "-2147483648";
}

struct SessionTablesFixture {
  explicit SessionTablesFixture(std::filesystem::path dir, bool withNewData) : folder(std::move(dir)) {
    std::filesystem::create_directories(folder);
    for (const TableDef& def : {NewClientDef(), ClientDataDef(), CounterDef(), ConflictDef(), EmailDef(), NotesDef()})
      if (!std::filesystem::exists(File(def.name))) store::TableFiles::CreateEmptyFile(def, File(def.name));
    if (withNewData && !std::filesystem::exists(File("newdata_"))) CreateNewDataFile();
    Open();
  }
  ~SessionTablesFixture() { Close(); }

  std::filesystem::path File(const std::string& table) const { return folder / (table + ".cds"); }
  void CreateNewDataFile() { store::TableFiles::CreateEmptyFile(NewDataDef(), File("newdata_")); }

  void Open() {
    files = std::make_unique<store::TableFiles>();
    newclient = std::make_unique<store::Dataset>(NewClientDef());
    clientdata = std::make_unique<store::Dataset>(ClientDataDef());
    newdata = std::make_unique<store::Dataset>(NewDataDef());
    counter = std::make_unique<store::Dataset>(CounterDef());
    conflict = std::make_unique<store::Dataset>(ConflictDef());
    email = std::make_unique<store::Dataset>(EmailDef());
    notes = std::make_unique<store::Dataset>(NotesDef());
    for (store::Dataset* ds :
         {newclient.get(), clientdata.get(), counter.get(), conflict.get(), email.get(), notes.get()})
      files->Load(*ds, File(ds->Name()), store::Access::ReadWrite, "user");
    clientdata->SetMaster(*newclient, "clientidno", "clientidno");
    email->SetMaster(*newclient, "clientidno", "clientidno");
    notes->SetMaster(*newclient, "clientidno", "clientidno");
    clonedata = store::Dataset::CloneCursor(*clientdata, "clonedata_");
    clonedata->SetIndexFieldNames("clientidno");
  }
  void Close() {
    clonedata.reset();
    for (auto* p : {&newclient, &clientdata, &newdata, &counter, &conflict, &email, &notes})
      if (*p && files) files->Release(**p);
    files.reset();
  }

  SessionTables Tables() {
    SessionTables t;
    t.files = files.get();
    t.newclient = newclient.get();
    t.clientdata = clientdata.get();
    t.clonedata = clonedata.get();
    t.newdata = newdata.get();
    t.counter = counter.get();
    t.conflict = conflict.get();
    t.pemail = email.get();
    t.clientRows = {notes.get()};
    t.userDataFolder = folder;
    t.now = [this] { return clock; };
    t.nextCounter = [this](int type) { return NextCounter(*files, *counter, type); };
    t.messageText = [](int id) { return "M" + std::to_string(id); };
    t.confirm = [this](const std::string& text, MessageButtons) {
      questions.push_back(text);
      return answer;
    };
    return t;
  }

  void AddClient(int32_t id, const std::string& last, const std::string& first) {
    newclient->Insert();
    newclient->Set("clientidno", id);
    newclient->Set("lastname", last);
    newclient->Set("firstname", first);
    newclient->Set("dob", store::EncodeDate(1950, 6, 15));
    newclient->Post();
    files->Save(*newclient);
  }

  std::filesystem::path folder;
  std::unique_ptr<store::TableFiles> files;
  std::unique_ptr<store::Dataset> newclient, clientdata, newdata, counter, conflict, email, notes, clonedata;
  double clock = store::EncodeDateTime(2026, 3, 12, 10, 0, 0);
  std::vector<std::string> questions;
  int answer = kAnswerYes;
};

}  // namespace fitting::testing
