// Drives a program from a script of steps, one a line, run one after the
// other on the GUI thread with the event loop running between them, so that a
// person's session (or a test's) can be replayed on a real window:
//
//   click <objectName>     clicks the button, or triggers the action, of that name
//   set <objectName> <v>   sets a line edit's text (as if typed), a spin box's or
//                          slider's value, a combo box's index or a check box's
//                          state (0/1)
//   wait <ms>              lets the program run that long
//   wait-for <objectName> [ms]
//                          lets the program run until that widget shows,
//                          failing after ms (60000)
//   settle [ms]            lets the program run until no nested event loop
//                          (an animation's pause, a modal window) is running
//   shot <file.png>        saves the active window (or the first top-level one)
//   quit                   ends the program, also with a modal window open
//
// Blank lines and lines starting with "#" are skipped. A program adds steps
// of its own by name, and waits of its own (polled like wait-for). A step
// that fails stops the script with its reason.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class QTimer;

namespace fitting::ui {

class UiScript {
 public:
  // Returns false with a reason in *error to stop the script.
  using Step = std::function<bool(const QStringList& args, QString* error)>;

  UiScript();
  ~UiScript();

  void AddStep(const QString& name, Step step);
  // A wait: the line holds until `ready` answers true, polled from the event
  // loop, and fails after its last argument in ms when that is a number, else
  // after 60 s.
  using Ready = std::function<bool(const QStringList& args)>;
  void AddWait(const QString& name, Ready ready);
  // Runs as each line begins (once, however long a wait polls).
  void OnLineStart(std::function<void()> call) { lineStart_ = std::move(call); }
  bool Load(const QString& path, QString* error);
  void SetLines(const QStringList& lines) { lines_ = lines; }
  // Runs the steps; `done` is called at the end with an empty text, or with
  // the failing line and its reason.
  void Start(std::function<void(const QString& failure)> done = {});
  // Runs every step at once (tests): the failure, or empty.
  QString RunAll();

 private:
  bool RunLine(const QString& line, int* waitMs, QString* error);
  void Next();

  std::map<QString, Step> steps_;
  std::map<QString, Ready> waits_;
  std::function<void()> lineStart_;
  QStringList lines_;
  int next_ = 0;
  int waitedMs_ = 0;  // of the current wait
  std::function<void(const QString&)> done_;
  QObject context_;
};

// The widget of that object name among all top-level widgets, or null.
QObject* FindByName(const QString& name);

}  // namespace fitting::ui
