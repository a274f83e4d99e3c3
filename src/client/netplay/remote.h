// Other players and corpses as snapshot apply animates them: the animation choice works on a player state,
// so a remote entity's state becomes a stand-in player state first. Beside it, the failures of remote
// player models and a few small helpers of the client's netplay that other modules use.
//
//   sim::playeranim::AnimInput input;
//   netplay::remote_anim_input(input, entity, weapon_def, entity.type == net::entity_type::kBody);
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "client/input/cvar.h"
#include "net/entity_state.h"
#include "sim/cm/vec3.h"
#include "sim/playeranim/choice.h"
#include "sim/state/player_state.h"

namespace netplay {

// A remote entity moving faster than this (units per second, horizontally) moves.
inline constexpr float kRemoteMovingSpeed = 10.0f;

// The stand-in player state of a remote player or corpse.
sim::state::PlayerState remote_player_state(const net::EntityState& entity, bool corpse);

// The animation input of a remote player or corpse; `weapon` may be null.
void remote_anim_input(sim::playeranim::AnimInput& out, const net::EntityState& entity,
                       const assets::zone::ZoneWeaponDef* weapon, bool corpse);

// Warns once per distinct failure and keeps the text.
void remote_model_failed(std::set<std::string>& failures, std::uint16_t client, std::string_view error);

// Every "&&1", left to right without overlaps, becomes `argument`.
std::string replace_placeholder(std::string_view text, std::string_view argument);

struct ColorPair {
  std::array<float, 3> first{};
  std::array<float, 3> second{};
};
// Each colour as "r g b", three decimals each.
std::pair<std::string, std::string> format_color_pair(const ColorPair& colors);

// Two dvars read as numbers: unset, unparsable or non-finite values give 1.0, negative ones 0.
std::pair<float, float> read_dvar_pair_or_one(const input::DvarTable& dvars, std::array<std::string_view, 2> names);
// The same, without the floor at 0, and 0.0 for what cannot be read.
std::pair<float, float> read_dvar_pair_or_zero(const input::DvarTable& dvars, std::array<std::string_view, 2> names);

// Each component c becomes c × (1 − 0.2 × amount).
std::array<float, 4> dim_color(const std::array<float, 4>& color, float amount);

sim::Vec3 add_offset(const sim::Vec3& base, const sim::Vec3& offset);

}  // namespace netplay
