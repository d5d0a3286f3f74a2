// Where driver libraries come from: names resolve only in the toolkit folder,
// absolute paths as given; loaded libraries are found without the search path;
// entry points bind by name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "com/activation.h"
#include "com/registry.h"
#include "drivers/hipro.h"
#include "drivers/library.h"
#include "drivers/vennicard.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary root holding a registry directory and a toolkit folder, so
// neither the machine's settings nor another test's files can affect the result.
class DriverLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen suffix over the X's, so the pattern has to be a writable array,
    // not a pointer to a literal.
    char pattern[] = "/tmp/qel-drivers-XXXXXX";
    root_ = mkdtemp(pattern);
    // The registry has to be redirected before the WriteString below, or the toolkit folder would
    // be recorded outside the temporary root.
    setenv("QEL_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    unsetenv("QEL_SIMULATED_DRIVERS");
    toolkit_ = root_ / "toolkit";
    fs::create_directories(toolkit_);
    com::reg::WriteString(HKEY_LOCAL_MACHINE, com::kToolkitFolderKey, com::kToolkitFolderValue, toolkit_.u16string());
  }
  void TearDown() override {
    unsetenv("QEL_SIMULATED_DRIVERS");
    fs::remove_all(root_);
  }
  void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

  fs::path root_;
  fs::path toolkit_;
};

TEST_F(DriverLibraryTest, NamesResolveOnlyInTheToolkitFolder) {
  Touch(toolkit_ / "HIP32225.DLL");
  Touch(toolkit_ / "vncard32.so");
  // Lies beside the toolkit folder, so "../elsewhere.so" names a file that exists and its empty
  // result comes from the refusal, not from a missing file.
  Touch(root_ / "elsewhere.so");
  const std::string elsewhere = (root_ / "elsewhere.so").string();
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"HIP32225.DLL", (toolkit_ / "HIP32225.DLL").string()},
      {"vncard32.dll", (toolkit_ / "vncard32.so").string()},  // a ".dll" name falls back to ".so"
      {"VNCARD32.DLL", ""},                                   // file names keep their case
      {elsewhere, elsewhere},                                 // an absolute path is honoured
      {(root_ / "missing.so").string(), ""},
      {"../elsewhere.so", ""},  // no relative paths
      {"sub/HIP32225.DLL", ""},
      {"C:\\QEL\\HIP32225.DLL", ""},
      {"libc.so.6", ""},  // never the library search path
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(drivers::ResolveDriverPath(c.name), c.expected) << c.name;
}

TEST_F(DriverLibraryTest, NoToolkitFolderResolvesNothing) {
  Touch(toolkit_ / "HIP32225.DLL");
  // The driver file stays in place and only the registry value goes, so the empty result shows
  // that no default folder is tried instead.
  com::reg::DeleteValue(HKEY_LOCAL_MACHINE, com::kToolkitFolderKey, com::kToolkitFolderValue);
  EXPECT_EQ(drivers::ResolveDriverPath("HIP32225.DLL"), "");
}

// The environment wins when it is set: "1" beats a registry 0, and "0" beats a registry 1. Without
// it only a registry value of exactly 1 turns simulation on, so 2 gives false.
TEST_F(DriverLibraryTest, SimulationIsChosenByEnvironmentThenRegistry) {
  struct Case {
    const char* env;  // null: unset
    int registry;     // -1: absent
    bool simulated;
  } cases[] = {
      {nullptr, -1, false}, {nullptr, 1, true}, {nullptr, 0, false}, {nullptr, 2, false},
      {"1", -1, true},      {"0", 1, false},    {"1", 0, true},      {"yes", -1, false},
  };
  // The rows share one environment and one registry, so each row writes or clears both sources and
  // nothing carries over from the row before.
  for (const auto& c : cases) {
    if (c.env)
      setenv("QEL_SIMULATED_DRIVERS", c.env, 1);
    else
      unsetenv("QEL_SIMULATED_DRIVERS");
    if (c.registry >= 0)
      com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"SimulatedDrivers", c.registry);
    else
      com::reg::DeleteValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"SimulatedDrivers");
    EXPECT_EQ(drivers::UseSimulatedDrivers(), c.simulated) << (c.env ? c.env : "unset") << " " << c.registry;
  }
}

TEST_F(DriverLibraryTest, EntryPointsBindByName) {
  drivers::DriverLibrary library;
  ASSERT_TRUE(library.Load(TEST_HIPRO_MODULE));
  drivers::HiProDriver hipro;
  std::string missing;
  ASSERT_TRUE(drivers::BindHiProDriver(library, &hipro, &missing)) << missing;
  EXPECT_NE(hipro.SetOutputVoltage, nullptr);
  EXPECT_NE(hipro.GetDeviceType, nullptr);
  EXPECT_EQ(hipro.AnyLoggedIn(), FALSE);

  drivers::DriverLibrary card;
  ASSERT_TRUE(card.Load(TEST_VENNICARD_MODULE));
  drivers::VennicardDriver vennicard;
  ASSERT_TRUE(drivers::BindVennicardDriver(card, &vennicard, &missing)) << missing;
  char version[64] = {};
  EXPECT_EQ(vennicard.vennicardGetVersion(version, sizeof version), 0);
  EXPECT_STREQ(version, "3.1.0");
}

// The module does export GetLastHiProError, yet that pointer must be null after the failed bind: a
// table is filled whole or not at all. The missing name reported is that of an entry point the
// module lacks.
TEST_F(DriverLibraryTest, AMissingEntryPointLeavesTheTableEmpty) {
  drivers::DriverLibrary library;
  ASSERT_TRUE(library.Load(TEST_INCOMPLETE_MODULE));
  drivers::HiProDriver hipro;
  std::string missing;
  EXPECT_FALSE(drivers::BindHiProDriver(library, &hipro, &missing));
  EXPECT_EQ(missing, "GetErrorString");
  EXPECT_EQ(hipro.GetLastHiProError, nullptr);
  drivers::VennicardDriver vennicard;
  EXPECT_FALSE(drivers::BindVennicardDriver(library, &vennicard, &missing));
  EXPECT_EQ(missing, "vennicardInit");
}

TEST_F(DriverLibraryTest, AttachFindsOnlyWhatTheProcessHasLoaded) {
  const std::string name = fs::path(TEST_VENNICARD_MODULE).filename().string();
  drivers::DriverLibrary attached;
  // EntryPointsBindByName loads the same module, so in a shared process this check also depends on
  // a DriverLibrary closing its library when it is destroyed.
  EXPECT_FALSE(attached.AttachLoaded(name));
  EXPECT_FALSE(attached.Loaded());
  {
    drivers::DriverLibrary loaded;
    ASSERT_TRUE(loaded.Load(TEST_VENNICARD_MODULE));
    ASSERT_TRUE(attached.AttachLoaded(name));
    EXPECT_EQ(attached.Path(), fs::path(TEST_VENNICARD_MODULE).string());
  }
  // The attached reference keeps the library mapped after the first one goes.
  EXPECT_NE(attached.Symbol("vennicardInit"), nullptr);
}

TEST_F(DriverLibraryTest, LoadTakesOnlyAbsolutePaths) {
  drivers::DriverLibrary library;
  // The C library is already in the process and dlopen would accept its bare name, so the failure
  // comes from Load's own demand for an absolute path.
  EXPECT_FALSE(library.Load("libc.so.6"));
  EXPECT_FALSE(library.Load((root_ / "missing.so").string()));
  EXPECT_FALSE(library.Loaded());
}

}  // namespace
