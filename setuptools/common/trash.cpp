/*
 * Moves a folder into a data home's trash under a free name and records where it came from. The
 * info entry is written before the folder is renamed, so a folder that arrives already has its
 * origin beside it; if the rename fails, the entry is taken away again. After the rename, the
 * result depends on whether the folder is still at its old place.
 */
#include "trash.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace setuptools {

namespace fs = std::filesystem;

namespace {

// Looks at a link itself, so a dangling link still counts as a taken name.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// filename() of a path with a trailing slash is empty, hence the trim; "/" alone stays.
fs::path NoSlash(const fs::path& p) {
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

bool MoveToTrash(const fs::path& dataHome, const fs::path& folder, const fs::path& originalPath) {
  const fs::path files = dataHome / "Trash/files", info = dataHome / "Trash/info";
  std::error_code ec;
  fs::create_directories(files, ec);
  fs::create_directories(info, ec);
  const std::string base = NoSlash(folder).filename().string();
  std::string name = base;
  // A name must be free in both folders: a second "Sounds" becomes "Sounds.2", a third "Sounds.3".
  for (int n = 2; Exists(files / name) || Exists(info / (name + ".trashinfo")); ++n)
    name = base + "." + std::to_string(n);
  // Path is percent-encoded but for the unreserved characters and "/".
  std::string encoded;
  for (unsigned char c : NoSlash(originalPath.empty() ? folder : originalPath).string()) {
    if (std::isalnum(c) || std::string_view("-_.~/").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      // High half first: a space, 0x20, becomes "%20".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  {
    // Made exclusively, so two removals never claim one name.
    std::FILE* entry = std::fopen((info / (name + ".trashinfo")).c_str(), "wx");
    if (!entry) return false;
    const std::string text = "[Trash Info]\nPath=" + encoded + "\nDeletionDate=" + date + "\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), entry) == text.size();
    if (std::fclose(entry) != 0 || !written) return false;
  }
  fs::rename(folder, files / name, ec);
  if (ec) fs::remove(info / (name + ".trashinfo"), ec);
  return !Exists(folder);
}

}  // namespace setuptools
