// The File menu's export and import of client data. The exchange code does the
// work; the window gives it its tables, texts, boxes and the refresh of the
// client list after an import.
#include <QAction>
#include <QApplication>
#include <QCursor>

#include "client_finder.h"
#include "exchange/exchange.h"
#include "mainwindow/mainfrm.h"
#include "ui/message_box.h"

namespace fitting::screens {

// The four menu items share this body and differ only in the member function passed in. The host's
// lambdas use this window, which is there for the whole synchronous call.
void TMainFrm::RunExchange(void (exchange::ClientExchange::*command)()) {
  if (DeviceBusy() || Screens.ProgramClosing) return;
  // Made at the first command and then kept; an object put there earlier is used instead.
  if (!ExchangeChoices) ExchangeChoices = std::make_shared<exchange::QtExchangeDialogs>();
  exchange::ExchangeHost host;
  host.dm = dm_.get();
  host.dialogs = ExchangeChoices.get();
  host.label = [this](int id) { return texts_->GetLabelText(id); };
  host.inform = [](const std::string& text) {
    ui::MessDlg(QString::fromStdString(text), ui::DialogType::Information, ui::mbOK);
  };
  host.error = [](const std::string& text) {
    ui::MessDlg(QString::fromStdString(text), ui::DialogType::Error, ui::mbOK);
  };
  host.clientsChanged = [this] {
    // The client list exists only once opened, but the commands are refreshed either way.
    if (findForm_) findForm_->FormShow();
    EnableCommands();
  };
  // Qt stacks override cursors, so each busy(true) needs its own busy(false) or the wait cursor
  // stays.
  host.busy = [](bool on) {
    if (on)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  };
  exchange::ClientExchange exchange(std::move(host));
  (exchange.*command)();
}

void TMainFrm::BuildExchangeCommands() {
  const std::pair<const char*, void (exchange::ClientExchange::*)()> commands[] = {
      {"mnu_export1", &exchange::ClientExchange::mnu_export1Click},
      {"mnu_import1", &exchange::ClientExchange::mnu_import1Click},
      {"mnu_exportall", &exchange::ClientExchange::mnu_exportallClick},
      {"mnu_importall", &exchange::ClientExchange::mnu_importallClick},
  };
  // The member pointer is copied into the lambda because the loop variable is gone when the action
  // fires. Items the menu lacks are skipped.
  for (const auto& [name, command] : commands)
    if (QAction* a = Action(name)) connect(a, &QAction::triggered, this, [this, c = command] { RunExchange(c); });
}

}  // namespace fitting::screens
