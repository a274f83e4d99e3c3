/*
 * Checks which triggers a bot may take as goals and how one travel step turns a goal into a path,
 * a move direction or a wait. Each case fills a room with bots and triggers, calls the code under
 * test directly, then reads the returned value and the bot's state. The cases advance the room's
 * clock by hand, so expected deadlines are exact sums on room.now().
 */
#include <cmath>

#include <gtest/gtest.h>

#include "server/bot/bot.h"
#include "server/bot/testing/bot_fixture.h"

namespace server::bot {
namespace {

using testing::BotRoom;

std::array<float, 3> at(const GameClient& c) { return {c.ps.origin[0], c.ps.origin[1], c.ps.origin[2]}; }

// Keeps the list's order, so comparing the result checks the ranking as well as the membership.
std::vector<std::uint16_t> entities_of(const BotTriggerList& list) {
  std::vector<std::uint16_t> out;
  for (const BotTriggerItem& item : list.items) out.push_back(item.entity);
  return out;
}

TEST(BotTriggers, AreListedByKindTeamAndAvailability) {
  BotRoom room;
  // Being on team 1 makes triggers of team 1 the bot's own, those of team 0 neutral and those of
  // team 2 foreign.
  room.bot(0, {.team = 1});
  const auto neutral = room.trigger("trigger_use", {100, 0, 32}, 0);
  room.trigger("trigger_use", {200, 0, 32}, 2);  // the other team's: never listed
  const auto own = room.trigger("trigger_use_touch", {300, 0, 32}, 1);
  room.trigger("trigger_multiple", {400, 0, 32}, 0, "door");  // no "pickup" in its name
  const auto pickup = room.trigger("trigger_multiple", {500, 0, 32}, 0, "flag_pickup_a");
  const auto radius = room.trigger("trigger_radius", {600, 0, 32}, 0, "pickup");
  room.trigger("script_model", {700, 0, 32}, 0, "pickup");
  const auto own_later = room.trigger("trigger_use", {800, 0, 32}, 1);
  const auto hidden = room.trigger("trigger_use", {900, 0, 32}, 1);
  // Kind and team would both let this one in, so only the flag can keep it out.
  room.server().level.entities[hidden].hidden = true;
  const auto unlinked = room.trigger("trigger_use", {950, 0, 32}, 1);
  room.f.game->bounds.erase(unlinked);

  const BotTriggerList list = collect_triggers(room.server(), room.bots, 0);
  // The order is by rank, not by creation: pickups, then own-team triggers, then neutral ones. The
  // neutral trigger was made first and still comes last.
  EXPECT_EQ(entities_of(list), (std::vector<std::uint16_t>{pickup, radius, own, own_later, neutral}));
  EXPECT_EQ(list.pickup_count, 2u);
  // One past the last own-team item: two pickups and two own triggers fill indices 0 to 3, and the
  // neutral one sits at 4.
  EXPECT_EQ(list.own_end, 4u);
  EXPECT_EQ(list.preferred_count, 2u);
  EXPECT_EQ(list.pickup_state, 1);
  EXPECT_FLOAT_EQ(list.items[0].centre[0], 500.0f);
  EXPECT_FLOAT_EQ(list.items[0].centre[2], 32.0f);

  // Pickups carried off to z 5000 are pending: none available, state 2; own-team use triggers preferred.
  room.server().level.entities[pickup].origin[2] = 5000;
  room.server().level.entities[radius].origin[2] = 6000;
  const BotTriggerList pending = collect_triggers(room.server(), room.bots, 0);
  EXPECT_EQ(entities_of(pending), (std::vector<std::uint16_t>{own, own_later, neutral}));
  EXPECT_EQ(pending.pickup_state, 2);
  // Again 2, but now it counts own and own_later, because no pickup is available to be preferred.
  EXPECT_EQ(pending.preferred_count, 2u);
  // A pickup below the world counts as pending too.
  room.server().level.entities[radius].origin[2] = 0;
  room.f.game->bounds[radius] = {{560, -40, -20040}, {640, 40, -20000}};
  EXPECT_EQ(collect_triggers(room.server(), room.bots, 0).pickup_state, 2);

  room.bots.world = nullptr;
  const BotTriggerList blind = collect_triggers(room.server(), room.bots, 0);
  EXPECT_TRUE(blind.items.empty()) << "no collision world: nothing is kept";
  // The pickup state is still worked out when no item is kept, so an empty list does not mean that
  // there are no pickups.
  EXPECT_EQ(blind.pickup_state, 2);
  EXPECT_TRUE(collect_triggers(room.server(), room.bots, 5000).items.empty());
}

// GoogleTest builds a new fixture for each case, so no path, clock or search carries over. Bots
// within one case share room.search.
struct ArenaTravel : ::testing::Test {
  ArenaTravel() : room(testkit::nav_arena(), true) {}
  TravelStep travel(std::uint16_t n) {
    // The qualified name is needed, since a plain travel would find this method. Origin and time
    // are read at the call, so a test can change either and simply call again.
    return bot::travel(room.state(n), room.server(), room.bots, room.search, at(room.client(n)), room.now());
  }
  BotRoom room;
};

TEST_F(ArenaTravel, FollowsAPathFromItsFirstThinkAndStandsWithoutAStartNode) {
  ASSERT_TRUE(room.server().level.nav_graph);
  BotState& bot = room.bot(0, {.origin = room.server().spawn_positions[0]});
  const TravelStep step = travel(0);
  EXPECT_GE(bot.path.size(), 2u);
  EXPECT_TRUE(step.on_path);
  EXPECT_NEAR(std::hypot(step.move[0], step.move[1]), 1.0f, 1e-4f);
  EXPECT_EQ(bot.next_goal_check, room.now() + 1500);
  EXPECT_TRUE(room.search.has_value()) << "the shared search is made on first use";

  room.client(0).ps.origin[2] = 3000;  // nowhere near a node
  // The goal check is not due yet, so it is the empty path that makes this step plan again.
  bot.path.clear();
  const TravelStep none = travel(0);
  EXPECT_FALSE(none.on_path);
  EXPECT_EQ(none.move, (std::array<float, 3>{}));
  EXPECT_EQ(bot.travel_wait_until, room.now() + 500);
}

TEST_F(ArenaTravel, TheOtherTeamsUseTriggerIsNeverAGoal) {
  BotState& bot = room.bot(0, {.origin = room.server().spawn_positions[3], .team = 1});
  const auto theirs = room.trigger("trigger_use", {0, 300, 32}, 2);
  const auto neutral = room.trigger("trigger_use", {-300, 0, 32}, 0);
  int neutral_goals = 0;
  // One plan need not choose the neutral trigger, so sixty are made. Clearing the path and the
  // wait makes each round plan afresh.
  for (int check = 0; check < 60; ++check) {
    bot.path.clear();
    bot.travel_wait_until = 0;
    travel(0);
    EXPECT_FALSE(bot.goal_kind == 1 && bot.goal_trigger == theirs);
    neutral_goals += bot.goal_kind == 1 && bot.goal_trigger == neutral ? 1 : 0;
    room.advance(1500);
  }
  EXPECT_GT(neutral_goals, 0) << "a neutral one is";
}

TEST_F(ArenaTravel, ANewOwnTeamUseTriggerIsPlannedAtEveryBotsNextCheckWithItsFocusWindow) {
  for (std::uint16_t n : {0, 1}) room.bot(n, {.origin = room.server().spawn_positions[n * 5], .team = 2});
  const auto old_one = room.trigger("trigger_use", {600, 0, 32}, 2);
  for (std::uint16_t n : {0, 1}) travel(n);
  for (std::uint16_t n : {0, 1}) {
    ASSERT_TRUE(room.state(n).known_use_triggers.has_value());
    // This record is what a later trigger is new against; the one added below is not in it.
    EXPECT_EQ(*room.state(n).known_use_triggers, (std::vector<std::uint16_t>{old_one}));
  }
  // Goal checks are 1500 apart, so at 700 the next one is still ahead.
  room.advance(700);
  const auto objective = room.trigger("trigger_use", {-600, 0, 32}, 2);
  for (std::uint16_t n : {0, 1}) {
    travel(n);
    EXPECT_NE(room.state(n).goal_trigger, objective) << "not before the next check";
  }
  // 700 + 800 = 1500, which is exactly when the next check falls due.
  room.advance(800);
  for (std::uint16_t n : {0, 1}) {
    travel(n);
    const BotState& bot = room.state(n);
    EXPECT_EQ(bot.goal_kind, 1);
    EXPECT_EQ(bot.goal_trigger, objective);
    EXPECT_EQ(bot.trigger_focus_until, room.now() + 20000);
    ASSERT_GE(bot.path.size(), 2u);
    const auto& end = room.server().level.nav_graph->nodes[bot.path.back()];
    // The trigger stands at (-600, 0), so adding 600 to x gives the last node's offset from it.
    EXPECT_LT(std::hypot(end[0] + 600, end[1]), 40.0f);
  }
}

TEST_F(ArenaTravel, StuckTwiceDropsThePath) {
  BotState& bot = room.bot(0, {.origin = room.server().spawn_positions[0]});
  travel(0);
  ASSERT_GE(bot.path.size(), 2u);
  // A copy is needed because bot is a reference and its path changes during the loop.
  const std::vector<std::uint32_t> planned = bot.path;
  int stucks = 0;
  // The frame limit ends the loop even if the path is never dropped.
  for (int frame = 0; frame < 200 && !bot.path.empty(); ++frame) {
    bot.next_goal_check = room.now() + 100000;  // no re-plan: the bot stays on this path
    room.advance(50);
    const std::uint32_t before = bot.stuck_count;
    travel(0);  // it never gets anywhere: nothing moves it
    // The count goes from 0 to 1 and then back to 0 as the path is dropped, so looking for an
    // increase alone would miss the second time.
    if (bot.stuck_count > before || (before == 1 && bot.stuck_count == 0)) {
      ++stucks;
      EXPECT_EQ(bot.jump_until, room.now() + 400);
    }
    if (stucks == 1) {
      EXPECT_EQ(bot.path, planned) << "stuck once: kept";
    }
  }
  EXPECT_EQ(stucks, 2);
  EXPECT_TRUE(bot.path.empty());
  EXPECT_EQ(bot.stuck_count, 0u);
}

TEST_F(ArenaTravel, AtItsTriggerTheBotPushesTowardItsCentreWhileItWaits) {
  BotState& bot = room.bot(0, {.origin = {0, -300, 0}});
  bot.goal_kind = 1;
  bot.goal_trigger = room.trigger("trigger_use", {100, -200, 32});
  bot.travel_wait_until = room.now() + 2500;
  const TravelStep step = travel(0);
  EXPECT_FALSE(step.on_path);
  // From (0, -300) to (100, -200) is (100, 100), which scales to about 0.7071 on each axis.
  EXPECT_NEAR(step.move[0], std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(step.move[1], std::sqrt(0.5f), 1e-4f);
  bot.goal_kind = 0;
  EXPECT_EQ(travel(0).move, (std::array<float, 3>{})) << "any other goal: a plain pause";
}

}  // namespace
}  // namespace server::bot
