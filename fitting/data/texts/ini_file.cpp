/*
 * Keeps ini text as a list of lines, so comments and blank lines pass through an edit. Load and
 * Parse fill the list, Read and Write scan it from the top for a section and then a key, and Text
 * and Save turn it back into bytes. A change made by Write reaches the disk only through Save.
 */
#include "texts/ini_file.h"

#include <fstream>
#include <random>

#include "store/value.h"

namespace fitting::texts {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The section a line opens, if it is a section line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  // The result is a view into the caller's line and is valid only as long as that text. "[
  // Language ] x" gives "Language": what follows the bracket is ignored.
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ini.lines_.push_back(std::move(line));
    // Stepping over the line feed means a final one adds no empty line: "a\n" gives one line.
    start = end + 1;
  }
  return ini;
}

IniFile IniFile::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const std::string& line : lines_) {
    if (const auto s = SectionOf(line)) {
      // A repeated section is searched as well, so the first matching key in the text wins.
      inSection = store::SameName(*s, section);
      continue;
    }
    if (!inSection) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (store::SameName(Trim(std::string_view(line).substr(0, eq)), key))
      return std::string(Trim(std::string_view(line).substr(eq + 1)));
  }
  return std::nullopt;
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  const std::string entry = std::string(key) + "=" + std::string(value);
  bool inSection = false;
  // The line count stands for "section not found", as no index can equal it.
  std::size_t lastOfSection = lines_.size();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (const auto s = SectionOf(lines_[i])) {
      if (inSection) break;
      inSection = store::SameName(*s, section);
      if (inSection) lastOfSection = i;
      continue;
    }
    if (!inSection) continue;
    // Blank lines do not move the insertion point, so a new key goes above the gap before the next
    // section.
    if (!Trim(lines_[i]).empty()) lastOfSection = i;
    const auto eq = lines_[i].find('=');
    if (eq != std::string::npos && store::SameName(Trim(std::string_view(lines_[i]).substr(0, eq)), key)) {
      lines_[i] = entry;
      return;
    }
  }
  if (lastOfSection == lines_.size()) {
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(entry);
  } else {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastOfSection) + 1, entry);
  }
}

std::string IniFile::Text() const {
  std::string out;
  // Line ends are normalised: text parsed with bare line feeds comes out with CR LF, the last line
  // included.
  for (const auto& line : lines_) out += line + "\r\n";
  return out;
}

bool IniFile::Save(const std::filesystem::path& file) const {
  std::random_device rd;
  const auto aside = file.string() + ".new" + std::to_string(rd());
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << Text();
    // The inner block closes the stream before the rename below.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(aside, file, ec);
  if (ec) std::filesystem::remove(aside, ec);
  return !ec;
}

}  // namespace fitting::texts
