// A fresh folder per test, removed afterwards, a file writer and reader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace setuptools::testing {

// Keep to one object per folder: a copy would remove the same folder when it ends.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("setup-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& operator*() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Parents are made first because ofstream makes no folders. An existing file is emptied, and the
// stream closes within the statement, so the text can be read back at once.
inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A missing file reads as "", the same as an empty one.
inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program a launcher's Exec line names (our paths need no escapes).
inline std::string ExecTarget(const std::filesystem::path& launcher) {
  const std::string text = ReadFile(launcher);
  const auto at = text.find("Exec=\"");
  if (at == std::string::npos) return {};
  return text.substr(at + 6, text.find('"', at + 6) - at - 6);
}

}  // namespace setuptools::testing
