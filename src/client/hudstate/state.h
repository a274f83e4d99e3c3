// The client's HUD state: what every HUD item draws from, refreshed once a frame by the client game state,
// read and counted by the owner-draw items, advanced by the radar sweep and written out as the statistics
// object the driver reads. Counters and `drawn` accumulate over the whole run and are never reset.
//
//   hudstate::HudState hud;                       // lives with the client application
//   hudstate::step_radar_sweep(hud, now_ms, hudstate::radar_sweep_settings(dvars, settings));
//   report["hud"] = hudstate::report_stats(hud);
//
// Client only; main thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/input/cvar.h"

namespace net {
struct ServerConnection;
}

namespace hudstate {

enum class Stance : std::uint8_t { Stand, Crouch, Prone };
enum class AmmoCounterKind : std::uint8_t { None, Magazine, ShortMagazine, Shotgun, Rocket, Beltfed };
std::string_view stance_name(Stance stance);
std::string_view counter_name(AmmoCounterKind kind);

// The weapon in the player's hands.
struct WeaponHud {
  std::string name;
  std::string second_name;
  std::optional<std::string> icon;
  std::int32_t number_shown = 0;
  std::int32_t number = 0;
  std::int32_t clip = 0;
  std::int32_t stock = 0;
  std::int32_t counter_fill = 0;
  std::int32_t counter_size = 0;
  std::uint32_t icon_layout = 0;
  std::int32_t clip_size = 0;
  std::uint16_t index = 0;
  std::uint8_t low_stock = 0;
  std::uint8_t low_clip = 0;
  std::uint8_t counter_low = 0;
  std::uint8_t number_low = 0;
  std::uint8_t has_reserve = 0;
  std::uint8_t clip_empty = 0;
  std::uint8_t busy = 0;
  std::uint8_t no_prone = 0;
  AmmoCounterKind counter = AmmoCounterKind::None;
};

struct OffhandSlot {
  std::optional<std::string> icon;
  std::int32_t count = 0;
};

struct ActionSlotHud {
  std::optional<std::string> icon;
  std::uint32_t layout = 0;
  std::int32_t count = 0;
  bool shown = false;
  bool active = false;
  std::uint8_t kind = 0;  // 3 is the night-vision slot
};

// The low-health overlay fader: the running segment (from, to, duration, start) and the pulse that chains
// the segments: the level index, the start of the cycle, the health fraction of the previous step, the
// segment kind next (0 rise, 1 hold, 2 fall) and whether a pulse runs.
struct LowHealthPulse {
  float from = 0;
  float to = 0;
  std::int32_t duration = 0;
  std::int32_t start = 0;
  std::uint64_t count = 0;
  std::int32_t cycle_start = 0;
  float last_fraction = 1.0f;  // a first low fraction starts a cycle
  std::uint8_t phase = 0;
  bool active = false;
};
// from + (to - from) * e / duration while e = max(0, now - start) is below the duration, else to.
float pulse_value(const LowHealthPulse& pulse, std::int32_t now_ms);

// How the low-health overlay pulses; the defaults are the overlay item's.
struct PulseParams {
  float threshold = 0.55f;
  std::int32_t rise_ms = 150;
  float hold_scale = 0.7f;
  std::int32_t hold_ms = 320;
  float fall_scale = 0.6f;
  std::int32_t fall_ms = 400;
  float final_alpha = 0.0f;
  std::int32_t final_ms = 700;
  std::int32_t cycle_ms = 8000;
};
// Advances the pulse for the health fraction (0 to 1) of this draw: a drop below the threshold starts a
// cycle of rise, hold and fall segments at levels 1.0, 0.8, 0.6 and 0.3, the level moving on once a fall
// starts late enough in the cycle for the remaining levels to fit; after the last level it fades out.
void pulse_overlay(LowHealthPulse& pulse, std::int32_t now_ms, float health_fraction,
                   const PulseParams& params = {});

struct NoAmmoMessage {
  std::string key;
  std::int32_t start_ms = 0;
};

struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
};

struct TrackedPlayer {
  Vec2 position;
  float yaw = 0;
  Vec2 previous;
  std::int32_t last_seen_ms = 0;
  Vec2 ping_position;
  std::int32_t ping_ms = 0;
  std::int32_t fire_ms = 0;
  std::int32_t fire_hold_ms = 0;
  Vec2 fire_position;
  // Fire-ping bookkeeping: the last event sequence seen, whether a flag ping waits for its sound, and the
  // sequence of the last flag ping.
  std::uint32_t event_sequence = 0;
  bool fire_waiting = false;
  std::uint32_t flag_ping_sequence = 0;
  bool ping_excluded = false;
  bool friendly = false;
};

struct VehicleMark {
  float x = 0;
  float y = 0;
  float yaw = 0;
  bool plane = false;
  bool enemy = false;
};

struct ObjectiveDraw {
  std::array<float, 2> size{};
  float dist = 0;
  float range = 0;
  float edge = 0;
  float alpha = 0;
  float line_width = 0;
  std::uint8_t lines = 0;
  bool clipped = false;
  bool current = false;
};

struct Talker {
  std::string name;
  std::uint8_t client = 0;
  bool other_team = false;
};

struct SprintFacts {
  std::string weapon;
  float scale = 0;
  float player_sprint_time = 0;
  float perk_sprint_multiplier = 0;
  std::uint32_t perks = 0;
};

// Distinct unlocalized texts kept at most; the keys come from the server, so the set must not grow with
// it. Texts past the limit are only counted.
inline constexpr std::size_t kMaxUnresolvedTexts = 256;

// What the refresh compares a frame with: the values of the previous live frame.
struct RefreshMemory {
  bool was_live = false;
  std::int32_t health = 0;
  std::optional<Stance> stance;
  std::int32_t sprint = 0;
  std::uint16_t weapon = 0;
  std::int32_t clip = 0;
  std::int32_t stock = 0;
  std::int32_t frag = -1;
  std::int32_t second = -1;
  std::array<float, 3> origin{};
  bool spawn_marked = false;
  std::uint16_t spawn_client = 0;
  std::int32_t spawn_count = 0;
  // The minimap description and north yaw the compass map was last read from.
  bool minimap_read = false;
  std::string minimap;
  std::string north_yaw;
};

struct HudState {
  // Time and liveness.
  std::int32_t now_ms = 0;
  bool live = false;
  bool local_talking = false;
  std::uint16_t own_client = 0;
  bool own_client_known = false;
  std::uint16_t last_fire_client = 0;
  std::string team = "free";
  std::string game_type;
  // Whole seconds until the server's game end time, rounded up; 0 without one or once it passed.
  std::int32_t game_end_seconds = 0;

  // Vitals and stance.
  std::int32_t health = 0;
  std::int32_t max_health = 0;
  bool dead = false;
  bool spectator_movement = false;
  bool on_team = false;
  bool spectator_team = false;
  bool ammo_hidden = false;
  bool secondary_is_flash = false;
  Stance stance = Stance::Stand;
  Stance previous_stance = Stance::Stand;
  std::int32_t health_changed_ms = 0;
  std::int32_t stance_changed_ms = 0;
  std::int32_t sprint_changed_ms = 0;
  std::int32_t ammo_changed_ms = 0;
  std::int32_t offhand_changed_ms = 0;
  std::int32_t compass_changed_ms = 0;
  std::int32_t weapon_changed_ms = 0;
  LowHealthPulse low_health_pulse;
  std::int32_t health_pulse_start_ms = 0;

  // Weapon, offhands and slots.
  std::optional<WeaponHud> weapon;
  std::optional<OffhandSlot> frag;
  std::optional<OffhandSlot> second;
  std::array<ActionSlotHud, 4> action_slots{};
  std::optional<NoAmmoMessage> no_ammo_message;

  // Sprint.
  std::int32_t sprint = 0;
  std::int32_t sprint_max = 0;
  SprintFacts sprint_facts;
  std::optional<nlohmann::json> sprint_spawn;

  // Compass and radar.
  std::optional<std::string> map;
  Vec2 map_origin;
  Vec2 map_extent;
  float map_angle = 0;
  Vec2 view_origin;
  float view_yaw = 0;
  bool radar_active = false;
  float radar_phase = 0;
  std::int32_t radar_swept_ms = 0;
  std::map<std::uint16_t, TrackedPlayer> players;
  std::vector<VehicleMark> vehicles;
  std::vector<ObjectiveDraw> objective_draws;
  std::int32_t last_fire_ping_ms = 0;
  std::int32_t last_fire_played_ms = 0;
  std::int32_t last_fire_mark_ms = 0;
  std::int32_t last_fire_gone_ms = 0;

  // Voice.
  std::vector<Talker> talkers;
  bool record_meter_shown = false;
  float record_peak = 0;
  std::array<float, 6> record_ring{};
  std::uint64_t record_ring_index = 0;
  float record_level = 0;
  std::array<float, 4> record_meter_rect{};

  // Single items' fields.
  std::uint8_t hint_kind = 0;
  std::int32_t hint_ms = 0;
  std::string hint_text;
  std::string hint_extra;
  bool hold_breath = false;  // the scoped weapon lets the player steady the aim: the breath hint shows
  bool can_mantle = false;   // an obstacle the player can climb over: the mantle hint shows
  std::int32_t blink_start_ms = 0;
  std::int32_t prone_blocked_until_ms = 0;
  std::optional<std::string> pick_material;
  Vec2 pick_position;
  float pick_size = 0;
  float health_trail = 0;
  std::int32_t health_trail_hold = 0;

  // Draw bookkeeping and counters.
  std::map<std::uint32_t, std::uint32_t> drawn;
  std::set<std::string, std::less<>> unresolved_text;
  std::uint32_t unresolved_text_overflow = 0;
  std::uint32_t talker_marks = 0;
  std::uint32_t ui_talker_marks = 0;
  std::uint32_t local_talker_marks = 0;
  std::uint32_t record_meter_marks = 0;
  std::uint32_t night_vision_icon_frames = 0;
  std::uint32_t objective_marks = 0;
  std::uint32_t vehicle_marks = 0;
  std::uint32_t helicopter_marks = 0;
  std::uint32_t plane_marks = 0;
  std::uint32_t objectives_listed = 0;
  float objectives_alpha = 0;
  std::uint32_t radar_marks = 0;
  std::uint32_t enemy_firing_marks = 0;
  std::uint32_t radar_lines = 0;
  std::uint32_t radar_pings = 0;
  std::uint32_t enemy_fire_pings = 0;
  std::uint32_t enemy_flag_pings = 0;
  std::uint32_t vehicles_max = 0;
  std::uint32_t enemy_vehicles_max = 0;

  RefreshMemory memory;
};

// Notes a text that reached the screen unlocalized: kept while fewer than kMaxUnresolvedTexts distinct
// texts are held, else counted in `unresolved_text_overflow`.
void note_unresolved(HudState& hud, std::string_view text);

// The statistics object, keys in ascending byte order, non-finite floats as null.
nlohmann::json report_stats(const HudState& hud);

// Inputs of one sweep step, built by the frame driver each frame.
struct RadarSweepSettings {
  float period = 4;  // seconds, 0.01 to 60
  float max_range = 2500;
  float line_thickness = 0.4f;
  float map_line_thickness = 0.15f;
};
// `compassRadarUpdateTime` as seconds: missing or unparsable 4, then held to 0.01..60.
float radar_update_period(const input::DvarTable& dvars);

// Moves the sweep line on by the frame's time (at most 250 ms a step) and pings the non-friendly, not
// excluded players seen within 1,500 ms that it passed. Allocates nothing.
void step_radar_sweep(HudState& hud, std::int32_t now_ms, const RadarSweepSettings& settings);

using MuteSet = std::set<std::uint16_t>;
// Sends "mute n" for the wanted numbers the server has not been told of and "unmute n" for the told ones
// no longer wanted, then records in `sent` what the server now knows: a command the connection did not
// queue (not connected, or its queue full) leaves `sent` as it was for that number, so the next frame
// sends it again.
void sync_mutes(MuteSet& sent, const MuteSet& wanted, net::ServerConnection& connection);

}  // namespace hudstate
