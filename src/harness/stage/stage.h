// What a stage is, below every stage and the table that lists them: the context a stage function is handed
// in the stage child, the function's type, and the row that names a stage with its kind, time-out and
// description. A stage's own files include this header, never the table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "harness/report/stage_report.h"
#include "harness/stage/run.h"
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
  StageFn function = nullptr;     // Function: the stage's own code (the table gives every function row one)
  std::string_view script;        // CheckedScript and Script: the console script, lines ending in CR LF
  WholeSeconds timeout{};
  std::string_view name;          // unique, lower case, words joined by "-"
  std::string_view description;   // the line `stages` prints after the name
  bool needs_install = false;     // the suite fails the stage at once without an install
  bool in_default_suite = true;
};

}  // namespace harness
