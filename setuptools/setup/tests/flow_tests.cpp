/*
 * Runs RunSetup from the first question to the last against a fresh temporary folder and checks
 * which dialogs came up, what was said and what reached the disk. Flow writes a small installation
 * set and wires the machine hooks to a map, while Script hands out prepared answers and notes the
 * questions in order. A test changes the set, the script or the hooks first and then calls Go,
 * because the run reads them at that point. Each case builds its own Flow, so no files or registry
 * values pass from one to the next.
 */
#include <gtest/gtest.h>

#include <set>

#include "flow.h"
#include "record.h"
#include "test_folder.h"
#include "texts/ini_file.h"

namespace setuptools {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
using Strings = std::vector<std::string>;

// Answers as scripted and keeps what was asked.
class Script : public SetupDialogs {
 public:
  // asked keeps the order of the questions along with a telling argument, so one comparison checks
  // both. Progress calls leave no entry, so they can't disturb it.
  Strings asked, messages;
  // This is the position in the list, not the language code: 2 picks l2, whose code may be 7, and
  // 0 cancels.
  int language = 1;
  bool noah = false, agree = true;
  Strings destinations;
  int ChooseLanguage(const LanguageTable&) override {
    asked.push_back("language");
    return language;
  }
  bool ChooseNoah(const LanguageEntry&) override {
    asked.push_back("kind");
    return noah;
  }
  bool ShowLicence(const fs::path& file, const InstallSettings&) override {
    asked.push_back("licence " + file.filename().string());
    return agree;
  }
  std::string AskDestination(const std::string& caption, const InstallSettings&, const std::string&) override {
    asked.push_back("destination " + caption);
    // Running out of answers counts as cancelling. The case that clears destinations relies on
    // this to end the run without a message.
    if (destinations.empty()) return "9999999";
    std::string d = destinations.front();
    destinations.erase(destinations.begin());
    return d;
  }
  void Message(const std::string& text, bool) override { messages.push_back(text); }
  void ShowProgress(const InstallSettings&) override {}
  void SetProgress(int) override {}
  void StepProgress() override {}
  void CloseProgress() override {}
  void ShowDone(const InstallSettings&, const std::string& ok) override { asked.push_back("done " + ok); }
};

// The hooks capture this, so a Flow must stay where it was built: a copy would still write into
// the hive of the first one. t is declared before set because members are initialised in that
// order and set is built from t.
struct Flow {
  TempFolder t;
  fs::path set = t / "set";
  Script script;
  SetupMachine machine;
  std::map<std::string, std::string> hive;

  Flow() {
    WriteFile(set / "install.ini",
              "[TEXT]\nCIDNO=17\napp_exename=fitstation\napp_name=Veltaro Fit\ndestpath=/opt/quorix/Fitting\n"
              "directorytitlebar=Destination\nupperright=Setup\ndestdirerror=is no folder to install to\n"
              "N3RunningError=Close NOAH first\n");
    WriteFile(set / "bin/fitstation", "program");
    machine.home = t / "home";
    machine.dataHome = t / "home/.local/share";
    machine.registry = [this](const fs::path&) {
      MachineRegistry r;
      // Reads find nothing, even after a write, so to every run the machine looks as if nothing
      // had been installed before.
      r.read = [](const std::string&, const std::string&) { return std::optional<std::string>(); };
      r.write = [this](const std::string& k, const std::string& n, const std::string& v) {
        hive[k + "|" + n] = v;
        return true;
      };
      // Creating a key succeeds without a trace in hive. Only written values show up there, which
      // limits what NothingWritten can notice.
      r.create = [](const std::string&) { return true; };
      return r;
    };
    machine.run = [](const Strings&) { return 0; };
    // The typed folder lies inside the temporary folder, unlike the destpath in install.ini, so
    // the program files land where the test can look for them.
    script.destinations = {(t / "opt/Fitting").string()};
  }
  SetupOutcome Go() { return RunSetup(set, script, machine); }
  // The fixture writes only below set, so opt and home can exist only if the run, or the test
  // itself, made them.
  bool NothingWritten() const { return !fs::exists(t / "opt") && !fs::exists(t / "home") && hive.empty(); }
};

// The file names and the caption show which language was used. With two languages, answer 2 picks
// l2: langcode gives 7 and so License7.txt, and which.ini gives install7.ini, whose title is Ziel.
// The word Setup after it is upperright, which both install files share. With l1 and l3 but no l2,
// the list ends after l1, so nothing is asked.
TEST(SetupFlow, LanguagesDecideTheDialogsAndTheFiles) {
  struct Case {
    const char* name;
    std::string langIni;  // "" : none
    Strings asked;
  } cases[] = {
      {"no lang.ini: code 0", "", {"licence License0.txt", "destination Destination Setup", "done Ok"}},
      {"one language: no choice",
       "[language]\nl1=English\n[langcode]\nl1=1\n",
       {"licence License1.txt", "destination Destination Setup", "done Ok"}},
      {"a gap ends the list",
       "[language]\nl1=English\nl3=Deutsch\n[langcode]\nl1=1\nl3=7\n",
       {"licence License1.txt", "destination Destination Setup", "done Ok"}},
      {"two languages",
       "[language]\nl1=English\nl2=Deutsch\n[langcode]\nl1=1\nl2=7\n[which.ini]\nl2=install7.ini\n",
       {"language", "licence License7.txt", "destination Ziel Setup", "done Ok"}},
  };
  for (const Case& c : cases) {
    Flow f;
    if (!c.langIni.empty()) WriteFile(f.set / "lang.ini", c.langIni);
    for (const char* code : {"0", "1", "7"}) WriteFile(f.set / (std::string("License") + code + ".txt"), "terms");
    // The copy has to exist before it is loaded. Only its title is changed, so the caption alone
    // tells the two install files apart.
    fs::copy_file(f.set / "install.ini", f.set / "install7.ini");
    fitting::texts::IniFile de = fitting::texts::IniFile::Load(f.set / "install7.ini");
    de.Write("TEXT", "directorytitlebar", "Ziel");
    de.Save(f.set / "install7.ini");
    // Set for every case, but it matters only when the choice is offered. A choice offered by
    // mistake would add "language" to asked.
    f.script.language = 2;
    EXPECT_TRUE(f.Go().completed) << c.name;
    EXPECT_EQ(f.script.asked, c.asked) << c.name;
  }
}

TEST(SetupFlow, StopsBeforeWritingAnything) {
  struct Case {
    const char* name;
    std::function<void(Flow&)> arrange;
    std::string message;  // "" : none
  } cases[] = {
      {"no install.ini", [](Flow& f) { fs::remove(f.set / "install.ini"); }, "File install.ini not found."},
      {"language cancelled",
       [](Flow& f) {
         // Two languages are needed here, as a single one is taken without asking and the answer 0
         // would never be used.
         WriteFile(f.set / "lang.ini", "[language]\nl1=English\nl2=Deutsch\n");
         f.script.language = 0;
       },
       ""},
      {"install file leaving the set",
       [](Flow& f) { WriteFile(f.set / "lang.ini", "[language]\nl1=English\n[which.ini]\nl1=../install.ini\n"); },
       "Install file name leaves the installation set: ../install.ini"},
      {"licence declined",
       [](Flow& f) {
         WriteFile(f.set / "License0.txt", "terms");
         f.script.agree = false;
       },
       ""},
      {"destination cancelled", [](Flow& f) { f.script.destinations.clear(); }, ""},
      {"NOAH runs",
       [](Flow& f) {
         // The kind is offered only when the set holds the module named after CIDNO 17. The
         // message expected is the N3RunningError text of install.ini.
         WriteFile(f.set / "lib/fitmod_17.so", "module");
         f.script.noah = true;
         f.machine.isRunning = [](const std::string& p) { return p == "noah-standin"; };
       },
       "Close NOAH first"},
      {"set deeper than two levels", [](Flow& f) { WriteFile(f.set / "a/b/c/file", "x"); },
       "The installation set holds a folder deeper than two levels: "},
  };
  for (const Case& c : cases) {
    Flow f;
    c.arrange(f);
    EXPECT_FALSE(f.Go().completed) << c.name;
    // A cancelled or declined dialog must end the run silently. The other cases compare only the
    // start of the last message, since more text may follow the part given.
    if (c.message.empty())
      EXPECT_TRUE(f.script.messages.empty()) << c.name;
    else
      EXPECT_TRUE(!f.script.messages.empty() && f.script.messages.back().starts_with(c.message))
          << c.name << ": " << (f.script.messages.empty() ? "" : f.script.messages.back());
    EXPECT_TRUE(f.NothingWritten()) << c.name;
    EXPECT_FALSE(fs::exists(f.t / "opt")) << c.name;
  }
}

TEST(SetupFlow, AnUnusableDestinationIsAskedAgain) {
  Flow f;
  // The first answer is refused with the typed text followed by destdirerror, and the second is
  // then used.
  f.script.destinations = {"relative/path", (f.t / "opt/Fitting").string()};
  ASSERT_TRUE(f.Go().completed);
  EXPECT_EQ(f.script.messages, (Strings{"relative/path is no folder to install to"}));
  EXPECT_TRUE(fs::is_regular_file(f.t / "opt/Fitting/bin/fitstation"));
}

// Every path under root, to show that a refused folder stays as it was.
std::set<std::string> Listing(const fs::path& root) {
  std::set<std::string> out;
  // Only names are collected, not contents. The iterator throws when root is missing, so callers
  // must check that first.
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

TEST(SetupFlow, OnlyAnEmptyFolderOrAnEarlierInstallationOfTheBrandIsTaken) {
  struct Case {
    const char* name;
    // An empty map leaves the folder missing, while the single key "" creates it with nothing
    // inside.
    std::map<std::string, std::string> files;  // in the typed folder
    bool taken;
  } cases[] = {
      {"missing", {}, true},
      {"empty", {{"", ""}}, true},
      {"someone's folder", {{"theirs.txt", "not ours"}, {"keep/a", "a"}}, false},
      {"another brand's installation", {{"uninstall.ini", "[TEXT]\ncidno=3\n"}, {"bin/x", "x"}}, false},
      {"a record that is a folder", {{"uninstall.ini/x", ""}}, false},
      {"an earlier installation", {{"uninstall.ini", "[TEXT]\ncidno=17\n"}, {"bin/fitstation", "v1"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f;
    const fs::path typed = f.t / "srv", other = f.t / "opt/Fitting";
    for (const auto& [rel, text] : c.files) {
      if (rel.empty())
        fs::create_directories(typed);
      else
        WriteFile(typed / rel, text);
    }
    const auto before = fs::exists(typed) ? Listing(typed) : std::set<std::string>();
    // The second answer is used only if the first is refused, so the existence of other shows
    // which way the run went.
    f.script.destinations = {typed.string(), other.string()};
    ASSERT_TRUE(f.Go().completed);
    // The contents matter as well as the file: the earlier installation already has bin/fitstation
    // with "v1", and only "program" proves that it was replaced.
    EXPECT_EQ(fs::is_regular_file(typed / "bin/fitstation") && ReadFile(typed / "bin/fitstation") == "program",
              c.taken);
    EXPECT_EQ(fs::exists(other), !c.taken);
    if (c.taken) {
      EXPECT_TRUE(f.script.messages.empty());
    } else {
      EXPECT_EQ(Listing(typed), before);
      ASSERT_EQ(f.script.messages.size(), 1u);
      EXPECT_TRUE(f.script.messages[0].starts_with(typed.string() + " holds other files")) << f.script.messages[0];
    }
  }
}

TEST(SetupFlow, TheRecordListsTheParentsTheRunMade) {
  Flow f;
  WriteFile(f.set / "install.ini", ReadFile(f.set / "install.ini") + "uninstalldir=Veltaro-Harvell\n");
  WriteFile(f.set / "uninstall.ini", "[TEXT]\n");
  // home/.local exists before the run and so must not be recorded. The run makes opt and quorix
  // above Fitting, and these two are expected as parents, innermost first, an order in which
  // emptied folders can be removed.
  fs::create_directories(f.t / "home/.local");
  const fs::path prefix = f.t / "home/.local/opt/quorix/Fitting";
  f.script.destinations = {prefix.string()};
  ASSERT_TRUE(f.Go().completed);
  Strings parents;
  for (const InstalledItem& item : ReadInstalled(prefix / "uninstall.ini"))
    if (item.kind == "parent") parents.push_back(item.path);
  EXPECT_EQ(parents, (Strings{(f.t / "home/.local/opt/quorix").string(), (f.t / "home/.local/opt").string()}));
}

TEST(SetupFlow, TheModuleFileOffersTheKindOfInstallation) {
  for (const bool noah : {false, true}) {
    Flow f;
    WriteFile(f.set / "lib/fitmod_17.so", "module");
    f.script.noah = noah;
    const auto outcome = f.Go();
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(f.script.asked.front(), "kind");
    EXPECT_EQ(outcome.noahMode, noah);
    // The module path is written for a NOAH installation only, so a stand-alone run of the same
    // set must leave this value out.
    EXPECT_EQ(f.hive.count("SOFTWARE\\QUORIX\\CO_17|fitmod+path"), noah ? 1u : 0u);
  }
  Flow without;
  ASSERT_TRUE(without.Go().completed);
  EXPECT_NE(without.script.asked.front(), "kind");
}

}  // namespace
}  // namespace setuptools
