// The data folders: the installation's reference tables, the user tables
// shared by every user of the computer, and the folders of earlier releases
// whose client records are moved into the shared folder once.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "store/table_files.h"

namespace fitting::store {

// Where the folders start from; the program fills it from the registry and
// the environment (DefaultFolderRoots), tests from temporary folders.
struct FolderRoots {
  std::filesystem::path exePath;          // the program folder
  std::filesystem::path commonAppData;    // earlier releases' shared folder root
  std::filesystem::path commonDocuments;  // the shared user data root
  std::filesystem::path userAppData;      // earlier releases' per-user root
  std::string prevStandAlonePath;         // program folder of an earlier installation
  std::string userFolderName;             // label 799, in English
  int companyIdNo = 17;
  bool debug = false;  // "debug.txt" in the current folder: notices of every step
  // A system installation names the shared root in the machine hive and
  // shares the folder with its group; a user installation's folder is the
  // user's alone.
  bool sharedByGroup = false;
  std::function<void(const std::string&)> plainMessage;
  std::function<std::string(int)> messageText;  // message texts by id
  TableFiles::Options fileOptions;
};

// The roots on this computer: the shell folders of the machine and user
// hives, with the user's data folder where a hive names none.
FolderRoots DefaultFolderRoots(const std::filesystem::path& exePath, int companyIdNo);

struct DataFolders {
  std::filesystem::path installDataPath;
  std::filesystem::path userDataPath;
  int caseNumber = 0;      // 1..8: which of the folders held data
  bool terminate = false;  // a folder could not be made; the program ends
};

std::filesystem::path MakeAppDataFolder(const FolderRoots& roots, const std::string& programFolder, bool strict,
                                        bool* failed = nullptr);
// Copies each file of the source the target lacks (never "done_.cds"), then
// "lang.ini" and "n2e.dat" from the program folder when still missing.
void CopyMissingDataFiles(const FolderRoots& roots, const std::filesystem::path& source,
                          const std::filesystem::path& target);
// Copies one file, written aside and renamed into place; false on failure.
bool CopyDataFile(const std::filesystem::path& source, const std::filesystem::path& target);
// Opens the folder to every user of the installation's group: folders 2770,
// files 0660, nothing for others. False when that fails.
bool GrantEveryoneAccess(const std::filesystem::path& folder, const std::filesystem::path& installFolder = {});
// Keeps the folder to its owner: folders 0700, files 0600.
bool KeepToOwner(const std::filesystem::path& folder);
// Works out the folders at start-up and moves an earlier release's client
// records once (see folders.cpp).
DataFolders PrepareDataFolders(const FolderRoots& roots);

}  // namespace fitting::store
