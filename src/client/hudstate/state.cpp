/*
 * Advances the parts of the HUD state that change with time and turns the whole state into a JSON
 * statistics object. The two steppers keep their progress between calls: pulse_overlay picks the
 * next fade segment and pulse_value evaluates it for a given moment, while step_radar_sweep stores
 * its phase and last time and stamps pings on the tracked players. report_stats reads the same
 * state without advancing it. sync_mutes stands apart, bringing a set of muted numbers in line
 * with the server through the connection's command queue.
 */
#include "client/hudstate/state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "devctrl/protocol.h"
#include "net/connection.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace hudstate {
namespace {

using devctrl::json_number;
using Json = nlohmann::json;

constexpr float kRadians = 0.017453292f;
constexpr std::int32_t kMaxSweepStepMs = 250;
constexpr std::int32_t kPingFreshMs = 1500;

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json offhand_count(const std::optional<OffhandSlot>& slot) { return slot ? Json(slot->count) : Json(nullptr); }

// No weapon gives null rather than an object of empty fields, so a reader can tell the two apart.
Json weapon_json(const std::optional<WeaponHud>& weapon) {
  if (!weapon) return nullptr;
  return {{"name", weapon->name},
          {"clip", weapon->clip},
          {"stock", weapon->stock},
          {"counter", counter_name(weapon->counter)},
          {"icon", optional_text(weapon->icon)}};
}

Json objective_json(const ObjectiveDraw& draw) {
  return {{"dist", json_number(draw.dist)},
          {"range", json_number(draw.range)},
          {"edge", json_number(draw.edge)},
          {"clipped", draw.clipped},
          {"size", {json_number(draw.size[0]), json_number(draw.size[1])}},
          {"alpha", json_number(draw.alpha)},
          {"current", draw.current},
          {"lines", draw.lines},
          {"line_width", json_number(draw.line_width)}};
}

// Signed distance of a map point across the sweep line.
float across(float s, float c, Vec2 point) { return s * point.x - c * point.y; }

}  // namespace

std::string_view stance_name(Stance stance) {
  switch (stance) {
    case Stance::Stand: return "Stand";
    case Stance::Crouch: return "Crouch";
    case Stance::Prone: return "Prone";
  }
  // Reached for a value outside the enumerators; the switch has no default.
  return "Stand";
}

std::string_view counter_name(AmmoCounterKind kind) {
  switch (kind) {
    case AmmoCounterKind::None: return "None";
    case AmmoCounterKind::Magazine: return "Magazine";
    case AmmoCounterKind::ShortMagazine: return "ShortMagazine";
    case AmmoCounterKind::Shotgun: return "Shotgun";
    case AmmoCounterKind::Rocket: return "Rocket";
    case AmmoCounterKind::Beltfed: return "Beltfed";
  }
  return "None";
}

float pulse_value(const LowHealthPulse& pulse, std::int32_t now_ms) {
  const std::int64_t elapsed = std::max<std::int64_t>(0, std::int64_t{now_ms} - pulse.start);
  // Also covers a zero duration, so the division below never sees one. Halfway through a 320 ms
  // segment from 1.0 to 0.7 the result is 0.85.
  if (elapsed >= pulse.duration) return pulse.to;
  return pulse.from + (pulse.to - pulse.from) * static_cast<float>(elapsed) / static_cast<float>(pulse.duration);
}

void pulse_overlay(LowHealthPulse& pulse, std::int32_t now_ms, float health_fraction, const PulseParams& params) {
  // Each further drop below the threshold restarts the cycle at the strongest level, while steady
  // or rising health leaves it alone.
  if (health_fraction < pulse.last_fraction && health_fraction < params.threshold) {
    pulse.cycle_start = now_ms;
    pulse.count = 0;
  }
  pulse.last_fraction = health_fraction;
  // A running segment is left to finish, so a restart above changes the level index but neither
  // the segment nor its phase. The sum is 64-bit so that it cannot overflow.
  if (std::int64_t{pulse.start} + pulse.duration > now_ms) return;
  // An active pulse plays on after health recovers. The negated comparison also keeps a NaN
  // fraction from starting one.
  if (!(health_fraction < params.threshold) && !pulse.active) return;
  pulse.active = true;
  pulse.start = now_ms;
  // The new segment begins where the last one ended, so the alpha does not jump.
  pulse.from = pulse.to;
  static constexpr std::array<float, 4> kLevels{1.0f, 0.8f, 0.6f, 0.3f};
  // While health stays low this branch runs again after each fade, going from final_alpha to
  // itself, until a new drop resets count.
  if (pulse.count >= kLevels.size()) {
    pulse.active = false;
    pulse.to = params.final_alpha;
    pulse.duration = params.final_ms;
    pulse.phase = 0;
  } else {
    const float level = kLevels[pulse.count];
    switch (pulse.phase) {
      case 0:
        pulse.to = level;
        pulse.duration = params.rise_ms;
        pulse.phase = 1;
        break;
      case 1:
        pulse.to = level * params.hold_scale;
        pulse.duration = params.hold_ms;
        pulse.phase = 2;
        break;
      default: {
        pulse.to = level * params.fall_scale;
        pulse.duration = params.fall_ms;
        pulse.phase = 0;
        // Leaves room for three more rounds before cycle_ms. With the defaults a round is 870 ms,
        // so late is 8000 - 2610 = 5390 ms into the cycle: level 1.0 repeats until a fall starts
        // at or after that, then 0.8, 0.6 and 0.3 get one round each.
        const std::int64_t late = std::int64_t{pulse.cycle_start} + params.cycle_ms -
                                  3 * (std::int64_t{params.rise_ms} + params.hold_ms + params.fall_ms);
        if (now_ms >= late) ++pulse.count;
      }
    }
  }
  pulse.to = std::clamp(pulse.to, 0.0f, 1.0f);
}

void note_unresolved(HudState& hud, std::string_view text) {
  if (hud.unresolved_text.contains(text)) return;
  if (hud.unresolved_text.size() >= kMaxUnresolvedTexts) {
    // Counts occurrences, not distinct texts: a text that was not kept adds one each time it is
    // noted.
    ++hud.unresolved_text_overflow;
    return;
  }
  hud.unresolved_text.emplace(text);
}

Json report_stats(const HudState& hud) {
  Json talkers = Json::array();
  for (const Talker& talker : hud.talkers) talkers.push_back({talker.client, talker.name, talker.other_team});
  std::uint32_t friendlies = 0;
  for (const auto& [client, player] : hud.players) friendlies += player.friendly ? 1 : 0;
  // Everyone tracked who is not friendly, including players excluded from radar pings.
  const auto enemies = static_cast<std::uint32_t>(hud.players.size()) - friendlies;
  Json drawn = Json::object();
  // JSON keys are strings, so the ids sort as text: "10" comes before "9".
  for (const auto& [id, count] : hud.drawn) drawn[std::to_string(id)] = count;
  Json objectives = Json::array();
  for (const ObjectiveDraw& draw : hud.objective_draws) objectives.push_back(objective_json(draw));
  const SprintFacts& facts = hud.sprint_facts;
  const auto& rect = hud.record_meter_rect;

  Json out = Json::object();
  out["talker_marks"] = hud.talker_marks;
  out["ui_talker_marks"] = hud.ui_talker_marks;
  out["local_talker_marks"] = hud.local_talker_marks;
  out["local_talking"] = hud.local_talking;
  out["record_level"] = json_number(hud.record_level);
  out["record_meter_marks"] = hud.record_meter_marks;
  out["record_meter_rect"] = {json_number(rect[0]), json_number(rect[1]), json_number(rect[2]), json_number(rect[3])};
  out["talkers"] = std::move(talkers);
  out["live"] = hud.live;
  out["health"] = hud.health;
  out["max_health"] = hud.max_health;
  out["weapon"] = weapon_json(hud.weapon);
  out["frag"] = offhand_count(hud.frag);
  out["second"] = offhand_count(hud.second);
  out["stance"] = stance_name(hud.stance);
  out["sprint"] = {hud.sprint, hud.sprint_max};
  out["sprint_facts"] = {{"weapon", facts.weapon},
                         {"scale", json_number(facts.scale)},
                         {"player_sprint_time", json_number(facts.player_sprint_time)},
                         {"perk_sprint_multiplier", json_number(facts.perk_sprint_multiplier)},
                         {"perks", facts.perks}};
  out["sprint_spawn"] = hud.sprint_spawn.value_or(Json(nullptr));
  out["map"] = optional_text(hud.map);
  out["friendlies"] = friendlies;
  out["enemies"] = enemies;
  // Evaluated at the state's own time, without moving the pulse on.
  out["overlay_alpha"] = json_number(pulse_value(hud.low_health_pulse, hud.now_ms));
  out["drawn"] = std::move(drawn);
  out["night_vision_icon_frames"] = hud.night_vision_icon_frames;
  out["unresolved_text"] = hud.unresolved_text;  // a std::set: ascending already
  out["unresolved_text_overflow"] = hud.unresolved_text_overflow;
  out["objective_marks"] = hud.objective_marks;
  out["radar_pings"] = hud.radar_pings;
  out["radar_marks"] = hud.radar_marks;
  out["radar_lines"] = hud.radar_lines;
  out["vehicle_marks"] = hud.vehicle_marks;
  out["helicopter_marks"] = hud.helicopter_marks;
  out["plane_marks"] = hud.plane_marks;
  out["enemy_firing_marks"] = hud.enemy_firing_marks;
  out["enemy_fire_pings"] = hud.enemy_fire_pings;
  out["enemy_flag_pings"] = hud.enemy_flag_pings;
  out["last_fire_ping_ms"] = hud.last_fire_ping_ms;
  out["last_fire_played_ms"] = static_cast<std::uint32_t>(std::max(0, hud.last_fire_played_ms));
  out["last_fire_mark_ms"] = hud.last_fire_mark_ms;
  out["last_fire_gone_ms"] = hud.last_fire_gone_ms;
  out["vehicles_max"] = hud.vehicles_max;
  out["enemy_vehicles_max"] = hud.enemy_vehicles_max;
  out["objectives_listed"] = hud.objectives_listed;
  out["objectives_alpha"] = json_number(hud.objectives_alpha);
  out["objective_draws"] = std::move(objectives);
  return out;
}

float radar_update_period(const input::DvarTable& dvars) {
  float seconds = 4;
  if (const auto text = input::cvar::get(dvars, "compassRadarUpdateTime")) {
    if (const auto parsed = util::parse_float(util::trim(*text))) seconds = *parsed;
  }
  // Must come before the clamp, which would pass NaN through. The lower bound keeps the sweep's
  // division by the period away from zero.
  if (std::isnan(seconds)) return 4;
  return std::clamp(seconds, 0.01f, 60.0f);
}

void step_radar_sweep(HudState& hud, std::int32_t now_ms, const RadarSweepSettings& settings) {
  const std::int32_t previous = hud.radar_swept_ms;
  // Recorded even while the radar is off, so the first step after it comes back covers one call's
  // time and not the whole pause.
  hud.radar_swept_ms = now_ms;
  if (!hud.map || !hud.live || !hud.radar_active) {
    hud.radar_phase = 0;
    return;
  }
  const auto dt = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{now_ms} - previous, 0, kMaxSweepStepMs));
  const float old_phase = hud.radar_phase;
  const float p = old_phase + static_cast<float>(dt) / (settings.period * 1000.0f);
  // Keeps the fraction: 0.98 plus a step of 0.05 wraps to 0.03.
  const float new_phase = p - std::trunc(p);
  hud.radar_phase = new_phase;

  const float width = hud.map_extent.x;
  const float map_term = settings.map_line_thickness * width;
  const float range_term = settings.max_range * settings.line_thickness + 1.4142135f * settings.max_range;
  // Half the line's thickness, the larger of a share of the map width and a term from the radar
  // range. With the default settings the range term is 1000 + 3535.5, so half is about 2268 unless
  // the map is wider than about 30,000 units.
  const float half = 0.5f * (std::isnan(range_term) ? map_term : std::max(map_term, range_term));
  const float angle = hud.map_angle * kRadians;
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float base = across(s, c, hud.map_origin);
  // The line starts half before the map's near edge and ends half past the far one, so it enters
  // and leaves completely.
  const float span = 2.0f * half + width;
  const float line_old = old_phase * span + base - half;
  const float line_new = new_phase * span + base - half;

  for (auto& [client, player] : hud.players) {
    if (player.friendly || player.ping_excluded) continue;
    if (std::int64_t{player.last_seen_ms} < std::int64_t{now_ms} - kPingFreshMs) continue;
    const float cur = across(s, c, player.position);
    const float prev = across(s, c, player.previous);
    // Without a wrap, a player is passed when the line moves over them or they move over the line.
    // With the line going from 100 to 120, a player at 110 is passed, and so is one who went from
    // 105 to 90. On a wrap the jump back to the start must not count as a crossing, so just the
    // player's own move over the old line is tested.
    const bool passed = new_phase >= old_phase
                            ? (line_old > cur) != (line_new > cur) || (line_new > cur) != (line_old > prev)
                            : (line_old > prev) != (line_old > cur);
    if (!passed) continue;
    player.ping_ms = now_ms;
    // Fixes the ping where the line met the player, apart from the position that later updates
    // move.
    player.ping_position = player.position;
    ++hud.radar_pings;
  }
}

void sync_mutes(MuteSet& sent, const MuteSet& wanted, net::ServerConnection& connection) {
  // Keeps an unchanged set from queuing anything. From {2, 5} to {5, 7}, the code below queues
  // "mute 7", then "unmute 2".
  if (sent == wanted) return;
  // The server knows only what was queued: a number whose command was not stays as it was in `sent`, and
  // the next frame sends it again. Every mute goes before every unmute.
  for (const std::uint16_t n : wanted) {
    if (!sent.contains(n) && net::client::send_command(connection, "mute " + std::to_string(n))) sent.insert(n);
  }
  for (auto it = sent.begin(); it != sent.end();) {
    const bool drop = !wanted.contains(*it) && net::client::send_command(connection, "unmute " + std::to_string(*it));
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
    it = drop ? sent.erase(it) : std::next(it);
  }
}

}  // namespace hudstate
