// What the client screens, the client list and the other screens need of the
// main window. The main window implements it; tests put a stand-in in place.
#pragma once

#include <string>

class QWidget;

namespace fitting::ui {

class MainWindowServices {
 public:
  virtual ~MainWindowServices() = default;

  // The session-changed and pending-save flags together, and the toolbar.
  virtual void SetModified(bool modified) = 0;
  virtual void EnableCommands() = 0;
  virtual void UpdateScreenControls() = 0;
  virtual void UpdateMainCaption() = 0;
  virtual std::string MainCaption() const = 0;

  // The client list (the find command) and what it hands back when it closes.
  virtual void ShowClientList() = 0;
  virtual void OpenSelectedClient() = 0;

  // The toolbar's commands, as the screens run them.
  virtual void AddCommand() = 0;
  virtual void SaveCommand() = 0;
  // Without a question when `ask` is false: reloads the stored client and
  // session.
  virtual void CancelCommand(bool ask) = 0;
  virtual void JournalCommand() = 0;
  virtual void PrintCommand() = 0;
  virtual void OptionsCommand() = 0;
  // The side panel's fitting choice.
  virtual void FittingCommand() = 0;

  // Menu checks the screens read.
  virtual bool SimulationMode() const = 0;  // "mnu_dosimmode"
  virtual bool ConfirmChanges() const = 0;  // "mnu_display_confirmationMain"
  virtual bool SideBarVisible() const = 0;

  // Starts the hint timer that puts the control hints back after a change.
  virtual void StartHintTimer() {}

  // One form per screen state; a screen enters itself when it is created and
  // leaves when it is freed (null).
  virtual void SetScreen(int screenState, QWidget* form) = 0;
  // The window that owns dialogs and device connections.
  virtual QWidget* WindowHandle() = 0;
  // The left panel of the client list takes the side panel.
  virtual QWidget* SidePanel(QWidget* parent) = 0;
};

}  // namespace fitting::ui
