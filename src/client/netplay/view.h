// The first-person view effects of one frame, from the newest player state: a dip when the player lands, the
// eye's bob, lean and floor clamp, the weapon's bob, and the random kick of one shot. They use the movement
// code's own speed, bob and lean, so the camera sits where the simulation puts the eye, and the shot's kick
// is the server's.
//
//   const netplay::ViewOffset v = netplay::apply_landing_events(netplay.landing, input);
//   for each fire event: const auto kick = netplay::fire_kick(def, ps, netplay.randoms[0]);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "client/netplay/netplay.h"
#include "net/view.h"
#include "sim/pm/params.h"
#include "sim/state/player_state.h"
#include "sim/weapon/info.h"
#include "sim/weapon/view_params.h"

namespace netplay {

struct ViewInput {
  std::span<const net::view::PlayerEvent> events;
  float base_pitch = 0;
  float base_yaw = 0;
  const sim::state::PlayerState& player;
  const sim::pm::MoveParams& params;
  std::int32_t time = 0;
  float step_offset = 0;
  std::optional<sim::weapon::WeaponViewParams> weapon_view;
};

struct ViewOffset {
  Vec3 eye{};
  Vec3 weapon_bob{};
  float step = 0;  // the step offset negated
  float lean_distance = 0;
  float landing_dip = 0;
  float bob = 0;  // the size of the eye's bob alone (its sideways and vertical swing), before lean and dips
  bool operator==(const ViewOffset&) const = default;
};

// The mounted flags of the player's flags word hold the view still.
inline constexpr std::uint32_t kViewLockFlags = 0x300;
inline constexpr float kMaxLandingDip = 24;

// The dip a landing event asks for, or none.
std::optional<float> landing_dip(std::uint8_t code, std::uint8_t parm, const sim::pm::MoveParams& params);
ViewOffset apply_landing_events(LandingDip& dip, const ViewInput& input);
ViewOffset view_bob(const LandingDip& dip, const ViewInput& input);

// Four uniform numbers in [0, 1) from the generator, in draw order.
std::array<float, 4> kick_numbers(Random& random);
std::array<float, 5> fire_kick(const sim::weapon::WeaponDef& weapon, const sim::state::PlayerState& ps, Random& random);

}  // namespace netplay
