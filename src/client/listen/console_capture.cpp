#include "client/listen/console_capture.h"

#include <utility>

#include "util/poison_mutex.h"

namespace listen {
namespace {

struct Capture {
  bool on = false;
  std::vector<std::string> lines;
};

util::PoisonMutex<Capture>& shared_capture() {
  static util::PoisonMutex<Capture> capture;
  return capture;
}

}  // namespace

void capture_console_line(std::string_view line) {
  auto held = shared_capture().lock();
  if (held.poisoned() || !held->on) return;
  held->lines.emplace_back(line);
}

void set_console_capture(bool on) {
  auto held = shared_capture().lock();
  if (!held.poisoned()) held->on = on;
}

std::vector<std::string> take_captured_console_lines() {
  auto held = shared_capture().lock();
  if (held.poisoned()) return {};
  return std::exchange(held->lines, {});
}

}  // namespace listen
