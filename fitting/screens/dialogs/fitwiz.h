// The fitting wizard: a tree of complaints and situations from the wizard
// tables; applying an entry changes the side's targets by the entry's
// corrections, refits the side and applies the entry's parameter rows, each
// apply an undo step; cancel puts the memory back as it was at opening.
#pragma once

#include <QDialog>
#include <array>

#include "fitting_state.h"

class QLabel;
class QPushButton;
class QStyleOptionViewItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace fitting::screens {

class TFittingFrm;

// The codes of an entry; a level the entry does not have is -1.
struct TNodeData {
  int cat = -1, item = -1, detail = -1;
};

class Tfitwiz : public QDialog {
 public:
  Tfitwiz(TFittingFrm& screen, QWidget* owner);

  void FormCreate();
  void FormShow();
  void tv_Click();
  // A selected row is drawn in the side's fill colour.
  void tv_CustomDrawItem(QStyleOptionViewItem& option) const;
  void btn_applyClick();
  void btn_undoClick();
  void btn_cancelClick();
  void btn_closeClick() { reject(); }
  void btn_expandClick();
  void btn_collapseClick();
  void FilterEntryParams();

  // The entry of a tree item; null for an inner node.
  const TNodeData* DataOf(const QTreeWidgetItem* item) const;
  // Selects the item of that entry; false without one.
  bool SelectEntry(int cat, int item, int detail);

  QLabel* lbl_top = nullptr;
  QTreeWidget* tv_ = nullptr;
  QPushButton *btn_expand = nullptr, *btn_collapse = nullptr, *btn_apply = nullptr, *btn_undo = nullptr,
              *btn_cancel = nullptr, *btn_close = nullptr;
  std::array<int, kSides> StartUndoPosition{};
  std::array<bool, kSides> StartViewSet2{};
  // The working values of each side's memory at opening.
  std::array<std::array<ParamRow, kMemories>, kSides> WizardSavedParams{};

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool HasRows(const TNodeData& d);
  int CurrentUndoPosition(int side) const;

  TFittingFrm& screen_;
  FittingState& s_;
  std::vector<TNodeData> data_;
};

}  // namespace fitting::screens
