// The memories manager: how many memories are active on one side or both,
// the extra programs that take the fourth memory, copying memories within a
// side or to the other side, and restoring them from the device, the session
// or another stored session, or the product's starting settings. Apply moves
// every changed memory into the side's product and, as chosen, burns it.
#pragma once

#include <QColor>
#include <QDialog>

#include <array>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitting_state.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace fitting {
class SessionStorage;
namespace store {
class Tdm;
}
namespace device {
class DeviceLink;
}
namespace work {
class PanelSupport;
}
}  // namespace fitting

namespace fitting::memories {

// What apply does to a side's product and processor. The program's goes
// through the device link; tests record the calls.
class MemoryEngine {
 public:
  virtual ~MemoryEngine() = default;
  virtual void TransferToProduct(int side, int memory) = 0;
  // A burn of one memory; false when it failed (its message was shown).
  virtual bool BurnMemory(int side, int memory, bool showWait) = 0;
  virtual void WriteSideToDevice(int side) = 0;
  virtual void SelectMemory(int side, int memory) = 0;
  virtual void InitSideParams(int side, int memory) = 0;
  virtual void SetupSideDefaults(int side, int memory) = 0;
  virtual void RefreshSideForms() {}
  virtual void ShowWait() {}
  virtual void HideWait() {}
  virtual void ProcessMessages() {}
};

// The engine on the device link and the panel support.
class LinkMemoryEngine : public MemoryEngine {
 public:
  LinkMemoryEngine(device::DeviceLink& link, work::PanelSupport& panels) : link_(link), panels_(panels) {}
  void TransferToProduct(int side, int memory) override;
  bool BurnMemory(int side, int memory, bool showWait) override;
  void WriteSideToDevice(int side) override;
  void SelectMemory(int side, int memory) override;
  void InitSideParams(int side, int memory) override;
  void SetupSideDefaults(int side, int memory) override;
  void RefreshSideForms() override;
  void ShowWait() override;
  void HideWait() override;
  void ProcessMessages() override;

 private:
  device::DeviceLink& link_;
  work::PanelSupport& panels_;
};

// Runs every device call of another engine as device work (the program's
// device worker: the call on its thread, the GUI painting meanwhile) and
// returns when it has ended, rethrowing what it threw.
class DeviceWorkEngine : public MemoryEngine {
 public:
  using RunDeviceWork = std::function<void(const std::function<void()>& work)>;
  DeviceWorkEngine(MemoryEngine& inner, RunDeviceWork run) : inner_(inner), run_(std::move(run)) {}
  void TransferToProduct(int side, int memory) override {
    run_([&] { inner_.TransferToProduct(side, memory); });
  }
  bool BurnMemory(int side, int memory, bool showWait) override {
    bool ok = false;
    run_([&] { ok = inner_.BurnMemory(side, memory, showWait); });
    return ok;
  }
  void WriteSideToDevice(int side) override {
    run_([&] { inner_.WriteSideToDevice(side); });
  }
  void SelectMemory(int side, int memory) override {
    run_([&] { inner_.SelectMemory(side, memory); });
  }
  void InitSideParams(int side, int memory) override {
    run_([&] { inner_.InitSideParams(side, memory); });
  }
  void SetupSideDefaults(int side, int memory) override {
    run_([&] { inner_.SetupSideDefaults(side, memory); });
  }
  // These stay on the GUI thread.
  void RefreshSideForms() override { inner_.RefreshSideForms(); }
  void ShowWait() override { inner_.ShowWait(); }
  void HideWait() override { inner_.HideWait(); }
  void ProcessMessages() override { inner_.ProcessMessages(); }

 private:
  MemoryEngine& inner_;
  RunDeviceWork run_;
};

// Device work on a worker with Start(job, done) and WaitForFinish() (the main
// window's device worker): one job per call, waited for on the GUI thread.
template <class Worker>
DeviceWorkEngine::RunDeviceWork RunOnWorker(Worker& worker) {
  return [&worker](const std::function<void()>& work) {
    std::exception_ptr error;
    if (!worker.Start(work, [&error](std::exception_ptr e) { error = e; }))
      throw std::runtime_error("The device is busy.");
    worker.WaitForFinish();
    if (error) std::rethrow_exception(error);
  };
}

// A stored session of the current client that can be restored from.
struct StoredSession {
  double when = 0;  // its "sessdate_asfloat"
  std::string dateText;
  std::vector<uint8_t> value;  // its stored "patientdata"
};

struct MemoriesContext {
  FittingState* state = nullptr;
  MemoryEngine* engine = nullptr;
  std::function<std::string(int id)> label;
  // The other sessions of the client, in date order, and the loading of one
  // side's memories of a session into OtherSessionParams.
  std::function<std::vector<StoredSession>()> storedSessions;
  // Whether the client's row-form values hold memories of a session's side (TypeID 200).
  std::function<bool(const StoredSession&, int side)> rowFormHasMemories;
  std::function<void(const StoredSession&, int side)> loadOtherSessionMemories;
  // The side product's controller name ("KC120" cannot change its count).
  std::function<std::string(int side)> controllerName;
  std::array<QColor, 2> sideColors{QColor(0, 0, 200), QColor(200, 0, 0)};
  std::function<void(int side)> applySideSkin;
  // Kept by the caller across openings.
  std::array<bool, 2>* extraProgramActive = nullptr;
  // An error box; the program's message box when empty.
  std::function<void(const std::string&)> showError;
};

struct MemoriesRequest {
  bool bothSides = false;        // start with both sides chosen
  bool factoryDefaults = false;  // start on the restore page with the defaults
};

struct MemoriesResult {
  bool cancelled = true;
  bool appliedBoth = false;
  bool appliedOther = false;
  int applyKind = 0;  // page applied (0 active, 1 copy, 2 restore) + 1 when an option changed
};

class TManageMemsFrm : public QDialog {
 public:
  TManageMemsFrm(MemoriesContext& context, MemoriesRequest request, QWidget* parent = nullptr);
  ~TManageMemsFrm() override;

  MemoriesResult Result() const { return result_; }

  // Handlers (public so that tests drive them as the controls would).
  void FormShow();
  void pg_ctrlChange();
  void rg_sidesClick();
  void rg_memsClick();
  void cb_atcClick();
  void cb_APClick();
  void btn_fromto_Click();
  void rb_copyClick();
  void cb_cClick();
  void btn_readClick();
  void btn_dbClick();
  void btn_defaultsClick();
  void cb_resClick(QCheckBox* box);
  void lu_sessionCloseUp();
  void btn_applyClick();
  void btn_cancelncloseClick();

  // Entries of the two radio groups: -1 none.
  int SideIndex() const;
  int MemsIndex() const;
  void SetMemsIndex(int index);
  void SetSideIndex(int index);
  bool CopyPageVisible() const;
  bool RestorePageVisible() const;
  void OpenPage(int page);

  // The apply operations.
  void ApplyActiveMemories();
  void RestoreMemories();
  // False, with a message, when the chosen session cannot be loaded.
  bool LoadSessionForRestore();
  void ProgramMemoryIfFitting(int memory, bool showWait);

 private:
  void BuildControls();
  void FormCreate();
  void FillMems(int count, int select);
  int MemsCount() const;
  // The side the count and options work on; 2 for both.
  int ChosenSide() const;
  bool BothChosen() const;
  int Field(int side, int field) const;
  int& FieldRef(int side, int field);
  bool FormCode1to59(int side) const;
  bool DeviceMemoryInUse(int side, int memory) const;
  void FillSessionList();
  void UpdateApplyForOneSide(int side);
  void SetProgAll(bool enabled, bool checked);
  void UpdateRestoreBoxes(int source);
  void SetApply(bool enabled);
  bool RestoreSourceAvailable() const;
  bool SessionChosen() const;
  void ShowError(const std::string& text);
  void ApplyPage(int page, int current, const std::function<void(const std::function<void(int)>&)>& sides,
                 const std::function<void(int, const std::function<void()>&)>& onSide);

  MemoriesContext& c_;
  FittingState& s_;
  MemoriesRequest request_;
  MemoriesResult result_;

 public:
  QTabWidget* pg_ctrl = nullptr;
  QWidget *tb0 = nullptr, *tb_copy = nullptr, *tb_restore = nullptr;
  QGroupBox *rg_sides = nullptr, *rg_mems = nullptr;
  QButtonGroup *sidesGroup = nullptr, *memsGroup = nullptr;
  QCheckBox *cb_atc = nullptr, *cb_AP = nullptr, *cb_progall = nullptr;
  QRadioButton *btn_from_R = nullptr, *btn_from_L = nullptr, *btn_to_R = nullptr, *btn_to_L = nullptr;
  std::array<QRadioButton*, 5> FromButtons{};
  std::array<QCheckBox*, 5> ToBoxes{};
  QRadioButton *btn_read = nullptr, *btn_db = nullptr, *btn_defaults = nullptr;
  QComboBox* lu_session = nullptr;
  QCheckBox* cb_resa = nullptr;
  std::array<QCheckBox*, 5> RestoreBoxes{};
  QPushButton *btn_applynclose = nullptr, *btn_cancelnclose = nullptr;

 private:
  std::vector<int> sideEntries_;  // side of each rg_sides entry (2 both)
  std::vector<StoredSession> sessions_;
  bool rightListed_ = false;
  int optionsChanged_ = 0;
  int atcChoice_ = 0, apChoice_ = 0;
  bool sessionsListed_ = false;
  bool creating_ = false, showing_ = false;
  int copyFromSide_ = 0, copyToSide_ = 0;
  bool restorePageAllowed_ = false, copyPageAllowed_ = false;
  int restoreSource_ = -1;
};

// The current client's stored sessions from the data module's session rows,
// and the loading of one of them through the session storage.
void BindStoredSessions(MemoriesContext& context, store::Tdm& dm, SessionStorage& storage,
                        std::function<std::string(double)> dateText = {});

// What the fitting screen hands the window.
struct MemoriesServices {
  FittingState* state = nullptr;
  device::DeviceLink* link = nullptr;
  work::PanelSupport* panels = nullptr;
  // The client's sessions; without them the window offers no other session.
  store::Tdm* dm = nullptr;
  SessionStorage* sessions = nullptr;
  // The device worker (RunOnWorker); empty: device calls run on this thread.
  DeviceWorkEngine::RunDeviceWork runDeviceWork;
  std::function<std::string(int id)> label;
  std::function<std::string(int side)> controllerName;
  std::array<QColor, 2> sideColors{QColor(0, 0, 200), QColor(200, 0, 0)};
  std::function<void(int side)> applySideSkin;
  std::array<bool, 2>* extraProgramActive = nullptr;
};

// The fitting screen's entry: the window for the current side, with
// UpdatingControls held while it opens, and what was applied.
MemoriesResult ManageMemories(MemoriesServices& services, MemoriesRequest request,
                              const std::function<void(TManageMemsFrm&)>& run = {});

// Opens the window for the current side, modally, and returns what was
// applied. `run` shows it (exec by default; tests drive it instead).
MemoriesResult ShowMemoryManager(MemoriesContext& context, MemoriesRequest request,
                                 const std::function<void(TManageMemsFrm&)>& run = {});

}  // namespace fitting::memories
