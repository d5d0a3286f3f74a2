/*
 * Maps octave positions on the frequency axis to labels and entry points, sets up the audiogram
 * axes, and draws one ear's chart. The constructor adds its four series in the order of
 * AudiogramKind, because Of() uses the enum value as the series index. Mouse events go straight to
 * whichever callbacks are set, and painting runs the base chart first, then lays UCL brackets and
 * tinnitus arrows over it.
 */
#include "audiogram_entry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

#include "audiogram_chart.h"

namespace fitting::clients {

// The position is cut to tenths, so 2.58 becomes 25 and reads "750 Hz: ", while 2.6 becomes 26 and
// gives an empty string. Cutting goes toward zero, so -0.09 at the left edge still reads as 125
// Hz.
QString AxisFrequencyLabel(double x, const QString& decimalSeparator) {
  struct Label {
    int tenths;
    const char* text;
  };
  static constexpr Label kLabels[] = {{0, "125 Hz: "},   {10, "250 Hz: "},  {20, "500 Hz: "},  {25, "750 Hz: "},
                                      {30, "1.0k Hz: "}, {35, "1.5k Hz: "}, {40, "2.0k Hz: "}, {45, "3k Hz: "},
                                      {50, "4k Hz: "},   {55, "6k Hz: "},   {60, "8k Hz: "}};
  const int tenths = static_cast<int>(std::trunc(x * 10));
  for (const Label& l : kLabels) {
    if (l.tenths != tenths) continue;
    QString text = l.text;
    if (decimalSeparator != ".") text.replace('.', decimalSeparator);
    return text;
  }
  return {};
}

std::optional<double> EntryPosition(double x) {
  const double at = RoundToHalf(x);
  // Ranges stand in for exact comparison of doubles. A rounded 0.5 or 1.5 is refused, as the label
  // table has no frequency there, while 2.5 and 6 are returned.
  if (at <= -0.25 || (at >= 0.4 && at <= 0.6) || (at >= 1.25 && at <= 1.75) || at >= 6.25) return std::nullopt;
  return at;
}

void SetAudiogramAxes(charts::Chart& c, double xMin, double xMax) {
  c.xAxis = charts::Axis(xMin, xMax, charts::AxisScale::OctavePosition);
  c.xAxis.ticks = {0, 1, 2, 3, 4, 5, 6};
  c.yAxis = charts::Axis(-5, 105, charts::AxisScale::Linear, true);
  // Passing -1 twice keeps the limits just set and fills in the grid, here 0 to 100.
  SetAudiogramLevels(c.yAxis, -1, -1);
  c.margins = {44, 16, 14, 34};
}

void SetAudiogramLevels(charts::Axis& y, int minimum, int maximum) {
  if (minimum != -1) y.min = minimum;
  if (maximum != -1) y.max = maximum;
  // A grid line and label every 10 dB inside the limits.
  y.ticks.clear();
  y.labels.clear();
  // Starts at the first multiple of 10 not below the minimum: -5 gives 0, 12 gives 20.
  for (int v = static_cast<int>(std::ceil(y.min / 10.0)) * 10; v <= y.max; v += 10) {
    y.ticks.push_back(v);
    y.labels.push_back({static_cast<double>(v), QString::number(v)});
  }
}

AudiogramChart::AudiogramChart(int side, QWidget* parent) : charts::ChartWidget(parent), side_(side) {
  // Without tracking, Qt sends move events only while a button is held.
  setMouseTracking(true);
  auto& c = chart();
  SetAudiogramAxes(c, -0.09, 6.1);
  const QColor color = side == 1 ? QColor(0xBA, 0x27, 0x27) : QColor(0x00, 0x00, 0xFF);
  auto& air = c.addSeries("air", color, side == 1 ? charts::Symbol::Circle : charts::Symbol::Cross);
  air.lineWidth = 2;
  auto& bone = c.addSeries("bone", color, side == 1 ? charts::Symbol::LessThan : charts::Symbol::GreaterThan);
  bone.line = false;
  // No symbol here, because paintEvent draws the UCL brackets itself.
  auto& ucl = c.addSeries("ucl", color, charts::Symbol::None);
  ucl.lineWidth = 2;
  auto& tinnitus = c.addSeries("tinnitus", color, charts::Symbol::FilledCircle);
  tinnitus.line = false;
  tinnitus.symbolSize = 5;
}

void AudiogramChart::mousePressEvent(QMouseEvent* event) {
  // Calling an empty std::function throws, so a callback left unset has to be skipped.
  if (onMouseDown) onMouseDown(event->position(), event->button());
}

void AudiogramChart::mouseMoveEvent(QMouseEvent* event) {
  if (onMouseMove) onMouseMove(event->position());
}

void AudiogramChart::leaveEvent(QEvent*) {
  if (onMouseLeave) onMouseLeave();
}

// The wheel neither scrolls nor zooms the audiogram.
void AudiogramChart::wheelEvent(QWheelEvent* event) { event->accept(); }

void AudiogramChart::paintEvent(QPaintEvent* event) {
  // The base class has to paint first, or the chart would cover the marks drawn below.
  charts::ChartWidget::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = Of(AudiogramKind::Air).color;
  // UCL brackets below each point.
  p.setPen(QPen(color, 1));
  for (const auto& pt : Of(AudiogramKind::Ucl).points) {
    const QPointF at = PixelOf(pt.x, pt.y);
    const double px = at.x(), py = at.y();
    p.drawPolyline(QPolygonF{{px, py}, {px - 4, py}, {px - 4, py + 4}});
    p.drawLine(QPointF(px, py), QPointF(px, py + 4));
    p.drawPolyline(QPolygonF{{px, py}, {px + 4, py}, {px + 4, py + 4}});
  }
  p.setPen(QPen(color, 2));
  for (const auto& [value, direction] : tinnitusArrows) {
    const QPointF at = PixelOf(value.x(), value.y());
    const double px = at.x(), py = at.y();
    p.drawLine(QPointF(px, py - 5), QPointF(px, py - 25));
    // Head at the lower end of the shaft for a positive direction, at the upper end otherwise.
    if (direction > 0) {
      p.drawLine(QPointF(px, py - 5), QPointF(px - 5, py - 10));
      p.drawLine(QPointF(px, py - 5), QPointF(px + 5, py - 10));
    } else {
      p.drawLine(QPointF(px, py - 25), QPointF(px - 5, py - 20));
      p.drawLine(QPointF(px, py - 25), QPointF(px + 5, py - 20));
    }
  }
}

}  // namespace fitting::clients
