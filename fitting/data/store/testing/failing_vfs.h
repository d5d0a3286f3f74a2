// An SQLite file layer that fails on command: after a given number of
// successful writes (or syncs), every further write fails, as a full disk or a
// pulled cable would. Tests open table files through it by name.
#pragma once

#include <string>

namespace fitting::store::testing {

class FailingVfs {
 public:
  // Registers the layer once per process; its name for TableFiles::Options.
  static const std::string& Name();
  // Writes and syncs allowed before the failures start; negative: never fail.
  static void FailAfter(int writes);
  static void Heal() { FailAfter(-1); }
  // Writes and syncs done since the last FailAfter.
  static int Count();
};

}  // namespace fitting::store::testing
