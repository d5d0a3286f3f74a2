// The main window's print command: builds the report of the current session
// and opens its preview, from which the user prints or saves a PDF file.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "report_model.h"
#include "report_preview.h"

namespace fitting::report {

struct PrintCommandHost {
  ReportSources sources;
  PreviewHost preview;  // its `closed` is the command's own
  // The wait window is shown.
  std::function<bool()> waitShown;
};

class ReportPrintCommand {
 public:
  explicit ReportPrintCommand(PrintCommandHost host) : host_(std::move(host)) {}
  ~ReportPrintCommand();

  // Nothing while a preview is open. Without a memory in use on either side:
  // message 2025. A report that cannot be built is told and opens nothing.
  void btn_printClick();

  // The preview-open mark.
  bool PreviewOpen() const { return !preview_.isNull(); }
  Tpreviewer* Preview() const { return preview_.data(); }
  PrintCommandHost& Host() { return host_; }

 private:
  PrintCommandHost host_;
  QPointer<Tpreviewer> preview_;
};

}  // namespace fitting::report
