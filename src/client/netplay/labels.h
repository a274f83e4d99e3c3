// The players in view at the render time that the name labels draw from: where each head is, whether it is
// in front and in sight, who is under the crosshair. It takes the entities already interpolated, without the
// local player's own.
//
//   netplay::gather_name_labels(labels, world, {.entities = lerped, .local_team = team, ...});
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "client/netplay/targets.h"
#include "net/entity_state.h"
#include "sim/cm/trace_world.h"

namespace netplay {

inline constexpr std::int32_t kLabelMask = 0x2803001;
inline constexpr float kCrosshairReach = 8192.0f;
inline constexpr std::uint32_t kFriendlyTarget = 8;
inline constexpr std::uint32_t kEnemyTarget = 16;

struct NameLabel {
  Vec3 position{};
  std::uint16_t has_script_icon = 0;
  std::uint16_t script_icon = 0;
  std::uint8_t team = 0;  // the head-icon team, with a script icon
  std::uint16_t client = 0;
  std::uint8_t state = 0;  // 1 when traced, else whether in front
  std::uint8_t in_sight = 0;
  std::uint8_t talking = 0;
  std::uint8_t lost_connection = 0;
  std::uint8_t in_killcam = 0;
  bool operator==(const NameLabel&) const = default;
};

struct CrosshairPick {
  std::uint16_t client = 0;
  std::uint32_t kind = 0;  // kFriendlyTarget, kEnemyTarget, or 0 for a spectator's
  bool operator==(const CrosshairPick&) const = default;
};

struct NameLabelState {
  std::vector<NameLabel> labels;
  std::optional<CrosshairPick> target;
  std::uint16_t last_target = 0;  // kept across frames
  bool names_blocked = false;
};

// What the game state knows of a player beside its entity state.
struct PlayerLook {
  std::optional<Vec3> head;  // the head bone of its built model
  std::optional<std::uint16_t> script_icon;
  std::uint8_t icon_team = 0;
  std::uint8_t team = 0;  // from its client info
};

struct LabelInput {
  std::span<const net::EntityState> entities{};
  std::span<const PlayerLook> looks{};  // by entity number; past the end: nothing known
  std::uint8_t local_team = 0;          // 0 no teams, 3 spectator
  std::optional<std::uint16_t> followed{};  // the kill cam's player
  std::uint16_t local_client = 0;
  Vec3 eye{};
  float pitch = 0;  // degrees
  float yaw = 0;
  bool dead = false;
  bool names_blocked = false;
  float crosshair_range = 0;  // of the weapon in hand, 0 without one
};

// How far an enemy under the crosshair is still named: a weapon definition carries no range of its own, so
// a weapon the content knows reaches as far as the crosshair's trace; a missing one reaches nowhere.
float crosshair_range(const assets::zone::ZoneWeaponDef* weapon);

// Rewrites the labels, the target and the blocked flag; the last target stays when no target is found.
void gather_name_labels(NameLabelState& state, const sim::cm::TraceWorld& world, const LabelInput& input);

struct Netplay;

// Where the local player looks from this frame.
struct NameLabelView {
  std::int32_t server_time = 0;
  std::uint16_t local_client = 0;
  Vec3 eye{};
  float pitch = 0;  // degrees
  float yaw = 0;
  bool dead = false;
};

// The gathering over the netplay's own state: the players interpolated at the render time (100 ms before
// the server time), each head where its built model's "j_head" is, teams from the client infos, the kill
// cam's player while the newest snapshot follows one, traces through the snapshot's collision world.
// Without a game state or a snapshot the labels and the target are emptied. Names are blocked while the
// look's running shock hides them.
void name_labels(NameLabelState& state, const Netplay& netplay, const NameLabelView& view);

}  // namespace netplay
