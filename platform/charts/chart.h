// The chart module: axes, series, areas, marks, handles and a legend painted
// on QPainter. One paint(QPainter&, QRectF) serves a widget, an image and a
// printed page, so what a test renders is what is shown and printed.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QFont;
class QFontMetricsF;
class QPainter;

namespace charts {

enum class AxisScale {
  Linear,          // value maps linearly to pixels
  LogFrequency,    // value in Hz, equal distance per decade
  OctavePosition,  // value is an octave position (0, 1, 2, 2.5, ...), linear
};

struct AxisLabel {
  double value = 0;
  QString text;
};

struct Axis {
  Axis() = default;
  Axis(double lo, double hi, AxisScale s = AxisScale::Linear, bool rev = false)
      : min(lo), max(hi), scale(s), reversed(rev) {}

  double min = 0;
  double max = 1;
  AxisScale scale = AxisScale::Linear;
  // Reversed: the minimum at the right (x) or at the top (y), as dB downward.
  bool reversed = false;
  std::vector<double> ticks;
  bool grid = true;
  std::vector<AxisLabel> labels;
  QString title;
  QColor gridColor = QColor(0xC0, 0xC0, 0xC0);
  QColor labelColor = Qt::black;

  // Fraction 0..1 of the axis length from its low-pixel end; NaN when the
  // value cannot be placed (a non-positive value on a log axis).
  double fraction(double value) const;
  double valueAt(double fraction) const;
  // A tick and a numeric label at every multiple of `step` inside the range.
  void setSteps(double step);
};

// A tick label as painted: its text and its box in pixels.
struct PlacedLabel {
  QRectF box;
  QString text;
};

enum class Symbol {
  None,
  Circle,        // "O"
  FilledCircle,  // a dot
  Cross,         // "X"
  LessThan,      // "<"
  GreaterThan,   // ">"
  BracketLeft,   // "["
  BracketRight,  // "]"
  ArrowDown,
  ArrowUp,
  Square,
  Custom,  // drawn by the series' own symbol painter
};

struct SeriesPoint {
  double x = 0;
  double y = 0;
  std::optional<QColor> color{};  // the series colour when not set
  QString label{};                // text drawn at the point ("" none)
  bool gapBefore = false;         // no line from the previous point
};

struct Series {
  QString name;
  QColor color = Qt::black;
  double lineWidth = 1;
  bool line = true;
  Symbol symbol = Symbol::None;
  double symbolSize = 8;  // pixels across
  bool visible = true;
  bool inLegend = true;
  std::vector<SeriesPoint> points;
  // With Symbol::Custom: paints the symbol of one point at its pixel.
  std::function<void(QPainter&, QPointF pixel, const SeriesPoint&)> customSymbol;

  void clear() { points.clear(); }
  SeriesPoint& add(double x, double y, std::optional<QColor> color = std::nullopt);
  void addGap() { pendingGap = true; }
  bool hasPoints() const { return !points.empty(); }

 private:
  bool pendingGap = false;
};

enum class AreaMode {
  Normal,
  Mask,  // the colour ANDed with what lies below
};

struct Area {
  std::vector<QPointF> polygon;  // in axis values
  QColor pen = Qt::black;
  QColor brush = Qt::black;
  AreaMode mode = AreaMode::Mask;
};

// A translucent fill between two series, painted behind every series: the
// first series' points are the lower edge, the second's the upper one.
struct Band {
  int lowSeries = -1;
  int highSeries = -1;
  QColor color = QColor(0xC0, 0xC0, 0xC0);
  int transparency = 75;  // percent
};

struct TextMark {
  double x = 0;
  double y = 0;
  QString text;
  QColor color = Qt::black;
  Qt::Alignment align = Qt::AlignCenter;
};

struct MarkerLine {
  Qt::Orientation orientation = Qt::Vertical;  // vertical: at x = value
  double value = 0;
  QColor color = Qt::black;
  double width = 1;
  Qt::PenStyle style = Qt::SolidLine;
};

struct Handle {
  int id = 0;
  double x = 0;
  double y = 0;
  QColor color = Qt::black;
  double size = 7;  // pixels across
  bool draggable = true;
  bool visible = true;
};

struct Margins {
  double left = 40;
  double top = 12;
  double right = 12;
  double bottom = 28;
};

// What a hit test found: the index of the series (or -1 for a handle) and of
// the point or handle, with its distance in pixels.
struct Hit {
  int series = -1;
  int index = -1;
  double distance = 0;
};

class Chart {
 public:
  Axis xAxis;
  Axis yAxis;
  Margins margins;
  QColor background = Qt::white;
  // With it the background runs from `background` at the top to this at the bottom.
  std::optional<QColor> backgroundEnd;
  QColor frameColor = Qt::black;
  // A picture stretched over the plot area, under the grid and the series.
  QImage plotPicture;
  bool showLegend = false;
  std::vector<Series> series;
  // Areas are painted after the series (they mask what is already drawn).
  std::vector<Area> areas;
  std::vector<Band> bands;
  std::vector<TextMark> texts;
  std::vector<MarkerLine> markers;
  std::vector<Handle> handles;

  Series& addSeries(const QString& name, QColor color, Symbol symbol = Symbol::None);
  void addArea(std::vector<QPointF> polygon, QColor pen, QColor brush, AreaMode mode = AreaMode::Mask);

  // The crosshair is an overlay: painted last, never into the chart's content,
  // so moving it leaves nothing behind.
  void setCrosshair(std::optional<QPointF> value) { crosshair_ = value; }
  std::optional<QPointF> crosshair() const { return crosshair_; }
  QColor crosshairColor = QColor(0x80, 0x80, 0x80);

  void paint(QPainter& painter, const QRectF& rect) const;
  // The content without the crosshair, then the crosshair alone.
  void paintContent(QPainter& painter, const QRectF& rect) const;
  void paintOverlay(QPainter& painter, const QRectF& rect) const;

  QRectF plotRect(const QRectF& rect) const;
  // The tick labels of both axes as they are painted with `font` into `rect`:
  // labels outside the range are left out, a label at an end of the range
  // is kept inside `rect`, and a label that would touch one already placed is
  // dropped (whole values are placed first), so the painted labels never run
  // together or off the chart.
  std::vector<PlacedLabel> placedLabels(const QFont& font, const QRectF& rect) const;
  // Value <-> pixel for the chart painted into `rect`.
  QPointF toPixel(QPointF value, const QRectF& rect) const;
  QPointF toValue(QPointF pixel, const QRectF& rect) const;
  double xToPixel(double x, const QRectF& rect) const;
  double yToPixel(double y, const QRectF& rect) const;

  // The nearest handle within `tolerance` pixels (a distance equal to the
  // tolerance does not hit); only visible handles.
  std::optional<Hit> hitHandle(QPointF pixel, const QRectF& rect, double tolerance) const;
  // The nearest point of a visible series within `tolerance` pixels; with a
  // series index, that series only.
  std::optional<Hit> hitPoint(QPointF pixel, const QRectF& rect, double tolerance, int onlySeries = -1) const;

 private:
  void paintDirect(QPainter& painter, const QRectF& rect) const;
  void paintAxes(QPainter& painter, const QRectF& rect, const QRectF& plot) const;
  void paintSeries(QPainter& painter, const QRectF& rect, const Series& s) const;
  void paintAreas(QPainter& painter, const QRectF& rect) const;
  void paintBands(QPainter& painter, const QRectF& rect) const;
  void paintLegend(QPainter& painter, const QRectF& plot) const;
  std::vector<PlacedLabel> placedXLabels(const QFontMetricsF& fm, const QRectF& rect, const QRectF& plot) const;

  std::optional<QPointF> crosshair_;
};

// Paints `symbol` centred on `at`, `size` pixels across.
void paintSymbol(QPainter& painter, Symbol symbol, QPointF at, double size, const QColor& color, double lineWidth);

}  // namespace charts
