/*
 * Hooks the module's behaviour onto widgets and charts made elsewhere: an event filter turns mouse
 * releases into a choice of side, and paint callbacks draw the host's marker codes. At each paint
 * a point's frequency is turned into a table index, the index into a code and the code into
 * strokes. The callbacks hold a reference to the codes, so that object must outlive the charts
 * they are set on.
 */
#include "module_top_panel.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include "audiogram_chart.h"
#include "fitting/top_panel.h"
#include "module_markers.h"

namespace noah::module {

namespace {

// Clicks on the panel's serial box, its title and the panel itself.
class SideClicks final : public QObject {
 public:
  SideClicks(QObject* parent, int side, std::function<void(int)> makeCurrent)
      : QObject(parent), side_(side), makeCurrent_(std::move(makeCurrent)) {}

 protected:
  // Passing the event on lets the watched widget still handle the click itself; the filter only
  // adds the change of side, on release and with any mouse button.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && makeCurrent_) makeCurrent_(side_);
    return QObject::eventFilter(watched, event);
  }

 private:
  int side_;
  std::function<void(int)> makeCurrent_;
};

charts::Series* SeriesNamed(charts::Chart& chart, const char* name) {
  // Iterating by reference matters: the result points into the chart's own series, so it stays
  // valid only until that list is changed.
  for (auto& s : chart.series)
    if (s.name == name) return &s;
  return nullptr;
}

// The host's code of a point by its frequency; 0 off the table.
int CodeAt(const MarkerCodes& codes, const charts::SeriesPoint& point) {
  const int index = fitting::AxisToFreqIndex(fitting::RoundToHalf(point.x));
  return index >= 0 && index < static_cast<int>(codes.size()) ? codes[index] : 0;
}

// Each air point's pointer follows its code.
void DrawAirPointers(charts::Series& air, const ModuleSessionFields& codes, int side, double size) {
  air.symbol = charts::Symbol::Custom;
  air.customSymbol = [&codes, side, size](QPainter& p, QPointF at, const charts::SeriesPoint& point) {
    // The chart has set the pen to the point's colour.
    PaintPointer(p, at, AirPointerStyle(side, CodeAt(codes.AirMarkerCodes[side], point)), p.pen().color(), size);
  };
}

}  // namespace

void InstallModuleCounselling(charts::Chart& chart, const ModuleSessionFields& codes) {
  for (int side = 0; side < 2; ++side) {
    if (charts::Series* air = SeriesNamed(chart, side == 0 ? "LS_HTLL" : "LS_HTLR"))
      DrawAirPointers(*air, codes, side, air->symbolSize);
    if (charts::Series* bone = SeriesNamed(chart, side == 0 ? "LS_BCLL" : "LS_BCLR")) {
      bone->symbol = charts::Symbol::Custom;
      bone->customSymbol = [&codes, side](QPainter& p, QPointF at, const charts::SeriesPoint& point) {
        PaintCounsellingBonePoint(p, at, side, CodeAt(codes.BoneMarkerCodes[side], point), p.pen().color());
      };
    }
  }
}

void InstallModuleTopPanel(fitting::screens::TFTopBin& panel, int side, const ModuleSessionFields& codes,
                           std::function<void(int side)> makeCurrent) {
  // Parented to the panel, which deletes it. The filters go on before the chart is looked up, so
  // clicks choose the side even on a panel without a chart.
  auto* clicks = new SideClicks(&panel, side, std::move(makeCurrent));
  for (const char* name : {"pnl_SN", "lbl_SNTitle"})
    if (auto* w = panel.findChild<QWidget*>(name)) w->installEventFilter(clicks);
  panel.installEventFilter(clicks);

  fitting::screens::TopChart* chart = panel.audiochart;
  if (!chart) return;
  charts::Chart& c = chart->chart();
  const char* airName = side == 0 ? "LS_HTLL" : "LS_HTLR";
  const char* boneName = side == 0 ? "LS_BCLL" : "LS_BCLR";
  if (charts::Series* air = SeriesNamed(c, airName)) DrawAirPointers(*air, codes, side, 4);
  // The series are found by name again at every paint, so replacing the chart's series list leaves
  // no stale pointer in this callback.
  chart->afterDraw = [chart, &codes, side, airName, boneName](QPainter& p, const QRectF& rect) {
    const charts::Chart& drawn = chart->chart();
    for (const auto& s : drawn.series) {
      if (s.name == airName)
        PaintSeriesMarkers(p, drawn, rect, s, side, AudiogramKind::Air, MarkerSurface::TopPanel,
                           codes.AirMarkerCodes[side]);
      else if (s.name == boneName)
        PaintSeriesMarkers(p, drawn, rect, s, side, AudiogramKind::Bone, MarkerSurface::TopPanel,
                           codes.BoneMarkerCodes[side]);
    }
  };
}

}  // namespace noah::module
