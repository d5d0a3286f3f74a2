/*
 * Draws audiogram symbols as short polylines whose points are pixel offsets from a measured point,
 * with y growing downward. StrokesOf picks the offset tables for a side, kind and code, Draw
 * shifts them to the point's pixel, and PaintMarkerStrokes wraps both in a saved painter state.
 * PaintSeriesMarkers does this for a whole series, finding each code from the point's x position.
 * AirPointerStyle and PaintPointer supply the base symbol of an air point separately, so the air
 * tables must match the style chosen there.
 */
#include "module_markers.h"

#include <QPainter>
#include <QPolygonF>
#include <initializer_list>
#include <vector>

#include "audiogram_chart.h"

namespace noah::module {

namespace {

using Stroke = std::vector<QPointF>;  // a move to the first point, lines to the rest
using Strokes = std::vector<Stroke>;

const Strokes kBoneLeft0 = {{{-2, 4}, {2, 0}, {-2, -4}}};
const Strokes kBoneLeft1 = {{{0, 0}, {0, -5}, {-5, -5}}, {{0, 0}, {0, 5}, {-5, 5}}};
const Strokes kBoneLeft2 = {{{-3, -6}, {3, 0}, {-3, 6}, {0, 9}, {-2, 9}}, {{0, 9}, {0, 7}}};
// Drawn on top of kBoneLeft1: the shaft starts at (0, 5), the lower corner of that bracket, and
// points down to the right.
const Strokes kBoneLeft3Extra = {{{0, 5}, {3, 8}, {3, 6}}, {{3, 8}, {1, 8}}};
// The right bracket is 6 px high either way, unlike the left one.
const Strokes kBoneRight0 = {{{2, 6}, {-2, 0}, {2, -6}}};
const Strokes kBoneRight1 = {{{0, 0}, {0, -5}, {5, -5}}, {{0, 0}, {0, 5}, {5, 5}}};
const Strokes kBoneRight2 = {{{3, -6}, {-3, 0}, {3, 6}, {0, 9}, {2, 9}}, {{0, 9}, {0, 7}}};
const Strokes kBoneRight3Extra = {{{0, 5}, {-3, 8}, {-1, 8}}, {{-3, 8}, {-3, 6}}};
// Holds the whole X as well as the arrow head, because AirPointerStyle gives None for left codes 2
// and 4. Codes 3 and 5 hold only an arrow, as their rectangle comes from PaintPointer.
const Strokes kAirLeft2 = {{{6, -6}, {-6, 6}}, {{-6, -6}, {6, 6}, {3, 6}}, {{6, 6}, {6, 3}}};
const Strokes kAirLeft3 = {{{3, 3}, {7, 7}, {4, 7}}, {{7, 7}, {7, 4}}};
const Strokes kAirLeft4 = {{{-6, -6}, {6, 6}}, {{-6, 6}, {6, -6}, {3, -6}}, {{6, -6}, {6, -3}}};
const Strokes kAirLeft5 = {{{3, -3}, {7, -7}, {4, -7}}, {{7, -7}, {7, -4}}};
// Serves right codes 2 and 3 alike; only the pointer differs, a circle for 2 and a triangle for 3.
const Strokes kAirRight23 = {{{-4, 4}, {-7, 7}, {-4, 7}}, {{-7, 7}, {-7, 4}}};
const Strokes kAirRight4 = {{{-4, -4}, {-7, -7}, {-4, -7}}, {{-7, -7}, {-7, -4}}};
const Strokes kAirRight5 = {{{-3, -3}, {-7, -7}, {-4, -7}}, {{-7, -7}, {-7, -4}}};
// The counselling screen's second pass: the plain bracket of each side.
const Strokes kCounselBracketLeft = {{{-2, 4}, {2, 0}, {-2, -4}}};
// Reaches 4 px up and down where kBoneRight0 reaches 6, so a right code 0 on the counselling
// screen shows both outlines. On the left the two tables are equal and coincide.
const Strokes kCounselBracketRight = {{{2, 4}, {-2, 0}, {2, -4}}};

// The pointers refer to the constant tables above, so they stay valid after the return. An empty
// result means nothing is drawn, as for air code 0, whose symbol is the pointer alone. Any side
// other than 0 counts as right.
std::vector<const Strokes*> StrokesOf(int side, AudiogramKind kind, int code) {
  const bool left = side == 0;
  if (kind == AudiogramKind::Bone) {
    switch (code) {
      case 0: return {left ? &kBoneLeft0 : &kBoneRight0};
      case 1: return {left ? &kBoneLeft1 : &kBoneRight1};
      case 2: return {left ? &kBoneLeft2 : &kBoneRight2};
      case 3: return {left ? &kBoneLeft1 : &kBoneRight1, left ? &kBoneLeft3Extra : &kBoneRight3Extra};
      default: return {};
    }
  }
  if (left) {
    switch (code) {
      case 2: return {&kAirLeft2};
      case 3: return {&kAirLeft3};
      case 4: return {&kAirLeft4};
      case 5: return {&kAirLeft5};
      default: return {};
    }
  }
  switch (code) {
    case 2:
    case 3: return {&kAirRight23};
    case 4: return {&kAirRight4};
    case 5: return {&kAirRight5};
    default: return {};
  }
}

void Draw(QPainter& painter, QPointF at, const Strokes& strokes) {
  for (const Stroke& s : strokes) {
    QPolygonF line;
    // For example, offset (6, -6) at pixel (30, 30) gives (36, 24), up and to the right.
    for (const QPointF& p : s) line << at + p;
    painter.drawPolyline(line);
  }
}

// Changes the painter's state, so callers save before and restore after. The brush has no effect
// on polylines, which Qt never fills.
void SetMarkerPen(QPainter& painter, const QColor& color) {
  painter.setPen(QPen(color, 2));
  painter.setBrush(Qt::white);
}

}  // namespace

PointerStyle AirPointerStyle(int side, int code) {
  if (side == 0) {
    if (code == 0) return PointerStyle::DiagonalCross;
    if (code == 2 || code == 4) return PointerStyle::None;
    return PointerStyle::Rectangle;
  }
  if (code == 0 || code == 2 || code == 4) return PointerStyle::Circle;
  return PointerStyle::Triangle;
}

void PaintPointer(QPainter& painter, QPointF at, PointerStyle style, const QColor& color, double size) {
  switch (style) {
    case PointerStyle::None: return;
    case PointerStyle::DiagonalCross: return charts::paintSymbol(painter, charts::Symbol::Cross, at, size, color, 1.5);
    case PointerStyle::Rectangle: return charts::paintSymbol(painter, charts::Symbol::Square, at, size, color, 1.5);
    case PointerStyle::Circle: return charts::paintSymbol(painter, charts::Symbol::Circle, at, size, color, 1.5);
    case PointerStyle::Triangle: {
      painter.save();
      painter.setPen(QPen(color, 1.5));
      painter.setBrush(Qt::NoBrush);
      // With size 8, h is 4: the apex lies 4 px above the point and the base runs from 4 px left
      // to 4 px right, 4 px below it.
      const double h = size / 2;
      painter.drawPolygon(QPolygonF{at + QPointF(0, -h), at + QPointF(h, h), at + QPointF(-h, h)});
      painter.restore();
      return;
    }
  }
}

void PaintMarkerStrokes(QPainter& painter, QPointF at, int side, AudiogramKind kind, int code, const QColor& color) {
  painter.save();
  SetMarkerPen(painter, color);
  for (const Strokes* s : StrokesOf(side, kind, code)) Draw(painter, at, *s);
  painter.restore();
}

void PaintCounsellingBonePoint(QPainter& painter, QPointF at, int side, int code, const QColor& color) {
  PaintMarkerStrokes(painter, at, side, AudiogramKind::Bone, code, color);
  // PaintMarkerStrokes has restored the painter by now, so the pen must be set again.
  painter.save();
  SetMarkerPen(painter, color);
  Draw(painter, at, side == 0 ? kCounselBracketLeft : kCounselBracketRight);
  painter.restore();
}

void PaintSeriesMarkers(QPainter& painter, const charts::Chart& chart, const QRectF& rect, const charts::Series& series,
                        int side, AudiogramKind kind, MarkerSurface surface, const MarkerCodes& codes) {
  if (kind == AudiogramKind::Air && surface == MarkerSurface::Counselling) return;
  for (const charts::SeriesPoint& p : series.points) {
    const QPointF at = chart.toPixel({p.x, p.y}, rect);
    // Rounding x to the nearest half step lets a slightly off position still find its frequency; a
    // point whose index falls outside the codes gets no strokes.
    const int index = fitting::AxisToFreqIndex(fitting::RoundToHalf(p.x));
    if (index < 0 || index >= int(codes.size())) continue;
    PaintMarkerStrokes(painter, at, side, kind, codes[index], series.color);
  }
  // The brackets need a second loop so that they also lie over the strokes of neighbouring points.
  // It looks up no code, so a point skipped above still gets its bracket.
  if (kind != AudiogramKind::Bone || surface != MarkerSurface::Counselling) return;
  painter.save();
  SetMarkerPen(painter, series.color);
  for (const charts::SeriesPoint& p : series.points)
    Draw(painter, chart.toPixel({p.x, p.y}, rect), side == 0 ? kCounselBracketLeft : kCounselBracketRight);
  painter.restore();
}

}  // namespace noah::module
