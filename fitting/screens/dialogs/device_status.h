// The device status window after a read: per side what was found, whether it
// uses the connected processor, a simulated one or none, and for a connected
// side a quick fit (patient type, memories, a program per memory). It writes
// its choice into the fitting state as it closes; the read acts on it then.
#pragma once

#include <QDialog>

#include <array>
#include <functional>

#include "fitting_state.h"
#include "ui/device_sinks.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace fitting::store {
class Tdm;
}
namespace fitting::texts {
class Texts;
}

namespace fitting::screens {

struct DeviceStatusContext {
  FittingState& state;
  texts::Texts& texts;
  store::Tdm& dm;
  // 99 when read-both started the read: counsel then shows the fit picture.
  int afterReadChoice = 0;
  // The question for a side without an audiogram; true goes on with the quick fit.
  std::function<bool(int side)> confirmMissingAudiogram{};
  // Half a second after the window shows, the read's wait indicator goes.
  std::function<void()> hideWaitIndicator{};
  // Message boxes (message 103); the program's message box when empty.
  std::function<void(int id)> warn{};
  // The name of an item (1 model, 2 technology, 3 circuit); the data module's when empty.
  std::function<std::string(int type, int id)> itemName{};
};

class Tfrm_DevStat : public QDialog {
 public:
  Tfrm_DevStat(DeviceStatusContext context, QWidget* owner = nullptr);

  // The per-side controls; left side 0, right side 1.
  struct Side {
    QFrame* pnl = nullptr;
    QLabel *circ = nullptr, *mod = nullptr, *details = nullptr, *img = nullptr;
    QRadioButton *dev = nullptr, *sim = nullptr, *none = nullptr;
    QGroupBox* prog = nullptr;
    QRadioButton *qf = nullptr, *man = nullptr;
    QGroupBox* ptype = nullptr;
    QRadioButton *adult = nullptr, *ped = nullptr, *demo = nullptr;
    QCheckBox* fm = nullptr;
    QGroupBox* mems = nullptr;
    std::array<QRadioButton*, 4> memItems{};
    std::array<QComboBox*, 4> lists{};
  };
  const Side& Controls(int side) const { return sides_[side]; }

  // The choice, complete once the window has closed.
  const ui::DeviceStatusResult& Result() const { return result_; }
  // The picture id each side shows (84 device, 99 simulated, 83 none; 0 none yet).
  int ShownPicture(int side) const { return shownPicture_[side]; }

  // Handlers, as the controls run them.
  void btn_OKFitClick();
  void btn_OKCounselClick();
  void btn_RetryClick();
  void rb_DevClick(int side);
  void rb_NoneClick(int side);
  void lbl_DetailsClick(int side);
  void rg_progClick(int side, QRadioButton* sender);
  void rg_ptypeClick(int side);
  void rg_memsClick(int side);
  void UpdateProgramHint(QComboBox* list);
  void cb_binfitClick();
  void cb_prevuserClick();
  void cb_SSDClick();

  QPushButton *btn_OKFit = nullptr, *btn_OKCounsel = nullptr, *btn_Retry = nullptr;
  QWidget* pnl_top = nullptr;
  QCheckBox *cb_binfit = nullptr, *cb_prevuser = nullptr, *cb_SSD = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape closes nothing: only the three buttons do.
  void reject() override {}
  void done(int result) override;

 private:
  void BuildSide(int side);
  void SetUpSide(int side);
  void ShowOptionPicture(int side, int kind);
  void UpdateFitButton();
  int MemoryItem(int side) const;
  void FormClose();
  std::string ItemName(int type, int id);

  DeviceStatusContext c_;
  FittingState& s_;
  std::array<Side, 2> sides_;
  std::array<int, 2> savedMemoryCount_{};
  std::array<bool, 2> startedManual_{};
  std::array<int, 2> shownPicture_{};
  bool shownOnce_ = false;
  bool closing_ = false;
  ui::DeviceStatusResult result_;
};

// The status window as the device link asks for it: shown modally on the GUI
// thread; tests put their own runner in place of the modal loop.
using DeviceStatusRunner = std::function<void(Tfrm_DevStat& window)>;
void SetDeviceStatusRunner(DeviceStatusRunner runner);

class DeviceStatusPrompt : public ui::IDeviceStatusPrompt {
 public:
  // `context` makes the window's context for each read; `chosen` receives the
  // window's AfterReadChoice.
  DeviceStatusPrompt(std::function<DeviceStatusContext()> context, std::function<void(int)> chosen, QWidget* owner)
      : context_(std::move(context)), chosen_(std::move(chosen)), owner_(owner) {}
  ui::DeviceStatusResult Run(const std::array<int32_t, 2>& sideStates) override;

 private:
  std::function<DeviceStatusContext()> context_;
  std::function<void(int)> chosen_;
  QWidget* owner_;
};

}  // namespace fitting::screens
