// What one run of orvik-harness is made of, shared by the command line, the suite, the stage child and the
// watchdog: the stages a run selects, its options, what the stage child is told, and what a finished run
// hands back for the bundle line and the verdict.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"

namespace harness {

using WholeSeconds = std::chrono::duration<std::uint64_t>;

enum class SelectionKind : std::uint8_t { Stage, Script };

// A stage to run: a row of the stage table by its name as the table spells it, or a console-script file
// by its path as given.
struct Selection {
  SelectionKind kind = SelectionKind::Stage;
  std::string_view stage;         // Stage: the row's own name
  std::filesystem::path script;   // Script

  static Selection of_stage(std::string_view name) { return {.kind = SelectionKind::Stage, .stage = name, .script = {}}; }
  static Selection of_script(std::filesystem::path path) {
    return {.kind = SelectionKind::Script, .stage = {}, .script = std::move(path)};
  }
  bool operator==(const Selection&) const = default;
};

struct RunOptions {
  std::vector<Selection> selections;   // in command-line order, repeats kept; empty: the default suite
  std::filesystem::path out_dir = "bundles";
  std::vector<std::string> allow_skip;  // stage names whose Skipped the run accepts
  std::optional<std::string> install;   // the --vexa value, for the install lookup
  std::optional<std::filesystem::path> program_dir;  // the folder of the running program, when known
  std::optional<WholeSeconds> timeout;  // replaces every stage's own time-out
  bool prompt = true;                   // the install lookup may ask for a folder
};

// What the stage child is started with (the internal __child command).
struct ChildArgs {
  std::filesystem::path dir;  // empty without --dir: the current folder
  std::optional<std::string> stage;
  std::optional<std::filesystem::path> script;
  std::optional<std::filesystem::path> install;
  std::optional<std::string> dump_socket;
  bool operator==(const ChildArgs&) const = default;
};

struct RunOutcome {
  std::filesystem::path zip_path;
  std::uint64_t zip_bytes = 0;
  std::vector<std::string> left_out;          // files the bundle writer dropped to stay under its cap, in its order
  std::vector<StageReport> reports;           // in run order
  std::vector<std::string> accepted_skips;    // Skipped stages that --allow-skip names, in run order
  std::vector<std::string> unexpected_skips;  // Skipped stages it does not name, in run order

  bool has_failures() const;  // a report Failed, Crashed or Hung
};

namespace suite {

// The run's verdict, which the exit code follows: no report Failed, Crashed or Hung, and no Skipped stage
// that --allow-skip does not name. A Skipped status alone fails nothing.
bool run_passed(const RunOutcome& outcome);

}  // namespace suite

// The build this program came from: the source tree's short commit hash, with "-dirty" when it had
// uncommitted changes; "unknown" when it was built outside a git tree.
std::string_view build_id();

}  // namespace harness
