#include "scope_view.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace scope {
namespace {

const QColor kSkyBlue(0x87, 0xCE, 0xEB);
const QColor kGrid(0xE2, 0xE6, 0xEA);
const QColor kAxis(0x50, 0x50, 0x50);

}  // namespace

ScopeView::ScopeView(Clock& clock, std::function<void(std::vector<float>&)> feed, QWidget* parent)
    : QWidget(parent), feed_(std::move(feed)), refreshTicker_(clock.createTicker()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 150);
  refreshTicker_->onTick = [this] {
    if (!hold_) refresh();
  };
  refreshTicker_->start(kRefreshMs);
}

ScopeView::~ScopeView() = default;

void ScopeView::setYMaximum(int maximum) {
  yMaximum_ = std::max(maximum, kYFloor);
  update();
}

void ScopeView::clearChannel() {
  channel_.clear();
  update();
}

void ScopeView::refresh() {
  if (feed_) feed_(channel_);
  update();
}

double ScopeView::xToPixel(double x, double left, double right) {
  static const double lo = std::log10(kXMinimum);
  static const double span = std::log10(kXMaximum) - lo;
  return left + (std::log10(x) - lo) / span * (right - left);
}

void ScopeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, rect());
}

void ScopeView::paint(QPainter& painter, QRect area) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillRect(area, Qt::white);

  const QFont labelFont = painter.font();
  QFont titleFont = labelFont;
  titleFont.setBold(true);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics labelMetrics(labelFont);

  const int titleHeight = titleMetrics.height() + 8;
  const int axisHeight = labelMetrics.height() + 8;
  const QRectF plot(area.left() + 10, area.top() + titleHeight,
                    area.width() - 10 - labelMetrics.horizontalAdvance("1000"),
                    area.height() - titleHeight - axisHeight);
  if (plot.width() < 10 || plot.height() < 10) {
    painter.restore();
    return;
  }

  painter.setFont(titleFont);
  painter.setPen(kAxis);
  painter.drawText(QRectF(area.left(), area.top(), area.width(), titleHeight), Qt::AlignCenter, title_);
  painter.setFont(labelFont);

  // Decade scale: a grid line at every 100, a label wherever it does not
  // crowd its left neighbour.
  painter.setPen(QPen(kGrid, 1));
  for (int x = 100; x <= 1000; x += 100) {
    const double px = xToPixel(x, plot.left(), plot.right());
    painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
  }
  for (int i = 1; i < 4; ++i) {
    const double py = plot.top() + plot.height() * i / 4;
    painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
  }
  painter.setPen(QPen(kAxis, 1));
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  // The decades are labelled first; the others only where they do not crowd
  // a label already placed.
  std::vector<std::pair<double, double>> placed;
  for (int x : {100, 1000, 200, 500, 300, 400, 600, 700, 800, 900}) {
    const double px = xToPixel(x, plot.left(), plot.right());
    painter.drawLine(QPointF(px, plot.bottom()), QPointF(px, plot.bottom() + (x == 100 || x == 1000 ? 6 : 3)));
    const QString label = QString::number(x);
    const double half = labelMetrics.horizontalAdvance(label) / 2.0 + 3;
    const bool crowds = std::any_of(placed.begin(), placed.end(),
                                    [&](const auto& p) { return px - half < p.second && px + half > p.first; });
    if (crowds) continue;
    painter.drawText(QRectF(px - half, plot.bottom() + 6, 2 * half, labelMetrics.height()), Qt::AlignCenter, label);
    placed.emplace_back(px - half, px + half);
  }

  const int first = static_cast<int>(kXMinimum);
  const int last = std::min<int>(static_cast<int>(kXMaximum), static_cast<int>(channel_.size()) - 1);
  if (last > first) {
    painter.save();
    painter.setClipRect(plot);
    // Bins that fall in one pixel column share a point, the largest of them,
    // so a narrow peak is never lost and the upper octaves cost no more than
    // the lower ones.
    QPolygonF line;
    line.reserve(static_cast<int>(plot.width()) + 2);
    int column = std::numeric_limits<int>::min();
    for (int k = first; k <= last; ++k) {
      const double v = std::clamp<double>(channel_[k], 0.0, yMaximum_);
      const QPointF p(xToPixel(k, plot.left(), plot.right()), plot.bottom() - v / yMaximum_ * plot.height());
      const int c = static_cast<int>(std::floor(p.x()));
      if (c == column) {
        if (p.y() < line.back().y()) line.back().setY(p.y());
        continue;
      }
      column = c;
      line << p;
    }
    QPolygonF shade = line;
    shade << QPointF(line.back().x(), plot.bottom()) << QPointF(line.front().x(), plot.bottom());
    QColor fill = kSkyBlue;
    fill.setAlpha(90);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The curve's own line covers the shade's edge, so it needs no smoothing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawPolygon(shade);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kSkyBlue, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Segment by segment: one long wide polyline costs the stroker several
    // times as much.
    for (qsizetype i = 0; i + 1 < line.size(); ++i) painter.drawLine(line[i], line[i + 1]);
    // A circle two pixels across is a two-pixel square; drawn as one it costs
    // a fraction.
    painter.setPen(QPen(Qt::red, 2, Qt::SolidLine, Qt::SquareCap));
    painter.drawPoints(line);
    painter.restore();
  }

  painter.setPen(QPen(kGrid, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);

  if (cursorVisible_ && cursorX_ >= kXMinimum && cursorX_ <= kXMaximum) {
    // On a pixel centre, so the line stays one crisp pixel wide.
    const double px = std::floor(xToPixel(cursorX_, plot.left(), plot.right())) + 0.5;
    painter.setPen(QPen(Qt::red, 1));
    painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
    // The cursor's name above the plot edge, its measurement tag below it.
    const double nameWidth = labelMetrics.horizontalAdvance(cursorName_) + 6;
    const double nameLeft = std::clamp(px + 3, plot.left(), plot.right() - nameWidth);
    painter.drawText(QRectF(nameLeft, plot.top() + 2, nameWidth, labelMetrics.height()), Qt::AlignLeft, cursorName_);
    const QString tag = QStringLiteral("Max");
    const double tagWidth = labelMetrics.horizontalAdvance(tag) + 8;
    const QRectF tagRect(std::clamp(px - tagWidth / 2, plot.left(), plot.right() - tagWidth),
                         plot.top() + labelMetrics.height() + 6, tagWidth, labelMetrics.height() + 2);
    painter.setBrush(Qt::red);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(tagRect, 3, 3);
    painter.setPen(Qt::white);
    painter.drawText(tagRect, Qt::AlignCenter, tag);
  }

  painter.restore();
}

}  // namespace scope
