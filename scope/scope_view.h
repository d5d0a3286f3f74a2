#pragma once
// The spectrum scope: one channel over a logarithmic bin axis, a vertical
// cursor marking the peak, and a hold state that keeps the picture.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "ticker.h"

class QPainter;

namespace scope {

class ScopeView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kXMinimum = 90;
  static constexpr double kXMaximum = 1024;
  static constexpr int kYFloor = 500;
  static constexpr int kRefreshMs = 50;

  // feed fills the channel's values by bin index at each refresh.
  ScopeView(Clock& clock, std::function<void(std::vector<float>&)> feed, QWidget* parent = nullptr);
  ~ScopeView() override;

  void setTitle(const QString& title) {
    title_ = title;
    update();
  }
  QString title() const { return title_; }
  QString channelName() const { return QStringLiteral("Microphone"); }

  // Zooming is along Y only and only from here: no wheel, mouse or key zoom.
  void setYMaximum(int maximum);
  int yMaximum() const { return yMaximum_; }

  void setHold(bool hold) { hold_ = hold; }
  bool hold() const { return hold_; }

  void setCursorX(double x) {
    cursorX_ = x;
    update();
  }
  double cursorX() const { return cursorX_; }
  void setCursorVisible(bool visible) {
    cursorVisible_ = visible;
    update();
  }
  bool cursorVisible() const { return cursorVisible_; }
  void setCursorName(const QString& name) {
    cursorName_ = name;
    update();
  }
  QString cursorName() const { return cursorName_; }

  const std::vector<float>& channel() const { return channel_; }
  void clearChannel();
  // Takes the feed's values now, as the refresh timer does unless held.
  void refresh();

  // One drawing for the screen and for images.
  void paint(QPainter& painter, QRect area) const;
  // Where bin position x falls on a plot spanning [left, right).
  static double xToPixel(double x, double left, double right);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::function<void(std::vector<float>&)> feed_;
  std::unique_ptr<Ticker> refreshTicker_;
  std::vector<float> channel_;
  QString title_;
  int yMaximum_ = kYFloor;
  bool hold_ = false;
  double cursorX_ = 2;
  bool cursorVisible_ = false;
  QString cursorName_ = QStringLiteral("Maximum");
};

}  // namespace scope
