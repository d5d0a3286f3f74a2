/*
 * Converts between axis values and pixels and paints a whole chart from that mapping. Axis turns a
 * value into a fraction of its length, Chart stretches the fraction over the plot rectangle left
 * by the margins, and hit testing and painting share those conversions, so they agree as long as
 * they are given the same rectangle. A value with no place on an axis becomes NaN and is carried
 * through the arithmetic until a finiteness check drops it. Painting goes from background to axes
 * to data to text, with the crosshair last, and a masked chart may take a detour through an image.
 */
#include "chart.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace charts {

namespace {

// Marks a value that has no place on an axis. It survives the pixel arithmetic, so callers can
// test the final coordinate with std::isfinite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Pages are far finer than screens; a masked chart is rendered into an image
// no larger than this on its long side before it goes onto such a device.
constexpr double kMaxFallbackPixels = 2400;

// Width 0 gives Qt's one-pixel line under any transform; a larger width grows with the painter's
// scale, as in the image path of paintContent.
QPen cosmeticPen(const QColor& color, double width, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(color, width, style);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

}  // namespace

// Gives 0 at min and 1 at max, or the reverse on a reversed axis. The result is not clamped:
// values beyond the range fall below 0 or above 1, and painting relies on clipping to cut them
// off. On a logarithmic axis from 100 to 10000, 1000 gives ln 10 / ln 100 = 0.5.
double Axis::fraction(double value) const {
  double f = kNaN;
  // An axis without extent would divide by zero in either formula below.
  if (max == min) return kNaN;
  if (scale == AxisScale::LogFrequency) {
    if (value <= 0 || min <= 0 || max <= 0) return kNaN;
    f = std::log(value / min) / std::log(max / min);
  } else {
    f = (value - min) / (max - min);
  }
  return reversed ? 1.0 - f : f;
}

// Inverse of fraction, so the reversal is undone before the scale is applied. With 100 to 10000 on
// a logarithmic axis, 0.5 gives 100 * 100^0.5 = 1000.
double Axis::valueAt(double f) const {
  if (reversed) f = 1.0 - f;
  if (scale == AxisScale::LogFrequency) {
    if (min <= 0 || max <= 0) return kNaN;
    return min * std::pow(max / min, f);
  }
  return min + f * (max - min);
}

void Axis::setSteps(double step) {
  ticks.clear();
  labels.clear();
  // Written as negated comparisons so that NaN is rejected too. The lists are already cleared, so
  // a bad step leaves the axis without ticks or labels.
  if (!(step > 0) || !(max >= min)) return;
  // Starts at the first multiple of the step that is not below min, so the ticks sit on round
  // values rather than on min: a range of -10 to 120 in steps of 20 gives 0, 20, up to 120. The
  // small slack keeps a tick at either end from being lost to rounding.
  for (double v = std::ceil(min / step - 1e-9) * step; v <= max + 1e-9; v += step) {
    // Repeated addition can leave a tiny remainder where zero is meant; from -0.3 in steps of 0.1
    // it is about 2.8e-17, which would be printed as the label.
    const double at = std::abs(v) < 1e-9 ? 0 : v;
    ticks.push_back(at);
    labels.push_back({at, QString::number(at)});
  }
}

SeriesPoint& Series::add(double x, double y, std::optional<QColor> color) {
  SeriesPoint p;
  p.x = x;
  p.y = y;
  p.color = color;
  // A pending gap belongs to the next point added and is used up by it, so the line breaks once,
  // just before this point.
  p.gapBefore = pendingGap;
  pendingGap = false;
  points.push_back(p);
  return points.back();
}

Series& Chart::addSeries(const QString& name, QColor color, Symbol symbol) {
  Series s;
  s.name = name;
  s.color = color;
  s.symbol = symbol;
  series.push_back(std::move(s));
  // Refers to the stored series, so points are added to it in place. Its position in the list is
  // the index that bands and hitPoint use, so reordering the list would redirect them.
  return series.back();
}

void Chart::addArea(std::vector<QPointF> polygon, QColor pen, QColor brush, AreaMode mode) {
  // The corners stay in axis values and are converted at each paint, so an area follows later
  // changes of the axes or the chart size.
  areas.push_back(Area{std::move(polygon), pen, brush, mode});
}

QRectF Chart::plotRect(const QRectF& rect) const {
  // Margins wider than the chart still leave a plot of one pixel: a width of 50 with margins of 40
  // and 20 gives 1, not -10. That keeps the divisions in toValue away from zero.
  return QRectF(rect.left() + margins.left, rect.top() + margins.top,
                std::max(1.0, rect.width() - margins.left - margins.right),
                std::max(1.0, rect.height() - margins.top - margins.bottom));
}

double Chart::xToPixel(double x, const QRectF& rect) const {
  const QRectF plot = plotRect(rect);
  return plot.left() + xAxis.fraction(x) * plot.width();
}

double Chart::yToPixel(double y, const QRectF& rect) const {
  // Pixels grow downward; an axis grows upward unless reversed.
  const QRectF plot = plotRect(rect);
  return plot.bottom() - yAxis.fraction(y) * plot.height();
}

QPointF Chart::toPixel(QPointF value, const QRectF& rect) const {
  return QPointF(xToPixel(value.x(), rect), yToPixel(value.y(), rect));
}

QPointF Chart::toValue(QPointF pixel, const QRectF& rect) const {
  const QRectF plot = plotRect(rect);
  // Undoes xToPixel and yToPixel, including the downward pixel direction. A pixel outside the plot
  // is extrapolated beyond the axis range, not clamped to it.
  return QPointF(xAxis.valueAt((pixel.x() - plot.left()) / plot.width()),
                 yAxis.valueAt((plot.bottom() - pixel.y()) / plot.height()));
}

std::optional<Hit> Chart::hitHandle(QPointF pixel, const QRectF& rect, double tolerance) const {
  std::optional<Hit> best;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (!handles[i].visible) continue;
    const QPointF at = toPixel(QPointF(handles[i].x, handles[i].y), rect);
    const double d = std::hypot(at.x() - pixel.x(), at.y() - pixel.y());
    // The nearest handle strictly inside the tolerance wins, and on a tie the one with the lower
    // index. A handle without a place on an axis has a NaN distance, which fails the comparison.
    // Series -1 tells the caller that the index counts handles.
    if (d < tolerance && (!best || d < best->distance)) best = Hit{-1, static_cast<int>(i), d};
  }
  return best;
}

std::optional<Hit> Chart::hitPoint(QPointF pixel, const QRectF& rect, double tolerance, int onlySeries) const {
  std::optional<Hit> best;
  for (std::size_t s = 0; s < series.size(); ++s) {
    // A negative onlySeries searches all visible series; a hidden series cannot be hit even when
    // it is asked for by index.
    if (!series[s].visible || (onlySeries >= 0 && static_cast<int>(s) != onlySeries)) continue;
    for (std::size_t i = 0; i < series[s].points.size(); ++i) {
      const auto& p = series[s].points[i];
      const QPointF at = toPixel(QPointF(p.x, p.y), rect);
      const double d = std::hypot(at.x() - pixel.x(), at.y() - pixel.y());
      if (d < tolerance && (!best || d < best->distance)) best = Hit{static_cast<int>(s), static_cast<int>(i), d};
    }
  }
  return best;
}

void Chart::paint(QPainter& painter, const QRectF& rect) const {
  paintContent(painter, rect);
  // The crosshair is drawn straight onto the target, above the content, even when the content
  // itself went through an image.
  paintOverlay(painter, rect);
}

void Chart::paintContent(QPainter& painter, const QRectF& rect) const {
  // Areas in other modes use ordinary composition, which needs no raster operations, so one masked
  // area decides for the whole chart.
  const bool needsMask =
      std::any_of(areas.begin(), areas.end(), [](const Area& a) { return a.mode == AreaMode::Mask; });
  QPaintEngine* engine = painter.paintEngine();
  if (!needsMask || (engine && engine->hasFeature(QPaintEngine::RasterOpModes))) {
    paintDirect(painter, rect);
    return;
  }
  // Devices without raster operations (PDF, printers) get the chart as an image
  // painted by the same code, so masked areas look as they do on screen.
  const QRectF device = painter.worldTransform().mapRect(rect);
  // The image takes the device's resolution within limits. A 1000 x 500 chart mapped to 8000 x
  // 4000 device pixels asks for a scale of 8, is capped at 2400 / 1000 = 2.4 and gets an image of
  // 2400 x 1200. The last step puts 1 back as the lower bound, so a chart larger than the cap is
  // rendered at its own size.
  double scale = std::max(1.0, std::max(device.width(), device.height()) / std::max(rect.width(), rect.height()));
  scale = std::min(scale, kMaxFallbackPixels / std::max(rect.width(), rect.height()));
  scale = std::max(scale, 1.0);
  QImage image(
      QSize(static_cast<int>(std::ceil(rect.width() * scale)), static_cast<int>(std::ceil(rect.height() * scale))),
      QImage::Format_RGB32);
  image.fill(background);
  {
    // The inner scope ends this painter before the image is drawn onto the device.
    QPainter p(&image);
    p.scale(scale, scale);
    // The rectangle keeps its logical size and moves to the origin, so margins and distances have
    // the same proportions as on screen; the painter's scale adds only resolution.
    paintDirect(p, QRectF(0, 0, rect.width(), rect.height()));
  }
  painter.drawImage(rect, image);
}

// The order of the calls is the stacking order: later layers cover earlier ones. The outer save
// and restore return the caller's painter with its state unchanged, and the inner pair limits the
// clip to the layers that must stay inside the plot.
void Chart::paintDirect(QPainter& painter, const QRectF& rect) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  if (backgroundEnd) {
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, background);
    fill.setColorAt(1, *backgroundEnd);
    painter.fillRect(rect, fill);
  } else {
    painter.fillRect(rect, background);
  }
  const QRectF plot = plotRect(rect);
  if (!plotPicture.isNull()) painter.drawImage(plot, plotPicture);
  paintAxes(painter, rect, plot);

  painter.save();
  // Values outside the axis range map to pixels outside the plot, so this clip is what keeps
  // curves, bands and areas off the margins.
  painter.setClipRect(plot);
  for (const MarkerLine& m : markers) {
    painter.setPen(cosmeticPen(m.color, m.width, m.style));
    // A vertical line marks a value on the x axis, any other orientation a value on the y axis.
    if (m.orientation == Qt::Vertical) {
      const double x = xToPixel(m.value, rect);
      if (std::isfinite(x)) painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    } else {
      const double y = yToPixel(m.value, rect);
      if (std::isfinite(y)) painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
  }
  // Bands go beneath the series so that their fill does not cover the curves.
  paintBands(painter, rect);
  for (const Series& s : series)
    if (s.visible) paintSeries(painter, rect, s);
  // Areas have to follow the series because a mask combines with the pixels already painted;
  // handles come after them and keep their own colour.
  paintAreas(painter, rect);
  for (const Handle& h : handles) {
    if (!h.visible) continue;
    const QPointF at = toPixel(QPointF(h.x, h.y), rect);
    painter.setPen(cosmeticPen(h.color, 1));
    painter.setBrush(h.color);
    painter.drawRect(QRectF(at.x() - h.size / 2, at.y() - h.size / 2, h.size, h.size));
  }
  painter.restore();

  // Text marks may sit outside the plot (labels below the visible range).
  for (const TextMark& t : texts) {
    const QPointF at = toPixel(QPointF(t.x, t.y), rect);
    if (!std::isfinite(at.x()) || !std::isfinite(at.y())) continue;
    painter.setPen(t.color);
    const QFontMetricsF fm(painter.font());
    const QSizeF size(fm.horizontalAdvance(t.text) + 2, fm.height());
    // Without alignment flags the point is the top left corner of the text. Each flag below moves
    // the box along one direction only, so a horizontal and a vertical flag combine freely.
    QRectF box(at, size);
    if (t.align & Qt::AlignHCenter) box.moveLeft(at.x() - size.width() / 2);
    if (t.align & Qt::AlignRight) box.moveRight(at.x());
    if (t.align & Qt::AlignVCenter) box.moveTop(at.y() - size.height() / 2);
    if (t.align & Qt::AlignBottom) box.moveBottom(at.y());
    painter.drawText(box, Qt::AlignCenter, t.text);
  }
  if (showLegend) paintLegend(painter, plot);
  painter.restore();
}

namespace {

// Whole values first, then the rest where they still fit.
std::vector<std::size_t> PlacingOrder(const std::vector<AxisLabel>& labels) {
  std::vector<std::size_t> order(labels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort is stable, so labels keep their given order within each group: 0.5, 1, 1.5, 2 becomes
  // 1, 2, 0.5, 1.5. In a crowded axis 1 and 2 therefore claim their room first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    auto whole = [&](std::size_t k) { return std::abs(labels[k].value - std::round(labels[k].value)) < 1e-9; };
    return whole(a) && !whole(b);
  });
  return order;
}

bool Touches(const std::vector<PlacedLabel>& placed, const QRectF& box) {
  // One pixel of air between neighbours keeps "500" and "750" apart.
  const QRectF grown = box.adjusted(-1, -1, 1, 1);
  return std::any_of(placed.begin(), placed.end(), [&](const PlacedLabel& p) { return p.box.intersects(grown); });
}

}  // namespace

std::vector<PlacedLabel> Chart::placedXLabels(const QFontMetricsF& fm, const QRectF& rect, const QRectF& plot) const {
  std::vector<PlacedLabel> placed;
  for (std::size_t k : PlacingOrder(xAxis.labels)) {
    const AxisLabel& l = xAxis.labels[k];
    const double x = xToPixel(l.value, rect);
    // Half a pixel of slack keeps a label whose value lies exactly at an end of the axis but is
    // rounded just past it.
    if (!std::isfinite(x) || x < plot.left() - 0.5 || x > plot.right() + 0.5) continue;
    const double w = fm.horizontalAdvance(l.text) + 2;
    QRectF box(x - w / 2, plot.bottom() + 4, w, fm.height());
    // A label at the plot's end stays inside the chart rather than run off it.
    if (box.right() > rect.right()) box.moveRight(rect.right());
    // Checked after the right edge, so a label wider than the chart ends up flush left and shows
    // its beginning.
    if (box.left() < rect.left()) box.moveLeft(rect.left());
    // A label that meets an earlier one is dropped for good, which is why the placing order
    // decides what stays readable.
    if (!Touches(placed, box)) placed.push_back({box, l.text});
  }
  // Labels were placed by priority, not by position, so they are put back into left-to-right
  // order.
  std::sort(placed.begin(), placed.end(),
            [](const PlacedLabel& a, const PlacedLabel& b) { return a.box.left() < b.box.left(); });
  return placed;
}

// The result holds the x labels first and the y labels after them; paintAxes depends on that split
// to choose colour and alignment.
std::vector<PlacedLabel> Chart::placedLabels(const QFont& font, const QRectF& rect) const {
  const QFontMetricsF fm(font);
  const QRectF plot = plotRect(rect);
  std::vector<PlacedLabel> placed = placedXLabels(fm, rect, plot);
  // Evenly stepped level labels that do not all fit keep to a coarser step
  // (twice, five or ten times), so the scale still reads in round numbers.
  auto boxOf = [&](const AxisLabel& l) {
    const double y = yToPixel(l.value, rect);
    const double w = fm.horizontalAdvance(l.text) + 2;
    // The box ends 5 pixels left of the plot, clear of the 3-pixel tick marks, and is centred on
    // its level.
    return QRectF(plot.left() - 5 - w, y - fm.height() / 2, w, fm.height());
  };
  std::vector<const AxisLabel*> shown;
  for (const AxisLabel& l : yAxis.labels) {
    const double y = yToPixel(l.value, rect);
    if (std::isfinite(y) && y >= plot.top() - 0.5 && y <= plot.bottom() + 0.5) shown.push_back(&l);
  }
  // Becomes the smallest distance between neighbouring labels, ignoring duplicates. It stays 0
  // with fewer than two different values, and the thinning below is then skipped.
  double step = 0;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    const double d = std::abs(shown[i]->value - shown[i - 1]->value);
    if (d > 0 && (step == 0 || d < step)) step = d;
  }
  for (double k : {1.0, 2.0, 5.0, 10.0}) {
    if (step <= 0) break;
    std::vector<const AxisLabel*> kept;
    for (const AxisLabel* l : shown) {
      // Multiples are counted from zero, as setSteps places them, not from the first label. Labels
      // 10, 20, 30, 40 at twice the step keep 20 and 40. The tolerance absorbs rounding in the
      // division.
      const double n = l->value / (step * k);
      if (std::abs(n - std::round(n)) < 1e-6) kept.push_back(l);
    }
    bool apart = true;
    for (std::size_t i = 1; i < kept.size() && apart; ++i)
      apart = !boxOf(*kept[i]).adjusted(-1, -1, 1, 1).intersects(boxOf(*kept[i - 1]));
    // The first step whose labels stay apart is taken. The coarsest one is accepted even if labels
    // still collide, since the Touches check below drops those that do.
    if (apart || k == 10.0) {
      shown = kept;
      break;
    }
  }
  // A level label that would meet a frequency label in the corner gives way.
  const std::size_t xCount = placed.size();
  for (const AxisLabel* l : shown) {
    const QRectF box = boxOf(*l);
    if (!Touches(placed, box)) placed.push_back({box, l->text});
  }
  // Sorts only the y labels; moving the x labels out of the front would break the split that
  // paintAxes relies on.
  std::sort(placed.begin() + static_cast<std::ptrdiff_t>(xCount), placed.end(),
            [](const PlacedLabel& a, const PlacedLabel& b) { return a.box.top() < b.box.top(); });
  return placed;
}

void Chart::paintAxes(QPainter& painter, const QRectF& rect, const QRectF& plot) const {
  const QFontMetricsF fm(painter.font());
  for (double t : xAxis.ticks) {
    const double x = xToPixel(t, rect);
    if (!std::isfinite(x)) continue;
    if (xAxis.grid) {
      // The grid line is drawn before the tick mark and the frame, so the solid lines lie over the
      // dotted ones.
      painter.setPen(cosmeticPen(xAxis.gridColor, 0, Qt::DotLine));
      painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter.setPen(cosmeticPen(frameColor, 0));
    painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
  }
  for (double t : yAxis.ticks) {
    const double y = yToPixel(t, rect);
    if (!std::isfinite(y)) continue;
    if (yAxis.grid) {
      painter.setPen(cosmeticPen(yAxis.gridColor, 0, Qt::DotLine));
      painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    painter.setPen(cosmeticPen(frameColor, 0));
    painter.drawLine(QPointF(plot.left() - 3, y), QPointF(plot.left(), y));
  }
  painter.setPen(cosmeticPen(frameColor, 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);

  const QColor xColor = xAxis.labelColor;
  const QColor yColor = yAxis.labelColor;
  // Needed only to know where the x labels end in the combined list. Both calls use the same font
  // and rectangle, so the counts agree.
  const std::size_t xCount = placedXLabels(fm, rect, plot).size();
  const std::vector<PlacedLabel> placed = placedLabels(painter.font(), rect);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    painter.setPen(i < xCount ? xColor : yColor);
    painter.drawText(placed[i].box, i < xCount ? int(Qt::AlignCenter) : int(Qt::AlignRight | Qt::AlignVCenter),
                     placed[i].text);
  }
  painter.setPen(yColor);
  // A title longer than its side of the plot takes a smaller font, so that
  // it reads whole.
  auto titleFont = [&](const QString& title, double room) {
    QFont f = painter.font();
    const double width = fm.horizontalAdvance(title);
    // Shrinks in proportion: a title 300 wide with room for 200 goes from 12 to 8 points, but not
    // below 6. A QFont is sized either in points or in pixels and reports -1 for the other, hence
    // the second branch.
    if (width > room && room > 0 && f.pointSizeF() > 0)
      f.setPointSizeF(std::max(6.0, f.pointSizeF() * room / width));
    else if (width > room && room > 0 && f.pixelSize() > 0)
      f.setPixelSize(std::max(8, static_cast<int>(f.pixelSize() * room / width)));
    return f;
  };
  if (!xAxis.title.isEmpty()) {
    painter.save();
    painter.setFont(titleFont(xAxis.title, plot.width()));
    painter.drawText(QRectF(plot.left(), rect.bottom() - fm.height(), plot.width(), fm.height()), Qt::AlignCenter,
                     xAxis.title);
    painter.restore();
  }
  if (!yAxis.title.isEmpty()) {
    painter.save();
    painter.setFont(titleFont(yAxis.title, plot.height()));
    // The origin moves to the middle of the title's strip before the turn, so the text reads
    // upward and the rectangle's width runs along the height of the plot.
    painter.translate(rect.left() + fm.height() / 2, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2, -fm.height() / 2, plot.height(), fm.height()), Qt::AlignCenter,
                     yAxis.title);
    painter.restore();
  }
}

// Works in two passes over the same converted points, first the line and then symbols and labels,
// so that the line does not run over the symbols.
void Chart::paintSeries(QPainter& painter, const QRectF& rect, const Series& s) const {
  std::vector<QPointF> pixels;
  pixels.reserve(s.points.size());
  for (const SeriesPoint& p : s.points) pixels.push_back(toPixel(QPointF(p.x, p.y), rect));

  if (s.line && pixels.size() > 1) {
    QPolygonF run;
    auto flush = [&] {
      // A single point makes no line; it shows through its symbol or label alone.
      if (run.size() > 1) painter.drawPolyline(run);
      run.clear();
    };
    painter.setPen(cosmeticPen(s.color, s.lineWidth));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const bool placed = std::isfinite(pixels[i].x()) && std::isfinite(pixels[i].y());
      // The run ends before the point is added, so a point with a gap starts the next run. Points
      // A, B, NaN, C, D give two lines, A to B and C to D, with nothing bridging the hole.
      if (!placed || s.points[i].gapBefore) flush();
      if (placed) run << pixels[i];
    }
    // No gap follows the last run, so it has to be drawn here.
    flush();
  }
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (!std::isfinite(pixels[i].x()) || !std::isfinite(pixels[i].y())) continue;
    // A point's own colour applies to its symbol and label; the line keeps the colour of the
    // series.
    const QColor color = s.points[i].color.value_or(s.color);
    if (s.symbol == Symbol::Custom) {
      if (s.customSymbol) {
        // The callback may change any painter state, so it is fenced off from the points that
        // follow.
        painter.save();
        painter.setPen(cosmeticPen(color, s.lineWidth));
        s.customSymbol(painter, pixels[i], s.points[i]);
        painter.restore();
      }
    } else if (s.symbol != Symbol::None) {
      paintSymbol(painter, s.symbol, pixels[i], s.symbolSize, color, s.lineWidth);
    }
    if (!s.points[i].label.isEmpty()) {
      painter.setPen(color);
      painter.drawText(QRectF(pixels[i].x() - 40, pixels[i].y() - s.symbolSize - 14, 80, 14), Qt::AlignCenter,
                       s.points[i].label);
    }
  }
}

void Chart::paintBands(QPainter& painter, const QRectF& rect) const {
  const auto valid = [this](int i) { return i >= 0 && i < static_cast<int>(series.size()); };
  for (const Band& b : bands) {
    // A band names its series by index, and one that points outside the list is skipped.
    // Visibility is not consulted: the band is painted even when its series are hidden.
    if (!valid(b.lowSeries) || !valid(b.highSeries)) continue;
    QPolygonF poly;
    for (const SeriesPoint& p : series[b.lowSeries].points) poly << toPixel(QPointF(p.x, p.y), rect);
    const auto& high = series[b.highSeries].points;
    // The outline runs forward along the low series and backward along the high one, which closes
    // it into a ring. Going forward twice would make the edges cross.
    for (auto it = high.rbegin(); it != high.rend(); ++it) poly << toPixel(QPointF(it->x, it->y), rect);
    QPolygonF placed;
    for (const QPointF& p : poly)
      if (std::isfinite(p.x()) && std::isfinite(p.y())) placed << p;
    if (placed.size() < 3) continue;
    QColor fill = b.color;
    // Transparency is a percentage, so 30 gives an alpha of 0.7; values outside 0 to 100 are
    // clamped because Qt expects alpha between 0 and 1.
    fill.setAlphaF(std::clamp(100 - b.transparency, 0, 100) / 100.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPolygon(placed);
    painter.setBrush(Qt::NoBrush);
  }
}

void Chart::paintAreas(QPainter& painter, const QRectF& rect) const {
  const auto savedMode = painter.compositionMode();
  for (const Area& a : areas) {
    QPolygonF poly;
    for (const QPointF& v : a.polygon) {
      const QPointF p = toPixel(v, rect);
      if (std::isfinite(p.x()) && std::isfinite(p.y())) poly << p;
    }
    // Corners without a place on an axis were left out, and fewer than three remaining enclose no
    // area.
    if (poly.size() < 3) continue;
    // A mask is a bitwise AND with the pixels below: yellow turns white into yellow but leaves a
    // black curve black, and where yellow and cyan masks overlap on white the result is green.
    painter.setCompositionMode(a.mode == AreaMode::Mask ? QPainter::RasterOp_SourceAndDestination
                                                        : QPainter::CompositionMode_SourceOver);
    painter.setPen(cosmeticPen(a.pen, 0));
    painter.setBrush(a.brush);
    painter.drawPolygon(poly);
  }
  // The mode is put back by hand because the handles are painted next with the same painter.
  painter.setCompositionMode(savedMode);
  painter.setBrush(Qt::NoBrush);
}

void Chart::paintLegend(QPainter& painter, const QRectF& plot) const {
  std::vector<const Series*> shown;
  for (const Series& s : series)
    if (s.visible && s.inLegend && !s.name.isEmpty()) shown.push_back(&s);
  if (shown.empty()) return;
  const QFontMetricsF fm(painter.font());
  double textWidth = 0;
  for (const Series* s : shown) textWidth = std::max(textWidth, fm.horizontalAdvance(s->name));
  const double row = std::max(fm.height(), 12.0);
  // Leaves 4 pixels to the plot's right edge. Inside, 30 pixels hold the sample line and symbol,
  // the text gets the rest, and 3 pixels remain above and below the rows.
  const QRectF box(plot.right() - textWidth - 40, plot.top() + 4, textWidth + 36, row * shown.size() + 6);
  painter.setPen(cosmeticPen(frameColor, 0));
  // The box is filled so that curves beneath do not run through the names.
  painter.setBrush(background);
  painter.drawRect(box);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const double y = box.top() + 3 + row * i + row / 2;
    painter.setPen(cosmeticPen(shown[i]->color, shown[i]->lineWidth));
    if (shown[i]->line) painter.drawLine(QPointF(box.left() + 4, y), QPointF(box.left() + 24, y));
    // The sample symbol has a fixed size to fit the row whatever the series uses. A custom symbol
    // leaves no mark here, since paintSymbol draws nothing for it.
    if (shown[i]->symbol != Symbol::None)
      paintSymbol(painter, shown[i]->symbol, QPointF(box.left() + 14, y), 7, shown[i]->color, 1);
    painter.setPen(frameColor);
    painter.drawText(QRectF(box.left() + 30, y - row / 2, textWidth + 4, row), Qt::AlignLeft | Qt::AlignVCenter,
                     shown[i]->name);
  }
  painter.setBrush(Qt::NoBrush);
}

void Chart::paintOverlay(QPainter& painter, const QRectF& rect) const {
  if (!crosshair_) return;
  const QRectF plot = plotRect(rect);
  // The crosshair is kept in axis values, so it stays on its value when the chart is resized. Its
  // two lines are checked separately: one can appear when the other has no place on its axis.
  const QPointF at = toPixel(*crosshair_, rect);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setClipRect(plot);
  painter.setPen(cosmeticPen(crosshairColor, 0));
  if (std::isfinite(at.x())) painter.drawLine(QPointF(at.x(), plot.top()), QPointF(at.x(), plot.bottom()));
  if (std::isfinite(at.y())) painter.drawLine(QPointF(plot.left(), at.y()), QPointF(plot.right(), at.y()));
  painter.restore();
}

void paintSymbol(QPainter& painter, Symbol symbol, QPointF at, double size, const QColor& color, double lineWidth) {
  // The point is the symbol's centre and size its full height, so shapes extend by r on both
  // sides; the brackets are half as wide as they are high.
  const double r = size / 2;
  painter.setPen(cosmeticPen(color, std::max(1.0, lineWidth)));
  painter.setBrush(Qt::NoBrush);
  const double x = at.x(), y = at.y();
  switch (symbol) {
    case Symbol::None: break;
    case Symbol::Circle: painter.drawEllipse(at, r, r); break;
    case Symbol::FilledCircle:
      painter.setBrush(color);
      painter.drawEllipse(at, r, r);
      break;
    case Symbol::Square:
      painter.setBrush(color);
      painter.drawRect(QRectF(x - r, y - r, size, size));
      break;
    case Symbol::Cross:
      painter.drawLine(QPointF(x - r, y - r), QPointF(x + r, y + r));
      painter.drawLine(QPointF(x - r, y + r), QPointF(x + r, y - r));
      break;
    case Symbol::LessThan:
      painter.drawPolyline(QPolygonF({QPointF(x + r, y - r), QPointF(x - r, y), QPointF(x + r, y + r)}));
      break;
    case Symbol::GreaterThan:
      painter.drawPolyline(QPolygonF({QPointF(x - r, y - r), QPointF(x + r, y), QPointF(x - r, y + r)}));
      break;
    case Symbol::BracketLeft:
      painter.drawPolyline(QPolygonF({QPointF(x + r / 2, y - r), QPointF(x - r / 2, y - r), QPointF(x - r / 2, y + r),
                                      QPointF(x + r / 2, y + r)}));
      break;
    case Symbol::BracketRight:
      painter.drawPolyline(QPolygonF({QPointF(x - r / 2, y - r), QPointF(x + r / 2, y - r), QPointF(x + r / 2, y + r),
                                      QPointF(x - r / 2, y + r)}));
      break;
    case Symbol::ArrowDown:
      painter.drawLine(QPointF(x, y - r), QPointF(x, y + r));
      painter.drawPolyline(
          QPolygonF({QPointF(x - r / 2, y + r / 2), QPointF(x, y + r), QPointF(x + r / 2, y + r / 2)}));
      break;
    case Symbol::Custom: break;  // the series paints it
    case Symbol::ArrowUp:
      painter.drawLine(QPointF(x, y - r), QPointF(x, y + r));
      painter.drawPolyline(
          QPolygonF({QPointF(x - r / 2, y - r / 2), QPointF(x, y - r), QPointF(x + r / 2, y - r / 2)}));
      break;
  }
  // Clears the fill left by the filled shapes, so that whatever is drawn next with this painter
  // starts unfilled.
  painter.setBrush(Qt::NoBrush);
}

}  // namespace charts
