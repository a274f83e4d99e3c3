/*
 * Supplies the program's real clock as one shared object, made on the first call, whose readings
 * do not step back when the system time is changed.
 */
#include "platform/clock.h"

namespace platform {
namespace {

class SteadyClock final : public Clock {
 public:
  std::chrono::nanoseconds now() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
};

}  // namespace

const Clock& system_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace platform
