/*
 * Checks the player's speed and eye position, then where a turret's tags and its user end up. The
 * eye tests start from a standing player and change one influence at a time: speed, stance, bob
 * phase, lean. The turret tests pose a three-bone rig, clamp the view to the arcs and drop the
 * result onto a flat floor, so each expected position follows from a few additions and one
 * rotation.
 */
#include "sim/skel/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/skel/rig.h"
#include "sim/skel/test_skel.h"
#include "sim/skel/test_expect.h"

namespace sim::skel {
namespace {

using test::expect_vec;

using W = testkit::ZoneWriter;

state::PlayerState standing_at(Vec3 origin) {
  state::PlayerState ps;
  for (int i = 0; i < 3; ++i) ps.origin[i] = origin[i];
  ps.view_height_target = 60;
  ps.view_height = 60;
  return ps;
}

// The vertical amplitudes differ from stance to stance, so the lift shows which row was used. At
// speed 200 they give 100, 20, 2 and 10; only the standing one exceeds the maximum of 30.
constexpr BobTable kBob{{0.1f, 0.5f}, {0.1f, 0.1f}, {0.1f, 0.01f}, {0.1f, 0.05f}, 30};

// On the flat the falling speed of -50 is ignored and 3 and -4 give 5. On the ladder the grace
// period ends at exactly 500 ms, and the climbing speed keeps its sign.
TEST(XySpeed, FlatOrClimbing) {
  state::PlayerState ps;
  ps.velocity[0] = 3, ps.velocity[1] = -4, ps.velocity[2] = -50;
  EXPECT_EQ(xy_speed(ps, 0), 5);
  ps.move_flags = kMoveFlagLadder;
  ps.jump_time = 1000;
  EXPECT_EQ(xy_speed(ps, 1200), 0);  // jumped 200 ms ago
  EXPECT_EQ(xy_speed(ps, 1500), -50);
}

// With no velocity both bob amplitudes are 0, so neither the cycle nor the view angles may move
// the eye, and the comparison can be exact.
TEST(ViewOrigin, StillPlayerLooksFromOriginPlusEyeHeight) {
  state::PlayerState ps = standing_at({10, 20, 30});
  ps.bob_cycle = 77;
  ps.view_angles[0] = 20, ps.view_angles[1] = 135;
  EXPECT_EQ(view_origin(ps, 5000, kBob), (Vec3{10, 20, 90}));
  // A crouched eye never sinks below 8 units over the origin.
  ps.view_height = 2;
  // 30 + 2 = 32 lies below the minimum of 30 + 8, so 38 is returned.
  EXPECT_EQ(view_origin(ps, 5000, kBob), (Vec3{10, 20, 38}));
}

TEST(ViewOrigin, BobAmplitudeOfTheStance) {
  // At bob cycle 0 the sideways sway is 0 and the lift is 0.15 of the capped vertical amplitude × speed.
  struct Case {
    const char* what;
    std::int32_t view_height_target;
    std::uint32_t flags;
    float max;
    float lift;
  };
  const Case cases[] = {
      {"standing, capped at the maximum", 60, 0, 30, 4.5f},
      {"ducked", 40, 0, 30, 3},
      {"prone", 11, 0, 30, 0.3f},
      {"sprinting", 60, kMoveFlagSprinting, 30, 1.5f},
      {"prone beats sprinting", 11, kMoveFlagSprinting, 30, 0.3f},
      {"a maximum that is not a number caps nothing", 60, 0, std::numeric_limits<float>::quiet_NaN(), 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state::PlayerState ps = standing_at({0, 0, 0});
    ps.view_height_target = c.view_height_target;
    ps.move_flags = c.flags;
    ps.velocity[0] = 200;
    BobTable bob = kBob;
    bob.max = c.max;
    expect_vec(view_origin(ps, 0, bob), {0, 0, 60 + c.lift}, 1e-3f);
  }
  // A quarter into the cycle the eye sways along the right axis.
  state::PlayerState ps = standing_at({0, 0, 0});
  ps.velocity[0] = 100;
  // 64 / 255 of a turn is about 90.4 degrees, slightly past the peak, which the tolerance absorbs.
  ps.bob_cycle = 64;
  const Vec3 eye = view_origin(ps, 0, kBob);
  EXPECT_NEAR(eye[1], -10, 0.01f);  // right is -y at yaw 0; sin c is about 1; 0.1 × 100
}

TEST(ViewOrigin, FullLeftLeanMovesTwentyUnitsLeft) {
  state::PlayerState ps = standing_at({0, 0, 0});
  ps.lean = -1;
  const float c = std::cos(16 * static_cast<float>(kPi) / 180), s = std::sin(16 * static_cast<float>(kPi) / 180);
  expect_vec(view_origin(ps, 0, kBob), {0, 20 * c, 60 - 20 * s});
  ps.view_angles[1] = 90;
  expect_vec(view_origin(ps, 0, kBob), {-20 * c, 0, 60 - 20 * s});
}

// A turret: its aim tag 40 units up, the player's tag 30 units behind the aim tag.
Rig turret_rig(bool with_player_tag = true) {
  // Both tags name the bone just before them as parent, so the player's tag hangs from the aim tag
  // and turns with it. Without the player's tag the geometry stays the same and just the name
  // differs.
  const auto model = test::load_model("turret", {{}, {.parent = 1, .trans = {0, 0, 40, 0}},
                                                 {.parent = 1, .trans = {-30, 0, 0, 0}}});
  return *rig::build(std::vector{
      RigPart{model, {"tag_origin", "tag_aim", with_player_tag ? "tag_player" : "tag_seat"}, {}}});
}

// An aim yaw of 90 turns the seat's offset (-30, 0) into (0, -30), and the entity's origin adds 10
// in x. With the entity turned 90 as well the offset becomes (30, 0), giving x = 40. The
// upper-case name must find the lower-case tag, and an absent tag gives no position.
TEST(TagPosition, AimTagsSteeredThenPlacedByTheEntity) {
  const Rig rig = turret_rig();
  expect_vec(*rig::tag_position(rig, {0, 90, 0}, "TAG_PLAYER", {10, 0, 0}, {0, 0, 0}), {10, -30, 40});
  expect_vec(*rig::tag_position(rig, {0, 90, 0}, "tag_player", {10, 0, 0}, {0, 90, 0}), {40, 0, 40});
  expect_vec(*rig::tag_position(rig, {0, 0, 0}, "tag_aim", {0, 0, 0}, {0, 0, 0}), {0, 0, 40});
  EXPECT_FALSE(rig::tag_position(rig, {}, "tag_flash", {}, {}).has_value());
}

class Floor final : public cm::TraceWorld {
 public:
  cm::Trace trace_box(const Vec3& start, const Vec3& end, const Vec3&, const Vec3&, std::uint16_t,
                      std::int32_t) const override {
    cm::Trace trace;
    if (start[2] >= 0 && end[2] < 0) trace.fraction = start[2] / (start[2] - end[2]);
    return trace;
  }
  std::int32_t point_contents(const Vec3&, std::uint16_t, std::int32_t) const override { return 0; }
};

TEST(TurretPlayerPosition, ClampedIntoTheArcsAndDropped) {
  const Rig rig = turret_rig();
  const Floor floor;
  // Each horizontal coordinate of the 30-unit seat offset when turned by 45 degrees, about 21.2.
  const float d = 30 * std::sqrt(0.5f);
  struct Case {
    const char* what;
    Vec3 origin;
    Angles centre, view, reference;
    std::array<float, 2> half_widths;
    Vec3 want;
  };
  // The seat is 40 above the turret's origin: from -10 it is at 30 and reaches the floor, from 100
  // it is at 140, too high, and drops by 12 to 128. In the wrapped case the clamped offset of 25
  // added to the centre's 10 gives the yaw of 35. Negative half-widths act as 0, which holds the
  // yaw at the centre.
  const Case cases[] = {
      {"the view yaw clamps to the arc; the floor is within reach", {0, 0, -10}, {0, 0, 0}, {0, 90, 0}, {0, 0, 0},
       {10, 45}, {-d, -d, 0}},
      {"out of the floor's reach: the fallback drop", {0, 0, 100}, {0, 0, 0}, {0, 90, 0}, {0, 0, 0}, {10, 45},
       {-d, -d, 128}},
      // The window is -20 ± 45 around the centre at yaw 10: the view's offset of 90 clamps to 25.
      {"arcs around the reference, wrapped", {0, 0, -10}, {0, 10, 0}, {0, 100, 0}, {0, 350, 0}, {10, 45},
       {-30 * std::cos(35 * static_cast<float>(kPi) / 180), -30 * std::sin(35 * static_cast<float>(kPi) / 180), 0}},
      {"negative arcs are no arcs", {0, 0, -10}, {0, 0, 0}, {0, 90, 0}, {0, 0, 0}, {-5, -5}, {-30, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const rig::Turret turret{&rig, c.origin, c.centre};
    const auto at = rig::turret_player_position(turret, floor, c.view, c.reference, c.half_widths, 12, 3);
    ASSERT_TRUE(at.has_value());
    expect_vec(*at, c.want);
  }
  const Rig seatless = turret_rig(false);
  EXPECT_FALSE(rig::turret_player_position({&seatless, {}, {}}, floor, {}, {}, {10, 10}, 12, 3).has_value());
}

}  // namespace
}  // namespace sim::skel
