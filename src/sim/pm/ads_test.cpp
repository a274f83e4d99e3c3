/*
 * Checks when the sight comes up and how its blend moves, by running the two aiming phases
 * directly on a prepared context rather than through a whole move. Each simulated step saves the
 * last command, advances the clock by 50 ms, decides the aiming flag and then moves the fraction,
 * in that order. State carries over between steps, so holds, releases and delays are built up by
 * repeated presses.
 */
#include <gtest/gtest.h>

#include "sim/pm/move.h"
#include "sim/pm/phases.h"
#include "testkit/pm/move_harness.h"

namespace sim::pm {
namespace {

using testkit::move_cmd;
using testkit::MoveHarness;

constexpr std::uint32_t kHoldBreath = 0x2000;

// `harness` must stay declared ahead of `context`: members are built in declaration order, and the
// context is made from the harness's player and params.
struct Aim {
  MoveHarness harness;
  MoveContext context;
  StepFrame frame;

  explicit Aim(const MoveParams& params = {})
      : harness(testkit::box_room(), params), context(new_move(harness.player_at({0, 0, 0}), harness.params)) {
    context.weapon_move.ads_capable = true;
    context.weapon_move.clip_rounds = 10;
    frame.msec = 50;
    frame.frame_time = 0.05f;
  }
  void press(std::uint32_t buttons, std::int8_t forward = 0) {
    // The old command is saved before the new one replaces it, since the prone rule tells a held
    // button from a fresh press by comparing the two.
    context.old_cmd = context.cmd;
    context.player_state.command_time += frame.msec;
    context.cmd = move_cmd(context.player_state.command_time, forward, 0, buttons);
    update_ads(context, frame);
    update_ads_fraction(context, frame);
  }
  bool aiming() const { return (context.player_state.move_flags & MoveFlags::ADS) != 0; }
  float fraction() const { return context.player_state.ads_fraction; }
};

TEST(Ads, SprintButtonPutsTheSightDownEverySubStep) {
  Aim aim;
  aim.press(Buttons::SPRINT | Buttons::ADS);
  aim.press(Buttons::SPRINT | Buttons::ADS);
  EXPECT_FALSE(aim.aiming());
  EXPECT_EQ(aim.context.player_state.event_sequence, 2);
  EXPECT_EQ(aim.context.player_state.events[1], MoveEvent::ACTION_INTERRUPT);

  Aim steady;  // holding breath on a steady-aim weapon keeps it
  steady.context.weapon_move.steady_aim = true;
  steady.press(Buttons::SPRINT | Buttons::ADS | kHoldBreath);
  EXPECT_TRUE(steady.aiming());
  EXPECT_EQ(steady.context.player_state.event_sequence, 0);
}

TEST(Ads, WhatKeepsTheSightDown) {
  struct Case {
    const char* what;
    std::uint8_t weapon_state;
    bool capable;
    bool no_empty;
    std::int32_t clip;
    std::uint32_t player_flags;
  };
  for (const Case& c : {Case{"raising", 1, true, false, 10, 0}, Case{"offhand", 13, true, false, 10, 0},
                        Case{"grenade pin", 26, true, false, 10, 0}, Case{"not capable", 0, false, false, 10, 0},
                        Case{"empty, refusing", 0, true, true, 0, 0},
                        Case{"mounted", 0, true, false, 10, EntityFlags::TURRET}}) {
    Aim aim;
    aim.context.player_state.weapon_state = c.weapon_state;
    aim.context.weapon_move.ads_capable = c.capable;
    aim.context.weapon_move.no_empty_ads = c.no_empty;
    aim.context.weapon_move.clip_rounds = c.clip;
    aim.context.player_state.player_flags = c.player_flags;
    aim.press(Buttons::ADS);
    EXPECT_FALSE(aim.aiming()) << c.what;
  }
  Aim empty;
  empty.context.weapon_move.clip_rounds = 0;
  empty.press(Buttons::ADS);
  EXPECT_TRUE(empty.aiming()) << "an empty clip aims unless the weapon refuses";
}

TEST(Ads, ProneCrawlingWithTheSightHeld) {
  Aim aim;
  PlayerState& ps = aim.context.player_state;
  ps.move_flags = MoveFlags::PRONE;
  aim.press(Buttons::ADS, 0);
  EXPECT_TRUE(aim.aiming());
  EXPECT_NE(ps.move_flags & MoveFlags::PRONE_BLOCK, 0u) << "aiming prone holds the player";
  // update_ads clears only the ADS flag on entry, so the block is cleared by hand to let the last
  // check see it set anew.
  ps.move_flags &= ~MoveFlags::PRONE_BLOCK;
  aim.press(Buttons::ADS, 127);
  EXPECT_FALSE(aim.aiming()) << "held on while crawling";
  aim.press(0, 127);
  aim.press(Buttons::ADS, 127);
  EXPECT_TRUE(aim.aiming()) << "pressed anew while crawling";
  EXPECT_NE(ps.move_flags & MoveFlags::PRONE_BLOCK, 0u);
}

TEST(Ads, FractionRatesAndTheExitDelay) {
  MoveParams params;
  params.player_adsExitDelay = 200;
  Aim aim(params);
  for (int i = 0; i < 6; ++i) aim.press(Buttons::ADS);
  EXPECT_FLOAT_EQ(aim.fraction(), 1) << "300 ms at 1/300 per ms";
  // Six float steps may end a hair short of 1; a seventh clamps to exactly 1, which the exit delay
  // needs because it compares with ==.
  aim.press(Buttons::ADS);
  EXPECT_EQ(aim.fraction(), 1.0f);
  for (int i = 0; i < 4; ++i) {
    // The first release, at time T, sets the exit time to T + 200. Steps from T to T + 150 hold;
    // the fifth, at T + 200, lowers the fraction by 50/500.
    aim.press(0);
    EXPECT_EQ(aim.fraction(), 1.0f) << "held for the exit delay, step " << i;
  }
  aim.press(0);
  EXPECT_FLOAT_EQ(aim.fraction(), 0.9f) << "then down at 1/500 per ms";
  EXPECT_EQ(aim.context.player_state.ads_exit_time, 0);
}

TEST(Ads, ReloadsAndRechamberingHoldTheSightDown) {
  struct Case {
    const char* what;
    std::uint8_t state;
    std::int32_t weapon_time;
    bool segmented, during_rechamber;
    bool rises;
  };
  for (const Case& c : {Case{"reloading, far from the end", 7, 500, false, false, false},
                        Case{"reloading, within the lead", 7, 200, false, false, true},
                        Case{"segmented reload", 8, 0, true, false, false},
                        Case{"segmented reload's end, within the lead", 11, 100, true, false, true},
                        Case{"rechambering", 6, 0, false, false, false},
                        Case{"rechambering, allowed", 6, 0, false, true, true}}) {
    Aim aim;
    aim.context.player_state.weapon_state = c.state;
    aim.context.player_state.weapon_time = c.weapon_time;
    aim.context.weapon_move.ads_reload_lead_time = 300;
    aim.context.weapon_move.segmented_reload = c.segmented;
    aim.context.weapon_move.ads_during_rechamber = c.during_rechamber;
    aim.press(Buttons::ADS);
    // The fraction is checked and not the flag: update_ads still sets ADS in these states, and
    // aim_wanted then refuses. With a lead of 300, 500 - 300 = 200 stays down while 200 - 300 =
    // -100 rises.
    EXPECT_EQ(aim.fraction() > 0, c.rises) << c.what;
  }
}

TEST(Ads, DamageDropsASteadyScope) {
  MoveParams params;
  params.player_scopeExitOnDamage = true;
  Aim aim(params);
  aim.context.weapon_move.steady_aim = true;
  aim.press(Buttons::ADS);
  ASSERT_GT(aim.fraction(), 0);
  aim.context.player_state.damage_amount = 20;
  // The button is still held, so update_ads sets the flag again before the damage branch clears
  // it, zeroes the fraction and adds the first event.
  aim.press(Buttons::ADS);
  EXPECT_EQ(aim.fraction(), 0.0f);
  EXPECT_FALSE(aim.aiming());
  EXPECT_EQ(aim.context.player_state.events[0], MoveEvent::ACTION_INTERRUPT);
}

}  // namespace
}  // namespace sim::pm
