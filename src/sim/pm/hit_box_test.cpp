#include "sim/pm/hit_box.h"

#include <gtest/gtest.h>

namespace sim::pm {
namespace {

constexpr std::uint8_t code(HitLocation location) { return static_cast<std::uint8_t>(location); }

TEST(HitBox, BodyPartsByHeightAndSide) {
  struct Case {
    const char* name;
    float z;      // height of a level shot along +x
    float y;      // its side offset
    int stance;
    HitLocation expected;
  };
  const Case cases[] = {
      {"head at 0.88 of standing", 61.6f, 0, 0, HitLocation::Head},
      {"torso upper at 0.87", 60.9f, 0, 0, HitLocation::TorsoUpper},
      {"torso lower", 35, 0, 0, HitLocation::TorsoLower},
      {"left upper leg", 20, 5, 0, HitLocation::LeftLegUpper},
      {"right upper leg", 20, -5, 0, HitLocation::RightLegUpper},
      {"left lower leg", 10, 5, 0, HitLocation::LeftLegLower},
      {"right lower leg", 10, -5, 0, HitLocation::RightLegLower},
      {"left foot", 2, 5, 0, HitLocation::LeftFoot},
      {"on the centre line the leg is the right one", 2, 0, 0, HitLocation::RightFoot},
      {"crouched head", 45, 0, 1, HitLocation::Head},
      {"prone head", 27, 0, 2, HitLocation::Head},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoxHit hit = ray_hits_player_box({-100, c.y, c.z}, {100, c.y, c.z}, {0, 0, 0}, 0, c.stance);
    EXPECT_EQ(hit.location, code(c.expected));
    EXPECT_FLOAT_EQ(hit.fraction, 85.0f / 200.0f);
  }
}

TEST(HitBox, YawTellsTheSides) {
  // Facing +y the player's left is -x.
  const Vec3 origin{500, 500, 100};
  const BoxHit left = ray_hits_player_box({495, 400, 110}, {495, 600, 110}, origin, 90, 0);
  const BoxHit right = ray_hits_player_box({505, 400, 110}, {505, 600, 110}, origin, 90, 0);
  EXPECT_EQ(left.location, code(HitLocation::LeftLegLower));
  EXPECT_EQ(right.location, code(HitLocation::RightLegLower));
}

TEST(HitBox, MissesAndGrazes) {
  const Vec3 origin{0, 0, 0};
  // Parallel to x, beside the box.
  EXPECT_EQ(ray_hits_player_box({-100, 20, 30}, {100, 20, 30}, origin, 0, 0).location, kHitMiss);
  // Over a crouched player's box, under a standing one's.
  EXPECT_EQ(ray_hits_player_box({-100, 0, 60}, {100, 0, 60}, origin, 0, 1).location, kHitMiss);
  // Stops short of the box.
  EXPECT_EQ(ray_hits_player_box({-100, 0, 30}, {-20, 0, 30}, origin, 0, 0).location, kHitMiss);
  // Starts past it.
  EXPECT_EQ(ray_hits_player_box({20, 0, 30}, {100, 0, 30}, origin, 0, 0).location, kHitMiss);
  // A zero-length line outside.
  EXPECT_EQ(ray_hits_player_box({40, 0, 30}, {40, 0, 30}, origin, 0, 0).location, kHitMiss);

  // Up across the top face's edge, touching only it: entry equals exit, and that still hits.
  const BoxHit graze = ray_hits_player_box({-25, 0, 60}, {-5, 0, 80}, origin, 0, 0);
  EXPECT_EQ(graze.location, code(HitLocation::Head));
  EXPECT_FLOAT_EQ(graze.fraction, 0.5f);

  // Starting inside the box enters at once.
  const BoxHit inside = ray_hits_player_box({0, 0, 40}, {100, 0, 40}, origin, 0, 0);
  EXPECT_EQ(inside.location, code(HitLocation::TorsoLower));
  EXPECT_EQ(inside.fraction, 0);
}

}  // namespace
}  // namespace sim::pm
