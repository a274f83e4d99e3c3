// The autoplay driver: with `--autoplay` the client plays by itself. Each frame it watches whether the
// player is stuck and probes for the freer side when it is, looks for enemy players, walks toward the
// nearest along the navigation graph while none is in sight, aims at and fires at one in sight, and keeps
// one track sample a second for the statistics. Its time is the sum of the frame times it was given, never
// a clock reading, so the same frames replay the same run.
//
//   AutoplayFrame in{.dt = dt, .origin = predicted, .eye = eye, .view_yaw = yaw, .view_pitch = pitch,
//                    .entities = lerped, .team = team, .can_act = can_act, .buttons = input.buttons};
//   GameInput moves = netplay::drive_autoplay(state, nav, world, in, netplay.play.autoplay_stats);
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "client/netplay/autoplay/autoplay.h"
#include "client/netplay/frame.h"
#include "net/entity_state.h"
#include "sim/world.h"

namespace netplay {

inline constexpr std::uint32_t kAutoplayFire = 0x1;
inline constexpr std::uint32_t kAutoplayHop = 0x10;
inline constexpr std::uint32_t kAutoplayLook = 0x80;

// What the driver sees of one frame.
struct AutoplayFrame {
  float dt = 0;                 // seconds
  Vec3 origin{};                // the predicted origin of the last prediction
  std::optional<Vec3> eye = std::nullopt;  // the last eye position; none: the origin raised by 60
  float view_yaw = 0;           // degrees
  float view_pitch = 0;
  std::span<const net::EntityState> entities = {};  // interpolated at the render time, the player's own left out
  std::uint8_t team = 0;        // flag bits 0 and 1 of the player's own entity, 0 when absent
  bool can_act = false;         // a snapshot is held, it follows nobody and the movement type is 0, 1 or 6
  bool effect_demo = false;     // an effect demonstration is set: the driver does nothing
  std::uint32_t buttons = 0;    // the frame driver's own
};

// The frame's input in place of the frame driver's: no command texts, no strafing, the turns counted as
// turning-key parts, the driver's buttons or'ed with the frame driver's. All zero while an effect demo is
// set. `nav` may be none: the driver then only probes, aims and looks around.
GameInput drive_autoplay(AutoplayState& state, AutoplayNav* nav, const sim::world::World& world,
                         const AutoplayFrame& frame, AutoplayStats& stats);

// The driver on the netplay's own state: the predicted origin, the last eye, the view angles, the entities
// interpolated at the render time, the player's team and whether it can act, the effect demo; what the
// frame services' `autoplay` answers. The frame driver's input unchanged without an autoplay state.
GameInput autoplay_input(Netplay& netplay, float dt, const GameInput& input, std::int32_t server_time);

}  // namespace netplay
