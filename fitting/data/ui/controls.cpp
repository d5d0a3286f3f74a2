#include "ui/controls.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace fitting::ui {

QTreeWidgetItem* FindTreeNode(QTreeWidget* tree, const QString& text, bool makeVisible) {
  if (!tree) return nullptr;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    if ((*it)->text(0).compare(text, Qt::CaseInsensitive) == 0) {
      if (makeVisible) tree->scrollToItem(*it);
      return *it;
    }
  }
  return nullptr;
}

QRadioButton* GetGroupRadioButton(int index, QGroupBox* group) {
  if (!group || index < 0) return nullptr;
  const auto buttons = group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
  return index < buttons.size() ? buttons[index] : nullptr;
}

}  // namespace fitting::ui
