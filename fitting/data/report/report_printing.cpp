/*
 * Runs the print command in one pass: it refuses while the wait window or a preview is up,
 * completes the value texts and side products, looks for a memory in use, builds the model and
 * shows it. A failed check or build returns before a window exists. The command keeps only a
 * QPointer to the window and learns of its closing through the wrapped `closed` callback.
 */
#include "report_printing.h"

#include <QCoreApplication>

#include <stdexcept>

#include "busy_cursor.h"
#include "toolkit_call.h"

namespace fitting::report {

namespace {
constexpr int kMessageNoMemoryInUse = 2025;
}  // namespace

// The window's `closed` callback captures `this`, so a preview that is still open must not outlive
// the command.
ReportPrintCommand::~ReportPrintCommand() {
  if (preview_) delete preview_.data();
}

void ReportPrintCommand::btn_printClick() {
  if (host_.waitShown && host_.waitShown()) return;
  if (PreviewOpen()) return;
  FittingState& st = host_.sources.st;
  if (st.Texts.IntParamValueTexts[0].empty() || st.Texts.ExtParamValueTexts[0].empty())
    SizeValueTexts(st.Texts, kReportIntTextEntries, kReportExtTextEntries);
  for (int side = 0; side < kSides; ++side)
    if (st.SessionImage.DeviceCodes[side][2] != 0 && !st.SideProducts[side] && host_.sources.doSimStuff)
      host_.sources.doSimStuff(side);
  // The first memory (index 0) decides whether there is anything to report.
  if (!st.MemoryInUse(0, 0, true, true) && !st.MemoryInUse(1, 0, true, true)) {
    if (host_.preview.inform) host_.preview.inform(kMessageNoMemoryInUse);
    return;
  }

  ReportModel model;
  QString failure;
  {
    // Lives only in this block, so it is gone before the error callback runs.
    BusyCursor busy;
    try {
      model = BuildReport(host_.sources);
    } catch (const ToolkitError& e) {
      failure = QCoreApplication::translate("Report",
                                            "The report could not be prepared: the device library reported "
                                            "an error (%1).")
                    .arg(e.text().empty() ? QString::number(static_cast<unsigned>(e.hr()), 16)
                                          : QString::fromStdString(e.text()));
    } catch (const std::exception& e) {
      failure = QCoreApplication::translate("Report", "The report could not be prepared: %1.")
                    .arg(QString::fromStdString(e.what()));
    }
  }
  if (!failure.isEmpty()) {
    if (host_.preview.error) host_.preview.error(failure);
    return;
  }

  PreviewHost preview = host_.preview;
  // The mark is cleared before the host is told, so a host that asks PreviewOpen() in its callback
  // gets false.
  preview.closed = [this, told = host_.preview.closed] {
    preview_.clear();
    if (told) told();
  };
  preview_ = new Tpreviewer(std::move(model), std::move(preview));
  preview_->show();
  QCoreApplication::processEvents();
}

}  // namespace fitting::report
