// Seeks and filters on a client table of 100,000 rows (each under 50 ms is
// the target), and the kill loop at 1,000 kills.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "store/data_module.h"
#include "store/testing/kill_loop.h"

namespace fitting::store {
namespace {

// Builds the table on first use and keeps it for the whole run. All seek and filter benchmarks
// share it, so each sets its own index and none may leave a filter behind.
Dataset& Clients() {
  static Tdm* dm = [] {
    auto* m = new Tdm();
    Dataset& c = m->Table("newclient_");
    c.CreateDataSet();
    // The handlers would take counter values and open a session row for each of the 100,000
    // clients.
    c.BeforeInsert = nullptr;
    c.AfterInsert = nullptr;
    // A fixed seed gives the same names in each run, so timings can be compared.
    std::mt19937 rng(7);
    const char* first[] = {"Ann", "Bert", "Carla", "dieter", "Eva", "Frank", "greta", "Hans"};
    for (int i = 0; i < 100000; ++i) {
      c.Insert();
      c["clientidno"] = i + 1;
      std::string last;
      for (int k = 0; k < 8; ++k) last += static_cast<char>((k == 0 ? 'A' : 'a') + rng() % 26);
      c["lastname"] = last;
      c["firstname"] = std::string(first[rng() % 8]) + std::to_string(rng() % 100);
      c["phonenumber"] = std::to_string(5550000 + rng() % 1000000);
      c["accountno"] = std::to_string(i + 1);
      c.Post();
    }
    return m;
  }();
  return dm->Table("newclient_");
}

void BM_PrefixSeek(benchmark::State& state, const char* index, const char* prefix) {
  state.SetLabel("goal: time < 50 ms");
  Dataset& c = Clients();
  // A filter left on the shared table would change what is measured.
  c.ClearFilter();
  c.SetIndexName(index);
  c.First();
  for (auto _ : state) {
    c.FindNearest({prefix});
    // Reading the found row keeps the seek from being optimized away.
    benchmark::DoNotOptimize(c["clientidno"].AsInteger());
  }
}
BENCHMARK_CAPTURE(BM_PrefixSeek, lastnameA, "lastnameA", "smi")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrefixSeek, lastnameD, "lastnameD", "SMI")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrefixSeek, firstnameA, "firstnameA", "ann")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrefixSeek, firstnameD, "firstnameD", "GRE")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrefixSeek, phoneA, "phoneA", "555")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrefixSeek, accountA, "accountA", "99")->Unit(benchmark::kMillisecond);

// The index order built afresh after a change, then the seek.
void BM_SeekAfterChange(benchmark::State& state) {
  state.SetLabel("goal: time < 50 ms");
  Dataset& c = Clients();
  c.ClearFilter();
  c.SetIndexName("lastnameA");
  for (auto _ : state) {
    // The seek at the end of each pass moves the cursor, so every pass goes back to the same row
    // before editing.
    c.First();
    c.Edit();
    c["mi_new"] = std::to_string(state.iterations() % 10);
    c.Post();
    c.FindNearest({"smi"});
    benchmark::DoNotOptimize(c["clientidno"].AsInteger());
  }
}
BENCHMARK(BM_SeekAfterChange)->Unit(benchmark::kMillisecond);

void BM_FirstNameFilter(benchmark::State& state) {
  state.SetLabel("goal: time < 50 ms");
  Dataset& c = Clients();
  c.SetIndexName("lastnameA");
  for (auto _ : state) {
    // The filter is set again in each pass, so its whole cost is timed. About one row in eight
    // matches, some 12,500. The field is read by position and therefore depends on the field order
    // of the schema.
    c.SetFilter([](const RecordView& r) {
      const Value& name = r.Get(2);
      return name.IsText() && StartsWith(name.Text(), "eva", true);
    });
    benchmark::DoNotOptimize(c.RecordCount());
  }
  // The other benchmarks need all rows again.
  c.ClearFilter();
}
BENCHMARK(BM_FirstNameFilter)->Unit(benchmark::kMillisecond);

void BM_KillLoop(benchmark::State& state) {
  for (auto _ : state) {
    // mkdtemp writes the folder's real name over the X characters, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "store-kill-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    // A brief run (tools/bench.sh --brief) only shows that it runs.
    const auto result = testing::RunKillLoop(dir, std::getenv("QEL_BENCH_BRIEF") ? 20 : 1000, 1234);
    std::filesystem::remove_all(dir);
    // One fault is enough to report the benchmark as failed, with the first fault as its message.
    if (!result.faults.empty()) state.SkipWithError(result.faults.front().c_str());
    state.counters["kills"] = result.kills;
    state.counters["saves"] = result.savesReported;
  }
}
// A single pass already contains all the kills, so the library must not repeat it.
BENCHMARK(BM_KillLoop)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace fitting::store

BENCHMARK_MAIN();
