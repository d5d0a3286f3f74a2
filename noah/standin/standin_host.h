// A host to run the fitting module in, without the real platform: clients,
// sessions and actions in memory (from a JSON fixture), the module list under
// the stand-in's own machine key, and a window that embeds a module in place.
// Events go to the module synchronously on the GUI thread. After each change
// a module makes, the whole state is written to the dump file (when set).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "module_list.h"
#include "noah_host.h"
#include "ole.h"

namespace noah::standin {

struct ActionRecord {
  DATE date = 0;
  DATE modified = 0;
  SHORT code = 0;
  LONG format = 0;
  LONG newDevice = 0;
  LONG newFitting = 0;
  QString description;
  std::optional<QByteArray> publicData;
  std::optional<QByteArray> privateData;
  LONG creator = 0;
  std::vector<int> related;  // action ids
};

struct SessionRecord {
  DATE date = 0;
  std::vector<int> actions;  // action ids, in order
};

struct ClientRecord {
  QString firstName, lastName;
  DATE date = 0;
  std::vector<SessionRecord> sessions;
};

// A conversion the host can make: data type `code` in `from` format becomes
// `to` with the given public data.
struct Conversion {
  SHORT code = 0;
  LONG from = 0;
  LONG to = 0;
  QByteArray publicData;
};

class Host {
 public:
  Host();
  ~Host();

  // Replaces the state with the fixture's; false (with a reason) when the
  // JSON cannot be read.
  bool LoadFixture(const QByteArray& json, QString* error = nullptr);
  QJsonObject Dump() const;
  void SetDumpFile(const QString& path) { dumpFile_ = path; }

  std::vector<ClientRecord> clients;
  int currentClient = -1;   // index, -1 none
  int currentSession = -1;  // index into the current client's sessions
  int openedAction = 0;     // action id the module is opened with; 0 none
  std::map<int, ActionRecord> actions;
  std::vector<ModuleRecord> modules;
  std::vector<Conversion> conversions;
  bool withJournal = true;
  // What the module asked for: "open <key>", "close".
  QStringList requests;
  int connects = 0;      // connect calls answered
  int failConnects = 0;  // the next this many connects fail
  // The adds to a session's actions list that succeed before one fails; -1
  // never fails.
  int addsBeforeFailure = -1;

  int NewActionId() { return nextId_++; }
  // Called after each change a module makes.
  void Changed();

  // Events, fired at once to every connected module.
  SHORT FireSafeToClose(SHORT* userInformed = nullptr);
  void FireActionAdded(LONG session, LONG action);
  void FireActionRemoved(LONG session, LONG action);
  void FireActionRestored(LONG session, LONG action);
  void FireActionUpdated(LONG session, LONG action);
  void FireLanguageChanged(LONG lid);

  // A new module server for one site; its connect id is kept as the creator
  // code of the actions it adds.
  com::ComPtr<IModuleServer> NewModuleServer(std::function<void()> closeRequest);

  // The module list under the stand-in's machine key.
  void LoadModuleList();
  LONG SaveModule(const ModuleRecord& module);  // ERROR_SUCCESS or the registry's error
  LONG RemoveModule(const QString& key);

  struct Connection;
  std::vector<Connection*> connections;

 private:
  int nextId_ = 1;
  QString dumpFile_;
};

// The window with the area a module is embedded in, and its client site.
class StandInWindow final : public QWidget {
 public:
  explicit StandInWindow(Host& host, QWidget* parent = nullptr);
  ~StandInWindow() override;

  QWidget* area;
  QLabel* lbl_client;
  QComboBox* cmb_modules;
  QPushButton* btn_open;
  QPushButton* btn_close;
  // Fills the client caption and the module list from the host.
  void Refresh();
  // Opens the module chosen in the list.
  HRESULT OpenChosen();
  // Creates the module's object by class id, gives it the site and shows it
  // in the area. E_* from the module, or S_OK.
  HRESULT OpenModule(const CLSID& clsid);
  // Asks the module whether it may close; only on 1 closes, releases it and
  // frees unused libraries. True when it closed.
  bool RequestClose();
  // Closes without asking (the module's own request).
  void CloseModule();
  bool ModuleOpen() const { return bool(object_); }
  IOleObject* Object() const { return object_.Get(); }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  Host& host_;
  com::ComPtr<IUnknown> site_;
  com::ComPtr<IOleObject> object_;
};

// Installs a module library: its DllRegisterServer, then the host's entry
// (name = the file's name, class id, folder, 196/196). Uninstalling reverses
// both. A message on failure.
bool InstallModule(Host& host, const QString& library, const CLSID& clsid, QString* error);
bool UninstallModule(Host& host, const QString& library, const CLSID& clsid, QString* error);

// A format-200 audiogram of thresholds per frequency (Hz, dB HL).
QByteArray BuildAudiogram200(const std::vector<std::pair<int, int>>& left,
                             const std::vector<std::pair<int, int>>& right);

}  // namespace noah::standin
