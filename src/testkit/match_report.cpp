#include "testkit/match_report.h"

namespace testkit {

nlohmann::json passing_match_report() {
  return nlohmann::json::parse(R"({
    "precache": {"in_game_entries": 0, "in_game_ms": 0},
    "late_builds": [],
    "render": {"material_failures": {}, "image_failures": []},
    "net": {
      "connected": true, "spawned": true, "moved": 400, "path": 2500, "players_seen_max": 9,
      "snapshots": 1800, "predictions": 700, "prediction_corrections": 100,
      "cmd_minus_drawn_ms": {"median": 20, "p95": 40, "max": 60},
      "eye_speed": {"over_twice_median": 0.01},
      "clock_jumps": [1],
      "view": {"stair_snaps": 0, "stair_frames": 30, "stair_last_snap": null, "steps": 4, "step_max": 8,
               "lean_frames": 0, "lean_max": 0, "landings": 2, "dip_max": 3},
      "viewmodel_frames": 5000,
      "weapons_without_models": {},
      "script_models_seen": 3, "script_models_drawn": 3, "script_models_unloaded": [],
      "player_attachments": ["head_allies"],
      "target_frames": 900, "attack_cmds": 300,
      "view_kick_max": 1.5, "view_kick_in_cmd_max": 1.5, "view_kick_settled": 20,
      "gun_speed_given": 1, "gun_has_spring": true, "gun_recoil_max": 2, "gun_recoil_settled": 10,
      "damage_events": 3, "damage_flash_max": 0.8, "damage_wedges_max": 1,
      "sound": {"ready": true, "started": 400, "lost_commands": 0, "failed": [], "missing": [],
                "refused": 1, "replaced": 2, "underruns": 0,
                "by_channel": {"weapon": 40, "body": 30, "ambient": 2, "bulletimpact": 12}},
      "events": {"bullet_impact": 40, "weapon_fire": 120},
      "fx": {"flesh_hits": 10, "played": {"blood": 10, "muzzle_flash": 120, "bullet_impact": 30},
             "quads_max": 60, "decals_max": 20, "live_elems_max": 80, "ragdolls": 2,
             "look_missing": [], "missing": [], "names_at_gamestate": 40, "names": 40},
      "skin_faults": 0,
      "bytes_in": 2700000, "bytes_out": 900000
    },
    "server": {
      "person": {"shots": 120, "hits": 10},
      "script_errors": 0, "script_error_sites": [],
      "stats": {"kills": 25, "frag_suicides": 0},
      "tick_ms_p50": 1.25, "tick_ms_p99": 3.5, "net_ms_p50": 0.1
    }
  })");
}

nlohmann::json passing_run_document(std::initializer_list<const char*> step_names) {
  nlohmann::json document = nlohmann::json::parse(R"({
    "gpu_health": {"errors": []},
    "render": {"material_failures": {}, "image_failures": []},
    "net": {"spawned": true, "players_seen": [1, 2], "players_drawn": [2, 1], "player_faults": [],
            "remote_weapon_frames": 40, "torso_clips": ["pt_stand_shoot"], "snapshots": 300},
    "hud": {"live": true, "health": 100, "max_health": 100, "weapon": {"clip": 30}, "map": "mp_ruins",
            "sprint": [0, 4000],
            "sprint_facts": {"scale": 1.0, "player_sprint_time": 4, "perk_sprint_multiplier": 2, "perks": 0,
                             "weapon": "m4_mp"},
            "drawn": {"112": 10, "117": 10, "150": 10, "159": 10}}
  })");
  document["steps"] = nlohmann::json::array();
  for (const char* name : step_names) {
    document["steps"].push_back({{"step", name}, {"ok", true}, {"note", ""}, {"secs", 1.0}});
  }
  return document;
}

}  // namespace testkit
