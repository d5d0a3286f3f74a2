// The uninstaller's windows: the main window covering the screen and the
// status window shown while files and folders go.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include "uninstall.h"

namespace setuptools {

class TFrmInfo : public QDialog {
 public:
  TFrmInfo();
  QLabel* Label1;
  QProgressBar* ProgressBar1;
};

class TfrmMain : public QWidget {
 public:
  explicit TfrmMain(const UninstallTexts& texts);
  QLabel* lbltop;
  QLabel* lblbot;
  TFrmInfo* Info() const { return info_; }

  void ShowUninstallStatus(const QString& text);
  void HideUninstallStatus();
  void SetGauge(int max, int at);

  // Binds the machine's windows to this one: questions, messages, status.
  void Bind(UninstallMachine& machine);

 private:
  TFrmInfo* info_ = nullptr;
};

}  // namespace setuptools
