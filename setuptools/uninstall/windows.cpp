/*
 * Shows the uninstaller's main window and, while files and folders go, a small status window. Bind
 * puts lambdas into the UninstallMachine, so the run reaches the windows without knowing Qt. The
 * status window is made by the first status text, reused by later ones and deleted on hiding.
 */
#include "windows.h"

#include <QApplication>
#include <QMessageBox>
#include <QVBoxLayout>

namespace setuptools {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TFrmInfo::TFrmInfo() {
  setObjectName("FrmInfo");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  layout->addWidget(Label1);
  layout->addWidget(ProgressBar1);
}

TfrmMain::TfrmMain(const UninstallTexts& texts) {
  setObjectName("frmMain");
  setWindowFlag(Qt::FramelessWindowHint);
  setWindowTitle(Q(texts.titlebar));
  setAutoFillBackground(true);
  QPalette p = palette();
  // ObjectMode measures the gradient from 0 to 1 over the widget, so it fits any window size.
  QLinearGradient picture(0, 0, 0, 1);
  picture.setCoordinateMode(QGradient::ObjectMode);
  picture.setColorAt(0, QColor(0x1d, 0x3a, 0x5f));
  picture.setColorAt(1, QColor(0x6c, 0x9b, 0xc7));
  p.setBrush(QPalette::Window, picture);
  p.setColor(QPalette::WindowText, Qt::white);
  setPalette(p);
  auto* layout = new QVBoxLayout(this);
  lbltop = new QLabel(Q(texts.upperright), this);
  lbltop->setObjectName("lbltop");
  lbltop->setAlignment(Qt::AlignRight | Qt::AlignTop);
  QFont big = lbltop->font();
  big.setPointSize(big.pointSize() * 2);
  lbltop->setFont(big);
  lblbot = new QLabel(Q(texts.lowerleft), this);
  lblbot->setObjectName("lblbot");
  lblbot->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  layout->addWidget(lbltop);
  layout->addStretch();
  layout->addWidget(lblbot);
}

void TfrmMain::ShowUninstallStatus(const QString& text) {
  if (!info_) info_ = new TFrmInfo;
  info_->Label1->setText(text);
  info_->show();
  // The run holds the thread, so without this the new text would not be painted.
  QApplication::processEvents();
}

void TfrmMain::HideUninstallStatus() {
  if (!info_) return;
  info_->hide();
  delete info_;
  info_ = nullptr;
}

// Ignored while no status is shown. A maximum of 0 makes Qt show a busy bar.
void TfrmMain::SetGauge(int max, int at) {
  if (!info_) return;
  info_->ProgressBar1->setRange(0, max);
  info_->ProgressBar1->setValue(at);
}

// The lambdas keep this pointer, so the window must outlive their use.
void TfrmMain::Bind(UninstallMachine& m) {
  m.confirm = [this](const std::string& question) {
    return QMessageBox::question(this, windowTitle(), Q(question), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  m.message = [this](const std::string& text, bool error) {
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, windowTitle(), Q(text), QMessageBox::Ok,
                    this);
    // Takes back an override cursor so that it doesn't cover the message box.
    QApplication::restoreOverrideCursor();
    box.exec();
  };
  m.showStatus = [this](const std::string& text) { ShowUninstallStatus(Q(text)); };
  m.hideStatus = [this] { HideUninstallStatus(); };
  m.gauge = [this](int max, int at) { SetGauge(max, at); };
}

}  // namespace setuptools
