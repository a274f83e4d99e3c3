// The player's simple hit box: where a line enters a player's stance box and which body part it strikes
// there, for shots tested against the box rather than the posed model.
//
//   const sim::pm::BoxHit hit = sim::pm::ray_hits_player_box(start, end, origin, yaw, stance);
//   if (hit.location != sim::pm::kHitMiss) ...
#pragma once

#include <cstdint>

#include "sim/cm/vec3.h"

namespace sim::pm {

// The body-part codes shared with damage.
enum class HitLocation : std::uint8_t {
  None = 0,
  Helmet = 1,
  Head = 2,
  Neck = 3,
  TorsoUpper = 4,
  TorsoLower = 5,
  RightArmUpper = 6,
  LeftArmUpper = 7,
  RightArmLower = 8,
  LeftArmLower = 9,
  RightHand = 10,
  LeftHand = 11,
  RightLegUpper = 12,
  LeftLegUpper = 13,
  RightLegLower = 14,
  LeftLegLower = 15,
  RightFoot = 16,
  LeftFoot = 17,
  Gun = 18,
};

// The location code of a line that misses the box.
inline constexpr std::uint8_t kHitMiss = 255;

struct BoxHit {
  std::uint8_t location = kHitMiss;  // a HitLocation code or kHitMiss
  float fraction = 1;                // where along the line it enters the box; 1 on a miss
};

// The box is 30 units square about the origin and as tall as the stance (0 standing, 1 crouched, 2 prone)
// makes it; the yaw tells the left leg from the right.
BoxHit ray_hits_player_box(const Vec3& start, const Vec3& end, const Vec3& box_origin, float yaw_degrees,
                           int stance_index);

}  // namespace sim::pm
