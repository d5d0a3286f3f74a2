/*
 * Exercises the staged copy of a set: a TreeBuild makes a hidden tree beside the destination,
 * CopyInstallTree or CopyExcludeFiles fills it, and Commit switches it in. The tests share a
 * Fixture with a small set, counters and lists. Where a TreeBuild sits in an inner block, its
 * destructor has run before the final checks on the disk. Checks made before Commit look at the
 * old installation, those after it at the new one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "test_folder.h"
#include "tree_copy.h"

namespace setuptools {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// set and dest are built from t, so t stays first. The callbacks keep this object's address, so a
// Fixture must not be copied or moved.
struct Fixture {
  TempFolder t;
  fs::path set = t / "set";
  fs::path dest = t / "opt/Fitting";
  int steps = 0;
  std::vector<std::string> messages;
  SetupEnv env;
  InstallLists lists;
  Fixture() {
    WriteFile(set / "install.ini", "[TEXT]\nCIDNO=17\n");
    WriteFile(set / "setup", "installer");
    WriteFile(set / "bin/fitstation", "v2");
    WriteFile(set / "lang.ini", "[language]\n");
    WriteFile(set / "DataC17/a.cds", "table");
    WriteFile(set / "DataC17/deep/b.cds", "second level");
    WriteFile(set / "DataC17/deep/deeper/c.cds", "third level");
    WriteFile(set / "qel/Qel.so", "runtime");
    env.step = [this] { ++steps; };
    env.message = [this](const std::string& m, bool) { messages.push_back(m); };
  }
  TreeCopyResult Copy(const std::string& cidno, TreeBuild& tree) {
    return CopyInstallTree(set, cidno, tree, lists, env);
  }
};

TEST(TreeCopy, FreshInstallOrderListsAndFinalPaths) {
  Fixture f;
  WriteFile(f.set / "banana2.JPG", "picture");  // read from the program folder
  {
    TreeBuild tree(f.dest);
    const auto r = f.Copy("17", tree);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(fs::exists(f.dest));  // nothing visible before the switch
    ASSERT_TRUE(tree.Commit());
  }
  EXPECT_EQ(f.lists.copiedRootFiles, (std::vector<std::string>{"banana2.JPG", "install.ini", "lang.ini", "setup"}));
  // First-level folders come first, sorted by byte value, so "DataC17" stands before "bin";
  // second-level ones follow. The set's qel folder is left out.
  EXPECT_EQ(f.lists.subfolderList, (std::vector<std::string>{"DataC17", "bin", "DataC17/deep"}));
  const std::string d = f.dest.string();
  const std::string p = d + "/share/veltaro";
  // Root data such as lang.ini goes to the program folder, while install.ini and setup stay at the
  // prefix. The list gives final paths, though the files were written to the building folder.
  EXPECT_EQ(f.lists.copiedFiles,
            (std::vector<std::string>{p + "/banana2.JPG", d + "/install.ini", p + "/lang.ini", d + "/setup",
                                      p + "/DataC17/a.cds", d + "/bin/fitstation", p + "/DataC17/deep/b.cds"}));
  // One step for each file copied: four at the root, then a.cds, fitstation and b.cds.
  EXPECT_EQ(f.steps, 7);
  EXPECT_EQ(ReadFile(f.dest / "bin/fitstation"), "v2");
  // Two levels only; the runtime goes through [Regme].
  EXPECT_FALSE(fs::exists(f.dest / "share/veltaro/DataC17/deep/deeper"));
  EXPECT_FALSE(fs::exists(f.dest / "qel"));
  EXPECT_FALSE(fs::exists(TreeBuild::BuildingFolderOf(f.dest)));
  EXPECT_FALSE(fs::exists(TreeBuild::RetiredFolderOf(f.dest)));
}

TEST(TreeCopy, OverAnInstallationKeepsItUntilTheSwitch) {
  Fixture f;
  WriteFile(f.dest / "bin/fitstation", "v1");
  WriteFile(f.dest / "bin/extra", "kept");
  WriteFile(f.dest / "Data17/client.cds", "client");
  {
    TreeBuild tree(f.dest);
    const auto r = f.Copy("17", tree);
    ASSERT_TRUE(r.ok) << r.error;
    // The staged tree shares its files with the installation through hard links, so a copy that
    // wrote into the staged file instead of replacing it would show "v2" here.
    EXPECT_EQ(ReadFile(f.dest / "bin/fitstation"), "v1");
    ASSERT_TRUE(tree.Commit());
  }
  EXPECT_EQ(ReadFile(f.dest / "bin/fitstation"), "v2");
  // The set has no bin/extra; it survives because the new tree starts as a clone of the old one.
  EXPECT_EQ(ReadFile(f.dest / "bin/extra"), "kept");
  EXPECT_EQ(ReadFile(f.dest / "Data17/client.cds"), "client");
  EXPECT_FALSE(fs::exists(TreeBuild::BuildingFolderOf(f.dest)));
}

// Their old folders can still be taken back from the trash, under the
// place they had; root files are simply gone. The data folder, the system
// folder and the hive stay where they are.
TEST(TreeCopy, OwnDataBrandsKeepOnlyTheirDataFolder) {
  // Brands 2 and 10 to 13 have data of their own; these two cover the single number and the lower
  // end of the range.
  for (const std::string brand : {"10", "2"}) {
    SCOPED_TRACE(brand);
    Fixture f;
    // Inside the same temporary folder, so the move to the trash can be a rename within one file
    // system.
    const fs::path trash = f.t / "home/.local/share";
    const fs::path data = f.dest / ("share/veltaro/Data" + brand);
    WriteFile(f.dest / "old.txt", "old root file");
    WriteFile(f.dest / "Other/x", "x");
    WriteFile(f.dest / "bin/fitstation", "v1");
    WriteFile(f.dest / "share/veltaro/old.ini", "old");
    WriteFile(f.dest / "share/veltaro/Sounds/a.wav", "old sound");
    WriteFile(data / "client.cds", "client");
    // The set has a Qel.so of its own under qel, which the tree copy leaves out, so this one must
    // come through unchanged.
    WriteFile(f.dest / "lib/qel/Qel.so", "newer runtime");
    WriteFile(f.dest / "etc/quorix/machine.reg", "hive");
    WriteFile(f.set / ("Sounds/x.wav"), "set sound");
    {
      TreeBuild tree(f.dest);
      ASSERT_TRUE(f.Copy(brand, tree).ok);
      EXPECT_EQ(ReadFile(f.dest / "Other/x"), "x") << "nothing goes before the switch";
      ASSERT_TRUE(tree.Commit(trash));
    }
    EXPECT_FALSE(fs::exists(f.dest / "old.txt"));
    EXPECT_FALSE(fs::exists(f.dest / "Other"));
    EXPECT_FALSE(fs::exists(f.dest / "share/veltaro/old.ini"));
    EXPECT_FALSE(fs::exists(f.dest / "share/veltaro/Sounds"));
    EXPECT_EQ(ReadFile(data / "client.cds"), "client");
    EXPECT_EQ(ReadFile(f.dest / "lib/qel/Qel.so"), "newer runtime");
    EXPECT_EQ(ReadFile(f.dest / "etc/quorix/machine.reg"), "hive");
    EXPECT_EQ(ReadFile(f.dest / "bin/fitstation"), "v2");

    std::set<std::string> trashed;
    for (const auto& e : fs::directory_iterator(trash / "Trash/files")) trashed.insert(e.path().filename());
    // bin goes to the trash whole even though the set brings a new one. share is not here: it
    // holds the kept data folder, so it is entered and Sounds is taken from inside it. Loose files
    // such as old.txt do not reach the trash.
    EXPECT_EQ(trashed, (std::set<std::string>{"Other", "bin", "Sounds"}));
    EXPECT_EQ(ReadFile(trash / "Trash/files/Other/x"), "x");
    EXPECT_EQ(ReadFile(trash / "Trash/files/bin/fitstation"), "v1");
    // Path names the place in the destination, not the retired folder the move was really made
    // from.
    const std::string info = ReadFile(trash / "Trash/info/Sounds.trashinfo");
    EXPECT_NE(info.find("\nPath=" + (f.dest / "share/veltaro/Sounds").string() + "\n"), std::string::npos) << info;
    EXPECT_FALSE(fs::exists(TreeBuild::RetiredFolderOf(f.dest)));
  }
}

// The new tree's folders are the old ones' in owner and mode: a private
// folder stays private, a group folder keeps its group and set-group bit.
TEST(TreeCopy, ExistingFoldersKeepTheirModeAndOwner) {
  struct Case {
    const char* name;
    const char* folder;
    fs::perms mode;
    bool foreign;  // owned by another user: needs root
  } cases[] = {
      {"private", "share/veltaro/Data17", fs::perms::owner_all, false},
      {"group", "share/shared", fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid, false},
      {"the prefix itself", "", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, false},
      {"another user's", "srv/theirs", fs::perms::owner_all, true},
  };
  // GTEST_SKIP returns from the test, so a skipped case is remembered and reported after the
  // others have run.
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreign && ::geteuid() != 0) {
      skipped = std::string(c.name) + " folder: only root can give a folder to another user";
      continue;
    }
    Fixture f;
    // An empty folder name gives the destination itself. The path is looked up again after the
    // switch, when it names the new tree's folder.
    const fs::path folder = f.dest / c.folder;
    WriteFile(folder / "inside.txt", "kept");
    WriteFile(f.dest / "bin/fitstation", "v1");
    struct stat before {};
    if (c.foreign) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    fs::permissions(folder, c.mode);
    ASSERT_EQ(::stat(folder.c_str(), &before), 0);
    {
      TreeBuild tree(f.dest);
      ASSERT_TRUE(f.Copy("17", tree).ok);
      ASSERT_TRUE(tree.Commit());
    }
    struct stat after {};
    ASSERT_EQ(::stat(folder.c_str(), &after), 0);
    // The mask 07777 takes in the set-id and sticky bits beside the permissions.
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(ReadFile(folder / "inside.txt"), "kept");
    EXPECT_EQ(ReadFile(f.dest / "bin/fitstation"), "v2");
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(TreeCopy, BadBrandNumberFailsBeforeCopying) {
  // An empty text, one that does not start with a digit, and one with something after the number:
  // three different ways into the same refusal.
  for (const std::string cidno : {"", "x17", "17 "}) {
    Fixture f;
    WriteFile(f.dest / "bin/fitstation", "v1");
    {
      TreeBuild tree(f.dest);
      const auto r = f.Copy(cidno, tree);
      EXPECT_FALSE(r.ok) << cidno;
      EXPECT_NE(r.error.find("CIDNO"), std::string::npos) << cidno;
      EXPECT_EQ(f.steps, 0) << cidno;
    }
    EXPECT_EQ(ReadFile(f.dest / "bin/fitstation"), "v1");
    EXPECT_FALSE(fs::exists(TreeBuild::BuildingFolderOf(f.dest)));
  }
}

TEST(TreeCopy, LeftoversOfAKilledRunAreCleared) {
  Fixture f;
  WriteFile(f.dest / "bin/fitstation", "v1");
  WriteFile(TreeBuild::BuildingFolderOf(f.dest) / "bin/fitstation", "half");
  WriteFile(TreeBuild::BuildingFolderOf(f.dest) / "stray", "stray");
  WriteFile(TreeBuild::RetiredFolderOf(f.dest) / "bin/fitstation", "v0");
  // The constructor clears both folders before it clones, so the staged program is the
  // installation's "v1", neither "half" nor "v0".
  TreeBuild tree(f.dest);
  EXPECT_FALSE(fs::exists(tree.Building() / "stray"));
  EXPECT_EQ(ReadFile(tree.Building() / "bin/fitstation"), "v1");
  EXPECT_FALSE(fs::exists(TreeBuild::RetiredFolderOf(f.dest)));
}

TEST(ExcludeFiles, NeverOverwrite) {
  Fixture f;
  const fs::path program = f.dest / "share/veltaro";
  WriteFile(f.set / "exclude/new.cds", "set new");
  WriteFile(f.set / "exclude/mine.cds", "set mine");
  WriteFile(f.set / "exclude/moved.cds", "set moved");
  WriteFile(program / "Data17/mine.cds", "user mine");
  WriteFile(program / "Data/moved.cds", "user moved");
  {
    TreeBuild tree(f.dest);
    // The set has a DataC17 folder, so the target is Data17. new.cds is placed, mine.cds is there
    // already, and moved.cds counts as placed because the Data folder has it.
    CopyExcludeFiles(f.set, program, "17", tree, f.lists, f.env);
    ASSERT_TRUE(tree.Commit());
  }
  EXPECT_EQ(ReadFile(program / "Data17/new.cds"), "set new");
  EXPECT_EQ(ReadFile(program / "Data17/mine.cds"), "user mine");
  EXPECT_FALSE(fs::exists(program / "Data17/moved.cds"));
  // Names without a folder, including those of files that were not copied.
  EXPECT_EQ(f.lists.copiedFiles, (std::vector<std::string>{"mine.cds", "moved.cds", "new.cds"}));
}

}  // namespace
}  // namespace setuptools
