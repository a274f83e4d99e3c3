// The stage child: a fresh copy of orvik-harness (the internal __child command) that runs one stage in its
// own process, logging into the stage folder's logs, recording its timeline and, when the suite runs a
// dump server, with a crash handler attached. Its product is result.json in the stage folder, and
// trace.json when anything was recorded; the stage's verdict is inside the report, never in the exit code.
// An internal failure that nothing catches ends the process with exit code 101 after printing the failure
// on standard error.
#pragma once

#include <filesystem>
#include <string_view>

#include "harness/stage/run.h"
#include "platform/clock.h"

namespace harness::child {

inline constexpr int kPanicExit = 101;
inline constexpr std::string_view kResultFile = "result.json";
inline constexpr std::string_view kTraceFile = "trace.json";

// 0 when result.json was written, 1 when it could not be. Sets up this process's logging: once a process.
int run_stage(const ChildArgs& args, const platform::Clock& clock = platform::system_clock());

// Whether the stage folder holds a file of that name.
bool has_file(const std::filesystem::path& stage_dir, std::string_view name);

}  // namespace harness::child
