// A process killed at any point of a save leaves every committed session
// readable and no header pointing at a partial set of rows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "session_storage.h"
#include "session_tables.h"

namespace fitting {
namespace {

using testing::FillSession;
using testing::SessionTablesFixture;

// Rows of a side that has a device with two memories (see FillSession), and of one without.
constexpr std::size_t kLeftRows = 48 + 39 + 241;
constexpr std::size_t kRightRows = 48;

// Each round's saves carry their own values.
int SeedOf(int round, int n) { return round * 1000 + n; }

[[noreturn]] void SaveUntilKilled(const std::filesystem::path& dir, bool rows, int round, int out) {
  try {
    auto st = std::make_unique<FittingState>();
    SessionTablesFixture tables(dir, rows);
    tables.newclient->First();
    SessionStorage storage(*st, tables.Tables());
    tables.clock += round;
    for (int n = 1;; ++n) {
      tables.clock += 0.001;
      storage.EnsureSessionRecord(false);
      // A row left flagged by a killed save is the one to save into, as the
      // main window would have it current.
      tables.clientdata->Locate("MRFlag", {true});
      FillSession(*st, SeedOf(round, n));
      storage.SaveSession();
      if (write(out, &n, sizeof n) != sizeof n) break;
    }
  } catch (...) {
  }
  _exit(1);
}

TEST(SessionCrash, EveryCommittedSaveLoadsBack) {
  // How many saves each child reports before its kill comes from this seed,
  // so that a failing run can be run again as it was.
  constexpr unsigned kSeed = 20261227;
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  std::mt19937 random(kSeed);
  for (bool rows : {false, true}) {
    const auto dir = std::filesystem::temp_directory_path() / ("session-crash-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    { SessionTablesFixture(dir, rows).AddClient(10001, "Doe", "Jane"); }
    for (int round = 0; round < 8; ++round) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        SaveUntilKilled(dir, rows, round, fds[1]);
      }
      close(fds[1]);
      int last = 0, n = 0;
      const int wanted = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < wanted && read(fds[0], &n, sizeof n) == sizeof n; ++k) last = n;
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      while (read(fds[0], &n, sizeof n) == sizeof n) last = n;
      close(fds[0]);
      ASSERT_GT(last, 0) << "the saving process ended early";

      SessionTablesFixture tables(dir, rows);
      tables.newclient->First();
      auto st = std::make_unique<FittingState>();
      SessionStorage storage(*st, tables.Tables());
      store::Dataset& cd = *tables.clientdata;
      std::set<int> seeds;
      for (cd.First(); !cd.Eof(); cd.Next()) {
        const std::string value = cd.Get("patientdata").AsString();
        if (value.empty()) continue;  // a session row whose save did not commit
        ClearTable(st->WorkParams);
        ASSERT_TRUE(storage.LoadSession(false));
        const int seed = st->SessionImage.Audiogram[0][0][0];
        seeds.insert(seed);
        FittingState want;
        FillSession(want, seed);
        EXPECT_EQ(st->SessionImage.Audiogram, want.SessionImage.Audiogram);
        EXPECT_EQ(st->WorkParams[0][0], want.WorkParams[0][0]);
        EXPECT_EQ(st->WorkParams[0][1], want.WorkParams[0][1]);
        if (rows) {
          ASSERT_EQ(value.size(), 240u);
          const TSessionHeader h = DecodeSessionHeader(std::vector<uint8_t>(value.begin(), value.end()));
          store::Dataset& nd = *tables.newdata;
          for (int side = 0; side < 2; ++side) {
            nd.SetIndexFieldNames("clientidno;SideID");
            nd.SetRange({10001, h.SideID[side]});
            EXPECT_EQ(static_cast<std::size_t>(nd.RecordCount()), side == 0 ? kLeftRows : kRightRows);
            nd.CancelRange();
          }
        } else {
          EXPECT_EQ(value.size(), 37144u);
        }
      }
      // Every save this round reported is there (a row left flagged by a killed save may be reused).
      for (int k = 1; k <= last; ++k)
        EXPECT_TRUE(seeds.count(SeedOf(round, k))) << "save " << k << " of round " << round;
    }
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace fitting
