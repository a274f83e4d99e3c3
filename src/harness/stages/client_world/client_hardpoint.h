// The listen server inside a controlled client, as the world stages reach it through the client's "server"
// request: its counters read with the server's own "expect" command, waits until a counter reaches a
// minimum, waits on the client's run-report counters and the HUD's owner-draw counts; and the
// client-hardpoint stage, in which the player calls in an airstrike through the action slot, the d-pad
// and the map pick.
//
//   auto strikes = client_hardpoint::server_exec_until(session, "airstrikes", 1, 20s);
//
// None of these retries a refused request or changes the client's or the server's state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"

namespace harness::client_hardpoint {

inline constexpr std::string_view kStageName = "client-hardpoint";

// What a counter read asks the server to expect, so that its refusal carries the current value.
inline constexpr std::uint64_t kProbeMinimum = 1000000000;

// The owner-draw items read after the strike, in order; 186 is the map pick.
inline constexpr std::string_view kStrikeOwnerDraws[] = {"166", "168", "169", "186"};

// The value in the failure text of "expect {name} {kProbeMinimum}" when the text is that refusal.
std::optional<std::uint64_t> count_in_refusal(std::string_view name, std::string_view failure);

// {"cmd": "server", "op": op, ...fields}: the reply object, or the reply's error text.
util::Result<control::Json> server_request(control::ControlSession& session, std::string_view op, control::Json fields);

// The counter's value from "expect {name} 1000000000": the probe minimum when the server accepts, the number
// of its "...: only {n}" refusal, or any other failure text unchanged.
util::Result<std::uint64_t> server_exec(control::ControlSession& session, std::string_view name);

// Reads the counter until it holds at least `minimum` (the first read comes before any time check), letting
// the client run 0.25 s between reads; past the limit "the server's {name} stayed at {value} for {secs} s
// (want {minimum})".
util::Result<std::uint64_t> server_exec_until(control::ControlSession& session, std::string_view name,
                                              std::uint64_t minimum, std::chrono::nanoseconds limit);

// Reads "report.{name}" every 0.25 s until it is above `threshold`; the last value read when the limit
// passes first (the caller judges it).
util::Result<std::uint64_t> wait_report_count(control::ControlSession& session, std::string_view name,
                                              std::uint64_t threshold, std::chrono::nanoseconds limit);

// How often the HUD drew the owner-draw item `id` ("hud.report.drawn.{id}").
util::Result<std::uint64_t> state_at(control::ControlSession& session, std::string_view id);

// The listen server's first client whose "bot" is false, or "the server has no person".
util::Result<control::Json> airstrike_reward_setup(control::ControlSession& session);

// The run of the stage once the client is in its listen-server match: the steps up to the strike, then the
// judging of the plane icon and the owner-draw counts. The run's single failure, or the misses; metrics go
// into the report as they are measured.
std::vector<std::string> check_strike(control::ControlSession& session, StageReport& report);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_hardpoint
