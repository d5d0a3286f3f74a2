/*
 * Shows the client screens' message boxes, cuts a dying form loose from its children and turns
 * stored day counts into date texts.
 */
#include "client_screens.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>

#include <cmath>

#include "store/utilities.h"
#include "ui/message_box.h"

namespace fitting::clients {

bool ClientScreens::AskYes(int id) {
  return ui::MessDlg(Message(id), ui::DialogType::Confirmation, ui::mbYesNo) == ui::mrYes;
}

void ClientScreens::Inform(int id) { ui::MessDlg(Message(id), ui::DialogType::Information, ui::mbOK); }

void ClientScreens::InformText(const QString& text) { ui::MessDlg(text, ui::DialogType::Information, ui::mbOK); }

void DetachChildren(QObject* form) {
  // The search goes down through all descendants; connections made with the form as context object
  // are cut too.
  for (QObject* child : form->findChildren<QObject*>()) {
    child->removeEventFilter(form);
    QObject::disconnect(child, nullptr, form, nullptr);
  }
}

QString DefaultDateTimeText(double dateTime) {
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  // Day 0 is 30 December 1899, so 1.5 gives 129600000 ms, noon on the 31st. Rounding absorbs the
  // fraction a double cannot hold.
  const qint64 ms = std::llround(dateTime * 86400000.0);
  const QDateTime when = epoch.addMSecs(ms);
  const QLocale locale;
  return locale.toString(when.date(), QLocale::ShortFormat) + ' ' + locale.toString(when.time(), QLocale::LongFormat);
}

QString SessionDateOf(double dateTime) { return QString::fromStdString(store::FormatDate(dateTime, '.')); }

}  // namespace fitting::clients
