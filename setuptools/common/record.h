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

}  // namespace setuptools
