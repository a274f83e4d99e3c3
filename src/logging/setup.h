// Setting logging up, once per process, and changing the filter while the program runs.
//
// `init` chooses the start-up filter (ORVIK_LOG, else LOG_FILTER, else warnings of everything and info of
// the system's own targets), installs the process-wide stack (the program's extra consumers, the console
// sink, the standard-error writer when echoing, the log file writer) and the hook that logs internal
// failures. The `log_filter` and `developer` console variables change the filter through set_log_filter and
// set_developer; the in-game console takes warnings and errors of the system's own targets from the
// console sink.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/consumer.h"
#include "logging/log.h"
#include "platform/env.h"

namespace logging {

inline constexpr std::string_view kFilterVariable = "ORVIK_LOG";
// The generic log-filter variable, read when ORVIK_LOG gives nothing. Programs that start others remove it
// from their children's environment by this name.
inline constexpr std::string_view kGenericFilterVariable = "LOG_FILTER";

// The first components of the targets the system's own code logs under.
inline constexpr std::array<std::string_view, 19> kOwnTargets = {
    "assets", "audio", "client", "orvik", "orvik_harness", "orvik_master", "orvik_server",
    "devctrl", "fx", "gsc", "harness", "install", "logging", "master", "net", "render",
    "server", "sim", "sm3"};

inline constexpr std::size_t kConsoleQueueLimit = 256;

struct LogConfig {
  ConsumerList extra_layers;                     // receive every event that passes, after the system's own
  std::optional<std::filesystem::path> log_dir;  // where the log file goes when ORVIK_LOG_DIR names none
  std::string app;                               // the program's short name ("client")
  bool echo = false;                             // also write every line to standard error
};

struct LogSettings {
  std::string log_filter;     // the `log_filter` console variable; blank for none
  std::int64_t developer = 0; // the `developer` console variable
};

struct ConsoleLine {
  Level level;
  std::string text;
  bool operator==(const ConsoleLine&) const = default;
};

// Returns the path of the log file it opened, or none. Only the first call in a process installs anything;
// a later one still opens (and prunes) a log file, then drops it and returns none.
std::optional<std::filesystem::path> init(LogConfig config,
                                          const platform::Environment& env = platform::system_environment());

// "warn" + ",<target>=<level>" for each own target, in list order.
std::string own_targets(std::string_view level);
// True when the target's first component ("server" of "server::netsv") is one of the own targets.
bool is_own_target(std::string_view target);

// The hooks of the `log_filter` and `developer` console variables. Before init they do nothing. A filter
// text that does not parse is refused with the parse error and changes nothing; a blank one removes the
// override.
std::expected<void, std::string> set_log_filter(std::string_view text);
void set_developer(std::int64_t level);
// Makes the filter the settings call for active: log_filter when not blank, else the own targets at trace
// (developer 2 and above) or debug (developer 1), else the start-up filter.
std::expected<void, std::string> apply_filter_settings(const LogSettings& settings);

// The console sink is off until the in-game console turns it on; it stays on from then.
void enable_console_sink();
// The queued lines, oldest first, and an empty queue; nothing while the sink is off.
std::vector<ConsoleLine> drain_console_lines();

}  // namespace logging
