/*
 * Checks how the set's ini files are read, by writing small ones into a temporary folder and
 * calling the readers on them. The path check and the [Regme] line parser need no files and run
 * over tables of cases. Several tests pin down fallbacks and refusals as much as plain values, so
 * a change to a default or to the order of messages shows up here.
 */
#include <gtest/gtest.h>

#include "set_config.h"
#include "test_folder.h"

namespace setuptools {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// Covers both separators and the ways out of a folder: an absolute path, a leading "..", and one
// hidden behind a subfolder.
TEST(ContainedPath, KeepsPathsInsideTheirFolder) {
  struct Case {
    std::string rel;
    bool ok;
  } cases[] = {
      {"tool.so", true},      {"sub/tool.so", true}, {"sub\\tool.so", true}, {"a/./b", true},       {"", false},
      {"/etc/passwd", false}, {"../x", false},       {"sub/../../x", false}, {"sub\\..\\x", false}, {"..", false},
  };
  for (const Case& c : cases) {
    const auto p = ContainedPath("/base", c.rel);
    EXPECT_EQ(p.has_value(), c.ok) << c.rel;
    if (p) {
      // rfind with position 0 can match only at the start, so this tests that the result begins
      // with "/base/".
      EXPECT_EQ(p->string().rfind("/base/", 0), 0u) << c.rel;
    }
  }
}

struct LangCase {
  const char* name;
  std::string langIni;  // "" means no file
  // -1 means that no table at all is expected, as opposed to a table without languages.
  int count;
  bool choice;
};

// In the gap case l1, l2 and l4 are named but l3 is not, so the count stops at 2. A choice exists
// because the second language has a name.
TEST(InstallerLanguages, CountAndChoice) {
  const LangCase cases[] = {
      {"absent", "", -1, false},
      {"one language", "[language]\nl1=English\n[langcode]\nl1=1\n", 1, false},
      {"a gap ends the list", "[language]\nl1=English\nl2=Deutsch\nl4=Dansk\n", 2, true},
  };
  for (const LangCase& c : cases) {
    TempFolder set;
    // The file is left out for an empty text, which is how the "absent" case gets its missing
    // "lang.ini".
    if (!c.langIni.empty()) WriteFile(set / "lang.ini", c.langIni);
    const auto table = ReadInstallerLanguages(*set, "title", "lower");
    if (c.count < 0) {
      EXPECT_FALSE(table) << c.name;
      // Without a table the checks below would dereference an empty optional.
      continue;
    }
    ASSERT_TRUE(table) << c.name;
    EXPECT_EQ(table->Count(), c.count) << c.name;
    EXPECT_EQ(table->HasChoice(), c.choice) << c.name;
  }
}

// The defaults passed in must not appear in the results: the entries checked for a title all end
// up with code 1, for which a text file exists.
TEST(InstallerLanguages, ReadsEverySectionAndPerLanguageTexts) {
  TempFolder set;
  WriteFile(set / "lang.ini",
            "[language]\nl1=English\nl2=Deutsch\n[which.ini]\nl1=install.ini\nl2=installde.ini\n"
            "[langcode]\nl1=1\nl2=x\n[continue]\nl2=Weiter\n[noah_ng]\nl1=No go\n[uninstall.ini]\nl2=unde.ini\n");
  WriteFile(set / "install1.ini", "[TEXT]\ntitlebar=Setup\nlowerleft=Quorix\n");
  const auto table = ReadInstallerLanguages(*set, "label top", "label bottom");
  ASSERT_TRUE(table);
  const LanguageEntry& en = table->entries[0];
  const LanguageEntry& de = table->entries[1];
  EXPECT_EQ(en.installFile, "install.ini");
  EXPECT_EQ(de.installFile, "installde.ini");
  EXPECT_EQ(de.code, 1);  // not a number
  EXPECT_EQ(de.continueText, "Weiter");
  EXPECT_EQ(en.noahNg, "No go");
  EXPECT_EQ(de.uninstallFile, "unde.ini");
  EXPECT_EQ(en.title, "Setup");
  EXPECT_EQ(en.lowerLeft, "Quorix");
  // Language 2 has code 1 too, so it reads the same per-language file.
  EXPECT_EQ(de.title, "Setup");
  // Slot 3 has no name and no code, yet it is filled: its code falls back to 1 and leads to
  // "install1.ini".
  EXPECT_EQ(table->entries[2].title, "Setup");
}

// An empty name stands for "install.ini", as the error text shows. The second call fails earlier,
// on the name itself, before any file is looked for.
TEST(InstallSettings, MissingFileIsAnError) {
  TempFolder set;
  const auto r = ReadInstallSettings(*set, "");
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(r.error, "File install.ini not found.");
  EXPECT_FALSE(ReadInstallSettings(*set, "../install.ini").settings);
}

// Mixes accepted and refused values in one file to show that a refusal does not stop the reading
// of what follows.
TEST(InstallSettings, DisplayNameProgramsAndRefusals) {
  TempFolder set;
  WriteFile(set / "installde.ini",
            "[TEXT]\nCIDNO=17\napp_exename=fitstation\napp_name=Veltaro Fitting\nuninstalldir=../evil\n"
            "PubAppDirName=Veltaro\n[INSTALLATION]\nX64Supported=n\n"
            "[other_programs]\nexename1=scopeview.exe\nexefolder1=\\\nshortcutname1=Scope\nshowondesktop1=1\n"
            "exename2=tool\nexefolder2=tools\nshowondesktop2=yes\nexename3=x\nexefolder3=../../bin\n");
  const auto r = ReadInstallSettings(*set, "installde.ini");
  ASSERT_TRUE(r.settings);
  const InstallSettings& s = *r.settings;
  EXPECT_EQ(s.cidno, "17");
  // There is no short_cutname in the file, so app_name is used ahead of the exe name.
  EXPECT_EQ(s.displayName, "Veltaro Fitting");
  EXPECT_FALSE(s.x64Supported);
  // Text gives "" although the file on disk says "../evil", since the loaded copy was blanked.
  EXPECT_EQ(s.Text("uninstalldir"), "");
  EXPECT_EQ(s.Text("PubAppDirName"), "Veltaro");
  // A lone backslash stands for the destination folder and is reduced to an empty string.
  EXPECT_EQ(s.programs[0].folder, "");
  EXPECT_TRUE(s.programs[0].showOnDesktop);
  EXPECT_EQ(s.programs[1].folder, "tools/");
  // The value is "yes", and only "1" turns the desktop entry on.
  EXPECT_FALSE(s.programs[1].showOnDesktop);
  EXPECT_EQ(s.programs[2].exeName, "");  // refused
  // Exactly two refusals, in reading order: the [TEXT] keys are checked before the program
  // entries.
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_NE(r.messages[0].find("uninstalldir"), std::string::npos);
  EXPECT_NE(r.messages[1].find("program entry 3"), std::string::npos);
}

// With neither short_cutname nor app_name given, the display name comes from app_exename.
TEST(InstallSettings, EmptyCidnoIsReportedAndTheRunGoesOn) {
  TempFolder set;
  WriteFile(set / "install.ini", "[TEXT]\napp_exename=fitstation\n");
  const auto r = ReadInstallSettings(*set, "");
  ASSERT_TRUE(r.settings);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].rfind("Could not find CIDNO value in ", 0), 0u);
  EXPECT_EQ(r.settings->displayName, "fitstation");
}

// The previous folder differs from the expected one in most rows, so a known word must override
// it; the row with "weird" must keep it. "T" and "x" show that a wrong flag or number falls back
// to false and 0, while -2 is accepted.
TEST(Regme, ParsesLines) {
  struct Case {
    std::string line;
    RegmeFolder previous;
    bool ok;
    std::string fileName;
    RegmeFolder folder;
    bool reg;
    int number;
  } cases[] = {
      {"sub\\tool.so,qel,t,0", RegmeFolder::System, true, "tool.so", RegmeFolder::Toolkit, true, 0},
      {"sub/tool.so, qel , t , 3", RegmeFolder::System, true, "tool.so", RegmeFolder::Toolkit, true, 3},
      {"a.so,weird,f,1", RegmeFolder::Inf, true, "a.so", RegmeFolder::Inf, false, 1},
      {"a.so,sys,T,x", RegmeFolder::Toolkit, true, "a.so", RegmeFolder::System, false, 0},
      {"a.rules,inf", RegmeFolder::System, true, "a.rules", RegmeFolder::Inf, false, 0},
      {"a.sys,drivers,t,-2", RegmeFolder::System, true, "a.sys", RegmeFolder::Drivers, true, -2},
      {"sub\\,qel,t,0", RegmeFolder::System, false, "", RegmeFolder::System, false, 0},
  };
  for (const Case& c : cases) {
    const auto r = ParseRegmeLine(c.line, c.previous);
    // An ASSERT, because the checks after it read through the optional.
    ASSERT_EQ(r.has_value(), c.ok) << c.line;
    if (!r) continue;
    EXPECT_EQ(r->fileName, c.fileName) << c.line;
    EXPECT_EQ(r->folder, c.folder) << c.line;
    EXPECT_EQ(r->registerFlag, c.reg) << c.line;
    EXPECT_EQ(r->number, c.number) << c.line;
  }
}

// "odd" on the first line falls back to the system folder, and "other" repeats the toolkit folder
// of the line before. The two lines with ".." give one message each, and "not.so" belongs to the
// next section.
TEST(Regme, AlwaysFromInstallIniUnknownWordFollowsAndEscapesAreRefused) {
  TempFolder set;
  WriteFile(set / "install.ini",
            "[TEXT]\nCIDNO=17\n[Regme]\nfirst.so,odd,t,0\nqel/Qel.so,qel,t,1\nqel/cat.so,other,t,0\n"
            "../up.so,qel,t,0\nqel/../../x.so,sys,t,0\n[Next]\nnot.so,qel,t,0\n");
  // This second install file has a [Regme] section of its own; if it were read, the line count
  // below would not be 3.
  WriteFile(set / "installde.ini", "[Regme]\nde.so,qel,t,0\n");
  const auto r = ReadRegme(*set);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].folder, RegmeFolder::System);
  EXPECT_EQ(r.lines[1].fileName, "Qel.so");
  EXPECT_EQ(r.lines[2].folder, RegmeFolder::Toolkit);
  EXPECT_EQ(r.messages.size(), 2u);
}

// The section is written in lower case here, so this also checks that its name is matched without
// regard to case.
TEST(Regme, OneLineSectionIsProcessed) {
  TempFolder set;
  WriteFile(set / "install.ini", "[regme]\nqel/Qel.so,qel,t,1\n");
  EXPECT_EQ(ReadRegme(*set).lines.size(), 1u);
}

}  // namespace
}  // namespace setuptools
