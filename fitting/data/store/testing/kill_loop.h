// Kills a process that keeps changing the client tables at random moments,
// again and again, and checks after each kill that every file is intact,
// every save reported done is there, no id was handed out twice and no batch
// is half done.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fitting::store::testing {

struct KillLoopResult {
  int kills = 0;
  int savesReported = 0;
  std::vector<std::string> faults;  // empty: every check held
};

KillLoopResult RunKillLoop(const std::filesystem::path& folder, int kills, unsigned seed);

}  // namespace fitting::store::testing
