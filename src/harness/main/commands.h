// orvik-harness's command line: the first word picks the command (the default suite, run, diff, stages,
// help, the internal __child), the run options become RunOptions, and a finished run becomes the bundle
// line and the verdict. Every refusal is a usage error: "error: {}", an empty line and the usage text on
// standard error, exit code 2, and no run folder made.
//
// The program's entry hands `main` the words after the program's own path and exits with what it returns:
// 0 every stage passed (or its skip was accepted), 1 a stage failed, skipped, crashed or hung, 2 a usage or
// I/O error.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/stage/run.h"
#include "platform/env.h"

namespace harness {

inline constexpr std::string_view kUsage =
    "orvik-harness: runs the suite and writes a run bundle (a zip).\n"
    "\n"
    "usage:\n"
    "  orvik-harness                      default suite; the zip lands next to this program\n"
    "  orvik-harness run [options]\n"
    "  orvik-harness diff <a.zip> <b.zip>\n"
    "  orvik-harness stages\n"
    "\n"
    "run options:\n"
    "  --stage <name>      run this stage (repeatable, or comma separated); default: the suite\n"
    "  --script <file>     run a console script as a stage (repeatable)\n"
    "  --vexa <dir>        Vexa install (else VEXA_PATH, the remembered folder, registry, Steam, ./VEXA, a folder prompt)\n"
    "  --out <dir>         where to write the zip (default: ./bundles)\n"
    "  --timeout <secs>    per-stage timeout, replacing each stage's own\n"
    "  --allow-skip <name> accept a stage that reports Skipped (repeatable, or comma separated); without it a skip fails\n"
    "  --no-prompt         never ask for the install folder (also: ORVIK_NO_PROMPT=1)\n"
    "\n"
    "exit status: 0 every stage ran and passed (a stage that skipped fails unless --allow-skip names it),\n"
    "             1 a stage failed, skipped, crashed or hung, 2 usage or I/O error";

inline constexpr int kUsageExit = 2;

enum class Command : std::uint8_t {
  DefaultRun,  // no words at all
  Run,         // "run", or options given without it
  Diff,
  Stages,
  Help,
  Child,       // "__child", how the watchdog starts one stage
  Unknown,
};

// The command the words ask for, and where its own words begin: after "run", "diff", "__child"; at the first
// word for options given without "run".
struct CommandWords {
  Command command;
  std::span<const std::string> rest;
};
CommandWords pick_command(std::span<const std::string> words);

// Runs the command and returns the exit code; prints to standard output and error.
int main(std::span<const std::string> words);

enum class RunMode : std::uint8_t {
  Default,  // no words: the zip goes next to the program
  Asked,    // "run" or options
};

// `harness::run`: logging, the options, the suite, then the bundle line and the verdict.
int run(std::span<const std::string> options, RunMode mode);

// The options before the words are read: the zip into "bundles" (next to the program in the default mode),
// the folder prompt unless ORVIK_NO_PROMPT is set to anything but the empty text.
RunOptions start_options(RunMode mode, const platform::Environment& env,
                         std::optional<std::filesystem::path> program_dir);

// The run options read left to right onto `options`; the first refusal's message otherwise.
std::expected<RunOptions, std::string> parse_run_options(std::span<const std::string> words, RunOptions options);

// The __child options; any other word, or an option without its value: "__child is internal".
std::expected<ChildArgs, std::string> parse_child_args(std::span<const std::string> words);

// "error: {}", an empty line, the usage text and a line feed.
std::string usage_error(std::string_view message);

// One line a stage-table row: the name in a field of 20, the description, and " (not in the default
// suite)" for the rows outside it.
std::string stage_listing();

// "all stages passed", or why not; with unexpected skips a second line names them as --allow-skip takes them.
std::string verdict(const RunOutcome& outcome);

// What a finished run prints: the bundle line (after an empty line), the left-out files when there are any,
// and the verdict, each ending in a line feed.
std::string run_report(const RunOutcome& outcome);

}  // namespace harness
