// Captions, messages and hints by text id, brand and language, with English
// as the fallback; the language file "lang.ini"; pictures by language; the
// help file; and the main window's caption text.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/data_module.h"

namespace fitting::texts {

// Turns each "##" into LF CR; what follows a marker keeps at most 300
// characters.
void ExpandLineBreaks(std::string& text);

class Texts {
 public:
  explicit Texts(store::Tdm& dm) : dm_(dm) {}

  std::string GetLabelText(int id);
  std::string GetMessageText(int id);
  // The brand's English language id; 1, with a plain notice, when the
  // language table names none.
  int GetEnglishLangId();
  // Positions "tcds_" on the picture of the current language, or else the
  // English one.
  bool LocateImage(int pictureId);
  // "help<brand><language>.html" in the program folder, else
  // "<brand><English>.html", else none.
  std::filesystem::path HelpFile(const std::filesystem::path& programFolder) const;
  // The text for a failed opening of a file, with its path.
  std::string ShellExecuteErrorText(int code, const std::string& path);

  // The main window's caption: label 1, version, screen name, client, date.
  std::string MainCaptionText(const std::string& version, int screenState, const std::string& clientDisplayName,
                              const std::string& sessionDateText);

  store::Tdm& Data() { return dm_; }

 private:
  std::string Lookup(std::string_view table, int id, const std::string& missing);
  store::Tdm& dm_;
};

// The language file of the user data folder.
struct LanguageSettings {
  int langIdNo = 1;
  std::array<std::string, 50> names;  // entry n: list entry n + 1
  std::array<int, 50> codes{};
  // Entries up to the first empty name.
  int Count() const;
  // The language menu is offered when a second language is listed.
  bool HasChoice() const { return !names[1].empty(); }
};
LanguageSettings ReadLangIni(const std::filesystem::path& file, int englishLangIdNo);
// Writes only the current language; every other byte stays as the installer
// wrote it, and the file is replaced whole. False, with the file unchanged,
// when it cannot be written.
bool WriteLangIniLanguage(const std::filesystem::path& file, int langIdNo);

}  // namespace fitting::texts
