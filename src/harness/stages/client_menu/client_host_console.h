// The host console stage: the player who hosts a listen server (orvik started with "--listen") reaches the
// server of his own process from the client's console. status, kick and map_restart act on it, a message of
// the day set on the server's own console reaches the client, the cheat verbs are refused in the player's
// language while sv_cheats is off, and after devmap they act, as the server's own record of the human client
// shows rather than what the client draws.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"

namespace harness::client_host_console {

inline constexpr std::string_view kStageName = "client-host-console";

// How the checks let time pass between their own polls of the client: the real one sleeps; tests pass one
// that returns at once and a clock that moves.
using Sleep = void (*)(std::chrono::nanoseconds);
void sleep_for(std::chrono::nanoseconds duration);

// The stage function: preconditions, the client with its listen server and two bots, the checks, the quit,
// the verdict.
util::Result<StageReport> run(const StageCtx& ctx);

// The checks in their fixed order, adding notes, metrics and the final screenshot to the report; the first
// failing check's text.
util::Result<void> check_host_console(control::ControlSession& session, StageReport& report, Sleep sleep = sleep_for);

// The verdict once the client was told to quit: the checks' failure, else an exit other than 0 ("the client
// did not exit successfully: Some(code)" or "...: None").
void settle(StageReport& report, const util::Result<void>& checks, const control::ExitOutcome& exit);

// The "exec" request with the line; its answer is dropped.
util::Result<void> console_exec(control::ControlSession& session, std::string_view line);
// The console lines that hold `text` (case-sensitive); no lines count 0.
util::Result<std::size_t> count_console_lines(control::ControlSession& session, std::string_view text);
// Until 15 s have passed, every 0.2 s: at least `minimum` such lines, else "{label}: {count} console lines
// with "{text}", want {minimum}".
util::Result<void> wait_console_lines(control::ControlSession& session, std::string_view text, std::size_t minimum,
                                      std::string_view label, Sleep sleep = sleep_for);
// The listen server's "clients" list (empty when its reply has none).
util::Result<control::Json> server_clients(control::ControlSession& session);
// The first client whose "bot" is false: "the server has no human client".
util::Result<control::Json> human_client(control::ControlSession& session);
// The listen server's map counter "level_loads": a non-negative integer, else 0.
util::Result<std::uint64_t> level_loads(control::ControlSession& session);

// One cheat verb typed at the console and what the server's record of the human client must then show.
struct CheatCheck {
  std::string_view label;
  std::string_view line;
  bool (*holds)(const control::Json& client, std::int64_t base_health);
};
// The checks after devmap, in order; the base health is read just before "take health 60".
std::span<const CheatCheck> cheat_checks();

}  // namespace harness::client_host_console
