// Lookups on standard controls that many windows share.
#pragma once

#include <QString>

class QGroupBox;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace fitting::ui {

// The first item, in tree order, whose text equals the text ignoring case;
// scrolled into view when asked. Null when there is none.
QTreeWidgetItem* FindTreeNode(QTreeWidget* tree, const QString& text, bool makeVisible);
// The radio button at an item index of a radio group (a group box of radio
// buttons, in order); null outside 0 .. count - 1.
QRadioButton* GetGroupRadioButton(int index, QGroupBox* group);
inline QRadioButton* GetAdvGroupRadioButton(int index, QGroupBox* group) { return GetGroupRadioButton(index, group); }

}  // namespace fitting::ui
