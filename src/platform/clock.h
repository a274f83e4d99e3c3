// A monotonic clock behind an interface, so that time-outs and watchdogs can be tested without sleeping.
#pragma once

#include <atomic>
#include <chrono>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::nanoseconds now() const = 0;
};

// steady_clock since an arbitrary start.
const Clock& system_clock();

// A clock that moves only when told to; safe to read from other threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::nanoseconds start = {}) : now_(start.count()) {}
  std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(now_.load()); }
  void advance(std::chrono::nanoseconds by) { now_ += by.count(); }
  void set(std::chrono::nanoseconds to) { now_ = to.count(); }

 private:
  std::atomic<long long> now_;
};

// A clock that moves `step` on each time it is read, starting at zero: for code that waits on something
// real (a socket) and asks the clock between waits, so that a test reaches its time-out without sleeping.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::chrono::nanoseconds step) : step_(step.count()) {}
  std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(now_.fetch_add(step_)); }

 private:
  long long step_;
  mutable std::atomic<long long> now_{0};
};

}  // namespace platform
