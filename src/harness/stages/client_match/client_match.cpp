/*
 * Turns a client run's outputs into numbers and texts that match checks can judge: per-frame phase
 * costs, report counters, CSV columns and raw pixels. Phase costs flow from a PhaseTable through
 * phase_value, which phase_median calls for every frame and column it summarises. Report text
 * becomes JSON in parse_report, ReportSection::of lifts out one section, and missing_counters_text
 * then words whatever its counter calls failed to find. Absent data mostly reads as 0 or is passed
 * over, while a missing counter reads as NaN and is recorded.
 */
#include "harness/stages/client_match/client_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/report/json_reader.h"
#include "harness/stages/common/lines.h"
#include "util/check.h"

namespace harness::client_match {

std::vector<std::size_t> indices_above(std::span<const double> series, double limit, std::size_t start, std::size_t end) {
  ORVIK_CHECK(start <= end && end <= series.size(), "indices_above: start <= end <= the series' length");
  std::vector<std::size_t> found;
  for (std::size_t i = start; i < end; ++i) {
    // A NaN entry compares false and is left out.
    if (series[i] > limit) found.push_back(i);
  }
  return found;
}

namespace {

// These are the entries of kPacingPhases without "other". The two lists must stay in step: a phase
// missing here would be counted both under its own name and again in "other".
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
  // With a total of 16 ms and named phases summing to 12, "other" is 4; if they sum to 17, the -1
  // is raised to 0. A NaN total stays NaN, because std::max returns its first argument when the
  // comparison is false.
  double rest = frame < table.total_ms.size() ? table.total_ms[frame] : 0;
  for (const std::string_view phase : kNamedPhases) rest -= column_value(table, frame, phase);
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
    // IEEE's total order, so that a NaN frame cost cannot upset the sort.
    std::ranges::sort(values, [](double a, double b) { return std::strong_order(a, b) < 0; });
    // Four frames give index 2, the third smallest value. The check above keeps the list from
    // being empty, so the index is valid.
    medians.push_back(values[values.size() / 2]);
  }
  return medians;
}

std::vector<std::string> phase_list(std::span<const std::size_t> indices, std::span<const std::string_view> names,
                                    const std::function<double(std::size_t)>& value,
                                    const std::function<double(std::size_t)>& filter) {
  std::vector<std::string> texts;
  for (const std::size_t index : indices) {
    ORVIK_CHECK(index < names.size(), "phase_list: every index names a phase");
    // The negated form also drops a NaN, which `filter(index) < 1` would let through.
    if (!(filter(index) >= 1)) continue;
    std::string_view name = names[index];
    if (name.ends_with("_ms")) name.remove_suffix(3);
    // A "net_ms" value of 3.7 becomes "net 4".
    texts.push_back(fmt::format("{} {:.0f}", name, value(index)));
  }
  return texts;
}

double channel_sum(const nlohmann::json& value, std::span<const std::string_view> names) {
  if (!value.is_object()) return 0;
  const auto channels = value.find("by_channel");
  if (channels == value.end() || !channels->is_object()) return 0;
  double sum = 0;
  for (const std::string_view name : names) {
    const auto found = channels->find(name);
    if (found != channels->end() && found->is_number()) sum += found->get<double>();
  }
  return sum;
}

std::size_t magenta_pixels(std::span<const std::uint8_t> rgb) {
  std::size_t count = 0;
  for (std::size_t at = 0; at + 3 <= rgb.size(); at += 3) {
    const int red = rgb[at];
    const int green = rgb[at + 1];
    const int blue = rgb[at + 2];
    // (200, 50, 180) counts since 150 < 180; (200, 60, 180) does not, as 180 is not below 180.
    if (red > 60 && blue > 60 && 3 * green < std::min(red, blue)) ++count;
  }
  return count;
}

ReportSection ReportSection::of(const nlohmann::json& report, std::string_view name) {
  // The name is kept even when the section is absent, so missing counters can still be reported
  // under it. The section is a copy, so the reader does not depend on the report's lifetime.
  ReportSection reader{.section = nullptr, .name = std::string(name), .missing = {}};
  if (report.is_object()) {
    if (const auto found = report.find(name); found != report.end()) reader.section = *found;
  }
  return reader;
}

double ReportSection::counter(std::span<const std::string_view> path) {
  // Walks down one key at a time without copying; a null pointer marks a path that broke off.
  const nlohmann::json* at = &section;
  for (const std::string_view key : path) {
    if (!at->is_object()) {
      at = nullptr;
      break;
    }
    const auto found = at->find(key);
    if (found == at->end()) {
      at = nullptr;
      break;
    }
    at = &*found;
  }
  if (at != nullptr && at->is_number()) return at->get<double>();
  // Section "a" with path "b", "c" is recorded as "a.b.c". Asking again for the same missing
  // counter records it again.
  std::string dotted = name;
  for (const std::string_view key : path) dotted += fmt::format(".{}", key);
  missing.push_back(std::move(dotted));
  return std::numeric_limits<double>::quiet_NaN();
}

std::optional<std::string> missing_counters_text(const ReportSection& section) {
  // The list is filled only by counter(), so call this after the counters have been read.
  if (section.missing.empty()) return std::nullopt;
  return fmt::format("the client report lacks the counter(s) {}", fmt::join(section.missing, ", "));
}

util::Result<nlohmann::json> parse_report(std::string_view text) {
  return json::read_document<nlohmann::json>(text, [](json::Cursor& cursor) { return json::read_any(cursor); });
}

std::string error_text(const std::error_code& error) { return error.message(); }

std::vector<double> csv_column(std::string_view text, std::size_t column) {
  stages::LineCursor lines(text);
  std::vector<double> values;
  if (!lines.next()) return values;
  while (const auto line = lines.next()) {
    std::string_view rest = *line;
    bool has_field = true;
    // For column 1 of "4,7,9" one comma is passed, leaving "7,9", and the cut at the next comma
    // below gives "7". In a last field find returns npos, so substr takes the whole rest.
    for (std::size_t skipped = 0; skipped < column && has_field; ++skipped) {
      const std::size_t comma = rest.find(',');
      has_field = comma != std::string_view::npos;
      if (has_field) rest.remove_prefix(comma + 1);
    }
    if (!has_field) continue;
    // Skipped lines leave no gap, so an index in the result need not match the line's row number.
    if (const auto value = stages::finite_field(rest.substr(0, rest.find(',')))) values.push_back(*value);
  }
  return values;
}

}  // namespace harness::client_match
