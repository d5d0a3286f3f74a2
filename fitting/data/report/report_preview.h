// The report preview: a top bar with prior, print and next above the page
// view. Printing hides the window, asks for a printer and closes it.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

#include "report_model.h"

class QFrame;
class QPrinter;
class QPrintPreviewWidget;
class QToolButton;

namespace fitting::report {

// Asks the user for a printer (or a PDF file) and sets it up; true to print.
using PrintDialog = std::function<bool(QPrinter& printer, QWidget* owner)>;
// The platform's print dialog, one copy.
bool RunPrintDialog(QPrinter& printer, QWidget* owner);
// Whether the system knows a printer.
bool HasPrinter();

struct PreviewHost {
  PrintDialog printDialog = RunPrintDialog;
  QWidget* owner = nullptr;  // the main window, owner of the print dialog
  // A message of the message table (information, OK), and a plain error text.
  std::function<void(int messageId)> inform;
  std::function<void(const QString&)> error;
  // Told when the window closes: clears the preview-open mark.
  std::function<void()> closed;
};

class Tpreviewer : public QDialog {
 public:
  Tpreviewer(ReportModel model, PreviewHost host, QWidget* parent = nullptr);
  ~Tpreviewer() override;

  QPrintPreviewWidget* qr_preview = nullptr;
  QFrame* pnl_top = nullptr;
  QToolButton* btn_prior = nullptr;
  QToolButton* btn_print = nullptr;
  QToolButton* btn_next = nullptr;
  bool ButtonsSettled = false;
  uint16_t MoveCount = 0;

  int PageCount() const;
  int CurrentPage() const;
  void UpdateNavButtons();
  void btn_priorClick();
  void btn_nextClick();
  void btn_printClick();
  void qr_previewClick() { UpdateNavButtons(); }
  void qr_previewMouseMove();
  void pnl_topMouseMove();
  void qr_previewMouseWheelDown();
  void qr_previewMouseWheelUp();
  // The page view's vertical scroll position in pixels.
  int ScrollPosition() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Scroll(int pixels);
  void TellClosed();
  ReportModel model_;
  PreviewHost host_;
  std::unique_ptr<QPrinter> printer_;
  bool closedTold_ = false;
};

}  // namespace fitting::report
