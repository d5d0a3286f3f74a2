// A reader and writer of Windows-style ini text: [section] and key=value
// lines; section and key names compare without regard to case.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fitting::texts {

class IniFile {
 public:
  static IniFile Load(const std::filesystem::path& file);
  static IniFile Parse(std::string_view text);
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  // Replaces the key's value, adding the key (and section) when missing.
  void Write(std::string_view section, std::string_view key, std::string_view value);
  std::string Text() const;
  // Written aside and renamed into place.
  bool Save(const std::filesystem::path& file) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace fitting::texts
