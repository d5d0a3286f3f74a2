// The form the embedding object creates inside the host's window: it connects
// to the host, loads the client's session, hosts the module's main form in
// pnl_main and passes the host's events on to it.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>

#include "module_forms.h"
#include "noah_connection.h"

class QPushButton;
class QScrollBar;
class QTimer;

namespace fitting::ui {
class IPauser;
}

namespace noah::module {

// Where the size rules put the panel and the bars for a client area.
struct HostLayout {
  QSize panel;
  bool scrX = false, scrY = false, filler = false;
  QRect scrXRect, scrYRect, fillerRect;
};
// `xVisible` is whether the horizontal bar showed before; the bars do not
// scroll, they only show that the area is too small.
HostLayout ComputeHostLayout(QSize client, bool xVisible);

inline constexpr QSize kMainFormSize{1008, 700};
inline constexpr int kNoahStartMessage = 3527;

// Set while code fills controls or runs a program step.
extern bool UpdatingControls;

class TNoahMainFrm final : public QWidget, public HostSink {
 public:
  // `pauser` null: a pause that keeps the host's window painting.
  TNoahMainFrm(QWidget* parent, fitting::ui::IPauser* pauser = nullptr);
  ~TNoahMainFrm() override;

  QWidget* pnl_main;
  QScrollBar* scr_Y;
  QScrollBar* scr_X;
  QPushButton* btn_filler1;
  QTimer* Timer1;
  QTimer* tmr_ActionUpdate;
  QTimer* tmr_UpdatePosition;

  int HostWindowLeft = 0;
  int HostWindowTop = 0;

  // The creation steps; the start continues in NoahStartMessage, queued.
  void FormCreate();
  void NoahStartMessage();
  // The destroy steps; the embedding object runs them before deleting.
  void FormDestroy();
  void FormPaint();
  void scr_XChange() {}
  void scr_YChange() {}
  void Timer1Timer() {}
  void tmr_ActionUpdateTimer();
  void tmr_UpdatePositionTimer();

  ModuleMainForm* MainFrm() const { return mainFrm_.get(); }
  Client CurrentClientObject() const { return currentClient_; }

  // HostSink
  QObject* SinkObject() override { return this; }
  void SafeToClose(IUnknown* sender, SHORT& result, SHORT& userInformed) override;
  void ActionRemoved(IUnknown* sender, LONG sessionIndex, LONG actionIndex) override;
  void ActionUpdated(IUnknown* sender, LONG sessionIndex, LONG actionIndex) override;
  void ActionAdded(IUnknown*, LONG, LONG) override {}
  void ActionRestored(IUnknown*, LONG, LONG) override {}
  void LanguageChanged(IUnknown* sender, LONG lid) override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Pause(int ms);
  void ActionEvent(int kind);
  void StorePosition();

  // The start while it runs. Each of its steps can show a box, and while one
  // is open the host may close the module: the start then stops at the next
  // step, and a main form it is still inside is left to it to end.
  // It counts as a live form: its code is on the stack until it returns.
  struct StartRun {
    StartRun();
    ~StartRun();
    bool destroyed = false;
    std::unique_ptr<ModuleMainForm> orphan;
    // True when the form was destroyed meanwhile; ends the orphan then.
    bool Ended();
  };

  fitting::ui::IPauser* pauser_;
  std::unique_ptr<fitting::ui::IPauser> ownPauser_;
  std::unique_ptr<ModuleMainForm> mainFrm_;
  std::weak_ptr<StartRun> start_;
  Client currentClient_;
  bool destroyed_ = false;
};

// The pause new host forms use; null: one that keeps the host's window
// painting.
void SetHostPauser(fitting::ui::IPauser* pauser);

// Live host forms, for DllCanUnloadNow.
long LiveHostForms();
// What the user is shown of an error: a toolkit error's own text.
QString ErrorText(const std::exception& e);

}  // namespace noah::module
