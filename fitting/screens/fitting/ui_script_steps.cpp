/*
 * Registers named steps on a UI script and starts the script named by the environment. A step
 * finds its widget by object name, acts on it through Qt, and returns false with a text in *error
 * when it can't. A wait returns whether its condition holds yet. The steps reach the program only
 * through ScriptWindow's references and callbacks, so any window that can fill one can use them;
 * the TMainFrm overload fills it from the main window and adds the one wait that needs more.
 */
#include "fitting/ui_script_steps.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "mainwindow/mainfrm.h"
#include "ui/message_box.h"

namespace fitting::screens {

namespace {

// Both events go to the widget's centre through sendEvent, so its handlers have run when this
// returns. The release names no button as still held, as a real one does.
void Release(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  // A press in a slider's groove would page it on: a slider only gets the
  // release, as at the end of the user's drag.
  if (!qobject_cast<QAbstractSlider*>(w)) QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// The top panel is searched before the chip panel, so a name found in both means the top panel's
// control. A side other than L or R, no fitting screen or a panel not yet made gives null.
QObject* InSide(const ScriptWindow& main, const QString& side, const QString& name) {
  TFittingFrm* screen = main.screen ? main.screen() : nullptr;
  if (!screen || (side != "L" && side != "R")) return nullptr;
  const int s = side == "L" ? 0 : 1;
  for (QWidget* root : {static_cast<QWidget*>(screen->TopBins[s]), screen->ChipWidgets[s]})
    if (root)
      if (QObject* found = root->findChild<QObject*>(name)) return found;
  return nullptr;
}

}  // namespace

void AddProgramSteps(ui::UiScript& script, TMainFrm& main) {
  // The lambdas keep a reference to the main window, so it must outlive the script.
  script.AddWait("started", [&main](const QStringList&) { return main.FirstActivationEnded; });
  AddProgramSteps(
      script,
      ScriptWindow{main.Texts(), main.State, [&main] { return dynamic_cast<TFittingFrm*>(main.FittingScreen()); },
                   [&main] { return main.DeviceBusy(); }, [&main] { return main.Worker().JobsEnded(); }});
}

void AddProgramSteps(ui::UiScript& script, ScriptWindow main) {
  if (main.jobsEnded) {
    // The jobs ended when the line before began and when this one did.
    auto marks = std::make_shared<std::array<int, 2>>();
    // Each line start shifts the counts by one. If 4 jobs had ended when a click's line began and
    // its job ends before the next line, the marks become {4, 5}; wait-job then sees 5 > 4 and
    // ends at once instead of waiting for another job.
    script.OnLineStart([main, marks] { *marks = {(*marks)[1], main.jobsEnded()}; });
    script.AddWait("wait-job", [main, marks](const QStringList&) {
      return main.jobsEnded() > (*marks)[0] && !(main.deviceBusy && main.deviceBusy());
    });
  }
  script.AddStep("answer", [main](const QStringList& a, QString* error) {
    auto* box = dynamic_cast<ui::TMessageForm_*>(QApplication::activeModalWidget());
    if (!box || a.size() < 2) {
      *error = "no message box is open";
      return false;
    }
    const int id = a[0].toInt();
    auto* text = box->findChild<QLabel*>("Message");
    // Compares the text shown with the message text as a whole, so a box whose text has values
    // filled in needs id 0.
    if (id != 0 && (!text || text->text() != QString::fromStdString(main.texts.GetMessageText(id)))) {
      *error = "the open box is not message " + a[0] + ": " + (text ? text->text() : QString());
      return false;
    }
    // The button is found by object name, not caption, so scripts work in any language.
    auto* button = box->findChild<QAbstractButton*>(a[1]);
    if (!button) {
      *error = "the box has no button " + a[1];
      return false;
    }
    button->click();
    return true;
  });
  script.AddStep("idle", [main](const QStringList& a, QString* error) {
    const int limit = a.isEmpty() ? 60000 : a[0].toInt();
    QElapsedTimer clock;
    clock.start();
    // Events must run inside the loop, or work whose end is reported through the event loop would
    // stay busy until the limit. The short sleep keeps the wait from taking a full core. Without a
    // deviceBusy callback the step succeeds at once.
    while (main.deviceBusy && main.deviceBusy()) {
      if (clock.elapsed() > limit) {
        *error = "device work did not end";
        return false;
      }
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
    return true;
  });
  // Success means the click is queued, not handled. The object is the timer's context, so if it is
  // destroyed first the click is dropped.
  script.AddStep("press", [](const QStringList& a, QString* error) {
    QObject* o = a.isEmpty() ? nullptr : ui::FindByName(a[0]);
    auto* button = qobject_cast<QAbstractButton*>(o);
    auto* action = qobject_cast<QAction*>(o);
    if (!button && !action) {
      *error = "no button or action of that name";
      return false;
    }
    // From the event loop, so that the script goes on while a box it opens waits.
    QTimer::singleShot(0, o, [button, action] {
      if (button) button->click();
      if (action) action->trigger();
    });
    return true;
  });
  script.AddStep("release", [](const QStringList& a, QString* error) {
    auto* w = qobject_cast<QWidget*>(a.isEmpty() ? nullptr : ui::FindByName(a[0]));
    if (!w) {
      *error = "no control of that name";
      return false;
    }
    Release(w);
    return true;
  });
  script.AddStep("side", [main](const QStringList& a, QString* error) {
    QObject* o = a.size() < 3 ? nullptr : InSide(main, a[0], a[2]);
    const QString action = a.value(1);
    if (!o) {
      *error = "no such control on that side";
      return false;
    }
    if (action == "click")
      if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        // Unlike press, this runs the handlers at once: a modal box they open holds the script
        // here until it closes.
        b->click();
        return true;
      }
    if (action == "set") {
      if (auto* s = qobject_cast<QAbstractSlider*>(o)) {
        // A missing value reads as 0, and the slider keeps the position within its range.
        s->setValue(a.value(3).toInt());
        return true;
      }
      if (auto* c = qobject_cast<QComboBox*>(o)) {
        c->setCurrentIndex(a.value(3).toInt());
        return true;
      }
    }
    if (action == "step")
      if (auto* s = qobject_cast<QAbstractSlider*>(o)) {
        // One step at a time, as the arrow keys move it.
        const int steps = a.value(3).toInt();
        // The sign gives the direction: -3 triggers three single steps down, 0 none.
        for (int i = 0; i < std::abs(steps); ++i)
          s->triggerAction(steps > 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
        return true;
      }
    if (action == "value")
      if (auto* s = qobject_cast<QAbstractSlider*>(o)) {
        // For a test to compare: the position, its parameter's place in the
        // side's rows and the working value there.
        const int side = a[0] == "L" ? 0 : 1;
        const int tag = s->property("tag").toInt();
        const auto& st = main.state;
        // The tag picks an entry of the side's index map, and that entry is the row in WorkParams.
        // With tag 5 and entry 12, row 12 of the current memory is read. A tag outside the map or
        // a negative entry prints -1 for both row and value.
        const int index = tag >= 0 && tag < static_cast<int>(st.ParamIndexMap[side].size())
                              ? st.ParamIndexMap[side][static_cast<std::size_t>(tag)]
                              : -1;
        const int memory = st.CurrentMemory[side];
        const long work = index >= 0 ? static_cast<long>(st.WorkParams[side][memory][index]) : -1;
        std::printf("value %s %s %d %d %d %ld\n", qPrintable(a[0]), qPrintable(a[2]), s->value(), memory, index, work);
        // Flushed so that a test reading a pipe gets the line while the program still runs.
        std::fflush(stdout);
        return true;
      }
    if (action == "release")
      if (auto* w = qobject_cast<QWidget*>(o)) {
        Release(w);
        return true;
      }
    *error = "the control does not take that action";
    return false;
  });
}

void StartUiScriptFromEnvironment(TMainFrm& main) {
  const char* path = std::getenv("FITSTATION_UI_SCRIPT");
  if (!path || !*path) return;
  auto* script = new ui::UiScript;
  AddProgramSteps(*script, main);
  QString error;
  if (!script->Load(QString::fromLocal8Bit(path), &error)) {
    std::fprintf(stderr, "UI script %s: %s\n", path, qPrintable(error));
    QCoreApplication::exit(1);
    delete script;
    return;
  }
  script->Start([script](const QString& failure) {
    if (!failure.isEmpty()) {
      std::fprintf(stderr, "UI script stopped at %s\n", qPrintable(failure));
      QCoreApplication::exit(1);
    }
    // The callback is held by the script that calls it, so the deletion waits for the event loop;
    // deleting here would destroy the object while its own code is still running.
    QTimer::singleShot(0, [script] { delete script; });
  });
}

}  // namespace fitting::screens
