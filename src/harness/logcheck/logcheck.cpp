/*
 * Reads a stage's log files, decides for each warn or error event whether the allow-list explains
 * it, and writes the result into the stage's report. check_logs() drives the work: scan_log()
 * lists and reads the files, scan_text() charges an event to the first row that matches or files
 * it as unexpected, and a single LogScan gathers both. Row limits are compared after the last
 * file, because the counts run over all files of the stage. Trouble with the logs themselves is
 * added as an error event, so it reaches the report in the same way as an event from a log.
 */
#include "harness/logcheck/logcheck.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace harness::logcheck {
namespace {

// Larger than the log writer's own cap, which stops a file at 64 MiB and a marker line.
constexpr std::size_t kMaxLogBytes = 80u << 20;
// Counted in bytes with the level word included; the three dots of a cut line come on top.
constexpr std::size_t kMaxNoteLine = 200;
// Just the start of the marker line, so the size named after it may change without touching this
// check.
constexpr std::string_view kCapMarker = "[log file reached";

std::string_view level_word(LogLevel level) { return level == LogLevel::Warn ? "WARN" : "ERROR"; }

// The next word of `rest` (ASCII white space separates words), taken off it; empty when none is left.
std::string_view next_word(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && util::is_ascii_space(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !util::is_ascii_space(rest[end])) ++end;
  // The word has to be taken before the prefix is removed, since `start` and `end` count from the
  // old beginning. With no word left both equal the size, which gives an empty word and an empty
  // `rest`.
  const std::string_view word = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return word;
}

// The first slot alone decides whether a row holds for all stages, so stages have to be filled
// from the front. Names are compared whole: `client` is not `client-hud`.
bool row_applies(const AllowEntry& row, std::string_view stage) {
  if (row.stages[0].empty()) return true;
  return std::ranges::find(row.stages, stage) != row.stages.end();
}

// Each pattern is searched from the start of the text, so their order in the row does not matter
// and they may even overlap.
bool row_matches(const AllowEntry& row, std::string_view text) {
  for (const std::string_view pattern : row.patterns) {
    if (pattern.empty()) break;
    if (text.find(pattern) == std::string_view::npos) return false;
  }
  return true;
}

// Repeats the stages and texts of the microphone row in code instead of reading them from the
// table, so a change to that row has to be made here as well.
bool is_microphone_event(std::string_view stage, std::string_view text) {
  return (stage == "client-frontend" || stage == "client-hud") && text.find("orvik::voice") != std::string_view::npos &&
         text.find("microphone cannot be opened") != std::string_view::npos;
}

// The text points into the line that was parsed and has to be copied before the file's bytes go.
struct EventView {
  LogLevel level;
  std::string_view text;
};

// parse_line without a copy: most lines are no event, or an allowed one, and cost no allocation.
std::optional<EventView> parse_view(std::string_view line) {
  std::string_view rest = line;
  const std::string_view stamp = next_word(rest);
  // `2026-12-27T10:00:00Z` passes. A stamp with a blank between date and time fails here, because
  // its first word has neither the T nor the Z.
  if (stamp.find('T') == std::string_view::npos || !stamp.ends_with('Z')) return std::nullopt;
  const std::string_view level = next_word(rest);
  LogLevel parsed;
  // The whole word is compared, so `WARNING` and `warn` are no events, nor is an INFO line that
  // mentions ERROR later on.
  if (level == "WARN") parsed = LogLevel::Warn;
  else if (level == "ERROR") parsed = LogLevel::Error;
  else return std::nullopt;
  const std::size_t at = line.find(level);
  return EventView{parsed, util::trim(line.substr(at + level.size()))};
}

void add_error(LogScan& scan, std::string text) { scan.unexpected.push_back({LogLevel::Error, std::move(text)}); }

// The counts are keyed by position in `rows`, but the microphone row by its place in the full
// list. The two agree as long as `rows` is a leading part of that list.
void scan_text(LogScan& scan, std::string_view text, std::string_view stage, std::span<const AllowEntry> rows,
               bool has_test_microphone) {
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    // The last line may lack a line feed. npos + 1 would wrap to 0, remove nothing and loop
    // forever, so that case takes the whole rest instead.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    const std::optional<EventView> event = parse_view(line);
    if (!event) continue;
    // The first matching row takes the event, so an event is counted once even if later rows would
    // match too.
    const auto allowed = std::ranges::find_if(rows, [&](const AllowEntry& row) {
      return row_applies(row, stage) && row_matches(row, event->text);
    });
    if (allowed != rows.end()) {
      ++scan.counts[static_cast<std::size_t>(allowed - rows.begin())];
    } else if (!has_test_microphone && is_microphone_event(stage, event->text)) {
      ++scan.counts[kMicrophoneRow];
    } else {
      scan.unexpected.push_back({event->level, std::string(event->text)});
    }
  }
}

// With the 30 general rows, index 30 lies past the end of `rows` and is looked up in the full
// list; that is how the microphone row's limit gets checked.
const AllowEntry& row_at(std::span<const AllowEntry> rows, std::size_t index) {
  return index < rows.size() ? rows[index] : allow_list()[index];
}

}  // namespace

std::optional<LogEvent> parse_line(std::string_view line) {
  const std::optional<EventView> event = parse_view(line);
  if (!event) return std::nullopt;
  return LogEvent{event->level, std::string(event->text)};
}

std::expected<std::vector<std::filesystem::path>, std::error_code> log_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::unexpected(error);
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = entries->path();
    // The name alone decides, without a look at the kind of entry: a folder called `a.log` is
    // listed too and shows up as a read error later.
    if (path.extension() == ".log") files.push_back(path);
  }
  // Directory order is unspecified; sorting keeps the order of events, and so the notes and the
  // reason, the same from run to run.
  std::ranges::sort(files);
  return files;
}

LogScan scan_log(const std::filesystem::path& stage_dir, std::string_view stage, std::span<const AllowEntry> rows,
                 bool has_test_microphone) {
  LogScan scan;
  const auto files = log_files(stage_dir / "logs");
  if (!files) {
    add_error(scan, fmt::format("logs/ cannot be read ({}), so no warn or error line was checked", files.error().message()));
    return scan;
  }
  if (files->empty()) {
    add_error(scan, "logs/ holds no log file, so no warn or error line was checked");
    return scan;
  }
  for (const std::filesystem::path& file : *files) {
    const std::string name = file.filename().string();
    const auto bytes = platform::read_whole_file(file, kMaxLogBytes);
    if (!bytes) {
      add_error(scan, fmt::format("{} cannot be read ({}), so its warn and error lines were not checked", name,
                                  bytes.error().message()));
      continue;
    }
    // Storage for the text when invalid bytes have to be replaced. It and `bytes` must stay alive
    // until scan_text() returns, as `text` may point into either.
    std::string repaired;
    const std::string_view text =
        util::as_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), repaired);
    // Checked ahead of the lines, so the loss is reported before the file's own events.
    if (text.find(kCapMarker) != std::string_view::npos) {
      add_error(scan, fmt::format("{} stopped at its size cap, later events are lost", name));
    }
    scan_text(scan, text, stage, rows, has_test_microphone);
  }
  // A row over its limit adds one event however far over it is: 17 events against a limit of 16
  // give a single one. A count equal to the limit is fine.
  for (const auto& [index, count] : scan.counts) {
    const AllowEntry& row = row_at(rows, index);
    if (count > row.limit) {
      scan.unexpected.push_back({LogLevel::Warn, fmt::format("allow-list entry fired {} times, more than its max {}: {}",
                                                             count, row.limit, row.reason)});
    }
  }
  return scan;
}

void check_logs(StageReport& report, const std::filesystem::path& stage_dir, std::string_view stage,
                const platform::Environment& env) {
  const bool has_test_microphone = env.get(kTestMicVariable).has_value();
  const LogScan scan = scan_log(stage_dir, stage, general_rows(), has_test_microphone);
  for (const auto& [index, count] : scan.counts) {
    report.notes.push_back(fmt::format("allowed log events: {} x {}", count, allow_list()[index].reason));
  }
  if (!has_test_microphone && scan.counts.contains(kMicrophoneRow)) {
    report.notes.emplace_back(
        "voice checks not run: no test microphone (ORVIK_TEST_MIC unset), so the missing microphone was allowed (#488)");
  }
  if (scan.unexpected.empty()) return;

  // Equal lines grouped in the order they first appear.
  std::vector<std::pair<std::string, std::uint64_t>> groups;
  // Maps a line to its index in `groups`; an index stays good when the vector grows, a pointer or
  // reference would not.
  std::unordered_map<std::string, std::size_t> group_of;
  for (const LogEvent& event : scan.unexpected) {
    std::string line = fmt::format("{} {}", level_word(event.level), event.text);
    // The cut comes before the grouping, so long lines that differ only behind it are counted as
    // one group.
    if (line.size() > kMaxNoteLine) line = std::string(util::utf8_prefix(line, kMaxNoteLine)) + "...";
    // try_emplace copies the line as its key, which leaves `line` whole for the move into `groups`
    // below. The size passed in is the index the new group is about to get.
    const auto [at, is_new] = group_of.try_emplace(line, groups.size());
    if (is_new) groups.emplace_back(std::move(line), 0);
    ++groups[at->second].second;
  }
  for (const auto& [line, size] : groups) report.notes.push_back(fmt::format("unexpected log event ({}x): {}", size, line));
  // A stage that already ended otherwise keeps its own status and reason and gains just the notes.
  if (report.status != Status::Passed) return;
  std::string first;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, groups.size()); ++i) {
    if (i > 0) first += " | ";
    first += groups[i].first;
  }
  report.status = Status::Failed;
  report.reason = fmt::format(
      "{} unexpected warn/error log events in {} distinct lines (allow-list: src/harness/logcheck); first: {}",
      scan.unexpected.size(), groups.size(), first);
}

}  // namespace harness::logcheck
