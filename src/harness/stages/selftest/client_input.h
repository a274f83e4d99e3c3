// The client-input stage: the client's own input self-test (`orvik --input-selftest`: default binds, ADS
// and throw, stance latches, mouse-look scaling, chat binds, configuration save and reload), run without
// a display, server or control channel, its output turned into the stage's report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "harness/stage/stage.h"
#include "harness/stages/common/programs.h"

namespace harness::client_input {

inline constexpr std::string_view kName = "client-input";
// The checks the self-test has at least; fewer pass lines mean checks went missing.
inline constexpr std::size_t kMinimumChecks = 10;

// The report of one self-test run: pass and failure lines counted, mouse lines noted, the verdict.
StageReport judge(const stages::ProgramRun& run);

// The lines of the text (split at line feeds, a carriage return before one dropped) that begin "raw mouse".
std::vector<std::string> raw_mouse_lines(std::string_view text);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_input
