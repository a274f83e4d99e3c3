// The client-missile steps: with the weapons free and a frag grenade carried, the player primes one with
// its bind, lets it go, and the HUD's grenade count drops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "util/error.h"

namespace harness::client_missile {

// Steps "a frag in hand" and "throw the frag with +frag" (given the HUD's frag count before the throw).
util::Result<void> a_frag_in_hand(control::ControlSession& session);
util::Result<void> throw_the_frag(control::ControlSession& session, std::uint64_t frags_before);

inline constexpr std::string_view kStageName = "client-missile";

// What the client showed around the throw.
struct Observations {
  std::uint64_t drawn = 0;  // the report's projectiles_max_drawn
  std::uint64_t explosions_before = 0;
  std::uint64_t explosions_after = 0;
  std::uint64_t cues_before = 0;
  nlohmann::json sound;  // the "sound" section after the throw
};
// The metrics of a completed sequence, and its failures in order.
std::vector<std::string> judge(const Observations& seen, StageReport& report);

// The stage function.
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::client_missile
