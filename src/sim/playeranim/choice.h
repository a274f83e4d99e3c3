// Player animation choice: the pure rules that pick a body animation and an upper-body overlay from a
// player's state. Every rule reads an AnimInput, a compact description of the player made once per frame
// from the player state (the server) or from a received entity state (the client), and never fails: the
// answer is a name of the vocabulary (names.h) or an explicit none.
//
//   const sim::playeranim::AnimInput input = sim::playeranim::build_anim_input(ps, moving, weapon_def.get());
//   const sim::playeranim::AnimId body = sim::playeranim::base_anim(input);
//   const sim::playeranim::TorsoChoice shot = sim::playeranim::fire_anim(input);
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "assets/zone/weapon_def.h"
#include "gsc/value.h"
#include "sim/playeranim/names.h"
#include "sim/state/player_state.h"
#include "sim/weapon/table.h"

namespace sim::playeranim {

// Movement flag bits and player-state values the rules test.
inline constexpr std::uint32_t kMoveProne = 0x1;
inline constexpr std::uint32_t kMoveCrouched = 0x2;
inline constexpr std::uint32_t kMoveMantling = 0x4;
inline constexpr std::uint32_t kMoveLadder = 0x8;
inline constexpr std::uint32_t kMoveBackward = 0x20;
inline constexpr std::uint32_t kMoveWalk = 0x40;
inline constexpr std::uint32_t kMoveSprint = 0x8000;
inline constexpr std::uint32_t kOnTurretFlags = 0x300;
inline constexpr std::uint8_t kLastStandType = 6;
inline constexpr std::uint16_t kNoEntity = 1023;

// Weapon class numbers and the player-animation types the rules name.
inline constexpr std::int32_t kClassMg = 1, kClassSmg = 2, kClassPistol = 4, kClassGrenade = 5,
                              kClassRocketLauncher = 6;
inline constexpr std::int32_t kAnimTypeHeld = 12;

struct AnimInput {
  // Client only: the overlay and body one-shot come from the numbers the server sent.
  bool torso_by_number = false;
  std::uint8_t torso_number = 0;
  std::uint8_t torso_limit = 0;  // hundredths of a second, 0 no limit
  std::uint8_t torso_toggle = 0;
  float speed = 0;       // horizontal
  float move_angle = 0;  // degrees
  float lean = 0;
  float vertical_speed = 0;
  std::uint32_t mantle_kind = 0;
  std::int32_t mantle_time = 0;  // ms
  std::int32_t weapon_anim_type = 0;
  std::int32_t weapon_class = 0;
  std::array<float, 2> view_angles{};    // pitch, yaw
  std::array<float, 2> second_angles{};  // for the body controllers
  std::array<std::uint8_t, 4> events{};
  std::uint32_t variation = 0;  // picks among alternative deaths
  std::int32_t damage_timer = 0;  // ms left
  std::int32_t damage_total = 0;  // the timer's length, ms
  std::uint16_t weapon = 0;
  bool moving = false;
  bool walk = false;
  bool sprint = false;
  bool backward = false;
  bool ladder = false;
  bool mantling = false;
  bool mantle_over = false;
  bool in_air = false;
  bool aimed = false;
  bool last_stand = false;
  bool dead = false;
  bool on_turret = false;
  bool legs_by_number = false;
  std::uint8_t legs_number = 0;
  std::uint8_t legs_toggle = 0;
  std::uint8_t stance = 0;  // 0 standing, 1 crouched, 2 prone
  std::uint8_t weapon_state = 0;
  std::uint8_t event_sequence = 0;
  std::uint8_t damage_quadrant = 0;  // 0 front, 1 back, 2 left, 3 right

  bool operator==(const AnimInput&) const = default;
};

// The input of a player state, with the client-only fields zero. The damage timer's length is the player
// state's counter that travels beside the timer (`unsent_counter`); the player state does not carry the
// quadrant of the last damage, so a caller holding the client record sets `damage_quadrant` from it.
AnimInput build_anim_input(const sim::state::PlayerState& ps, bool moving,
                           const assets::zone::ZoneWeaponDef* weapon);

// Speed of at least 10 while moving.
constexpr bool moving_fast(const AnimInput& in) { return in.speed >= 10.0f && in.moving; }

Direction move_direction(const AnimInput& in);
// Moving fast and sideways: |sin| of the direction's angle at most 0.5001.
bool strafing(const AnimInput& in);

// The legs set of the held weapon, 0 to 6.
std::size_t legs_set(const AnimInput& in);

AnimId base_anim(const AnimInput& in);

// An overlay: kind 0 plays the animation once, kind 1 at most `limit` seconds, kind 2 is none.
struct TorsoChoice {
  static constexpr std::uint32_t kOnce = 0, kLimited = 1, kNone = 2;
  AnimId anim = AnimId::kNone;
  std::uint32_t kind = kNone;
  float limit = 0;
  bool operator==(const TorsoChoice&) const = default;
};

TorsoChoice fire_anim(const AnimInput& in);
// `counter` is the player's melee counter, already advanced for this swing.
TorsoChoice melee_anim(const AnimInput& in, std::uint32_t counter);
TorsoChoice reload_anim(const AnimInput& in);
TorsoChoice flinch_anim(const AnimInput& in);
// The player was hit within the last 500 ms of its damage timer (the whole timer when it is shorter).
bool in_damage_window(const AnimInput& in);

// The script builtin `weaponclass` once its name parameter is read: the class name of the named weapon, or
// of the table's default definition for a name that is no weapon.
gsc::Value weapon_class_value(const sim::weapon::WeaponTable& table, std::string_view weapon_name);

}  // namespace sim::playeranim
