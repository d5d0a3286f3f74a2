/*
 * Checks the marker drawing by painting into small white images, then either probing pixels near
 * expected stroke ends or comparing whole images. Positions are worked out from the offsets in the
 * stroke tables, so a change to those tables needs matching changes here. Each painter lives in
 * its own block, because painting must have ended before the image is read.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "module_markers.h"

namespace noah::module {
namespace {

QImage White() {
  QImage image(60, 60, QImage::Format_RGB32);
  // A new QImage of a given size has undefined contents, so it must be filled before any
  // comparison.
  image.fill(Qt::white);
  return image;
}

// Looks at the 3 by 3 block around p, so a stroke that lands one pixel off still counts. p must
// lie at least one pixel inside the image.
bool DarkNear(const QImage& image, QPoint p) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (QColor(image.pixel(p + QPoint(dx, dy))).lightness() < 128) return true;
  return false;
}

// A chart whose plot fills the image: x 0..6 octave positions, y in pixels.
charts::Chart PixelChart() {
  charts::Chart c;
  // Without margins the 60 px rectangle is all plot, so x 3 on the 0..6 axis falls at pixel 30.
  c.margins = {0, 0, 0, 0};
  c.xAxis = charts::Axis(0, 6);
  c.yAxis = charts::Axis(0, 60, charts::AxisScale::Linear, /*reversed*/ true);
  return c;
}

TEST(ModuleMarkers, PointerByAirCode) {
  struct Case {
    int side, code;
    PointerStyle want;
  } const cases[] = {
      {0, 0, PointerStyle::DiagonalCross}, {0, 2, PointerStyle::None},       {0, 4, PointerStyle::None},
      {0, 1, PointerStyle::Rectangle},     {0, 50, PointerStyle::Rectangle}, {1, 0, PointerStyle::Circle},
      {1, 2, PointerStyle::Circle},        {1, 4, PointerStyle::Circle},     {1, 3, PointerStyle::Triangle},
      {1, 50, PointerStyle::Triangle},
  };
  for (const Case& c : cases) EXPECT_EQ(AirPointerStyle(c.side, c.code), c.want) << c.side << ' ' << c.code;
}

TEST(ModuleMarkers, LeftAirCode2IsAnXWithAnArrowToTheLowerRight) {
  QImage image = White();
  {
    QPainter p(&image);
    // The style here is None and paints nothing, so the X found below can only come from the
    // strokes.
    PaintPointer(p, {30, 30}, AirPointerStyle(0, 2), Qt::black, 8);
    PaintMarkerStrokes(p, {30, 30}, 0, AudiogramKind::Air, 2, Qt::black);
  }
  for (QPoint at : {QPoint(36, 36), QPoint(24, 24), QPoint(24, 36), QPoint(36, 24),  // the X
                    QPoint(33, 36), QPoint(36, 33)})                                 // the arrow head
    EXPECT_TRUE(DarkNear(image, at)) << at.x() << ',' << at.y();
  // No rectangle's edges around the point, no arrow at the upper left.
  for (QPoint at : {QPoint(34, 30), QPoint(26, 30), QPoint(30, 26), QPoint(30, 34), QPoint(24, 27), QPoint(27, 24)})
    EXPECT_GT(QColor(image.pixel(at)).lightness(), 128) << at.x() << ',' << at.y();
}

TEST(ModuleMarkers, RightBoneCode50OnlyShowsThePlainBracketOnCounselling) {
  const charts::Chart chart = PixelChart();
  charts::Series bone;
  bone.color = Qt::black;
  bone.add(3, 30);  // 1 kHz: frequency index 4
  MarkerCodes codes{};
  // Code 1 does have strokes, so a lookup at the wrong index would leave marks on the top panel
  // image that must stay white.
  codes.fill(1);
  codes[4] = 50;
  const QRectF rect(0, 0, 60, 60);

  QImage top = White();
  {
    QPainter p(&top);
    PaintSeriesMarkers(p, chart, rect, bone, 1, AudiogramKind::Bone, MarkerSurface::TopPanel, codes);
  }
  EXPECT_EQ(top, White());

  QImage counsel = White(), bracket = White();
  {
    QPainter p(&counsel);
    PaintSeriesMarkers(p, chart, rect, bone, 1, AudiogramKind::Bone, MarkerSurface::Counselling, codes);
  }
  {
    QPainter p(&bracket);
    // Must equal the pen of SetMarkerPen in colour and width, since the images are compared pixel
    // by pixel.
    p.setPen(QPen(Qt::black, 2));
    const QPointF at = chart.toPixel({3, 30}, rect);
    p.drawPolyline(QPolygonF{at + QPointF(2, 4), at + QPointF(-2, 0), at + QPointF(2, -4)});
  }
  EXPECT_NE(counsel, White());
  EXPECT_EQ(counsel, bracket);
}

TEST(ModuleMarkers, CodesComeFromThePointsFrequencyAndAirStaysOffCounselling) {
  const charts::Chart chart = PixelChart();
  charts::Series air;
  air.color = Qt::black;
  air.add(2.5, 30);  // 750 Hz: index 3
  MarkerCodes codes{};
  // Code 50 draws nothing, so an arrow appears only if the point at 2.5 reads index 3.
  codes.fill(50);
  codes[3] = 5;  // an arrow up and to the right
  const QRectF rect(0, 0, 60, 60);
  QImage top = White(), counsel = White();
  {
    QPainter p(&top);
    PaintSeriesMarkers(p, chart, rect, air, 0, AudiogramKind::Air, MarkerSurface::TopPanel, codes);
  }
  {
    QPainter p(&counsel);
    PaintSeriesMarkers(p, chart, rect, air, 0, AudiogramKind::Air, MarkerSurface::Counselling, codes);
  }
  const QPoint at = chart.toPixel({2.5, 30}, rect).toPoint();
  // The point is at pixel (25, 30), so the arrow tip is expected at (32, 23), while the opposite
  // corner (18, 37) stays white.
  EXPECT_TRUE(DarkNear(top, at + QPoint(7, -7)));
  EXPECT_FALSE(DarkNear(top, at + QPoint(-7, 7)));
  EXPECT_EQ(counsel, White());
}

}  // namespace
}  // namespace noah::module
