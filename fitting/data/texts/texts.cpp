/*
 * Finds texts, pictures and help files for the current language with English as the fallback, and
 * reads and writes the language file. The lookups take company and languages from the shared data
 * module on each call, so a language change shows at once; they also set the index and move the
 * position of its tables. Reading the language file goes through IniFile, while writing it edits
 * the raw text.
 */
#include "texts/texts.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "texts/ini_file.h"

namespace fitting::texts {

namespace fs = std::filesystem;

void ExpandLineBreaks(std::string& text) {
  // The search can restart at the front because each pass removes a marker and "\n\r" cannot form
  // a new one. The first cut covers the whole tail, so later markers count towards its 300
  // characters.
  for (auto pos = text.find("##"); pos != std::string::npos; pos = text.find("##")) {
    std::string rest = text.substr(pos + 2, 300);
    text = text.substr(0, pos) + "\n\r" + rest;
  }
}

std::string Texts::Lookup(std::string_view table, int id, const std::string& missing) {
  store::Dataset& t = dm_.Table(table);
  const auto& ctx = dm_.context;
  // The key values in FindKey follow the order of these fields.
  t.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;Code");
  auto itemAt = [&](int lang, std::string& text) {
    if (!t.FindKey({ctx.companyIdNo, lang, id})) return false;
    text = t["item"].AsString();
    if (text.find("##") != std::string::npos) ExpandLineBreaks(text);
    return true;
  };
  std::string text;
  if (itemAt(ctx.langIdNo, text)) {
    // If English has no row either, text stays empty, and the empty text is returned rather than
    // the missing one.
    if (text.empty()) itemAt(ctx.englishLangIdNo, text);
    return text;
  }
  // When English is current it has already been searched.
  if (ctx.langIdNo != ctx.englishLangIdNo && itemAt(ctx.englishLangIdNo, text)) return text;
  return missing;
}

std::string Texts::GetLabelText(int id) {
  // Label 799 names the user data folder: a missing one names none.
  return Lookup("label_", id, id == 799 ? std::string() : "L#: " + std::to_string(id));
}

std::string Texts::GetMessageText(int id) {
  return Lookup("errorhin_", id, "Update Messages, #: " + std::to_string(id));
}

int Texts::GetEnglishLangId() {
  store::Dataset& langs = dm_.Table("lang_");
  if (langs.Active() && langs.Locate("COMPANYIDNO;english", {dm_.context.companyIdNo, 1}))
    return static_cast<int>(langs["IDNO"].AsInteger());
  if (dm_.context.plainMessage)
    dm_.context.plainMessage("English Lang Code NOT FOUND! Using default (1) for now till you update the DB!!");
  return 1;
}

bool Texts::LocateImage(int pictureId) {
  store::Dataset& t = dm_.Table("tcds_");
  const auto& ctx = dm_.context;
  t.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;graphicIDNo");
  // The second search runs only if the first fails, so the table stays on the current language's
  // picture when there is one.
  return t.FindKey({ctx.companyIdNo, ctx.langIdNo, pictureId}) ||
         t.FindKey({ctx.companyIdNo, ctx.englishLangIdNo, pictureId});
}

fs::path Texts::HelpFile(const fs::path& programFolder) const {
  const auto& ctx = dm_.context;
  const std::string company = std::to_string(ctx.companyIdNo);
  // Company 17 and language 2 give "help172.html"; the English name below has no prefix.
  const fs::path own = programFolder / ("help" + company + std::to_string(ctx.langIdNo) + ".html");
  if (fs::exists(own)) return own;
  const fs::path english = programFolder / (company + std::to_string(ctx.englishLangIdNo) + ".html");
  if (fs::exists(english)) return english;
  return {};
}

std::string Texts::ShellExecuteErrorText(int code, const std::string& path) {
  // Each pair is an error code and its message id. A code not listed leaves the text empty, so
  // only the path, if given, is returned.
  static constexpr std::pair<int, int> kIds[] = {{0, 135},  {2, 143},  {3, 146},  {5, 137},  {8, 145},
                                                 {11, 136}, {26, 147}, {27, 138}, {28, 141}, {29, 140},
                                                 {30, 139}, {31, 144}, {32, 142}};
  std::string text;
  for (auto [c, id] : kIds)
    if (c == code) text = GetMessageText(id);
  if (!path.empty()) text += "\n\r" + path;
  return text;
}

std::string Texts::MainCaptionText(const std::string& version, int screenState, const std::string& clientDisplayName,
                                   const std::string& sessionDateText) {
  // Indexed by the screen state: state 3 takes label 5.
  static constexpr int kScreenLabels[] = {27, 3, 4, 5, 215, 216, 217};
  const std::string screen =
      screenState >= 0 && screenState <= 6 ? GetLabelText(kScreenLabels[screenState]) : std::string();
  return GetLabelText(1) + " " + version + " " + screen + ": " + clientDisplayName + " " + sessionDateText;
}

int LanguageSettings::Count() const {
  int n = 0;
  while (n < static_cast<int>(names.size()) && !names[n].empty()) ++n;
  return n;
}

namespace {
bool ParseNumber(std::string_view s, int& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be the number, so "12x", blanks around it and overflow are refused.
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}
}  // namespace

LanguageSettings ReadLangIni(const fs::path& file, int englishLangIdNo) {
  LanguageSettings out;
  out.langIdNo = englishLangIdNo;
  // Without a file the names are empty and the codes stay 0; with one, a missing code becomes 1.
  if (!fs::exists(file)) return out;
  const IniFile ini = IniFile::Load(file);
  int lang = 0;
  if (ParseNumber(ini.Read("language", "language").value_or(""), lang) && lang != 0) out.langIdNo = lang;
  for (int n = 1; n <= 50; ++n) {
    const std::string key = "l" + std::to_string(n);
    out.names[n - 1] = ini.Read("language", key).value_or("");
    int code = 1;
    // A refused "12x" has already put 12 into code, hence the reset.
    if (!ParseNumber(ini.Read("langcode", key).value_or(""), code)) code = 1;
    out.codes[n - 1] = code;
  }
  return out;
}

namespace {
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
}  // namespace

// The installer's file is edited as text, so every other byte stays as it was.
bool WriteLangIniLanguage(const fs::path& file, int langIdNo) {
  std::string text;
  if (fs::exists(file)) {
    std::ifstream in(file, std::ios::binary);
    // An existing file that cannot be opened stops here; going on would replace it with nothing
    // but a language section.
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string value = std::to_string(langIdNo);
  // One CR LF anywhere makes added lines end that way; otherwise, as in a new file, they end in a
  // line feed.
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  bool inLanguage = false, done = false;
  // The offset just past the first language header, where a missing key is inserted.
  std::size_t afterHeader = std::string::npos;
  for (std::size_t start = 0; start < text.size() && !done;) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    const std::string_view line = TrimBlanks(std::string_view(text).substr(start, end - start));
    if (!line.empty() && line.front() == '[') {
      const auto close = line.find(']');
      // A header without its closing bracket takes the rest of the line as its name.
      inLanguage =
          store::SameName(TrimBlanks(line.substr(1, close == std::string_view::npos ? close : close - 1)), "language");
      if (inLanguage && afterHeader == std::string::npos) afterHeader = next;
    } else if (inLanguage) {
      const auto eq = line.find('=');
      if (eq != std::string_view::npos && store::SameName(TrimBlanks(line.substr(0, eq)), "language")) {
        // The sign is searched for again because eq counts from the trimmed line, not from the
        // start of text.
        const std::size_t from = text.find('=', start) + 1;
        std::size_t to = end;
        // A carriage return belongs to the line end, so it is kept out of the replaced range.
        if (to > from && text[to - 1] == '\r') --to;
        text.replace(from, to - from, value);
        // The replacement may shift the text and leave line and next out of date, so the scan must
        // end here.
        done = true;
      }
    }
    start = next;
  }
  if (!done) {
    if (afterHeader == std::string::npos) {
      // Without this, the new header would join an unfinished last line.
      if (!text.empty() && text.back() != '\n') text += eol;
      text += "[language]" + eol + "language=" + value + eol;
    } else {
      std::string entry = "language=" + value + eol;
      // A header that ends the file without a line feed needs one first: "[language]" becomes
      // "[language]", then "language=3" on its own line.
      if (afterHeader == text.size() && !text.empty() && text.back() != '\n') entry = eol + entry;
      text.insert(afterHeader, entry);
    }
  }
  // It lies in the same folder, so the rename does not have to cross file systems.
  const fs::path aside = file.string() + ".new";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    if (!out || !(out << text) || !out.flush()) {
      std::error_code ec;
      fs::remove(aside, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(aside, file, ec);
  if (ec) fs::remove(aside, ec);
  return !ec;
}

}  // namespace fitting::texts
