/*
 * Lets the user pick a programmer kind and two memory options, and writes them to the settings
 * that the context points to. The constructor builds the controls from those settings and pairs
 * each radio button with its kind in entries_. The OK handler reads the pairs back, tries to
 * connect a newly chosen programmer, then stores the settings and closes. Settings change only in
 * that handler, so the pointer must stay valid while the dialog is open.
 */
#include "dialogs/progoptfrm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/message_box.h"

namespace fitting::screens {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

Tprogoptfrm::Tprogoptfrm(texts::Texts& texts, OptionsContext context, QWidget* owner)
    : QDialog(owner), texts_(texts), context_(std::move(context)) {
  setObjectName("progoptfrm");
  setWindowTitle(Q(texts_.GetLabelText(472)));
  rg_progopt_ = new QGroupBox(Q(texts_.GetLabelText(473)), this);
  rg_progopt_->setObjectName("rg_progopt");
  rg_progopt_->setGeometry(72, 8, 265, 137);
  auto* column = new QVBoxLayout(rg_progopt_);
  std::vector<int> kinds = {1, 2};
  if (context_.switch5) kinds.push_back(3);
  kinds.insert(kinds.end(), {5, 6});
  // Captions sit at label 473 plus the kind, so kind 5 shows label 478. Kind 4 gets no entry.
  for (int kind : kinds) {
    auto* b = new QRadioButton(Q(texts_.GetLabelText(473 + kind)), rg_progopt_);
    b->setObjectName("rb_kind" + QString::number(kind));
    if (kind == 5) b->setToolTip(Q(texts_.GetMessageText(4780)));
    column->addWidget(b);
    entries_.emplace_back(b, kind);
  }
  // The stored kind's caption picks the entry; a kind without one, the fourth.
  const QString wanted = Q(texts_.GetLabelText(473 + context_.settings->programmerKind));
  QRadioButton* chosen = nullptr;
  for (auto [b, kind] : entries_)
    if (!chosen && b->text() == wanted) chosen = b;
  (chosen ? chosen : entries_[3].first)->setChecked(true);

  const int left = 72;
  cb_progall_ = new QCheckBox(Q(texts_.GetLabelText(480)), this);
  cb_progall_->setObjectName("cb_progall");
  cb_progall_->setToolTip(Q(texts_.GetMessageText(1502)));
  // QRect::bottom() is top plus height minus one: the group ends at 144, so this box starts at
  // 154.
  cb_progall_->setGeometry(left, rg_progopt_->geometry().bottom() + 10, 265, 20);
  cb_link_mem_switching_ = new QCheckBox(Q(texts_.GetLabelText(96)), this);
  cb_link_mem_switching_->setObjectName("cb_link_mem_switching");
  cb_link_mem_switching_->setGeometry(left, cb_progall_->geometry().bottom() + 10, 265, 32);
  auto* ok = new QPushButton(Q(texts_.GetLabelText(60)), this);
  ok->setObjectName("OKBtn");
  ok->setGeometry(left, cb_link_mem_switching_->geometry().bottom() + 10, 75, 25);
  auto* cancel = new QPushButton(Q(texts_.GetLabelText(67)), this);
  cancel->setObjectName("CancelBtn");
  cancel->setGeometry(left + 190, ok->y(), 75, 25);
  setFixedSize(410, ok->geometry().bottom() + 10 + 26);
  // Shown only when the setting is already on; a hidden box stays unchecked, so OK keeps the
  // setting off.
  cb_progall_->setVisible(context_.settings->programAllMemories);
  cb_progall_->setChecked(context_.settings->programAllMemories);
  cb_link_mem_switching_->setChecked(context_.settings->linkMemorySelection);
  connect(ok, &QPushButton::clicked, this, &Tprogoptfrm::OKBtnClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tprogoptfrm::OKBtnClick() {
  ProgrammerSettings& s = *context_.settings;
  if (context_.endSimulation) context_.endSimulation();
  s.linkMemorySelection = cb_link_mem_switching_->isChecked();
  // Each entry carries its kind, so equal captions cannot pick the wrong one.
  int chosen = s.programmerKind;
  for (auto [b, kind] : entries_)
    if (b->isChecked()) chosen = kind;
  if (chosen != s.programmerKind) {
    s.programmerKind = chosen;
    if (chosen < 6) {
      // A missing connectProgrammer callback counts as a failed connection.
      const bool opened = context_.connectProgrammer && context_.connectProgrammer(chosen);
      if (!opened) {
        const int answer = ui::MessDlg(Q(texts_.GetMessageText(32)), ui::DialogType::Confirmation, ui::mbYesNo);
        // Both answers leave kind 6 set. No keeps the dialog open with nothing stored, and the
        // radio button still differs from 6, so another OK tries the connection again. Yes goes on
        // to store kind 6.
        s.programmerKind = 6;
        if (answer == ui::mrNo) return;
      }
    }
  }
  s.programAllMemories = cb_progall_->isChecked();
  // A failed store only shows a message; the dialog still accepts and the new values stay in
  // memory.
  if (!StoreProgrammerSettings(s)) ui::MessDlg("Error in Opening Created Key", ui::DialogType::Error, ui::mbOK);
  accept();
}

}  // namespace fitting::screens
