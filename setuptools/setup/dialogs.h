// The installer's windows. Every dialog keeps the control names its handlers
// are known by, so tests find them by name offscreen.
#pragma once

#include <QDialog>
#include <QWidget>
#include <filesystem>

#include "flow.h"

// Only pointers to these classes appear below, so the declarations are enough and the widget
// headers stay in the source file.
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextBrowser;

namespace setuptools {

// The never-seen main window: it carries the title and lower-left texts.
class Tmainfrm : public QWidget {
 public:
  Tmainfrm();
  QLabel* lbltop;
  QLabel* lblbot;
};

// Offers the languages of a table and retitles itself in the language of the current row. The
// answer is valid after exec() and stays readable until the dialog is destroyed.
class Tfrmlangpopup : public QDialog {
 public:
  Tfrmlangpopup(const LanguageTable& languages, Tmainfrm* main);
  void lb_Click();
  void btncloseClick() { accept(); }
  void btncancelClick();
  void reject() override;
  int ChosenNumber() const { return number_; }
  int ChosenCode() const { return code_; }

  QListWidget* lb_;
  QPushButton* btnclose;
  QPushButton* btncancel;

 private:
  // A reference, not a copy: lb_Click reads the table at each row change.
  const LanguageTable& languages_;
  Tmainfrm* main_;
  // number_ is the row counted from 1, code_ the code in that row's entry. They change together,
  // and both are 0 after a cancel.
  int number_ = 1, code_ = 1;
};

class Tfrm_NoahPopup : public QDialog {
 public:
  explicit Tfrm_NoahPopup(const LanguageEntry& language, QWidget* parent = nullptr);
  bool NoahMode() const { return noah_; }

  QLabel* lbl_message;
  QPushButton* btn_NOAH;
  QPushButton* btn_StandAlone;
  QPushButton* btn_logo;

 private:
  // Only btn_NOAH sets this to true, so every other way out means stand-alone.
  bool noah_ = false;
};

// The answer is the dialog's result code alone; no member holds it.
class Tlicensefrm : public QDialog {
 public:
  Tlicensefrm(const std::filesystem::path& file, const InstallSettings& settings, QWidget* parent = nullptr);
  void RadioButton1Click();
  void RadioButton2Click();

  QTextBrowser* memo1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QPushButton* btncontinue;
  QPushButton* btnexit;
};

class TfrmDest : public QDialog {
 public:
  TfrmDest(const std::string& caption, const InstallSettings& settings, const std::string& proposed,
           QWidget* parent = nullptr);
  void ContinueBtnClick();
  void ExitInstallBtnClick();
  const std::string& Result() const { return result_; }

  QLabel* txtbot;
  QLineEdit* editdest;
  QPushButton* btnbrowse;
  QPushButton* ContinueBtn;
  QPushButton* ExitInstallBtn;

 protected:
  // Watches editdest only; other events go on to QDialog.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Starts as the leave mark because Escape reaches QDialog::reject without passing through
  // ExitInstallBtnClick. Any ending without the continue button therefore counts as leaving.
  std::string result_ = "9999999";
};

// Has no buttons and no logic; WindowDialogs moves ProgressBar1 directly.
class TfrmUnzip : public QDialog {
 public:
  explicit TfrmUnzip(const InstallSettings& settings, QWidget* parent = nullptr);
  QLabel* lblstatus;
  QLabel* lblcomplete;
  QLabel* txtStatus;
  QProgressBar* ProgressBar1;
};

class TfrmDone : public QDialog {
 public:
  TfrmDone(const InstallSettings& settings, const std::string& okText, QWidget* parent = nullptr);
  QLabel* instcomplete;
  QPushButton* btnok;
};

// The dialogs as the run asks for them, shown modally.
class WindowDialogs : public SetupDialogs {
 public:
  WindowDialogs();
  ~WindowDialogs() override;
  int ChooseLanguage(const LanguageTable& languages) override;
  bool ChooseNoah(const LanguageEntry& language) override;
  bool ShowLicence(const std::filesystem::path& file, const InstallSettings& settings) override;
  std::string AskDestination(const std::string& caption, const InstallSettings& settings,
                             const std::string& proposed) override;
  void Message(const std::string& text, bool error) override;
  void ShowProgress(const InstallSettings& settings) override;
  void SetProgress(int position) override;
  void StepProgress() override;
  void CloseProgress() override;
  void ShowDone(const InstallSettings& settings, const std::string& okText) override;

 private:
  // Lives as long as this object, so the texts written by the language dialog are still there for
  // later messages.
  Tmainfrm main_;
  // Owned here, and null while no progress window is open.
  TfrmUnzip* progress_ = nullptr;
};

}  // namespace setuptools
