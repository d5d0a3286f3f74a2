// The client journal: a modal dialog on the notes of the current client. The
// notes keep their stored line breaks (CR, LF or CR LF); what the user does
// not touch is written back byte for byte.
#pragma once

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

#include "client_screens.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace fitting::clients {

// Stored notes as shown (every line break a "\n") and where each shown
// position starts in the stored text.
struct ShownNotes {
  QString text;
  std::vector<int> storedAt;  // text.size() + 1 entries
};
ShownNotes ShowNotes(const QString& stored);
// The stored text after the shown text changed from `before` to `after`:
// what lies outside the changed span keeps its stored form, new line breaks
// are CR LF.
QString StoreNotes(const QString& stored, const ShownNotes& before, const QString& after);

class Tnotesfrm : public QDialog {
 public:
  Tnotesfrm(ClientScreens& screens, QWidget* parent);

  void FormShow();
  void timedatebtnClick();
  void closebtnClick();
  void btn_cancelClick();
  void DBMemo1Change();

  QPlainTextEdit* DBMemo1 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton *timedatebtn = nullptr, *closebtn = nullptr, *btn_cancel = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void ShowField(int caret);
  void SetField(const QString& stored);
  QString Field();

  ClientScreens& s_;
  QString kept_;
  bool keptModified_ = false;
  ShownNotes shown_;
  bool showing_ = false;
  bool posted_ = false;
};

// Creates the dialog, shows it modally and frees it.
void ShowPatientJournal(ClientScreens& screens, QWidget* owner);

}  // namespace fitting::clients
