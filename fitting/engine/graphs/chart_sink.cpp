/*
 * Keeps a table from series ids to positions in the charts' series lists and does the clearing,
 * adding, colouring and pixel measuring through it. The two free functions append series to a
 * chart and note where each landed; AddResponseSeries returns its slots, and the caller must store
 * them in sets before an id can reach them, while AddVolumeSeries writes straight into the panel.
 * Find turns an id into a series pointer, and the methods that take an id rely on its null result
 * for anything that has no place in a chart.
 */
#include "chart_sink.h"

#include "audiogram_chart.h"

namespace fitting::graphs {

ResponseChartSlots AddResponseSeries(charts::Chart& chart, const QRectF& rect,
                                     const std::array<QColor, kResponseCurves>& colors) {
  chart.xAxis = charts::Axis(FreqToOctave(90), FreqToOctave(8500), charts::AxisScale::OctavePosition);
  chart.yAxis = charts::Axis(-10, 140);
  ResponseChartSlots refs;
  refs.chart = &chart;
  refs.rect = rect;
  auto add = [&](const QString& name, const QColor& color) {
    chart.addSeries(name, color);
    // The new series is the last one, so its position is the size less one; a chart that already
    // held 2 series gives the first response curve position 2.
    return static_cast<int>(chart.series.size()) - 1;
  };
  for (int k = 0; k < kResponseCurves; ++k) refs.response[k] = add(QString("response %1").arg(k), colors[k]);
  for (int k = 0; k < kIOCurves; ++k) refs.io[k] = add(QString("input-output %1").arg(k), Qt::black);
  for (int i = 0; i < kCrossoverMarkers; ++i) {
    refs.crossover[i] = add(QString("crossover %1").arg(i), Qt::darkGreen);
    chart.series.back().inLegend = false;
  }
  return refs;
}

void AddVolumeSeries(charts::Chart& chart, TopPanelSlots& panel) {
  panel.chart = &chart;
  chart.addSeries("volume max", panel.volumeColor);
  panel.volumeMax = static_cast<int>(chart.series.size()) - 1;
  chart.addSeries("volume min", panel.volumeColor);
  panel.volumeMin = static_cast<int>(chart.series.size()) - 1;
}

// The pointer leads into the chart's own series list, so fetch it anew after series are added
// instead of keeping it.
charts::Series* ChartResponseSink::Find(const SeriesId& id) const {
  if (id.side < 0 || id.side >= kSides) return nullptr;
  auto at = [](charts::Chart* chart, int index) -> charts::Series* {
    return chart && index >= 0 && index < static_cast<int>(chart->series.size()) ? &chart->series[index] : nullptr;
  };
  if (id.kind == SeriesKind::VolumeMax || id.kind == SeriesKind::VolumeMin) {
    const TopPanelSlots& p = panels[id.side];
    return at(p.chart, id.kind == SeriesKind::VolumeMax ? p.volumeMax : p.volumeMin);
  }
  if (id.set < 0 || id.set > 1) return nullptr;
  const ResponseChartSlots& s = sets[id.set][id.side];
  // An index outside the table becomes -1, which the lookup above turns into null like an
  // unassigned slot.
  auto pick = [&](const auto& table) {
    return id.index >= 0 && id.index < static_cast<int>(table.size()) ? table[id.index] : -1;
  };
  switch (id.kind) {
    case SeriesKind::Response: return at(s.chart, pick(s.response));
    case SeriesKind::InputOutput: return at(s.chart, pick(s.io));
    case SeriesKind::Crossover: return at(s.chart, pick(s.crossover));
    default: return nullptr;
  }
}

void ChartResponseSink::Clear(const SeriesId& id) {
  if (charts::Series* s = Find(id)) s->clear();
}

void ChartResponseSink::Add(const SeriesId& id, std::span<const CurvePoint> points, const QColor& color) {
  charts::Series* s = Find(id);
  if (!s) return;
  s->points.reserve(s->points.size() + points.size());
  // Points in the series' own colour are added without one; only a differing colour is passed
  // along with each point.
  const bool own = color == s->color;
  for (const CurvePoint& p : points) s->add(p.x, p.y, own ? std::nullopt : std::optional<QColor>(color));
}

QColor ChartResponseSink::SeriesColor(const SeriesId& id) const {
  const charts::Series* s = Find(id);
  return s ? s->color : QColor(Qt::black);
}

// Unlike Find, a set or side out of range throws here; a slot without a chart gives 0.
double ChartResponseSink::ResponseAxisMax(int set, int side) const {
  const charts::Chart* chart = sets.at(set).at(side).chart;
  return chart ? chart->yAxis.max : 0;
}

void ChartResponseSink::FillVolumeRange(int side, const QColor& color) {
  TopPanelSlots& p = panels.at(side);
  const charts::Series* high = Find({0, side, SeriesKind::VolumeMax, 0});
  const charts::Series* low = Find({0, side, SeriesKind::VolumeMin, 0});
  if (!p.chart || !high || !low) return;
  auto& areas = p.chart->areas;
  // Erases the side's previous fill, if the list still reaches that far: start 2 and count 1 need
  // at least 3 areas.
  if (fillCount_[side] && fillStart_[side] + fillCount_[side] <= areas.size())
    areas.erase(areas.begin() + fillStart_[side], areas.begin() + fillStart_[side] + fillCount_[side]);
  fillStart_[side] = areas.size();
  FillBetweenSeries(*p.chart, *high, *low, color);
  // The count is measured, so it holds however many areas the fill added.
  fillCount_[side] = areas.size() - fillStart_[side];
}

std::optional<double> ChartResponseSink::FirstPointPixelX(const SeriesId& id) const {
  const charts::Series* s = Find(id);
  if (!s || s->points.empty()) return std::nullopt;
  const ResponseChartSlots& refs = sets.at(id.set).at(id.side);
  return refs.chart->xToPixel(s->points.front().x, refs.rect);
}

double ChartResponseSink::AxisPixelX(int set, int side, double value) const {
  const ResponseChartSlots& refs = sets.at(set).at(side);
  return refs.chart ? refs.chart->xToPixel(value, refs.rect) : 0;
}

}  // namespace fitting::graphs
