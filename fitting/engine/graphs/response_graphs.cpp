/*
 * Asks a side's product for computed points and passes them to the sink as curves, or paints them
 * directly for the polar plot. PrepareResponseGraph is the main path: it clears the old curves,
 * prepares the product's first graph, makes sure there are key levels, then plots the curves and
 * ends with the crossover markers. Points follow the parameters as of the last Prepare, so
 * DrawVolumeRange prepares again after each change of the volume and once more when it puts the
 * old values back. FindChartHandle works the other way, from a mouse position to the drawn markers
 * or equaliser bands, and the handle count in the fitting state is shared with the marker drawing.
 */
#include "response_graphs.h"

#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <numbers>
#include <vector>

#include "audiogram_chart.h"
#include "product_calls.h"

namespace fitting::graphs {

using namespace calls;

namespace {

// Parameter ids by marker number, one for each of the 15 markers; ParamIndexMap turns an id into
// the position in the side's internal parameter list. Only the newer family reads its crossovers
// this way.
constexpr int kCrossoverIds[] = {1, 2, 3, 260, 261, 262, 263, 407, 408, 409, 410, 411, 412, 413, 414};
constexpr int kVCParamId = 50;
// Positions in the external parameter list, not ids, so they go to Item without passing through
// ParamIndexMap.
constexpr int kExtVC = 5, kExtVCRange = 6, kExtDigVCRange = 12;
const QColor kMarkerGreen(0x00, 0x80, 0x00);
// Lies below the -10 at which AddResponseSeries starts the dB axis, so a marker line begins
// beneath the visible range.
constexpr double kMarkerBottom = -80.0;
// One direction for every 5 degrees.
constexpr int kDirections = 72;

// Codes 30 to 49 belong to neither family: they still get curves from PrepareResponseGraph, but no
// markers.
bool NewerFamily(int form) { return (form >= 10 && form <= 29) || (form >= 50 && form <= 59); }
bool HX420Family(int form) { return form >= 1 && form <= 9; }

}  // namespace

// State and sink are held by reference and must outlive this object; messages may be null, in
// which case failures are not shown.
ResponseGraphs::ResponseGraphs(FittingState& state, IResponseChartSink& sink, ui::IUserMessages* messages)
    : s_(state), sink_(sink), messages_(messages) {}

// Adds to whatever the series holds, so callers clear it first. Only a missing product or graph
// throws; a single failed point does not end the curve.
void ResponseGraphs::Plot(int side, const SeriesId& series, const QColor& color, double level, bool outputView,
                          int firstFrequency, bool attenuate) {
  auto product = ProductOf(s_.SideProducts.at(side));
  if (!product) throw ToolkitError(E_POINTER, "The side has no product.");
  auto graph = GraphAt(product.Get(), 0);
  const double attenuation = attenuate ? s_.VCAttenuation[side] : 0;
  std::vector<CurvePoint> points;
  // Starting at 125 Hz this reserves (8000 - 125) / 25 + 1 = 316 points, from 225 Hz it is 312.
  points.reserve((8000 - firstFrequency) / 25 + 1);
  double out = 0;  // a failed point repeats the one before
  for (int f = firstFrequency; f <= 8000; f += 25) {
    double value = 0;
    // Not wrapped in Check, because one refused frequency should leave the rest of the curve
    // intact. If the very first point fails, the curve starts from an output of 0.
    if (SUCCEEDED(graph->CalcPoint(level, f, 0, &value)))
      out = value;
    else
      com::TakeErrorDescription();
    // With a level of 65, a computed output of 100 and an attenuation of 10, the output view shows
    // 90 and the gain view 25.
    double y = out - attenuation;
    if (!outputView) y -= level;
    points.push_back({FreqToOctave(f), y});
  }
  sink_.Add(series, points, color);
}

void ResponseGraphs::PlotResponseCurve(int side, const SeriesId& series, const QColor& color, double level,
                                       bool outputView) {
  Plot(side, series, color, level, outputView, 125, true);
}

void ResponseGraphs::PlotVolumeCurve(int side, const SeriesId& series, const QColor& color, double level,
                                     bool outputView) {
  // Takes no VCAttenuation off, since DrawVolumeRange moves the volume parameter in the product
  // itself and the computed points already contain it.
  Plot(side, series, color, level, outputView, 225, false);
}

void ResponseGraphs::PlotIOCurve(int side, const SeriesId& series, const QColor& color, double frequency) {
  auto product = ProductOf(s_.SideProducts.at(side));
  if (!product) throw ToolkitError(E_POINTER, "The side has no product.");
  auto graph = GraphAt(product.Get(), 0);
  // Cleared before the points are computed and filled only after all succeed. A failed point
  // throws here, unlike in Plot, and leaves the series empty.
  sink_.Clear(series);
  std::vector<CurvePoint> points;
  points.reserve(81);
  for (int level = 30; level <= 110; ++level)
    points.push_back({static_cast<double>(level), CalcPoint(graph.Get(), level, frequency) - s_.VCAttenuation[side]});
  sink_.Add(series, points, color);
}

void ResponseGraphs::PrepareResponseGraph(int set, int side) {
  const int form = s_.ProductFormCode.at(side);
  if (SuspendGraphUpdates || !sink_.HasTopPanel(side) || form < 1 || form > 59) return;
  auto product = ProductOf(s_.SideProducts[side]);
  // Clearing comes before the preparation, so a product that refuses its values shows an empty
  // graph and not the curves of earlier values.
  if (sink_.HasSeries({set, side, SeriesKind::Response, 0})) {
    for (int k = 0; k < kResponseCurves; ++k) sink_.Clear({set, side, SeriesKind::Response, k});
    for (int k = 0; k < kIOCurves; ++k)
      if (sink_.HasSeries({set, side, SeriesKind::InputOutput, k}))
        sink_.Clear({set, side, SeriesKind::InputOutput, k});
  }
  com::ComPtr<IGraph> graph;
  try {
    // Thrown only to reach the handler below, so a missing product and a failed Prepare give the
    // same message.
    if (!product) throw ToolkitError(E_POINTER, "");
    graph = GraphAt(product.Get(), 0);
    Check(graph->Prepare());
  } catch (const ToolkitError&) {
    if (messages_) messages_->Plain("Failed GraphPrepare 1");
    return;
  }
  auto levels = KeyInputLevels(graph.Get());
  auto frequencies = KeyFrequencies(graph.Get());
  LONG graphCount = 0;
  Check(Graphs(product.Get())->get_Count(&graphCount));
  // A graph without exactly three key levels gets the target levels, and its key frequencies are
  // replaced along with them, even if those were complete.
  if (Count(levels.Get()) != kResponseCurves && graphCount > 0) {
    Check(levels->Clear());
    for (int level : s_.TargetInputLevels) Check(levels->Add(level));
    Check(frequencies->Clear());
    for (double f : {350.0, 1200.0, 2500.0, 4500.0}) Check(frequencies->Add(f));
  }
  // Input-output curves are drawn only while the top panel exists but is hidden. Fewer key
  // frequencies than curves leave the remaining series empty.
  if (!sink_.TopPanelVisible(side)) {
    const LONG n = std::min<LONG>(Count(frequencies.Get()), kIOCurves);
    for (int k = 0; k < n; ++k) {
      const SeriesId io{set, side, SeriesKind::InputOutput, k};
      if (sink_.HasSeries(io)) PlotIOCurve(side, io, sink_.IOColor(side, k), Entry(frequencies.Get(), k));
    }
  }
  const LONG n = std::min<LONG>(Count(levels.Get()), kResponseCurves);
  for (int k = 0; k < n; ++k) {
    const SeriesId response{set, side, SeriesKind::Response, k};
    if (sink_.HasSeries(response))
      PlotResponseCurve(side, response, sink_.SeriesColor(response), Entry(levels.Get(), k), OutputView[side]);
  }
  DrawCrossoverMarkers(set, side);
}

void ResponseGraphs::DrawCrossoverMarkers(int set, int side) {
  const int form = s_.ProductFormCode[side];
  // Codes without a family have no crossovers to show.
  if (!NewerFamily(form) && !HX420Family(form)) return;
  try {
    auto product = ProductOf(s_.SideProducts[side]);
    if (!product) return;
    // Despite its name the handle count is the index of the last marker: 2 means three markers, a
    // negative value none. The cap keeps i inside the 15 entries of kCrossoverIds.
    const int last = std::min(s_.CrossoverHandleCount[side], kCrossoverMarkers - 1);
    for (int i = 0; i <= last; ++i) {
      // Channels meet at one crossover fewer than there are channels, so 4 channels allow markers
      // 0 to 2.
      if (NewerFamily(form) && i > NumChannels(product.Get()) - 2) continue;
      // The older family shows at most four markers, taken from the state's frequencies instead of
      // product parameters.
      if (i >= 4 && !NewerFamily(form)) continue;
      const SeriesId marker{set, side, SeriesKind::Crossover, i};
      if (!sink_.HasSeries(marker)) continue;
      int f = 0;
      if (NewerFamily(form)) {
        const int id = kCrossoverIds[i];
        auto p = Item(IntParameters(product.Get()).Get(), static_cast<LONG>(s_.ParamIndexMap[side][id]));
        // The list entry is in kHz and the axis conversion takes Hz: an entry of 1.5 becomes 1500.
        f = RoundHalfEven(1000 * ListEntry(p.Get(), ValueOf(p.Get())));
      } else {
        f = s_.CrossoverFrequencies.at(i);
      }
      const double x = FreqToOctave(f);
      sink_.Clear(marker);
      // Two points with the same x make a vertical line up to the top of the axis. FindChartHandle
      // later reads the first point to find the marker under the mouse.
      const CurvePoint line[] = {{x, kMarkerBottom}, {x, sink_.ResponseAxisMax(set, side)}};
      sink_.Add(marker, line, kMarkerGreen);
    }
  } catch (const std::exception&) {
    // A marker that cannot be placed ends the markers without a message.
    com::TakeErrorDescription();
  }
}

void ResponseGraphs::DrawVolumeRange(int side) {
  if (!s_.FeatureSwitch(80) || !sink_.HasTopPanel(side)) return;
  auto product = ProductOf(s_.SideProducts.at(side));
  if (!product) return;
  auto ext = ExtParameters(product.Get());
  auto extVC = Item(ext.Get(), kExtVC);
  auto vc = Item(IntParameters(product.Get()).Get(), static_cast<LONG>(s_.ParamIndexMap[side][kVCParamId]));
  // Both settings are read before either is changed, as restore needs the user's values.
  const LONG keptExtVC = ValueOf(extVC.Get()), keptVC = ValueOf(vc.Get());
  auto graph = GraphAt(product.Get(), 0);
  const QColor color = sink_.VolumeRangeColor(side);
  const double level = s_.TargetInputLevels[1];
  // The volume settings are the user's: they come back however the drawing ends.
  auto restore = [&] {
    SetValue(extVC.Get(), keptExtVC);
    SetValue(vc.Get(), keptVC);
    Check(graph->Prepare());
  };
  try {
    // Stays at 0 for both curves, so they differ only by the internal volume parameter.
    SetValue(extVC.Get(), 0);
    const LONG top = MaxOf(vc.Get());
    SetValue(vc.Get(), top);
    Check(graph->Prepare());
    const SeriesId high{0, side, SeriesKind::VolumeMax, 0}, low{0, side, SeriesKind::VolumeMin, 0};
    sink_.Clear(high);
    PlotVolumeCurve(side, high, color, level, OutputView[side]);
    LONG range = 0;
    if (s_.UsesDigitalVC[side]) {
      range = ValueOf(Item(ext.Get(), kExtDigVCRange).Get());
    } else {
      auto r = Item(ext.Get(), kExtVCRange);
      range = RoundHalfEven(ListEntry(r.Get(), ValueOf(r.Get())));
    }
    // The lower curve sits half the range below the maximum, in whole steps: a top of 40 and a
    // range of 31 give 40 - 15 = 25.
    SetValue(vc.Get(), top - range / 2);
    Check(graph->Prepare());
    sink_.Clear(low);
    PlotVolumeCurve(side, low, color, level, OutputView[side]);
    sink_.FillVolumeRange(side, color);
  } catch (...) {
    try {
      restore();
    } catch (const ToolkitError&) {
      // The first failure is the one to report.
    }
    throw;
  }
  // Placed outside the try block so that a failure to restore reaches the caller and does not
  // start a second restore.
  restore();
}

// A side without a product answers false with no message, even when errors are to be shown.
bool ResponseGraphs::QelCheck(int side, bool showError) {
  auto product = ProductOf(s_.SideProducts.at(side));
  if (!product) return false;
  try {
    Check(GraphAt(product.Get(), 0)->Prepare());
    return true;
  } catch (const ToolkitError&) {
    if (showError && messages_) messages_->Plain("QELcheck Failed");
    return false;
  }
}

void ResponseGraphs::FindChartHandle(int set, int side, int x, int y, int& lastX, int& lastY) {
  lastX = x;
  lastY = y;
  int c = s_.CrossoverHandleCount.at(side);
  if (c >= 0) {
    auto product = ProductOf(s_.SideProducts[side]);
    LONG channels = 0;
    // Lowers the stored handle count to the product's last crossover and keeps it in the shared
    // state, so later marker drawing uses it too: with 4 channels a count of 5 becomes 2.
    if (product && SUCCEEDED(product->get_NumChannels(&channels)) && channels >= 3 && channels - 2 < c)
      c = s_.CrossoverHandleCount[side] = channels - 2;
    c = std::min(c, kCrossoverMarkers - 1);
    for (int i = 0; i <= c; ++i) {
      const auto p = sink_.FirstPointPixelX({set, side, SeriesKind::Crossover, i});
      // A marker is hit at less than 5 pixels to either side: for x = 100 it must lie between 95
      // and 105, both excluded. The lowest-numbered hit wins and no band is then looked at.
      if (p && x - 5 < *p && *p < x + 5) {
        sink_.SetCursor(set, side, ChartCursor::HorizontalResize);
        CrossoverDragSelected[i] = true;
        return;
      }
    }
  }
  if (!s_.EqDragAllowed[side]) return;
  sink_.SetCursor(set, side, ChartCursor::VerticalResize);
  const int form = s_.ProductFormCode[side];
  if (!(form >= 1 && form <= 29) && !(form >= 50 && form <= 59)) return;
  // The 17 edges bound 16 bands. Each band includes its left edge and excludes its right one, so a
  // pixel on a shared edge selects the band to the right. The search stops at the first hit and
  // leaves the flags after it as they were.
  for (int k = 0; k + 1 < static_cast<int>(EqBandEdges.size()); ++k) {
    const double left = sink_.AxisPixelX(set, side, FreqToOctave(EqBandEdges[k]));
    const double right = sink_.AxisPixelX(set, side, FreqToOctave(EqBandEdges[k + 1]));
    EqBandSelected[k] = left <= x && x < right;
    if (EqBandSelected[k]) break;
  }
}

// Scales each direction against the front on a 25 dB range: equal to the front gives 1, a tenth of
// it is -20 dB and gives 0.2. A direction stronger than the front gets more than 1 and so reaches
// beyond the outer ring.
std::array<double, 72> ResponseGraphs::PolarRadii(std::span<const double, 72> m) {
  std::array<double, kDirections> radius;
  radius.fill(1.0);
  // Without a front magnitude there is nothing to divide by, and the pattern becomes a full
  // circle.
  if (m[0] == 0) return radius;
  for (int i = 1; i < kDirections; ++i) {
    const double ratio = m[i] / m[0];
    // No logarithm below 0: such a direction lies at the centre, as -25 dB does.
    double r = ratio > 0 && std::isfinite(ratio) ? (20 * std::log10(ratio) + 25) / 25 : 0;
    if (!std::isfinite(r) || r < 0) r = 0;
    radius[i] = r;
  }
  return radius;
}

void ResponseGraphs::DrawPolarPlot(int side, QPainter& painter, QSize size) {
  const PolarColors& colors = Polar.at(side);
  const int w = size.width(), h = size.height();
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.background);
  painter.drawRect(0, 0, w, h);
  // The radius follows the height alone, with 6 pixels left free: a box 200 high gives 94.
  const int cx = w / 2, cy = h / 2, r = cy - 6;
  auto product = ProductOf(s_.SideProducts.at(side));
  if (!product) {
    // The guard declared below does not exist yet, so this exit has to undo the save itself.
    painter.restore();
    throw ToolkitError(E_POINTER, "The side has no product.");
  }
  // Undoes the save on each later exit, including the exceptions that the product calls may throw.
  struct Restore {
    QPainter& p;
    ~Restore() { p.restore(); }
  } restore{painter};
  auto polar = GraphNamed(product.Get(), s_.LivePolarPlotMode ? u"LivePolarPlot" : u"PolarPlot");
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRect(cx - r, cy - r, 2 * r, 2 * r));
  Check(polar->Prepare());
  // The pattern is computed at the third key frequency of the response graph; a list with fewer
  // entries makes this throw.
  const double frequency = Entry(KeyFrequencies(GraphAt(product.Get(), 0).Get()).Get(), 2);
  std::array<double, kDirections> magnitude{};
  std::array<double, kDirections> angle{};
  for (int i = 0; i < kDirections; ++i) {
    angle[i] = i * 2 * std::numbers::pi / kDirections;
    magnitude[i] = CalcPoint(polar.Get(), angle[i], frequency);
  }
  const auto radius = PolarRadii(magnitude);
  QPolygon points;
  // Sine for x and minus cosine for y put the front at the top and run clockwise: direction 18, at
  // 90 degrees, points right.
  for (int i = 0; i < kDirections; ++i)
    points << QPoint(static_cast<int>(std::lround(cx + std::sin(angle[i]) * r * radius[i])),
                     static_cast<int>(std::lround(cy - std::cos(angle[i]) * r * radius[i])));
  painter.setPen(QPen(colors.curve, 3));
  painter.setBrush(colors.curve);
  painter.drawPolygon(points);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  // Seven angles from 0 to 90 degrees in steps of 15, each drawn as a diameter and its mirror
  // image, cover all 24 spokes.
  for (int k = 0; k <= 6; ++k) {
    const double a = k * 2 * std::numbers::pi / 24;
    const int dx = static_cast<int>(std::lround(std::sin(a) * r)), dy = static_cast<int>(std::lround(std::cos(a) * r));
    painter.drawLine(cx + dx, cy - dy, cx - dx, cy + dy);
    painter.drawLine(cx + dx, cy + dy, cx - dx, cy - dy);
  }
  // Five steps over the 25 dB range put the rings 5 dB apart; with a radius of 94 the first lies
  // at 19 pixels.
  for (int k = 0; k <= 5; ++k) {
    const int rk = static_cast<int>(std::lround(r * k / 5.0));
    painter.drawEllipse(QRect(cx - rk, cy - rk, 2 * rk, 2 * rk));
  }
  painter.setPen(QPen(colors.outline, 1));
  painter.drawPolyline(points);
}

void ResponseGraphs::ShowLivePolarPlot(int side, QPainter& painter, QSize size) {
  auto product = s_.SideProducts.at(side);
  auto live = product ? product.As<ICorsiveProduct4>() : nullptr;
  if (!live) throw ToolkitError(E_NOINTERFACE, "The product has no live directional pattern.");
  auto programmer = s_.ActiveProgrammer ? s_.ActiveProgrammer.As<IProgrammer2>() : nullptr;
  const auto ear = static_cast<EarConstants>(side);
  // The freeze is lifted before the parameters are set, and both must succeed before anything is
  // painted. The programmer may be null and is passed on as it is.
  Check(live->EnableADMFreeze(programmer.Get(), ear, VARIANT_FALSE));
  Check(live->SetLivePolarPlotParams(programmer.Get(), ear));
  // LivePolarPlotMode is not changed here, so it still decides whether the live or the computed
  // pattern is drawn.
  DrawPolarPlot(side, painter, size);
}

}  // namespace fitting::graphs
