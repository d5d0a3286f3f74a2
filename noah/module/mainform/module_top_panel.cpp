#include "module_top_panel.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include "audiogram_chart.h"
#include "fitting/top_panel.h"
#include "module_markers.h"

namespace noah::module {

namespace {

// Clicks on the panel's serial number, its side title and the panel itself.
class SideClicks final : public QObject {
 public:
  SideClicks(QObject* parent, int side, std::function<void(int)> makeCurrent)
      : QObject(parent), side_(side), makeCurrent_(std::move(makeCurrent)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && makeCurrent_) makeCurrent_(side_);
    return QObject::eventFilter(watched, event);
  }

 private:
  int side_;
  std::function<void(int)> makeCurrent_;
};

charts::Series* SeriesNamed(charts::Chart& chart, const char* name) {
  for (auto& s : chart.series)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace

void InstallModuleTopPanel(fitting::screens::TFTopBin& panel, int side, const ModuleSessionFields& codes,
                           std::function<void(int side)> makeCurrent) {
  auto* clicks = new SideClicks(&panel, side, std::move(makeCurrent));
  for (const char* name : {"lbl_sn", "lbl_side"})
    if (auto* w = panel.findChild<QWidget*>(name)) w->installEventFilter(clicks);
  panel.installEventFilter(clicks);

  fitting::screens::TopChart* chart = panel.audiochart;
  if (!chart) return;
  charts::Chart& c = chart->chart();
  const char* airName = side == 0 ? "LS_HTLL" : "LS_HTLR";
  const char* boneName = side == 0 ? "LS_BCLL" : "LS_BCLR";
  if (charts::Series* air = SeriesNamed(c, airName)) {
    const QColor color = air->color;
    air->symbol = charts::Symbol::Custom;
    air->customSymbol = [&codes, side, color](QPainter& p, QPointF at, const charts::SeriesPoint& point) {
      const int index = fitting::AxisToFreqIndex(fitting::RoundToHalf(point.x));
      const int code = index >= 0 && index < static_cast<int>(codes.AirMarkerCodes[side].size())
                           ? codes.AirMarkerCodes[side][index]
                           : 0;
      PaintPointer(p, at, AirPointerStyle(side, code), point.color.value_or(color), 4);
    };
  }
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
