/*
 * Drives think, use_hold and start_press with chosen clocks and checks the commands and BotState
 * that result. Where a test loops, it repeats room.think and room.advance(50), so the expected
 * counts follow from 50 ms steps. State carries over between the steps of a test, which makes
 * their order matter. Several times sit right at a limit or just past it, to pin whether the limit
 * is inclusive.
 */
#include "server/bot/bot.h"

#include <cmath>

#include <gtest/gtest.h>

#include "server/bot/testing/bot_fixture.h"
#include "server/core/cvar.h"

namespace server::bot {
namespace {

using testing::BotRoom;

// 49152 gives 270, normalized to -90. The client's delta angle is not added back, so comparing
// with a view angle works while that delta is 0.
float code_to_degrees(std::uint32_t code) { return normalize180(static_cast<float>(code & 0xFFFF) * 360.0f / 65536.0f); }

TEST(BotThink, AnUnknownSlotSendsOnlyTheTime) {
  BotRoom room;
  BotState bot = bot_spread(0);
  const UserCmd command = bot::think(bot, room.server(), room.bots, room.search, 5000, room.now());
  EXPECT_EQ(command.time, room.now());
  EXPECT_EQ(command.buttons, 0u);
  EXPECT_EQ(command.angles[1], 0u);
}

TEST(BotThink, NotPlayingTapsUseOnAlternatePeriodsAndKeepsItsView) {
  BotRoom room;
  BotState& bot = room.bot(0, {.yaw = 90.0f});
  for (const auto& [state, move_type] : {std::pair{GameClient::kSpectator, std::uint8_t{0}}, {GameClient::kPlaying, std::uint8_t{4}},
                                         {GameClient::kIntermission, std::uint8_t{0}}}) {
    room.client(0).session_state = state;
    room.client(0).ps.move_type = move_type;
    bot.path = {1, 2};
    bot.has_enemy = 1;
    // Divided by 33 these give 300, 301, 302, 302 and 303: 9998 and 9999 are neighbours on either
    // side of a period boundary.
    for (const auto& [time, use] : {std::pair{9900, true}, {9933, false}, {9966, true}, {9998, true}, {9999, false}}) {
      const UserCmd command = bot::think(bot, room.server(), room.bots, room.search, 0, time);
      EXPECT_EQ(command.buttons, use ? kUse : 0u) << time;
      EXPECT_NEAR(code_to_degrees(command.angles[1]), 90.0f, 0.01f);
      EXPECT_EQ(command.forward_move, 0);
    }
    EXPECT_TRUE(bot.path.empty());
    EXPECT_EQ(bot.has_enemy, 0);
    EXPECT_EQ(bot.spawn_time, -1);
  }
}

TEST(BotThink, UseHoldPressesNineSecondsThenIgnoresTheTriggerAndDropsThePath) {
  BotState bot = bot_spread(0);
  bot.path = {4, 5, 6};
  bot.goal_kind = 1;
  bot.goal_trigger = 80;
  EXPECT_FALSE(use_hold(bot, kNoEntity, 1000));
  EXPECT_TRUE(use_hold(bot, 80, 1000));
  EXPECT_TRUE(use_hold(bot, 80, 10000)) << "9,000 ms in: still held";
  EXPECT_FALSE(use_hold(bot, 80, 10001));
  EXPECT_TRUE(bot.ignoring_trigger);
  EXPECT_EQ(bot.ignore_until, 30001);
  EXPECT_TRUE(bot.path.empty());
  EXPECT_EQ(bot.goal_kind, 0);
  EXPECT_FALSE(use_hold(bot, 80, 30000)) << "ignored for 20,000 ms";
  // Holding 81 changes held_trigger but leaves the ignore record for 80 in place; going back to 80
  // then starts a new clock.
  EXPECT_TRUE(use_hold(bot, 81, 20000)) << "another trigger is held at once";
  EXPECT_TRUE(use_hold(bot, 80, 30001)) << "the ignore ran out; a fresh hold";
  EXPECT_EQ(bot.hold_start, 30001);
}

TEST(BotThink, AtAUseTriggerTheBotHoldsUseStandingStill) {
  BotRoom room;
  room.bot(0, {});
  const std::uint16_t trigger = room.trigger("trigger_use_touch", {0, 0, 32});
  room.bots.hints[0] = trigger;
  const std::int32_t start = room.now();
  int held = 0;
  // 12,000 ms covers the full hold but ends well inside the 20,000 ms ignore period, so no second
  // hold can add to the count.
  while (room.now() - start < 12000) {
    const UserCmd command = room.think(0);
    if ((command.buttons & kUse) != 0) {
      ++held;
      EXPECT_EQ(command.forward_move, 0);
      EXPECT_EQ(command.right_move, 0);
    }
    room.advance(50);
  }
  // Both ends count: presses at 0, 50 and so on up to 9,000 ms make 181, and the step at 9,050 ms
  // gives up.
  EXPECT_EQ(held, 9000 / 50 + 1);
  EXPECT_EQ(room.state(0).ignored_trigger, trigger);
  // A hint that is not a use trigger is never held.
  const std::uint16_t other = room.trigger("trigger_multiple", {0, 0, 32});
  room.bots.hints[0] = other;
  EXPECT_EQ(room.think(0).buttons & kUse, 0u);
}

TEST(BotThink, IdleBotsNeverMoveAndHoldUseOnUseHints) {
  BotRoom room(testkit::nav_arena(), true);
  // With a graph present the bot could walk, so its stillness comes from bot_idle and not from a
  // lack of paths.
  ASSERT_TRUE(room.server().level.nav_graph);
  cvar::set(room.server().cvars, "bot_idle", "1");
  room.bot(0, {.origin = room.server().spawn_positions[0], .yaw = 45.0f});
  for (int frame = 0; frame < 100; ++frame) {
    const UserCmd command = room.think(0);
    EXPECT_EQ(command.forward_move, 0);
    EXPECT_EQ(command.right_move, 0);
    EXPECT_EQ(command.buttons, 0u);
    EXPECT_NEAR(code_to_degrees(command.angles[1]), 45.0f, 0.01f);
    room.advance(50);
  }
  room.bots.hints[0] = room.trigger("trigger_use", {0, 0, 32});
  EXPECT_EQ(room.think(0).buttons, kUse);
}

TEST(BotThink, TurnsAtItsRateAndKeepsPitchWithinEightyDegrees) {
  BotRoom room;
  BotState& bot = room.bot(0, {.origin = {0, 0, 0}, .yaw = 0.0f});
  bot.turn_rate = 600.0f;
  bot.aim_error = 0.0f;
  // Straight behind, close enough to be seen, and high above: the aim is 180 degrees round and past -80.
  room.player(1, {.origin = {-10, 0, 340}});
  int frames = 0;
  float last_yaw = 0.0f;
  for (; frames < 30; ++frames) {
    const UserCmd command = room.think(0);
    room.advance(50);
    const float pitch = code_to_degrees(command.angles[0]);
    EXPECT_GE(pitch, -80.01f);
    EXPECT_LE(pitch, 80.01f);
    const float step = std::fabs(normalize180(bot.yaw - last_yaw));
    EXPECT_LE(step, 19.8f + 1e-3f);
    last_yaw = bot.yaw;
    if (std::fabs(normalize180(180.0f - bot.yaw)) < 0.01f) break;
  }
  // The tenth frame finishes the turn, as nine steps cover only 178.2 degrees. Pitch reaches its
  // 80 degree limit sooner, on the fifth.
  EXPECT_EQ(frames + 1, 10) << "180 degrees at 19.8 a frame";
  EXPECT_FLOAT_EQ(bot.pitch, -80.0f);
}

TEST(BotThink, ACommandedPressWaitsForItsWeaponThenPressesForItsDuration) {
  BotRoom room;
  room.weapons({{.name = "rifle_mp"}, {.name = "pistol_mp"}});
  room.bot(0, {.yaw = 30.0f});
  room.hold(0, "pistol_mp", 10, 10);
  const std::uint16_t rifle = room.weapon("rifle_mp");
  BotState& bot = room.state(0);

  // The weapon never comes to hand: 5,000 ms of asking for it, nothing pressed, then back to normal.
  start_press(bot, kAttack, 1000, rifle);
  const std::int32_t start = room.now();
  // The first call sets the deadline and later ones keep it, so each step before start + 5000
  // still waits and the call at 5,000 ms ends the press.
  while (room.now() - start < 5000) {
    const UserCmd command = room.think(0);
    EXPECT_EQ(command.buttons, 0u);
    EXPECT_EQ(command.weapon, rifle);
    EXPECT_EQ(bot.press_mode, BotState::kPressRunning);
    room.advance(50);
  }
  const UserCmd after = room.think(0);
  EXPECT_EQ(bot.press_mode, BotState::kPressNone);
  EXPECT_EQ(after.weapon, 0);

  // In hand on the third frame: pressed from then on for the duration.
  start_press(bot, kAttack, 1000, rifle);
  room.think_for(0, 100);
  room.hold(0, "rifle_mp", 10, 10);
  const std::int32_t ready_at = room.now();
  // The 1,000 ms run from the frame the rifle is ready; the 100 ms spent waiting don't shorten
  // them.
  while (room.now() - ready_at < 1000) {
    EXPECT_EQ(room.think(0).buttons, kAttack);
    room.advance(50);
  }
  room.think(0);
  EXPECT_EQ(bot.press_mode, BotState::kPressNone);
}

TEST(BotThink, WithoutAGraphTheBotStandsAimsAndFights) {
  BotRoom room;
  room.weapons({{.name = "rifle_mp"}});
  BotState& bot = room.bot(0, {.origin = {0, 0, 0}, .team = 1});
  room.hold(0, "rifle_mp", 30, 90);
  ASSERT_FALSE(room.server().level.nav_graph);
  for (int frame = 0; frame < 20; ++frame) {
    const UserCmd command = room.think(0);
    EXPECT_EQ(command.forward_move, 0);
    EXPECT_EQ(command.right_move, 0);
    EXPECT_EQ(command.buttons, 0u);
    room.advance(50);
  }
  room.player(1, {.origin = {500, 100, 0}, .team = 2});
  bool fired = false;
  for (int frame = 0; frame < 40 && !fired; ++frame) {
    fired = (room.think(0).buttons & kAttack) != 0;
    room.advance(50);
  }
  EXPECT_TRUE(fired);
  EXPECT_EQ(bot.enemy, 1);
  EXPECT_GE(room.now() - bot.enemy_acquired, bot.reaction_time);
  // The direction to the enemy is atan2(100, 500), about 11.3 degrees; the margin is the bot's own
  // aim error plus 4 degrees.
  EXPECT_NEAR(normalize180(bot.yaw - std::atan2(100.0f, 500.0f) * 57.29578f), 0.0f, bot.aim_error + 4.0f);
}

TEST(BotThink, ReloadsOutOfCombatBelowAThirdOfTheClip) {
  BotRoom room;
  room.weapons({{.name = "rifle_mp", .clip_size = 30}});
  room.bot(0, {});
  // A third of 30 is 10, and the comparison is strict, so 9 reloads and 10 does not. Without stock
  // there is nothing to load, however low the clip.
  for (const auto& [clip, stock, reload] : {std::tuple{9, 90, true}, {10, 90, false}, {9, 0, false}, {0, 90, true}}) {
    room.hold(0, "rifle_mp", clip, stock);
    EXPECT_EQ((room.think(0).buttons & kReload) != 0, reload) << clip << " " << stock;
    room.advance(50);
  }
}

TEST(BotThink, ReturnsToItsWeaponOnlyWhenReadyHeldAndSettled) {
  BotRoom room;
  room.weapons({{.name = "pistol_mp"}, {.name = "rifle_mp"}});
  room.bot(0, {});
  room.hold(0, "rifle_mp", 30, 90);
  // Holding the pistol second puts it in hand while the rifle stays in the inventory, which the
  // return needs.
  room.hold(0, "pistol_mp", 10, 10);
  const std::uint16_t rifle = room.weapon("rifle_mp");
  room.bots.returns[0] = {.weapon = rifle, .ready = 1};
  EXPECT_EQ(room.think(0).weapon, 0) << "just spawned";
  // The delay must be exceeded, so 4,000 ms would still be too early.
  room.advance(4001);
  EXPECT_EQ(room.think(0).weapon, rifle);
  room.bots.returns[0].ready = 0;
  EXPECT_EQ(room.think(0).weapon, 0);
  room.bots.returns[0] = {.weapon = room.weapon("pistol_mp"), .ready = 1};
  EXPECT_EQ(room.think(0).weapon, 0) << "already in hand";
}

TEST(BotThink, LocationSelectionSettlesThenPicksOnEvenPeriods) {
  BotRoom room;
  room.bot(0, {});
  room.client(0).ps.location_selection = 1;
  room.server().level.level_time = 33 * 400;  // an even period
  const UserCmd first = room.think(0);
  // The mask keeps the select and pick bits, so equality also proves that pick is up.
  EXPECT_EQ(first.buttons & 0x110000u, kLocationSelect) << "within 500 ms of spawning";
  // 660 ms after the spawn frame, and 420 is even, so both conditions for a pick are met.
  room.server().level.level_time = 33 * 420;
  const UserCmd pick = room.think(0);
  EXPECT_EQ(pick.buttons & 0x110000u, 0x110000u);
  // Draws lie in [0, 1), so (draw - 0.5) * 120 truncates to between -60 and 59.
  EXPECT_GE(pick.byte_param_0, -60);
  EXPECT_LE(pick.byte_param_0, 59);
  room.advance(33);
  const UserCmd odd = room.think(0);
  EXPECT_EQ(odd.buttons & 0x110000u, kLocationSelect);
  EXPECT_EQ(odd.byte_param_0, 0);
}

TEST(BotThink, TheSameSlotMakesTheSameCommands) {
  // Each run builds a fresh room, so the traces can match only if the bot's random draws repeat
  // from the same starting state.
  const auto run = [] {
    BotRoom room(testkit::nav_arena(), true);
    room.bot(3, {.origin = room.server().spawn_positions[2]});
    std::vector<std::uint32_t> trace;
    for (int frame = 0; frame < 200; ++frame) {
      const UserCmd c = room.think(3);
      trace.push_back(c.buttons);
      trace.push_back(c.angles[1]);
      // Casting to unsigned bytes first stops sign extension: a right move of -1 becomes 0xFF and
      // leaves the forward byte intact.
      trace.push_back(static_cast<std::uint8_t>(c.forward_move) << 8 | static_cast<std::uint8_t>(c.right_move));
      room.advance(50);
    }
    return trace;
  };
  EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace server::bot
