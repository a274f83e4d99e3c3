/*
 * Checks target choice, engagement, steering and buttons by calling the functions directly on a
 * BotRoom with hand-placed players. Level time stands still unless a test advances it or passes
 * its own time, so limits can be tested to the millisecond. Bot fields are set by hand to isolate
 * one condition, and where an earlier case could leave a remembered enemy or a running burst, the
 * next gets a new room or cleared timers. FireRoom adds a weapon table, a loaded automatic weapon
 * and an enemy acquired one second earlier.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "server/bot/bot.h"
#include "server/bot/testing/bot_fixture.h"

namespace server::bot {
namespace {

using sim::weapon::FireType;
using testing::BotRoom;

constexpr std::array<float, 3> kEye = {0, 0, 60};

// A room wide enough for the longest sight, with a wall between x = 400 and 420 north of y = 300.
testkit::NavScene room_with_wall() {
  // The sizes are half-widths, so the room reaches 2,400 units each way and the target at 2,250
  // still stands inside it.
  testkit::NavScene scene{testkit::open_room(2400, 2400, 600), {}};
  // The diagonal from the eye to (600, 600) meets the wall at x = 400, y = 400, and at 512 high
  // the wall covers both sight heights.
  scene.builder.box({400, 300, 0}, {420, 1000, 512}, scene.builder.material("wall", testkit::kSurfaceConcrete, testkit::kContentsSolid));
  return scene;
}

TEST(BotCombat, EnemiesAreFoundByDistanceFacingSightAndTeam) {
  struct Case {
    const char* what;
    Vec3 origin;
    std::uint8_t team;
    bool found;
  };
  // Distances run from the eye at height 60 to the feet, so 300 becomes about 306 and stays inside
  // the 350 units where facing is ignored, while 400 becomes about 404. The two angled cases lie
  // either side of the 95-degree limit, with cosines of about -0.070 and -0.122.
  const Case cases[] = {
      {"ahead at 2000", {2000, 0, 0}, 2, true},
      {"ahead beyond 2200", {2250, 0, 0}, 2, false},
      {"straight behind at 400", {-400, 0, 0}, 2, false},
      {"straight behind at 300", {-300, 0, 0}, 2, true},
      {"94 degrees round at 600", {600 * std::cos(1.6406f), 600 * std::sin(1.6406f), 0}, 2, true},
      {"97 degrees round at 600", {600 * std::cos(1.693f), 600 * std::sin(1.693f), 0}, 2, false},
      {"a teammate", {500, 0, 0}, 1, false},
      {"behind the wall", {600, 600, 0}, 2, false},
  };
  for (const Case& c : cases) {
    // A new room for each case: at an unchanged time, an enemy found earlier would still be
    // remembered and make a failing case look found.
    BotRoom room(room_with_wall());
    BotState& bot = room.bot(0, {.origin = {0, 0, 0}, .team = 1});
    room.player(1, {.origin = c.origin, .team = c.team});
    find_enemy(bot, room.server(), room.bots, 0, kEye, room.now());
    EXPECT_EQ(bot.has_enemy == 1, c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(bot.enemy, 1) << c.what;
      EXPECT_EQ(bot.enemy_acquired, room.now());
    }
  }
}

// The last sighting is at 1,000 ms, so the steps after it land at exactly 2,500 ms unseen and then
// at 2,501, either side of the strict comparison.
TEST(BotCombat, AnEnemyIsForgottenAfterTwoAndAHalfSecondsUnseenAndReacquiredAfterOneAndAHalf) {
  BotRoom room;
  BotState& bot = room.bot(0, {.origin = {0, 0, 0}});
  GameClient& enemy = room.player(1, {.origin = {500, 0, 0}});
  find_enemy(bot, room.server(), room.bots, 0, kEye, room.now());
  const std::int32_t first = room.now();
  room.advance(1000);
  find_enemy(bot, room.server(), room.bots, 0, kEye, room.now());
  EXPECT_EQ(bot.enemy_acquired, first) << "seen again within 1,500 ms: the same acquisition";
  // A dead player is skipped by the search, which hides him without moving him or building a wall.
  enemy.session_state = GameClient::kDead;
  room.advance(2500);
  find_enemy(bot, room.server(), room.bots, 0, kEye, room.now());
  EXPECT_EQ(bot.has_enemy, 1) << "2,500 ms unseen: still remembered";
  room.advance(1);
  find_enemy(bot, room.server(), room.bots, 0, kEye, room.now());
  EXPECT_EQ(bot.has_enemy, 0);
  // By now the enemy has been forgotten and unseen for over 1,500 ms; either is enough for a new
  // acquisition time.
  enemy.session_state = GameClient::kPlaying;
  find_enemy(bot, room.server(), room.bots, 0, kEye, room.now());
  EXPECT_EQ(bot.enemy_acquired, room.now()) << "a new reaction delay";
}

TEST(BotCombat, WithoutACollisionWorldNobodyIsFound) {
  BotRoom room;
  // The player stands 100 units away in an open room, so the null world is what keeps him from
  // being found.
  room.bots.world = nullptr;
  BotState& bot = room.bot(0, {});
  room.player(1, {.origin = {100, 0, 0}});
  find_enemy(bot, room.server(), room.bots, 0, kEye, room.now());
  EXPECT_EQ(bot.has_enemy, 0);
}

TEST(BotCombat, AHelicopterOfTheOtherTeamIsATargetWhateverTheFacing) {
  struct Case {
    const char* what;
    std::optional<std::uint16_t> owner;
    bool found;
  };
  // The owner decides the side: number 1 is on team 2, number 2 shares the bot's team, and 0 is
  // the bot itself.
  const Case cases[] = {{"owned by an enemy", 1, true},
                        {"owned by a teammate", 2, false},
                        {"the bot's own", 0, false},
                        {"owned by nobody", std::nullopt, true}};
  for (const Case& c : cases) {
    BotRoom room(room_with_wall());
    BotState& bot = room.bot(0, {.origin = {0, 0, 0}, .team = 1, .yaw = 0});
    room.player(1, {.origin = {900, 900, 0}, .team = 2, .health = 100});
    // Client 1 keeps his slot and team, which the owner check reads, but can no longer be chosen
    // as a target himself.
    room.client(1).session_state = GameClient::kDead;  // only the helicopter is there to see
    room.player(2, {.origin = {900, -900, 0}, .team = 1});
    GameEntity heli = game::new_entity(EntityKind::General, "script_vehicle");
    // Directly behind a bot that faces +x and far beyond 350 units, where a player would fail the
    // facing test.
    heli.origin = {-1500, 0, 400};
    heli.is_helicopter = true;
    heli.owner = c.owner;
    const auto number = game::spawn_entity(room.server().level, std::move(heli));
    ASSERT_TRUE(number.has_value());
    find_enemy(bot, room.server(), room.bots, 0, kEye, room.now());
    // Compares the entity number as well, so that finding a player instead would not count.
    EXPECT_EQ(bot.has_enemy == 1 && bot.enemy == *number, c.found) << c.what;
  }
}

struct FireRoom : ::testing::Test {
  FireRoom() {
    // The table has to exist before hold, which looks the weapon up by name.
    room.weapons({{.name = "auto_mp"},
                  {.name = "semi_mp", .fire_type = FireType::Single},
                  {.name = "scoped_mp", .ads_capable = true},
                  {.name = "frag_mp", .clip_size = 1, .clip_only = true, .offhand_class = sim::weapon::OffhandClass::Primary}});
    // The client owns the BotState; placing a bot in slot 0 again would replace it and leave this
    // pointer dangling.
    bot = &room.bot(0, {.origin = {0, 0, 0}});
    room.hold(0, "auto_mp", 30, 90);
    // One second counts as long enough ago, so the tests that expect shots need slot 0's reaction
    // time to be at most 1,000 ms.
    bot->enemy_acquired = room.now() - 1000;
  }
  // Reads clip and reserve at each call, so a test's changes to the inventory take effect at once.
  // Nothing here spends ammunition, however often it is called.
  std::uint32_t fire(const CombatAim& aim, std::int32_t time) {
    return fire_buttons(*bot, room.server(), room.bots, 0, aim, {.clip = clip(), .reserve = reserve()}, time);
  }
  // Clip and stock are indexed through the weapon's definition, not by its number.
  std::int32_t clip() {
    const auto& def = room.server().weapons.def(room.client(0).ps.weapon);
    return room.client(0).inventory.clip[def.clip_index];
  }
  bool reserve() {
    const auto& def = room.server().weapons.def(room.client(0).ps.weapon);
    return room.client(0).inventory.stock[def.ammo_index] > 0;
  }
  BotRoom room;
  BotState* bot = nullptr;
};

TEST_F(FireRoom, TheViewMustBeOnTheAimWithinTheToleranceAndTheReactionTimeOver) {
  struct Case {
    float yaw, pitch, distance;
    bool fires;
  };
  // The bot's view stays at yaw 0 and pitch 0, so each yaw and pitch is directly the error being
  // tested. The range limit is strict: 2,200 itself is too far.
  const Case cases[] = {
      {2.4f, 0, 2000, true},   {2.6f, 0, 2000, false},  // the 2.5-degree floor
      {16.0f, 0, 100, true},   {17.0f, 0, 100, false},  // atan(30 / 100) is 16.7 degrees
      {-2.4f, 3.9f, 2000, true}, {0, 4.1f, 2000, false},
      {0, 0, 2200, false},  // out of range
  };
  for (const Case& c : cases) {
    BotRoom& r = room;
    // With both times in the past a burst can start at once, so the attack bit depends on the aim
    // alone.
    bot->burst_end = bot->next_burst = 0;
    const std::uint32_t buttons = fire({.yaw = c.yaw, .pitch = c.pitch, .distance = c.distance}, r.now());
    EXPECT_EQ((buttons & kAttack) != 0, c.fires) << c.yaw << " " << c.pitch << " " << c.distance;
  }
  bot->burst_end = bot->next_burst = 0;
  // One millisecond short of the reaction time; the next check sits exactly on it, where firing is
  // allowed.
  bot->enemy_acquired = room.now() - bot->reaction_time + 1;
  EXPECT_EQ(fire({.distance = 500}, room.now()) & kAttack, 0u) << "still reacting";
  bot->enemy_acquired = room.now() - bot->reaction_time;
  EXPECT_EQ(fire({.distance = 500}, room.now()) & kAttack, kAttack);
  // The flag is written as a number because its constant is local to combat.cpp.
  room.client(0).ps.weapon_flags = 0x80;
  bot->burst_end = bot->next_burst = 0;
  EXPECT_EQ(fire({.distance = 500}, room.now()) & kAttack, 0u) << "weapons disabled";
}

TEST_F(FireRoom, BurstsLastThreeHundredToNineHundredNinetyNineMsWithPausesOfOneHundredFiftyToFourHundredNinetyNine) {
  std::vector<std::int32_t> on, off;
  bool was = false;
  std::int32_t since = room.now();
  // Steps the time argument by 1 ms while the room's own clock stands still, so the loop's end
  // does not move and each stretch is measured to the millisecond.
  for (std::int32_t t = room.now(); t < room.now() + 60000; ++t) {
    const bool firing = (fire({.distance = 500}, t) & kAttack) != 0;
    if (firing != was) {
      (was ? on : off).push_back(t - since);
      since = t;
      was = firing;
    }
  }
  // An average cycle is about 975 ms, giving some 61 bursts in the minute. The stretch still
  // running at the end is never recorded.
  ASSERT_GT(on.size(), 40u);
  // Firing can start on the first call, which records a pause of 0 ms that would fail the lower
  // bound.
  off.erase(off.begin());  // before the first burst
  for (const std::int32_t ms : on) {
    EXPECT_GE(ms, 300);
    EXPECT_LE(ms, 999);
  }
  for (const std::int32_t ms : off) {
    EXPECT_GE(ms, 150);
    EXPECT_LE(ms, 499);
  }
}

TEST_F(FireRoom, SemiAutomaticWeaponsTapEvery33MsAndAutomaticOnesHold) {
  for (const auto& [name, semi] : {std::pair{"semi_mp", true}, {"auto_mp", false}}) {
    room.hold(0, name, 30, 90);
    // Clears the burst left by the previous weapon, so that both start a new one at the same time.
    bot->burst_end = bot->next_burst = 0;
    // The quotient 1,000 is even, so the loop begins at the start of a pressed slot. Its 300 ms
    // match the shortest burst, so no pause can fall inside it.
    const std::int32_t start = 33 * 1000;
    for (std::int32_t t = start; t < start + 300; ++t) {
      const bool pressed = (fire({.distance = 500}, t) & kAttack) != 0;
      EXPECT_EQ(pressed, !semi || (t / 33) % 2 == 0) << name << " " << t;
    }
  }
}

TEST_F(FireRoom, AnEmptyClipReloadsWhenThereIsReserveAndDoesNothingWithout) {
  // The last case shows that a missing reserve stops reloading, not firing: five rounds in the
  // clip are still shot.
  for (const auto& [clip, stock, expected] :
       {std::tuple{0, 90, kReload}, {0, 0, 0u}, {5, 0, kAttack}}) {
    room.hold(0, "auto_mp", clip, stock);
    bot->burst_end = bot->next_burst = 0;
    EXPECT_EQ(fire({.distance = 500}, room.now()) & (kReload | kAttack), expected) << clip << " " << stock;
  }
}

TEST_F(FireRoom, SightsAtRangeAndAGrenadeInTheMiddleDistance) {
  // FakeBotWorld does not override sight_flag, so the base class's answer is what is being tested.
  room.hold(0, "scoped_mp", 30, 90);
  EXPECT_EQ(fire({.distance = 700}, room.now()) & kAds, kAds);
  EXPECT_EQ(fire({.distance = 500}, room.now()) & kAds, 0u);
  room.hold(0, "auto_mp", 30, 90);
  EXPECT_EQ(fire({.distance = 700}, room.now()) & kAds, 0u) << "no sight flag";

  // The distance suits a throw and the wait is over, so the empty offhand is the one condition
  // that fails.
  fire({.distance = 500}, room.now());
  EXPECT_EQ(bot->throw_until, 0) << "no grenade held";
  const std::uint16_t frag = room.weapon("frag_mp");
  // Marks the grenade as held and gives it one round, without taking the automatic weapon out of
  // the bot's hand.
  room.client(0).inventory.held.set(frag);
  room.client(0).inventory.clip[room.server().weapons.def(frag).clip_index] = 1;
  // One distance on either side of the band between 350 and 900 units.
  for (const float distance : {300.0f, 950.0f}) {
    fire({.distance = distance}, room.now());
    EXPECT_EQ(bot->throw_until, 0) << distance;
  }
  fire({.distance = 500}, room.now());
  EXPECT_EQ(bot->throw_until, room.now() + 330);
  EXPECT_GE(bot->next_throw, room.now() + 9000);
  EXPECT_LT(bot->next_throw, room.now() + 21000);
  const std::int32_t next = bot->next_throw;
  // One second later is well before the earliest next throw at 9,000 ms, so the wait must not be
  // drawn again.
  fire({.distance = 500}, room.now() + 1000);
  EXPECT_EQ(bot->next_throw, next) << "one throw per wait";
}

TEST(BotCombat, OnTheWayToItsObjectiveABotFightsOnlyWhatComesClose) {
  BotRoom room;
  BotState& bot = room.bot(0, {.origin = {0, 0, 0}, .team = 1});
  room.player(1, {.origin = {500, 0, 0}, .team = 2});
  // The enemy is set directly, without find_enemy, so that no sight or facing rule plays a part.
  bot.has_enemy = 1;
  bot.enemy = 1;
  bot.enemy_last_seen = room.now();
  EXPECT_TRUE(is_engaged(bot, room.server(), room.bots, 0, room.now()));
  bot.goal_kind = 1;
  // The trigger is on the bot's team and no pickup has been seen, which keeps the objective window
  // open; at 500 units the enemy is beyond the 300 that would break off the trip.
  bot.goal_trigger = room.trigger("trigger_use", {800, 0, 32}, 1);
  EXPECT_FALSE(is_engaged(bot, room.server(), room.bots, 0, room.now())) << "500 away, heading for the objective";
  room.client(1).ps.origin[0] = 250;
  EXPECT_TRUE(is_engaged(bot, room.server(), room.bots, 0, room.now())) << "250 away";
  room.client(1).ps.origin[0] = 500;
  // Where pickups are about, the objective only counts within its focus window or without a pickup.
  bot.pickups_seen = 1;
  // With a pickup seen, pickup_state at 1 and the focus time past, the window closes and the same
  // distant enemy is fought.
  bot.pickup_state = 1;
  bot.trigger_focus_until = room.now() - 1;
  EXPECT_TRUE(is_engaged(bot, room.server(), room.bots, 0, room.now()));
  bot.trigger_focus_until = room.now() + 1;
  EXPECT_FALSE(is_engaged(bot, room.server(), room.bots, 0, room.now()));
  // The other team's trigger is no objective of this bot's.
  room.bots.teams[bot.goal_trigger] = 2;
  EXPECT_TRUE(is_engaged(bot, room.server(), room.bots, 0, room.now()));
  // Exactly 400 ms already counts as too long, even though has_enemy is still set.
  bot.enemy_last_seen = room.now() - 400;
  EXPECT_FALSE(is_engaged(bot, room.server(), room.bots, 0, room.now())) << "unseen for 400 ms";
}

TEST(BotCombat, SteeringCirclesTheEnemyAtItsPreferredDistance) {
  BotRoom room;
  BotState& bot = room.bot(0, {.origin = {0, 0, 0}});
  // Without aim error the jitter is zero whatever is drawn, so the angles can be compared exactly.
  bot.aim_error = 0;
  for (const auto& [x, approach] : {std::pair{1000.0f, 1.0f}, {500.0f, 0.0f}, {100.0f, -1.0f}}) {
    room.player(1, {.origin = {x, 0, 0}});
    // Puts the next strafe change in the future, so that a random draw cannot replace the side set
    // below.
    bot.next_strafe_change = room.now() + 1000;
    bot.strafe_side = 1.0f;
    const CombatAim aim = steer(bot, room.server(), 1, kEye, room.now());
    // The enemy stands along +x, so the first component is purely the approach and the second
    // purely the strafe.
    EXPECT_FLOAT_EQ(aim.move[0], approach) << x;
    EXPECT_FLOAT_EQ(aim.move[1], -1.0f) << "strafing to the right";
    EXPECT_NEAR(aim.yaw, 0.0f, 1e-4f);
    // The box top is 70, so the aim point is 5.4 below the eye: about 0.31 degrees down at 1,000
    // units and 3.09 at 100.
    EXPECT_NEAR(aim.pitch, -std::atan2(0.78f * 70.0f - 60.0f, x) * 57.29578f, 1e-3f) << "aimed 0.78 of the box up";
    EXPECT_EQ(bot.stored_goal_set, 1u);
    EXPECT_FLOAT_EQ(bot.stored_goal[0], x);
  }
}

}  // namespace
}  // namespace server::bot
