/*
 * Checks the charts mainly by painting them and comparing single pixels with the colours expected
 * at positions that the chart's own value-to-pixel mapping gives. The painting tests build on
 * audiogramChart(), paint through render() and read colours with at(). The widget tests use a 400
 * by 300 widget, the same size as the fixture's rect, so positions computed with rect hold there
 * too. The label tests paint nothing and look at the boxes from placedLabels() instead. Fonts and
 * widgets need the application object, so each test creates it first, in SetUp or in its own first
 * line.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "chart.h"
#include "chart_widget.h"
#include "testing/offscreen_app.h"

namespace {

using charts::Axis;
using charts::AxisScale;
using charts::Chart;

// An audiogram-like chart: octave positions across, dB downward.
Chart audiogramChart() {
  Chart c;
  // Half an octave of room on each side keeps points at 0 and 6 off the edges of the plot.
  c.xAxis = Axis{-0.5, 6.5, AxisScale::OctavePosition};
  c.yAxis = Axis{-10, 120, AxisScale::Linear, true};
  for (int db = -10; db <= 120; db += 10) c.yAxis.ticks.push_back(db);
  for (double x : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) c.xAxis.ticks.push_back(x);
  return c;
}

// The chart's rectangle starts at the image's origin and has its size, so a position from
// toPixel() with an equal rect is directly an image pixel.
QImage render(const Chart& c, QSize size = QSize(400, 300)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  c.paint(p, QRectF(QPointF(0, 0), size));
  return image;
}

// Reads the pixel that contains the point, (12.7, 3.2) being column 12, row 3, and drops the alpha
// byte so that 0xFFFF0000 compares equal to 0xFF0000. The point must lie inside the image.
QRgb at(const QImage& image, QPointF p) {
  return image.pixel(int(std::floor(p.x())), int(std::floor(p.y()))) & 0xFFFFFF;
}

class ChartTest : public ::testing::Test {
 protected:
  void SetUp() override { charts::testing::OffscreenApp(); }
  const QRectF rect{0, 0, 400, 300};
};

TEST_F(ChartTest, PointLandsOnItsPixelInItsColourWithHighLevelsAtTheBottom) {
  Chart c = audiogramChart();
  auto& s = c.addSeries("air", QColor(0xFF0000), charts::Symbol::FilledCircle);
  s.line = false;
  s.add(3, 60);
  // This point's own colour overrides the red of the series, which the point before it keeps.
  s.add(5, 90, QColor(0x0000FF));
  const QRectF plot = c.plotRect(rect);
  EXPECT_DOUBLE_EQ(c.yToPixel(120, rect), plot.bottom());
  EXPECT_DOUBLE_EQ(c.yToPixel(-10, rect), plot.top());
  const QImage image = render(c);
  EXPECT_EQ(at(image, c.toPixel({3, 60}, rect)), 0xFF0000u);
  EXPECT_EQ(at(image, c.toPixel({5, 90}, rect)), 0x0000FFu);
  // Pixel rows grow downward, so the smaller row is the lower level, drawn higher up.
  EXPECT_LT(c.yToPixel(60, rect), c.yToPixel(90, rect));
}

TEST_F(ChartTest, PlotPictureFillsThePlotAreaUnderTheSeries) {
  Chart c = audiogramChart();
  // Without the grid no line can run through the sampled background pixels.
  c.xAxis.grid = c.yAxis.grid = false;
  c.plotPicture = QImage(4, 4, QImage::Format_RGB32);
  c.plotPicture.fill(QColor(0x00FF00));
  auto& s = c.addSeries("air", QColor(0xFF0000), charts::Symbol::FilledCircle);
  s.add(3, 60);
  const QImage image = render(c);
  const QRectF plot = c.plotRect(rect);
  // The centre of the plot is the value (3, 55), close to the point at (3, 60), so the offset
  // steps clear of its symbol.
  EXPECT_EQ(at(image, plot.center() + QPointF(40, 30)), 0x00FF00u);
  // A sample near the corner shows that the 4x4 picture is stretched over the plot and not just
  // placed in it.
  EXPECT_EQ(at(image, plot.topLeft() + QPointF(2, 2)), 0x00FF00u);
  EXPECT_EQ(at(image, QPointF(plot.left() - 10, plot.top() + 10)), 0xFFFFFFu) << "not outside the axes";
  EXPECT_EQ(at(image, c.toPixel({3, 60}, rect)), 0xFF0000u);
}

TEST_F(ChartTest, MaskedAreasAndTheirColours) {
  Chart c = audiogramChart();
  // Grid lines would be drawn under the areas and change the colours the masks leave.
  c.xAxis.ticks.clear();
  c.yAxis.ticks.clear();
  c.addArea({{0, 0}, {3, 0}, {3, 60}, {0, 60}}, QColor(0xFFFF00), QColor(0xFFFF00));
  c.addArea({{2, 30}, {5, 30}, {5, 90}, {2, 90}}, QColor(0x00FFFF), QColor(0x00FFFF));
  const QImage image = render(c);
  EXPECT_EQ(at(image, c.toPixel({1, 20}, rect)), 0xFFFF00u);  // ANDed with white
  EXPECT_EQ(at(image, c.toPixel({4, 80}, rect)), 0x00FFFFu);
  // x 2.5 and level 45 lie in both rectangles, which share x 2 to 3 and levels 30 to 60. White AND
  // 0xFFFF00 AND 0x00FFFF leaves 0x00FF00.
  EXPECT_EQ(at(image, c.toPixel({2.5, 45}, rect)), 0x00FF00u);  // both
  EXPECT_EQ(at(image, c.toPixel({5.8, 100}, rect)), 0xFFFFFFu);
}

// The band lies behind the series and lets the background show through; a
// custom symbol is painted by its series at each point's pixel.
TEST_F(ChartTest, TranslucentBandBehindSeriesAndCustomSymbols) {
  Chart c = audiogramChart();
  c.xAxis.grid = c.yAxis.grid = false;
  c.addSeries("low", QColor(Qt::black));
  c.addSeries("high", QColor(Qt::black));
  // The series are reached by index because a reference into the vector may dangle once another
  // series is added.
  for (double x : {0.0, 6.0}) c.series[0].add(x, 80), c.series[1].add(x, 20);
  // Hidden series still supply the edges of the band, so only the fill is seen between levels 20
  // and 80.
  c.series[0].visible = c.series[1].visible = false;
  c.bands.push_back({0, 1, QColor(Qt::black), 75});
  c.addSeries("over", QColor(0xFF0000));
  c.series[2].add(0, 50);
  c.series[2].add(6, 50);
  auto& marks = c.addSeries("marks", QColor(0x0000FF), charts::Symbol::Custom);
  marks.line = false;
  std::vector<QPointF> painted;
  // The parameter hides the function at() inside this lambda. Both painted and the lambda's
  // captures must live until render() returns.
  marks.customSymbol = [&](QPainter& p, QPointF at, const charts::SeriesPoint&) {
    painted.push_back(at);
    p.fillRect(QRectF(at.x() - 3, at.y() - 3, 6, 6), QColor(0x00FF00));
  };
  marks.add(4, 100);
  const QImage image = render(c);
  // At 75 percent transparency a quarter of black covers the white: 255 x 0.75 is about 191, or
  // 0xBF, inside the limits below. Equal red and green show that the result is grey.
  const QRgb inside = at(image, c.toPixel({2, 35}, rect));
  EXPECT_EQ(qRed(inside), qGreen(inside));
  EXPECT_GT(qRed(inside), 0xB0) << "a quarter of black over white";
  EXPECT_LT(qRed(inside), 0xD0);
  EXPECT_EQ(at(image, c.toPixel({2, 95}, rect)), 0xFFFFFFu) << "nothing outside the band";
  EXPECT_EQ(at(image, c.toPixel({2, 50}, rect)), 0xFF0000u) << "the series over the band";
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(at(image, c.toPixel({4, 100}, rect)), 0x00FF00u);
}

TEST_F(ChartTest, PixelValuePixelRoundTrip) {
  struct Case {
    Axis x, y;
  } cases[] = {
      {Axis{0, 10}, Axis{-10, 120, AxisScale::Linear, true}},
      {Axis{100, 10000, AxisScale::LogFrequency}, Axis{0, 140}},
      {Axis{125, 8000, AxisScale::LogFrequency, true}, Axis{-20, 20}},
  };
  // The steps of 17.3 and 13.7 give 20 columns and 19 rows, mostly at fractional pixels, so each
  // case checks 380 positions. The cases cover linear and logarithmic axes, the latter in both
  // directions.
  for (const Case& k : cases) {
    Chart c;
    c.xAxis = k.x;
    c.yAxis = k.y;
    for (double px = 45; px < 390; px += 17.3)
      for (double py = 15; py < 270; py += 13.7) {
        const QPointF back = c.toPixel(c.toValue({px, py}, rect), rect);
        EXPECT_NEAR(back.x(), px, 0.5);
        EXPECT_NEAR(back.y(), py, 0.5);
      }
  }
}

TEST_F(ChartTest, HandleHitsInsideToleranceOnly) {
  Chart c = audiogramChart();
  c.handles.push_back({7, 3, 50});
  c.handles.push_back({8, 4, 50});
  const QPointF h = c.toPixel({3, 50}, rect);
  const auto near = c.hitHandle(h + QPointF(4, 0), rect, 5);
  ASSERT_TRUE(near);
  EXPECT_EQ(c.handles[near->index].id, 7);
  // The tolerance is exclusive: 4 pixels away hits, exactly 5 does not.
  EXPECT_FALSE(c.hitHandle(h + QPointF(0, 5), rect, 5));
  c.handles[0].visible = false;
  // The spot that hit before now finds nothing, since the other handle stands a whole octave away.
  EXPECT_FALSE(c.hitHandle(h + QPointF(4, 0), rect, 5));

  auto& s = c.addSeries("s", Qt::red);
  s.add(2, 40);
  s.add(2.5, 40);
  // One pixel off in both directions is a distance of about 1.4. The neighbour at 2 is half an
  // octave away, so index 1 has to win.
  const auto p = c.hitPoint(c.toPixel({2.5, 40}, rect) + QPointF(1, 1), rect, 5);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->index, 1);
}

TEST_F(ChartTest, GapsBreakTheLine) {
  Chart c = audiogramChart();
  // Both x 3 and level 50 are ticks, so their grid lines would cross the very pixel that must stay
  // white in the gap.
  c.xAxis.ticks.clear();
  c.yAxis.ticks.clear();
  auto& s = c.addSeries("s", QColor(0x008000));
  s.add(1, 50);
  s.add(2, 50);
  s.addGap();
  s.add(4, 50);
  const QImage image = render(c);
  EXPECT_EQ(at(image, c.toPixel({1.5, 50}, rect)), 0x008000u);
  EXPECT_EQ(at(image, c.toPixel({3, 50}, rect)), 0xFFFFFFu);
}

TEST_F(ChartTest, MovingTheCrosshairRestoresThePixelsUnderIt) {
  charts::ChartWidget w;
  w.resize(400, 300);
  w.chart() = audiogramChart();
  w.chart().crosshairColor = QColor(0xFF00FF);
  auto& s = w.chart().addSeries("s", QColor(0x0000FF), charts::Symbol::Circle);
  s.add(1, 30);
  s.add(4, 70);
  // The chart was changed through chart(), which does not mark the cached image as stale.
  w.contentChanged();
  const QImage base = w.grab().toImage().convertToFormat(QImage::Format_RGB32);

  w.setCrosshair(QPointF(2, 40));
  const QImage first = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPointF a = w.chart().toPixel({2, 40}, rect);
  // Twenty pixels below the crossing only the vertical line of the crosshair passes.
  EXPECT_EQ(at(first, a + QPointF(0, 20)), 0xFF00FFu);
  w.setCrosshair(QPointF(5, 90));
  const QImage second = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int secondRow = int(w.chart().toPixel({5, 90}, rect).y());
  for (int y = 15; y < 270; ++y)
    if (y != secondRow) {
      EXPECT_EQ(second.pixel(int(a.x()), y), base.pixel(int(a.x()), y)) << y;
    }
  w.setCrosshair(std::nullopt);
  EXPECT_EQ(w.grab().toImage().convertToFormat(QImage::Format_RGB32), base);
}

TEST_F(ChartTest, HandlesFollowTheMouse) {
  charts::ChartWidget w;
  w.resize(400, 300);
  w.chart() = audiogramChart();
  w.chart().handles.push_back({3, 2, 40});
  // The final false clears draggable; the handle stays visible and can still be hit.
  w.chart().handles.push_back({4, 5, 80, Qt::black, 7, false});
  std::vector<std::pair<int, QPointF>> moved;
  std::vector<QPointF> presses;
  w.onHandleDragged = [&](int id, QPointF v) { moved.emplace_back(id, v); };
  w.onPressed = [&](QPointF v, Qt::MouseButton) { presses.push_back(v); };
  // sendEvent delivers at once, so moved and presses are up to date when send returns.
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  };
  const QPointF h = w.chart().toPixel({2, 40}, rect);
  // The press is 3 pixels off the handle, inside the tolerance of 5, and starts the drag. The
  // first move then puts the handle at the cursor itself, without keeping that offset. After the
  // release the second move must change nothing, which leaves one entry in moved.
  send(QEvent::MouseButtonPress, h + QPointF(3, 0), Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, h + QPointF(0, 30), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, h + QPointF(0, 30), Qt::LeftButton, Qt::NoButton);
  send(QEvent::MouseMove, h + QPointF(0, 60), Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].first, 3);
  const QPointF want = w.chart().toValue(h + QPointF(0, 30), rect);
  EXPECT_DOUBLE_EQ(moved[0].second.y(), want.y());
  EXPECT_DOUBLE_EQ(w.chart().handles[0].y, want.y());
  EXPECT_TRUE(presses.empty());
  // A handle that may not be dragged is a plain press.
  send(QEvent::MouseButtonPress, w.chart().toPixel({5, 80}, rect), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(presses.size(), 1u);
  EXPECT_EQ(moved.size(), 1u);
}

Chart fullChart() {
  Chart c = audiogramChart();
  c.showLegend = true;
  c.xAxis.labels = {{0, "125"}, {3, "1k"}, {6, "8k"}};
  c.yAxis.labels = {{0, "0"}, {60, "60"}, {120, "120"}};
  auto& s = c.addSeries("Air", QColor(0xFF0000), charts::Symbol::Cross);
  for (int i = 0; i <= 6; ++i) s.add(i, 20 + 8 * i);
  c.addArea({{0, 20}, {2.5, 20}, {2.5, 35}, {0, 35}}, Qt::yellow, Qt::yellow);
  c.texts.push_back({3, 110, "R", Qt::black});
  c.markers.push_back({Qt::Vertical, 2.5, Qt::gray});
  return c;
}

TEST_F(ChartTest, WidgetAndImageAgreeAndPdfHasOnePage) {
  const Chart c = fullChart();
  charts::ChartWidget w;
  w.resize(400, 300);
  w.chart() = c;
  w.contentChanged();
  // No crosshair is set, so the widget's two layers must add up to exactly what paint() draws in
  // one go.
  EXPECT_EQ(w.grab().toImage().convertToFormat(QImage::Format_RGB32), render(c));

  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    // The block ends the painter and then the writer before the buffer is read, so the document is
    // complete by then.
    QPdfWriter pdf(&buffer);
    pdf.setResolution(300);
    QPainter p(&pdf);
    c.paint(p, QRectF(0, 0, 1600, 1200));
  }
  const QString text = QString::fromLatin1(buffer.data());
  EXPECT_TRUE(text.startsWith("%PDF"));
  // A PDF also holds a /Pages node for the page tree; [^s] keeps it out of the count.
  EXPECT_EQ(text.count(QRegularExpression("/Type\\s*/Page[^s]")), 1);
}

}  // namespace

namespace {

// The audiogram's eleven frequency labels, half-octave ones between.
void addFrequencyLabels(Axis& axis) {
  // A position counts octaves above 125 Hz, so 3 is 125 x 8 = 1000. Half positions carry the
  // customary names: 2.5 is about 707 Hz but reads 750.
  axis.labels = {{0, "125"}, {1, "250"},  {2, "500"}, {2.5, "750"}, {3, "1k"}, {3.5, "1.5k"},
                 {4, "2k"},  {4.5, "3k"}, {5, "4k"},  {5.5, "6k"},  {6, "8k"}};
}

QStringList texts(const std::vector<charts::PlacedLabel>& placed) {
  QStringList out;
  for (const auto& p : placed) out << p.text;
  return out;
}

}  // namespace

TEST(ChartLabels, PlacedLabelsNeverTouchAndKeepWholeValuesFirst) {
  charts::testing::OffscreenApp();
  QFont font;
  font.setPixelSize(11);
  struct Case {
    int width;
    bool allFit;
  };
  for (const Case& k : {Case{260, false}, Case{900, true}}) {
    Chart c = audiogramChart();
    addFrequencyLabels(c.xAxis);
    const QRectF rect(0, 0, k.width, 200);
    // The level axis has ticks but no labels here, so the boxes all belong to the frequency axis.
    const auto placed = c.placedLabels(font, rect);
    for (std::size_t i = 0; i < placed.size(); ++i)
      for (std::size_t j = i + 1; j < placed.size(); ++j)
        EXPECT_FALSE(placed[i].box.intersects(placed[j].box))
            << k.width << ": " << placed[i].text.toStdString() << " / " << placed[j].text.toStdString();
    const QStringList shown = texts(placed);
    // The octave labels stay before any half-octave one is shown.
    for (const char* whole : {"125", "500", "2k", "8k"}) EXPECT_TRUE(shown.contains(whole)) << k.width << " " << whole;
    // The narrow chart must drop this half-octave label and the wide one must show it.
    EXPECT_EQ(shown.contains("750"), k.allFit) << k.width;
  }
}

TEST(ChartLabels, LabelsOutsideTheRangeAreLeftOutAndStepsGiveNumbers) {
  charts::testing::OffscreenApp();
  Chart c;
  c.xAxis = Axis{1, 6.1, AxisScale::OctavePosition};
  c.xAxis.labels = {{0, "125"}, {1, "0.25"}, {6, "8"}};
  c.yAxis = Axis{0, 120};
  c.yAxis.setSteps(20);
  EXPECT_EQ(c.yAxis.ticks, (std::vector<double>{0, 20, 40, 60, 80, 100, 120}));
  QFont font;
  font.setPixelSize(11);
  const QStringList shown = texts(c.placedLabels(font, QRectF(0, 0, 400, 300)));
  EXPECT_FALSE(shown.contains("125"));  // left of the plot, where the level labels stand
  EXPECT_TRUE(shown.contains("0.25"));
  EXPECT_TRUE(shown.contains("8"));
  EXPECT_TRUE(shown.contains("120"));
  EXPECT_TRUE(shown.contains("20"));
  // The lowest level label would meet "0.25" in the corner and gives way.
  EXPECT_FALSE(shown.contains("0"));

  // A wide label at the end of the range stays inside the chart.
  c.margins.right = 4;
  // Centred on the end of the range, this text would reach past the 4 pixel margin, so its box has
  // to move inward.
  c.xAxis.labels = {{1, "0.25"}, {6.1, "8000 Hz"}};
  const QRectF rect(0, 0, 400, 300);
  const auto placed = c.placedLabels(font, rect);
  const auto last = std::find_if(placed.begin(), placed.end(), [](const auto& p) { return p.text == "8000 Hz"; });
  ASSERT_NE(last, placed.end());
  EXPECT_LE(last->box.right(), rect.right());
}

TEST(ChartLabels, ACrowdedLevelScaleKeepsRoundSteps) {
  charts::testing::OffscreenApp();
  Chart c;
  c.xAxis = Axis{0.9, 6.1, AxisScale::OctavePosition};
  c.yAxis = Axis{-40, 40};
  c.yAxis.setSteps(10);
  QFont font;
  font.setPixelSize(11);
  const auto placed = c.placedLabels(font, QRectF(0, 0, 300, 130));
  // Without a minimum count the loop below would pass on an empty list.
  ASSERT_GE(placed.size(), 3u);
  // Nine labels from -40 to 40 do not fit this height. Those left must be multiples of 20, so -30
  // fails with a remainder of -10.
  for (const auto& p : placed) EXPECT_EQ(p.text.toInt() % 20, 0) << p.text.toStdString();
}
