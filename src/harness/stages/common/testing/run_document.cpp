/*
 * Parses a fixed JSON literal anew on each call, so a test can alter its document without
 * affecting another test's.
 */
#include "harness/stages/common/testing/run_document.h"

namespace harness::stage_testing {

// players_seen and players_drawn hold the same numbers in opposite orders, so a comparison of the
// two must ignore order. A syntax error in the literal makes parse throw instead of giving a
// partial document.
nlohmann::json good_run_document() {
  return nlohmann::json::parse(R"({
    "steps": [{"note": "", "ok": true, "secs": 0.5, "step": "spawn"}],
    "gpu_health": {"errors": []},
    "render": {"material_failures": {}, "image_failures": []},
    "net": {"spawned": true, "players_seen": [1, 2, 3], "players_drawn": [3, 2, 1], "player_faults": [],
            "remote_weapon_frames": 40, "torso_clips": ["pt_stand_shoot"], "snapshots": 900},
    "hud": {"live": true, "health": 100, "max_health": 100, "weapon": {"clip": 30}, "map": "compass_map_mp_ruins",
            "sprint": [0, 4000], "sprint_facts": {"scale": 1.0, "player_sprint_time": 4, "perk_sprint_multiplier": 2,
                                                  "perks": 0, "weapon": "m16_mp"},
            "drawn": {"112": 3, "117": 1, "159": 9, "150": 2}, "objective_marks": 2}
  })");
}

}  // namespace harness::stage_testing
