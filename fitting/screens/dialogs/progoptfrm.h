// The options dialog: the programming interface, programming every memory,
// and linked memory changes.
#pragma once

#include <QDialog>

#include <functional>

#include "startup/settings.h"
#include "texts/texts.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace fitting::screens {

struct OptionsContext {
  ProgrammerSettings* settings = nullptr;
  bool switch5 = false;  // NOAHlink is offered
  // Tries the interface of a kind at once; true when it opened.
  std::function<bool(int kind)> connectProgrammer;
  // Leaves simulation mode in the main window.
  std::function<void()> endSimulation;
};

class Tprogoptfrm : public QDialog {
 public:
  Tprogoptfrm(texts::Texts& texts, OptionsContext context, QWidget* owner);
  void OKBtnClick();
  // The entry of each interface, in list order, with the kind it stands for.
  std::vector<std::pair<QRadioButton*, int>> Entries() const { return entries_; }

 private:
  texts::Texts& texts_;
  OptionsContext context_;
  QGroupBox* rg_progopt_;
  QCheckBox* cb_progall_;
  QCheckBox* cb_link_mem_switching_;
  std::vector<std::pair<QRadioButton*, int>> entries_;
};

}  // namespace fitting::screens
