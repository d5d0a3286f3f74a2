/*
 * Shows a chart in two layers: the content is rendered into an image that is kept until it goes
 * stale, and the crosshair is drawn on the widget over that image. Mouse positions are turned into
 * values with the same rectangle used for painting, so a dragged handle lands under the cursor.
 * dragging_ carries the grabbed handle from press through move to release.
 */
#include "chart_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace charts {

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void ChartWidget::contentChanged() {
  cacheValid_ = false;
  update();
}

void ChartWidget::setCrosshair(std::optional<QPointF> value) {
  chart_.setCrosshair(value);
  update();
}

void ChartWidget::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // The size is compared in device pixels, so a changed screen ratio also rebuilds the image:
  // 400x300 at ratio 2 needs 800x600.
  if (!cacheValid_ || cache_.size() != size() * dpr) {
    cache_ = QImage(size() * dpr, QImage::Format_RGB32);
    cache_.setDevicePixelRatio(dpr);
    cache_.fill(chart_.background);
    QPainter p(&cache_);
    chart_.paintContent(p, chartRect());
    cacheValid_ = true;
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), cache_);
  chart_.paintOverlay(painter, chartRect());
}

void ChartWidget::resizeEvent(QResizeEvent*) { cacheValid_ = false; }

void ChartWidget::mousePressEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  if (auto hit = chart_.hitHandle(pos, chartRect(), handleTolerance);
      hit && chart_.handles[hit->index].draggable && event->button() == Qt::LeftButton) {
    dragging_ = hit->index;
    return;
  }
  if (onPressed) onPressed(chart_.toValue(pos, chartRect()), event->button());
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPointF value = chart_.toValue(event->position(), chartRect());
  // Checked on every move because chart() lets callers replace the handles during a drag.
  if (dragging_ >= 0 && dragging_ < static_cast<int>(chart_.handles.size())) {
    Handle& h = chart_.handles[dragging_];
    h.x = value.x();
    h.y = value.y();
    contentChanged();
    if (onHandleDragged) onHandleDragged(h.id, value);
  }
  if (crosshairFollowsMouse_) setCrosshair(value);
}

void ChartWidget::mouseReleaseEvent(QMouseEvent*) { dragging_ = -1; }

}  // namespace charts
