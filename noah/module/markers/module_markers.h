// The module's audiogram symbols: each point the host gave a marker code to
// (masked or not, with or without a no-response arrow) is drawn by that code
// after its series, on the top panel and on the counselling screen.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <array>
#include <cstdint>

#include "chart.h"

class QPainter;

namespace noah::module {

enum class MarkerSurface { TopPanel, Counselling };
enum class AudiogramKind { Air, Bone };
enum class PointerStyle { None, DiagonalCross, Rectangle, Circle, Triangle };

using MarkerCodes = std::array<int32_t, 11>;

// The pointer of an air point by its code, on both surfaces.
PointerStyle AirPointerStyle(int side, int code);
void PaintPointer(QPainter& painter, QPointF at, PointerStyle style, const QColor& color, double size);

// The strokes of one point's code around its pixel (y grows downward); other
// codes draw nothing.
void PaintMarkerStrokes(QPainter& painter, QPointF at, int side, AudiogramKind kind, int code, const QColor& color);

// The counselling screen's symbol of one bone point: its code's strokes, then
// the side's plain bracket over them, so every point shows the bracket.
void PaintCounsellingBonePoint(QPainter& painter, QPointF at, int side, int code, const QColor& color);

// After `series` is drawn: the strokes of every point by the code at its
// frequency. Air strokes belong to the top panel only; the counselling screen
// draws each bone point's plain bracket again over them.
void PaintSeriesMarkers(QPainter& painter, const charts::Chart& chart, const QRectF& rect, const charts::Series& series,
                        int side, AudiogramKind kind, MarkerSurface surface, const MarkerCodes& codes);

}  // namespace noah::module
