/*
 * Shows a report in a preview window and prints it on request. The preview widget asks for its
 * pages through paintRequested, and PrintReport answers from the model held here; the print button
 * sends the same model to a separate printer chosen in the host's dialog, then closes the window.
 * An event filter on the top bar and the page view turns mouse moves into button updates and wheel
 * turns into fixed scroll steps. The host is reached only through optional callbacks, and its
 * closed callback runs once.
 */
#include "report_preview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QIcon>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "report_painter.h"

namespace fitting::report {

namespace {

constexpr int kTopBarHeight = 38;
constexpr int kWheelStep = 10;
constexpr int kMessageNoPrinter = 9;

QToolButton* ToolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setIcon(parent->style()->standardIcon(icon));
  b->setIconSize(QSize(22, 22));
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

// Sets the copies back to 1 before asking, and leaves the user's choices in the caller's printer.
// False means the dialog was cancelled.
bool RunPrintDialog(QPrinter& printer, QWidget* owner) {
  printer.setCopyCount(1);
  QPrintDialog dialog(&printer, owner);
  return dialog.exec() == QDialog::Accepted;
}

bool HasPrinter() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

Tpreviewer::Tpreviewer(ReportModel model, PreviewHost host, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      model_(std::move(model)),
      host_(std::move(host)),
      printer_(std::make_unique<QPrinter>(QPrinter::ScreenResolution)) {
  setObjectName(QStringLiteral("Tpreviewer"));
  setWindowTitle(QGuiApplication::applicationDisplayName());
  // The window deletes itself once closed, so it must be created with new and its pointer not used
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(984, 664);
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().topLeft());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnl_top = new QFrame(this);
  pnl_top->setObjectName(QStringLiteral("pnl_top"));
  pnl_top->setFixedHeight(kTopBarHeight);
  // Without tracking, Qt reports moves only while a button is held, and the navigation buttons
  // would not be refreshed by hovering.
  pnl_top->setMouseTracking(true);
  pnl_top->installEventFilter(this);
  auto* bar = new QHBoxLayout(pnl_top);
  bar->setContentsMargins(6, 2, 6, 2);
  btn_prior = ToolButton(pnl_top, "btn_prior", QStyle::SP_ArrowLeft, tr("Previous page"));
  btn_print = ToolButton(pnl_top, "btn_print", QStyle::SP_FileDialogDetailedView, tr("Print"));
  btn_print->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), btn_print->icon()));
  btn_next = ToolButton(pnl_top, "btn_next", QStyle::SP_ArrowRight, tr("Next page"));
  btn_prior->setEnabled(false);
  bar->addWidget(btn_prior);
  bar->addStretch();
  bar->addWidget(btn_print);
  bar->addWidget(btn_next);
  layout->addWidget(pnl_top);

  printer_->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  qr_preview = new QPrintPreviewWidget(printer_.get(), this);
  qr_preview->setObjectName(QStringLiteral("qr_preview"));
  qr_preview->setStyleSheet(QStringLiteral("background: silver;"));
  layout->addWidget(qr_preview);
  // Connected before updatePreview below, which emits this signal to get its pages. The same
  // routine paints preview and paper, so the two share one layout.
  connect(qr_preview, &QPrintPreviewWidget::paintRequested, this,
          [this](QPrinter* printer) { PrintReport(model_, *printer); });
  // The preview widget keeps its pages in an inner graphics view. Mouse and wheel events arrive at
  // that view's viewport, so the filter goes there and not on qr_preview.
  if (auto* view = qr_preview->findChild<QGraphicsView*>()) {
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
  }
  qr_preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
  qr_preview->setZoomFactor(1.0);
  qr_preview->updatePreview();
  qr_preview->setCurrentPage(1);
  MoveCount = 1;

  connect(btn_prior, &QToolButton::clicked, this, &Tpreviewer::btn_priorClick);
  connect(btn_next, &QToolButton::clicked, this, &Tpreviewer::btn_nextClick);
  connect(btn_print, &QToolButton::clicked, this, &Tpreviewer::btn_printClick);
}

// Child widgets are normally deleted in the base destructor, after the members, so printer_ would
// be gone while the view still pointed to it. Deleting the view by hand reverses that order.
Tpreviewer::~Tpreviewer() {
  // The page view holds the printer; it goes first.
  delete qr_preview;
  qr_preview = nullptr;
}

int Tpreviewer::PageCount() const { return qr_preview ? qr_preview->pageCount() : 0; }
int Tpreviewer::CurrentPage() const { return qr_preview ? qr_preview->currentPage() : 0; }

// On page 2 of 3 both buttons work; on a single page neither does.
void Tpreviewer::UpdateNavButtons() {
  if (!qr_preview) return;
  const int p = PageCount();
  const int n = CurrentPage();
  btn_prior->setEnabled(p > 1 && n > 1);
  btn_next->setEnabled(p > 1 && n < p);
}

void Tpreviewer::btn_priorClick() {
  if (CurrentPage() > 1) qr_preview->setCurrentPage(CurrentPage() - 1);
  UpdateNavButtons();
}

void Tpreviewer::btn_nextClick() {
  if (CurrentPage() < PageCount()) qr_preview->setCurrentPage(CurrentPage() + 1);
  UpdateNavButtons();
}

void Tpreviewer::btn_printClick() {
  // This window stays on top of others and would cover the print dialog.
  hide();
  // A fresh high-resolution printer takes the job, so the choices made in the dialog do not touch
  // the screen-resolution one behind the preview.
  QPrinter target(QPrinter::HighResolution);
  // A missing callback or a cancelled dialog prints nothing, but the window still closes. Output
  // to a file needs no installed printer, hence the file name test before HasPrinter.
  if (host_.printDialog && host_.printDialog(target, host_.owner)) {
    // Paper asked for, and no printer to put it on.
    if (target.outputFileName().isEmpty() && !HasPrinter()) {
      if (host_.inform) host_.inform(kMessageNoPrinter);
    } else if (!PrintReport(model_, target)) {
      if (host_.error) host_.error(tr("The report could not be printed on \"%1\".").arg(target.printerName()));
    }
  }
  QCoreApplication::processEvents();
  // Keep this last, as closing makes the window due for deletion.
  close();
}

void Tpreviewer::qr_previewMouseMove() {
  qr_preview->setFocus();
  pnl_topMouseMove();
}

// Refreshes the buttons on the first four moves after a show, then stops: MoveCount is 0, 1, 2 and
// 3 on those moves, and 3 sets ButtonsSettled. Later changes of page by the buttons refresh them
// directly.
void Tpreviewer::pnl_topMouseMove() {
  if (ButtonsSettled) return;
  UpdateNavButtons();
  if (MoveCount > 2) ButtonsSettled = true;
  ++MoveCount;
}

int Tpreviewer::ScrollPosition() const {
  const auto* view = qr_preview ? qr_preview->findChild<QGraphicsView*>() : nullptr;
  return view ? view->verticalScrollBar()->value() : 0;
}

// The scroll bar clamps the value to its range, so a step past either end stops there.
void Tpreviewer::Scroll(int pixels) {
  if (auto* view = qr_preview->findChild<QGraphicsView*>())
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + pixels);
}

void Tpreviewer::qr_previewMouseWheelDown() { Scroll(kWheelStep); }
void Tpreviewer::qr_previewMouseWheelUp() { Scroll(-kWheelStep); }

// Restarts the count of moves, so the buttons are refreshed again each time the window is shown.
void Tpreviewer::showEvent(QShowEvent* event) {
  ButtonsSettled = false;
  MoveCount = 0;
  QDialog::showEvent(event);
}

// Closing can pass through both closeEvent and done, since QDialog's own close handling may call
// reject. The flag is set before the callback, so a callback that closes the window again is not
// told twice.
void Tpreviewer::TellClosed() {
  if (closedTold_) return;
  closedTold_ = true;
  if (host_.closed) host_.closed();
}

void Tpreviewer::closeEvent(QCloseEvent* event) {
  TellClosed();
  QDialog::closeEvent(event);
}

void Tpreviewer::done(int result) {
  TellClosed();
  QDialog::done(result);
}

bool Tpreviewer::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on two objects only, so whatever is not the top bar is the page view.
  const bool onTop = watched == pnl_top;
  switch (event->type()) {
    case QEvent::MouseMove:
      if (onTop)
        pnl_topMouseMove();
      else
        qr_previewMouseMove();
      break;
    case QEvent::MouseButtonPress: qr_previewClick(); break;
    case QEvent::Wheel:
      if (!onTop) {
        // Exactly one step per event, whatever the view would scroll.
        if (static_cast<QWheelEvent*>(event)->angleDelta().y() < 0)
          qr_previewMouseWheelDown();
        else
          qr_previewMouseWheelUp();
        // Consumes the event, or the view would add its own scrolling to the 10 pixels. Other
        // events go on to their widget.
        return true;
      }
      break;
    default: break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace fitting::report
