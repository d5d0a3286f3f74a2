/*
 * Draws polar patterns into an in-memory image and checks single pixels, then checks the radius
 * calculation by itself and the live plot's behaviour when the product fails. Each pattern goes
 * from a scripted product through DrawPolarPlot to the image. The magenta fill shows where nothing
 * was painted.
 */
#include <QImage>
#include <QPainter>
#include <cmath>

#include "graphs_fixture.h"
#include "testing/offscreen_app.h"

namespace fitting::graphs::testing {
namespace {

const QColor kBackground(0, 0, 128), kCurve(0, 160, 0);

class PolarPlotTest : public GraphsTest {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    GraphsTest::SetUp();
    graphs_.Polar[0] = {kBackground, kCurve, Qt::blue};
  }
  // The plot of a pattern with front magnitude `front` and all others `rest`.
  QImage Draw(double front, double rest, int size = 200) {
    // A fresh product replaces the last one for each drawing. The magnitudes are captured by value
    // because the product keeps the callback after Draw returns.
    Use().polar = [front, rest](ScriptedProduct&, double angle, double) { return angle == 0 ? front : rest; };
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    graphs_.DrawPolarPlot(0, painter, image.size());
    return image;
  }
  // A spot 47 px from the centre between two grid lines and two rings.
  static QPoint OffGrid(int size) {
    // In a 200 px box this gives pixel (137, 71), half of the 94 px radius from the centre: curve
    // colour when the pattern reaches beyond it, white when the pattern shrinks to the centre.
    const double a = 52.5 * std::numbers::pi / 180;
    return {static_cast<int>(size / 2 + 47 * std::sin(a)), static_cast<int>(size / 2 - 47 * std::cos(a))};
  }
};

TEST_F(PolarPlotTest, Patterns) {
  EXPECT_EQ(Draw(1, 1).pixelColor(OffGrid(200)), kCurve) << "equal magnitudes: the outer circle";
  EXPECT_EQ(Draw(1, std::pow(10, -30 / 20.0)).pixelColor(OffGrid(200)), Qt::white) << "-30 dB at the centre";
  EXPECT_EQ(Draw(0, 0.001).pixelColor(OffGrid(200)), kCurve) << "front 0: the full circle";
  // A 200 px box: R = 94, the white disc from x = 6.
  const QImage image = Draw(1, 0.0001);
  // The disc spans 100 - 94 = 6 to 100 + 94 = 194 on the x axis, so 5 and 195 lie just outside it.
  EXPECT_EQ(image.pixelColor(5, 101), kBackground);
  EXPECT_EQ(image.pixelColor(8, 101), Qt::white);
  EXPECT_EQ(image.pixelColor(195, 101), kBackground);
}

TEST(PolarRadii, LevelsRelativeToTheFront) {
  std::array<double, 72> m;
  m.fill(1);
  m[1] = std::pow(10, -5 / 20.0);
  m[2] = std::pow(10, -25 / 20.0);
  m[3] = 0;
  m[4] = -1;
  m[5] = std::nan("");
  const auto r = ResponseGraphs::PolarRadii(m);
  EXPECT_DOUBLE_EQ(r[0], 1);
  // The radius falls linearly over 25 dB below the front: -5 dB gives 1 - 5 / 25 = 0.8, and -25 dB
  // or less gives 0.
  EXPECT_NEAR(r[1], 0.8, 1e-12);
  EXPECT_NEAR(r[2], 0, 1e-12);
  for (int i : {3, 4, 5}) EXPECT_EQ(r[i], 0) << "no logarithm: at the centre";
  // A zero front overrides the rest: even the zero, negative and NaN entries now get radius 1.
  m[0] = 0;
  for (double v : ResponseGraphs::PolarRadii(m)) EXPECT_EQ(v, 1);
}

TEST_F(PolarPlotTest, LiveFailureDrawsNothing) {
  Use().liveResult = static_cast<HRESULT>(0x800405E9);
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  EXPECT_THROW(graphs_.ShowLivePolarPlot(0, painter, image.size()), ToolkitError);
  // Qt allows one active painter per image, so this one must end before the second begins.
  painter.end();
  EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::magenta));
  // The failure stops the sequence before "params" is requested; the next run appends its calls to
  // this same list.
  EXPECT_EQ(product_->liveCalls, std::vector<std::string>{"freeze off"});

  product_->liveResult = S_OK;
  state_.LivePolarPlotMode = true;
  QPainter again(&image);
  graphs_.ShowLivePolarPlot(0, again, image.size());
  EXPECT_EQ(product_->liveCalls, (std::vector<std::string>{"freeze off", "freeze off", "params"}));
  EXPECT_EQ(image.pixelColor(1, 1), kBackground);
}

}  // namespace
}  // namespace fitting::graphs::testing
