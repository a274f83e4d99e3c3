// The control-channel stage: a real orvik on its own listen server, driven only through its control channel
// the way a player would (console key, a typed console line, the menu key, the pointer, the scoreboard
// key), its state document read back and a frame captured; one report with the counts it saw. It is the
// end-to-end check that the driver's control client and the client's control host agree.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"

namespace harness::control_channel {

inline constexpr std::string_view kStageName = "control-channel";

// A "control-channel" report, Skipped for the reason given.
StageReport skipped(std::string reason);

// The stage function: preconditions, the client started with its listen server, the steps, the quit, the
// verdict.
util::Result<StageReport> run(const StageCtx& ctx);

// The checks, in their fixed order, adding notes, metrics and the captured file to the report; the first
// failing check's text.
util::Result<void> run_steps(control::ControlSession& session, StageReport& report);

// The verdict once the client has been told to quit: a failed step's text first, then a client that had to
// be killed, then a non-zero exit code; otherwise the report stays as it is.
void settle(StageReport& report, const util::Result<void>& steps, const control::ExitOutcome& exit);

// The values that are objects whose "kind" is exactly "player".
std::size_t count_players(std::span<const control::Json> entities);

}  // namespace harness::control_channel
