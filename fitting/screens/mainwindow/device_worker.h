// Long device work on one worker thread, so that the window keeps painting
// while a processor is read, written or burned. The GUI thread starts a job
// and returns to its event loop; every call the job makes into the user
// interface (a message, the wait window, the device status window, a chart
// update) runs on the GUI thread while the worker waits for it. So the fitting
// state and the products are touched by one thread at a time: the worker
// while a job runs, the GUI thread otherwise and inside those calls.
#pragma once

#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "ui/device_sinks.h"
#include "ui/main_window_services.h"

namespace fitting::screens {

class DeviceWorker : public QObject {
 public:
  explicit DeviceWorker(QObject* parent = nullptr);
  // Waits for a running job (its user-interface calls still run) first.
  ~DeviceWorker() override;

  // GUI thread. Runs `job` on the worker, then `done` on the GUI thread with
  // what the job threw (null when it returned). False, and nothing runs,
  // while another job is busy.
  bool Start(std::function<void()> job, std::function<void(std::exception_ptr)> done = {});
  // From a job's start until its `done` has begun.
  bool Busy() const;
  // GUI thread. How many jobs have ended, their `done` run.
  int JobsEnded() const { return jobsEnded_; }
  // GUI thread. Returns once the running job and its `done` have run; meanwhile
  // it runs the job's user-interface calls and nothing else of the event loop.
  // False at once inside one of those calls: the job cannot end before the
  // call returns.
  bool WaitForFinish();

  // Runs `call` on the GUI thread and returns when it has (rethrowing what it
  // threw); on the GUI thread itself it runs at once.
  void OnGui(const std::function<void()>& call);
  template <class T>
  T OnGuiResult(const std::function<T()>& call) {
    T result{};
    OnGui([&] { result = call(); });
    return result;
  }
  bool OnWorkerThread() const { return std::this_thread::get_id() == workerId_; }

  // How a job waits for the device: a real wait of the worker thread; tests
  // put their own in place.
  std::function<void(int milliseconds)> sleep;

 private:
  void Loop();
  void WakeGui();     // any thread
  void RunGuiCall();  // GUI thread
  void RunDone();     // GUI thread

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> job_;
  std::function<void(std::exception_ptr)> done_;
  std::exception_ptr jobError_;
  bool busy_ = false, jobPending_ = false, jobEnded_ = false, stopping_ = false;
  const std::function<void()>* guiCall_ = nullptr;
  std::exception_ptr guiError_;
  bool guiCallDone_ = false;
  int guiCallDepth_ = 0;  // GUI thread only
  int jobsEnded_ = 0;     // GUI thread only
  QTimer* wake_ = nullptr;
  std::thread thread_;
  std::thread::id workerId_;
};

// The engine's sinks as the worker reaches them: each call from the worker
// runs the GUI's sink on the GUI thread; a call on the GUI thread goes
// straight through. A pause of the worker sleeps it while the GUI paints, and
// its "process messages" does nothing, since the GUI thread runs its own loop.
class WorkerSinks : public ui::IUserMessages,
                    public ui::IWaiter,
                    public ui::IPauser,
                    public ui::ISidePanelsHost,
                    public ui::IDeviceStatusPrompt {
 public:
  WorkerSinks(DeviceWorker& worker) : worker_(worker) {}
  // The GUI's own sinks (any may be null).
  ui::IUserMessages* messages = nullptr;
  ui::IWaiter* waiter = nullptr;
  ui::IPauser* pauser = nullptr;
  ui::ISidePanelsHost* panels = nullptr;
  ui::IDeviceStatusPrompt* deviceStatus = nullptr;

  int Message(int id, ui::DialogType type, ui::ButtonSet buttons) override;
  int Text(const std::string& text, ui::DialogType type, ui::ButtonSet buttons) override;
  void Plain(const std::string& text) override;
  std::string LabelText(int id) override;
  std::string MessageText(int id) override;
  void ShowWaitIndicator() override;
  void HideWaitIndicator() override;
  void BusyCursor(bool busy) override;
  void Pause(int milliseconds) override;
  void ProcessMessages() override;
  void ShowSimulationLabel(int side) override;
  void ShowBurnIndicator(int side, int unburnedChanges) override;
  int PanelParentHeight(int side, ui::PanelKind kind) override;
  void PlacePanel(int side, ui::PanelKind kind, const ui::PanelGeometry& geometry) override;
  int SidePanelWidth() override;
  bool LayoutInProgress() override;
  void SetLayoutInProgress(bool on) override;
  bool IsPanelPageShown(int page) override;
  ui::DeviceStatusResult Run(const std::array<int32_t, 2>& sideStates) override;

 private:
  DeviceWorker& worker_;
};

// The main window's services as the worker reaches them.
class WorkerMainWindow : public ui::MainWindowServices {
 public:
  WorkerMainWindow(DeviceWorker& worker, ui::MainWindowServices& gui) : worker_(worker), gui_(gui) {}
  void SetModified(bool modified) override;
  void EnableCommands() override;
  void UpdateScreenControls() override;
  void UpdateMainCaption() override;
  std::string MainCaption() const override;
  void ShowClientList() override;
  void OpenSelectedClient() override;
  void AddCommand() override;
  void SaveCommand() override;
  void CancelCommand(bool ask) override;
  void JournalCommand() override;
  void PrintCommand() override;
  void OptionsCommand() override;
  void FittingCommand() override;
  bool SimulationMode() const override;
  bool ConfirmChanges() const override;
  bool SideBarVisible() const override;
  void StartHintTimer() override;
  void SetScreen(int screenState, QWidget* form) override;
  QWidget* WindowHandle() override;
  QWidget* SidePanel(QWidget* parent) override;

 private:
  DeviceWorker& worker_;
  ui::MainWindowServices& gui_;
};

}  // namespace fitting::screens
