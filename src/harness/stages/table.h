// The stage table: the 70 named stages orvik-harness knows, one constant row each, in a fixed order. The
// command line lists it and checks names against it, the default suite is taken from it, the suite takes
// each stage's time-out and install need from it, and the stage child finds its stage in it again by name
// and runs it.
//
//   if (const StageDef* row = suite::find_stage("net-match")) report = stages::run_row(*row, ctx);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "harness/report/stage_report.h"
#include "harness/stages/run.h"
#include "util/error.h"

namespace harness {

// What a stage function is handed in the stage child.
struct StageCtx {
  std::filesystem::path stage_dir;              // where the stage writes its files
  std::optional<std::filesystem::path> install;  // the game install, when one is known
};

// A stage function: its report, or an error that becomes a Failed report with the error's text.
using StageFn = util::Result<StageReport> (*)(const StageCtx&);

enum class StageKind : std::uint8_t {
  Function,       // calls its function
  CheckedScript,  // parses its console script and checks every line without running it (no row has it)
  Script,         // runs its console script against an in-process server
};

struct StageDef {
  StageKind kind = StageKind::Function;
  StageFn function = nullptr;     // Function: none while the stage is not built yet
  std::string_view script;        // CheckedScript and Script: the console script, lines ending in CR LF
  WholeSeconds timeout{};
  std::string_view name;          // unique, lower case, words joined by "-"
  std::string_view description;   // the line `stages` prints after the name
  bool needs_install = false;     // the suite fails the stage at once without an install
  bool in_default_suite = true;
};

inline constexpr std::size_t kStageCount = 70;

// Every row, in table order.
std::span<const StageDef> stage_table();

namespace suite {

// The first row whose name equals the text byte for byte; nothing for any other text.
const StageDef* find_stage(std::string_view name);

// A Stage selection for every row of the default suite, in table order.
std::vector<Selection> default_stages();

}  // namespace suite

namespace stages {

// A row run as the stage child runs it: a function's report, or a Failed report with its error's text.
// A stage whose own code has not been built yet reads Skipped, with the reason "stage {} is not built yet";
// it never passes.
StageReport run_row(const StageDef& row, const StageCtx& ctx);

}  // namespace stages
}  // namespace harness
