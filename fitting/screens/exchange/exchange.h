// The File menu's exchange of client data between databases of the program:
// one client as a set of four table files, the whole database as a folder of
// table files, and the imports of both. Imports read the chosen files
// read-only, check every file of the set before anything changes, and add the
// rows through the data module's own tables in one save.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "store/data_module.h"

namespace fitting::exchange {

// A folder choice as the commands ask for it.
struct FolderChoice {
  std::string caption;
  std::string instruction;
  std::filesystem::path root;         // empty: anywhere
  std::filesystem::path preselected;  // empty: none
  bool offerNewFolder = false;
};

// The folder and file dialogs; the program's are Qt dialogs, tests script them.
class ExchangeDialogs {
 public:
  virtual ~ExchangeDialogs() = default;
  // None when the dialog is cancelled.
  virtual std::optional<std::filesystem::path> ChooseFolder(const FolderChoice& choice) = 0;
  virtual std::optional<std::filesystem::path> ChooseFile(const std::string& title, const std::string& pattern) = 0;
};

class QtExchangeDialogs final : public ExchangeDialogs {
 public:
  std::optional<std::filesystem::path> ChooseFolder(const FolderChoice& choice) override;
  std::optional<std::filesystem::path> ChooseFile(const std::string& title, const std::string& pattern) override;
};

struct ExchangeHost {
  store::Tdm* dm = nullptr;
  ExchangeDialogs* dialogs = nullptr;
  std::function<std::string(int id)> label;
  // An information box with OK, and an error box.
  std::function<void(const std::string&)> inform;
  std::function<void(const std::string&)> error;
  // After an import: the client list and the delete commands follow the tables.
  std::function<void()> clientsChanged;
  // The hourglass while a long export runs.
  std::function<void(bool)> busy;
};

// The file names of a one-client set, N being the client's name part.
std::string ClientSetName(const std::string& lastName, const std::string& firstName);
// The folder name of a whole-database set made on `today` (a day count).
std::string DatabaseSetFolderName(const std::function<std::string(int)>& label, std::optional<int> computerId,
                                  double today);

class ClientExchange {
 public:
  explicit ClientExchange(ExchangeHost host) : host_(std::move(host)) {}

  // Export the current client; import a one-client set chosen by any of its files.
  void mnu_export1Click();
  void mnu_import1Click();
  // Export the whole database; merge a whole-database set.
  void mnu_exportallClick();
  void mnu_importallClick();

  // The id the last single import gave its client (0 before one succeeded).
  int ImportedClientId() const { return importedClientId_; }

 private:
  std::string Label(int id) const;
  void Inform(const std::string& text) const;
  void Error(const std::string& text) const;
  std::filesystem::path ExportImportFolder() const;
  void ImportClientSet(const std::filesystem::path& folder, const std::string& n);
  void MergeDatabaseSet(const std::filesystem::path& folder);

  ExchangeHost host_;
  int importedClientId_ = 0;
};

}  // namespace fitting::exchange
