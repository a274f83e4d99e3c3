// Helpers of the client match stages that other stages share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace harness::client_match {

// The indices i with start <= i < end whose value is greater than `limit` (not equal), ascending: the
// frame-time spikes of a series. Needs start <= end <= the series' length.
std::vector<std::size_t> indices_above(std::span<const double> series, double limit, std::size_t start, std::size_t end);

// The client's per-frame phase statistics as the match stages read them: milliseconds per frame in named
// columns (a column shorter than the frames has no value for the rest), and each frame's total time.
struct PhaseTable {
  std::map<std::string, std::vector<double>, std::less<>> columns;
  std::vector<double> total_ms;
};

// The frame's value in the column, 0 where there is none; for "other", the frame's total less its fifteen
// named phases, never below 0.
double phase_value(const PhaseTable& table, std::size_t frame, std::string_view column);
// Per column, the upper median (index count/2 of the sorted values) of phase_value over the frames
// start <= i < end; the range is not empty.
std::vector<double> phase_median(const PhaseTable& table, std::size_t start, std::size_t end,
                                 std::span<const std::string_view> columns);

// One text a phase, for the indices in the given order whose `filter` is at least 1: "{name} {value:.0}",
// the name without a trailing "_ms". The frame pacing analysis passes the same quantity for both.
std::vector<std::string> phase_list(std::span<const std::size_t> indices, std::span<const std::string_view> names,
                                    const std::function<double(std::size_t)>& value,
                                    const std::function<double(std::size_t)>& filter);

// The sum over the names of the number at value["by_channel"][name]; anything absent or not a number adds 0.
double channel_sum(const nlohmann::json& value, std::span<const std::string_view> names);

// Pixels of three bytes (R, G, B) that read as magenta: red and blue above 60, three times green below the
// smaller of them. A partial pixel at the end is not counted.
std::size_t magenta_pixels(std::span<const std::uint8_t> rgb);

// The reader of one top-level section of the client's run report. A counter asked for and not found as a
// number is remembered by its dotted name and reads as NaN, which passes no threshold by itself.
struct ReportSection {
  nlohmann::json section;  // null when the report has no such key or is no object
  std::string name;
  std::vector<std::string> missing;

  static ReportSection of(const nlohmann::json& report, std::string_view name);
  double counter(std::span<const std::string_view> path);
  double counter(std::initializer_list<std::string_view> path) { return counter(std::span(path.begin(), path.size())); }
};

// Nothing when no counter went missing, else "the client report lacks the counter(s) {names joined by ", "}".
std::optional<std::string> missing_counters_text(const ReportSection& section);

// The whole text as one JSON value, or the JSON reader's own text of its first fault.
util::Result<nlohmann::json> parse_report(std::string_view text);

// An input or output error as the match stages quote it.
std::string error_text(const std::error_code& error);

// Field `column` (from 0) of every line after the header, read as a decimal number exactly as written; lines
// with fewer fields and fields that are no number are passed over.
std::vector<double> csv_column(std::string_view text, std::size_t column);

// The texts among the values whose first blank is followed directly by "pipeline " ("late pipeline ...",
// whatever the first word), in order; texts without a blank and other values are passed over.
std::vector<std::string> pipeline_lines(std::span<const nlohmann::json> values);

}  // namespace harness::client_match
