// Search as you type over a large client table: one character typed into the
// last-name or first-name edit until the grid's current row has moved.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QLineEdit>

#include <filesystem>
#include <memory>

#include "client_finder.h"
#include "store/data_module.h"
#include "testing/offscreen_app.h"
#include "ui/main_window_services.h"

namespace {

using namespace fitting;

// A main window whose commands do nothing, so the timing covers the form alone. SidePanel returns
// null, which FormShow accepts by adding no widget.
struct QuietMainWindow : ui::MainWindowServices {
  void SetModified(bool) override {}
  void EnableCommands() override {}
  void UpdateScreenControls() override {}
  void UpdateMainCaption() override {}
  std::string MainCaption() const override { return {}; }
  void ShowClientList() override {}
  void OpenSelectedClient() override {}
  void AddCommand() override {}
  void SaveCommand() override {}
  void CancelCommand(bool) override {}
  void JournalCommand() override {}
  void PrintCommand() override {}
  void OptionsCommand() override {}
  void FittingCommand() override {}
  bool SimulationMode() const override { return false; }
  bool ConfirmChanges() const override { return false; }
  bool SideBarVisible() const override { return true; }
  void SetScreen(int, QWidget*) override {}
  QWidget* WindowHandle() override { return nullptr; }
  QWidget* SidePanel(QWidget*) override { return nullptr; }
};

// Everything the form needs, built in dependency order: application, table files, data module,
// services, form. The form is declared last and so destroyed first, which matters because its
// destructor still writes to the data module.
struct World {
  World() {
    charts::testing::OffscreenApp();
    // The process id keeps two runs at the same time out of each other's tables.
    dir = std::filesystem::temp_directory_path() / ("client-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    store::WriteEmptyUserTables(dir);
    dm = std::make_unique<store::Tdm>(17);
    dm->UserDataPath = dir;
    dm->LoadTable("counter_");
    dm->LoadClientTables();
    for (const char* t : {"label_", "tsitem_", "tcds_"}) dm->Table(t).CreateDataSet();
    auto& clients = dm->Table("newclient_");
    // Seeded without the id counter: the ids are given.
    auto before = std::move(clients.BeforeInsert), after = std::move(clients.AfterInsert);
    // A moved-from handler may still hold something, so both are cleared outright before the
    // inserts.
    clients.BeforeInsert = nullptr;
    clients.AfterInsert = nullptr;
    const char* syllables[] = {"ka", "lo", "mi", "sa", "to", "ri", "ne", "du", "be", "fo"};
    for (int i = 0; i < 100000; ++i) {
      std::string last, first;
      // The four lowest decimal digits of i pick the syllables, lowest first: i = 42 gives 2, 4,
      // 0, 0 and "Mitokaka". The names repeat every 10000 rows, so ten clients share each last
      // name.
      for (int k = i, n = 0; n < 4; ++n, k /= 10) last += syllables[k % 10];
      for (int k = i / 7, n = 0; n < 3; ++n, k /= 10) first += syllables[(k + n) % 10];
      last[0] = static_cast<char>(last[0] - 32);
      clients.Insert();
      clients.Set("clientidno", 1000 + i);
      clients.Set("lastname", last);
      clients.Set("firstname", first);
      clients.Post();
    }
    clients.BeforeInsert = std::move(before);
    clients.AfterInsert = std::move(after);
    clients.First();
    st.CompanyIdNo = 17;
    texts = std::make_unique<texts::Texts>(*dm);
    storage = std::make_unique<SessionStorage>(st, SessionTablesFor(*dm));
    screens = std::make_unique<clients::ClientScreens>(clients::ClientScreens{st, *dm, *texts, *storage, main, g});
    form = std::make_unique<clients::TFindPtntFrm>(*screens, nullptr);
    form->resize(1000, 640);
    // Releases holdRefresh_ and sets ActiveScreen to -2, so a client-scrolled callback does its
    // full work during the timing.
    form->FormShow();
  }
  ~World() { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;
  FittingState st;
  clients::ScreenGlobals g;
  QuietMainWindow main;
  std::unique_ptr<store::Tdm> dm;
  std::unique_ptr<texts::Texts> texts;
  std::unique_ptr<SessionStorage> storage;
  std::unique_ptr<clients::ClientScreens> screens;
  std::unique_ptr<clients::TFindPtntFrm> form;
};

// Built on first use, so both benchmarks share one table and the seeding is paid for once, outside
// the timed loops.
World& TheWorld() {
  static World* world = new World;
  return *world;
}

void TypeInto(benchmark::State& state, QLineEdit* clients::TFindPtntFrm::*edit, const char* before, const char* typed) {
  World& w = TheWorld();
  QLineEdit* e = (*w.form).*edit;
  for (auto _ : state) {
    state.PauseTiming();
    // setText does not emit textEdited, so putting the old text back starts no search.
    e->setText(before);
    state.ResumeTiming();
    e->setText(typed);
    // Emitted by hand for the same reason; the connected search runs before emit returns, inside
    // the timed part.
    emit e->textEdited(typed);
  }
}

// Both searches have matches: row 32 is "Misakaka", and row 231 has the first name "satomi".
void BM_TypeInLastName(benchmark::State& state) { TypeInto(state, &clients::TFindPtntFrm::ed_lname, "Mi", "Mis"); }
void BM_TypeInFirstName(benchmark::State& state) { TypeInto(state, &clients::TFindPtntFrm::ed_fname, "sa", "sat"); }
BENCHMARK(BM_TypeInLastName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeInFirstName)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
