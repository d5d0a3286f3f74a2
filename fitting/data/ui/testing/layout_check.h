// What a person would see wrong in a window: a caption cut short by its
// control or by a parent that clips it, a tab row that needs scroll arrows,
// visible sibling controls lying over each other, and a control running past
// the window's edge.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "chart.h"
#include "ui/controls.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fitting::ui::testing {

// Two sibling controls, by object name, that are meant to lie over each other.
using AllowedOverlap = std::pair<std::string, std::string>;

struct LayoutCheck {
  std::vector<AllowedOverlap> overlaps;
  // The chart a widget paints over its whole rectangle, if it is a chart.
  std::function<const charts::Chart*(QWidget*)> chartOf;
  std::set<std::string> faults;

  void Check(QWidget* root) {
    auto widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
      // A control its parents cut away entirely is not shown at all.
      if (!w->isVisibleTo(root) || w->width() <= 0) continue;
      CheckInside(root, w);
      if (w->visibleRegion().isEmpty()) continue;
      CheckCaption(root, w);
      if (auto* tabs = qobject_cast<QTabWidget*>(w)) CheckTabs(tabs);
      if (const charts::Chart* c = chartOf ? chartOf(w) : nullptr) CheckChart(w, *c);
      CheckSiblings(w);
    }
  }

  // The part of a control its parents leave showing, in the root's
  // coordinates.
  static QRect Showing(QWidget* root, QWidget* w) {
    QRect r = w->rect();
    for (QWidget* p = w; p != root; p = p->parentWidget()) {
      QWidget* parent = p->parentWidget();
      if (!parent || p->isWindow()) return {};
      r.translate(p->pos());
      r = r.intersected(parent->rect());
    }
    return r;
  }

  // A control that goes on past the window's client area shows cut off at
  // the window's edge (its frame and whatever stands at its far side are
  // lost); only the outermost such control is named.
  bool CutByWindow(QWidget* root, QWidget* w) const {
    if (w == root || w->isWindow()) return false;
    const QRect whole(w->mapTo(root, QPoint(0, 0)), w->size());
    const QRect shown = Showing(root, w), edge = root->rect();
    if (shown.isEmpty()) return false;
    return (whole.right() > edge.right() && shown.right() == edge.right()) ||
           (whole.bottom() > edge.bottom() && shown.bottom() == edge.bottom()) ||
           (whole.left() < edge.left() && shown.left() == edge.left()) ||
           (whole.top() < edge.top() && shown.top() == edge.top());
  }

  void CheckInside(QWidget* root, QWidget* w) {
    if (!CutByWindow(root, w) || CutByWindow(root, w->parentWidget())) return;
    const QPoint at = w->mapTo(root, QPoint(0, 0));
    faults.insert(Name(w) + " (" + w->metaObject()->className() + ") at " + std::to_string(at.x()) + "," +
                  std::to_string(at.y()) + " " + std::to_string(w->width()) + "x" + std::to_string(w->height()) +
                  " runs past the window's " + std::to_string(root->width()) + "x" + std::to_string(root->height()));
  }

  static QString Shown(QString text) {
    text.replace("&&", QChar(1));
    text.remove('&');
    text.replace(QChar(1), "&");
    return text;
  }

  static std::string Name(QWidget* w) {
    std::string path = w->objectName().toStdString();
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (!p->objectName().isEmpty()) return p->objectName().toStdString() + "/" + path;
    return path;
  }

  // A caption cut short is a fault unless its tooltip gives it whole, the
  // last resort where even the smallest font does not fit.
  void CheckCaption(QWidget* root, QWidget* w) {
    const QString text = CaptionText(w);
    if (text.trimmed().isEmpty()) return;
    const int need = w->fontMetrics().horizontalAdvance(text), have = CaptionRoom(w, root);
    if (need > have && w->toolTip() != text)
      faults.insert(Name(w) + " \"" + text.toStdString() + "\" needs " + std::to_string(need) + " px, has " +
                    std::to_string(have));
  }

  // A tab row too long for its page control shows scroll arrows and may
  // shorten the captions.
  void CheckTabs(QTabWidget* tabs) {
    QTabBar* bar = tabs->tabBar();
    bool tips = bar->count() > 0;
    for (int i = 0; i < bar->count(); ++i) tips = tips && bar->tabToolTip(i) == Shown(bar->tabText(i));
    if (!TabRowFits(tabs) && !tips) faults.insert(Name(tabs) + " tabs need scroll arrows");
  }

  // The tick labels as painted: none over another, none under a control
  // that stands on the chart.
  void CheckChart(QWidget* w, const charts::Chart& chart) {
    const auto placed = chart.placedLabels(w->font(), QRectF(w->rect()));
    for (std::size_t i = 0; i < placed.size(); ++i) {
      for (std::size_t j = i + 1; j < placed.size(); ++j)
        if (placed[i].box.intersects(placed[j].box))
          faults.insert(Name(w) + " labels \"" + placed[i].text.toStdString() + "\" and \"" +
                        placed[j].text.toStdString() + "\" run together");
      for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && child->isVisible() && !child->isWindow() && placed[i].box.intersects(QRectF(child->geometry())))
          faults.insert(Name(w) + " label \"" + placed[i].text.toStdString() + "\" under " + Name(child));
      }
    }
  }

  bool Allowed(QWidget* a, QWidget* b) const {
    const std::string x = a->objectName().toStdString(), y = b->objectName().toStdString();
    for (const auto& [p, q] : overlaps)
      if ((p == x && q == y) || (p == y && q == x) || (p == x && q == "*") || (p == y && q == "*")) return true;
    return false;
  }

  // Captioned controls only: panels and charts carry other controls by design;
  // the tab row's own scroll arrows are left to CheckTabs.
  static bool Control(QWidget* w) {
    if (w->objectName().startsWith("qt_") || (w->parentWidget() && w->parentWidget()->objectName().startsWith("qt_")))
      return false;
    return qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
  }

  static QRect Shape(QWidget* w) { return CaptionShape(w); }

  void CheckSiblings(QWidget* w) {
    if (!Control(w) || !w->parentWidget() || !w->isVisible()) return;
    const QRect mine = Shape(w);
    if (mine.isEmpty()) return;
    for (QObject* o : w->parentWidget()->children()) {
      auto* other = qobject_cast<QWidget*>(o);
      if (!other || other <= w || !Control(other) || !other->isVisible() || other->isWindow()) continue;
      if (mine.intersects(Shape(other)) && !Allowed(w, other)) faults.insert(Name(w) + " overlaps " + Name(other));
    }
  }
};

}  // namespace fitting::ui::testing
