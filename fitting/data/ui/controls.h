// Lookups on standard controls that many windows share.
#pragma once

#include <QRect>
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

class QTabWidget;
class QWidget;

namespace fitting::ui {

// The caption a label, check box, radio button or plain push button shows
// (mnemonic marks removed); empty for other controls and for rich or
// wrapped label text.
QString CaptionText(QWidget* w);
// The width the caption has: the control's contents less its indicator,
// cut further where the parents up to `root` clip the control (a scroll area
// lets the user reach the rest); a control not shown under `root` (on a page
// not laid out yet) has its own width.
int CaptionRoom(QWidget* w, QWidget* root);
// Where a control shows something, in its parent's coordinates: a plain
// label only where its text stands (cut at the label's edge), nothing for an
// empty one; any other control its whole rectangle.
QRect CaptionShape(QWidget* w);
// Where a caption is cut short, its font shrinks half a point at a time down
// to `minPointSize`; one that still does not fit carries its whole text as
// tooltip. Neighbouring labels whose texts run into each other shrink alike. Tab rows too long for their page control
// are treated alike.
void FitCaptions(QWidget* root, double minPointSize = 7.0);
// Whether every visible tab of the page control shows without scroll arrows.
bool TabRowFits(QTabWidget* tabs);

}  // namespace fitting::ui
