/*
 * Finds spikes in a frame-time series and reads the time per phase out of a PhaseTable.
 * phase_median gathers its values through phase_value, which in turn looks columns up with
 * column_value, so an absent column or a short one enters the medians as 0 rather than as an
 * error.
 */
#include "harness/stages/client_match.h"

#include <algorithm>
#include <array>

#include "util/check.h"

namespace harness::client_match {

std::vector<std::size_t> indices_above(std::span<const double> series, double limit, std::size_t start, std::size_t end) {
  ORVIK_CHECK(start <= end && end <= series.size(), "indices_above: start <= end <= the series' length");
  std::vector<std::size_t> found;
  for (std::size_t i = start; i < end; ++i) {
    if (series[i] > limit) found.push_back(i);
  }
  return found;
}

namespace {

// These are the columns taken off the total to get "other"; time in a column not listed here stays
// part of "other".
constexpr std::array<std::string_view, 15> kNamedPhases = {
    "input_ms", "net_ms",  "warm_ms",       "r_setup",  "r_dynamic", "r_sun_shadow", "r_spot_shadow", "r_main_draws",
    "r_lights", "r_floatz", "r_post_upload", "r_encode", "r_submit",  "ui_ms",        "present_ms"};

double column_value(const PhaseTable& table, std::size_t frame, std::string_view column) {
  const auto found = table.columns.find(column);
  if (found == table.columns.end() || frame >= found->second.size()) return 0;
  return found->second[frame];
}

}  // namespace

double phase_value(const PhaseTable& table, std::size_t frame, std::string_view column) {
  if (column != "other") return column_value(table, frame, column);
  double rest = frame < table.total_ms.size() ? table.total_ms[frame] : 0;
  for (const std::string_view phase : kNamedPhases) rest -= column_value(table, frame, phase);
  // A 16 ms frame with 14.5 ms in named phases has 1.5 ms of "other"; if the phases add up to 17
  // ms, the answer is 0, not -1.
  return std::max(rest, 0.0);
}

std::vector<double> phase_median(const PhaseTable& table, std::size_t start, std::size_t end,
                                 std::span<const std::string_view> columns) {
  ORVIK_CHECK(start < end, "phase_median: a frame range that is not empty");
  std::vector<double> medians;
  std::vector<double> values;
  for (const std::string_view column : columns) {
    values.clear();
    for (std::size_t frame = start; frame < end; ++frame) values.push_back(phase_value(table, frame, column));
    std::ranges::sort(values);
    // For 1, 2, 3 and 10 this takes index 2, the value 3. The check above keeps the list from
    // being empty, where index 0 would be out of bounds.
    medians.push_back(values[values.size() / 2]);
  }
  return medians;
}

}  // namespace harness::client_match
