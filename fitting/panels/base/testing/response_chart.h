// The side's response chart that a panel's steps redraw, for the panels'
// tests and benchmarks: the chart module's chart, the sink of its series,
// and the graphs that fill it.
#pragma once

#include <QImage>
#include <QPainter>

#include "chart_sink.h"
#include "panel_host.h"
#include "response_graphs.h"

namespace fitting::panels::testing {

struct ResponseChart {
  explicit ResponseChart(FittingState& state, QSize size = {1000, 420})
      : image(size, QImage::Format_RGB32), response(state, sink) {
    sink.sets[0][0] = graphs::AddResponseSeries(chart, QRectF(image.rect()), {Qt::blue, Qt::green, Qt::red});
    sink.panels[0].exists = true;
  }

  // The engine's response step recomputes the curves; with `paint` it also
  // repaints the whole chart into the image.
  void Wire(PanelEngine& engine, bool paint) {
    engine.prepareResponseGraph = [this, paint](int set, int side) {
      response.PrepareResponseGraph(set, side);
      if (!paint) return;
      QPainter painter(&image);
      chart.paint(painter, QRectF(image.rect()));
    };
  }

  QImage image;
  charts::Chart chart;
  graphs::ChartResponseSink sink;
  graphs::ResponseGraphs response;
};

}  // namespace fitting::panels::testing
