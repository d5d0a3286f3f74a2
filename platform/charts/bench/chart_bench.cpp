// Painting a full fitting chart: 8 series of 316 points plus masked areas.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "chart.h"

// The chart is built once, outside the timed loop, so its setup cost stays out of the result.
static void BM_PaintEightSeries(benchmark::State& state) {
  charts::Chart c;
  c.xAxis = charts::Axis{100, 10000, charts::AxisScale::LogFrequency};
  c.yAxis = charts::Axis{0, 140};
  for (double f : {125., 250., 500., 1000., 2000., 4000., 8000.}) c.xAxis.ticks.push_back(f);
  for (int db = 0; db <= 140; db += 10) c.yAxis.ticks.push_back(db);
  for (int k = 0; k < 8; ++k) {
    auto& s = c.addSeries(QString("curve %1").arg(k), QColor::fromHsv(k * 40, 255, 200));
    for (int i = 0; i < 316; ++i) {
      // The exponent runs from 0 to 1, so the points are evenly spaced on the logarithmic axis and
      // span it fully: i = 0 gives 100 and i = 315 gives 10000.
      const double f = 100 * std::pow(100.0, i / 315.0);
      s.add(f, 60 + 10 * k + 15 * std::sin(i / 20.0));
    }
  }
  c.addArea({{200, 20}, {2000, 20}, {2000, 50}, {200, 50}}, Qt::yellow, Qt::yellow);
  c.addArea({{1000, 40}, {6000, 40}, {6000, 90}, {1000, 90}}, Qt::cyan, Qt::cyan);
  c.addArea({{300, 80}, {4000, 80}, {4000, 120}, {300, 120}}, QColor(0xE6, 0x7C, 0x80), QColor(0xE6, 0x7C, 0x80));
  QImage image(1000, 500, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&image);
    c.paint(p, QRectF(0, 0, 1000, 500));
  }
}
BENCHMARK(BM_PaintEightSeries)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Qt reads this variable when the application object is constructed, so it has to be set first;
  // the offscreen platform needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
