/*
 * Checks how file versions are read and compared, how a file is copied only over an older one, and
 * how a program is run to its exit code. Small stamped libraries are copied into temporary folders
 * with set times, so a case controls both the version and the time. A Recorder takes the place of
 * the real environment: it gathers messages, commands and steps, and answers a registration with
 * the exit code the test picks.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "test_folder.h"
#include "versions.h"

namespace setuptools {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

const fs::path kStamps = SETUP_STAMPS_DIR;
const fs::path kV1234 = kStamps / "setup_stamp_1_2_3_4.so";
const fs::path kV1300 = kStamps / "setup_stamp_1_3_0_0.so";
const fs::path kV40000 = kStamps / "setup_stamp_40000_0_0_1.so";

// Offsets from a fixed base give the files a known order, whatever the time the test runs.
void SetTime(const fs::path& file, int secondsFromBase) {
  fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1700000000 + secondsFromBase)));
}

fs::path CopyStamp(const fs::path& stamp, const fs::path& to, int time) {
  fs::copy_file(stamp, to, fs::copy_options::overwrite_existing);
  // The time is set last, since copying the file would otherwise leave it with the time of the
  // copy.
  SetTime(to, time);
  return to;
}

TEST(FileVersion, ReadsTheStampWithoutLoading) {
  EXPECT_EQ(GetFileVersionText(kV1234), "1.2.3.4");
  EXPECT_EQ(GetFileVersionText(kV40000), "40000.0.0.1");
  TempFolder t;
  WriteFile(t / "plain.txt", "no stamp");
  // The damaged files still begin like a library: this one ends after 200 bytes, the next points
  // beyond its end. Both must read as having no version.
  WriteFile(t / "cut.so", ReadFile(kV1234).substr(0, 200));
  std::string wild = ReadFile(kV1234);
  for (std::size_t i = 0x28; i < 0x40 && i < wild.size(); ++i) wild[i] = '\xff';  // section table far away
  WriteFile(t / "wild.so", wild);
  for (const char* f : {"plain.txt", "cut.so", "wild.so", "missing.so"}) EXPECT_EQ(GetFileVersionText(t / f), "") << f;
}

TEST(FileVersion, TheBuildStampsItsServers) {
  std::string expected = SETUP_PROJECT_VERSION;
  while (std::count(expected.begin(), expected.end(), '.') < 3) expected += ".0";
  EXPECT_EQ(GetFileVersionText(SETUP_BUILT_SERVER), expected);
}

TEST(FileVersion, CompareStampsThenTimes) {
  TempFolder t;
  const fs::path a = CopyStamp(kV1234, t / "a.so", 100);
  const fs::path b = CopyStamp(kV1300, t / "b.so", 0);
  const fs::path c = CopyStamp(kV40000, t / "c.so", 0);
  const fs::path a2 = CopyStamp(kV1234, t / "a2.so", 500);
  WriteFile(t / "old.txt", "x");
  SetTime(t / "old.txt", 0);
  WriteFile(t / "new.txt", "y");
  SetTime(t / "new.txt", 10);
  WriteFile(t / "same.txt", "z");
  SetTime(t / "same.txt", 0);
  struct Case {
    fs::path first, second;
    int expected;
  } cases[] = {
      {a, b, kFirstOlder},  // minor decides although a is later
      {b, a, kFirstNewer},
      {c, b, kFirstNewer},  // parts compare unsigned
      {a, a2, kEqual},      // equal stamps, other times
      {t / "old.txt", t / "new.txt", kFirstOlder},
      {t / "new.txt", t / "old.txt", kFirstNewer},
      {t / "old.txt", t / "same.txt", kEqual},
      {a, t / "old.txt", kFirstNewer},  // one stamp only: times
      {t / "missing", t / "old.txt", kUndecidable},
      {t / "old.txt", *t, kUndecidable},  // a folder is not a readable file
  };
  for (const Case& cs : cases)
    EXPECT_EQ(CompareFileVersions(cs.first, cs.second), cs.expected) << cs.first << " " << cs.second;
}

struct Recorder {
  std::vector<std::pair<std::string, bool>> messages;
  std::vector<std::vector<std::string>> runs;
  int steps = 0;
  int exitCode = 0;
  // The callbacks write into this Recorder, so it must outlive the SetupEnv it returns. exitCode
  // is read at each run, not when Env is called.
  SetupEnv Env() {
    SetupEnv env;
    env.message = [this](const std::string& m, bool always) { messages.emplace_back(m, always); };
    env.run = [this](const std::vector<std::string>& argv) {
      runs.push_back(argv);
      return exitCode;
    };
    env.step = [this] { ++steps; };
    env.regsvr = "/tree/bin/regsvr";
    return env;
  }
};

TEST(CopyIfNewer, CopiesOnlyOverOlder) {
  struct Case {
    const char* name;
    fs::path source;
    std::optional<fs::path> target;  // stamp placed as target, none: missing
    int targetTime;
    bool copied;
  } cases[] = {
      {"missing", kV1234, std::nullopt, 0, true},
      {"older", kV1300, kV1234, 900, true},
      {"newer", kV1234, kV1300, 0, false},
      {"equal", kV1234, kV1234, 900, false},
  };
  for (const Case& c : cases) {
    TempFolder t;
    // In the "older" case the target is dated 900 against 100 for the source and is still
    // replaced, because the stamps decide.
    const fs::path source = CopyStamp(c.source, t / "src.so", 100);
    const fs::path target = t / "dst.so";
    if (c.target) CopyStamp(*c.target, target, c.targetTime);
    Recorder r;
    SetupEnv env = r.Env();
    CopyIfNewer(source, target, false, env);
    // A copy must carry the source's time as well as its bytes. In the "equal" case the bytes
    // match anyway; the time, still 900 and not 100, shows that nothing was copied.
    EXPECT_EQ(ReadFile(target) == ReadFile(source) && fs::last_write_time(target) == fs::last_write_time(source),
              c.copied)
        << c.name;
    EXPECT_EQ(r.steps, c.copied ? 1 : 0) << c.name;
    EXPECT_TRUE(r.runs.empty()) << c.name;
  }
}

TEST(CopyIfNewer, UndecidableTriesAndReportsWhenItCannot) {
  TempFolder t;
  WriteFile(t / "src.so", "new");
  // A folder with something inside can neither be compared as a file nor be replaced by one, so
  // the copy is tried, counted as a step and fails.
  fs::create_directories(t / "dst.so/inside");  // unreadable as a file
  Recorder r;
  SetupEnv env = r.Env();
  CopyIfNewer(t / "src.so", t / "dst.so", false, env);
  EXPECT_EQ(r.steps, 1);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].first, "Could not update: " + (t / "dst.so").string() + ". Using the existing file.");
  EXPECT_FALSE(r.messages[0].second);
}

TEST(CopyIfNewer, NeverWritesThroughALinkAndRegistersAfterwards) {
  TempFolder t;
  WriteFile(t / "src.so", "new");
  SetTime(t / "src.so", 100);
  WriteFile(t / "kept.so", "old");
  SetTime(t / "kept.so", 0);
  // Both names stand for one file, so writing into dst.so would change kept.so too; the copy has
  // to put a new file in its place.
  fs::create_hard_link(t / "kept.so", t / "dst.so");
  // The files carry over between rounds: the first round copies, the next two find equal times and
  // copy nothing, yet the server is registered each time.
  for (int exitCode : {0, 3, -1}) {
    Recorder r;
    r.exitCode = exitCode;
    SetupEnv env = r.Env();
    CopyIfNewer(t / "src.so", t / "dst.so", true, env);
    EXPECT_EQ(ReadFile(t / "dst.so"), "new");
    EXPECT_EQ(ReadFile(t / "kept.so"), "old");
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0], (std::vector<std::string>{"/tree/bin/regsvr", "-s", (t / "dst.so").string()}));
    if (exitCode == 0) {
      EXPECT_TRUE(r.messages.empty());
    } else {
      ASSERT_EQ(r.messages.size(), 1u) << exitCode;
      EXPECT_EQ(r.messages[0].first, "Registering failed: /tree/bin/regsvr -s " + (t / "dst.so").string());
      EXPECT_TRUE(r.messages[0].second);
    }
  }
}

TEST(RunAndWait, ExitCodesAndUnstartable) {
  EXPECT_EQ(RunAndWait({"/bin/sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(RunAndWait({"/bin/true"}), 0);
  // A program that cannot be started gives some code other than 0; an empty command gives -1.
  EXPECT_NE(RunAndWait({"/nonexistent/program"}), 0);
  EXPECT_EQ(RunAndWait({}), -1);
}

}  // namespace
}  // namespace setuptools
