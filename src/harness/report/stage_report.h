// The stage report: what one stage of orvik-harness ends with (its name, verdict, reason, wall time, the
// child's exit code, measurements, series summaries, notes, console-script command results, an optional
// environment record and the files it left). The stage child writes it as result.json, the watchdog reads
// it back and completes it, the run summary holds every report, and the bundle comparison reads them again.
//
// Written in the declared order of the fields, absent optional fields and empty collections left out;
// read leniently (keys in any order, unknown keys skipped) but strictly (a repeated key, a missing name or
// status, a value of the wrong kind are refused with the reader's text). A float that is not finite is
// written as null and a null in a float place reads back as NaN, so one bad measurement never loses the
// report that holds it.
//
//   StageReport report = StageReport::make("net-match", Status::Passed);
//   report.metrics["frames"] = 1200;
//   platform::replace_file(dir / "result.json", report.to_pretty_json());
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace harness {

using Json = nlohmann::json;

enum class Status : std::uint8_t { Passed, Failed, Skipped, Crashed, Hung };

// "passed", … as files hold it; "Passed", … as people read it.
std::string_view json_word(Status status);
std::string_view display_text(Status status);

// The summary of one sample series, in the series' unit.
struct Percentiles {
  std::uint64_t n = 0;
  double mean = 0;
  double p50 = 0;
  double p95 = 0;
  double p99 = 0;
  double max = 0;
  bool operator==(const Percentiles&) const = default;
};

// Series name to summary, names in byte order.
using SeriesMap = std::map<std::string, Percentiles, std::less<>>;

enum class OutcomeKind : std::uint8_t { Done, Skipped, Failed };

// How one console-script command ended; Skipped and Failed say why in `detail`.
struct Outcome {
  OutcomeKind kind = OutcomeKind::Done;
  std::string detail;
  bool operator==(const Outcome&) const = default;
};

struct CommandReport {
  std::uint64_t line = 0;  // the script line the command came from
  std::string command;
  Outcome outcome;
  bool operator==(const CommandReport&) const = default;
};

struct StageReport {
  std::string name;
  Status status = Status::Passed;
  std::optional<std::string> reason;
  double wall_ms = 0;
  std::optional<std::int32_t> exit_code;
  std::map<std::string, double, std::less<>> metrics;
  SeriesMap series;
  std::vector<std::string> notes;
  std::vector<CommandReport> commands;
  std::optional<Json> environment;
  std::vector<std::string> files;

  // A report with that name and status and nothing else.
  static StageReport make(std::string name, Status status);
  // A Failed report with that reason and nothing else.
  static StageReport failed(std::string name, std::string reason);
  // The same report, Failed with this reason in place of any earlier one; all else kept.
  StageReport fail(std::string why) &&;

  // The pretty text that result.json holds (UTF-8, no line end after the closing brace).
  std::string to_pretty_json() const;
  // The same keys and omissions as a JSON value; the report's own non-finite floats are null there too.
  Json to_json_value() const;

  static util::Result<StageReport> from_json(std::string_view text);
  static util::Result<StageReport> from_json_value(const Json& value);

  // Field by field; floats compare as numbers, so a NaN is never equal, not even to itself.
  bool operator==(const StageReport&) const = default;
};

// A list of reports as the run summary stores them: a JSON array in list order.
Json to_json_value(const std::vector<StageReport>& reports);

}  // namespace harness
