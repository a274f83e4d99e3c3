// Helpers of the client match stages that other stages share.
#pragma once

#include <array>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <filesystem>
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

#include "harness/stage/stage.h"
#include "platform/clock.h"
#include "platform/process.h"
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
  std::size_t row_count = 0;  // rows of the table read; every column holds this many values
};

// frames.phases.csv over the frame costs: the first line's trimmed fields name the columns, every later line
// is one row whose trimmed fields are numbers (0 for a field that is none or that the row lacks). An empty
// text, as of an unreadable file, is a table with no rows.
PhaseTable read_phase_table(std::string_view text, std::vector<double> frame_costs);

// The frame's value in the column, 0 where there is none; for "other", the frame's total less its fifteen
// named phases, never below 0.
double phase_value(const PhaseTable& table, std::size_t frame, std::string_view column);
// The same value by the name the pacing analysis uses.
double phase_ms(const PhaseTable& table, std::size_t row, std::string_view phase);
// Per column, the upper median (index count/2 of the sorted values) of phase_value over the frames
// start <= i < end; the range is not empty.
std::vector<double> phase_median(const PhaseTable& table, std::size_t start, std::size_t end,
                                 std::span<const std::string_view> columns);

// One text a phase, for the indices in the given order whose `filter` is at least 1: "{name} {value:.0}",
// the name without a trailing "_ms". The frame pacing analysis passes the same quantity for both.
std::vector<std::string> phase_list(std::span<const std::size_t> indices, std::span<const std::string_view> names,
                                    const std::function<double(std::size_t)>& value,
                                    const std::function<double(std::size_t)>& filter);

// The phases a hitch is blamed on, in the order a tie is settled in.
inline constexpr std::array<std::string_view, 16> kPacingPhases = {
    "input_ms", "net_ms",   "warm_ms",       "r_setup",  "r_dynamic", "r_sun_shadow", "r_spot_shadow", "r_main_draws",
    "r_lights", "r_floatz", "r_post_upload", "r_encode", "r_submit",  "ui_ms",        "present_ms",   "other"};

// The value providers of the pacing analysis' two lists: entry k of a list of numbers, and the value of
// phase k of `phases` in one row.
double list_value(std::span<const double> values, std::size_t k);
double phase_value(const PhaseTable& table, std::size_t row, std::span<const std::string_view> phases, std::size_t k);

// Per phase, in the phases' order, the sum over the rows (in their order; a row at or past `row_limit` adds
// nothing) of how far the phase's value there exceeds its baseline; never below 0 for any row.
std::vector<double> phase_excess(const PhaseTable& table, std::span<const std::size_t> rows, std::size_t row_limit,
                                 std::span<const std::string_view> phases, std::span<const double> baselines);

// The text entries of a list (anything else is passed over) whose first space is followed directly by
// "pipeline ": the renderer's lines about a pipeline it had to build late.
std::vector<std::string> pipeline_lines(const nlohmann::json& list);

// The share of frames that hitch: cost strictly above the larger of 2.5 x median and median + 25 ms.
// Nothing for no frames.
std::optional<double> hitch_share(std::span<const double> frame_costs);

// How a client run's frames were paced, as failure texts in this order: pipelines built late, a frame that
// prepared over 64 material passes, more than 3 view clock jumps, and (with `hitches`) more than 1% of the
// frames hitching, with the phase that held the stalls when the phases table has rows.
std::vector<std::string> frame_pacing(const nlohmann::json& report, std::span<const double> frame_costs,
                                      const PhaseTable& phases, bool hitches);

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
// with fewer fields and fields that are no finite decimal ("nan", "inf", blanks, words) are passed over.
std::vector<double> csv_column(std::string_view text, std::size_t column);

// A file the stage reads back from a client run, whole; its error as error_text words it.
util::Result<std::string> read_run_file(const std::filesystem::path& path);

// The fixed match of the client-match stage: its map, its bots and the seconds it is played.
inline constexpr std::string_view kMatchMap = "mp_ruins";
inline constexpr std::uint32_t kMatchBots = 9;
inline constexpr std::uint32_t kMatchSeconds = 90;

// The value at the path of keys: null where a key is missing or a value on the way is no object. The one
// path reader of the report checks; the two below read through it.
const nlohmann::json& json_at(const nlohmann::json& value, std::span<const std::string_view> keys);
inline const nlohmann::json& json_at(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  return json_at(value, std::span(keys.begin(), keys.size()));
}

// Whether the value at the path is the boolean true (a text "true" or a 1 is not).
bool flag_at(const nlohmann::json& value, std::span<const std::string_view> keys);
inline bool flag_at(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  return flag_at(value, std::span(keys.begin(), keys.size()));
}

// The number at the path of keys, of any kind, as a double; 0 for anything else, missing objects included.
double number_at(const nlohmann::json& value, std::span<const std::string_view> keys);
inline double number_at(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  return number_at(value, std::span(keys.begin(), keys.size()));
}

// Whether the play after the load screen still prepared entries of the server's precache list.
std::optional<std::string> precache_warmup(const nlohmann::json& report);
// The server's script errors that a frag suicide raised in the stock scripts: never more than the frag
// suicides it counted.
std::uint64_t frag_suicide_errors(const nlohmann::json& server);
// Whether the gamestate named every effect the match played by the time it completed.
std::optional<std::string> effect_names(const nlohmann::json& fx);
// "{prefix} names missing: {names}" for the texts of a list or the keys of an object; nothing for no names.
std::optional<std::string> names_missing(std::string_view prefix, const nlohmann::json& value);

// The verdict on a match's client.json: failure texts in the order of the checks, the notes that fail
// nothing, and the counters the stage's summary quotes (NaN when missing).
struct MatchVerdict {
  std::vector<std::string> failures;
  std::vector<std::string> notes;
  double shots = 0;
  double hits = 0;
  double damage_events = 0;
};
MatchVerdict check_match_report(const nlohmann::json& report, std::span<const double> frame_costs,
                                const PhaseTable& phases);

inline constexpr std::string_view kStageName = "client-match";
inline constexpr std::chrono::seconds kClientExitLimit{300};

// The client-match stage from the display probe on: the client plays its listen-server match into
// "{stage_dir}/match" and its report, frame tables and last frame are judged.
util::Result<StageReport> play_match(const std::filesystem::path& client, const std::filesystem::path& install,
                                     const std::filesystem::path& stage_dir,
                                     const platform::Clock& clock = platform::system_clock());

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_match
