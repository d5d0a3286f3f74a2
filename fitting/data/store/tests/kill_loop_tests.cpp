/*
 * Runs the kill loop on a temporary folder and turns each fault it returns into a test failure.
 * The second test also hands the loop a step that saves one note and a check that reads the notes
 * back, so both sides of that promise are written here.
 */
#include "store/testing/kill_loop.h"

#include <gtest/gtest.h>

#include <set>

#include "store/data_module.h"
#include "store_test_support.h"

namespace fitting::store {
namespace {

TEST(KillLoop, TablesSurviveTwoHundredKillsMidSave) {
  testing::TempFolder dir;
  const auto result = testing::RunKillLoop(dir.Path(), 200, 20261219);
  for (const auto& f : result.faults) ADD_FAILURE() << f;
  EXPECT_EQ(result.kills, 200);
  // More saves than kills shows that the kills did not all land before a first save was reported.
  EXPECT_GT(result.savesReported, 200);
}

// Rows of another area ride along: each note saved is found after every kill.
TEST(KillLoop, AnExtensionsSavesAreCheckedAfterEachKill) {
  testing::TempFolder dir;
  testing::KillLoopExtension notes;
  notes.step = [](Tdm& dm, std::mt19937& rng) {
    Dataset& t = dm.Table("notes4patient_");
    t.Insert();
    t["clientidno"] = -2;
    const std::string text = "x" + std::to_string(rng());
    t["notes"] = text;
    t.Post();
    dm.SaveTable(t);
    return text;
  };
  int checks = 0;
  notes.check = [&](Tdm& dm, const std::vector<std::string>& reported, std::vector<std::string>& faults) {
    ++checks;
    auto t = Dataset::CloneCursor(dm.Table("notes4patient_"), "all");
    t->ClearMaster();
    std::set<std::string> stored;
    for (t->First(); !t->Eof(); t->Next()) stored.insert(t->Get("notes").AsString());
    // Only reported notes must be there; a stored note that was never reported is no fault.
    for (const auto& r : reported)
      if (!stored.count(r)) faults.push_back("note " + r + " is lost");
  };
  const auto result = testing::RunKillLoop(dir.Path(), 30, 7, notes);
  for (const auto& f : result.faults) ADD_FAILURE() << f;
  EXPECT_EQ(checks, 30);
}

}  // namespace
}  // namespace fitting::store
