/*
 * Shows the installer's windows with Qt and hands the user's answers back to the run. A modal
 * dialog lives only inside one WindowDialogs call: its constructor builds the controls, exec()
 * waits, and the call returns a value kept by the button handlers or the dialog's result code. The
 * progress window is modeless instead and stays up between calls, held by pointer, while the work
 * goes on in the same thread. The language dialog also writes its texts into the hidden main
 * window, whose top label later titles the message boxes.
 */
#include "dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <fstream>

namespace setuptools {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The parent owns the new widget and deletes it with itself, so the dialogs keep plain pointers
// and need no cleanup. The object name makes the widget reachable through findChild.
template <typename T>
T* Named(QWidget* parent, const char* name) {
  auto* w = new T(parent);
  w->setObjectName(name);
  return w;
}

// Dialogs without the title bar's buttons.
void Plain(QDialog* d, bool onTop) {
  // CustomizeWindowHint switches off the default title bar hints; without it the window system
  // could add its usual buttons again.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (onTop) flags |= Qt::WindowStaysOnTopHint;
  d->setWindowFlags(flags);
}

// Falls back to the English text when the set supplies none, so a licence control does not appear
// without a label.
QString Or(const std::string& text, const char* english) { return text.empty() ? QString(english) : Q(text); }

}  // namespace

Tmainfrm::Tmainfrm() {
  setObjectName("mainfrm");
  lbltop = Named<QLabel>(this, "lbltop");
  lblbot = Named<QLabel>(this, "lblbot");
  setWindowOpacity(0);
}

// The dialog keeps a reference to the table, which must outlive it. A null main is accepted; the
// main window's labels are then left alone.
Tfrmlangpopup::Tfrmlangpopup(const LanguageTable& languages, Tmainfrm* main) : languages_(languages), main_(main) {
  setObjectName("frmlangpopup");
  Plain(this, false);
  auto* layout = new QVBoxLayout(this);
  lb_ = Named<QListWidget>(this, "lb_");
  btnclose = Named<QPushButton>(this, "btnclose");
  btncancel = Named<QPushButton>(this, "btncancel");
  layout->addWidget(lb_);
  auto* row = new QHBoxLayout;
  row->addWidget(btnclose);
  row->addWidget(btncancel);
  layout->addLayout(row);
  // Rows follow the table's order, so row i is entries[i]. lb_Click relies on this; sorting the
  // list would select the wrong language.
  for (int i = 0; i < languages.Count(); ++i) lb_->addItem(Q(languages.entries[i].name));
  lb_->setCurrentRow(0);
  // The choice follows the current row, by mouse or keys.
  connect(lb_, &QListWidget::currentRowChanged, this, [this] { lb_Click(); });
  btnclose->setDefault(true);
  connect(btnclose, &QPushButton::clicked, this, [this] { btncloseClick(); });
  connect(btncancel, &QPushButton::clicked, this, [this] { btncancelClick(); });
  // The first row was made current before the signal was connected, so this call fills in the
  // texts and the initial choice.
  lb_Click();
}

void Tfrmlangpopup::lb_Click() {
  // currentRow() is -1 when no row is current, and max turns that into the first row. The third
  // row is 2, which gives number 3 and entries[2]. The table must hold at least one entry, because
  // one is read in every case.
  const int q = std::max(0, lb_->currentRow()) + 1;
  const LanguageEntry& e = languages_.entries[q - 1];
  setWindowTitle(Q(e.caption));
  btnclose->setText(Q(e.continueText));
  btncancel->setText(Q(e.cancel));
  if (main_) {
    main_->lbltop->setText(Q(e.title));
    main_->lblbot->setText(Q(e.lowerLeft));
  }
  code_ = e.code;
  number_ = q;
}

void Tfrmlangpopup::btncancelClick() { reject(); }

// Both values are cleared before the base call ends exec(), so the row that was current no longer
// counts.
void Tfrmlangpopup::reject() {
  // Escape and closing the window cancel, as the cancel button does.
  code_ = 0;
  number_ = 0;
  QDialog::reject();
}

Tfrm_NoahPopup::Tfrm_NoahPopup(const LanguageEntry& language, QWidget* parent) : QDialog(parent) {
  setObjectName("frm_NoahPopup");
  Plain(this, true);
  setWindowTitle(Q(language.name));
  auto* layout = new QVBoxLayout(this);
  btn_logo = Named<QPushButton>(this, "btn_logo");
  // A disabled button serves as a picture: it shows the application icon but takes neither clicks
  // nor focus.
  btn_logo->setEnabled(false);
  btn_logo->setIcon(QApplication::windowIcon());
  lbl_message = Named<QLabel>(this, "lbl_message");
  lbl_message->setText(Q(language.noahOk));
  lbl_message->setWordWrap(true);
  btn_NOAH = Named<QPushButton>(this, "btn_NOAH");
  btn_NOAH->setText(Q(language.noahName));
  btn_StandAlone = Named<QPushButton>(this, "btn_StandAlone");
  btn_StandAlone->setText(Q(language.standAloneName));
  layout->addWidget(btn_logo);
  layout->addWidget(lbl_message);
  auto* row = new QHBoxLayout;
  row->addWidget(btn_NOAH);
  row->addWidget(btn_StandAlone);
  layout->addLayout(row);
  // Enter keeps the plain program: the module is a deliberate choice.
  btn_NOAH->setAutoDefault(false);
  btn_StandAlone->setDefault(true);
  btn_StandAlone->setFocus();
  // The flag is set before accept(), because ChooseNoah reads it as soon as exec() returns.
  connect(btn_NOAH, &QPushButton::clicked, this, [this] {
    noah_ = true;
    accept();
  });
  connect(btn_StandAlone, &QPushButton::clicked, this, [this] {
    noah_ = false;
    accept();
  });
}

Tlicensefrm::Tlicensefrm(const std::filesystem::path& file, const InstallSettings& s, QWidget* parent)
    : QDialog(parent) {
  setObjectName("licensefrm");
  Plain(this, true);
  auto* layout = new QVBoxLayout(this);
  memo1 = Named<QTextBrowser>(this, "memo1");
  std::ifstream in(file, std::ios::binary);
  // The whole file is read as bytes and decoded as UTF-8. A file that cannot be opened leaves the
  // box empty.
  memo1->setPlainText(QString::fromUtf8(std::string(std::istreambuf_iterator<char>(in), {})));
  RadioButton1 = Named<QRadioButton>(this, "RadioButton1");
  RadioButton1->setText(Or(s.Text("licagree"), "I accept the agreement"));
  RadioButton2 = Named<QRadioButton>(this, "RadioButton2");
  RadioButton2->setText(Or(s.Text("licdisagree"), "I do not accept the agreement"));
  btncontinue = Named<QPushButton>(this, "btncontinue");
  btncontinue->setText(Or(s.Text("liccontinue"), "Continue"));
  btnexit = Named<QPushButton>(this, "btnexit");
  btnexit->setText(Or(s.Text("licexit"), "Exit"));
  // Neither button works until a radio button is clicked, so the user has to take a position
  // first. Escape still rejects the dialog.
  btncontinue->setEnabled(false);
  btnexit->setEnabled(false);
  layout->addWidget(memo1);
  layout->addWidget(RadioButton1);
  layout->addWidget(RadioButton2);
  auto* row = new QHBoxLayout;
  row->addWidget(btncontinue);
  row->addWidget(btnexit);
  layout->addLayout(row);
  connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
  connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
  connect(btncontinue, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnexit, &QPushButton::clicked, this, &QDialog::reject);
}

// Together with RadioButton2Click this keeps just one of the two buttons enabled: continue after
// agreeing, exit after refusing.
void Tlicensefrm::RadioButton1Click() {
  btncontinue->setEnabled(true);
  btnexit->setEnabled(false);
}

void Tlicensefrm::RadioButton2Click() {
  btncontinue->setEnabled(false);
  btnexit->setEnabled(true);
}

TfrmDest::TfrmDest(const std::string& caption, const InstallSettings& s, const std::string& proposed, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmDest");
  Plain(this, false);
  setWindowTitle(Q(caption));
  auto* layout = new QVBoxLayout(this);
  txtbot = Named<QLabel>(this, "txtbot");
  txtbot->setText(Q(s.Text("destdir")));
  txtbot->setWordWrap(true);
  editdest = Named<QLineEdit>(this, "editdest");
  // The limit is set before the text, so a proposed path longer than 255 characters is cut as
  // well.
  editdest->setMaxLength(255);
  editdest->setText(Q(proposed));
  // The filter sees the edit's key presses before the edit does; eventFilter depends on this
  // registration.
  editdest->installEventFilter(this);
  btnbrowse = Named<QPushButton>(this, "btnbrowse");
  btnbrowse->setText("...");
  ContinueBtn = Named<QPushButton>(this, "ContinueBtn");
  ContinueBtn->setText(Q(s.Text("ContinueBtn")));
  ExitInstallBtn = Named<QPushButton>(this, "ExitInstallBtn");
  ExitInstallBtn->setText(Q(s.Text("ExitInstallBtn")));
  ContinueBtn->setAutoDefault(false);
  ExitInstallBtn->setAutoDefault(false);
  layout->addWidget(txtbot);
  auto* edit = new QHBoxLayout;
  edit->addWidget(editdest);
  edit->addWidget(btnbrowse);
  layout->addLayout(edit);
  auto* row = new QHBoxLayout;
  row->addWidget(ContinueBtn);
  row->addWidget(ExitInstallBtn);
  layout->addLayout(row);
  connect(btnbrowse, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, windowTitle(), editdest->text());
    // A cancelled folder dialog returns an empty string, and the typed path then stays.
    if (!folder.isEmpty()) editdest->setText(folder);
  });
  connect(ContinueBtn, &QPushButton::clicked, this, [this] { ContinueBtnClick(); });
  connect(ExitInstallBtn, &QPushButton::clicked, this, [this] { ExitInstallBtnClick(); });
}

bool TfrmDest::eventFilter(QObject* watched, QEvent* event) {
  // Return in the edit moves on to the continue button and goes no further.
  if (watched == editdest && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ContinueBtn->setFocus();
      // Returning true swallows the key. Otherwise the edit would pass it up, and QDialog answers
      // Return by clicking its default button.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The text is taken as typed, without a check. AskDestinationFolder judges it and opens a new
// dialog when it does not fit.
void TfrmDest::ContinueBtnClick() {
  result_ = editdest->text().toStdString();
  accept();
}

void TfrmDest::ExitInstallBtnClick() {
  // The run compares the answer with this same text to learn that the user left, so both places
  // must change together.
  result_ = "9999999";
  reject();
}

TfrmUnzip::TfrmUnzip(const InstallSettings& s, QWidget* parent) : QDialog(parent) {
  setObjectName("frmUnzip");
  Plain(this, true);
  // The window must not block: the copying runs in the same thread after show() returns.
  setModal(false);
  setWindowTitle(Q(s.Text("status")));
  auto* layout = new QVBoxLayout(this);
  lblstatus = Named<QLabel>(this, "lblstatus");
  lblstatus->setText(Q(s.Text("status")));
  lblcomplete = Named<QLabel>(this, "lblcomplete");
  lblcomplete->setText(Q(s.Text("completed")));
  txtStatus = Named<QLabel>(this, "txtStatus");
  txtStatus->setText(Q(s.Text("copying")));
  ProgressBar1 = Named<QProgressBar>(this, "ProgressBar1");
  // With this range the bar starts just below its minimum, at 0, so the first StepProgress brings
  // it to 1.
  ProgressBar1->setRange(1, 30);
  for (QWidget* w : std::initializer_list<QWidget*>{lblstatus, txtStatus, ProgressBar1, lblcomplete})
    layout->addWidget(w);
}

TfrmDone::TfrmDone(const InstallSettings& s, const std::string& okText, QWidget* parent) : QDialog(parent) {
  setObjectName("frmDone");
  Plain(this, false);
  setWindowTitle(Q(s.Text("upperright")));
  auto* layout = new QVBoxLayout(this);
  instcomplete = Named<QLabel>(this, "instcomplete");
  instcomplete->setText(Q(s.Text("instcomplete")));
  btnok = Named<QPushButton>(this, "btnok");
  btnok->setText(Q(okText));
  layout->addWidget(instcomplete);
  layout->addWidget(btnok);
  connect(btnok, &QPushButton::clicked, this, &QDialog::accept);
}

WindowDialogs::WindowDialogs() = default;
// The progress window has no parent, so it is deleted here if a run ends without CloseProgress.
// Deleting null does nothing.
WindowDialogs::~WindowDialogs() { delete progress_; }

int WindowDialogs::ChooseLanguage(const LanguageTable& languages) {
  Tfrmlangpopup dialog(languages, &main_);
  dialog.exec();
  // Code 0 marks a cancelled dialog, so a listed language needs another code to be selectable.
  return dialog.ChosenCode() == 0 ? 0 : dialog.ChosenNumber();
}

bool WindowDialogs::ChooseNoah(const LanguageEntry& language) {
  Tfrm_NoahPopup dialog(language);
  dialog.exec();
  // The result of exec() is not used: leaving with Escape keeps the initial false, which means the
  // stand-alone program.
  return dialog.NoahMode();
}

bool WindowDialogs::ShowLicence(const std::filesystem::path& file, const InstallSettings& settings) {
  Tlicensefrm dialog(file, settings);
  // Escape and the exit button both end as Rejected, so anything but an explicit continue counts
  // as refusal.
  return dialog.exec() == QDialog::Accepted;
}

std::string WindowDialogs::AskDestination(const std::string& caption, const InstallSettings& settings,
                                          const std::string& proposed) {
  TfrmDest dialog(caption, settings, proposed);
  dialog.exec();
  return dialog.Result();
}

void WindowDialogs::Message(const std::string& text, bool error) {
  // The title is the top label's text, which the language dialog sets. It is empty when that
  // dialog has not been shown.
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, main_.lbltop->text(), Q(text),
                  QMessageBox::Ok);
  box.exec();
}

void WindowDialogs::ShowProgress(const InstallSettings& settings) {
  // Only one progress window exists at a time; a repeated call replaces the old one and starts
  // again with the range 1..30.
  delete progress_;
  progress_ = new TfrmUnzip(settings);
  progress_->show();
  // No event loop of its own runs during the work, so pending events are handled here to get the
  // window painted.
  QApplication::processEvents();
}

void WindowDialogs::SetProgress(int position) {
  if (!progress_) return;
  // The gauge's range follows the sequence: 1..30 while copying, then 0..14.
  if (position == 0) progress_->ProgressBar1->setRange(0, 14);
  // QProgressBar ignores a value outside its range, so position 0 has to come first, to switch the
  // range, before the positions up to 14 make sense.
  progress_->ProgressBar1->setValue(position);
  QApplication::processEvents();
}

void WindowDialogs::StepProgress() {
  if (!progress_) return;
  QProgressBar* bar = progress_->ProgressBar1;
  // Wraps to 1 at the maximum, since the number of files is not known here. With the range 1..30
  // the steps run 29, 30, 1, and the 31st file shows 1 again.
  bar->setValue(bar->value() >= bar->maximum() ? 1 : bar->value() + 1);
  QApplication::processEvents();
}

void WindowDialogs::CloseProgress() {
  delete progress_;
  // With the pointer cleared, later SetProgress and StepProgress calls do nothing and the
  // destructor does not delete the window twice.
  progress_ = nullptr;
}

void WindowDialogs::ShowDone(const InstallSettings& settings, const std::string& okText) {
  TfrmDone dialog(settings, okText);
  dialog.exec();
}

}  // namespace setuptools
