// Where the driver finds the programs its stages start, and whether the machine has a display the client
// can open. Every stage that runs the real client asks here first; each words its own Skipped when nothing
// is found.
//
//   const auto client = stages::client_binary();
//   if (!client) return StageReport::make(...Skipped...);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/process.h"
#include "util/error.h"

namespace harness::stages {

inline constexpr std::string_view kClientVariable = "ORVIK_CLIENT";
inline constexpr std::string_view kClientFileName = "orvik";
inline constexpr std::string_view kServerVariable = "ORVIK_SERVER";
inline constexpr std::string_view kServerFileName = "orvik-server";

// The client program: ORVIK_CLIENT when it is set (to anything) and names a regular file, else "orvik" in
// the folder of `driver` when that is a regular file there. A set ORVIK_CLIENT that names no regular file
// gives nothing: a stale setting must not quietly run another client than the one asked for.
std::optional<std::filesystem::path> client_binary(const platform::Environment& env,
                                                   const std::optional<std::filesystem::path>& driver);

// The same for this process: its environment and its own path.
std::optional<std::filesystem::path> client_binary();

// The dedicated server by the same rules: ORVIK_SERVER, else "orvik-server" beside the driver.
std::optional<std::filesystem::path> server_binary(const platform::Environment& env,
                                                   const std::optional<std::filesystem::path>& driver);
std::optional<std::filesystem::path> server_binary();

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

// The first line of a program's error output that is not blank, trimmed (bytes that are not UTF-8 replaced);
// empty when there is none.
std::string first_nonblank_line(std::string_view err);

// An unwatched client run: the program with its input the null device and its output and error both in
// `log` (created afresh), asked every 20 ms whether it has ended. Its exit, or nothing when `limit` passed
// first and it was killed. Only a log that cannot be created or a program that cannot be started or asked
// is an error, with the system's text.
util::Result<std::optional<platform::ExitStatus>> run_logged(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args,
                                                            const std::filesystem::path& log,
                                                            std::chrono::milliseconds limit,
                                                            const platform::Clock& clock = platform::system_clock());

// run_logged, or a stand-in for it in a test.
using LoggedRunner = std::function<util::Result<std::optional<platform::ExitStatus>>(
    const std::filesystem::path& program, const std::vector<std::string>& args, const std::filesystem::path& log,
    std::chrono::milliseconds limit)>;
LoggedRunner logged_runner();

// The display probe every windowed client stage runs first: the client with "--list-display-modes --json".
// Nothing when it succeeds (the stage goes on); else the stage's finished report, decided by the first
// non-blank line of its error output, trimmed: Skipped with that line when it begins "no display", else
// Failed with "orvik --list-display-modes failed: {line}". A client that cannot be run is the error.
util::Result<std::optional<StageReport>> list_display_modes(const std::filesystem::path& client, std::string_view stage);

}  // namespace harness::stages
