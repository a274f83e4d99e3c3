// What the view aims at, once a frame: the melee targets (enemy players and movable brush models on the
// screen and in sight of the eye), the melee step that asks for a lunge and turns the view during a swing,
// and the depth of field the scene renderer takes, from the script's values or from the aim.
//
//   const auto targets = netplay::melee_targets(netplay, t, client, eye, origin, pitch, yaw);
//   const netplay::MeleeStep step = netplay::melee_step(netplay, query);     // the frame's melee services
//   view.dof = netplay::depth_of_field(netplay, eye_context);                 // the frame's "dof" phase
#pragma once

#include <cstdint>
#include <vector>

#include "client/netplay/frame.h"
#include "client/netplay/melee.h"
#include "client/netplay/netplay.h"

namespace netplay {

inline constexpr std::int32_t kMeleeTargetDelayMs = 100;

// Empty before the game state and the first snapshot. The entities are those interpolated 100 ms before the
// server time, the local player's own left out; the survivors keep the sorted order.
std::vector<automelee::MeleeTarget> melee_targets(const Netplay& netplay, std::int32_t server_time,
                                                  std::uint16_t client, const Vec3& eye, const Vec3& player_origin,
                                                  float pitch, float yaw);

// The charge (while the button is held and allowed) and the view's turn, the lock kept in the frame state.
MeleeStep melee_step(Netplay& netplay, const MeleeQuery& query);

// The script's `setdepthoffield` values while any of its four distances is set, else the aim's, eased in
// the netplay's kept record; the first two values are the script's view-model range.
DepthOfField depth_of_field(Netplay& netplay, const EyeContext& eye);

}  // namespace netplay
