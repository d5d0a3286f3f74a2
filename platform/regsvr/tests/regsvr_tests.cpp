/*
 * Runs the real regsvr program as a child process and checks its exit code, its messages and what
 * it leaves in the registry. Each test gets its own temporary registry from the fixture, which the
 * child inherits through the environment; the test process then reads the same registry through
 * com::reg and the activation calls. The tests cover a full register and unregister round, the
 * failure codes, damaged or too deep input that must leave the hive untouched, and the two options
 * that write machine values.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "com/activation.h"
#include "com/registry.h"
#include "temp_registry.h"
#include "test_server.h"

namespace {

struct ToolRun {
  int exitCode;
  std::string output;
};

// Runs regsvr with the test's registry (inherited through QEL_REGISTRY_DIR).
ToolRun Regsvr(const std::string& args) {
  // The shell parses args as they stand, so callers put single quotes around paths and
  // backslashes. Standard error is merged into the pipe because regsvr reports its failures there.
  const std::string command = std::string("'") + QEL_REGSVR + "' " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A child ended by a signal has no exit code and gives -1, which no test expects, so a crash
  // cannot pass for a failure code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::u16string ThingServerKey() { return u"CLSID\\" + com::FormatGuidW(test_server::kThing) + u"\\InprocServer32"; }

class RegsvrTool : public ::testing::Test {
 protected:
  com::testing::TempRegistry registry_;
};

TEST_F(RegsvrTool, RegistersAndUnregistersAServer) {
  ToolRun run = Regsvr(std::string("'") + QEL_TEST_SERVER + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("DllRegisterServer"), std::string::npos) << run.output;
  const auto path = com::reg::ReadString(HKEY_CLASSES_ROOT, ThingServerKey(), u"");
  ASSERT_TRUE(path);
  // A leading slash shows that the server recorded an absolute path.
  EXPECT_EQ(path->front(), u'/');
  // Resolving the ProgID in this process proves that the child's writes reached the shared
  // registry.
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(test_server::kProgId, &clsid), S_OK);

  run = Regsvr(std::string("-u -s '") + QEL_TEST_SERVER + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, ThingServerKey()));
}

TEST_F(RegsvrTool, FailsLoudlyWithItsExitCodes) {
  // The library that holds SysAllocString loads properly but has no DllRegisterServer, which takes
  // regsvr past the load step to exit code 4.
  const std::string runtime = com::ModulePathOf(reinterpret_cast<const void*>(&SysAllocString));
  struct Case {
    const char* label;
    std::string args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"nothing to do", "", 1, "usage"},
      {"unknown option", "-x server.so", 1, "unknown option"},
      {"missing file", "-s /nonexistent/Server.so", 3, "cannot find"},
      {"not a server", "-s '" + runtime + "'", 4, "does not export DllRegisterServer"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Regsvr(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.label << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.label << ": " << run.output;
  }
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Joins levels keys named K, so 3 levels with a backslash give K\K\K. The loop starts at 1 because
// the first K is already there.
std::string DeepKey(std::size_t levels, char separator) {
  std::string path = "K";
  for (std::size_t i = 1; i < levels; ++i) (path += separator) += 'K';
  return path;
}

// A damaged hive or a key deeper than any hive holds: refused, the hive left
// byte for byte as it was, and the message says which file, which line and
// what is wrong.
TEST_F(RegsvrTool, RefusesDamagedHivesAndTooDeepKeysSayingWhere) {
  const std::string hive = (registry_.Dir() / "machine.reg").string();
  // The 60,000 level key is 119,999 characters, which still fits Linux's usual limit of 131,072
  // bytes for one argument; the 100,000 level key would not, and goes in through the hive file.
  // The same kind of registry failure gives 6 from --set-value but 5 when it comes back from a
  // server's entry point.
  struct Case {
    const char* label;
    std::string hiveText;  // empty: no hive file
    std::string args;
    int exitCode;
    std::string says;
  } cases[] = {
      {"a key 60,000 levels deep", "", "--set-value '" + DeepKey(60000, '\\') + "' v x", 6,
       "the key path is more than 512 levels deep"},
      {"a hive with a key 100,000 levels deep", "[A]\n@=s:\"x\"\n[" + DeepKey(100000, '\\') + "]\n",
       "--set-value A v x", 6, hive + ", line 3: a key more than 512 levels deep"},
      {"a registration into a damaged hive", "not a hive\n", std::string("-s '") + QEL_TEST_SERVER + "'", 5,
       "the hive file is damaged: " + hive + ", line 1: a value line before the first [key] line"},
  };
  for (const Case& c : cases) {
    // Removes the hive of the case before, so that a case without hive text really starts with no
    // file.
    std::filesystem::remove(hive);
    if (!c.hiveText.empty()) std::ofstream(hive, std::ios::binary) << c.hiveText;
    const ToolRun run = Regsvr(c.args);
    // The error message repeats the key, so the output is cut to 300 characters to keep a failure
    // report readable.
    EXPECT_EQ(run.exitCode, c.exitCode) << c.label << ": " << run.output.substr(0, 300);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.label << ": " << run.output.substr(0, 300);
    // With no hive to begin with, a refused write must not create one. Otherwise the bytes are
    // compared inside EXPECT_TRUE, which does not print the huge texts on a mismatch.
    if (c.hiveText.empty())
      EXPECT_FALSE(std::filesystem::exists(hive)) << c.label;
    else
      EXPECT_TRUE(FileText(hive) == c.hiveText) << c.label << ": the hive was changed";
  }
}

TEST_F(RegsvrTool, RecordsTheToolkitFolder) {
  const std::string folder = registry_.Dir().string();
  const ToolRun run = Regsvr("--set-toolkit-folder '" + folder + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(com::ToolkitFolder(), folder);
}

TEST_F(RegsvrTool, WritesAMachineValue) {
  const ToolRun run = Regsvr("-s --set-value 'SOFTWARE\\QUORIX\\CO_17' 'fitmod+path' '/opt/veltaro data'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX\\CO_17", u"fitmod+path"),
            std::u16string(u"/opt/veltaro data"));
  // One argument short: i is 1 and argc is 4, so i + 3 reaches argc and regsvr prints its usage.
  EXPECT_EQ(Regsvr("--set-value KEY NAME").exitCode, 1);
}

}  // namespace
