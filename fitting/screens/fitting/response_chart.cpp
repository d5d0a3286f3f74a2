// The top panel's response chart: the targets, the gain and output views,
// the mouse on the chart's handles, the full-on gain band and the audiogram
// symbols.
#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "audiogram_chart.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "mainwindow/mainfrm.h"
#include "product_calls.h"

namespace fitting::screens {

namespace {

// The full-on gain settings of the HX910 products by ParamID.
constexpr std::array<int, 2> kFogMax = {49, 67};
// Entry k of this table and entry k of the next belong to one step of DrawFOG, so both need the
// same length and order. Step k = 4, for example, sets 272 and 276.
constexpr std::array<int, 16> kFogChannelFirst = {13,  14,  15,  16,  272, 273, 274, 275,
                                                  431, 432, 433, 434, 435, 436, 437, 438};
constexpr std::array<int, 16> kFogChannelSecond = {17,  18,  19,  20,  276, 277, 278, 279,
                                                   439, 440, 441, 442, 443, 444, 445, 446};
constexpr std::array<int, 2> kFogLastMax = {228, 217};

}  // namespace

void TFTopBin::ApplyAxis() {
  FittingHost& m = screen_.Main();
  // The limits come from the selected side when CurrentSide is a usable index, and from this
  // panel's side otherwise. The choice between gain and output is this panel's own in both cases.
  const int side = s_.CurrentSide < kSides ? s_.CurrentSide : Side;
  const bool output = screen_.Graphs().OutputView[Side];
  int lo = output ? m.OutputAxisMin[side] : m.GainAxisMin[side];
  int hi = output ? m.OutputAxisMax[side] : m.GainAxisMax[side];
  // An axis the settings leave empty gets the usual range of the view.
  if (lo >= hi) {
    // Equal limits count as empty too, so 0 and 0 in the gain view become -10 to 80.
    lo = output ? 40 : -10;
    hi = output ? 140 : 80;
  }
  auto& axis = RespChart->chart().yAxis;
  axis.min = lo;
  axis.max = hi;
  axis.ticks.clear();
  axis.labels.clear();
  // The division cuts towards zero, so the first tick can lie below the axis. With lo = 45 ticks
  // start at 40, but the first label is 50; with lo = -15 both start at -10.
  for (int v = (lo / 10) * 10; v <= hi; v += 10) {
    axis.ticks.push_back(v);
    if (v >= lo) axis.labels.push_back({static_cast<double>(v), QString::number(v)});
  }
  axis.title = QString::fromStdString(m.Texts().GetLabelText(output ? 905 : 45));
}

void TFTopBin::DrawTargets(bool withAudiogram) {
  auto& c = RespChart->chart();
  // The old targets are cleared before the check below, so they disappear when targets are no
  // longer to be shown.
  for (int k : Resp.targ) c.series[k].clear();
  // The autofit button's enabled state is an input here, so it has to be up to date before the
  // targets are drawn.
  const bool targetsShown = HasAudiogram() && btn_autofit->isEnabled() && !Feature(31);
  if (targetsShown) {
    const auto& t = s_.Targets[Side];
    const auto& valid = s_.TargetPointShown[Side];
    const auto& L = s_.TargetInputLevels;
    const bool alternative = screen_.MainChecked("mnu_targ1");
    // A level of -1 means that the soft or medium target is not drawn; for the loud one any
    // negative level does.
    const bool mediumShown = !Feature(86) && L[1] != -1;
    auto& soft = c.series[Resp.targ[0]];
    auto& medium = c.series[Resp.targ[1]];
    auto& loud = c.series[Resp.targ[2]];
    const bool output = screen_.Graphs().OutputView[Side];
    // The gain view hides both of these lines, and nothing in this function shows them again.
    if (!output) c.series[Resp.ucl].visible = c.series[Resp.htl].visible = false;
    for (int i = 0; i < kFrequencyCount; ++i) {
      const double x = FreqIndexToAxis(i);
      if (output) {
        const double mediumOut = L[1] + t[1][i];
        if (mediumShown && valid[1][i]) {
          // In the output view a target is its input level plus its gain, and the medium one is
          // held at or below the loud one. With levels 65 and 80 and gains 30 and 10, medium would
          // be 95 and loud is 90, so medium is drawn at 90.
          double y = mediumOut;
          if (L[2] >= 0) y = std::min(y, L[2] + t[2][i]);
          medium.add(x, y);
        }
        if (L[0] != -1 && !alternative && valid[0][i]) {
          double y = L[0] + t[0][i];
          if (mediumShown) y = std::min(y, mediumOut);
          soft.add(x, y);
        }
        if (L[2] >= 0 && !alternative && valid[2][i]) loud.add(x, L[2] + t[2][i]);
      } else {
        if (L[0] != -1 && !alternative && valid[0][i]) soft.add(x, t[0][i]);
        if (mediumShown && valid[1][i]) medium.add(x, t[1][i]);
        if (L[2] >= 0 && !alternative && valid[2][i]) loud.add(x, t[2][i]);
      }
    }
  }
  if (withAudiogram) {
    FittingHost& m = screen_.Main();
    auto& a = audiochart->chart();
    // The audiogram is rebuilt from nothing, so points and areas of an earlier drawing do not
    // remain beside the new ones.
    for (auto& series : a.series) series.clear();
    a.areas.clear();
    AudiogramSource source;
    source.companyId = s_.CompanyIdNo;
    source.audiogram = s_.SessionImage.Audiogram;
    for (int side = 0; side < kSides; ++side) source.ucl[side] = s_.SessionImage.ExtraAudiometry[side][1];
    for (int i = 0; i < 9; ++i) source.colors[i] = FromTColor(static_cast<uint32_t>(m.CodeColors[i]));
    auto& ranges = m.dm().Table("tsrange_");
    source.range = [&](int model, int technology, int circuit) -> std::optional<AudiogramSource::Range> {
      // FindKey has to succeed before the Get calls, which read the row it found. A closed table
      // or a missing key gives no range. The lambda refers to locals, so it must not outlive this
      // call.
      if (!ranges.Active() || !ranges.FindKey({s_.CompanyIdNo, model, technology, circuit})) return std::nullopt;
      return AudiogramSource::Range{ranges.Get("Minimum").AsString(), ranges.Get("Maximum").AsString()};
    };
    const auto& codes = s_.SessionImage.DeviceCodes[Side];
    AudiogramSeriesSet set{&a.series[Aud.htlL], &a.series[Aud.htlR], &a.series[Aud.bclL], &a.series[Aud.bclR],
                           &a.series[Aud.min],  &a.series[Aud.mid],  &a.series[Aud.max]};
    DrawAudiogramSeries(source, Side, codes[0], codes[1], codes[2], set, true);
    // Each side's panel shows its own uncomfortable levels.
    DrawUclSeries(source, Side, Side == 1 ? &a.series[Aud.uclR] : nullptr, Side == 0 ? &a.series[Aud.uclL] : nullptr);
    // The area needs both of its edges. The middle curve is optional and is passed as null when it
    // has no points.
    if (a.series[Aud.min].hasPoints() && a.series[Aud.max].hasPoints())
      DrawAudiogramAreas(a, a.series[Aud.max], a.series[Aud.min],
                         a.series[Aud.mid].hasPoints() ? &a.series[Aud.mid] : nullptr, source.colors, Side, false);
  }
  RepaintCharts();
}

void TFTopBin::rb_outputgainClick() {
  ClickSide();
  // The view is stored first because ApplyAxis, DrawTargets and DrawFOG all read it from here.
  screen_.Graphs().OutputView[Side] = rb_output->isChecked();
  ApplyAxis();
  auto& c = RespChart->chart();
  // While the controls are being updated by code, the targets and response curves are not redrawn;
  // the axis, the labels and the full-on gain band still are.
  if (!s_.UpdatingControls) {
    DrawTargets(false);
    screen_.PrepareResponseGraph(s_.SingleSideLayout, s_.CurrentSide);
    const bool medium = !Feature(86);
    c.series[Resp.targ[1]].visible = medium;
    // A negative slot means there is no such series, so it must not be used as an index.
    if (Slots.response[1] >= 0) c.series[Slots.response[1]].visible = medium;
  }
  // The two lines' labels and colour samples belong to the output view with one of these menu
  // items checked. Setting them here also overrides a sample hidden earlier by a click on its
  // label.
  const bool dsl =
      (screen_.MainChecked("mnu_dslmiomain") || screen_.MainChecked("mnu_dslmio")) && rb_output->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{lbl_UCL, Shape_UCL, lbl_HTL, Shape_HTL}) w->setVisible(dsl);
  Shape_UCL->SetColors(c.series[Resp.ucl].color, Qt::white);
  Shape_HTL->SetColors(c.series[Resp.htl].color, Qt::white);
  DrawFOG();
  RepaintCharts();
}

// Only the line and its colour sample are toggled. The label stays visible, so that the same
// double click can bring the line back.
void TFTopBin::lbl_UCLDblClick() {
  auto& s = RespChart->chart().series[Resp.ucl];
  s.visible = !s.visible;
  Shape_UCL->setVisible(s.visible);
  RepaintCharts();
}

void TFTopBin::lbl_HTLClick() {
  auto& s = RespChart->chart().series[Resp.htl];
  s.visible = !s.visible;
  Shape_HTL->setVisible(s.visible);
  RepaintCharts();
}

void TFTopBin::RespChartMouseDown(int x, int y) {
  ClickSide();
  // Stored before the search, so that the sink holds the chart's present rectangle when
  // FindChartHandle runs, even after a resize.
  screen_.Sink().sets[0][Side].rect = RespChart->ChartRect();
  screen_.Graphs().FindChartHandle(s_.SingleSideLayout, Side, x, y, LastDragX, LastDragY);
}

// One move passes through up to three stages: leaving the plot ends the hover, a handle nearby
// sets the cursor, and with the left button down the move goes on to the side's chip panel as a
// drag.
void TFTopBin::RespChartMouseMove(int x, int y, bool leftDown) {
  try {
    const charts::Chart& c = RespChart->chart();
    const QRectF rect = RespChart->ChartRect();
    if (!c.plotRect(rect).contains(QPointF(x, y))) {
      screen_.StopChartHover();
      RespChart->unsetCursor();
      return;
    }
    screen_.MouseInChart = true;
    screen_.RunCursorTimer(true);
    bool near = false;
    // The limit keeps k within the crossover markers even when the side reports more curves. A
    // negative last value skips the loop.
    const int last = std::min<int>(s_.ChannelCurveLast()[Side], graphs::kCrossoverMarkers - 1);
    for (int k = 0; k <= last; ++k) {
      const charts::Series* series = screen_.Sink().Find({s_.SingleSideLayout, Side, graphs::SeriesKind::Crossover, k});
      if (!series || series->points.empty()) continue;
      // On whole pixels, as the mouse is.
      const long px = std::lround(c.xToPixel(series->points.front().x, rect));
      // The handle reaches four pixels to each side: a marker at 200 answers to x from 196 to 204.
      // The first marker that matches wins.
      if (px > x - 5 && px < x + 5) {
        RespChart->setCursor(Qt::SizeHorCursor);
        screen_.Main().KeepCursor();
        near = true;
        break;
      }
    }
    const auto& bands = screen_.Graphs().EqBandSelected;
    const bool gainHandle = std::any_of(bands.begin(), bands.end(), [](bool b) { return b; });
    // The vertical cursor gives way to a crossover marker nearby and is not set again while the
    // button is down.
    if (!near && s_.EqBandDrag()[Side] && gainHandle && !leftDown) {
      RespChart->setCursor(Qt::SizeVerCursor);
      screen_.Main().KeepCursor();
    }
    if (!(near || gainHandle)) return;
    // Pixels grow downwards, so the axis maximum has the smaller y. The drag range starts 10
    // pixels below it: with the maximum at 20 and the minimum at 220 it is 30 to 220. The swap
    // keeps the range in order when the plot is lower than 10 pixels.
    double yFrom = c.yToPixel(c.yAxis.max, rect) + 10;
    double yTo = c.yToPixel(c.yAxis.min, rect);
    if (yFrom > yTo) std::swap(yFrom, yTo);
    if (!leftDown) return;
    // HX910 panels are reached through their drag function and the other families through
    // CtrlPanels; an empty entry is skipped.
    if (screen_.HX910ChartDrag[Side]) screen_.HX910ChartDrag[Side](x, y, yFrom, yTo, LastDragX, LastDragY);
    if (TCtrlRurBin* panel = s_.CtrlPanels[Side]) panel->ResponseChartDrag(x, y, yFrom, yTo, LastDragX, LastDragY);
  } catch (...) {
    // A failed drag step leaves the chart as it was.
  }
}

void TFTopBin::RespChartMouseUp() {
  auto& g = screen_.Graphs();
  // Whether a handle was held has to be worked out before the flags are cleared below, since it
  // decides about the write.
  const bool any =
      std::any_of(g.CrossoverDragSelected.begin(), g.CrossoverDragSelected.end(), [](bool b) { return b; }) ||
      std::any_of(g.EqBandSelected.begin(), g.EqBandSelected.end(), [](bool b) { return b; });
  g.CrossoverDragSelected.fill(false);
  g.EqBandSelected.fill(false);
  // A click that held no handle writes nothing to the device. After a drag the session's
  // parameters are transferred first, so that the write starts from the values just set. The write
  // function must be set, because calling an empty std::function throws.
  if (any && IsChipFormCode(s_.ProductFormCode[Side])) {
    screen_.Main().Link->TransferSessionParams(Side, s_.CurrentMemory[Side], false, true);
    screen_.Device.writeSideToDevice(Side, true);
  }
  screen_.RunCursorTimer(false);
  RespChart->unsetCursor();
  screen_.BurnIndicator[Side] = 1;
}

void TFTopBin::RespChartAfterDraw(QPainter& painter, const QRectF& rect) {
  // The burn indicator: amber while changes are written but not burned.
  if (img_burnInd->isVisible()) {
    // The dot is 8 pixels wide and starts 14 pixels from the right edge, which leaves a gap of 6.
    // It is green when the indicator is 0.
    painter.setPen(Qt::NoPen);
    painter.setBrush(screen_.BurnIndicator[Side] ? QColor(0xFF, 0xA0, 0x00) : QColor(0x30, 0xB0, 0x30));
    painter.drawEllipse(QRectF(rect.right() - 14, rect.top() + 4, 8, 8));
  }
}

// The band between the response at full-on gain and the top of the chart.
// The product is put back to the working values on every way out, and the
// diagnostics come only after that, so a failed step never leaves full-on
// gain for the next write or burn.
void TFTopBin::DrawFOG() {
  if (!Feature(87) || !BandTool) return;
  auto& c = RespChart->chart();
  // The list is replaced, not extended, so repeated calls keep a single band. The band names its
  // two edge series by index and follows the points filled in below.
  c.bands = {charts::Band{Resp.respMin, Resp.respMax, QColor(0xC0, 0xC0, 0xC0), 75}};
  const bool output = screen_.Graphs().OutputView[Side];
  // The output view is computed at the third target level, the gain view at the first.
  const int level = output ? s_.TargetInputLevels[2] : s_.TargetInputLevels[0];
  FittingHost& m = screen_.Main();
  const auto product = calls::ProductOf(s_.SideProducts[Side]);
  if (!product) return;
  const int memory = s_.CurrentMemory[Side];
  m.Link->TransferSessionParams(Side, memory, false, true);
  // Declared outside the block because the destructor of Restore may still add to it.
  std::vector<std::string> diagnostics;
  auto& graphs = screen_.Graphs();
  {
    // The destructor runs on the early return below as well as at the end of the block. It catches
    // its own errors, since an exception leaving a destructor would end the program. The graph is
    // prepared again after the transfer, so that it matches the working values.
    struct Restore {
      TFTopBin& panel;
      IProduct2* product;
      int memory;
      std::vector<std::string>& diagnostics;
      ~Restore() {
        try {
          panel.screen_.Main().Link->TransferSessionParams(panel.Side, memory, true, true);
          Check(calls::GraphAt(product, 0)->Prepare());
        } catch (const std::exception&) {
          diagnostics.push_back("Failed FOG-3");
        }
      }
    } restore{*this, product.Get(), memory, diagnostics};

    com::ComPtr<IParameters> ints;
    try {
      ints = calls::IntParameters(product.Get());
      // The map is rebuilt from this very parameter list, because the lambda below uses its
      // indexes to pick items from that list.
      s_.RebuildParamIndexMap(Side, ints.Get());
    } catch (const ToolkitError&) {
      return;
    }
    if (!graphs.QelCheck(Side, false)) diagnostics.push_back("Failed FOG:1");
    auto set = [&](int paramId, bool toMax) {
      try {
        // A negative index marks a parameter the product does not have. An id the map does not
        // know makes at() throw, which is caught below, so both cases skip the setting.
        const int index = s_.ParamIndexMap[Side].at(paramId);
        if (index < 0) return;
        const auto p = calls::Item(ints.Get(), static_cast<LONG>(index));
        calls::SetValue(p.Get(), toMax ? calls::MaxOf(p.Get()) : calls::MinOf(p.Get()));
      } catch (const std::exception&) {
        // A step the product refuses is left out.
      }
    };
    for (int id : kFogMax) set(id, true);
    // These sixteen settings go to their minimum, while the ones before and after them go to their
    // maximum.
    for (int id = 90; id <= 105; ++id) set(id, false);
    for (int k = 0; k < 16; ++k) {
      set(kFogChannelFirst[k], true);
      set(kFogChannelSecond[k], true);
      // The check runs after each pair of settings. A failure is noted with the channel counted
      // from 1, and the loop goes on.
      if (!graphs.QelCheck(Side, false)) diagnostics.push_back("Failed FOG:Channel:" + std::to_string(k + 1));
    }
    set(200, false);
    for (int id : kFogLastMax) set(id, true);

    com::ComPtr<IGraph> graph;
    try {
      // The graph is prepared only after the last setting, so that the curve is computed from the
      // full-on values.
      graph = calls::GraphAt(product.Get(), 0);
      Check(graph->Prepare());
    } catch (const std::exception&) {
      diagnostics.push_back("Failed FOG-2");
      // Without a graph the plotting is skipped, and the band keeps the points of the previous
      // drawing, as they are cleared only below.
      graph = nullptr;
    }
    if (graph) {
      auto& low = c.series[Resp.respMin];
      auto& high = c.series[Resp.respMax];
      low.clear();
      high.clear();
      for (int f = 100; f <= 9000; f += 25) {
        double y = 0;
        try {
          y = calls::CalcPoint(graph.Get(), level, f);
        } catch (const std::exception&) {
          diagnostics.push_back("PlotMe Error: " + std::to_string(level) + "/" + std::to_string(f));
          // The first failed point ends the curve. The points up to it stay, and there is one
          // message instead of one for each of up to 357 frequencies.
          break;
        }
        const double x = FreqToOctave(f);
        // The graph gives output, so the gain view subtracts the input level: 110 at level 50 is
        // drawn at 60. The upper edge of 140 is the top of the usual output range and lies above
        // the usual gain range of 80, so the band fills up to the top in both.
        low.add(x, output ? y : y - level);
        high.add(x, 140);
      }
    }
  }
  for (const std::string& d : diagnostics) screen_.PlainMessage(d);
  RepaintCharts();
}

// An angle open to the left with its tip 2 pixels right of the point: at (100, 50) it runs from
// (98, 54) over (102, 50) to (98, 46). It keeps the colour of the painter's pen, and leaves its
// own width and brush set for the caller.
void TFTopBin::PaintBoneLeft(QPainter& p, QPointF at) {
  p.setPen(QPen(p.pen().color(), 2));
  p.setBrush(Qt::white);
  const double x = at.x(), y = at.y();
  p.drawPolyline(QPolygonF({QPointF(x - 2, y + 4), QPointF(x + 2, y), QPointF(x - 2, y - 4)}));
}

// The mirror image of PaintBoneLeft, with the tip 2 pixels left of the point and the open side to
// the right.
void TFTopBin::PaintBoneRight(QPainter& p, QPointF at) {
  p.setPen(QPen(p.pen().color(), 2));
  p.setBrush(Qt::white);
  const double x = at.x(), y = at.y();
  p.drawPolyline(QPolygonF({QPointF(x + 2, y + 4), QPointF(x - 2, y), QPointF(x + 2, y - 4)}));
}

// A bar 8 pixels wide with three legs of 4 pixels hanging from its ends and its middle. The point
// lies on the bar, so the level is read at the symbol's top edge and not at its centre.
void TFTopBin::PaintUcl(QPainter& p, QPointF at) {
  p.setPen(QPen(p.pen().color(), 1));
  p.setBrush(Qt::white);
  const double x = at.x(), y = at.y();
  p.drawPolyline(QPolygonF({QPointF(x, y), QPointF(x - 4, y), QPointF(x - 4, y + 4)}));
  p.drawLine(QPointF(x, y), QPointF(x, y + 4));
  p.drawPolyline(QPolygonF({QPointF(x, y), QPointF(x + 4, y), QPointF(x + 4, y + 4)}));
}

}  // namespace fitting::screens
