// The watchdog: the parent's side of one stage. It starts the stage child (this program again, with the
// internal __child command) as the leader of its own process group, copies its standard output and error
// into stdout.log and stderr.log, enforces the stage's time-out, kills the whole group once the child has
// ended or timed out (so nothing the stage started outlives it), and turns what happened (a normal end, an
// internal failure, a crash, a time-out) into one stage report, log check included. It never fails: every
// failure becomes the report.
//
//   StageReport report = watchdog::run_child({.program = exe, .name = "net-match", .stage_dir = dir, ...});
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "harness/crash/crash.h"
#include "harness/report/stage_report.h"
#include "harness/stage/run.h"
#include "platform/clock.h"
#include "platform/descriptor.h"

namespace harness {

struct ChildRun {
  std::optional<std::filesystem::path> install;
  std::filesystem::path program;   // started as the child
  std::string name;                // the stage's name, "script:{stem}" for a script
  std::filesystem::path stage_dir;  // made by the watchdog
  std::string rel_dir;             // the stage folder relative to the run folder
  CrashServer* crash_server = nullptr;
  Selection selection;
  std::chrono::nanoseconds timeout{};
};

namespace watchdog {

inline constexpr std::chrono::milliseconds kPollInterval{25};
inline constexpr std::chrono::milliseconds kDumpPollInterval{50};
inline constexpr std::chrono::seconds kDumpWait{5};

// The body of each of a stage child's two output-copy threads: creates `file` (an old one truncated) and
// copies the pipe into it until the pipe ends, or, once `stop` is asked, until nothing more is waiting.
// Failures are warnings of harness::watchdog with the file as `path`: "cannot create child output file:
// {}" and "copying child output: {}". After either the rest of the pipe is still read, and dropped, so the
// child neither blocks on a full pipe nor dies writing to a closed one.
void copy_child_output(platform::Fd pipe, const std::filesystem::path& file, std::stop_token stop = {});

// The words after the program's path: __child, --stage or --script, --dir, --install, --dump-socket.
std::vector<std::string> child_words(const ChildRun& run);

StageReport run_child(const ChildRun& run, const platform::Clock& clock = platform::system_clock());

// Each file name as "{folder}/{file}", in order: a stage's files as the run folder names them.
std::vector<std::string> prefix_files(std::string_view folder, std::span<const std::string> files);

}  // namespace watchdog
}  // namespace harness
