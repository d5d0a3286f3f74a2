// Scaling a window's controls when the main window is resized: each window
// keeps the factors it applied last and scales itself by the ratio to the
// new ones.
#pragma once

#include <QSize>

class QWidget;

namespace fitting::ui {

struct ScaleFactors {
  double vertical = 1.0;
  double horizontal = 1.0;
};

// x rounded to two decimals (halves to even, as all rounding here).
double Round2(double x);

// The main window's size against its size at creation; the side bar's width
// (0 when it is hidden) is not part of the scaled area.
ScaleFactors GetScaleFactors(QSize current, QSize design, int sideBarWidth);

// Moves and sizes every control of the container by the factors, and the
// controls inside it. Factors of exactly 1 touch nothing. While the side bar
// is hidden a picture's scroll area keeps its aspect (its width follows the
// vertical factor).
void ScaleControls(QWidget* container, double vertical, double horizontal, bool sideBarHidden = false);

}  // namespace fitting::ui
