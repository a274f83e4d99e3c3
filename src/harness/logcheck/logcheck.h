// The log check of a finished stage: every log file the stage's programs left in its `logs/` folder is read,
// its warn and error events are compared with the allow-list built into the driver, and whatever the list
// does not explain (or a row that fired more often than its limit) turns a passing stage into a failed one.
// Nothing here fails the driver: a folder or file that cannot be read, an empty folder and a log cut at its
// size cap are themselves unexpected events.
//
//   logcheck::check_logs(report, stage_dir, "net-match");  // notes added; Passed may become Failed
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "harness/report/stage_report.h"
#include "platform/env.h"

namespace harness::logcheck {

enum class LogLevel : std::uint8_t { Warn, Error };

struct LogEvent {
  LogLevel level = LogLevel::Warn;
  std::string text;  // from the log target on, trimmed
  bool operator==(const LogEvent&) const = default;
};

// One row of the allow-list: it allows an event whose text holds every pattern (case kept), in one of its
// stages (none listed: every stage), at most `limit` times a stage.
struct AllowEntry {
  std::uint32_t limit = 0;
  std::array<std::string_view, 4> patterns;  // the used ones first, the rest empty
  std::array<std::string_view, 3> stages;    // likewise; all empty: every stage
  std::string_view reason;
};

inline constexpr std::size_t kAllowRowCount = 31;
// The missing-microphone row: tried last, and only on a host without a test microphone.
inline constexpr std::size_t kMicrophoneRow = 30;
inline constexpr std::string_view kTestMicVariable = "ORVIK_TEST_MIC";

// The whole list, the microphone row last.
std::span<const AllowEntry, kAllowRowCount> allow_list();
// The rows tried in order for every event.
std::span<const AllowEntry> general_rows();

struct LogScan {
  std::vector<LogEvent> unexpected;            // in the order found
  std::map<std::size_t, std::uint64_t> counts;  // allow-list row to the events it allowed
};

// The event a log line holds: a time stamp word (with a "T", ending in "Z") and the level word WARN or
// ERROR, the text after that word; nothing for any other line.
std::optional<LogEvent> parse_line(std::string_view line);

// The folder's entries whose extension is exactly "log", sorted by path; entries that cannot be read are
// skipped. An error when the folder cannot be listed.
std::expected<std::vector<std::filesystem::path>, std::error_code> log_files(const std::filesystem::path& folder);

// Reads `stage_dir`/logs/ against `rows` (the general rows) and, when `has_test_microphone` is false, the
// microphone row.
LogScan scan_log(const std::filesystem::path& stage_dir, std::string_view stage, std::span<const AllowEntry> rows,
                 bool has_test_microphone);

// Scans the stage's logs and writes the outcome into the report: a note per allow-list row that fired, a
// note per distinct unexpected line, and for a Passed report with unexpected events the status Failed with
// their count and the first lines as the reason. The test microphone is there when ORVIK_TEST_MIC is set,
// to anything.
void check_logs(StageReport& report, const std::filesystem::path& stage_dir, std::string_view stage,
                const platform::Environment& env = platform::system_environment());

}  // namespace harness::logcheck
