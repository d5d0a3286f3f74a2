/*
 * Checks the scope's picture and its timing from outside. A view is built on a hand-advanced
 * clock, then painted into an image that is searched by pixel colour, or its feed calls are
 * counted as time moves. The cursor tests pass no feed, so the cursor is what differs between
 * their images.
 */
#include "scope_view.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "test_support.h"

namespace scope {
namespace {

using testing::ManualClock;

QImage render(const ScopeView& view, QSize size = {600, 400}) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  view.paint(painter, QRect(QPoint(0, 0), size));
  return image;
}

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

// Columns of the image that hold a red pixel halfway down.
std::vector<int> redColumns(const QImage& image) {
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x)
    if (isRed(image.pixel(x, image.height() / 2))) columns.push_back(x);
  return columns;
}

TEST(ScopeView, CursorIsDrawnOnlyWhenShownAndOnTheAxis) {
  ManualClock clock;
  ScopeView view(clock, nullptr);
  struct Case {
    double x;
    bool visible;
    bool drawn;
  };
  // A bin can be set visible and still not be drawn: 2 lies off the axis, while 90, 128 and 1024
  // lie on it.
  const Case cases[] = {{128, true, true}, {128, false, false}, {2, true, false}, {90, true, true}, {1024, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    view.setCursorX(c.x);
    view.setCursorVisible(c.visible);
    const auto columns = redColumns(render(view));
    ASSERT_EQ(!columns.empty(), c.drawn);
    if (c.drawn) {
      EXPECT_LE(columns.back() - columns.front(), 2);
    }
  }
}

TEST(ScopeView, CursorColumnsFollowTheLogarithmicAxis) {
  ManualClock clock;
  ScopeView view(clock, nullptr);
  view.setCursorVisible(true);
  std::vector<int> at;
  for (double x : {100.0, 200.0, 400.0, 800.0}) {
    view.setCursorX(x);
    const auto columns = redColumns(render(view));
    ASSERT_FALSE(columns.empty());
    at.push_back(columns.front());
  }
  // Each doubling of the bin moves the cursor the same distance to the right.
  const int step = at[1] - at[0];
  // Without this lower bound a cursor that never moved would pass the two checks below, with each
  // step 0.
  EXPECT_GT(step, 50);
  EXPECT_NEAR(at[2] - at[1], step, 2);
  EXPECT_NEAR(at[3] - at[2], step, 2);
}

TEST(ScopeView, RefreshesEvery50msUnlessHeld) {
  ManualClock clock;
  int feeds = 0;
  ScopeView view(clock, [&](std::vector<float>& channel) { channel.assign(1025, static_cast<float>(++feeds)); });
  clock.advance(49);
  EXPECT_EQ(feeds, 0);
  clock.advance(1);
  EXPECT_EQ(feeds, 1);
  view.setHold(true);
  clock.advance(500);
  EXPECT_EQ(feeds, 1);
  EXPECT_EQ(view.channel().front(), 1.0f);
  view.setHold(false);
  // The ten ticks that fell due during the hold are not made up for: 100 ms after release bring
  // two feeds, the second and the third.
  clock.advance(100);
  EXPECT_EQ(feeds, 3);
}

TEST(ScopeView, ChannelIsScaledToTheMaximumAndClipped) {
  ManualClock clock;
  std::vector<float> values(1025, 0.0f);
  ScopeView view(clock, [&](std::vector<float>& channel) { channel = values; });
  view.setYMaximum(466);
  // 466 is raised to the view's floor of 500.
  EXPECT_EQ(view.yMaximum(), 500);
  // A curve flat at the maximum lies along the top of the plot; at twice the
  // maximum it is clipped there, not drawn off the plot.
  const auto topOfCurve = [&](float value) {
    values.assign(1025, value);
    // The feed copies values, which it holds by reference, so a refresh shows the new level
    // without moving the clock.
    view.refresh();
    const QImage image = render(view);
    const int x = image.width() / 2;
    for (int y = 0; y < image.height(); ++y)
      if (qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 180) return y;
    // No curve pixel in the middle column; the check that atMaximum is above 0 turns this into a
    // failure.
    return -1;
  };
  const int atMaximum = topOfCurve(500);
  const int atHalf = topOfCurve(250);
  ASSERT_GT(atMaximum, 0);
  EXPECT_GT(atHalf, atMaximum + 50);
  EXPECT_EQ(topOfCurve(1000), atMaximum);
}

}  // namespace
}  // namespace scope
