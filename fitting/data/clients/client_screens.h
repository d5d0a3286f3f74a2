// What the client screens share: the fitting state, the data module, the
// texts, the session routines and the main window, together with the screen
// globals of the main window that these screens read and set.
#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "fitting_state.h"
#include "session_storage.h"
#include "store/data_module.h"
#include "texts/texts.h"
#include "ui/main_window_services.h"

class QObject;

namespace fitting::clients {

inline constexpr int kClientListScreen = 254;

// Children lose the focus while a form is destroyed: their signals and events
// must not reach the half-destroyed form. Forms call this first in their
// destructor.
void DetachChildren(QObject* form);

// The local default date-time text of a stored day count.
QString DefaultDateTimeText(double dateTime);
// A session's date as the session routines write it (day, month and year
// with "." between, in the order chosen at start-up).
QString SessionDateOf(double dateTime);

struct ScreenGlobals {
  int ScreenState = 0;
  int PreviousScreenState = 0;
  int ActiveScreen = 0;
  bool NewClientPending = false;
  int32_t CurrentClientId = 0;
  bool MainFormBusy = false;
  bool StartupFlag = false;
  int AudiogramAxisMin = -1;
  int AudiogramAxisMax = -1;
  std::array<QColor, 9> SchemeColors{};
  std::filesystem::path ExePath;          // the program folder (speech-area pictures)
  std::filesystem::path InstallDataPath;  // link targets that are files
  std::string VersionText;
  // The default date-time text: short date, then long time.
  std::function<QString(double dateTime)> DateTimeText = DefaultDateTimeText;
  // The stored session whose refusal the main window has just told: the
  // client information screen, reloading it, does not tell it twice.
  std::optional<std::pair<int32_t, double>> RefusalTold;
};

struct ClientScreens {
  FittingState& st;
  store::Tdm& dm;
  texts::Texts& texts;
  SessionStorage& storage;
  ui::MainWindowServices& main;
  ScreenGlobals& g;

  QString Label(int id) { return QString::fromStdString(texts.GetLabelText(id)); }
  QString Message(int id) { return QString::fromStdString(texts.GetMessageText(id)); }
  // The program's message box: message `id` as a confirmation with Yes and No.
  bool AskYes(int id);
  void Inform(int id);
  void InformText(const QString& text);
  int Company() const { return st.CompanyIdNo; }
  store::Dataset& Clients() { return dm.Table("newclient_"); }
  store::Dataset& Sessions() { return dm.Table("clientdata_"); }
};

}  // namespace fitting::clients
