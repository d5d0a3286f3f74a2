// The response a side's product computes for its current values, as chart
// data: gain or output curves at the three key input levels, input-output
// curves at the key frequencies, the crossover markers and the volume-control
// range; what lies under the mouse in the response chart; and the
// directional pattern drawn on a painter. The curves go to a sink that the
// fitting screen maps onto its charts. GUI thread only.
#pragma once

#include <QColor>
#include <QSize>
#include <array>
#include <optional>
#include <span>

#include "fitting_state.h"
#include "ui/device_sinks.h"

class QPainter;

namespace fitting::graphs {

enum class SeriesKind {
  Response,     // 3 per chart set and side, one per key input level
  InputOutput,  // 4 per chart set and side, one per key frequency
  Crossover,    // 15 per chart set and side, one per marker
  VolumeMax,    // the top panel's highest and lowest volume curves (set ignored)
  VolumeMin,
};

struct SeriesId {
  int set = 0;
  int side = 0;
  SeriesKind kind = SeriesKind::Response;
  int index = 0;
};

struct CurvePoint {
  double x = 0;
  double y = 0;
};

enum class ChartCursor { Default, HorizontalResize, VerticalResize };

// What the graphs ask of the fitting screen's charts.
class IResponseChartSink {
 public:
  virtual ~IResponseChartSink() = default;
  virtual bool HasTopPanel(int side) const = 0;
  virtual bool TopPanelVisible(int side) const = 0;
  virtual bool HasSeries(const SeriesId& id) const = 0;
  virtual void Clear(const SeriesId& id) = 0;
  virtual void Add(const SeriesId& id, std::span<const CurvePoint> points, const QColor& color) = 0;
  virtual QColor SeriesColor(const SeriesId& id) const = 0;
  // The main window's input-output colour k and volume-range colour of a side.
  virtual QColor IOColor(int side, int k) const = 0;
  virtual QColor VolumeRangeColor(int side) const = 0;
  // The top of the left axis of the set's and side's response chart.
  virtual double ResponseAxisMax(int set, int side) const = 0;
  // Paints the area between the two volume curves in the side's top-panel chart.
  virtual void FillVolumeRange(int side, const QColor& color) = 0;
  // The chart x in pixels of a series' first point; nothing without one.
  virtual std::optional<double> FirstPointPixelX(const SeriesId& id) const = 0;
  // The chart x in pixels of a bottom-axis value.
  virtual double AxisPixelX(int set, int side, double value) const = 0;
  virtual void SetCursor(int set, int side, ChartCursor cursor) = 0;
};

inline constexpr int kResponseCurves = 3;
inline constexpr int kIOCurves = 4;
inline constexpr int kCrossoverMarkers = 15;
inline constexpr std::array<int, 17> EqBandEdges = {100,  250,  750,  1250, 1750, 2250, 2750, 3250, 3750,
                                                    4250, 4750, 5250, 5750, 6250, 6750, 7250, 8000};

struct PolarColors {
  QColor background = Qt::white;
  QColor curve = Qt::black;
  QColor outline = Qt::blue;
};

class ResponseGraphs {
 public:
  ResponseGraphs(FittingState& state, IResponseChartSink& sink, ui::IUserMessages* messages = nullptr);

  // Set while the main window builds the fitting screen.
  bool SuspendGraphUpdates = false;
  // Per side: the top panel's output view (true) or gain view.
  std::array<bool, kSides> OutputView{};
  // The drag selection; the mouse-up handler clears it.
  std::array<bool, 17> CrossoverDragSelected{};
  std::array<bool, 21> EqBandSelected{};
  std::array<PolarColors, kSides> Polar{PolarColors{}, PolarColors{Qt::white, Qt::black, Qt::red}};

  void PrepareResponseGraph(int set, int side);
  void PlotResponseCurve(int side, const SeriesId& series, const QColor& color, double level, bool outputView);
  void PlotIOCurve(int side, const SeriesId& series, const QColor& color, double frequency);
  void PlotVolumeCurve(int side, const SeriesId& series, const QColor& color, double level, bool outputView);
  void DrawVolumeRange(int side);
  // Whether the side's product accepts its current values.
  bool QelCheck(int side, bool showError);

  // Marks the crossover marker or equaliser band under the mouse.
  void FindChartHandle(int set, int side, int x, int y, int& lastX, int& lastY);

  // The side's directional pattern in a box of `size` pixels.
  void DrawPolarPlot(int side, QPainter& painter, QSize size);
  // Asks the processor for a fresh pattern first.
  void ShowLivePolarPlot(int side, QPainter& painter, QSize size);
  // Radius fractions of the 72 directions, front first, from their magnitudes.
  static std::array<double, 72> PolarRadii(std::span<const double, 72> magnitudes);

 private:
  void Plot(int side, const SeriesId& series, const QColor& color, double level, bool outputView, int firstFrequency,
            bool attenuate);
  void DrawCrossoverMarkers(int set, int side);

  FittingState& s_;
  IResponseChartSink& sink_;
  ui::IUserMessages* messages_;
};

}  // namespace fitting::graphs
