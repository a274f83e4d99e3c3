/*
 * Reads one window's dvars through the caller's reader and turns them into a line count and whole
 * milliseconds. A value the reader cannot give is replaced by the window's default, and defaults
 * then pass through the same rounding and limits as read values.
 */
#include "client/ui/message_window.h"

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "util/check.h"

namespace ui {
namespace {

struct Defaults {
  double line_count, msg_time, scroll_time, fade_in, fade_out;
};

// Indexed by window number; the times are in seconds.
constexpr std::array<Defaults, 4> kDefaults = {{
    {4, 5, 0.25, 0.25, 0.5},
    {5, 8, 0.25, 0.25, 0.01},
    {7, 5, 0.25, 0.75, 0.5},
    {5, 5, 0.25, 0.25, 0.5},
}};

constexpr double kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr double kIntMin = std::numeric_limits<std::int32_t>::min();

// Casting an out-of-range double to an integer is undefined, so the limits are tested first. NaN
// fails both comparisons and needs its own test.
std::int32_t saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= kIntMax) return std::numeric_limits<std::int32_t>::max();
  if (value <= kIntMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int32_t milliseconds(double seconds, double lowest) {
  // NaN takes the lower bound too; std::round takes halves away from zero.
  if (!(seconds >= lowest)) seconds = lowest;
  return saturate(std::round(seconds * 1000));
}

}  // namespace

MessageWindowSettings message_window_settings(const DvarNumber& dvars, std::uint32_t window) {
  ORVIK_CHECK(window < kDefaults.size(), "there are four message windows");
  const Defaults& d = kDefaults[window];
  // The names are built in place: the print paths read these settings every frame.
  std::array<char, 48> name{};
  const auto read = [&](std::string_view field, double fallback) {
    // format_to_n writes no terminator, so the view ends at written.out.
    const auto written = fmt::format_to_n(name.data(), name.size(), "con_gameMsgWindow{}{}", window, field);
    const std::optional<double> value = dvars(std::string_view(name.data(), written.out));
    return value.value_or(fallback);
  };
  MessageWindowSettings s;
  const std::int32_t lines = saturate(std::trunc(read("LineCount", d.line_count)));
  // Fractions are already cut off: 3.9 gives 3, 12.7 gives 9, and NaN, read as 0, gives 1.
  s.line_count = lines < 2 ? 1 : std::min(lines, 9);
  s.msg_time_ms = milliseconds(read("MsgTime", d.msg_time), 0);
  s.scroll_time_ms = milliseconds(read("ScrollTime", d.scroll_time), 0);
  s.fade_in_ms = milliseconds(read("FadeInTime", d.fade_in), 0);
  // The lower bound of 0.01 seconds keeps the fade-out at 10 ms or more.
  s.fade_out_ms = milliseconds(read("FadeOutTime", d.fade_out), 0.01);
  return s;
}

}  // namespace ui
