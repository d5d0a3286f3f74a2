/*
 * Turns a new window size into two rounded factors and applies them down a tree of controls. Each
 * call scales the geometry the controls have now, so repeated calls multiply, and the caller must
 * pass the ratio to the factors applied last.
 */
#include "ui/screen_scaling.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QScrollArea>
#include <QSlider>
#include <QWidget>

#include <cmath>

namespace fitting::ui {
namespace {

// Halves go to the even neighbour: 1.5 * 3 gives 4, and 1.5 * 5 gives 8.
int Scaled(double factor, int value) { return static_cast<int>(std::lrint(factor * value)); }

}  // namespace

double Round2(double x) { return std::nearbyint(100.0 * x) / 100.0; }

ScaleFactors GetScaleFactors(QSize current, QSize design, int sideBarWidth) {
  ScaleFactors f;
  // A height of 900 against 768 gives 1.17. A design size of zero leaves the factor at 1.
  if (design.height() > 0) f.vertical = std::nearbyint(100.0 * current.height() / design.height()) / 100.0;
  if (design.width() > 0)
    f.horizontal = std::nearbyint(100.0 * (current.width() - sideBarWidth) / design.width()) / 100.0;
  return f;
}

void ScaleControls(QWidget* container, double v, double h, bool sideBarHidden) {
  if (!container || (v == 1.0 && h == 1.0)) return;
  for (QWidget* c : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QRect g = c->geometry();
    // moveTop and moveLeft keep the size; setTop and setLeft would change it before it is scaled
    // below.
    g.moveTop(Scaled(v, g.top()));
    g.moveLeft(Scaled(h, g.left()));
    auto* slider = qobject_cast<QSlider*>(c);
    if (slider) {
      // A track bar keeps its thickness.
      if (slider->orientation() == Qt::Vertical)
        g.setHeight(Scaled(v, g.height()));
      else
        g.setWidth(Scaled(h, g.width()));
    } else {
      // A lookup box keeps the height its font gives it.
      if (!qobject_cast<QComboBox*>(c)) g.setHeight(Scaled(v, g.height()));
      const bool picture = qobject_cast<QScrollArea*>(c) != nullptr;
      g.setWidth(Scaled(picture && sideBarHidden ? v : h, g.width()));
    }
    c->setGeometry(g);
    // Composite controls lay out their own parts; a scroll area's content is
    // scaled, not its frame.
    if (c->isWindow() || qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSlider*>(c)) continue;
    // The call scales the controls inside the content widget, not that widget itself; an area
    // without one passes null, which returns at once. Other scroll areas, such as tables and
    // trees, are not entered.
    if (auto* area = qobject_cast<QScrollArea*>(c))
      ScaleControls(area->widget(), v, h, sideBarHidden);
    else if (!qobject_cast<QAbstractScrollArea*>(c))
      ScaleControls(c, v, h, sideBarHidden);
  }
}

}  // namespace fitting::ui
