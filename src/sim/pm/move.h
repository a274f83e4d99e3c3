// Player movement: one UserCmd turns a PlayerState into the next. The server runs it for every queued
// command of every player, the client for the commands it predicts, so both get the same bits from the
// same inputs and the same tunables. A caller wraps a copy of the player state in a MoveContext, fills in
// what it knows, moves, and copies the results back:
//
//   sim::pm::MoveContext move = sim::pm::new_move(player_state, params);
//   move.cmd = cmd;
//   move.old_cmd = previous_cmd;
//   move.content_mask = mask;
//   sim::pm::move_player(move, world);
//   player_state = move.player_state;
//   for (std::uint16_t touched : sim::pm::touch_list(move)) ...
//
// A command runs in sub-steps of at most 66 ms and never more than one second in all. Movement traces only
// through the TraceWorld it is given, allocates nothing, and keeps every buffer inside the context.
//
// The step dispatches on the movement type: the ground trace with landings and fall damage, friction and
// acceleration, walk, air and jump moves, the slide and step moves, stances with their eye-height curves, the
// prone body's fit, ladders, mantles (mantle.h), sprint (sprint.h), aiming down the sight, leaning, the bob
// cycle with footsteps and foliage rustles, and the pitch, turret-arc, mantle, ladder and prone limits of the
// view (phases.h). Each sub-step copies the weapon's movement properties, and the weapon step runs the weapon
// state machine: shots, bursts and their cooldown, rechambers, whole and shell-by-shell reloads, switches,
// melee, offhand throws with cooking, detonation, breath. Tunables are params.h, shots as rays spread.h; the
// view code both sides share sits beside the step: shakes (shake.h), the simple hit box (hit_box.h), body
// angles and bone steering (body.h), the view model (view_model.h), turning sway and the aim offset
// (sway.h), and the damage kick (damage_kick.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "sim/cm/trace.h"
#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"
#include "sim/pm/params.h"
#include "sim/state/inventory.h"
#include "sim/state/player_state.h"
#include "sim/state/user_cmd.h"
#include "sim/weapon/events.h"
#include "sim/weapon/table.h"

namespace sim::pm {

using state::PlayerState;
using state::UserCmd;

// The player state's `move_type`. Values above Downed mean dead.
enum class MoveType : std::uint8_t { Normal, Frozen, Fly, FastFly, Spectator, Still, Downed, Dead, DeadFrozen };

// Bits of the player state's `move_flags`.
struct MoveFlags {
  static constexpr std::uint32_t PRONE = 0x1;
  static constexpr std::uint32_t CROUCH = 0x2;
  static constexpr std::uint32_t MANTLE = 0x4;
  static constexpr std::uint32_t LADDER = 0x8;
  static constexpr std::uint32_t ADS = 0x10;
  static constexpr std::uint32_t BACKWARD = 0x20;
  static constexpr std::uint32_t SLOW_ADS = 0x40;
  static constexpr std::uint32_t LAND_SLOW = 0x80;
  static constexpr std::uint32_t NO_FRICTION = 0x100;
  static constexpr std::uint32_t PRONE_BLOCK = 0x200;
  static constexpr std::uint32_t FROZEN_FIRE = 0x400;
  static constexpr std::uint32_t FROZEN = 0x800;
  static constexpr std::uint32_t PRONE_FAILED = 0x1000;
  static constexpr std::uint32_t LADDER_LEFT = 0x2000;
  static constexpr std::uint32_t JUMPED = 0x4000;
  static constexpr std::uint32_t SPRINT = 0x8000;
  static constexpr std::uint32_t SLOW_WALK = 0x10000;
  static constexpr std::uint32_t LUNGE = 0x20000;
  static constexpr std::uint32_t STAND_FORCED = 0x100000;
};

// UserCmd button bits that movement and the weapon step read.
struct Buttons {
  static constexpr std::uint32_t FIRE = 0x1;
  static constexpr std::uint32_t SPRINT = 0x2;
  static constexpr std::uint32_t MELEE = 0x4;
  static constexpr std::uint32_t RELOAD = 0x10;
  static constexpr std::uint32_t MOVE_DOWN = 0x40;
  static constexpr std::uint32_t MOVE_UP = 0x80;
  static constexpr std::uint32_t PRONE = 0x100;
  static constexpr std::uint32_t CROUCH = 0x200;
  static constexpr std::uint32_t JUMP = 0x400;
  static constexpr std::uint32_t ADS = 0x800;
  static constexpr std::uint32_t QUIET_STANCE = 0x1000;
  static constexpr std::uint32_t HOLD_BREATH = 0x2000;
  static constexpr std::uint32_t PRIMARY_OFFHAND = 0x4000;
  static constexpr std::uint32_t SECONDARY_OFFHAND = 0x8000;
  static constexpr std::uint32_t NIGHT_VISION = 0x40000;
  static constexpr std::uint32_t REMOTE_ATTACK = 0x80000;
  static constexpr std::uint32_t FORCED_STAND = 0x100000;
};

// Bits of the player state's `player_flags` (the entity flags) that movement reads and writes.
struct EntityFlags {
  static constexpr std::uint32_t CROUCHED = 0x4;
  static constexpr std::uint32_t PRONE = 0x8;
  static constexpr std::uint32_t FIRING = 0x40;
  static constexpr std::uint32_t TURRET = 0x100;
  static constexpr std::uint32_t MOUNTED = 0x200;
  static constexpr std::uint32_t FORCED_STAND = 0x200000;
};

// Player-state event codes that movement raises; a landing or jump adds the surface type to its base.
struct MoveEvent {
  static constexpr std::uint8_t STAND = 6;
  static constexpr std::uint8_t CROUCH = 7;
  static constexpr std::uint8_t PRONE = 8;
  static constexpr std::uint8_t ACTION_INTERRUPT = 14;
  static constexpr std::uint8_t NIGHT_VISION_ON = 64;
  static constexpr std::uint8_t STEP_RUN = 73;
  static constexpr std::uint8_t STEP_SLOW = 74;
  static constexpr std::uint8_t JUMP = 76;
  static constexpr std::uint8_t LAND_HARD = 77;
  static constexpr std::uint8_t LAND_DAMAGE = 106;
};

// The stances' `view_height_target` values (eye heights).
inline constexpr std::int32_t kStandingHeight = 60;
inline constexpr std::int32_t kCrouchedHeight = 40;
inline constexpr std::int32_t kDownedHeight = 22;
inline constexpr std::int32_t kProneHeight = 11;
inline constexpr std::int32_t kDeadHeight = 8;

inline constexpr std::uint32_t kPlayerContentMask = 0x2810011;
inline constexpr std::int32_t kSubStepMs = 66;
inline constexpr std::int32_t kLongestCommandMs = 1000;
inline constexpr std::size_t kTouchSlots = 32;

// What the current weapon lends movement, copied in at the start of every sub-step.
// Speeds, clip and the first two flags come from the current weapon; the aiming values and the rest of
// the flags from the weapon in hand (the offhand while it is out).
struct WeaponMove {
  float hip_speed_scale = 1.0f;
  float ads_speed_scale = 0.0f;
  float sprint_duration_scale = 1.0f;
  std::int32_t clip_rounds = 0;
  float ads_in_rate = 1.0f / 300.0f;  // of the weapon in hand: fraction per ms
  float ads_out_rate = 1.0f / 500.0f;
  std::int32_t ads_reload_lead_time = 0;  // ms before a reload ends that the aim may come back
  bool fire_freezes_move = false;
  bool no_prone = false;
  bool steady_aim = false;
  bool ads_capable = false;
  bool no_empty_ads = false;
  bool present = true;
  bool segmented_reload = false;
  bool ads_during_rechamber = false;
  bool ads_fire_only = false;
};

// The tunables the weapon phases read, copied from MoveParams for a player who has weapons.
struct WeaponSettings {
  float aim_spread_move_speed_threshold = 0;
  float burst_fire_cooldown = 0;
  float spread_multiplier = 0;
  float reload_multiplier = 0;
  float rate_multiplier = 0;
  float bullet_penetration_multiplier = 0;
  float melee_range = 0;
  float melee_width = 0;
  float melee_height = 0;
  float breath_hold_time = 0;
  float breath_gasp_time = 0;
  float breath_fire_delay = 0;
  float breath_gasp_scale = 0;
  float breath_hold_lerp = 0;
  float breath_gasp_lerp = 0;
  float extra_breath = 0;
  bool sustain_ammo = false;
  bool penetration_enabled = false;
};
WeaponSettings weapon_settings_of(const MoveParams& params);

struct MoveContext {
  std::array<std::uint16_t, kTouchSlots> touched{};
  std::uint32_t touched_count = 0;
  UserCmd cmd;
  UserCmd old_cmd;
  std::shared_ptr<const MoveParams> params;
  const weapon::WeaponTable* weapons = nullptr;
  state::Inventory* inventory = nullptr;
  std::optional<WeaponSettings> weapon_settings;
  weapon::WeaponEventList weapon_events;
  std::uint32_t content_mask = 0;
  Vec3 mins{};
  Vec3 maxs{};
  float xy_speed = 0;
  Vec3 mantle_ledge{};
  std::int32_t mantle_duration = 0;
  std::int32_t step_time = 0;
  float step_height = 0;
  WeaponMove weapon_move;
  PlayerState player_state;
  std::uint8_t stance_changed = 0;
  std::uint8_t mantling = 0;
};

// The record of one sub-step, handed to every phase.
struct StepFrame {
  Vec3 forward{};
  Vec3 right{};
  Vec3 up{};
  float frame_time = 0;  // seconds
  std::int32_t msec = 0;
  float impact_speed = 0;  // the most speed lost into a surface by the slide move
  Vec3 previous_origin{};
  Vec3 previous_velocity{};
  cm::Trace ground_trace;
  bool walking = false;      // on walkable ground
  bool ground_plane = false;  // on any ground
  bool near_ground = false;
};

// A context around a copy of the player state: the standing box, the player's content mask, default
// weapon properties, no weapon settings, no events.
MoveContext new_move(const PlayerState& player_state, std::shared_ptr<const MoveParams> params);

// Runs one command, taking a pending weapon change into the command when the player has weapons.
void move_player(MoveContext& context, const cm::TraceWorld& world);

// The command-time rules and the sub-steps; returns the player's command time afterwards.
std::int32_t move_step(MoveContext& context, const cm::TraceWorld& world);

// The entities touched during the command, in the order first touched.
std::span<const std::uint16_t> touch_list(const MoveContext& context);

// Every trace of movement. A trace that starts inside a body stops the player colliding with bodies for
// the rest of the command (and lists the body as touched), so two players stuck together can part.
cm::Trace trace(MoveContext& context, const cm::TraceWorld& world, const Vec3& start, const Vec3& mins,
                const Vec3& maxs, const Vec3& end, std::uint32_t mask);

}  // namespace sim::pm
