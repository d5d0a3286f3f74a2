/*
 * Checks the installer's dialogs on an offscreen Qt application: the texts they take from the
 * language table or the settings, which buttons are enabled, and what they return. Each test
 * builds a dialog directly, clicks its buttons or sends it key events, and then reads its state.
 * No dialog is run with exec, so clicks and sent events take effect before the next line.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>

#include "dialogs.h"
#include "test_folder.h"
#include "testing/offscreen_app.h"

namespace setuptools {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// Widgets need an application object, so SetUp asks for it before each test body builds a dialog.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { charts::testing::OffscreenApp(); }
  // The text is a run of "key=value" lines placed under [TEXT]. Keys left out read as empty, which
  // lets a test reach a dialog's fallback texts.
  static InstallSettings Settings(const std::string& text) {
    InstallSettings s;
    s.file = fitting::texts::IniFile::Parse("[TEXT]\n" + text);
    return s;
  }
};

TEST_F(Dialogs, LanguagePopupShowsTheChosenLanguagesTexts) {
  LanguageTable table;
  table.entries[0] = {.name = "English",
                      .continueText = "Continue",
                      .caption = "Language",
                      .cancel = "Cancel",
                      .title = "Setup",
                      .lowerLeft = "Welcome",
                      .code = 1};
  table.entries[1] = {.name = "Deutsch",
                      .continueText = "Weiter",
                      .caption = "Sprache",
                      .cancel = "Abbrechen",
                      .title = "Installation",
                      .lowerLeft = "Willkommen",
                      .code = 7};
  Tmainfrm main;
  Tfrmlangpopup popup(table, &main);
  EXPECT_EQ(popup.lb_->count(), 2);
  EXPECT_EQ(popup.windowTitle(), "Language");
  // The first row counts as chosen before any click.
  EXPECT_EQ(popup.ChosenCode(), 1);
  popup.lb_->setCurrentRow(1);
  // Called by hand in place of a mouse click on the row.
  popup.lb_Click();
  EXPECT_EQ(popup.windowTitle(), "Sprache");
  EXPECT_EQ(popup.findChild<QPushButton*>("btnclose")->text(), "Weiter");
  EXPECT_EQ(popup.findChild<QPushButton*>("btncancel")->text(), "Abbrechen");
  // The popup also changes the labels of the main window it was given, not just its own.
  EXPECT_EQ(main.findChild<QLabel*>("lbltop")->text(), "Installation");
  EXPECT_EQ(main.findChild<QLabel*>("lblbot")->text(), "Willkommen");
  // The number is the position in the list counted from 1, while the code comes from the table
  // entry: the second row gives 2 and 7.
  EXPECT_EQ(popup.ChosenNumber(), 2);
  EXPECT_EQ(popup.ChosenCode(), 7);
  popup.btncancel->click();
  // Cancelling yields code 0 although a row was chosen before, so 0 has to be read as "no
  // language".
  EXPECT_EQ(popup.ChosenCode(), 0);
}

TEST_F(Dialogs, KindPopupSetsTheModeByItsButtons) {
  const LanguageEntry e{
      .name = "English", .noahOk = "Install as NOAH module?", .noahName = "NOAH", .standAloneName = "Stand-alone"};
  // A fresh popup for each button, since a click ends the dialog.
  for (const bool noah : {true, false}) {
    Tfrm_NoahPopup popup(e);
    EXPECT_EQ(popup.findChild<QLabel*>("lbl_message")->text(), "Install as NOAH module?");
    EXPECT_FALSE(popup.btn_logo->isEnabled());
    (noah ? popup.findChild<QPushButton*>("btn_NOAH") : popup.findChild<QPushButton*>("btn_StandAlone"))->click();
    EXPECT_EQ(popup.NoahMode(), noah);
    EXPECT_EQ(popup.result(), QDialog::Accepted);
  }
}

TEST_F(Dialogs, KeysChooseTheLanguageEscapeCancelsAndEnterKeepsTheProgram) {
  LanguageTable table;
  table.entries[0] = {.name = "English", .continueText = "Continue", .code = 1};
  table.entries[1] = {.name = "Deutsch", .continueText = "Weiter", .code = 7};
  auto key = [](QWidget* to, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    // sendEvent delivers the key straight to the widget and returns when it is handled, so neither
    // an active window nor a running event loop is needed.
    QApplication::sendEvent(to, &press);
  };
  {
    Tmainfrm main;
    Tfrmlangpopup popup(table, &main);
    popup.show();
    popup.lb_->setFocus();
    key(popup.lb_, Qt::Key_Down);
    // The arrow key alone has to switch the texts; lb_Click is not called here.
    EXPECT_EQ(popup.btnclose->text(), "Weiter");
    popup.btnclose->click();
    EXPECT_EQ(popup.ChosenNumber(), 2);
    EXPECT_EQ(popup.ChosenCode(), 7);
  }
  {
    Tmainfrm main;
    Tfrmlangpopup popup(table, &main);
    popup.show();
    key(&popup, Qt::Key_Escape);
    EXPECT_EQ(popup.result(), QDialog::Rejected);
    EXPECT_EQ(popup.ChosenCode(), 0);
  }
  const LanguageEntry e{.name = "English", .noahOk = "Which?", .noahName = "NOAH", .standAloneName = "Program"};
  Tfrm_NoahPopup kind(e);
  // The dialog has to be shown first: QDialog answers Return by clicking its default button only
  // if that button is visible.
  kind.show();
  EXPECT_TRUE(kind.btn_StandAlone->isDefault());
  EXPECT_FALSE(kind.btn_NOAH->isDefault());
  key(&kind, Qt::Key_Return);
  EXPECT_EQ(kind.result(), QDialog::Accepted);
  // Return went to the default button, so the mode is the stand-alone one.
  EXPECT_FALSE(kind.NoahMode());
}

TEST_F(Dialogs, LicenceButtonsFollowTheChoice) {
  TempFolder t;
  WriteFile(t / "License1.txt", "The terms.");
  Tlicensefrm licence(t / "License1.txt", Settings("licagree=Ja\n"));
  auto* go = licence.findChild<QPushButton*>("btncontinue");
  auto* exit = licence.findChild<QPushButton*>("btnexit");
  EXPECT_EQ(licence.findChild<QTextBrowser*>("memo1")->toPlainText(), "The terms.");
  EXPECT_EQ(licence.RadioButton1->text(), "Ja");
  EXPECT_EQ(licence.RadioButton2->text(), "I do not accept the agreement");  // English when empty
  // With neither choice made, both ways out are closed. Declining then opens only the exit button,
  // and accepting opens only the continue button.
  EXPECT_FALSE(go->isEnabled());
  EXPECT_FALSE(exit->isEnabled());
  licence.findChild<QRadioButton*>("RadioButton2")->click();
  EXPECT_FALSE(go->isEnabled());
  EXPECT_TRUE(exit->isEnabled());
  licence.findChild<QRadioButton*>("RadioButton1")->click();
  EXPECT_TRUE(go->isEnabled());
  EXPECT_FALSE(exit->isEnabled());
  go->click();
  EXPECT_EQ(licence.result(), QDialog::Accepted);
}

TEST_F(Dialogs, DestinationReturnsTheTextOrTheCancelMark) {
  const InstallSettings s = Settings("destdir=Where to?\nContinueBtn=Next\nExitInstallBtn=Leave\n");
  TfrmDest dest("Destination Setup", s, "/opt/quorix/Fitting");
  auto* edit = dest.findChild<QLineEdit*>("editdest");
  EXPECT_EQ(edit->text(), "/opt/quorix/Fitting");
  EXPECT_EQ(edit->maxLength(), 255);
  EXPECT_EQ(dest.findChild<QLabel*>("txtbot")->text(), "Where to?");
  EXPECT_EQ(dest.findChild<QPushButton*>("ContinueBtn")->text(), "Next");
  // Return in the edit does not end the dialog.
  dest.show();
  edit->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
  EXPECT_TRUE(dest.isVisible());
  // Until the continue button is clicked, Result gives the cancel mark and not the text in the
  // edit, so a dialog that is merely closed cannot be taken for a chosen folder.
  EXPECT_EQ(dest.Result(), "9999999");
  edit->setText("/srv");
  dest.findChild<QPushButton*>("ContinueBtn")->click();
  EXPECT_EQ(dest.Result(), "/srv");
  // A second dialog, because the first has already ended with a folder. Here the edit holds
  // "/opt", yet leaving still returns the mark.
  TfrmDest leave("x", s, "/opt");
  leave.findChild<QPushButton*>("ExitInstallBtn")->click();
  EXPECT_EQ(leave.Result(), "9999999");
}

TEST_F(Dialogs, ProgressAndCompletionTexts) {
  const InstallSettings s = Settings(
      "status=Status\ncompleted=Completed\ncopying=Copying\nupperright=Setup\n"
      "instcomplete=Installation complete.\n");
  TfrmUnzip progress(s);
  EXPECT_EQ(progress.windowTitle(), "Status");
  EXPECT_EQ(progress.findChild<QLabel*>("txtStatus")->text(), "Copying");
  EXPECT_EQ(progress.findChild<QLabel*>("lblcomplete")->text(), "Completed");
  EXPECT_NE(progress.findChild<QWidget*>("ProgressBar1"), nullptr);
  TfrmDone done(s, "Ok");
  // The title of the completion dialog comes from the "upperright" text, whereas its button text
  // is the constructor's second argument.
  EXPECT_EQ(done.windowTitle(), "Setup");
  EXPECT_EQ(done.findChild<QLabel*>("instcomplete")->text(), "Installation complete.");
  EXPECT_EQ(done.findChild<QPushButton*>("btnok")->text(), "Ok");
}

}  // namespace
}  // namespace setuptools
