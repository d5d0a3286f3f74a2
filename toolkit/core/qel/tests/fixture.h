// Each test runs against a registry of its own and leaves no object alive.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "com/activation.h"
#include "com/registry.h"
#include "qel/qel.h"

namespace qel::testing {

inline constexpr char16_t kQelKey[] = u"SOFTWARE\\Dravik\\QEL";

// Restores an environment variable on destruction. The optional tells a variable that was unset
// from one that was empty. Only the name's pointer is kept, so the name must outlive the object,
// as a string literal does.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(const char* name) : name_(name) {
    if (const char* v = getenv(name)) value_ = v;
  }
  ~SavedEnvironment() {
    if (value_)
      setenv(name_, value_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable string
    // that afterwards holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "qel_core_tests.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv("QEL_REGISTRY_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    // Unused servers are let go before the live objects are counted, and the folder goes even if
    // that count then fails.
    CoFreeUnusedLibraries();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }

  static void SetToolkitFolder(const std::string& folder) {
    ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, kQelKey, u"ToolkitFolder", com::FromUtf8(folder)),
              ERROR_SUCCESS);
  }
  static void SetAnyLocation(DWORD value) {
    ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, kQelKey, u"AnyLocation", value), ERROR_SUCCESS);
  }

  std::string folder_;

 private:
  // These members are built before SetUp and destroyed after TearDown, so they capture and restore
  // the values from outside the test.
  SavedEnvironment registryDir_{"QEL_REGISTRY_DIR"};
  SavedEnvironment path_{"PATH"};
};

inline std::string Utf8(BSTR text) { return com::ToUtf8(text); }

inline std::string TakeText(BSTR* text) {
  std::string s = com::ToUtf8(*text);
  SysFreeString(*text);
  *text = nullptr;
  return s;
}

}  // namespace qel::testing
