// The main window's device commands. Each runs its device work as one job of
// the device worker, so the window keeps painting and every other command
// returns at once until the job has ended.
#include <QApplication>

#include "mainwindow/mainfrm.h"
#include "ui/message_box.h"

namespace fitting::screens {

namespace {

QString ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace

bool TMainFrm::StartDeviceJob(std::function<void()> job, std::function<void()> then) {
  if (worker_->Busy()) return false;
  waitIndicator_->ShowWaitIndicator();
  waitIndicator_->BusyCursor(true);
  return worker_->Start(std::move(job), [this, then = std::move(then)](std::exception_ptr error) {
    waitIndicator_->HideWaitIndicator();
    waitIndicator_->BusyCursor(false);
    if (error) {
      ui::MessDlg(ErrorText(error), ui::DialogType::Error, ui::mbOK);
      return;
    }
    if (then) then();
  });
}

bool TMainFrm::DeviceBusy() const {
  return worker_->Busy() || (waitIndicator_ && waitIndicator_->WaitIndicatorShown());
}

}  // namespace fitting::screens
