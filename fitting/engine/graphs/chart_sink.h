// The response graphs' sink on the chart module: per chart set and side a
// response chart with 3 response, 4 input-output and 15 marker series, and
// per side the top panel's chart with the two volume curves and their fill.
#pragma once

#include <QRectF>
#include <array>

#include "chart.h"
#include "response_graphs.h"

namespace fitting::graphs {

// Where one chart set of a side lives: the chart, the rectangle it is painted
// into (for pixel positions) and its series by position; -1 for none.
struct ResponseChartSlots {
  charts::Chart* chart = nullptr;
  QRectF rect;
  std::array<int, kResponseCurves> response{-1, -1, -1};
  std::array<int, kIOCurves> io{-1, -1, -1, -1};
  std::array<int, kCrossoverMarkers> crossover{};
  ResponseChartSlots() { crossover.fill(-1); }
};

struct TopPanelSlots {
  bool exists = false;
  bool visible = true;
  charts::Chart* chart = nullptr;  // the top panel's response chart
  int volumeMax = -1, volumeMin = -1;
  std::array<QColor, kIOCurves> ioColors{Qt::red, Qt::darkGreen, Qt::blue, Qt::darkMagenta};
  QColor volumeColor = QColor(0xC0, 0xC0, 0xC0);
  ChartCursor cursor = ChartCursor::Default;
};

// A response chart as the fitting screen shows it: octave positions from
// below 100 Hz to 8 kHz, dB upward, with every series of one set and side.
ResponseChartSlots AddResponseSeries(charts::Chart& chart, const QRectF& rect,
                                     const std::array<QColor, kResponseCurves>& colors);
// The top panel's two volume curves in a chart.
void AddVolumeSeries(charts::Chart& chart, TopPanelSlots& panel);

class ChartResponseSink final : public IResponseChartSink {
 public:
  std::array<std::array<ResponseChartSlots, kSides>, 2> sets;
  std::array<TopPanelSlots, kSides> panels;

  bool HasTopPanel(int side) const override { return panels.at(side).exists; }
  bool TopPanelVisible(int side) const override { return panels.at(side).visible; }
  bool HasSeries(const SeriesId& id) const override { return Find(id) != nullptr; }
  void Clear(const SeriesId& id) override;
  void Add(const SeriesId& id, std::span<const CurvePoint> points, const QColor& color) override;
  QColor SeriesColor(const SeriesId& id) const override;
  QColor IOColor(int side, int k) const override { return panels.at(side).ioColors.at(k); }
  QColor VolumeRangeColor(int side) const override { return panels.at(side).volumeColor; }
  double ResponseAxisMax(int set, int side) const override;
  void FillVolumeRange(int side, const QColor& color) override;
  std::optional<double> FirstPointPixelX(const SeriesId& id) const override;
  double AxisPixelX(int set, int side, double value) const override;
  void SetCursor(int, int side, ChartCursor cursor) override { panels.at(side).cursor = cursor; }

  charts::Series* Find(const SeriesId& id) const;

 private:
  // The fill of each side's last volume range, replaced by the next one.
  std::array<std::size_t, kSides> fillStart_{}, fillCount_{};
};

}  // namespace fitting::graphs
