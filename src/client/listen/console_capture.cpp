/*
 * Copies console lines into one list behind a lock while the switch is on, and hands the list out
 * emptied. Both take functions drain that same list, so whichever runs first gets the lines.
 */
#include "client/listen/console_capture.h"

#include <string_view>
#include <utility>

#include "logging/redact.h"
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
  // The swap happens under the lock, so a line from another thread lands either in this batch or
  // in the next.
  return std::exchange(held->lines, {});
}

std::vector<std::string> take_settings_for_server() {
  std::vector<std::string> lines = take_captured_console_lines();
  std::erase_if(lines, [](const std::string& line) {
    // "set NAME "value"": the name is the second word.
    const std::size_t start = line.find(' ');
    // Without a blank there is no name to check, so the line is dropped.
    if (start == std::string::npos) return true;
    const std::size_t end = line.find(' ', start + 1);
    // For `set a "1"`, start is 3 and end is 5: one character from index 4.
    const std::string_view name = std::string_view(line).substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    return logging::has_secret_key(name);
  });
  return lines;
}

}  // namespace listen
