/*
 * Notes are edited as plain text with uniform line breaks while the stored text keeps its own.
 * ShowNotes yields the displayed text plus a position map, and StoreNotes uses that map to splice
 * an edit back into the stored form. The first change, typed or stamped, asks for consent unless
 * the session is already modified. Accepted changes go straight into the clients dataset, and
 * closing the dialog posts the row. Cancel first puts back the text and modified flag kept by the
 * constructor.
 */
#include "journal.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "texts/translate_form.h"

namespace fitting::clients {

// Each shown character records the stored index it came from, and one last entry marks the end.
// "a\r\nb" becomes "a\nb" with storedAt 0, 1, 3, 4: the CR LF pair takes two stored characters but
// one shown one.
ShownNotes ShowNotes(const QString& stored) {
  ShownNotes shown;
  shown.text.reserve(stored.size());
  for (int i = 0; i < stored.size(); ++i) {
    shown.storedAt.push_back(i);
    const QChar c = stored[i];
    if (c == '\r') {
      shown.text += '\n';
      if (i + 1 < stored.size() && stored[i + 1] == '\n') ++i;
    } else {
      shown.text += c;
    }
  }
  shown.storedAt.push_back(static_cast<int>(stored.size()));
  return shown;
}

// Finds the changed span by stripping the common prefix and suffix, then maps its ends through
// storedAt. Typing "x" before "b" in "a\r\nb" gives prefix 2 and suffix 1, so head and tail are
// both 3 and the old CR LF survives.
QString StoreNotes(const QString& stored, const ShownNotes& before, const QString& after) {
  const QString& old = before.text;
  qsizetype prefix = 0;
  while (prefix < old.size() && prefix < after.size() && old[prefix] == after[prefix]) ++prefix;
  qsizetype suffix = 0;
  // Both bounds subtract the prefix, so no character counts twice. Going from "aa" to "aaa" the
  // prefix takes both old characters, the suffix stays 0 and the middle is one "a".
  while (suffix < old.size() - prefix && suffix < after.size() - prefix &&
         old[old.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  QString middle = after.mid(prefix, after.size() - prefix - suffix);
  middle.replace('\n', QStringLiteral("\r\n"));
  const int head = before.storedAt[prefix];
  const int tail = before.storedAt[old.size() - suffix];
  return stored.left(head) + middle + stored.mid(tail);
}

Tnotesfrm::Tnotesfrm(ClientScreens& screens, QWidget* parent) : QDialog(parent), s_(screens) {
  setObjectName("notesfrm");
  resize(684, 564);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setProperty("tag", 232);
  DBMemo1 = new QPlainTextEdit(this);
  DBMemo1->setObjectName("DBMemo1");
  timedatebtn = new QPushButton(this);
  timedatebtn->setObjectName("timedatebtn");
  timedatebtn->setProperty("tag", 209);
  closebtn = new QPushButton(this);
  closebtn->setObjectName("closebtn");
  closebtn->setProperty("tag", s_.Company() == 6 ? 1230 : 199);
  btn_cancel = new QPushButton(this);
  btn_cancel->setObjectName("btn_cancel");
  btn_cancel->setProperty("tag", 191);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(timedatebtn);
  buttons->addStretch();
  buttons->addWidget(closebtn);
  buttons->addWidget(btn_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(DBMemo1, 1);
  layout->addLayout(buttons);

  texts::TranslateForm(s_.texts, this, {});
  setWindowTitle(s_.Label(232) + ": " + QString::fromStdString(s_.main.MainCaption()));

  connect(timedatebtn, &QPushButton::clicked, this, [this] { timedatebtnClick(); });
  connect(closebtn, &QPushButton::clicked, this, [this] { closebtnClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { btn_cancelClick(); });
  connect(DBMemo1, &QPlainTextEdit::textChanged, this, [this] { DBMemo1Change(); });

  s_.st.UpdatingControls = false;
  kept_ = Field();
  keptModified_ = s_.st.SessionModified;
  ShowField(0);
}

QString Tnotesfrm::Field() {
  auto& clients = s_.Clients();
  if (clients.IsEmpty()) return {};
  return QString::fromStdString(clients["notes"].AsString());
}

void Tnotesfrm::SetField(const QString& stored) {
  auto& clients = s_.Clients();
  if (clients.IsEmpty()) return;
  if (clients.State() == store::DatasetState::Browse) clients.Edit();
  clients.Set("notes", stored.toStdString());
}

void Tnotesfrm::ShowField(int caret) {
  shown_ = ShowNotes(Field());
  // setPlainText emits textChanged; the flag keeps DBMemo1Change from treating the reload as
  // typing.
  showing_ = true;
  DBMemo1->setPlainText(shown_.text);
  showing_ = false;
  QTextCursor cursor = DBMemo1->textCursor();
  cursor.setPosition(caret);
  DBMemo1->setTextCursor(cursor);
}

void Tnotesfrm::FormShow() { s_.st.UpdatingControls = false; }

void Tnotesfrm::DBMemo1Change() {
  if (showing_) return;
  const QString after = DBMemo1->toPlainText();
  if (!s_.st.UpdatingControls && !s_.st.SessionModified) {
    if (s_.AskYes(1)) {
      s_.main.SetModified(true);
    } else {
      s_.st.UpdatingControls = true;
      SetField(kept_);
      ShowField(0);
      s_.st.UpdatingControls = false;
      return;
    }
  }
  SetField(StoreNotes(Field(), shown_, after));
  // The splice moved stored positions, so the map must be rebuilt before the next keystroke uses
  // it.
  shown_ = ShowNotes(Field());
}

void Tnotesfrm::timedatebtnClick() {
  const QString stamp = s_.g.DateTimeText(s_.dm.context.now()) + QStringLiteral("\r\r");
  // The stamp is a change like typing: it asks the same first question.
  if (!s_.st.UpdatingControls && !s_.st.SessionModified) {
    if (!s_.AskYes(1)) return;
    s_.main.SetModified(true);
  }
  SetField(stamp + Field());
  // Puts the caret right after the stamp, counted in shown characters rather than stored ones.
  ShowField(static_cast<int>(ShowNotes(stamp).text.size()));
  DBMemo1->setFocus();
}

void Tnotesfrm::closebtnClick() { accept(); }

void Tnotesfrm::btn_cancelClick() {
  s_.st.UpdatingControls = true;
  SetField(kept_);
  ShowField(0);
  s_.st.UpdatingControls = false;
  s_.st.SessionModified = keptModified_;
  s_.st.SavePending = keptModified_;
  reject();
}

void Tnotesfrm::done(int result) {
  // The notes stay in memory until the main window saves.
  if (!posted_) {
    // The row is posted once, even if done runs again. Cancel passes here too, but has already put
    // the kept text back.
    posted_ = true;
    auto& clients = s_.Clients();
    if (clients.State() == store::DatasetState::Edit || clients.State() == store::DatasetState::Insert) clients.Post();
  }
  QDialog::done(result);
}

void Tnotesfrm::closeEvent(QCloseEvent* event) {
  done(QDialog::Rejected);
  event->accept();
}

void ShowPatientJournal(ClientScreens& screens, QWidget* owner) {
  Tnotesfrm dialog(screens, owner);
  dialog.FormShow();
  dialog.exec();
}

}  // namespace fitting::clients
