// Where the driver finds the programs its stages start. Every stage that runs the real client asks here
// first; each words its own Skipped when nothing is found.
//
//   const auto client = stages::client_binary();
//   if (!client) return StageReport::make(...Skipped...);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"
#include "platform/env.h"
#include "util/error.h"

namespace harness::stages {

inline constexpr std::string_view kClientVariable = "ORVIK_CLIENT";
inline constexpr std::string_view kClientFileName = "orvik";

// The client program: ORVIK_CLIENT when it is set (to anything) and names a regular file, else "orvik" in
// the folder of `driver` when that is a regular file there. A set ORVIK_CLIENT that names no regular file
// gives nothing: a stale setting must not quietly run another client than the one asked for.
std::optional<std::filesystem::path> client_binary(const platform::Environment& env,
                                                   const std::optional<std::filesystem::path>& driver);

// The same for this process: its environment and its own path.
std::optional<std::filesystem::path> client_binary();

// What a program printed before it ended, and how it ended: the exit code, or for a signal the exception
// word a crash of that kind carries (as the watchdog reports a stage child).
struct ProgramRun {
  std::string out;
  std::string err;
  std::int32_t exit_code = 0;
};

// Starts the program with these words, its input the null device, reads its standard output and error
// until both end and waits for it. Only a start or wait failure is an error ("{program}: {error}"); the
// caller's own time limit is the only bound.
util::Result<ProgramRun> run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args);

// The display check of a stage that opens the client's window: the client's display-mode listing
// ("--list-display-modes" "--json") run to its end. Nothing (go on) when it exits with 0; otherwise the
// stage's finished report, decided by the first non-empty line it printed (its error output first, where a
// program says why it stopped): Skipped with that line when it begins with "no display", else Failed with
// "orvik --list-display-modes failed: {line}". An error only when the client cannot be run.
util::Result<std::optional<StageReport>> list_display_modes(const std::filesystem::path& client,
                                                           std::string_view stage_name);

}  // namespace harness::stages
