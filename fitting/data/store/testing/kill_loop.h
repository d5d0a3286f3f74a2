// Kills a process that keeps changing the client tables at random moments,
// again and again, and checks after each kill that every file is intact,
// every save reported done is there, no id was handed out twice and no batch
// is half done.
#pragma once

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fitting::store {
class Tdm;
}

namespace fitting::store::testing {

struct KillLoopResult {
  int kills = 0;
  int savesReported = 0;
  std::vector<std::string> faults;  // empty: every check held
};

// A further kind of change for the child, and its check after each kill, for
// areas that store their own rows through the data module (sessions, say).
struct KillLoopExtension {
  // Makes one change and saves it; the text returned is reported once saved.
  std::function<std::string(Tdm& dm, std::mt19937& rng)> step;
  // Checks the tables after a kill against every text reported so far; adds
  // a line to `faults` for each fault.
  std::function<void(Tdm& dm, const std::vector<std::string>& reported, std::vector<std::string>& faults)> check;
};

KillLoopResult RunKillLoop(const std::filesystem::path& folder, int kills, unsigned seed,
                           const KillLoopExtension& extension = {});

}  // namespace fitting::store::testing
