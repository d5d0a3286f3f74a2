/*
 * Checks which place below an installation prefix a name from the set resolves to, what folder is
 * offered by default, and how a typed destination is completed or refused. The first three tests
 * compare with fixed paths for a made-up prefix and home. The last one works on real folders
 * inside a temporary folder.
 */
#include <gtest/gtest.h>

#include "places.h"
#include "test_folder.h"

namespace setuptools {
namespace {

// Programs lose ".exe" and go to bin, while "modreg_17.exe" goes to lib beside the servers. An
// ".ocx" becomes ".so" with the case of its stem kept, yet "data17" comes back as "Data17".
TEST(Places, ProgramsServersAndProgramFolderData) {
  const Places p{"/opt/quorix/Fitting"};
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"fitstation.exe", "/opt/quorix/Fitting/bin/fitstation"},
      {"scopeview", "/opt/quorix/Fitting/bin/scopeview"},
      {"fitmod_17.ocx", "/opt/quorix/Fitting/lib/fitmod_17.so"},
      {"FITMOD_17.OCX", "/opt/quorix/Fitting/lib/FITMOD_17.so"},
      {"modreg_17.exe", "/opt/quorix/Fitting/lib/modreg_17"},
      {"lang.ini", "/opt/quorix/Fitting/share/veltaro/lang.ini"},
      {"DataC17", "/opt/quorix/Fitting/share/veltaro/DataC17"},
      {"data17", "/opt/quorix/Fitting/share/veltaro/Data17"},
      {"Data17", "/opt/quorix/Fitting/share/veltaro/Data17"},
      {"exclude", "/opt/quorix/Fitting/share/veltaro/exclude"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.Resolve(c.name, "17"), c.expected) << c.name;
  EXPECT_EQ(p.ToolkitFolder(), "/opt/quorix/Fitting/lib/qel");
  EXPECT_EQ(p.HivesFolder(), "/opt/quorix/Fitting/etc/quorix");
}

TEST(Places, DefaultInstallFolder) {
  EXPECT_EQ(DefaultInstallFolder(true, "/home/u", "/opt/quorix/Fitting"), "/opt/quorix/Fitting");
  EXPECT_EQ(DefaultInstallFolder(false, "/home/u", "/opt/quorix/Fitting"), "/home/u/.local/opt/quorix/Fitting");
}

// A short path gets the last part of the default folder, so "/op" gives "/op/Fitting", but
// "/srv/apps" is taken as typed.
TEST(Places, CompleteDestination) {
  struct Case {
    std::string typed;
    std::string expected;  // "" means asked again
  } cases[] = {
      {"/", "/Fitting"},
      {"~", "/home/u/Fitting"},
      {"~/", "/home/u/Fitting"},
      {"/op", "/op/Fitting"},
      {"/srv/apps", "/srv/apps"},
      {"/srv/apps/", "/srv/apps"},
      {"~/apps", "/home/u/apps"},
      {"apps/fit", ""},
      {"ab", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const auto d = CompleteDestination(c.typed, "/opt/quorix/Fitting", "/home/u");
    if (c.expected.empty()) {
      EXPECT_TRUE(d.retry) << c.typed;
      EXPECT_FALSE(d.folder) << c.typed;
    } else {
      ASSERT_TRUE(d.folder) << c.typed;
      EXPECT_EQ(*d.folder, c.expected) << c.typed;
    }
  }
}

// A folder still to be made counts as writable; a path below a plain file cannot become a folder.
TEST(Places, WritableFolderCheck) {
  testing::TempFolder t;
  EXPECT_TRUE(IsWritableFolder(t / "new/deeper"));
  testing::WriteFile(t / "file", "x");
  EXPECT_FALSE(IsWritableFolder(t / "file/below"));
}

}  // namespace
}  // namespace setuptools
