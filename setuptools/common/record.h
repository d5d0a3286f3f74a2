// The record of an installation, "uninstall.ini" in the install folder: the
// uninstaller's texts from the set's template, what the installer wrote into
// it and [INSTALLED], every file, folder, launcher, rule, data folder, hive
// and key this installation made, which is all the uninstaller may remove.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "places.h"
#include "set_config.h"
#include "tree_copy.h"

namespace setuptools {

struct RecordInput {
  std::filesystem::path installerFolder;
  Places places;
  const InstallSettings* settings = nullptr;
  bool noahMode = false;
  int langCode = 1;
  const InstallLists* lists = nullptr;
  std::filesystem::path commonAppData, commonDocuments;  // empty: none
};

std::filesystem::path RecordFile(const Places& places);

// The template "uninstall.ini" for language 1, else "uninstall<code>.ini"
// ("uninstall.ini" when the set has none for that language).
std::filesystem::path RecordTemplate(const std::filesystem::path& installerFolder, int langCode);

// Writes the record from the template; an error text, or "".
std::string WriteUninstallRecord(const RecordInput& in);

// Adds items to [INSTALLED], each once.
bool AddInstalled(const std::filesystem::path& record, const std::vector<InstalledItem>& items);

std::vector<InstalledItem> ReadInstalled(const std::filesystem::path& record);

// A data folder outside the installation that setup made carries the
// installation it belongs to, so the uninstaller removes no folder of the
// same name that another program or the user made.
void MarkDataFolder(const std::filesystem::path& folder, const std::filesystem::path& installation);
bool IsMarkedFor(const std::filesystem::path& folder, const std::filesystem::path& installation);

// A device rule of the set names the brand in its first line; the
// uninstaller removes no other rule.
std::string RuleMark(const std::string& cidno);
bool IsSuiteRule(const std::filesystem::path& file, const std::string& cidno);

// Whether an installation may go into the folder: it is missing or empty, or
// it holds an earlier installation of this brand (its record). Any other
// folder holds what is not ours.
bool IsInstallableFolder(const std::filesystem::path& folder, const std::string& cidno);

}  // namespace setuptools
