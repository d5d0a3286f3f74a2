// The client tables of the session routines in a temporary user data folder,
// loaded into one group so that a save commits at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "session_storage.h"
#include "store/data_module.h"
#include "store/schemas.h"

namespace fitting::testing {

// A session with a device on the left side and two memories in use.
inline void FillSession(FittingState& st, int seed) {
  // Cells not set below stay without a value, which the tests rely on when they count rows.
  ClearTable(st.WorkParams);
  auto& image = st.SessionImage;
  // A state may be filled twice in one test; the fresh image keeps nothing of the earlier seed.
  image = TSessionImage{};
  image.DeviceCodes[0] = {3, 4, 12, 1, 0, 0, 1, 0, 2, 1};
  image.ClientFlags = 1;
  for (int i = 0; i < 11; ++i) {
    // The two sides rise at different rates, so swapped sides would show: seed 10 gives 10, 11, 12
    // on side 0 and 10, 12, 14 on side 1.
    image.Audiogram[0][0][i] = seed + i;
    image.Audiogram[1][0][i] = seed + 2 * i;
    // -66 stands for a point that was not measured.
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
    // Values run from 0 to 8 and start at seed % 9.
    st.WorkParams[0][0][i] = (seed + i) % 9;
    st.WorkParams[0][1][i] = 1;
  }
  st.WorkParams[0][0][250] = 3;  // an ext value
  st.SerialNoL = "12-3456";
  st.SerialNoR = "-2147483648";
}

// The data module's client tables in a temporary user data folder.
struct SessionTablesFixture {
  // The check for newdata_ must come before WriteEmptyUserTables, which creates every missing user
  // table. Only a file made just now is removed, never one that holds rows from an earlier
  // opening.
  SessionTablesFixture(std::filesystem::path dir, bool withNewData) : folder(std::move(dir)) {
    std::filesystem::create_directories(folder);
    const bool hadNewData = std::filesystem::exists(File("newdata_"));
    store::WriteEmptyUserTables(folder);
    if (!withNewData && !hadNewData) std::filesystem::remove(File("newdata_"));
    Open();
  }
  ~SessionTablesFixture() { Close(); }

  std::filesystem::path File(const std::string& table) const { return folder / (table + ".cds"); }
  void CreateNewDataFile() { store::TableFiles::CreateEmptyFile(store::SchemaOf("newdata_").def, File("newdata_")); }

  void Open() {
    dm = std::make_unique<store::Tdm>(17);
    dm->UserDataPath = folder;
    // The handler reads clock through this, so a test can move time by changing the member, and
    // the fixture must stay where it was built.
    dm->context.now = [this] { return clock; };
    dm->LoadTable("counter_");
    dm->LoadClientTables();
    dm->LoadTable("conflict_");
    dm->LoadTable("notes4patient_");
    newclient = &dm->Table("newclient_");
    clientdata = &dm->Table("clientdata_");
    clonedata = &dm->Table("clonedata_");
    newdata = &dm->Table("newdata_");
    counter = &dm->Table("counter_");
    conflict = &dm->Table("conflict_");
    email = &dm->Table("p_email_");
    notes = &dm->Table("notes4patient_");
  }
  // The dataset pointers point into dm and are invalid from here until the next Open.
  void Close() { dm.reset(); }

  SessionTables Tables() {
    SessionTables t = SessionTablesFor(*dm);
    t.messageText = [](int id) { return "M" + std::to_string(id); };
    // Records the question for the test and replies with whatever answer holds at that moment.
    t.confirm = [this](const std::string& text, MessageButtons) {
      questions.push_back(text);
      return answer;
    };
    return t;
  }

  void AddClient(int32_t id, const std::string& last, const std::string& first) {
    // Keeps the insert handler from replacing the given id, taking an account number and opening a
    // session row. The insert still uses up one id of counter 0.
    dm->bulkMaintenance = true;
    newclient->Insert();
    newclient->Set("clientidno", id);
    newclient->Set("lastname", last);
    newclient->Set("firstname", first);
    newclient->Set("dob", store::EncodeDate(1950, 6, 15));
    newclient->Post();
    dm->bulkMaintenance = false;
    dm->SaveTable(*newclient);
  }

  std::filesystem::path folder;
  std::unique_ptr<store::Tdm> dm;
  store::Dataset *newclient = nullptr, *clientdata = nullptr, *clonedata = nullptr, *newdata = nullptr,
                 *counter = nullptr, *conflict = nullptr, *email = nullptr, *notes = nullptr;
  double clock = store::EncodeDateTime(2026, 3, 12, 10, 0, 0);
  std::vector<std::string> questions;
  int answer = kAnswerYes;
};

}  // namespace fitting::testing
