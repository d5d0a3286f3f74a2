/*
 * Drives the program's widgets from a text script, one line at a time. The constructor fills two
 * tables: steps_, whose entries act once and may fail with a reason, and waits_, whose entries are
 * asked again until they are true. RunAll runs the steps straight through in the caller's stack,
 * while Start hands the lines to Next, which goes from line to line by timers and is the one that
 * honours pauses and waits. Both report a failure as the line followed by its reason, and an empty
 * string as success.
 */
#include "ui_script.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace fitting::ui {

// Tries each top-level widget and then its descendants; the first match wins, so a scripted name
// should be unique. It looks for any QObject because actions are not widgets.
QObject* FindByName(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == name) return top;
    if (QObject* found = top->findChild<QObject*>(name)) return found;
  }
  return nullptr;
}

UiScript::UiScript() {
  AddStep("click", [](const QStringList& a, QString* error) {
    QObject* o = a.isEmpty() ? nullptr : FindByName(a[0]);
    if (auto* b = qobject_cast<QAbstractButton*>(o)) {
      b->click();
      return true;
    }
    if (auto* act = qobject_cast<QAction*>(o)) {
      act->trigger();
      return true;
    }
    *error = "no button or action of that name";
    return false;
  });
  AddStep("set", [](const QStringList& a, QString* error) {
    QObject* o = a.size() < 2 ? nullptr : FindByName(a[0]);
    // The line was split at spaces, so the value is put together again: "set edt_name Ada Byron"
    // yields "Ada Byron", and a run of several spaces becomes one.
    const QString v = a.mid(1).join(' ');
    if (auto* e = qobject_cast<QLineEdit*>(o)) {
      // As typed: the edit's own handlers store what a keystroke would.
      e->setText(v);
      emit e->textEdited(e->text());
    } else if (auto* c = qobject_cast<QCheckBox*>(o)) {
      // Text that is not a number converts to 0, here and in the branches below, so it unchecks
      // the box.
      c->setChecked(v.toInt() != 0);
    } else if (auto* s = qobject_cast<QSpinBox*>(o)) {
      s->setValue(v.toInt());
    } else if (auto* s = qobject_cast<QAbstractSlider*>(o)) {
      s->setValue(v.toInt());
    } else if (auto* c = qobject_cast<QComboBox*>(o)) {
      c->setCurrentIndex(v.toInt());
    } else {
      *error = "no control of that name that takes a value";
      return false;
    }
    return true;
  });
  AddStep("shot", [](const QStringList& a, QString* error) {
    // Falls back to the first visible top-level window when none is active. The checks below stop
    // at a missing window or file name before grab() is reached.
    QWidget* w = QApplication::activeWindow();
    if (!w)
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) {
          w = top;
          break;
        }
    if (!w || a.isEmpty() || !w->grab().save(a[0])) {
      *error = "the window could not be saved";
      return false;
    }
    return true;
  });
  AddWait("wait-for", [](const QStringList& a) {
    auto* widget = qobject_cast<QWidget*>(FindByName(a.value(0)));
    return widget && widget->isVisible();
  });
  // Level 1 is the program's main loop alone; a nested loop, such as an animation's pause or a
  // modal window, raises it.
  AddWait("settle", [](const QStringList&) { return QThread::currentThread()->loopLevel() <= 1; });
  // Ends every event loop, a modal window's too, where quit() would wait
  // for the windows to agree to close.
  AddStep("quit", [](const QStringList&, QString*) {
    // Posted rather than called, so that this step has returned before the loops are told to end.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    return true;
  });
}

UiScript::~UiScript() = default;

// A name that is already taken is replaced, built-in steps included.
void UiScript::AddStep(const QString& name, Step step) { steps_[name] = std::move(step); }

// Next looks here before it tries the steps, so a wait hides a step of the same name.
void UiScript::AddWait(const QString& name, Ready ready) { waits_[name] = std::move(ready); }

// Earlier lines are kept if the file cannot be opened. A newline at the end of the file leaves an
// empty last line, which is skipped when run.
bool UiScript::Load(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    if (error) *error = f.errorString();
    return false;
  }
  lines_ = QString::fromUtf8(f.readAll()).split('\n');
  return true;
}

// Blank lines and comments succeed without doing anything. waitMs is written only by "wait", so
// callers set it to 0 first; error must not be null, as it is written unchecked.
bool UiScript::RunLine(const QString& line, int* waitMs, QString* error) {
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith('#')) return true;
  QStringList words = trimmed.split(' ', Qt::SkipEmptyParts);
  const QString name = words.takeFirst();
  // Handled ahead of the table, so a step added under this name would not be reached.
  if (name == "wait") {
    *waitMs = words.value(0).toInt();
    return true;
  }
  const auto step = steps_.find(name);
  if (step == steps_.end()) {
    *error = "unknown step";
    return false;
  }
  return step->second(words, error);
}

QString UiScript::RunAll() {
  for (const QString& line : lines_) {
    int wait = 0;
    QString error;
    if (!RunLine(line, &wait, &error)) return line.trimmed() + ": " + error;
    // Lets the effects of the line arrive before the next one runs.
    QCoreApplication::processEvents();
  }
  return {};
}

// Returns before any line has run. The timers are tied to context_, so calls still pending are
// dropped when it is destroyed; done may be empty.
void UiScript::Start(std::function<void(const QString&)> done) {
  done_ = std::move(done);
  next_ = 0;
  QTimer::singleShot(0, &context_, [this] { Next(); });
}

// Handles one line per call and then returns to the event loop, with the next call already
// scheduled unless the script has failed.
void UiScript::Next() {
  while (next_ < lines_.size()) {
    const QString line = lines_[next_++];
    int wait = 0;
    QString error;
    QStringList w = line.trimmed().split(' ', Qt::SkipEmptyParts);
    // waitedMs_ is 0 only on the first try of a line, so repeated polls do not announce it again.
    if (waitedMs_ == 0 && lineStart_ && !w.isEmpty() && !w[0].startsWith('#')) lineStart_();
    // Polled from the event loop, never waited for in a loop of its own: the
    // program may be inside a nested loop of its own meanwhile.
    if (const auto poll = waits_.find(w.value(0)); poll != waits_.end()) {
      w.removeFirst();
      bool timed = false;
      // A number at the end is the limit in milliseconds, otherwise 60000 applies. With "wait-for
      // pnl_none 60" the checks run at counts 0, 20, 40 and 60, and the last one fails the line.
      // The count adds up the poll intervals, not measured time.
      const int limit = w.isEmpty() ? 0 : w.last().toInt(&timed);
      // Asked before the limit is looked at, so a condition that already holds passes even with a
      // limit of 0.
      if (poll->second(w)) {
        waitedMs_ = 0;
      } else if (waitedMs_ >= (timed ? limit : 60000)) {
        waitedMs_ = 0;
        if (done_) done_(line.trimmed() + (poll->first == "wait-for" ? ": did not show" : ": did not happen"));
        return;
      } else {
        constexpr int kPoll = 20;
        waitedMs_ += kPoll;
        // Steps back so that the next call reads this same line again.
        --next_;
        QTimer::singleShot(kPoll, &context_, [this] { Next(); });
        return;
      }
      QTimer::singleShot(0, &context_, [this] { Next(); });
      return;
    }
    if (!RunLine(line, &wait, &error)) {
      if (done_) done_(line.trimmed() + ": " + error);
      return;
    }
    // Each step's effects settle in the event loop before the next one.
    QTimer::singleShot(wait, &context_, [this] { Next(); });
    return;
  }
  // The lines have run out without a failure, which the empty string reports.
  if (done_) done_(QString());
}

}  // namespace fitting::ui
