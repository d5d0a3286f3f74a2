// noah-standin: runs the fitting module in a stand-in of the hearing-care host.
//
//   noah-standin --install <module.so> | --uninstall <module.so>
//   noah-standin [--dump <state.json>] [--open <key>] [client-fixture.json]
//
// The module list lives in the machine hive (QEL_REGISTRY_DIR). With
// NOAH_STANDIN_UI_SCRIPT set, the script's steps run once the window shows;
// besides the common steps it knows the host's own:
//   open-client <n>        makes client n (from 1) current
//   open-module <key>      opens the installed module of that key
//   fire <added|removed|restored|updated> <session> <action> | fire language <id>
//   safe-to-close          asks the module; the answer is printed
//   close                  closes the module when it agrees
//   answer <button>        the next message box the module shows is answered
//                          with that button ("Yes", "No", "OK"); its text is
//                          printed as "box: <text>"
// and hands the fitting screen's steps to the open module, which runs them as
// the fitting program does: side, press, release, idle (see the program's
// fitting/ui_script_steps.h).
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <deque>

#include "standin_host.h"
#include "ui/ui_script.h"

namespace {

// The module's class id, from the module list entry of that library.
constexpr CLSID kFitmodClass = com::Guid("{3EA834B7-CA6C-4220-B596-E420629DA6B7}");

int Fail(const QString& text) {
  std::fprintf(stderr, "noah-standin: %s\n", text.toLocal8Bit().constData());
  return 1;
}

// Answers the module's message boxes in turn: a box is the application's
// active modal window, whichever copy of the box code shows it.
class BoxAnswers {
 public:
  BoxAnswers() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  }
  void Add(const QString& button) {
    answers_.push_back(button);
    timer_.start();
  }

 private:
  void Poll() {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || answers_.empty()) return;
    auto* button = box->findChild<QPushButton*>(answers_.front());
    if (!button) return;
    const auto* text = box->findChild<QLabel*>("Message");
    std::printf("box: %s\n", text ? text->text().toLocal8Bit().constData() : "");
    std::fflush(stdout);
    answers_.pop_front();
    if (answers_.empty()) timer_.stop();
    button->click();
  }
  std::deque<QString> answers_;
  QTimer timer_;
};

void AddHostSteps(fitting::ui::UiScript& script, noah::standin::Host& host, noah::standin::StandInWindow& window) {
  static BoxAnswers answers;
  script.AddStep("answer", [&](const QStringList& a, QString* error) {
    if (a.isEmpty()) {
      *error = "which button?";
      return false;
    }
    answers.Add(a[0]);
    return true;
  });
  script.AddStep("open-client", [&](const QStringList& a, QString* error) {
    const int n = a.value(0).toInt();
    if (n < 1 || n > int(host.clients.size())) {
      *error = "no such client";
      return false;
    }
    host.currentClient = n - 1;
    host.currentSession = int(host.clients[std::size_t(n - 1)].sessions.size()) - 1;
    window.Refresh();
    return true;
  });
  script.AddStep("open-module", [&](const QStringList& a, QString* error) {
    for (const auto& m : host.modules)
      if (m.Key() == a.value(0)) {
        const HRESULT hr = window.OpenModule(m.clsid);
        if (SUCCEEDED(hr)) return true;
        *error = QStringLiteral("the module did not open (0x%1)").arg(quint32(hr), 8, 16, QChar('0'));
        return false;
      }
    *error = "no installed module of that key";
    return false;
  });
  script.AddStep("fire", [&](const QStringList& a, QString* error) {
    const QString kind = a.value(0);
    const LONG s = a.value(1).toInt(), x = a.value(2).toInt();
    if (kind == "added")
      host.FireActionAdded(s, x);
    else if (kind == "removed")
      host.FireActionRemoved(s, x);
    else if (kind == "restored")
      host.FireActionRestored(s, x);
    else if (kind == "updated")
      host.FireActionUpdated(s, x);
    else if (kind == "language")
      host.FireLanguageChanged(s);
    else {
      *error = "unknown event";
      return false;
    }
    return true;
  });
  // The module's step object takes the line as a property and leaves the
  // reason of a failure in another: nothing of the module's code is needed.
  for (const QString name : {"side", "press", "release", "idle"})
    script.AddStep(name, [name](const QStringList& a, QString* error) {
      QObject* steps = fitting::ui::FindByName("ModuleScriptSteps");
      if (!steps) {
        *error = "no module is open";
        return false;
      }
      steps->setProperty("step", QVariant());
      steps->setProperty("step", (QStringList{name} + a).join(' '));
      *error = steps->property("error").toString();
      return error->isEmpty();
    });
  script.AddStep("safe-to-close", [&](const QStringList&, QString*) {
    std::printf("safe to close: %d\n", host.FireSafeToClose());
    std::fflush(stdout);
    return true;
  });
  script.AddStep("close", [&](const QStringList&, QString* error) {
    if (window.RequestClose()) return true;
    *error = "the module refused to close";
    return false;
  });
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

  noah::standin::Host host;
  host.LoadModuleList();
  if (args.value(0) == "--install" || args.value(0) == "--uninstall") {
    if (args.size() != 2) return Fail("which module library?");
    QString error;
    const bool ok = args[0] == "--install" ? noah::standin::InstallModule(host, args[1], kFitmodClass, &error)
                                           : noah::standin::UninstallModule(host, args[1], kFitmodClass, &error);
    return ok ? 0 : Fail(error);
  }

  QApplication app(argc, argv);
  QString openKey, fixture;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--dump" && i + 1 < args.size())
      host.SetDumpFile(args[++i]);
    else if (args[i] == "--open" && i + 1 < args.size())
      openKey = args[++i];
    else if (args[i].startsWith("--"))
      return Fail("unknown option " + args[i]);
    else
      fixture = args[i];
  }
  if (!fixture.isEmpty()) {
    QFile f(fixture);
    QString error;
    if (!f.open(QIODevice::ReadOnly)) return Fail(fixture + ": " + f.errorString());
    if (!host.LoadFixture(f.readAll(), &error)) return Fail(fixture + ": " + error);
  }

  int result = 0;
  {
    noah::standin::StandInWindow window(host);
    window.show();
    fitting::ui::UiScript script;
    AddHostSteps(script, host, window);
    QStringList start;
    if (!openKey.isEmpty()) start << "open-module " + openKey;
    if (const QByteArray path = qgetenv("NOAH_STANDIN_UI_SCRIPT"); !path.isEmpty()) {
      QString error;
      if (!script.Load(QString::fromLocal8Bit(path), &error)) return Fail(QString::fromLocal8Bit(path) + ": " + error);
    }
    // The open step runs first, then the script's own.
    fitting::ui::UiScript opener;
    AddHostSteps(opener, host, window);
    opener.SetLines(start);
    opener.Start([&](const QString& failure) {
      if (!failure.isEmpty()) {
        // The script's steps are for the module; without it they cannot run.
        Fail(failure);
        result = 1;
        app.quit();
        return;
      }
      if (!qgetenv("NOAH_STANDIN_UI_SCRIPT").isEmpty())
        script.Start([&](const QString& f) {
          if (!f.isEmpty()) {
            Fail(f);
            result = 1;
            app.quit();
          }
        });
    });
    const int rc = app.exec();
    if (!result) result = rc;
    window.CloseModule();
  }
  return result;
}
