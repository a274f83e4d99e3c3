/*
 * Checks the animation numbers at three levels: which numbers a given state yields, which
 * entity-state byte each number lands in, and whether a client fed with them follows the server.
 * The first test builds states by hand, so it does not depend on the state machine's choices. The
 * last runs two state machines side by side through firing, reloading, landing and death; its
 * frames build on each other, so their order matters.
 */
#include "sim/playeranim/numbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace sim::playeranim {
namespace {

using enum AnimId;

constexpr float kDt = 0.05f;

PlayerAnimState legs(AnimId anim, std::uint8_t mode) {
  PlayerAnimState st;
  st.legs = anim;
  st.legs_mode = mode;
  return st;
}
PlayerAnimState overlay(AnimId anim, std::uint32_t kind, float limit = 0) {
  PlayerAnimState st;
  st.overlay = anim;
  st.overlay_kind = kind;
  st.overlay_limit = limit;
  return st;
}

TEST(AnimNumbersInStates, WhatTheStatePlaysBecomesItsNumbers) {
  constexpr std::uint8_t kOneShot = PlayerAnimState::kLegsOneShot, kMantle = PlayerAnimState::kLegsMantle,
                         kFree = PlayerAnimState::kLegsFree;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    PlayerAnimState state;
    std::uint8_t legs_number, torso_number, torso_limit;
  };
  // The limits trace the conversion to hundredths: 0.15 s gives 15, 0.3 s gives 30, and 9 s would
  // give 900 but stops at 255. The rifle shot has a limit of 0.4 s in its state yet sends 0,
  // because its kind is kOnce.
  const Case cases[] = {
      {"fresh", PlayerAnimState{}, 0, 0, 0},
      {"take-off", legs(pb_runjump_takeoff, kOneShot), 1, 0, 0},
      {"mantle", legs(player_mantle_over_low, kMantle), 18, 0, 0},
      {"first standing death", legs(pb_stand_death_neckdeath, kOneShot), 19, 0, 0},
      {"last-stand death", legs(pb_laststand_death, kOneShot), 41, 0, 0},
      {"freed legs keep their name but send none", legs(pb_runjump_land, kFree), 0, 0, 0},
      {"a body name outside the table", legs(pb_climbup, kOneShot), 0, 0, 0},
      {"still throw", overlay(pb_crouch_grenade_throw, TorsoChoice::kOnce), 0, 1, 0},
      {"rifle shot", overlay(pt_stand_shoot, TorsoChoice::kOnce, 0.4f), 0, 26, 0},
      {"last flinch", overlay(pt_flinch_right, TorsoChoice::kOnce), 0, 64, 0},
      {"mg burst", overlay(pt_stand_shoot_auto_ads, TorsoChoice::kLimited, 0.15f), 0, 11, 15},
      {"melee swing", overlay(pt_melee_right2left, TorsoChoice::kLimited, 0.3f), 0, 34, 30},
      {"limit past a byte", overlay(pt_stand_shoot, TorsoChoice::kLimited, 9.0f), 0, 26, 255},
      {"NaN limit", overlay(pt_stand_shoot, TorsoChoice::kLimited, kNaN), 0, 26, 0},
      {"negative limit", overlay(pt_stand_shoot, TorsoChoice::kLimited, -1.0f), 0, 26, 0},
      {"ended overlay keeps its name but sends none", overlay(pt_stand_shoot, TorsoChoice::kNone, 0.15f), 0, 0, 0},
      {"an overlay name outside the table", overlay(pb_stand_alert, TorsoChoice::kOnce), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerAnimState st = c.state;
    // Two different counter values show that each toggle comes from its own counter, and that a
    // state playing nothing still sends both.
    st.legs_counter = 7;
    st.overlay_counter = 200;
    const AnimNumbers n = anim_numbers(st);
    EXPECT_EQ(n.legs_number, c.legs_number);
    EXPECT_EQ(n.torso_number, c.torso_number);
    EXPECT_EQ(n.torso_limit, c.torso_limit);
    EXPECT_EQ(n.legs_toggle, 7) << "the toggles are the counters, whatever plays";
    EXPECT_EQ(n.torso_toggle, 200);
  }
}

// Written by hand so that the writer and the reader cannot share a mistake about where a number sits.
TEST(AnimNumbersInStates, TravelInTheFiveAnimationBytes) {
  // The five values all differ, so two swapped fields would show up.
  const AnimNumbers numbers{.legs_number = 19, .legs_toggle = 3, .torso_number = 11, .torso_limit = 15,
                            .torso_toggle = 250};
  net::EntityState state = net::snapshot::new_entity_state(5);
  write_anim_numbers(numbers, state);
  EXPECT_EQ(state.legs_anim, 19);
  EXPECT_EQ(state.legs_anim_percent, 15);
  EXPECT_EQ(state.legs_anim_aux, 3);
  EXPECT_EQ(state.torso_anim, 11);
  EXPECT_EQ(state.torso_anim_aux, 250);
  EXPECT_EQ(read_anim_numbers(state), numbers);
}

// The client's copy of a player, fed only with the numbers, plays what the server's state plays: each new
// overlay and one-shot once, an mg burst for its limit, and the death.
TEST(AnimNumbersInStates, AClientCopyFollowsTheServersState) {
  AnimInput in;
  in.weapon_anim_type = 5;
  in.weapon_class = kClassMg;
  in.weapon = 3;
  PlayerAnimState server;
  PlayerAnimState client;
  // The server steps first, because the numbers are taken from its state after the update. The
  // client gets the same input with the number fields filled in, which switch its legs and overlay
  // to the numbered paths.
  const auto frame = [&](const AnimInput& input) {
    update_event_anims(server, empty_source(), kDt, input);
    AnimInput received = input;
    apply_anim_numbers(anim_numbers(server), received);
    update_event_anims(client, empty_source(), kDt, received);
  };
  // This frame prepares both sides: the server starts no overlay from a state that is not yet
  // initialized, and the client just records the first torso toggle it sees.
  frame(in);
  EXPECT_EQ(client.overlay_kind, TorsoChoice::kNone);

  AnimInput firing = in;
  firing.weapon_state = 5;
  frame(firing);
  ASSERT_EQ(server.overlay, pt_stand_shoot_auto);
  EXPECT_EQ(client.overlay, pt_stand_shoot_auto);
  EXPECT_EQ(client.overlay_kind, TorsoChoice::kLimited);
  // The limit travels as 15 and comes back as 15 * 0.01.
  EXPECT_FLOAT_EQ(client.overlay_limit, 0.15f);
  // The overlay step runs after the clocks have advanced, so a new overlay is still at 0 on its
  // first frame.
  EXPECT_EQ(client.overlay_time, 0.0f);
  frame(firing);
  EXPECT_FLOAT_EQ(client.overlay_time, kDt) << "an unchanged toggle does not restart the overlay";

  AnimInput reloading = in;
  reloading.weapon_state = 7;
  frame(reloading);
  ASSERT_EQ(server.overlay, pt_reload_stand_rifle);
  EXPECT_EQ(client.overlay, pt_reload_stand_rifle);
  EXPECT_EQ(client.overlay_kind, TorsoChoice::kOnce);

  AnimInput landing = in;
  landing.events[0] = 77;
  // With a sequence of 1 the newest event sits at (1 - 1) % 4 = 0, the slot filled above.
  landing.event_sequence = 1;
  frame(landing);
  ASSERT_EQ(server.legs, pb_standjump_land);
  EXPECT_EQ(client.legs, pb_standjump_land);
  EXPECT_EQ(client.legs_mode, PlayerAnimState::kLegsOneShot);
  // The landing lasts 0.15 s and loses 0.05 s a frame, so by the third frame less than 0.05 s is
  // left and the server frees the legs. The client learns of it from a changed toggle that comes
  // with number 0.
  for (int i = 0; i < 3; ++i) frame(landing);
  ASSERT_EQ(server.legs_mode, PlayerAnimState::kLegsFree);
  EXPECT_EQ(client.legs_mode, PlayerAnimState::kLegsFree);

  AnimInput dead = landing;
  // The server starts the death as a new one-shot, so its toggle changes and number 19 reaches the
  // client. The client drops any overlay by itself as soon as the input is dead.
  dead.dead = true;
  frame(dead);
  ASSERT_EQ(server.legs, pb_stand_death_neckdeath);
  EXPECT_EQ(client.legs, pb_stand_death_neckdeath);
  EXPECT_EQ(client.overlay_kind, TorsoChoice::kNone);
}

}  // namespace
}  // namespace sim::playeranim
