/*
 * Pins the spread functions from the bottom up: first the seeded disc point, then the ray that
 * scales that point to the cone's radius, then the shot parameters that supply spread, range and
 * seeds. Damage over distance, stance spread and penetration depth follow as separate pure
 * functions. Tests share no state: SpreadFixture is built anew for each of its tests, and the case
 * loops name the failing row.
 */
#include "sim/pm/spread.h"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "logging/capture.h"

namespace sim::pm {
namespace {

using weapon::WeaponClass;
using weapon::WeaponDef;

// Bit patterns are stricter than float equality: 0.0f and -0.0f compare equal as floats but differ
// here.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Points worked out by hand-checked arithmetic outside the engine; seed 0xFFFFFFFF starts the generator
// at 1, whose first draw is the generator's well-known first output 0.4159993.
TEST(SpreadPoint, MatchesRecordedPointsToTheBit) {
  struct Case {
    std::uint32_t seed;
    float x, y;
  };
  // Hexadecimal floats write the expected values exactly, so no decimal rounding can hide a
  // difference in the last bit.
  const Case cases[] = {
      {0, 0.0f, 0.0f},
      {1, 0x1.4feaa2p-2f, -0x1.2c01fep-3f},
      {2, -0x1.99819cp-1f, 0x1.fa23e8p-4f},
      {1000, -0x1.d43b22p-3f, -0x1.125550p-3f},
      {123456789, 0x1.b0a152p-6f, 0x1.cc47d0p-1f},
      {0xFFFFFFFFu, -0x1.d9c7eap-2f, 0x1.143154p-2f},
      // The most negative seed negates to itself and steps to where seed 1 does.
      {0x80000000u, 0x1.4feaa2p-2f, -0x1.2c01fep-3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    const auto [x, y] = spread_point(c.seed);
    EXPECT_EQ(bits(x), bits(c.x));
    EXPECT_EQ(bits(y), bits(c.y));
  }
}

TEST(SpreadPoint, StaysInsideTheDiscAndNeighbouringSeedsDiffer) {
  auto previous = spread_point(5000);
  for (std::uint32_t seed = 5001; seed < 7000; ++seed) {
    const auto point = spread_point(seed);
    EXPECT_LT(point.first * point.first + point.second * point.second, 1.0f) << seed;
    // Pairs differ when either coordinate does. seed_of gives successive rays successive seeds, so
    // equal neighbours would put two pellets of one shot on the same line.
    EXPECT_NE(point, previous) << seed;
    previous = point;
  }
}

// Zero angles make +x the forward axis. bullet_fire_params keeps the frame's address, so a caller
// must hold the result in a named variable.
FireFrame level_frame() { return fire_frame({10, 20, 30}, {0, 0, 0}); }

TEST(BulletDirection, ZeroSpreadRunsAlongTheForwardAxis) {
  const FireFrame frame = level_frame();
  ASSERT_EQ(frame.forward, (Vec3{1, 0, 0}));
  for (std::uint32_t seed : {1u, 77u, 0xFFFFFFFFu}) {
    // The cone's radius is tan(0) times the range, so the disc point drops out whatever the seed
    // and the comparisons can be exact.
    const BulletRay ray = bullet_direction(frame, 0, 8192, seed);
    EXPECT_EQ(ray.start, frame.origin);
    EXPECT_EQ(ray.end, add_scaled(frame.origin, 8192, frame.forward));
    EXPECT_EQ(ray.direction, frame.forward);
  }
}

TEST(BulletDirection, SameSeedSameRayInsideTheCone) {
  const FireFrame frame = fire_frame({0, 0, 60}, {-12.5f, 33, 0});
  const float spread = 4;
  const BulletRay a = bullet_direction(frame, spread, 1000, 4242);
  const BulletRay b = bullet_direction(frame, spread, 1000, 4242);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.direction, b.direction);
  EXPECT_NE(bullet_direction(frame, spread, 1000, 4243).end, a.end);

  // Rounding can lift the dot product of two unit vectors slightly above 1, where acos gives NaN;
  // fmin holds it at 1.
  const float off_axis = std::acos(std::fmin(1.0f, dot(a.direction, frame.forward))) * 180 / 3.14159265f;
  EXPECT_LE(off_axis, spread + 1e-3f);
  EXPECT_NEAR(length(a.direction), 1.0f, 1e-6f);
  // The end point is the disc point scaled by the cone's radius at the ray's range.
  const auto [x, y] = spread_point(4242);
  // For 4 degrees at range 1000 the radius is about 69.93 units. The axes are perpendicular, so
  // projecting on right and up leaves only the scaled disc coordinates.
  const float w = static_cast<float>(std::tan(4.0 * 3.14159265358979323846 / 180)) * 1000;
  EXPECT_NEAR(dot(sub(a.end, frame.origin), frame.right), x * w, 1e-3f);
  EXPECT_NEAR(dot(sub(a.end, frame.origin), frame.up), y * w, 1e-3f);
}

TEST(BulletFireParams, RayCountAndRange) {
  const FireFrame frame = level_frame();
  WeaponDef rifle;
  rifle.pellet_count = 8;  // ignored outside the spread class
  rifle.min_damage_range = 500;
  BulletFireParams shot = bullet_fire_params(rifle, frame, 2.5f, -7);
  EXPECT_EQ(shot.frame, &frame);
  EXPECT_EQ(shot.ray_count, 1u);
  EXPECT_EQ(shot.first_ray, 0u);
  EXPECT_EQ(shot.range, 8192.0f);
  EXPECT_EQ(shot.spread, 2.5f);

  WeaponDef shotgun = rifle;
  shotgun.weapon_class = WeaponClass::Spread;
  // Ray counts are unsigned 64-bit, so -3 pellets must become 0 rays; a plain conversion would
  // give a number near 2^64.
  for (const auto& [pellets, rays] : {std::pair{8, 8u}, {1, 1u}, {0, 0u}, {-3, 0u}}) {
    shotgun.pellet_count = pellets;
    shot = bullet_fire_params(shotgun, frame, 2.5f, -7);
    EXPECT_EQ(shot.ray_count, rays) << pellets;
    EXPECT_EQ(shot.range, 500.0f);
  }
  // Ray seeds wrap past the top of the unsigned range.
  shot.seed_base = -1;
  // A base of -1 converts to 0xFFFFFFFF, and ray 1 wraps to seed 0, whose disc point is the
  // centre.
  EXPECT_EQ(seed_of(shot, 0), 0xFFFFFFFFu);
  EXPECT_EQ(seed_of(shot, 1), 0u);
}

WeaponDef ranged(std::int32_t damage, std::int32_t min_damage, float near, float far) {
  WeaponDef def;
  def.damage = damage;
  def.min_damage = min_damage;
  def.full_damage_range = near;
  def.min_damage_range = far;
  return def;
}

TEST(DamageAtRange, FallsOffBetweenTheRanges) {
  struct Case {
    WeaponDef def;
    float distance, multiplier;
    std::int32_t damage;
  };
  const WeaponDef rifle = ranged(50, 30, 1000, 2000);
  // At 1500 the rifle is halfway between its ranges: 50 - 20 * 0.5 = 40, and the 1.5 multiplier
  // makes it 60. Fractions are cut, so 35 * 0.5 = 17.5 gives 17. In the last rows, values out of
  // range stop at the int32 limits and NaN becomes 0, because a plain cast of such floats is
  // undefined in C++.
  const Case cases[] = {
      {rifle, 0, 1, 50},
      {rifle, 1000, 1, 50},
      {rifle, 1500, 1, 40},
      {rifle, 1999, 1, 30},  // 30.02, truncated
      {rifle, 2000, 1, 30},
      {rifle, 1e9f, 1, 30},
      {rifle, 1500, 1.5f, 60},
      {ranged(35, 20, 100, 200), 0, 0.5f, 17},
      {ranged(50, 30, 1000, 1000), 5000, 1, 50},  // equal ranges: always full damage
      {ranged(50, 50, 0, 10), 5000, 1, 50},
      {ranged(50, 30, 0, 10), 0, 1e12f, std::numeric_limits<std::int32_t>::max()},
      {ranged(50, 30, 0, 10), 0, -1e12f, std::numeric_limits<std::int32_t>::min()},
      {ranged(50, 30, 0, 10), 0, std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.def.damage << " at " << c.distance << " x" << c.multiplier);
    EXPECT_EQ(damage_at_range(c.def, c.distance, c.multiplier), c.damage);
  }
}

struct SpreadFixture : testing::Test {
  SpreadFixture() {
    def.hip_spread_stand_min = 3;
    def.hip_spread_stand_max = 8;
    def.hip_spread_duck_min = 2;
    def.hip_spread_duck_max = 6;
    def.hip_spread_prone_min = 1;
    def.hip_spread_prone_max = 4;
    def.ads_spread = 0.5f;
  }
  // Overwrites only the view height and the scale. Aim fraction, perks and override carry over
  // from call to call until the test assigns `ps = {}`.
  float spread(float view_height, float scale) {
    ps.view_height = view_height;
    ps.aim_spread = scale;
    return aim_spread(def, ps, params);
  }
  WeaponDef def;
  state::PlayerState ps;
  MoveParams params;
};

TEST_F(SpreadFixture, StanceEndsAndScale) {
  struct Case {
    float view_height, scale, spread;
  };
  // Heights 60, 40 and 11 are the standing, crouched and prone ends. At 50, halfway, the low end
  // is (2 + 3) / 2 = 2.5. Scale 127.5 is half of 255: 3 + 0.5 * (8 - 3) = 5.5. At 80 the slope of
  // 1 degree per 20 units reaches 4.
  const Case cases[] = {
      {60, 0, 3}, {60, 255, 8}, {40, 0, 2}, {40, 255, 6}, {11, 0, 1}, {11, 255, 4},
      {50, 0, 2.5f}, {60, 127.5f, 5.5f},
      {80, 0, 4},  // beyond standing the line goes on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view_height << " " << c.scale);
    EXPECT_FLOAT_EQ(spread(c.view_height, c.scale), c.spread);
  }
}

TEST_F(SpreadFixture, AimedDownTheSightOnlyWhenFully) {
  ps.ads_fraction = 0.99f;
  EXPECT_FLOAT_EQ(spread(60, 0), 3);
  ps.ads_fraction = 1.0f;
  EXPECT_FLOAT_EQ(spread(60, 0), 0.5f);
  // Full aim replaces only the low end; the high end is still the hip's 8.
  EXPECT_FLOAT_EQ(spread(60, 255), 8);
}

TEST_F(SpreadFixture, PerkAndOverrides) {
  const float m = params.perk_weapSpreadMultiplier;
  ps.perks = 0x2;
  EXPECT_FLOAT_EQ(spread(60, 0), 3 * m);
  EXPECT_FLOAT_EQ(spread(60, 255), 8 * m);
  ps.ads_fraction = 1.0f;
  EXPECT_FLOAT_EQ(spread(60, 0), 0.5f);  // the aimed spread is not scaled by the perk

  ps = {};
  // Mode 1 puts the override in place of both ends, so neither stance nor scale matters until the
  // player aims fully.
  ps.spread_override_mode = 1;
  ps.spread_override = 3;
  EXPECT_FLOAT_EQ(spread(60, 0), 3);
  EXPECT_FLOAT_EQ(spread(11, 255), 3);
  ps.perks = 0x2;
  EXPECT_FLOAT_EQ(spread(60, 0), 3 * m);
  EXPECT_FLOAT_EQ(spread(60, 255), 3 * m);
  ps.perks = 0;
  ps.ads_fraction = 1.0f;
  EXPECT_FLOAT_EQ(spread(60, 0), 0.5f);
  EXPECT_FLOAT_EQ(spread(60, 255), 3);

  ps = {};
  ps.spread_override_mode = 2;
  ps.spread_override = 20;
  // Mode 2 replaces the high end alone, so scale 0 still gives the stance's own 3.
  EXPECT_FLOAT_EQ(spread(60, 0), 3);
  EXPECT_FLOAT_EQ(spread(60, 255), 20);
}

TEST(PenetrationTable, ReadsKnownPairsOnly) {
  const PenetrationTable table =
      parse_penetration_table("  \\small_wood\\2\\medium_wood\\4\\large_metal\\bad\\huge_wood\\9\n");
  PenetrationTable expected;
  expected.depth[1][21] = 2;
  expected.depth[2][21] = 4;
  EXPECT_EQ(table.depth, expected.depth);

  struct Case {
    std::string_view text;
    int row, column;
    float depth;
  };
  const Case cases[] = {
      {"small_wood\\2", 0, 0, 0},  // nothing before the first backslash counts
      {"header\\large_paintedmetal\\ 1.5e1 ", 3, 28, 15},
      {"\\small_bark\\1\\small_bark\\7", 1, 1, 7},  // the later pair wins
      {"\\medium_default\\inf", 2, 0, std::numeric_limits<float>::infinity()},
      {"\\Small_wood\\3", 0, 0, 0},  // sizes compare with case
      {"\\small_Wood\\3", 0, 0, 0},
      {"\\small_wood", 0, 0, 0},  // a key without its value
      {"\\small_wood\\3x", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PenetrationTable want;
    // Rows that expect nothing name cell 0, 0 with depth 0, which leaves the all-0 table; a stray
    // write to another cell then fails the comparison.
    want.depth[c.row][c.column] = c.depth;
    EXPECT_EQ(parse_penetration_table(c.text).depth, want.depth);
  }
}

TEST(PenetrationTable, MissingOrEmptyFileWarnsOnceAndFallsBack) {
  struct Case {
    std::optional<std::string_view> file;
    std::optional<std::string_view> reason;
  };
  const Case cases[] = {
      {std::nullopt, "missing"},
      {"", "no depth read"},
      {"garbage\\huge_wood\\9", "no depth read"},
      {"\\small_wood\\2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("(missing)"));
    auto [table, events] = logging::capture_events([&] { return penetration_table_from_file(c.file); });
    if (!c.reason) {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(table.depth[1][21], 2);
      continue;
    }
    EXPECT_EQ(table.depth, PenetrationTable{}.depth);
    // ASSERT, because the lines below index events[0].
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Warn);
    EXPECT_EQ(events[0].target, "sim::pm::spread");
    EXPECT_EQ(events[0].field("file"), "info/bullet_penetration_mp");
    EXPECT_EQ(events[0].field("reason"), c.reason);
  }
}

TEST(PenetrationTable, DepthBySurfaceAndPerk) {
  PenetrationTable table;
  // Row 0 and column 0 are filled too, so the zeros expected at the end must come from the surface
  // check and not from an empty cell.
  for (auto& row : table.depth) row.fill(5);
  WeaponDef def;
  def.penetrate_type = weapon::PenetrateType::Type2;
  const MoveParams params;
  EXPECT_EQ(penetration_depth(table, def, 21, 0, params), 5);
  EXPECT_EQ(penetration_depth(table, def, 28, 0x20, params), 5 * params.perk_bulletPenetrationMultiplier);
  // Surface 0 gives 0 although its cell holds 5, and 29 is the first number past the named
  // surfaces.
  for (std::int32_t surface : {0, 29, -1, 1000}) EXPECT_EQ(penetration_depth(table, def, surface, 0x20, params), 0);
}

}  // namespace
}  // namespace sim::pm
