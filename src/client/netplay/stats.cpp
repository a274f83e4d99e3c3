/*
 * Builds the JSON statistics report from a const Netplay. The report takes counters and maxima
 * straight from the netplay's state, while the sound, effects and look owners supply their parts
 * through a StatsSources, gathered here or passed in by the caller. The effects section is filled
 * with defaults first and then overlaid with the owners' members. Percentiles are read by index,
 * which works because SortedSamples keeps its values ascending. Where a value has no source, the
 * report holds null, 0 or an empty container, so its top-level keys are the same on every call.
 */
#include "client/netplay/stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <span>
#include <set>
#include <string>
#include <variant>

#include "net/connection.h"
#include "render/skin/skin.h"

namespace netplay {
namespace {

using devctrl::finite_or_null;
using devctrl::Json;

// (n − 1)·q in doubles, halves away from zero: two samples give the larger one for the median.
std::size_t rounded_index(std::size_t count, double q) {
  // The count must be at least 1, since count - 1 wraps round at zero; the caller returns early on
  // an empty list. Ten samples give index 5 for the median (4.5 rounded up) and 9 for the 95th
  // (8.55).
  return static_cast<std::size_t>(std::round(static_cast<double>(count - 1) * q));
}

// (n − 1)·q as 32-bit floats, truncated: twenty samples give index 18 for the 99th, not 19.
std::size_t truncated_index(std::size_t count, float q) {
  // Needs a count of at least 1 as well; its caller asks for 20. Twenty samples give 19 · 0.5 =
  // 9.5 and so index 9, the lower of the two middle samples, where rounded_index would give 10.
  const float last = static_cast<float>(count - 1);
  return static_cast<std::size_t>(std::trunc(last * q));
}

Json vec3(const Vec3& v) { return Json::array({finite_or_null(v[0]), finite_or_null(v[1]), finite_or_null(v[2])}); }

template <class Set>
Json list(const Set& set) {
  // Starting from an array makes an empty set read as [] and not as null.
  Json out = Json::array();
  for (const auto& item : set) out.push_back(item);
  return out;
}

Json view_object(const Netplay& netplay) {
  const FrameState& play = netplay.play;
  const ViewStats& stats = play.view_stats;
  Json view = Json::object();
  // Several keys differ from the fields they read: "steps" comes from the prediction,
  // "stair_frames" from stair_steps, "stair_snaps" from visible_jumps and "camera_tag_frames" from
  // attached_view_frames.
  view["steps"] = netplay.prediction.smoothed_steps;
  view["stair_frames"] = stats.stair_steps;
  view["stair_snaps"] = stats.visible_jumps;
  // The view keeps two values of the last jump (the eye's change and the shown change); the rest read 0.
  view["stair_last_snap"] = Json::array({finite_or_null(stats.last_jump[0]), finite_or_null(stats.last_jump[1]),
                                         finite_or_null(0.0f), finite_or_null(0.0f)});
  view["lean_frames"] = stats.lean_frames;
  view["lean_max"] = finite_or_null(stats.lean_max);
  view["landings"] = play.landing.landings;
  view["dip_max"] = finite_or_null(stats.dip_max);
  view["step_max"] = finite_or_null(stats.step_max);
  view["bob_max"] = finite_or_null(stats.bob_max);
  view["turn_max"] = finite_or_null(stats.turn_max);
  view["camera_tag_frames"] = stats.attached_view_frames;
  view["death_view_frames"] = stats.death_camera_frames;
  view["death_view_range_max"] = finite_or_null(stats.death_range_max);
  view["kill_cam_frames"] = play.kill_cam_frames;
  view["dof_frames"] = play.dof_frames;
  return view;
}

Json fx_object(const Netplay& netplay, const StatsSources& sources) {
  const BodiesState& bodies = netplay.bodies;
  Json fx = Json::object();
  // The constant members here and below are defaults. They keep each key present with a value of
  // the expected shape when sources.fx brings none, so they must be written before the overlay at
  // the end.
  fx["played"] = Json::object();
  fx["missing"] = Json::array();
  // The world presentation's per-frame maxima, in the order its effect counts give them.
  const auto& draw_counts = netplay.world_stats.most_draw_counts;
  fx["quads_max"] = draw_counts[0];
  fx["tracers_max"] = draw_counts[1];
  fx["decals_max"] = draw_counts[2];
  fx["live_elems_max"] = draw_counts[3];
  fx["looped_fx_max"] = netplay.world_stats.most_looped_effects;
  fx["ambient_live_effects_max"] = netplay.world_stats.most_second_effects;
  fx["ragdolls"] = bodies.corpses.ragdolls;
  fx["corpses_max"] = bodies.stats.corpses_max;
  fx["vision"] = nullptr;
  fx["vision_night"] = nullptr;
  fx["look_missing"] = Json::array();
  fx["shocks"] = 0;
  fx["props"] = netplay.dynamic_props.size();
  fx["props_woken"] = 0;
  // The count kept in the play state, null while none is recorded; "names" below is counted afresh
  // on each report and reads 0 without a game state.
  fx["names_at_gamestate"] = netplay.play.names_at_gamestate ? Json(*netplay.play.names_at_gamestate) : Json(nullptr);
  const net::ui::GameState* state = game_state_of(netplay.connection);
  fx["names"] = state != nullptr ? player_name_count(*state) : 0;
  fx["flesh_hits"] = 0;
  fx["impacts"] = Json::array();
  fx["bolted"] = Json::object({{"active", 0},
                               {"resolved_frames", 0},
                               {"stopped", 0},
                               {"expired", 0},
                               {"missing_tags", 0},
                               {"tag_displacement", finite_or_null(0.0f)},
                               {"element_displacement", finite_or_null(0.0f)},
                               {"follow_error", finite_or_null(0.0f)}});
  fx["effect_quads"] = Json::object();
  fx["ambient_played"] = Json::object();
  fx["ambient_quads"] = Json::object();
  fx["ambient_without_quads"] = Json::array();
  fx["ambient_sounds"] = 0;
  fx["persistent_smoke"] = Json::array();
  fx["persistent_smoke_quads"] = 0;
  fx["camera_shake_max"] = finite_or_null(netplay.world_stats.most_shake);
  fx["camera_sway_max"] = finite_or_null(netplay.world_stats.most_shake_offset);
  // The owners' own members win: a member added by key replaces the value already there.
  if (sources.fx.is_object()) {
    // Values are replaced whole, not merged: an owner's "bolted" holding only "active" would drop
    // the other seven default members. Keys without a default are added.
    for (const auto& [key, value] : sources.fx.items()) fx[key] = value;
  }
  return fx;
}

// The effects' members first, the look's after them: the two own distinct keys. Null when neither has any.
Json owners_fx(const Netplay& netplay) {
  Json fx = Json::object();
  // An absent owner stands in the list as null and is skipped by the object check. Should both
  // ever give the same key, the look's value would win, as it comes second.
  for (const Json& part : {netplay.client_effects ? netplay.client_effects->report_fx() : Json(nullptr),
                           netplay.look_state ? netplay.look_state->report_fx() : Json(nullptr)}) {
    if (!part.is_object()) continue;
    for (const auto& [key, value] : part.items()) fx[key] = value;
  }
  // Null fails the object check in fx_object, so the defaults there stay as they are.
  return fx.empty() ? Json(nullptr) : fx;
}

}  // namespace

// Walks every client number below the limit, so gaps between players do no harm. A client without
// info or with an empty name is not counted.
std::uint64_t player_name_count(const net::ui::GameState& state) {
  std::uint64_t count = 0;
  for (std::uint32_t client = 0; client < net::ui::kClientLimit; ++client) {
    const auto info = net::ui::client_info(state, client);
    if (info && !info->name.empty()) ++count;
  }
  return count;
}

// Null without samples, which also keeps a zero count away from rounded_index. For 3, 5, 8, 20 the
// median is index 2 (1.5 rounded up), so 8, and p95 is index 3 (2.85 rounded), so 20.
Json command_timing_summary(const SortedSamples<std::int32_t>& samples) {
  const std::span<const std::int32_t> sorted = samples.values();
  if (sorted.empty()) return nullptr;
  const std::size_t count = sorted.size();
  return Json::object({{"min", sorted[rounded_index(count, 0.0)]},
                       {"median", sorted[rounded_index(count, 0.5)]},
                       {"p95", sorted[rounded_index(count, 0.95)]},
                       {"max", sorted[rounded_index(count, 1.0)]}});
}

Json eye_speed_summary(const SortedSamples<float>& samples) {
  const std::span<const float> sorted = samples.values();
  // The list is ascending: the samples above 20 are its tail.
  const auto first_fast = std::upper_bound(sorted.begin(), sorted.end(), 20.0f);
  const std::span<const float> fast(first_fast, sorted.end());
  const std::size_t count = fast.size();
  // Only the fast samples count towards the minimum: a hundred samples with 19 above 20 still give
  // null. A sample of exactly 20 is not fast, because upper_bound steps past equal values.
  if (count < 20) return nullptr;
  const float median = fast[truncated_index(count, 0.5f)];
  // Strictly more than twice the median: with a median of 30, a sample of 60 is left out and 61
  // counts. Two such samples among 40 are reported as the share 0.05.
  const auto over = static_cast<std::size_t>(fast.end() - std::upper_bound(fast.begin(), fast.end(), 2.0f * median));
  return Json::object({{"frames", count},
                       {"median", finite_or_null(median)},
                       {"p99", finite_or_null(fast[truncated_index(count, 0.99f)])},
                       {"max", finite_or_null(fast[truncated_index(count, 1.0f)])},
                       {"over_twice_median", finite_or_null(static_cast<float>(over) / static_cast<float>(count))}});
}

// Asks each owner for its part once. Without a sound state the sound member keeps its initial
// value, and the skin fault count comes from a free function, not from the netplay.
StatsSources stats_sources(const Netplay& netplay) {
  StatsSources sources;
  if (netplay.sound_state) sources.sound = netplay.sound_state->report_stats();
  sources.fx = owners_fx(netplay);
  sources.skin_faults = skin::fault_count();
  return sources;
}

Json stats_fx(const Netplay& netplay, const StatsSources& sources) { return fx_object(netplay, sources); }

// Gathers the effects part alone: fx_object reads nothing else from the sources, so the sound
// report and the fault count are not needed.
Json stats_fx(const Netplay& netplay) {
  StatsSources sources;
  sources.fx = owners_fx(netplay);
  return fx_object(netplay, sources);
}

Json write_stats(const Netplay& netplay) { return write_stats(netplay, stats_sources(netplay)); }

Json write_stats(const Netplay& netplay, const StatsSources& sources) {
  const FrameState& play = netplay.play;
  const BodiesState& bodies = netplay.bodies;
  const ViewModelStats& gun = netplay.view_model.stats;
  Json report = Json::object();

  const auto* connected = std::get_if<net::connection::Connected>(&netplay.connection.state);
  const bool is_demo = std::holds_alternative<net::connection::PlayingDemo>(netplay.connection.state);
  const net::ClientSession* session = connected != nullptr ? connected->session.get() : nullptr;
  // A demo counts as connected although it has no session here, so "connected" can be true while
  // the snapshot and byte counters read null.
  report["connected"] = session != nullptr || is_demo;
  report["spawned"] = play.spawned;
  report["snapshots"] = session != nullptr ? Json(session->snapshots_taken) : Json(nullptr);
  report["bytes_in"] = session != nullptr ? Json(session->received_bytes) : Json(nullptr);
  report["bytes_out"] = session != nullptr ? Json(session->sent_bytes) : Json(nullptr);
  // Reads 0 without a session, unlike the three null members above.
  report["unusable_snapshots"] = session != nullptr ? session->snapshots_lost : std::uint64_t{0};
  report["usercmds"] = play.command_stats.commands;
  report["attack_cmds"] = play.command_stats.attack_commands;
  report["predictions"] = play.predictions;
  report["prediction_corrections"] = netplay.prediction.corrections;
  report["clock_jumps"] = Json::array({netplay.connection.view.jumps_forward, netplay.connection.view.jumps_back});
  report["cmd_minus_drawn_ms"] = command_timing_summary(play.command_stats.lead_samples);

  // Straight horizontal distance from the first origin to the latest one, height ignored: 3 along
  // x and 4 along y give 5. A walk that returns to its start gives 0, whereas "path" reports the
  // separately kept path_length. It stays 0 until both origins are known.
  float moved = 0;
  if (play.first_origin && play.previous_origin) {
    const float dx = (*play.previous_origin)[0] - (*play.first_origin)[0];
    const float dy = (*play.previous_origin)[1] - (*play.first_origin)[1];
    moved = std::sqrt(dx * dx + dy * dy);
  }
  report["moved"] = finite_or_null(moved);
  report["path"] = devctrl::json_number(play.path_length);
  report["eye"] = play.last_eye ? vec3(*play.last_eye) : Json(nullptr);
  report["eye_speed"] = eye_speed_summary(play.view_stats.eye_speeds);
  report["target_frames"] = play.autoplay_stats.target_frames;
  report["in_range_frames"] = play.autoplay_stats.in_range_frames;
  // Null means there is no autoplay; an autoplay without samples gives an empty array. Each sample
  // becomes one row, with its values in their stored order.
  if (netplay.autoplay) {
    Json track = Json::array();
    for (const auto& sample : netplay.autoplay->track) {
      Json row = Json::array();
      for (const float value : sample) row.push_back(finite_or_null(value));
      track.push_back(std::move(row));
    }
    report["autoplay_track"] = std::move(track);
  } else {
    report["autoplay_track"] = nullptr;
  }

  report["weapon"] = netplay.view_model.weapon_name;
  report["viewmodel_frames"] = gun.frames;
  // Keyed "index:name" as the view-model step records them, each to its build's error text.
  Json without = Json::object();
  for (const auto& [key, text] : gun.weapons_without_models) without[key] = text;
  report["weapons_without_models"] = std::move(without);
  report["gun_speed_given"] = devctrl::json_number(gun.speed_given);
  report["gun_recoil_max"] = finite_or_null(gun.recoil_max);
  report["gun_sway_max"] = finite_or_null(gun.sway_max);
  report["gun_recoil_settled"] = gun.recoil_settled;
  report["gun_has_spring"] = gun.has_spring;
  report["view_kick_max"] = finite_or_null(play.view_stats.largest_kick_pitch);
  report["view_kick_in_cmd_max"] = finite_or_null(play.command_stats.largest_kick_share);
  report["view_kick_settled"] = play.view_stats.kick_settled;
  report["view"] = view_object(netplay);
  report["damage_events"] = play.view_stats.damage_events;
  report["damage_flash_max"] = finite_or_null(0.0f);
  report["damage_wedges_max"] = 0;
  report["skin_faults"] = sources.skin_faults;

  report["players_seen_max"] = bodies.stats.players_seen_max;
  report["players_drawn_max"] = bodies.stats.players_drawn_max;
  report["players_seen"] = list(bodies.stats.players_seen);
  report["players_drawn"] = list(bodies.stats.players_drawn);
  report["player_faults"] = list(bodies.stats.player_faults);
  report["player_attachments"] = list(bodies.stats.player_attachments);
  report["torso_clips"] = list(bodies.stats.torso_clips);
  report["remote_weapon_frames"] = bodies.stats.remote_weapon_frames;
  report["script_models_seen"] = bodies.script_stats.seen;
  report["script_models_drawn"] = bodies.script_stats.drawn;
  report["script_model_parts_max"] = bodies.script_stats.parts_max;
  report["script_models_unloaded"] = list(bodies.script_stats.unloaded);
  report["script_models_names"] = list(bodies.script_stats.names);
  report["vehicles_seen"] = netplay.vehicle_stats.seen;
  report["vehicles_drawn"] = netplay.vehicle_stats.drawn;
  report["vehicles_max_drawn"] = netplay.vehicle_stats.most_drawn;
  // The passage through a set sorts the names and drops duplicates, so the list does not depend on
  // the order in the netplay's container.
  report["vehicles_unloaded"] = list(std::set<std::string>(netplay.missing_vehicle_models.begin(),
                                                           netplay.missing_vehicle_models.end()));
  report["brush_models_seen"] = bodies.script_stats.brush_seen;
  report["brush_models_max"] = bodies.script_stats.brush_max;
  report["projectiles_max_drawn"] = netplay.world_stats.most_projectiles;
  // Turns the entity-to-weapon entries into a count for each weapon name. Three entries of which
  // two share a name give 2 and 1, and different weapon indices with the same name are added
  // together.
  std::map<std::string, std::uint64_t, std::less<>> missiles;
  for (const auto& [entity, weapon] : netplay.projectiles_seen) {
    ++missiles[std::string(sim::weapon::weapon_table::weapon_name(netplay.weapons, weapon))];
  }
  Json missiles_seen = Json::object();
  for (const auto& [name, count] : missiles) missiles_seen[name] = count;
  report["missiles_seen"] = std::move(missiles_seen);
  Json events = Json::object();
  for (const auto& [kind, count] : netplay.event_counts) events[kind] = count;
  report["events"] = std::move(events);
  report["sound"] = sources.sound;
  // Takes the same sources as "sound" and "skin_faults", so no owner is asked a second time for
  // this report.
  report["fx"] = fx_object(netplay, sources);
  return report;
}

}  // namespace netplay
