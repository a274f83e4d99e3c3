// Where the local player's recent hits came from: up to eight indicators around the screen centre and a
// short flash that is strongest for a hard hit from straight ahead. The client game state owns one value per
// map, updates it after each applied snapshot and reads the live list every frame for the HUD frame:
//
//   hud::damage_dirs::update(indicators, frame.player_state, now, view_angles);
//   const auto live = hud::damage_dirs::active(indicators, now, view_yaw);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/skel/math.h"
#include "sim/state/player_state.h"

namespace hud {

inline constexpr std::size_t kDamageSlotCount = 8;

struct DamageSlot {
  std::int32_t time = 0;  // ms of the hit; 0 empty
  float yaw = 0;          // degrees, 0 to 360: the world direction the hit came from
};

struct DamageIndicators {
  std::array<DamageSlot, kDamageSlotCount> slots{};
  // Never reseeded, so the spread of the indicators runs on across maps of one game state.
  std::uint64_t random_state = 55866;
  float flash = 0;  // the last hit's kick, negative for one from behind or from nowhere
  std::int32_t flash_end = 0;
  std::int32_t last_hit = 0;
  std::uint16_t client = 65535;
  bool primed = false;
  std::uint8_t last_damage_event = 0;
};

struct DamageDirection {
  float relative_yaw = 0;  // the view yaw minus the hit's yaw, degrees
  std::int32_t age_ms = 0;
  bool operator==(const DamageDirection&) const = default;
};

struct ActiveDamage {
  std::vector<DamageDirection> directions;  // slot order
  float strength = 0;                       // 0 to 0.7
};

}  // namespace hud

namespace hud::damage_dirs {

// Records a new hit of the player state; a change of client clears everything and records nothing.
void update(DamageIndicators& indicators, const sim::state::PlayerState& ps, std::int32_t now,
            const sim::skel::Angles& view_angles);

// The hits older than `now` (the frame decides how long each shows) and the flash strength.
ActiveDamage active(const DamageIndicators& indicators, std::int32_t now, float view_yaw);
// The same into a list the caller keeps, so that a frame allocates nothing once it has grown.
float active(const DamageIndicators& indicators, std::int32_t now, float view_yaw, std::vector<DamageDirection>& out);

}  // namespace hud::damage_dirs
