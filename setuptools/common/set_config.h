// The installation set's configuration: the installer's "lang.ini", the
// chosen install file and its [Regme] lines. Every path taken from these
// files must stay inside its folder; a line that leaves it is refused.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "texts/ini_file.h"

namespace setuptools {

// A relative path of the set's files, taken only while it stays below base:
// no root, no "..", not empty. "\" separates like "/".
std::optional<std::filesystem::path> ContainedPath(const std::filesystem::path& base, const std::string& relative);
// A single folder or file name (no separator at all).
bool IsPlainName(const std::string& name);

// The lines of an ini section as the system's section reader gives them: the
// text before "=" (or the whole line) and the text after it.
std::vector<std::pair<std::string, std::string>> SectionEntries(const std::string& text, std::string_view section);

struct LanguageEntry {
  std::string name, installFile, continueText, caption, cancel, noahOk, noahName, standAloneName, noahNg, uninstallFile,
      title, lowerLeft;
  int code = 1;
};

struct LanguageTable {
  std::array<LanguageEntry, 50> entries;  // entry n: language number n + 1
  // Languages up to the first empty name.
  int Count() const;
  // The language dialog is shown only when a second language is named.
  bool HasChoice() const { return !entries[1].name.empty(); }
};

// Empty when the set has no "lang.ini". Title and lower-left texts come from
// "install<code>.ini", else the given defaults.
std::optional<LanguageTable> ReadInstallerLanguages(const std::filesystem::path& installerFolder,
                                                    const std::string& defaultTitle,
                                                    const std::string& defaultLowerLeft);

struct ProgramEntry {
  std::string exeName;
  std::string folder;  // relative to the destination, "" or ending in "/"
  std::string shortcutName;
  bool showOnDesktop = false;
};

struct InstallSettings {
  fitting::texts::IniFile file;
  std::string cidno, appExeName, displayName;
  bool x64Supported = true;
  std::array<ProgramEntry, 4> programs;
  // [TEXT] key of the install file; "" when missing.
  std::string Text(const std::string& key) const;
};

struct ConfigResult {
  std::optional<InstallSettings> settings;
  std::vector<std::string> messages;  // refusals and missing values, in order
  std::string error;                  // the run cannot go on
};

// The install file name is the chosen language's "which.ini" entry, or
// "install.ini" when empty.
ConfigResult ReadInstallSettings(const std::filesystem::path& installerFolder, const std::string& installFile);

enum class RegmeFolder { System, Toolkit, Inf, Drivers };

struct RegmeLine {
  std::string pathPart;  // before the first comma, as written
  std::string fileName;  // the path part after its first separator
  RegmeFolder folder = RegmeFolder::System;
  bool registerFlag = false;
  int number = 0;
};

struct RegmeResult {
  std::vector<RegmeLine> lines;
  std::vector<std::string> messages;
};

// Always from "install.ini" in the set, whatever install file the run uses.
// An unknown folder word keeps the folder of the line before (the system
// folder for the first line).
RegmeResult ReadRegme(const std::filesystem::path& installerFolder);
std::optional<RegmeLine> ParseRegmeLine(const std::string& line, RegmeFolder previous);

}  // namespace setuptools
