// The audiogram entry charts of the client information screen: one chart per
// ear with air, bone, UCL and tinnitus series, entered by clicking, deleted
// by right-clicking, with a readout and a crosshair drawn as an overlay.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "chart_widget.h"
#include "fitting_state.h"

namespace fitting::clients {

enum class AudiogramKind { Air, Bone, Ucl, Tinnitus };

// "1.0k Hz: " and the like for an octave position; empty between the
// frequencies. The decimal separator replaces ".".
QString AxisFrequencyLabel(double x, const QString& decimalSeparator);
// The octave position a click at `x` enters, or nothing for positions that
// carry no frequency.
std::optional<double> EntryPosition(double x);

// Octave positions across, -5 to 105 dB downward with a grid every 10.
void SetAudiogramAxes(charts::Chart& chart, double xMin, double xMax);
// The level axis limits, each kept when -1, with its grid every 10 dB.
void SetAudiogramLevels(charts::Axis& levels, int minimum, int maximum);

// One ear's chart. Series: air, bone, UCL, tinnitus (in that order).
class AudiogramChart : public charts::ChartWidget {
 public:
  AudiogramChart(int side, QWidget* parent);
  int Side() const { return side_; }
  charts::Series& Of(AudiogramKind kind) { return chart().series[static_cast<int>(kind)]; }
  QRectF Plot() const { return chart().plotRect(QRectF(rect())); }
  // The pixel of a value, by the chart's own mapping.
  QPointF PixelOf(double x, double y) const { return chart().toPixel({x, y}, QRectF(rect())); }
  // Tinnitus arrows at their points' values, worked out when the series
  // change: +1 the threshold lies above the level (head down), -1 below.
  std::vector<std::pair<QPointF, int>> tinnitusArrows;

  std::function<void(QPointF pixel, Qt::MouseButton button)> onMouseDown;
  std::function<void(QPointF pixel)> onMouseMove;
  std::function<void()> onMouseLeave;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int side_;
};

}  // namespace fitting::clients
