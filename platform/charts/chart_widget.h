// A widget that shows a Chart: the content is painted once into a cached image
// and the crosshair drawn over it, so moving the crosshair only repaints.
// Handles can be dragged with the mouse.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "chart.h"

namespace charts {

class ChartWidget : public QWidget {
 public:
  explicit ChartWidget(QWidget* parent = nullptr);

  Chart& chart() { return chart_; }
  const Chart& chart() const { return chart_; }
  // Call after changing the chart's content (not for the crosshair).
  void contentChanged();
  void setCrosshair(std::optional<QPointF> value);
  void setCrosshairFollowsMouse(bool on) { crosshairFollowsMouse_ = on; }

  double handleTolerance = 5;
  // A handle was moved to a new value by dragging.
  std::function<void(int handleId, QPointF value)> onHandleDragged;
  // A press that hit no handle, with its value.
  std::function<void(QPointF value, Qt::MouseButton button)> onPressed;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF chartRect() const { return QRectF(rect()); }

  Chart chart_;
  QImage cache_;
  bool cacheValid_ = false;
  bool crosshairFollowsMouse_ = false;
  int dragging_ = -1;  // index into chart_.handles
};

}  // namespace charts
