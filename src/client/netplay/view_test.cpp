/*
 * Checks the view effects as plain calculations: landing events to a dip, the dip over time, the
 * bob and the floor under the eye, and the random kick of a shot. apply_landing_events() stores a
 * dip that later view_bob() calls read at chosen times, so one LandingDip carries the state. The
 * kick tests compare generators that start from the same seed, which shows that the numbers are
 * drawn in the same order and amount.
 */
#include "client/netplay/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sim/weapon/kick.h"
#include "sim/weapon/table.h"
#include "testkit/weapon/weapon_records.h"

namespace netplay {
namespace {

using sim::state::PlayerState;

PlayerState moving_player(float speed) {
  PlayerState ps;
  ps.velocity[0] = speed;
  ps.bob_cycle = 40;
  return ps;
}

// ViewInput holds references to the player and parameters and a span of the events, so they must
// outlive it. Passing a temporary player works here where view_bob() is called within the same
// full expression.
ViewInput input_of(const PlayerState& ps, const sim::pm::MoveParams& params, std::int32_t time,
                   std::span<const net::view::PlayerEvent> events = {}) {
  return ViewInput{.events = events, .base_pitch = 0, .base_yaw = 0, .player = ps, .params = params, .time = time,
                   .step_offset = 0, .weapon_view = std::nullopt};
}

TEST(NetplayView, LandingDips) {
  const sim::pm::MoveParams params;  // fall damage from 128 to 300
  struct Case {
    std::uint8_t code;
    std::uint8_t parm;
    std::optional<float> dip;
  };
  // The codes lie at the edges of two groups, with neighbours that give no dip. From 78 to 105 the
  // parameter is the dip itself; at 107 and 134 it places the fall between the two heights, 0
  // being the lower one. The 116 below is 128 - 12.
  const Case cases[] = {
      {77, 50, std::nullopt},  {78, 6, 6.0f},  {105, 9, 9.0f},  {106, 50, std::nullopt},
      {107, 100, 24.0f},       // a fall of 300 would dip 49: capped
      {107, 0, 21.0f},         // 128: (116 / 26) * 4 + 4 = 21.8, truncated
      {134, 0, 21.0f},         {135, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(landing_dip(c.code, c.parm, params), c.dip);
  }
  // With both heights at 12 the parameter no longer matters, and the fall sits exactly on the
  // limit, which must not dip. A NaN height must give none as well.
  sim::pm::MoveParams low = params;
  low.bg_fallDamageMinHeight = 12;
  low.bg_fallDamageMaxHeight = 12;
  EXPECT_EQ(landing_dip(107, 100, low), std::nullopt) << "a fall of 12 does not dip";
  low.bg_fallDamageMinHeight = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(landing_dip(107, 100, low), std::nullopt);
}

TEST(NetplayView, ADipRampsInAndOut) {
  const sim::pm::MoveParams params;
  const PlayerState ps = moving_player(0);
  LandingDip dip;
  const std::vector<net::view::PlayerEvent> events{{78, 30}, {80, 8}};  // the later landing wins
  apply_landing_events(dip, input_of(ps, params, 1000, events));
  EXPECT_EQ(dip.landings, 2u);
  EXPECT_EQ(dip.amount, -8);
  struct Case {
    std::int32_t time;
    float value;
  };
  // The dip grows evenly for 150 ms and fades over the next 300: half of 8 is reached at 1075 on
  // the way in and at 1300 on the way out.
  for (const Case c : {Case{1000, 0}, Case{1075, -4}, Case{1150, -8}, Case{1300, -4}, Case{1450, 0}}) {
    SCOPED_TRACE(c.time);
    EXPECT_FLOAT_EQ(view_bob(dip, input_of(ps, params, c.time)).landing_dip, c.value);
  }
}

TEST(NetplayView, BobNeedsSpeedAndRoom) {
  sim::pm::MoveParams params;
  const ViewOffset still = view_bob({}, input_of(moving_player(0), params, 1000));
  EXPECT_EQ(still.eye, (Vec3{0, 0, 0}));
  EXPECT_EQ(still.bob, 0.0f);
  const PlayerState running = moving_player(200);
  const ViewOffset bobbing = view_bob({}, input_of(running, params, 1000));
  EXPECT_NE(bobbing.eye, (Vec3{0, 0, 0}));
  // Without lean, dips or a step the eye's move is the bob alone.
  EXPECT_NEAR(bobbing.bob, std::hypot(bobbing.eye[0], bobbing.eye[1], bobbing.eye[2]), 1e-4f);
  params.bg_bobMax = 0;
  EXPECT_EQ(view_bob({}, input_of(running, params, 1000)).eye, (Vec3{0, 0, 0}));

  PlayerState mounted = running;
  // One bit of kViewLockFlags is enough to hold the view still.
  mounted.player_flags = 0x100;
  EXPECT_EQ(view_bob({}, input_of(mounted, sim::pm::MoveParams{}, 1000)), ViewOffset{});
  PlayerState dead = running;
  dead.move_type = 7;
  EXPECT_EQ(view_bob({}, input_of(dead, sim::pm::MoveParams{}, 1000)), ViewOffset{});
}

TEST(NetplayView, EyeStaysEightAboveTheOrigin) {
  const sim::pm::MoveParams params;
  PlayerState prone = moving_player(0);
  prone.view_height = 11;
  LandingDip dip{.landings = 1, .active = true, .start_time = 1000, .amount = -24};
  ViewInput input = input_of(prone, params, 1150);
  input.step_offset = 16;
  const ViewOffset v = view_bob(dip, input);
  // The full dip of 24 and the step of 16 would put the eye 40 lower. With a view height of 11 it
  // may drop just 3, so the offset stops at -3, while the step is still reported whole.
  EXPECT_FLOAT_EQ(v.eye[2], 8 - 11.0f);
  EXPECT_EQ(v.step, -16);

  PlayerState leaning = moving_player(0);
  leaning.lean = -0.5f;
  EXPECT_LT(view_bob({}, input_of(leaning, params, 1000)).lean_distance, 0);
}

TEST(NetplayKick, OneRandomStateOneKickSequence) {
  const auto zone = std::vector{testkit::rifle().view_kick({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                                           50.0f, 200.0f).shared()};
  const auto table = *sim::weapon::weapon_table::build_from_list(zone);
  const sim::weapon::WeaponDef& rifle = table.def(1);
  PlayerState ps;
  ps.ads_fraction = 1;
  ps.kick_scale_switch = 1;

  Random a = Random::seeded(kFirstSeed);
  Random b = Random::seeded(kFirstSeed);
  for (int shot = 0; shot < 8; ++shot) {
    // The numbers are drawn from a copy, so a is still at the start of the shot when fire_kick()
    // uses it.
    Random copy = a;
    const auto numbers = kick_numbers(copy);
    sim::weapon::KickRandom r{.values = numbers, .count = 4, .position = 0};
    const auto expected = sim::weapon::view_kick(rifle, ps.ads_fraction, ps.kick_scale_switch, r);
    EXPECT_EQ(fire_kick(rifle, ps, a), expected) << "the server's kick of the same numbers";
    EXPECT_EQ(fire_kick(rifle, ps, b), expected);
    EXPECT_EQ(a.state, copy.state) << "four steps a shot";
    for (float n : numbers) EXPECT_TRUE(n >= 0 && n < 1);
  }

  // The scale switch: off gives the plain ranges, on scales them by the aimed percentage.
  Random r1 = Random::seeded(7), r2 = Random::seeded(7);
  PlayerState off = ps;
  off.kick_scale_switch = 0;
  const auto plain = fire_kick(rifle, off, r1);
  const auto scaled = fire_kick(rifle, ps, r2);
  // The factor comes from the 50 given to the rifle as a percentage, at an aim fraction of 1. Both
  // generators start from seed 7, so the switch is the one difference.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(scaled[i], plain[i] * 0.5f);
}

}  // namespace
}  // namespace netplay
