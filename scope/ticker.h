#pragma once
// Repeating timers behind an interface, so the window's timers can be driven
// by a hand-advanced clock in tests instead of real time.

#include <functional>
#include <memory>

namespace scope {

class Ticker {
 public:
  virtual ~Ticker() = default;
  virtual void start(int intervalMs) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;

  std::function<void()> onTick;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::unique_ptr<Ticker> createTicker() = 0;
};

// Tickers on the Qt event loop of the calling thread.
Clock& systemClock();

}  // namespace scope
