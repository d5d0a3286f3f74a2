/*
 * Looks up tree items and radio buttons, and makes captions fit the controls that show them.
 * FitCaptions drives the fitting: it takes the text from CaptionText, compares its width with
 * CaptionRoom, and lowers the font through Shrink until it fits or the floor is reached. Labels
 * are then kept apart by comparing their CaptionShape rectangles. LayoutCheck measures with the
 * same caption functions, so a change to one of them moves the fitting and the check together.
 */
#include "ui/controls.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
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
  // Direct children only: the buttons of a nested group box would otherwise shift the indexes.
  const auto buttons = group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
  return index < buttons.size() ? buttons[index] : nullptr;
}

namespace {

QString WithoutMnemonics(QString text) {
  // A doubled mark is parked as character 1 while single marks are removed, then comes back as
  // one: "R&&D &Test" gives "R&D Test".
  text.replace("&&", QChar(1));
  text.remove('&');
  text.replace(QChar(1), "&");
  return text;
}

// The width the control's frame and indicator take from its caption.
int CaptionInset(QWidget* w) {
  const QStyle* style = w->style();
  if (auto* l = qobject_cast<QLabel*>(w))
    return w->width() - l->contentsRect().width() + 2 * l->margin() + std::max(l->indent(), 0);
  if (qobject_cast<QCheckBox*>(w))
    return style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
  if (qobject_cast<QRadioButton*>(w))
    return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
  return 4;
}

int CaptionNeed(QWidget* w, const QString& text) { return w->fontMetrics().horizontalAdvance(text); }

bool TabsFit(QTabWidget* tabs) { return tabs->tabBar()->sizeHint().width() <= tabs->width(); }

}  // namespace

bool TabRowFits(QTabWidget* tabs) { return TabsFit(tabs); }

namespace {

// False when the font is already at the floor or a style sheet holds it.
bool Shrink(QWidget* w, double minPointSize) {
  QFont f = w->font();
  const double size = f.pointSizeF();
  if (size <= minPointSize) return false;
  // The last step is cut to the floor: with a floor of 7, a font of 8.2 goes to 7.7, 7.2 and 7.0,
  // and the next call returns false.
  f.setPointSizeF(std::max(minPointSize, size - 0.5));
  w->setFont(f);
  // The size is read back because a style sheet can override setFont. Reporting success regardless
  // would keep the callers' loops running forever.
  return w->font().pointSizeF() < size;
}

}  // namespace

QString CaptionText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->wordWrap() || !l->pixmap().isNull() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()))
      return {};
    return WithoutMnemonics(l->text());
  }
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
    return WithoutMnemonics(static_cast<QAbstractButton*>(w)->text());
  if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
    auto* b = static_cast<QAbstractButton*>(w);
    return b->icon().isNull() ? WithoutMnemonics(b->text()) : QString();
  }
  return {};
}

QRect CaptionShape(QWidget* w) {
  auto* l = qobject_cast<QLabel*>(w);
  if (!l || !l->pixmap().isNull()) return w->geometry();
  const QString text = WithoutMnemonics(l->text());
  // An empty rectangle intersects nothing, so a blank label never makes its neighbours shrink.
  if (text.trimmed().isEmpty()) return {};
  if (l->wordWrap() || Qt::mightBeRichText(l->text())) return w->geometry();
  const QSize size(l->fontMetrics().horizontalAdvance(text), l->fontMetrics().height());
  // Text past the label's edge is cut off, not painted over the neighbour.
  const QRect r = QStyle::alignedRect(l->layoutDirection(), l->alignment(), size, l->contentsRect());
  // The move into the parent's coordinates is what makes the shapes of two siblings comparable.
  return r.intersected(l->contentsRect()).translated(w->pos());
}

int CaptionRoom(QWidget* w, QWidget* root) {
  QRect r = w->rect();
  // The pages of a tab row not chosen yet are laid out only when they are
  // shown: until then a control on one has its own width alone.
  if (!w->isVisibleTo(root)) return r.width() - CaptionInset(w);
  for (QWidget* p = w; p && p != root; p = p->parentWidget()) {
    QWidget* parent = p->parentWidget();
    // A parent that sits directly in a scroll area is its viewport. The walk ends there, before
    // the viewport or anything outside it can clip.
    if (!parent || qobject_cast<QAbstractScrollArea*>(parent->parentWidget())) break;
    // Each round moves the rectangle into the parent's coordinates before cutting it: a control
    // 100 wide at x 60 in a parent 120 wide keeps 60.
    r.translate(p->pos());
    r = r.intersected(parent->rect());
  }
  return (r.isValid() ? r.width() : 0) - CaptionInset(w);
}

void FitCaptions(QWidget* root, double minPointSize) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      QTabBar* bar = tabs->tabBar();
      // The conditions do the work: a row that fits never reaches Shrink, and a false from Shrink
      // ends the loop.
      while (!TabsFit(tabs) && Shrink(bar, minPointSize)) {
      }
      if (!TabsFit(tabs))
        for (int i = 0; i < bar->count(); ++i) bar->setTabToolTip(i, WithoutMnemonics(bar->tabText(i)));
      continue;
    }
    const QString text = CaptionText(w);
    if (text.trimmed().isEmpty() || w->width() <= 0) continue;
    while (CaptionNeed(w, text) > CaptionRoom(w, root) && Shrink(w, minPointSize)) {
    }
    // LayoutCheck accepts a cut caption only if the tooltip equals CaptionText's result exactly.
    if (CaptionNeed(w, text) > CaptionRoom(w, root)) w->setToolTip(text);
    if (!qobject_cast<QLabel*>(w) || !w->parentWidget()) continue;
    for (QObject* o : w->parentWidget()->children()) {
      auto* other = qobject_cast<QLabel*>(o);
      if (!other || other == w) continue;
      while (CaptionShape(w).intersects(CaptionShape(other))) {
        // Both calls run before the test, so both labels shrink in each round; joined by || in one
        // condition, the second would be skipped while the first succeeds.
        const bool mine = Shrink(w, minPointSize), theirs = Shrink(other, minPointSize);
        if (!mine && !theirs) break;
      }
    }
  }
}

}  // namespace fitting::ui
