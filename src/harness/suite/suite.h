// The suite loop: one RunOptions becomes one run. It makes a private scratch folder, runs every selected
// stage in order as a watched child, keeps the console transcript in harness.log, applies the skip policy,
// writes manifest.json and summary.json and packs the run folder into the bundle; the scratch folder is
// removed whatever happened. Stage failures are reports, never errors of the run.
//
//   auto outcome = suite::run(options);  // the bundle's path and size, the reports, the skips
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/stage/run.h"
#include "util/error.h"

namespace harness::suite {

inline constexpr WholeSeconds kScriptTimeout{600};

// "YYYYMMDD-HHMMSS" of seconds since 1970 (UTC), as folder and file names carry it.
std::string stamp_text(std::uint64_t seconds);

// The name with every character but ASCII letters and digits as one "-" (a character beyond ASCII too).
std::string folder_slug(std::string_view name);

// "{:02}-{}": the 1-based position, then the name's folder_slug.
std::string stage_folder_name(std::size_t position, std::string_view name);

// "script:" and the file name without its last extension.
std::string script_name(const std::filesystem::path& script);

// The names of the Skipped reports, in list order.
std::vector<std::string> skipped_stage_names(std::span<const StageReport> reports);

// Prints the text and a line feed, and appends both to harness.log while a run has it open.
void log_line(std::string_view text);

util::Result<RunOutcome> run(const RunOptions& options);

util::Result<RunOutcome> run_stages(const RunOptions& options, std::uint64_t start_seconds, std::string_view stamp,
                                    const std::filesystem::path& scratch, const std::filesystem::path& run_dir);

}  // namespace harness::suite
