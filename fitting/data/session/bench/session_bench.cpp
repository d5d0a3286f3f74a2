// One save of a full session (both sides, 8 memories of 401 values each) with
// its durable commit, in a real temporary folder, in each storage form.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "session_storage.h"
#include "tests/session_tables.h"

namespace {

using fitting::FittingState;
using fitting::SessionStorage;
using fitting::testing::SessionTablesFixture;

void FullSession(FittingState& st) {
  for (int side = 0; side < 2; ++side) {
    st.SessionImage.DeviceCodes[side] = {3, 4, 12, 1, 0, 0, 7, 0, 2, 1};
    st.SessionImage.SideDeviceInfo[side][0] = 8;
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < 401; ++i) st.WorkParams[side][m][i] = (i + m) % 13;
  }
}

void BM_SaveSession(benchmark::State& state) {
  const bool rows = state.range(0) != 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("session-bench-" + std::to_string(getpid()) + (rows ? "-rows" : "-image"));
  std::filesystem::remove_all(dir);
  {
    auto st = std::make_unique<FittingState>();
    SessionTablesFixture tables(dir, rows);
    tables.AddClient(10001, "Doe", "Jane");
    SessionStorage storage(*st, tables.Tables());
    storage.EnsureSessionRecord(false);
    FullSession(*st);
    for (auto _ : state) storage.SaveSession();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveSession)->Arg(0)->Arg(1)->ArgNames({"rows"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
