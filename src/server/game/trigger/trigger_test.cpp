/*
 * Checks who hears which notify, and when, as players touch, hit or use triggers. The tests place
 * triggers and players in a TriggerScene and attach watchers that log notifies as text such as
 * "trigger:0;", where 0 is the player's number. touch_pass runs the touches and delivers the
 * events they queue, while the queue tests do these steps by hand. Reading the log with heard also
 * empties it, so an expectation covers only what came since the last read. A watcher must be
 * attached before the pass it is meant to record.
 */
#include "server/game/trigger/trigger.h"

#include <gtest/gtest.h>

#include "server/game/trigger/testing/trigger_scene.h"

namespace server::trigger {
namespace {

using testing::TriggerScene;

// The bounds are relative to the origin at x 10, so the player at 0 stands in each trigger. The
// last two rows are touched like the rest, but a touch alone does not trigger them.
TEST(TouchTriggers, EachKindHearsTouchAndTheFiringKindsTrigger) {
  struct Case {
    std::string_view classname;
    Vec3 mins;
    Vec3 maxs;
    std::string_view heard;
  };
  const Case cases[] = {
      {"trigger_multiple", {-32, -32, 0}, {32, 32, 72}, "touch:0;trigger:0;"},
      {"trigger_once", {-32, -32, 0}, {32, 32, 72}, "touch:0;trigger:0;"},
      {"trigger_radius", {-40, -40, 0}, {40, 40, 80}, "touch:0;trigger:0;"},
      {"trigger_disk", {-100, -100, 0}, {100, 100, 0}, "touch:0;trigger:0;"},
      {"trigger_damage", {-32, -32, 0}, {32, 32, 72}, "touch:0;"},
      {"trigger_lookat", {-32, -32, 0}, {32, 32, 72}, "touch:0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classname);
    TriggerScene s;
    const std::uint16_t t = s.trigger({.classname = c.classname, .origin = {10, 0, 0}, .mins = c.mins, .maxs = c.maxs});
    s.player(0, {.origin = {0, 0, 0}});
    s.watch(t, "touch");
    s.watch(t, "trigger");
    s.touch_pass();
    EXPECT_EQ(s.heard(), c.heard);
  }
}

TEST(TouchTriggers, AnItemInReachHearsTouchBeforeThePlayerAndIsPickedUp) {
  TriggerScene s;
  game::testing::use_weapons(s.run.fixture, {testkit::rifle()});
  const std::uint16_t item = s.item("rifle_mp", {20, 0, 0});
  s.player(0, {.origin = {0, 0, 0}, .weapons = {"rifle_mp"}});
  const std::uint16_t rifle = sim::weapon::weapon_table::weapon_index(s.server().weapons, "rifle_mp");
  // The player already holds this rifle, so the item can only give rounds; the empty stock has
  // room for them.
  s.client(0).inventory.stock[s.server().weapons.def(rifle).ammo_index] = 0;
  s.watch(item, "touch");
  s.watch(0, "touch");
  s.touch_pass();
  // Both sides are told: the item hears player 0, then the player hears the item's number.
  EXPECT_EQ(s.heard(), fmt::format("touch:0;touch:{};", item));
  EXPECT_FALSE(s.entity(item).in_use()) << "its rounds were taken and it went";
}

TEST(TouchTriggers, TheShapeDecidesNotTheBounds) {
  struct Case {
    std::string_view classname;
    float x;
    bool touches;
  };
  const Case cases[] = {
      // The wedge rises from its low end: a player low at the far end is in its bounds, not in it.
      {"wedge", testkit::kWedgeX + 100, false},
      {"wedge", testkit::kWedgeX + 30, true},
      // A cylinder of radius 40: the player's box (15 either side) reaches it from 54 units away.
      {"trigger_radius", 54, true},
      {"trigger_radius", 56, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} at x {}", c.classname, c.x));
    TriggerScene s;
    const std::uint16_t t =
        c.classname == "wedge"
            ? s.trigger({.classname = "trigger_multiple", .brush_model = testkit::kWedgeModel})
            : s.trigger({.classname = c.classname, .mins = {-40, -40, 0}, .maxs = {40, 40, 80}});
    s.player(0, {.origin = {c.x, 0, 0}});
    s.watch(t, "trigger");
    s.touch_pass();
    EXPECT_EQ(s.heard(), c.touches ? "trigger:0;" : "");
  }
}

TEST(TouchTriggers, OnlyNormalMoversTouch) {
  struct Case {
    PlayerType type;
    bool touches;
  };
  const Case cases[] = {{PlayerType::Normal, true},   {PlayerType::NormalLinked, true}, {PlayerType::Noclip, false},
                        {PlayerType::Spectator, false}, {PlayerType::Dead, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TriggerScene s;
    const std::uint16_t t = s.trigger({});
    s.player(0, {});
    s.client(0).ps.move_type = static_cast<std::uint8_t>(c.type);
    s.watch(t, "touch");
    s.touch_pass();
    EXPECT_EQ(s.heard(), c.touches ? "touch:0;" : "");
  }
}

// A wait of zero or less makes a trigger fire once; a positive one or none lets it repeat, except
// trigger_once, which needs no wait. NaN fails ordered comparisons such as wait <= 0, so that row
// repeats.
TEST(TouchTriggers, WaitDecidesWhetherATriggerFiresOnce) {
  struct Case {
    std::string_view classname;
    std::optional<float> wait;
    bool once;
  };
  const Case cases[] = {
      {"trigger_multiple", std::nullopt, false}, {"trigger_multiple", -1.0f, true}, {"trigger_multiple", 0.0f, true},
      {"trigger_multiple", 1.5f, false},         {"trigger_radius", 0.0f, true},    {"trigger_once", std::nullopt, true},
      {"trigger_multiple", std::nanf(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classname);
    TriggerScene s;
    const std::uint16_t t = s.trigger({.classname = c.classname, .maxs = {32, 32, 72}, .wait = c.wait});
    s.player(0, {});
    s.watch(t, "trigger");
    s.touch_pass();
    EXPECT_EQ(s.heard(), "trigger:0;") << "a once trigger is still delivered in the frame it fired";
    // Firing once only sets free_time. The entity stays in use until the entity run frees it, so
    // the second pass below still triggers.
    EXPECT_EQ(s.entity(t).free_time, c.once ? std::optional<std::int32_t>(10'000) : std::nullopt);
    s.touch_pass();
    EXPECT_EQ(s.heard(), "trigger:0;") << "until the entity run frees it, or for ever";
  }
}

// A touch queues a (trigger, player) pair. One delivery pass notifies this trigger only once, so
// player 1's pair stays in the list and the call returns true to say that some are left.
TEST(TriggerQueue, TwoPlayersInOneTriggerAreDeliveredOnePassApart) {
  TriggerScene s;
  const std::uint16_t t = s.trigger({.mins = {-64, -64, 0}, .maxs = {64, 64, 72}});
  s.player(0, {.origin = {-20, 0, 0}});
  s.player(1, {.origin = {20, 0, 0}});
  s.watch(t, "trigger");
  auto c = s.ctx();
  run_touch_triggers(c, s.reach, 0);
  run_touch_triggers(c, s.reach, 1);
  std::vector<TouchPair> taken;
  // The swap leaves the level's queue empty, so an event queued during delivery cannot land in the
  // list being walked.
  taken.swap(s.level().touch_pairs);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_TRUE(deliver_trigger_events(c, taken)) << "the second event waits for the next pass";
  EXPECT_EQ(s.heard(), "trigger:0;");
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].second, 1);
  EXPECT_FALSE(deliver_trigger_events(c, taken));
  EXPECT_EQ(s.heard(), "trigger:1;");
  EXPECT_TRUE(taken.empty());
}

// An event is delivered only to the placement it was queued for: still in use, with the same spawn
// serial. Of the first three events two fail this, so only the trigger in kept is heard.
TEST(TriggerQueue, StaleEventsAreDroppedAndAFullQueueNotifiesAtOnce) {
  TriggerScene s;
  const std::uint16_t kept = s.trigger({});
  const std::uint16_t freed = s.trigger({.origin = {200, 0, 0}});
  const std::uint16_t reused = s.trigger({.origin = {-200, 0, 0}});
  s.player(0, {});
  s.watch(kept, "trigger");
  s.watch(reused, "trigger");
  auto c = s.ctx();
  notify_trigger(c, freed, 0);
  notify_trigger(c, reused, 0);
  notify_trigger(c, kept, 0);
  game::free_entity(s.level(), s.run.testing_game(), freed);
  s.entity(reused).spawn_serial += 1000;  // the slot now holds another placement
  s.deliver();
  EXPECT_EQ(s.heard(), "trigger:0;");

  // These events are queued with the slot's new serial, so they are valid and wait.
  for (std::size_t i = 0; i < kQueuedEventLimit; ++i) notify_trigger(c, reused, 0);
  EXPECT_EQ(s.heard(), "") << "256 events wait in the queue";
  notify_trigger(c, kept, 0);
  EXPECT_EQ(s.heard(), "trigger:0;") << "the 257th is notified at once";
  EXPECT_EQ(s.level().touch_pairs.size(), kQueuedEventLimit);
}

// Both players queue an event, and the script frees the trigger when it hears the first. The
// second must then vanish without a script error and without staying in the queue.
TEST(TriggerQueue, AScriptThatFreesItsTriggerEndsTheDelivery) {
  TriggerScene s;
  const std::uint16_t t = s.trigger({.mins = {-64, -64, 0}, .maxs = {64, 64, 72}});
  s.player(0, {.origin = {-20, 0, 0}});
  s.player(1, {.origin = {20, 0, 0}});
  s.call_on(t, "freeOnTrigger");
  s.touch_pass();
  script::run_pending_calls(*s.run.host, s.run.vm());
  EXPECT_FALSE(s.entity(t).in_use());
  EXPECT_TRUE(s.level().touch_pairs.empty());
  EXPECT_TRUE(s.run.errors.empty());
}

// Flags 0 hurt in each 50 ms frame. 0x10 stretches the gap to 1000 ms, so 950 is still too early;
// 0x20 switches the trigger off after its first hurt; 0x1 starts it off.
TEST(HurtTriggers, DamageIntervalAndSwitches) {
  struct Case {
    std::int32_t spawnflags;
    std::int32_t dmg;
    std::vector<std::int32_t> hurt_at;  // of frames at 0, 50, 100 ... 1000 ms
  };
  const Case cases[] = {
      {0, 0, {0, 50, 100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700, 750, 800, 850, 900, 950, 1000}},
      {0x10, 7, {0, 1000}},
      {0x20, 7, {0}},
      {0x1, 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spawnflags);
    TriggerScene s;
    const std::uint16_t t = s.trigger({.classname = "trigger_hurt", .spawnflags = c.spawnflags, .dmg = c.dmg});
    s.player(0, {});
    const std::string one = fmt::format("hurt:{} MOD_TRIGGER_HURT;", c.dmg == 0 ? 5 : c.dmg);
    std::vector<std::int32_t> hurt_at;
    for (std::int32_t ms = 0; ms <= 1000; ms += 50) {
      s.level().level_time = 10'000 + ms;
      s.touch_pass();
      const std::string heard = s.heard();
      if (heard == one) hurt_at.push_back(ms);
      else EXPECT_EQ(heard, "") << "at " << ms;
    }
    EXPECT_EQ(hurt_at, c.hurt_at);
    EXPECT_EQ(s.entity(t).trigger.hurt_off, c.spawnflags != 0 && c.spawnflags != 0x10);
  }
}

// Being off stops only the damage, not the touch notify. Use flips hurt_off both ways, so flag 0x1
// decides just the starting state.
TEST(HurtTriggers, UseTogglesAndAnOffHurtOnlyTouches) {
  TriggerScene s;
  const std::uint16_t t = s.trigger({.classname = "trigger_hurt", .spawnflags = 0x1});
  s.player(0, {});
  s.watch(t, "touch");
  s.touch_pass();
  EXPECT_EQ(s.heard(), "touch:0;");
  use_entity(s.server(), t, 0);
  s.touch_pass();
  EXPECT_EQ(s.heard(), "touch:0;hurt:5 MOD_TRIGGER_HURT;");
  use_entity(s.server(), t, 0);
  EXPECT_TRUE(s.entity(t).trigger.hurt_off);
}

// A hit must have a means the flags do not exclude, damage that reaches the threshold, and a total
// loss that reaches accumulate. Both limits are inclusive: with threshold 50 a hit of 40 fails and
// 50 fires, and with accumulate 100 a loss of 60 waits and 100 fires.
TEST(DamageTriggers, ThresholdFiltersAndAccumulate) {
  struct Case {
    std::int32_t spawnflags;
    std::int32_t threshold;
    std::int32_t accumulate;
    std::int32_t lost;  // health lost so far, with the hit
    std::int32_t damage;
    std::uint8_t means;
    bool fires;
  };
  const Case cases[] = {
      {0, 50, 0, 0, 40, 2, false},   {0, 50, 0, 0, 50, 2, true},     {0, 0, 100, 60, 60, 2, false},
      {0, 0, 100, 100, 40, 2, true}, {0x1, 0, 0, 0, 10, 1, false},   {0x2, 0, 0, 0, 10, 2, false},
      {0x2, 0, 0, 0, 10, 1, true},   {0x4, 0, 0, 0, 10, 5, false},   {0x8, 0, 0, 0, 10, 14, false},
      {0x10, 0, 0, 0, 10, 4, false}, {0x10, 0, 0, 0, 10, 3, true},   {0x20, 0, 0, 0, 10, 7, false},
      {0x100, 0, 0, 0, 10, 0, false}, {0x100, 0, 0, 0, 10, 13, false}, {0x100, 0, 0, 0, 10, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("flags {:#x} threshold {} accumulate {} damage {} means {}", c.spawnflags, c.threshold,
                             c.accumulate, c.damage, c.means));
    TriggerScene s;
    const std::uint16_t t = s.trigger({.classname = "trigger_damage", .spawnflags = c.spawnflags,
                                       .accumulate = c.accumulate, .threshold = c.threshold});
    s.player(0, {});
    // The loss already contains the hit, as hit_damage_trigger does not subtract it: in the third
    // row 60 are lost before the call and still 60 after.
    s.entity(t).health = kDamageTriggerHealth - c.lost;
    s.watch(t, "trigger");
    auto ctx = s.ctx();
    hit_damage_trigger(ctx, t, 0, c.damage, c.means);
    s.deliver();
    EXPECT_EQ(s.heard(), c.fires ? "trigger:0;" : "");
    // An accumulating trigger keeps its loss until it fires, or hits could not add up. Firing
    // restores full health and the count starts again.
    const bool reset = c.fires || c.accumulate == 0;
    EXPECT_EQ(s.entity(t).health, reset ? kDamageTriggerHealth : kDamageTriggerHealth - c.lost);
  }
}

// The triggers sit at x 100 and x 300. The line along y at x 0 misses both, the one to x 400
// crosses both, and the one to x 200 reaches only the first.
TEST(DamageTriggers, ALineThroughTheTriggerNotifiesDamageAndOnceRemovesIt) {
  TriggerScene s;
  const std::uint16_t t = s.trigger({.classname = "trigger_damage", .origin = {100, 0, 0}, .wait = -1.0f});
  const std::uint16_t grenade_proof = s.trigger({.classname = "trigger_damage", .origin = {300, 0, 0}});
  s.player(0, {});
  s.run.call("watchDamage", {}, gsc::vm::entity_object(s.run.vm(), t, 0));
  s.run.call("watchDamage", {}, gsc::vm::entity_object(s.run.vm(), grenade_proof, 0));
  s.watch(t, "trigger");
  auto c = s.ctx();
  notify_damage_triggers(c, &s.world, 0, {0, 0, 50}, {0, 100, 50}, 30, 2, false);
  EXPECT_EQ(s.heard(), "") << "the line passes beside it";
  notify_damage_triggers(c, &s.world, 0, {0, 0, 40}, {400, 0, 40}, 30, 2, true);
  EXPECT_EQ(s.heard(), "") << "grenade damage needs the grenade-touch flag";
  notify_damage_triggers(c, &s.world, 0, {0, 0, 40}, {200, 0, 40}, 30, 2, false);
  s.deliver();
  EXPECT_EQ(s.heard(), "damage:30 (0, 0, 0) MOD_RIFLE_BULLET;trigger:0;");
  EXPECT_EQ(s.entity(t).free_time, std::optional<std::int32_t>(10'000));
  EXPECT_EQ(s.entity(t).health, kDamageTriggerHealth);
  notify_damage_triggers(c, nullptr, 0, {0, 0, 40}, {200, 0, 40}, 30, 2, false);
  EXPECT_EQ(s.heard(), "") << "nothing without a world";
}

// With wait 0 a trigger fires once, so a set free_time shows that it fired. Loss against
// accumulate decides these rows: 3 lost of 3 fires although the threshold is 4, while 40 of 50
// does not.
TEST(DamageTriggers, UseFiresAsAHitWould) {
  struct Case {
    std::int32_t threshold;
    std::int32_t accumulate;
    std::int32_t lost;
    bool fires;
  };
  const Case cases[] = {{0, 0, 10, true}, {5, 3, 0, false}, {4, 3, 3, true}, {0, 50, 40, false}, {0, 50, 50, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("threshold {} accumulate {} lost {}", c.threshold, c.accumulate, c.lost));
    TriggerScene s;
    const std::uint16_t t = s.trigger({.classname = "trigger_damage", .wait = 0.0f, .accumulate = c.accumulate,
                                       .threshold = c.threshold});
    s.entity(t).health = kDamageTriggerHealth - c.lost;
    use_entity(s.server(), t, 0);
    EXPECT_EQ(s.entity(t).free_time.has_value(), c.fires);
    EXPECT_EQ(s.entity(t).health, c.fires ? kDamageTriggerHealth : kDamageTriggerHealth - c.lost);
  }
}

// The once mark depends on the class: wait -2 gives a disk 0x10, but wait 0 gives a trigger_damage
// 0x200, as 0x10 already excludes a means of damage there. A lookat gets no mark even with wait
// -1. A dmg of 0 becomes 5 for trigger_hurt and stays 0 in the other rows.
TEST(TriggerSpawn, SetUpByClassname) {
  struct Case {
    std::string_view classname;
    std::int32_t spawnflags;
    std::int32_t dmg;
    std::optional<float> wait;
    std::int32_t want_flags;
    std::int32_t want_dmg;
  };
  const Case cases[] = {
      {"trigger_once", 0, 0, std::nullopt, 0x10, 0},    {"trigger_disk", 0, 0, -2.0f, 0x10, 0},
      {"trigger_damage", 0, 0, 0.0f, 0x200, 0},         {"trigger_damage", 0, 0, 1.0f, 0, 0},
      {"trigger_hurt", 0x1, 0, std::nullopt, 0x1, 5},   {"trigger_hurt", 0, 12, std::nullopt, 0, 12},
      {"trigger_lookat", 0, 0, -1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classname);
    TriggerScene s;
    // Each class is given both limits, but only trigger_damage may store the threshold.
    const std::uint16_t t = s.trigger({.classname = c.classname, .spawnflags = c.spawnflags, .dmg = c.dmg,
                                       .wait = c.wait, .accumulate = 3, .threshold = 4});
    EXPECT_EQ(s.entity(t).spawnflags, c.want_flags);
    EXPECT_EQ(s.entity(t).damage, c.want_dmg);
    EXPECT_EQ(s.entity(t).trigger.hurt_off, c.classname == "trigger_hurt" && (c.spawnflags & 1) != 0);
    const bool damage = c.classname == "trigger_damage";
    EXPECT_EQ(s.entity(t).trigger.threshold, damage ? 4 : 0);
  }
}

}  // namespace
}  // namespace server::trigger
