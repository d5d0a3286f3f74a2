// A seeded temporary store with the client screens' services, and a main
// window stand-in that adds, saves and cancels as the main window does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audiogram_chart.h"
#include "client_screens.h"
#include "session_storage.h"
#include "store/data_module.h"
#include "store/schemas.h"
#include "texts/texts.h"
#include "ui/message_box.h"

namespace fitting::clients::testing {

// The test program's one application object (test_app.cpp).
QApplication& TestApp();

// Answers every box with the next scripted answer (Yes when none is left)
// and keeps the texts it was shown.
struct ScriptedPrompter : ui::MessagePrompter {
  // Returns an answer without running the dialog, so no test waits for a user.
  int Run(ui::TMessageForm_& box) override {
    auto* message = box.findChild<QLabel*>("Message");
    // A box without a Message label still adds an empty text, so the list keeps one entry per box,
    // in order.
    shown.push_back(message ? message->text().toStdString() : std::string());
    if (answers.empty()) return ui::mrYes;
    const int answer = answers.front();
    // Each answer is used once; a test queues them in the order the boxes will appear.
    answers.erase(answers.begin());
    return answer;
  }
  std::vector<int> answers;
  std::vector<std::string> shown;
};

class StandInMainWindow : public ui::MainWindowServices {
 public:
  // Set by the fixture after the screens are built, and needed before any command that touches the
  // tables.
  ClientScreens* s = nullptr;
  bool confirm = false;
  bool simulation = false;
  // Counts of the commands received; the tests compare these instead of opening real screens.
  int fittingCommands = 0, openedClients = 0, journalCommands = 0, clientLists = 0;

  // Both flags change together here, so a test cannot set one without the other through this call.
  void SetModified(bool modified) override { s->st.SessionModified = s->st.SavePending = modified; }
  void EnableCommands() override {}
  void UpdateScreenControls() override {}
  void UpdateMainCaption() override {}
  std::string MainCaption() const override { return "Veltaro"; }
  void ShowClientList() override { ++clientLists; }
  void OpenSelectedClient() override { ++openedClients; }
  // A new client row and its first session row.
  std::function<void()> addHandler;  // the shown screen's add command
  void AddCommand() override {
    // When a screen has installed its own add command, that does all the work and the plain insert
    // below is skipped.
    if (addHandler) {
      addHandler();
      return;
    }
    auto& clients = s->Clients();
    clients.Insert();
    clients.Post();
    // The number is read after Post, from the row as stored, and becomes the current client before
    // the session data is cleared.
    s->g.CurrentClientId = static_cast<int32_t>(clients["clientidno"].AsInteger());
    ClearSessionData(s->st);
    SetModified(true);
  }
  void SaveCommand() override {
    auto& clients = s->Clients();
    // Post is only valid on a row being edited or inserted, so a table in Browse state is left
    // alone. Pending rows go in before SaveSession writes the session.
    if (clients.State() != store::DatasetState::Browse) clients.Post();
    auto& sessions = s->Sessions();
    if (sessions.State() != store::DatasetState::Browse) sessions.Post();
    s->g.NewClientPending = false;
    s->storage.SaveSession();
    // Cleared last, once the session is stored, so the screens see nothing left to save.
    s->st.SessionModified = s->st.SavePending = s->st.SessionRecordReady = false;
  }
  // Reloads the stored client tables and the session at the cursor.
  void CancelCommand(bool) override {
    auto& clients = s->Clients();
    // An unfinished edit is dropped first, so the client number read next comes from a row that is
    // really in the table.
    if (clients.State() != store::DatasetState::Browse) clients.Cancel();
    // Remembered before the reload, which replaces the rows and the cursor. An empty table gives a
    // null value, and then no row is looked up.
    const store::Value id = clients.IsEmpty() ? store::Value() : clients.Get("clientidno");
    s->dm.LoadClientTables();
    if (!id.IsNull()) clients.Locate("clientidno", {id});
    // The old session is cleared even when the client has no sessions, since LoadSession is then
    // skipped and would not replace it.
    ClearSessionData(s->st);
    if (!s->Sessions().IsEmpty()) s->storage.LoadSession(true);
    s->st.SessionModified = s->st.SavePending = false;
  }
  void JournalCommand() override { ++journalCommands; }
  void PrintCommand() override {}
  void OptionsCommand() override {}
  void FittingCommand() override { ++fittingCommands; }
  bool SimulationMode() const override { return simulation; }
  bool ConfirmChanges() const override { return confirm; }
  bool SideBarVisible() const override { return true; }
  void SetScreen(int, QWidget*) override {}
  QWidget* WindowHandle() override { return nullptr; }
  QWidget* SidePanel(QWidget*) override { return nullptr; }
};

// Gives each test its own folder, tables, session state and screens. SetUp builds them from the
// data module upwards, and TearDown takes them apart in reverse. AddClient and AddSession fill the
// store through the same tables and storage that the screens use; AddSession works on the client
// the cursor is on, so a client must be added first. The switches, the clock and the prompter's
// answers are plain members that a test can change while it runs.
class ClientsTest : public ::testing::Test {
 protected:
  static std::filesystem::path BuildBin() { return std::filesystem::path(QEL_BUILD_DIR) / "bin"; }
  static constexpr const char* kReferenceTables[] = {"label_",      "errorhin_", "tsitem_",     "tcds_",
                                                     "tscircdesc_", "tsrange_",  "tsrangemid_", "tscolor_"};
  // The screens over the reference tables the build installs, not seeded rows.
  bool installedData = false;

  void SetUp() override {
    TestApp();
    // The process number and test name keep test programs running side by side out of each other's
    // folders.
    dir = std::filesystem::temp_directory_path() / ("clients-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an earlier run that ended before TearDown may have left under the same name.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    store::WriteEmptyUserTables(dir);
    std::filesystem::remove(dir / "newdata_.cds");
    dm = std::make_unique<store::Tdm>(17);
    // The paths must be set before the first LoadTable below, which reads from them.
    dm->UserDataPath = dir;
    dm->InstallDataPath = BuildBin() / "DataC17";
    // Reads the member at each call, so moving the clock in AddSession also moves the store's idea
    // of now.
    dm->context.now = [this] { return clock; };
    dm->LoadTable("counter_");
    dm->LoadClientTables();
    for (const char* t : kReferenceTables) {
      // installedData is tested here, so a derived fixture has to set it before this SetUp runs.
      // Otherwise the reference tables start empty and a test adds the labels and items it needs.
      if (installedData)
        dm->LoadTable(t);
      else
        dm->Table(t).CreateDataSet();
    }
    st.CompanyIdNo = 17;
    // The array has 88 entries and number 0 is not used, so the range check keeps any other number
    // from reading outside it. Changes a test makes later are seen at the next call.
    st.FeatureSwitch = [this](int n) { return n > 0 && n < 88 && switches[n]; };
    txt = std::make_unique<texts::Texts>(*dm);
    SessionTables tables = SessionTablesFor(*dm);
    tables.messageText = [this](int id) { return txt->GetMessageText(id); };
    // Questions from the storage go through the same message box as those of the screens, so the
    // scripted prompter answers both.
    tables.confirm = [](const std::string& text, MessageButtons buttons) {
      return ui::MessDlg(QString::fromStdString(text), ui::DialogType::Confirmation,
                         buttons == MessageButtons::YesNo ? ui::mbYesNo : ui::mbYesNoCancel);
    };
    storage = std::make_unique<SessionStorage>(st, tables);
    screens = std::make_unique<ClientScreens>(ClientScreens{st, *dm, *txt, *storage, main, g});
    // The screens are built with the main window and the main window needs the screens, so one
    // link has to be set afterwards.
    main.s = screens.get();
    g.DateTimeText = [](double) { return QStringLiteral("12.03.2026 10:00:00"); };
    // Gives each entry its own red value: entry 5 is 240, and entry 6 wraps from 288 to 33. Tests
    // can therefore tell which scheme colour was used.
    for (int i = 0; i < 9; ++i) g.SchemeColors[i] = QColor(0x30 * i % 255, 0x80, 0xC0);
    if (installedData) {
      // As the main window's start-up reads them.
      auto& colors = dm->Table("tscolor_");
      colors.SetIndexFieldNames("COMPANYIDNO;code");
      for (int i = 0; i < 9; ++i)
        g.SchemeColors[i] =
            FromTColor(static_cast<uint32_t>(colors.FindKey({17, i}) ? colors["color"].AsInteger() : 0xFFFFFF));
      // A switch counts as on when the installed table has an item for it, that is, when the
      // lookup gives anything but -1.
      for (int n = 1; n < 88; ++n) switches[n] = dm->GetItemSortView(99, n) != -1;
      g.AudiogramAxisMin = dm->GetItemSortView(72, 4);
      g.AudiogramAxisMax = dm->GetItemSortView(72, 5);
      g.ExePath = BuildBin();
      g.InstallDataPath = dm->InstallDataPath;
    }
    ui::SetMessagePrompter(&prompter);
  }
  void TearDown() override {
    // The prompter is a member of this fixture, so the global pointer to it is cleared before the
    // fixture goes away.
    ui::SetMessagePrompter(nullptr);
    // The screens use the storage, the texts and the data module, so they go first and the data
    // module goes last.
    screens.reset();
    storage.reset();
    txt.reset();
    dm.reset();
    std::filesystem::remove_all(dir);
  }

  int32_t AddClient(const std::string& last, const std::string& first, const std::string& phone = "",
                    const std::string& account = "") {
    auto& c = dm->Table("newclient_");
    // Has to be set before Insert and Post and switched off again afterwards, or later adds by the
    // screens would also lack their first session.
    dm->bulkMaintenance = true;  // no first session row: the tests add their own
    c.Insert();
    // Counts up before use, so the first client of a test is 101.
    c.Set("clientidno", ++lastClientId);
    c.Set("lastname", last);
    c.Set("firstname", first);
    c.Set("phonenumber", phone);
    c.Set("accountno", account);
    c.Post();
    dm->bulkMaintenance = false;
    // Writes the table to its file, so that a later LoadClientTables finds the client. The cursor
    // stays on the new row, ready for AddSession.
    dm->SaveTable(c);
    return static_cast<int32_t>(c["clientidno"].AsInteger());
  }
  // A stored session of the current client; the image as given.
  void AddSession(const TSessionImage& image, const std::string& name, const std::string& rserial = "",
                  const std::string& lserial = "", bool memoryInUse = false) {
    // Moves on by one hour, so every session has its own time and a later call is always the newer
    // one. The first is at 11:00.
    clock += 1.0 / 24;
    auto& cd = dm->Table("clientdata_");
    dm->bulkMaintenance = true;
    cd.Insert();
    cd.Set("sessiondate", clock);
    cd.Set("sessdate_asfloat", clock);
    cd.Set("sessionname", name);
    cd.Set("MRFlag", false);
    cd.Post();
    dm->bulkMaintenance = false;
    // Must be the same value as the row's session date above, so that the state and the stored row
    // agree.
    st.LastSessionTime = clock;
    st.SessionImage = image;
    st.SerialNoR = rserial;
    st.SerialNoL = lserial;
    // Cleared for each session; otherwise the value set for a session with memory in use would
    // carry over to the next one saved.
    ClearTable(st.WorkParams);
    if (memoryInUse) st.WorkParams[0][0][5] = 4;
    storage->SaveSession();
    // Resets the flags, so that a form opened next does not take this seeding for unsaved changes
    // of the user.
    st.SessionRecordReady = false;
    st.SessionModified = st.SavePending = false;
  }
  void Label(int id, const std::string& text) {
    auto& t = dm->Table("label_");
    t.Insert();
    t.Set("COMPANYIDNO", 17);
    t.Set("LANGIDNO", 1);
    t.Set("Code", id);
    t.Set("item", text);
    t.Post();
  }
  // The type and id together are what a device code is looked up by; names are joined in the order
  // of the types.
  void Item(int type, int id, const std::string& name, double sort = 0) {
    auto& t = dm->Table("tsitem_");
    t.Insert();
    t.Set("COMPANYIDNO", 17);
    t.Set("LANGIDNO", 1);
    t.Set("TYPEIDNO", type);
    t.Set("IDNO", id);
    t.Set("SortView", sort);
    t.Set("Name", name);
    t.Set("inactiveflag", 0);
    t.Post();
  }
  // Each audiogram cell gets -66, the starting point from which tests fill single cells. Returned
  // by value, so a test can alter its copy freely.
  static TSessionImage EmptyImage() {
    TSessionImage image{};
    for (auto& side : image.Audiogram)
      for (auto& row : side) row.fill(-66);
    for (auto& side : image.ExtraAudiometry)
      for (auto& row : side) row.fill(-66);
    return image;
  }

  std::filesystem::path dir;
  int32_t lastClientId = 100;
  double clock = store::EncodeDateTime(2026, 3, 12, 10, 0, 0);
  std::array<bool, 88> switches{};
  FittingState st;
  ScreenGlobals g;
  StandInMainWindow main;
  ScriptedPrompter prompter;
  std::unique_ptr<store::Tdm> dm;
  std::unique_ptr<texts::Texts> txt;
  std::unique_ptr<SessionStorage> storage;
  std::unique_ptr<ClientScreens> screens;
};

// Renders a screen offscreen into the build's screenshot folder.
inline void SaveScreenshot(QWidget& w, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(QEL_BUILD_DIR) / "screenshots";
  // QPixmap::save does not create folders, so the folder has to exist before the picture is
  // written.
  std::filesystem::create_directories(folder);
  QApplication::processEvents();  // the layouts catch up with what was shown or hidden
  w.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

}  // namespace fitting::clients::testing
