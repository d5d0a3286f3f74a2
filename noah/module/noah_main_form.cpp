/*
 * Runs the module's form inside the host's window, from connecting to the host to taking it all
 * down again. FormCreate connects, makes the form the event sink and queues NoahStartMessage,
 * which loads the session, builds the main form and shows it; FormDestroy undoes this and must run
 * before the delete. Steps that pause or show a box let other events in, so FormDestroy can run in
 * the middle of the start. The shared StartRun then carries that news, and the main form, past the
 * host form's own end.
 */
#include "noah_main_form.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <atomic>

#include "toolkit_call.h"
#include "ui/device_sinks.h"

namespace noah::module {

bool UpdatingControls = false;

namespace {

std::atomic<long> gLiveHostForms{0};

constexpr int kBar = 17;
constexpr QSize kMinPanel{1000, 590};
constexpr QSize kMinForm{1024, 695};

// Waits with the host's window still painting.
class EventLoopPauser final : public fitting::ui::IPauser {
 public:
  // Paints, timers and queued calls still run during the wait, so the caller can be re-entered;
  // user input is held back until the loop ends.
  void Pause(int milliseconds) override {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  void ProcessMessages() override { QCoreApplication::processEvents(); }
};

}  // namespace

QString ErrorText(const std::exception& e) {
  if (auto* t = dynamic_cast<const fitting::ToolkitError*>(&e); t && !t->text().empty())
    return QString::fromStdString(t->text());
  return QString::fromUtf8(e.what());
}

long LiveHostForms() { return gLiveHostForms.load(); }

namespace {
fitting::ui::IPauser* gHostPauser = nullptr;
}
void SetHostPauser(fitting::ui::IPauser* pauser) { gHostPauser = pauser; }

HostLayout ComputeHostLayout(QSize client, bool xVisible) {
  HostLayout l;
  const int w = client.width(), h = client.height();
  l.panel = client.expandedTo(kMinPanel);
  // The height limit is 700 if the horizontal bar showed before and 683 if not; the width limit
  // depends on the vertical bar just decided, so scrY comes first. A client of 1000 x 690 with
  // xVisible false gets no bars, as 690 >= 683 and 1000 >= 991. With xVisible true it gets both,
  // as 690 < 700 and 1000 < 1008; scrXRect is then 983 wide and scrYRect 673 high.
  l.scrY = xVisible ? h < kMainFormSize.height() : h < kMainFormSize.height() - kBar;
  l.scrX = l.scrY ? w < kMainFormSize.width() : w < kMainFormSize.width() - kBar;
  l.filler = l.scrX && l.scrY;
  l.scrXRect = QRect(0, h - kBar, l.scrY ? w - kBar : w, kBar);
  l.scrYRect = QRect(w - kBar, 0, kBar, l.scrX ? h - kBar : h);
  l.fillerRect = QRect(w - kBar, h - kBar, kBar, kBar);
  return l;
}

TNoahMainFrm::TNoahMainFrm(QWidget* parent, fitting::ui::IPauser* pauser) : QWidget(parent), pauser_(pauser) {
  ++gLiveHostForms;
  // The caller's pauser wins, then the one from SetHostPauser. Neither is owned, and both must
  // outlive the form, as FormDestroy still pauses through them.
  if (!pauser_) pauser_ = gHostPauser;
  if (!pauser_) {
    ownPauser_ = std::make_unique<EventLoopPauser>();
    pauser_ = ownPauser_.get();
  }
  setObjectName("NoahMainFrm");
  setWindowFlag(Qt::FramelessWindowHint);
  setMinimumSize(kMinForm);
  setMouseTracking(true);

  pnl_main = new QWidget(this);
  pnl_main->setObjectName("pnl_main");
  pnl_main->setAutoFillBackground(true);
  QPalette p = pnl_main->palette();
  p.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));  // silver
  pnl_main->setPalette(p);

  scr_Y = new QScrollBar(Qt::Vertical, this);
  scr_Y->setObjectName("scr_Y");
  scr_Y->setPageStep(10);
  scr_X = new QScrollBar(Qt::Horizontal, this);
  scr_X->setObjectName("scr_X");
  scr_X->setPageStep(10);
  btn_filler1 = new QPushButton(this);
  btn_filler1->setObjectName("btn_filler1");
  btn_filler1->setEnabled(false);
  btn_filler1->setFixedSize(kBar, kBar);
  for (QWidget* w : {static_cast<QWidget*>(scr_Y), static_cast<QWidget*>(scr_X), static_cast<QWidget*>(btn_filler1)})
    w->hide();
  connect(scr_X, &QScrollBar::valueChanged, this, [this] { scr_XChange(); });
  connect(scr_Y, &QScrollBar::valueChanged, this, [this] { scr_YChange(); });

  auto timer = [this](const char* name, int ms, bool enabled, void (TNoahMainFrm::*handler)()) {
    auto* t = new QTimer(this);
    t->setObjectName(name);
    t->setInterval(ms);
    connect(t, &QTimer::timeout, this, [this, handler] { (this->*handler)(); });
    if (enabled) t->start();
    return t;
  };
  Timer1 = timer("Timer1", 100, true, &TNoahMainFrm::Timer1Timer);
  tmr_ActionUpdate = timer("tmr_ActionUpdate", 750, false, &TNoahMainFrm::tmr_ActionUpdateTimer);
  tmr_UpdatePosition = timer("tmr_UpdatePosition", 1000, true, &TNoahMainFrm::tmr_UpdatePositionTimer);

  if (parent) {
    parent->installEventFilter(this);
    resize(parent->size().expandedTo(kMinForm));
  }
}

TNoahMainFrm::~TNoahMainFrm() {
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  mainFrm_.reset();
  --gLiveHostForms;
}

void TNoahMainFrm::Pause(int ms) { pauser_->Pause(ms); }

void TNoahMainFrm::FormCreate() {
  Pause(1000);
  com::ComPtr<INoah> noah = GetNoah();
  noah->SetEventSink(this);
  currentClient_ = noah->GetModuleServer().CurrentClient();
  // The start goes on after the embedding object's activation has returned.
  QMetaObject::invokeMethod(
      this,
      [this] {
        try {
          // An exception must not escape into Qt's event dispatch. The handler touches nothing of
          // the form, which may be gone by now.
          NoahStartMessage();
        } catch (const std::exception& e) {
          Forms().ShowError(ErrorText(e));
        }
      },
      Qt::QueuedConnection);
}

TNoahMainFrm::StartRun::StartRun() { ++gLiveHostForms; }
TNoahMainFrm::StartRun::~StartRun() { --gLiveHostForms; }

// Once the orphan has been ended, a further call just returns true. Errors from CloseForm are
// dropped so that the reset still happens.
bool TNoahMainFrm::StartRun::Ended() {
  if (!destroyed) return false;
  if (orphan) {
    try {
      orphan->CloseForm();
    } catch (...) {
    }
    orphan.reset();
  }
  return true;
}

void TNoahMainFrm::NoahStartMessage() {
  // Held here, not by the form: after a close the form and its members are
  // gone, and only this says so.
  const auto run = std::make_shared<StartRun>();
  // start_ is weak: it expires when this method is left, by an exception too, and FormDestroy then
  // closes the main form itself.
  start_ = run;
  hide();
  Forms().LoadNoahSession(true);
  if (run->Ended()) return;
  if (!mainFrm_) {
    // Made without a parent: a close while its start-up shows a box must not
    // free it with pnl_main under its own feet.
    run->orphan = Forms().CreateMainForm(nullptr);
    if (run->Ended()) return;
    // From here the form owns it; a FormDestroy during a later step moves it back into
    // run->orphan.
    mainFrm_ = std::move(run->orphan);
    mainFrm_->Widget()->setParent(pnl_main);
    mainFrm_->Widget()->move(0, 0);
    mainFrm_->Widget()->setFixedSize(kMainFormSize);
  }
  mainFrm_->ShowForm();
  if (run->Ended()) return;
  mainFrm_->ApplySkinHues();
  if (run->Ended()) return;
  show();
  FormPaint();
  while (Forms().ShowStartMessage())
    if (run->Ended()) return;
  if (Forms().NoAudiogram()) {
    Forms().WarnNoAudiogram();
    if (run->Ended()) return;
  }
  mainFrm_->ShowFittingScreen();
  // If the close came during ShowFittingScreen, the run holds the main form; without this call it
  // would be freed without CloseForm.
  run->Ended();
}

void TNoahMainFrm::FormPaint() {
  const bool updating = UpdatingControls;
  QWidget* host = parentWidget();
  const QSize client = host ? host->size() : size();
  StorePosition();
  // Needs the bar's previous state, so it has to come before the property is overwritten below. On
  // the first call the property is unset and reads as false.
  const HostLayout l = ComputeHostLayout(client, scr_X->property("shown").toBool());
  pnl_main->setGeometry(QRect(QPoint(0, 0), l.panel));
  if (mainFrm_) mainFrm_->Widget()->setFixedSize(kMainFormSize);
  // Visibility is kept as a property too: a hidden form's children never
  // report visible, and the rule depends on the bar's previous state.
  scr_X->setProperty("shown", l.scrX);
  scr_Y->setProperty("shown", l.scrY);
  btn_filler1->setProperty("shown", l.filler);
  scr_X->setGeometry(l.scrXRect);
  scr_Y->setGeometry(l.scrYRect);
  btn_filler1->setGeometry(l.fillerRect);
  scr_X->setVisible(l.scrX);
  scr_Y->setVisible(l.scrY);
  btn_filler1->setVisible(l.filler);
  scr_X->raise();
  scr_Y->raise();
  btn_filler1->raise();
  UpdatingControls = updating;
}

void TNoahMainFrm::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  StorePosition();
}

bool TNoahMainFrm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() && e->type() == QEvent::Resize && !destroyed_) {
    resize(parentWidget()->size().expandedTo(kMinForm));
    FormPaint();
  }
  return QWidget::eventFilter(watched, e);
}

void TNoahMainFrm::mouseMoveEvent(QMouseEvent* e) {
  StorePosition();
  QWidget::mouseMoveEvent(e);
}

void TNoahMainFrm::StorePosition() {
  const QPoint p = mapToGlobal(QPoint(0, 0));
  HostWindowLeft = p.x();
  HostWindowTop = p.y();
}

void TNoahMainFrm::tmr_UpdatePositionTimer() { StorePosition(); }

void TNoahMainFrm::tmr_ActionUpdateTimer() {
  if (mainFrm_) mainFrm_->EventCounter() = 0;
  tmr_ActionUpdate->stop();
}

void TNoahMainFrm::SafeToClose(IUnknown*, SHORT& result, SHORT&) {
  // The close that follows runs while the form is destroyed, where nothing
  // could be reported any more: the question comes now.
  result = 1;
  // With no main form or no audiogram nothing is asked and the 1 stands; an error while asking
  // gives 0.
  if (!mainFrm_ || destroyed_ || Forms().NoAudiogram()) return;
  try {
    result = static_cast<SHORT>(mainFrm_->CloseQuestion() == 1 ? 1 : 0);
  } catch (const std::exception& e) {
    Forms().ShowError(ErrorText(e));
    result = 0;
  }
}

void TNoahMainFrm::ActionEvent(int kind) {
  // After the main form has closed there is nobody to tell.
  if (!mainFrm_ || destroyed_) return;
  try {
    // Counted before the main form handles the event and cleared 750 ms after the last one,
    // because start() on a running timer begins the interval anew. Two quick events 500 ms apart
    // bring the counter to 2, and it is cleared about 1250 ms after the first.
    ++mainFrm_->EventCounter();
    mainFrm_->HandleNoahEvent(kind);
  } catch (const std::exception& e) {
    Forms().ShowError(ErrorText(e));
  }
  if (kind != 3) tmr_ActionUpdate->start();
}

void TNoahMainFrm::ActionRemoved(IUnknown*, LONG, LONG) { ActionEvent(1); }
void TNoahMainFrm::ActionUpdated(IUnknown*, LONG, LONG) { ActionEvent(2); }

void TNoahMainFrm::LanguageChanged(IUnknown*, LONG) {
  if (!mainFrm_ || destroyed_) return;
  try {
    // Goes round ActionEvent, so a language change neither counts nor starts the timer.
    mainFrm_->HandleNoahEvent(3);
  } catch (const std::exception& e) {
    Forms().ShowError(ErrorText(e));
  }
}

void TNoahMainFrm::FormDestroy() {
  if (destroyed_) return;
  // Set first, because the pauses below run events: a second FormDestroy returns at once, and host
  // events and parent resizes are ignored.
  destroyed_ = true;
  UpdatingControls = true;
  if (const auto run = start_.lock()) {
    run->destroyed = true;
    // The start is inside the main form: it ends the form when it returns.
    if (mainFrm_) {
      mainFrm_->Widget()->hide();
      // Qt deletes children with their parent, so the widget has to leave pnl_main while the start
      // is still running inside it. The move below empties mainFrm_, which skips the direct close
      // further down.
      mainFrm_->Widget()->setParent(nullptr);
      run->orphan = std::move(mainFrm_);
    }
  }
  if (mainFrm_) {
    try {
      mainFrm_->CloseForm();
    } catch (...) {
    }
    mainFrm_.reset();
  }
  pauser_->ProcessMessages();
  try {
    currentClient_ = Client();
    Pause(500);
    // GetNoah would make a new connection if none were held, hence the check. The sink is cleared
    // while the connection still exists.
    if (NoahConnected()) GetNoah()->SetEventSink(nullptr);
    Pause(500);
    ReleaseNoah();
  } catch (const std::exception& e) {
    Forms().ShowError(ErrorText(e));
  }
  UpdatingControls = false;
}

}  // namespace noah::module
