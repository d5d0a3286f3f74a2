/*
 * Checks how PrepareDataFolders fills the shared data folder when the program starts: from a
 * user's earlier folder, from a common folder and from the empty tables of the installation. The
 * roots lie in one temporary folder; MakeUsr, MakePr and MakePu build the three data folders,
 * whose presence decides the case. Messages to the user are collected in notices, where Has looks
 * for them. A move of clients leaves done_.pending while it is under way and done_.cds in the old
 * folder once it is finished, and several tests cut it short or repeat it to see that each client
 * arrives once.
 */
#include "store/folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>

#include "store_test_support.h"

namespace fitting::store {
namespace {

namespace fs = std::filesystem;
using testing::AppendRows;
using testing::ColumnOnDisk;
using testing::TempFolder;

// Makes the parent folders first, as ofstream does not create them. An existing file loses its old
// text.
void Touch(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    roots.exePath = root / "fitstation";
    roots.commonAppData = root / "appdata";
    roots.commonDocuments = root / "docs";
    roots.userAppData = root / "user";
    roots.userFolderName = "Veltaro Data";
    roots.plainMessage = [this](const std::string& m) { notices.push_back(m); };
    roots.messageText = [](int id) { return "message " + std::to_string(id); };
    fs::create_directories(roots.exePath / "exclude");
    // These empty tables stand in for the ones delivered with the program; a new shared folder
    // gets its missing tables from here.
    WriteEmptyUserTables(roots.exePath / "exclude");
    Touch(roots.exePath / "lang.ini", "[language]\nlanguage=1\n");
    Touch(roots.exePath / "n2e.dat");
  }
  fs::path Usr() const { return roots.userAppData / "fitstation" / "Data17"; }
  fs::path Pr() const { return roots.commonAppData / "Veltaro Data"; }
  fs::path Pu() const { return roots.commonDocuments / "Veltaro Data"; }
  // An earlier release's folder with two clients and their records.
  void MakeUsr() {
    fs::create_directories(Usr());
    AppendRows(Usr(), "newclient_", "clientidno;lastname", {{1, "Old"}, {2, "Older"}});
    AppendRows(Usr(), "clientdata_", "clientidno;sessionname", {{1, "s1"}, {2, "s2"}});
    AppendRows(Usr(), "p_email_", "clientidno;email", {{1, "old@x"}});
    // Only client 2 has a value and only client 1 has an email and a note, so a moved table can be
    // told by its ids.
    AppendRows(Usr(), "newdata_", "clientidno;SideID;TypeID;IndexID;value", {{2, 1, 1, 1, 7}});
    AppendRows(Usr(), "notes4patient_", "clientidno;notes", {{1, "note"}});
    AppendRows(Usr(), "counter_", "type_;counter", {{0, 2}});
  }
  void MakePr() {
    AppendRows(Pr(), "clientdata_", "clientidno;sessionname", {});
    // Shows later whether files were copied from this folder.
    Touch(Pr() / "pr.txt");
  }
  void MakePu() {
    AppendRows(Pu(), "newclient_", "clientidno;lastname", {{5, "Current"}});
    AppendRows(Pu(), "clientdata_", "clientidno;sessionname", {{5, "s5"}});
  }
  // Compares whole messages; a part of one does not count.
  bool Has(const std::string& text) const { return std::find(notices.begin(), notices.end(), text) != notices.end(); }

  TempFolder root;
  FolderRoots roots;
  std::vector<std::string> notices;
};

TEST_F(Folders, EachOfTheEightCasesFillsTheSharedFolderFromTheRightPlace) {
  struct Case {
    bool u, r, p;
    std::vector<std::string> clients;  // PU's newclient_ afterwards
    bool prCopied;
  };
  // The rows count up in binary with u as the highest digit: true, false, true is 5 and so case 6.
  // Old clients keep their ids only when neither of the other folders exists. Otherwise they move
  // up by 1000000 for batch 1, so 2 becomes 1000002. The common folder is copied only where the
  // shared one is missing.
  const Case cases[] = {
      {false, false, false, {}, false},
      {false, false, true, {"5"}, false},
      {false, true, false, {}, true},
      {false, true, true, {"5"}, false},
      {true, false, false, {"1", "2"}, false},  // copied as they are
      {true, false, true, {"5", "1000001", "1000002"}, false},
      {true, true, false, {"1000001", "1000002"}, true},
      {true, true, true, {"5", "1000001", "1000002"}, false},
  };
  // A user installation's folder stays the user's; a system installation's
  // is shared with the group.
  for (int run = 0; run < 16; ++run) {
    const int c = run % 8;
    roots.sharedByGroup = run >= 8;
    SCOPED_TRACE("case " + std::to_string(c + 1) +
                 (roots.sharedByGroup ? ", system installation" : ", user installation"));
    // The runs use the same root, so each has to start from nothing: a done_.cds left by an
    // earlier run would keep the next from moving its clients.
    fs::remove_all(roots.userAppData);
    fs::remove_all(roots.commonAppData);
    fs::remove_all(roots.commonDocuments);
    if (cases[c].u) MakeUsr();
    if (cases[c].r) MakePr();
    if (cases[c].p) MakePu();
    const DataFolders got = PrepareDataFolders(roots);
    EXPECT_FALSE(got.terminate);
    EXPECT_EQ(got.caseNumber, c + 1);
    EXPECT_EQ(got.userDataPath, Pu());
    EXPECT_EQ(got.installDataPath, roots.exePath / "DataC17");
    EXPECT_EQ(ColumnOnDisk(Pu(), "newclient_", "clientidno"), cases[c].clients);
    EXPECT_EQ(fs::exists(Pu() / "pr.txt"), cases[c].prCopied);
    // MakePu creates none of these, so they also have to be added to a shared folder that already
    // exists.
    for (const char* f : {"lang.ini", "n2e.dat", "counter_.cds", "twoserno_.cds"})
      EXPECT_TRUE(fs::exists(Pu() / f)) << f;
    // The mark belongs to the folder the clients came from. In the shared folder it would say that
    // this one had been moved away.
    EXPECT_FALSE(fs::exists(Pu() / "done_.cds"));
    EXPECT_EQ(fs::exists(Usr() / "done_.cds"), cases[c].u);

    struct stat st {};
    ASSERT_EQ(::stat(Pu().c_str(), &st), 0);
    // The leading 2 in 02770 is the set-group-ID bit, through which new files take the folder's
    // group. The mask 07777 keeps that bit in the comparison.
    EXPECT_EQ(st.st_mode & 07777, roots.sharedByGroup ? 02770u : 0700u);
    for (const auto& e : fs::directory_iterator(Pu())) {
      ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, roots.sharedByGroup ? 0660u : 0600u) << e.path();
    }
  }
}

TEST_F(Folders, AMoveHappensOnceAndCarriesEveryClientTable) {
  MakeUsr();
  MakePu();
  roots.debug = true;
  PrepareDataFolders(roots);
  EXPECT_EQ(ColumnOnDisk(Pu(), "newclient_", "clientidno"), (std::vector<std::string>{"5", "1000001", "1000002"}));
  EXPECT_EQ(ColumnOnDisk(Pu(), "clientdata_", "clientidno"), (std::vector<std::string>{"5", "1000001", "1000002"}));
  // The old folder had a value only for client 2 and, below, a note only for client 1.
  EXPECT_EQ(ColumnOnDisk(Pu(), "newdata_", "clientidno"), (std::vector<std::string>{"1000002"}));
  EXPECT_EQ(ColumnOnDisk(Pu(), "notes4patient_", "clientidno"), (std::vector<std::string>{"1000001"}));
  EXPECT_TRUE(Has("Case = 6"));
  EXPECT_FALSE(Has("Already `done`"));

  // Cleared so that the checks below see only what the second start said.
  notices.clear();
  PrepareDataFolders(roots);
  EXPECT_EQ(ColumnOnDisk(Pu(), "newclient_", "clientidno").size(), 3u);
  EXPECT_TRUE(Has("Already `done`"));
  EXPECT_TRUE(Has("PU is: " + Pu().string() + "/"));
}

TEST_F(Folders, AMissingTableIsToldAndTheOthersStillMove) {
  MakeUsr();
  MakePu();
  fs::remove(Usr() / "p_email_.cds");
  fs::remove(Pu() / "p_email_.cds");
  PrepareDataFolders(roots);
  EXPECT_TRUE(Has("E404: " + Usr().string() + "/p_email_.cds"));
  EXPECT_EQ(ColumnOnDisk(Pu(), "newclient_", "clientidno").size(), 3u);
  // The move counts as finished in spite of the missing table, so the next start does not add the
  // other tables again.
  EXPECT_TRUE(fs::exists(Usr() / "done_.cds"));
}

TEST_F(Folders, AMoveCutShortIsRepeatedWholeOrFinishedWithoutMovingAgain) {
  // Cut before its commit: the marker names batch 1, the shared counter is still 0.
  MakeUsr();
  MakePu();
  Touch(Usr() / "done_.pending", "1");
  PrepareDataFolders(roots);
  // The counter 0 is below the marker's 1, so nothing had arrived and the whole move is done
  // again. It uses batch 1 once more, which gives the same ids.
  EXPECT_EQ(ColumnOnDisk(Pu(), "newclient_", "clientidno"), (std::vector<std::string>{"5", "1000001", "1000002"}));

  // Cut after its commit: the shared counter has reached the marker's batch.
  fs::remove(Usr() / "done_.cds");
  Touch(Usr() / "done_.pending", "1");
  PrepareDataFolders(roots);
  // Moving the two clients again would make five rows.
  EXPECT_EQ(ColumnOnDisk(Pu(), "newclient_", "clientidno").size(), 3u) << "moved once";
  EXPECT_TRUE(fs::exists(Usr() / "done_.cds"));
  EXPECT_FALSE(fs::exists(Usr() / "done_.pending"));
}

TEST_F(Folders, OnlyANamedEarlierInstallationAddsASecondCandidate) {
  PrepareDataFolders(roots);
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(roots.userAppData)) made.push_back(e.path().filename().string());
  // Without a named earlier installation no other program folder is looked for or made.
  EXPECT_EQ(made, std::vector<std::string>{"fitstation"});

  const fs::path old = roots.userAppData / "oldprog" / "Data17";
  AppendRows(old, "newclient_", "clientidno;lastname", {{3, "Prev"}});
  AppendRows(old, "clientdata_", "clientidno;sessionname", {{3, "s"}});
  // Only the last part of the path matters, with or without its closing slash: it leads to
  // oldprog/Data17 below the user's folder. Nothing has to exist under /opt.
  roots.prevStandAlonePath = "/opt/oldprog/";
  const DataFolders got = PrepareDataFolders(roots);
  // The first start has already made the shared folder, so there is an old folder and a shared one
  // but no common one. Client 3 therefore arrives as 1000003.
  EXPECT_EQ(got.caseNumber, 6);
  EXPECT_EQ(ColumnOnDisk(Pu(), "newclient_", "clientidno"), std::vector<std::string>{"1000003"});
}

TEST_F(Folders, AMoveKilledAnywhereAndStartedAgainLeavesEveryClientOnce) {
  MakeUsr();
  MakePu();
  // Kill the start after its k-th notice, for k = 0, 1, 2, ... until one start runs to its end.
  for (int k = 0;; ++k) {
    // The folders are not rebuilt between rounds, so each start has to go on from whatever the one
    // killed before it left behind. The pipe tells the parent how far the child has come.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      FolderRoots child = roots;
      child.debug = true;
      // Each notice goes out with a direct write and not through a buffer, so the ones sent before
      // the kill still arrive.
      child.plainMessage = [fd = fds[1]](const std::string& m) {
        (void)!::write(fd, (m + "\n").c_str(), m.size() + 1);
      };
      PrepareDataFolders(child);
      (void)!::write(fds[1], "END\n", 4);
      ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own writing end, so fgets returns at the end of the child's output
    // and does not wait for ever.
    FILE* in = ::fdopen(fds[0], "r");
    char line[1024];
    bool finished = false;
    // Reads k notices and no more. The child keeps running meanwhile, so the kill falls somewhere
    // after the k-th one. END among them means that the start had run through.
    for (int n = 0; n < k && std::fgets(line, sizeof line, in); ++n)
      if (std::string(line) == "END\n") finished = true;
    ::kill(pid, SIGKILL);
    // Waits until the child is really gone, or the next start would work on the same folders
    // beside it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(in);
    if (finished) break;
    // Ends the test with a failure if no start ever gets through.
    ASSERT_LT(k, 100);
  }
  // One more start after the complete one: it has to find the move done and add nothing.
  PrepareDataFolders(roots);
  EXPECT_EQ(ColumnOnDisk(Pu(), "newclient_", "clientidno"), (std::vector<std::string>{"5", "1000001", "1000002"}));
  EXPECT_EQ(ColumnOnDisk(Pu(), "clientdata_", "clientidno"), (std::vector<std::string>{"5", "1000001", "1000002"}));
  EXPECT_EQ(ColumnOnDisk(Pu(), "notes4patient_", "clientidno"), (std::vector<std::string>{"1000001"}));
  EXPECT_TRUE(fs::exists(Usr() / "done_.cds"));
}

TEST_F(Folders, AFolderThatCannotBeMadeEndsTheStart) {
  // Creating a directory fails where a plain file has the same name.
  Touch(roots.userAppData / "fitstation");  // a file where the folder should be
  const DataFolders got = PrepareDataFolders(roots);
  EXPECT_TRUE(got.terminate);
  EXPECT_TRUE(Has((roots.userAppData / "fitstation").string() + "/ message 54"));
}

TEST_F(Folders, CopyingSkipsMarkersAndJournalsAndKeepsExistingFiles) {
  const fs::path src = root / "src", dst = root / "dst";
  // The same name exists on both sides with different text, so the check below can tell which file
  // was kept.
  Touch(src / "a.cds", "new");
  Touch(src / "done_.cds");
  Touch(src / "b.cds-journal");
  Touch(dst / "a.cds", "old");
  CopyMissingDataFiles(roots, src, dst);
  std::ifstream in(dst / "a.cds");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_FALSE(fs::exists(dst / "done_.cds"));
  EXPECT_FALSE(fs::exists(dst / "b.cds-journal"));
  // The source has no lang.ini; it comes from the program folder named in the roots.
  EXPECT_TRUE(fs::exists(dst / "lang.ini"));
  EXPECT_FALSE(GrantEveryoneAccess(root / "nosuch"));
}

}  // namespace
}  // namespace fitting::store
