/*
 * Opens the small dialogs on a main window, presses their handlers directly and checks the stored
 * settings, the shown texts and the geometry. A temporary registry and program folder receive what
 * the dialogs write. Questions to the user go to a prompter that gives one fixed answer and counts
 * how often it was asked. Some tests also save a picture of the window for looking at; those
 * pictures are not compared with anything.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <vector>

#include "dialogs/progoptfrm.h"
#include "dialogs/small_windows.h"
#include "screens_test_support.h"
#include "ui/message_box.h"

namespace fitting::screens {
namespace {
namespace fs = std::filesystem;

constexpr const char16_t* kKey = u"Software\\QUORIX\\Quorix_programmer";

// Creates the folder when it is missing and overwrites an earlier picture of the same name. The
// result of the save is not checked, so a failed picture does not fail a test.
void Shot(QWidget& w, const char* name) {
  const fs::path dir = testing::BuildBin().parent_path() / "screenshots";
  fs::create_directories(dir);
  w.grab().save(QString::fromStdString((dir / name).string()));
}

// Answers every message box with the same result without showing it. Tests keep it as a local and
// register its address, which is why the fixture's TearDown unregisters the prompter.
class Answer : public ui::MessagePrompter {
 public:
  explicit Answer(int result) : result_(result) {}
  int Run(ui::TMessageForm_&) override {
    ++asked;
    return result_;
  }
  int asked = 0;

 private:
  int result_;
};

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    main = folder.Create();
  }
  void TearDown() override { ui::SetMessagePrompter(nullptr); }
  com::testing::TempRegistry hives;
  testing::ProgramFolder folder;
  // Declared last so that it is destroyed first, while the program folder and the temporary
  // registry still exist.
  std::unique_ptr<TMainFrm> main;
};

TEST_F(DialogsTest, OptionsSelectTheStoredKindOrTheFourthEntry) {
  struct Case {
    bool switch5;
    // Kinds 2 and, with the switch, 3 select themselves. Kind 3 without the switch falls back to
    // the entry of kind 6, and kind 7 with the switch to the entry of kind 5.
    int kind;
    int expectedKind;  // of the selected entry
  } cases[] = {{false, 3, 6}, {true, 7, 5}, {false, 2, 2}, {true, 3, 3}};
  for (const Case& c : cases) {
    ProgrammerSettings s{c.kind, true, false};
    Tprogoptfrm f(main->Texts(), {&s, c.switch5, nullptr, nullptr}, main.get());
    std::vector<int> checked;
    for (auto [b, kind] : f.Entries())
      if (b->isChecked()) checked.push_back(kind);
    EXPECT_EQ(checked, std::vector<int>{c.expectedKind}) << c.kind;
    if (c.switch5 && c.kind == 3) Shot(f, "options.png");
  }
}

TEST_F(DialogsTest, OptionsStoreWithoutATestWhenTheKindStays) {
  ProgrammerSettings s{1, true, false};
  int tests = 0;
  // The comma expression counts the call and then returns true, so a test that ran by mistake
  // would show up as a count and not as a failed test.
  Tprogoptfrm f(main->Texts(), {&s, false, [&](int) { return ++tests, true; }, nullptr}, main.get());
  f.findChild<QCheckBox*>("cb_link_mem_switching")->setChecked(true);
  f.OKBtnClick();
  EXPECT_EQ(tests, 0);
  EXPECT_EQ(com::reg::ReadDword(HKEY_CURRENT_USER, kKey, u"programmer"), 1u);
  EXPECT_EQ(com::reg::ReadDword(HKEY_CURRENT_USER, kKey, u"linkmemswitch"), 1u);
  EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST_F(DialogsTest, OptionsNoAfterAFailedTestStoresNothingAndKeepsAutomatic) {
  ProgrammerSettings s{6, true, false};
  Answer no(ui::mrNo);
  ui::SetMessagePrompter(&no);
  bool simulationEnded = false;
  Tprogoptfrm f(main->Texts(), {&s, false, [](int) { return false; }, [&] { simulationEnded = true; }}, main.get());
  f.Entries()[0].first->setChecked(true);  // HI-PRO
  f.OKBtnClick();
  EXPECT_EQ(no.asked, 1);
  EXPECT_EQ(s.programmerKind, 6);
  EXPECT_TRUE(simulationEnded);
  // The key itself must be missing, not just its values: a refused change may not even create it.
  EXPECT_FALSE(com::reg::Key::Open(HKEY_CURRENT_USER, kKey));
  EXPECT_NE(f.result(), QDialog::Accepted);
}

TEST_F(DialogsTest, LanguageCancelRestoresAndContinueOnTheCurrentReturnsIt) {
  texts::LanguageSettings langs;
  langs.names[0] = "English";
  langs.names[1] = "Deutsch";
  langs.codes = {1, 2};
  int lang = 1;
  {
    Tfrmlangpopup p(main->Texts(), langs, lang, main.get());
    Shot(p, "language.png");
    // The dialog works on the caller's variable: choosing the second row sets lang to code 2 at
    // once, before any button. Cancel therefore has to put the old 1 back.
    p.findChild<QListWidget*>("lb_")->setCurrentRow(1);
    EXPECT_EQ(lang, 2);
    p.btncancelClick();
    EXPECT_EQ(lang, 1);
    EXPECT_EQ(p.LangChoiceResult, 1);
  }
  Tfrmlangpopup p(main->Texts(), langs, lang, main.get());
  p.btnCloseClick();
  EXPECT_EQ(p.LangChoiceResult, 1);
}

TEST_F(DialogsTest, LanguageListEndsAtTheFirstGap) {
  texts::LanguageSettings langs;
  langs.names[0] = "English";
  // Index 1 stays unset, so the list stops after "English" and "Deutsch" at index 2 is not
  // offered, although it has a code.
  langs.names[2] = "Deutsch";
  langs.codes = {1, 1, 2};
  int lang = 1;
  Tfrmlangpopup p(main->Texts(), langs, lang, main.get());
  EXPECT_EQ(p.findChild<QListWidget*>("lb_")->count(), 1);
}

TEST_F(DialogsTest, AboutShowsTheContactTextsAndOpensLinks) {
  QString opened;
  for (int screen : {254, 3}) {
    Taboutfrm a(main->Texts(), {"1.0.0.0", true, screen, [&](const QString& u) { opened = u; }}, main.get());
    EXPECT_EQ(a.ed_compidval->isVisibleTo(&a), screen == 254);
    EXPECT_EQ(a.findChild<QLabel*>("lbl_ad")->text().toStdString(), main->Texts().GetLabelText(295));
    a.lbl_webxClick(a.findChild<QLabel*>("lbl_email"));
    EXPECT_EQ(opened.toStdString(), "mailto:" + main->Texts().GetLabelText(299));
    a.ed_compidval->setText("");
    Shot(a, screen == 254 ? "about_computer_id.png" : "about.png");
  }
}

TEST_F(DialogsTest, AboutComputerIdTakesDigitsOnly) {
  Taboutfrm a(main->Texts(), {"1.0.0.0", true, 254, nullptr}, main.get());
  int pos = 0;
  QString letters = "ab";
  EXPECT_NE(a.ed_compidval->validator()->validate(letters, pos), QValidator::Acceptable);
  QString digits = "007";
  EXPECT_EQ(a.ed_compidval->validator()->validate(digits, pos), QValidator::Acceptable);
  EXPECT_EQ(digits.toInt(), 7);
}

TEST_F(DialogsTest, AboutSetsTheComputerIdOnceTheUserAgrees) {
  Answer yes(ui::mrYes);
  ui::SetMessagePrompter(&yes);
  {
    Taboutfrm a(main->Texts(), {"1.0.0.0", true, 254, nullptr}, main.get());
    a.ed_compidval->setText("007");
    // Closing the dialog is what raises the question. After yes the number is stored as 7, without
    // the leading zeros, and the next dialog shows it read-only and closes without asking.
    a.reject();
  }
  EXPECT_EQ(yes.asked, 1);
  Taboutfrm again(main->Texts(), {"1.0.0.0", true, 254, nullptr}, main.get());
  EXPECT_TRUE(again.ed_compidval->isReadOnly());
  EXPECT_EQ(again.ed_compidval->text(), "7");
  again.reject();
  EXPECT_EQ(yes.asked, 1);
}

TEST_F(DialogsTest, WaitWindowShowsOnceAtTheTopRightOfTheSideBar) {
  main->resize(1000, 600);
  main->show();
  WaitIndicator wait(main->Texts(), main.get(), main->pnl_sidebar);
  wait.ShowWaitIndicator();
  // A QPointer turns null when its window is destroyed, which lets the test see later that the
  // window was freed.
  QPointer<Twaitfrm> first = wait.Window();
  ASSERT_NE(first, nullptr);
  wait.ShowWaitIndicator();  // asked again while shown: the same window
  EXPECT_EQ(wait.Window(), first);
  EXPECT_EQ(first->size(), QSize(405, 86));
  EXPECT_EQ(first->findChild<QLabel*>("txt_")->text().toStdString(), main->Texts().GetLabelText(471));
  const int left = main->pnl_sidebar->width();
  // The window is centred in the space right of the side bar. With a side bar of 200 in the width
  // of 1000 that gives 200 + (1000 - 200 - 405) / 2 = 397.
  EXPECT_EQ(first->x() - main->mapToGlobal(QPoint(0, 0)).x(), left + (main->width() - left - 405) / 2);
  Shot(*first, "wait.png");
  wait.HideWaitIndicator();  // one hide ends it however often it was shown
  // Deferred deletes wait for the event loop, which does not run here, so they are delivered by
  // hand before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(first, nullptr) << "closed and freed";
  EXPECT_FALSE(wait.WaitIndicatorShown());
  wait.ShowWaitIndicator();
  ASSERT_NE(wait.Window(), nullptr);
  EXPECT_TRUE(wait.Window()->isVisible());
  wait.HideWaitIndicator();
}

TEST_F(DialogsTest, SplashIsFramelessAndShowsItsPicture) {
  auto* s = new TSplashFrm(main->Texts(), main.get());
  EXPECT_EQ(s->size(), QSize(758, 519));
  EXPECT_TRUE(s->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(s->HasPicture());
  Shot(*s, "splash.png");
  delete s;
}

}  // namespace
}  // namespace fitting::screens
