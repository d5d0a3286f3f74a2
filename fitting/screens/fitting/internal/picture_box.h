// A background picture scaled into its box, centred and smoothed.
#pragma once

#include <QLabel>
#include <QPainter>

namespace fitting::screens {

class PictureBox : public QLabel {
 public:
  enum class Zoom {
    FitWidth,  // as wide as the box
    FullPage,  // the whole picture inside the box
  };
  PictureBox(QWidget* parent, Zoom zoom) : QLabel(parent), zoom_(zoom) {}
  Zoom zoom() const { return zoom_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QPixmap picture = pixmap();
    if (picture.isNull()) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter p(this);
    QSizeF size = picture.size();
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    if (zoom_ == Zoom::FitWidth) size = QSizeF(width(), picture.height() * width() / double(picture.width()));
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, picture, QRectF(picture.rect()));
  }

 private:
  Zoom zoom_;
};

}  // namespace fitting::screens
