// The body animations of the synthetic install's players, our own: every "pb_" name of the player
// vocabulary lasts a second (kBodyAnimFrames at kBodyAnimRate), holds the body at its stance's height, and
// moves the limbs as its name says: the legs swing in turn while walking, running, sprinting or crawling
// (further the faster), the back bends over and the body sinks in a death, and a standing or crouched
// body breathes with a slight sway of its back.
//
//   testkit::add_body_animations(common);   // main_job_install() does it
#pragma once

#include <cstdint>
#include <string_view>

#include "testkit/install/synthetic_install.h"

namespace testkit {

inline constexpr std::uint16_t kBodyAnimFrames = 30;
inline constexpr float kBodyAnimRate = 30;

// How one animation moves the limbs.
struct BodyMotion {
  float leg_swing_degrees = 0;  // each leg's swing either way about the hip, in turn
  float back_bend_degrees = 0;  // the back's forward bend at the last frame
  float sway_degrees = 0;       // the upper back's sway either way
};
BodyMotion body_motion(std::string_view anim);

// Every "pb_" animation of the vocabulary into the zone, over the stock body's bones.
void add_body_animations(ZoneBuilder& zone);

}  // namespace testkit
