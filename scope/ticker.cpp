/*
 * Backs the ticker interface with Qt timers, whose ticks need a running event loop in the thread
 * that made them.
 */
#include "ticker.h"

#include <QTimer>

namespace scope {
namespace {

class QtTicker final : public Ticker {
 public:
  QtTicker() {
    timer_.setTimerType(Qt::PreciseTimer);
    // The callback is looked up at each timeout, so it may be set or replaced after start.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (onTick) onTick();
    });
  }
  void start(int intervalMs) override { timer_.start(intervalMs); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

class QtClock final : public Clock {
 public:
  std::unique_ptr<Ticker> createTicker() override { return std::make_unique<QtTicker>(); }
};

}  // namespace

Clock& systemClock() {
  static QtClock clock;
  return clock;
}

}  // namespace scope
