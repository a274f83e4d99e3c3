// The network state of one entity: what every client knows about a player, a body, a mover, a model, an
// item or a temporary event. Most members are general slots whose meaning depends on `type`; the notes
// give the meanings the server's snapshot builder and the client use. The server sends only quantised
// states (field::quantize_entity_state), so the bases both ends keep are bit-identical.
#pragma once

#include <cstdint>
#include <type_traits>

namespace net {

// The type of an entity state: the server sends these and the client decodes a state by them.
namespace entity_type {
inline constexpr std::uint8_t kGeneral = 0;  // sent for its loop sound, or a smoke cloud
inline constexpr std::uint8_t kPlayer = 1;
inline constexpr std::uint8_t kBody = 2;  // a dead player's body
inline constexpr std::uint8_t kScriptModel = 3;
inline constexpr std::uint8_t kMissile = 4;
inline constexpr std::uint8_t kWeaponItem = 5;
inline constexpr std::uint8_t kTempEvent = 6;
inline constexpr std::uint8_t kVehicle = 7;
inline constexpr std::uint8_t kEffect = 8;
inline constexpr std::uint8_t kLoopedEffect = 9;
inline constexpr std::uint8_t kClientModel = 10;  // a script model bound to a client
inline constexpr std::uint8_t kBrushMover = 11;
}  // namespace entity_type

// Flag bits of an entity state's `flags` word that both sides read by name.
namespace entity_flags {
// A script model whose launch point (`origin2`) and launch vector (`velocity`) ask each client to fly it as
// a rigid body.
inline constexpr std::uint32_t kPhysicsLaunched = 0x8;
}  // namespace entity_flags

struct EntityState {
  std::uint16_t number = 0;  // 0 to 1023 (1022 the world, 1023 none); the key of a snapshot's list, not in the table
  std::uint8_t type = 0;     // an entity_type
  float origin[3] = {};
  float angles[3] = {};     // pitch, yaw, roll in degrees
  std::uint32_t flags = 0;  // 24 bits sent; bit 8 is the jump bit: the client does not interpolate across a change
  std::uint32_t param_a = 0;
  std::uint32_t param_b = 0;
  std::uint16_t model = 0;      // 10 bits sent; players: precache position + 1, movers: brush-model number
  std::uint16_t weapon = 0;     // 9 bits sent
  std::uint16_t other_num = 0;  // 10 bits sent; a client or owner entity number, 1023 none
  float velocity[3] = {};       // units per second
  std::uint8_t move_type = 0;
  std::uint32_t move_word = 0;  // 21 bits sent; players: movement flags, movers: ms left of the move
  std::uint8_t aux_byte = 0;    // 6 bits sent; players: weapon state
  std::uint8_t aim_fraction = 0;
  std::int8_t signed_byte = 0;
  std::uint8_t event = 0;
  std::uint8_t event_parm = 0;
  std::uint8_t event_sequence = 0;  // temporary events count 1 to 255, never 0
  std::uint8_t older_events[3] = {};  // the three events before the newest, newest first
  std::uint8_t older_event_parms[3] = {};
  float extra_angles[2] = {};
  std::uint16_t value_a = 0;
  std::uint16_t value_b = 0;
  std::uint8_t legs_anim = 0;
  std::uint8_t legs_anim_percent = 0;
  std::uint8_t legs_anim_aux = 0;
  std::uint8_t torso_anim = 0;
  std::uint8_t torso_anim_aux = 0;
  float origin2[3] = {};
  std::uint32_t bits20 = 0;     // 20 bits sent; players: the low bits of the perks
  std::uint16_t name_index = 0;  // 8 bits sent
  std::uint8_t team = 0;         // 0 none, 1 and 2 the teams, 3 spectator
  std::uint16_t index10 = 0;     // 10 bits sent
  std::uint8_t weapon_model = 0;  // 4 bits sent
  std::uint32_t words[4] = {};
  std::uint32_t slots[19] = {};  // 18 bits each sent
  float angles2[3] = {};
  std::uint8_t interp_mode = 0;  // 4 bits sent; players: 3 with smoothing on, else 1
};

static_assert(std::is_trivially_copyable_v<EntityState>);

namespace snapshot {

inline EntityState new_entity_state(std::uint16_t number) {
  EntityState state;
  state.number = number;
  return state;
}

}  // namespace snapshot
}  // namespace net
