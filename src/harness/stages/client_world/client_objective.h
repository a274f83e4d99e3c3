// The client-objective stage: Search and Destroy on the controlled client's listen server, the bots told to
// stand still, the player moved onto the bomb's pickup and into a bomb zone, where the HUD must draw the
// zone's hint and holding +activate must plant the bomb; with the listen-server reads its steps use.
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

namespace harness::client_objective {

inline constexpr std::string_view kStageName = "client-objective";

// A pickup trigger counts as raised (its bomb taken) above this height.
inline constexpr double kRaisedHeight = 5000.0;

// Asks the listen server for the cvar every 0.25 s until its "value" is the text `expected`; past the limit
// "the server's {name} stayed {value} (want {expected})".
util::Result<void> bots_idle_setup(control::ControlSession& session, std::string_view name, std::string_view expected,
                                   std::chrono::nanoseconds limit);

// The raised pickup triggers in the listen server's entity list ("value" of a list of entities).
util::Result<std::uint64_t> count_raised_triggers(const control::Json& reply);
// The listen server's raised pickup triggers: trigger_multiple entities lifted above 5000 units.
util::Result<std::uint64_t> take_the_bomb_setup_devtele_to_its_pickup(control::ControlSession& session);

// The client runs 2 s with +activate held, the hint is captured, and the server's plants must reach 1
// within 15 s: the plant count.
util::Result<std::uint64_t> hold_activate_in_the_zone(control::ControlSession& session);

// "unlocalized text on screen: {texts}" for the texts of the hud section's report.unresolved_text and
// stats.unresolved lists, in that order; nothing when there are none.
std::optional<std::string> unlocalized_text(const control::Json& hud);

// The steps of the run and the judging: the run's single failure, or the misses.
std::vector<std::string> check_plant(control::ControlSession& session, StageReport& report);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_objective
