/*
 * Carries one job at a time from the GUI thread to a worker thread and brings its calls and its
 * ending back. Start stores the job under m_ and Loop runs it; when the job needs the window,
 * OnGui leaves a pointer in guiCall_ and blocks until RunGuiCall has run it. The GUI side is
 * reached from the wake_ timer or from WaitForFinish, and both take their work out under the lock,
 * so the later of the two finds nothing. WorkerSinks and WorkerMainWindow pass the engine's calls
 * through OnGui, pauses excepted.
 */
#include "mainwindow/device_worker.h"

#include <chrono>
#include <utility>

namespace fitting::screens {

DeviceWorker::DeviceWorker(QObject* parent) : QObject(parent) {
  // The worker wakes the GUI thread by a queued start of this timer: Qt makes
  // and delivers that call itself, and what the GUI then runs it reads under
  // the lock. So no object of ours crosses between the threads behind Qt's
  // own locks, which a thread sanitizer cannot see in a Qt not built with it.
  wake_ = new QTimer(this);
  wake_->setSingleShot(true);
  wake_->setInterval(0);
  connect(wake_, &QTimer::timeout, this, [this] {
    RunGuiCall();
    RunDone();
  });
  sleep = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
  thread_ = std::thread([this] { Loop(); });
  // OnWorkerThread reads this id from inside a job. A job can come only through Start, after
  // construction, and the lock taken there makes this write visible to the worker.
  workerId_ = thread_.get_id();
}

DeviceWorker::~DeviceWorker() {
  // Must come before the join: a job blocked in OnGui needs this thread to run its call, and a
  // thread inside join() cannot. For the same reason the object must not be destroyed from within
  // such a call, where WaitForFinish returns at once.
  WaitForFinish();
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool DeviceWorker::Start(std::function<void()> job, std::function<void(std::exception_ptr)> done) {
  {
    std::lock_guard lock(m_);
    // Tested and set under one lock, so two starts cannot both succeed. busy_ outlives the job
    // itself and falls only in RunDone.
    if (busy_) return false;
    busy_ = jobPending_ = true;
    job_ = std::move(job);
    done_ = std::move(done);
  }
  cv_.notify_all();
  return true;
}

bool DeviceWorker::Busy() const {
  std::lock_guard lock(m_);
  return busy_;
}

void DeviceWorker::Loop() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return jobPending_ || stopping_; });
    // A pending job wins over stopping_: the thread ends only when there is nothing left to run.
    if (!jobPending_) return;
    jobPending_ = false;
    std::function<void()> job = std::move(job_);
    // The job runs unlocked, because Busy, Start and its own OnGui calls all take m_.
    lock.unlock();
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      // An exception leaving the thread's function would end the program, so it is kept and handed
      // to `done`.
      error = std::current_exception();
    }
    job = nullptr;  // what the job holds goes on this thread, before the GUI goes on
    lock.lock();
    jobError_ = error;
    jobEnded_ = true;
    // Wakes a GUI thread blocked in WaitForFinish; WakeGui serves the other case, a GUI thread in
    // its event loop.
    cv_.notify_all();
    WakeGui();
  }
}

// A QTimer may be started only from its own thread, hence the queued call. Several wakes before
// the timer fires just restart it, which loses nothing since the handlers look at the flags.
void DeviceWorker::WakeGui() { QMetaObject::invokeMethod(wake_, "start", Qt::QueuedConnection); }

bool DeviceWorker::WaitForFinish() {
  if (guiCallDepth_ > 0) return false;
  for (;;) {
    std::unique_lock lock(m_);
    if (!busy_) return true;
    // One round for each call, then one for the end: a job that makes two GUI calls takes two
    // rounds through RunGuiCall and a third through RunDone.
    cv_.wait(lock, [this] { return guiCall_ != nullptr || jobEnded_; });
    if (guiCall_) {
      lock.unlock();
      RunGuiCall();
      continue;
    }
    // RunDone locks m_ itself and the mutex is not recursive. If `done` starts another job, that
    // one is not waited for here.
    lock.unlock();
    RunDone();
    return true;
  }
}

void DeviceWorker::OnGui(const std::function<void()>& call) {
  if (!OnWorkerThread()) {
    call();
    return;
  }
  std::unique_lock lock(m_);
  // Only the address is passed. The call stays valid because this frame does not return before
  // guiCallDone_ is set.
  guiCall_ = &call;
  guiCallDone_ = false;
  WakeGui();
  cv_.notify_all();  // a GUI thread in WaitForFinish runs it from there
  cv_.wait(lock, [this] { return guiCallDone_; });
  guiCallDone_ = false;
  // The exchange empties guiError_, so that the next call does not throw this one's error again.
  if (std::exception_ptr error = std::exchange(guiError_, nullptr)) std::rethrow_exception(error);
}

void DeviceWorker::RunGuiCall() {
  const std::function<void()>* call = nullptr;
  {
    std::lock_guard lock(m_);
    call = std::exchange(guiCall_, nullptr);
  }
  if (!call) return;  // already run from WaitForFinish
  std::exception_ptr error;
  ++guiCallDepth_;
  try {
    (*call)();
  } catch (...) {
    error = std::current_exception();
  }
  --guiCallDepth_;
  {
    // Once guiCallDone_ is set the worker may leave OnGui and the call's object may be gone, so
    // `call` is not used after this block.
    std::lock_guard lock(m_);
    guiError_ = error;
    guiCallDone_ = true;
  }
  cv_.notify_all();
}

void DeviceWorker::RunDone() {
  std::function<void(std::exception_ptr)> done;
  std::exception_ptr error;
  {
    std::lock_guard lock(m_);
    if (!jobEnded_) return;
    // Cleared before `done` runs, so that `done` can start the next job.
    jobEnded_ = busy_ = false;
    done = std::move(done_);
    error = std::exchange(jobError_, nullptr);
  }
  if (done) done(error);
  ++jobsEnded_;
}

// The sinks: straight through on the GUI thread, by the worker's GUI call
// from the worker.

int WorkerSinks::Message(int id, ui::DialogType type, ui::ButtonSet buttons) {
  // With nobody to ask, the answer is Cancel, so a question is never taken as agreed to.
  if (!messages) return ui::mrCancel;
  return worker_.OnGuiResult<int>([&] { return messages->Message(id, type, buttons); });
}

int WorkerSinks::Text(const std::string& text, ui::DialogType type, ui::ButtonSet buttons) {
  if (!messages) return ui::mrCancel;
  return worker_.OnGuiResult<int>([&] { return messages->Text(text, type, buttons); });
}

void WorkerSinks::Plain(const std::string& text) {
  if (messages) worker_.OnGui([&] { messages->Plain(text); });
}

std::string WorkerSinks::LabelText(int id) {
  if (!messages) return {};
  return worker_.OnGuiResult<std::string>([&] { return messages->LabelText(id); });
}

std::string WorkerSinks::MessageText(int id) {
  if (!messages) return {};
  return worker_.OnGuiResult<std::string>([&] { return messages->MessageText(id); });
}

void WorkerSinks::ShowWaitIndicator() {
  if (waiter) worker_.OnGui([&] { waiter->ShowWaitIndicator(); });
}

void WorkerSinks::HideWaitIndicator() {
  if (waiter) worker_.OnGui([&] { waiter->HideWaitIndicator(); });
}

void WorkerSinks::BusyCursor(bool busy) {
  if (waiter) worker_.OnGui([&] { waiter->BusyCursor(busy); });
}

void WorkerSinks::Pause(int milliseconds) {
  // The worker never uses the pauser, which belongs to the GUI thread; it waits through the
  // replaceable `sleep`.
  if (worker_.OnWorkerThread()) {
    worker_.sleep(milliseconds);
  } else if (pauser) {
    pauser->Pause(milliseconds);
  }
}

void WorkerSinks::ProcessMessages() {
  if (!worker_.OnWorkerThread() && pauser) pauser->ProcessMessages();
}

void WorkerSinks::ShowSimulationLabel(int side) {
  if (panels) worker_.OnGui([&] { panels->ShowSimulationLabel(side); });
}

void WorkerSinks::ShowBurnIndicator(int side, int unburnedChanges) {
  if (panels) worker_.OnGui([&] { panels->ShowBurnIndicator(side, unburnedChanges); });
}

int WorkerSinks::PanelParentHeight(int side, ui::PanelKind kind) {
  if (!panels) return 0;
  return worker_.OnGuiResult<int>([&] { return panels->PanelParentHeight(side, kind); });
}

void WorkerSinks::PlacePanel(int side, ui::PanelKind kind, const ui::PanelGeometry& geometry) {
  if (panels) worker_.OnGui([&] { panels->PlacePanel(side, kind, geometry); });
}

int WorkerSinks::SidePanelWidth() {
  if (!panels) return 0;
  return worker_.OnGuiResult<int>([&] { return panels->SidePanelWidth(); });
}

bool WorkerSinks::LayoutInProgress() {
  if (!panels) return false;
  return worker_.OnGuiResult<bool>([&] { return panels->LayoutInProgress(); });
}

void WorkerSinks::SetLayoutInProgress(bool on) {
  if (panels) worker_.OnGui([&] { panels->SetLayoutInProgress(on); });
}

bool WorkerSinks::IsPanelPageShown(int page) {
  if (!panels) return false;
  return worker_.OnGuiResult<bool>([&] { return panels->IsPanelPageShown(page); });
}

ui::DeviceStatusResult WorkerSinks::Run(const std::array<int32_t, 2>& sideStates) {
  if (!deviceStatus) return {};
  return worker_.OnGuiResult<ui::DeviceStatusResult>([&] { return deviceStatus->Run(sideStates); });
}

// Unlike the sinks, gui_ is a reference and needs no null test; the window must therefore outlive
// any running job.
void WorkerMainWindow::SetModified(bool modified) {
  worker_.OnGui([&] { gui_.SetModified(modified); });
}
void WorkerMainWindow::EnableCommands() {
  worker_.OnGui([&] { gui_.EnableCommands(); });
}
void WorkerMainWindow::UpdateScreenControls() {
  worker_.OnGui([&] { gui_.UpdateScreenControls(); });
}
void WorkerMainWindow::UpdateMainCaption() {
  worker_.OnGui([&] { gui_.UpdateMainCaption(); });
}
std::string WorkerMainWindow::MainCaption() const {
  return worker_.OnGuiResult<std::string>([&] { return gui_.MainCaption(); });
}
void WorkerMainWindow::ShowClientList() {
  worker_.OnGui([&] { gui_.ShowClientList(); });
}
void WorkerMainWindow::OpenSelectedClient() {
  worker_.OnGui([&] { gui_.OpenSelectedClient(); });
}
void WorkerMainWindow::AddCommand() {
  worker_.OnGui([&] { gui_.AddCommand(); });
}
void WorkerMainWindow::SaveCommand() {
  worker_.OnGui([&] { gui_.SaveCommand(); });
}
void WorkerMainWindow::CancelCommand(bool ask) {
  worker_.OnGui([&] { gui_.CancelCommand(ask); });
}
void WorkerMainWindow::JournalCommand() {
  worker_.OnGui([&] { gui_.JournalCommand(); });
}
void WorkerMainWindow::PrintCommand() {
  worker_.OnGui([&] { gui_.PrintCommand(); });
}
void WorkerMainWindow::OptionsCommand() {
  worker_.OnGui([&] { gui_.OptionsCommand(); });
}
void WorkerMainWindow::FittingCommand() {
  worker_.OnGui([&] { gui_.FittingCommand(); });
}
bool WorkerMainWindow::SimulationMode() const {
  return worker_.OnGuiResult<bool>([&] { return gui_.SimulationMode(); });
}
bool WorkerMainWindow::ConfirmChanges() const {
  return worker_.OnGuiResult<bool>([&] { return gui_.ConfirmChanges(); });
}
bool WorkerMainWindow::SideBarVisible() const {
  return worker_.OnGuiResult<bool>([&] { return gui_.SideBarVisible(); });
}
void WorkerMainWindow::StartHintTimer() {
  worker_.OnGui([&] { gui_.StartHintTimer(); });
}
void WorkerMainWindow::SetScreen(int screenState, QWidget* form) {
  worker_.OnGui([&] { gui_.SetScreen(screenState, form); });
}
QWidget* WorkerMainWindow::WindowHandle() {
  // The pointer comes back to the worker as a plain value; Qt allows the widget itself to be used
  // only on the GUI thread.
  return worker_.OnGuiResult<QWidget*>([&] { return gui_.WindowHandle(); });
}
QWidget* WorkerMainWindow::SidePanel(QWidget* parent) {
  return worker_.OnGuiResult<QWidget*>([&] { return gui_.SidePanel(parent); });
}

}  // namespace fitting::screens
