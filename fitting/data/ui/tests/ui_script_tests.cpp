#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "testing/offscreen_app.h"
#include "ui/ui_script.h"

namespace fitting::ui {
namespace {

class UiScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    window = std::make_unique<QWidget>();
    button = new QPushButton(window.get());
    button->setObjectName("btn_read");
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    edit = new QLineEdit(window.get());
    edit->setObjectName("edt_name");
    check = new QCheckBox(window.get());
    check->setObjectName("chk_burn");
    window->show();
  }
  // Runs the script through the event loop to its end: the failure, or empty.
  static QString RunThrough(UiScript& script) {
    QString result = "running";
    QEventLoop loop;
    script.Start([&](const QString& failure) {
      result = failure;
      loop.quit();
    });
    loop.exec();
    return result;
  }
  std::unique_ptr<QWidget> window;
  QPushButton* button;
  QLineEdit* edit;
  QCheckBox* check;
  int clicks = 0;
};

TEST_F(UiScriptTest, StepsActOnControlsByName) {
  UiScript script;
  QStringList seen;
  script.AddStep("note", [&](const QStringList& a, QString*) {
    seen << a.join(',');
    return true;
  });
  QStringList typed;
  QObject::connect(edit, &QLineEdit::textEdited, [&](const QString& t) { typed << t; });
  script.SetLines(
      {"# a comment", "", "click btn_read", "set edt_name Ada Byron", "set chk_burn 1", "wait 0", "note a b"});
  EXPECT_EQ(script.RunAll(), QString());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(edit->text(), "Ada Byron");
  EXPECT_EQ(typed, QStringList({"Ada Byron"})) << "a set text is taken as typed";
  EXPECT_TRUE(check->isChecked());
  EXPECT_EQ(seen, QStringList({"a,b"}));
}

TEST_F(UiScriptTest, FailingStepStopsTheScriptWithItsReason) {
  struct Case {
    QString line;
    QString failure;
  } cases[] = {
      {"click btn_missing", "click btn_missing: no button or action of that name"},
      {"set btn_read 3", "set btn_read 3: no control of that name that takes a value"},
      {"jump 3", "jump 3: unknown step"},
  };
  for (const Case& c : cases) {
    UiScript script;
    script.SetLines({c.line, "click btn_read"});
    EXPECT_EQ(script.RunAll(), c.failure);
  }
  EXPECT_EQ(clicks, 0);
}

TEST_F(UiScriptTest, StartRunsStepsThroughTheEventLoop) {
  UiScript script;
  script.SetLines({"click btn_read", "wait 0", "click btn_read"});
  QString result = "running";
  QEventLoop loop;
  script.Start([&](const QString& failure) {
    result = failure;
    loop.quit();
  });
  EXPECT_EQ(clicks, 0);  // nothing runs inside Start
  loop.exec();
  EXPECT_EQ(result, QString());
  EXPECT_EQ(clicks, 2);
}

// A modal window's own loop ends too, and with it the program's.
TEST_F(UiScriptTest, QuitEndsTheProgramWhileAModalWindowIsOpen) {
  QDialog* dialog = new QDialog(window.get());
  dialog->setObjectName("dlg_modal");
  int modalEnded = 0;
  QTimer::singleShot(0, window.get(), [&] {
    dialog->exec();
    ++modalEnded;
  });
  UiScript script;
  script.SetLines({"wait-for dlg_modal", "quit"});
  script.Start();
  // The program's own loop: it must return, not wait for the dialog.
  QTimer guard;
  guard.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    timedOut = true;
    dialog->reject();
    QCoreApplication::exit(1);
  });
  guard.start(10000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(modalEnded, 1);
}

// The wait is polled from the event loop, so the program may run a nested
// loop of its own meanwhile (here: the one that shows the widget).
TEST_F(UiScriptTest, WaitForPollsUntilTheWidgetShowsOrTheTimeIsUp) {
  auto* later = new QWidget(window.get());
  later->setObjectName("pnl_later");
  later->hide();
  QTimer::singleShot(50, later, [later] {
    QEventLoop nested;
    QTimer::singleShot(30, &nested, &QEventLoop::quit);
    later->show();
    nested.exec();
  });
  UiScript script;
  script.SetLines({"wait-for pnl_later", "click btn_read", "wait-for pnl_none 60"});
  const QString result = RunThrough(script);
  EXPECT_TRUE(later->isVisible());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(result, "wait-for pnl_none 60: did not show");
}

// A click that starts an animation with pauses of its own (a nested loop):
// the lines after it run inside that loop, and settle holds until it has
// ended. A program's own wait polls the same way and fails with its line.
TEST_F(UiScriptTest, SettleAndProgramWaitsHoldUntilTheirEvent) {
  auto* sliding = new QWidget(window.get());
  sliding->setObjectName("pnl_sliding");
  sliding->hide();
  bool animating = false;
  QObject::connect(button, &QPushButton::clicked, [&] {
    QTimer::singleShot(0, button, [&] {
      animating = true;
      sliding->show();
      QEventLoop pause;
      QTimer::singleShot(300, &pause, &QEventLoop::quit);
      pause.exec();
      animating = false;
    });
  });
  UiScript script;
  int lines = 0, ready = 0;
  QStringList seen;
  script.OnLineStart([&] { ++lines; });
  script.AddWait("ready", [&](const QStringList&) { return ++ready >= 3; });
  script.AddWait("never", [](const QStringList&) { return false; });
  script.AddStep("note", [&](const QStringList&, QString*) {
    seen << (animating ? "animating" : "settled");
    return true;
  });
  script.SetLines(
      {"click btn_read", "wait-for pnl_sliding", "note", "settle", "note", "# a comment", "ready", "never 40"});
  const QString result = RunThrough(script);
  EXPECT_EQ(seen, QStringList({"animating", "settled"}));
  EXPECT_EQ(ready, 3);
  EXPECT_EQ(lines, 7) << "once a line, however long it polls";
  EXPECT_EQ(result, "never 40: did not happen");
}

}  // namespace
}  // namespace fitting::ui
