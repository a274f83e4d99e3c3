// Attractor and missile builtins called as the VM calls them: the slot table, the error texts (kept byte
// for byte), guidance targets, detonation with and without a player, grenade touches and stable missiles.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/game/items/items.h"
#include "server/game/missile/missile.h"
#include "server/script/misc/misc.h"
#include "server/script/testing/script_runner.h"
#include "testkit/weapon/weapon_records.h"

namespace server::script {
namespace {

using game::testing::place_player;
using gsc::Value;
using testing::integer;
using testing::num;
using testing::ScriptRunner;
using testing::vec;

// Calls the attractor and missile handlers directly on a scripted server and compares the results
// as text. The fixture places an allied player as client 0 and loads a grenade and a rocket; its
// helpers turn a handler's result into a string, so success and failure are checked in the same
// way. Two tests stand outside it: one runs a real script to see slots freed with their entity,
// the other needs weapons that can be dropped. Several tests build on the state left by their
// earlier calls, so the order of the calls matters.
struct MissileBuiltins : ::testing::Test {
  // The weapon order fixes the indices used below: the grenade is 1 and the rocket 2, as index 0
  // means no weapon. Client 0 must exist because the missiles are launched in its name.
  MissileBuiltins() : run("main() {}") {
    place_player(run.fixture, 0, {.team = GameClient::kTeamAllies});
    game::testing::use_weapons(run.fixture, {testkit::grenade(), testkit::rocket()});
  }
  // Gives the error text, the number in decimal for an integer result, or "ok" for any other
  // value. Slot 5 therefore reads "5", while a delete reads "ok".
  std::string function(FunctionHandler handler, std::vector<Value> args) {
    const auto result = handler(*run.host, run.vm(), {"function", args});
    if (!result) return result.error();
    return result->kind() == gsc::ValueKind::Int ? std::to_string(result->as_int()) : "ok";
  }
  // Like `function`, but for handlers with a self, and the result's value is ignored: success is
  // "ok" whatever it returns.
  std::string method(MethodHandler handler, std::uint16_t self, std::vector<Value> args) {
    const auto result = handler(*run.host, run.vm(), self, 0, {"method", args});
    return result ? "ok" : result.error();
  }
  Value entity(std::uint16_t n) { return game::entity_value(run.vm(), n); }
  // A failed spawn is recorded by the EXPECT and 0 is returned. The ASSERT macros return without a
  // value, so they can't be used in a function that returns one.
  std::uint16_t spawn(std::string_view classname) {
    const auto n = game::spawn_entity(run.server().level, game::new_entity(EntityKind::General, classname));
    EXPECT_TRUE(n.has_value());
    return n.value_or(0);
  }
  // Weapon 1 is launched as a grenade and any other index as a rocket, both belonging to client 0.
  // That is why a fresh missile's owner reads 0.
  std::uint16_t missile(std::uint16_t weapon) {
    game::GameContext ctx = game_context(*run.host, run.vm());
    const auto& table = run.server().weapons;
    const auto n = weapon == 1 ? missile::launch_grenade(ctx, table, {.client = 0, .weapon = 1, .fuse_ms = 10000})
                               : missile::launch_rocket(ctx, table, {.owner = 0, .weapon = weapon, .direction = {1, 0, 0}});
    EXPECT_TRUE(n.has_value());
    return n.value_or(0);
  }
  ScriptRunner run;
};

// Fills the table with 16 attractors bound to one entity in the even slots and 16 repulsors at an
// origin in the odd ones, so both tags and both directions are present.
TEST_F(MissileBuiltins, TheTableHolds32AndReusesTheLowestFreeSlot) {
  const std::uint16_t flare = spawn("script_model");
  for (int slot = 0; slot < 32; ++slot) {
    const bool bound = slot % 2 == 0;
    EXPECT_EQ(function(bound ? misc::missile_createattractorent : misc::missile_createrepulsororigin,
                       {bound ? entity(flare) : vec(1, 2, 3), num(100), num(500)}),
              std::to_string(slot));
  }
  // The arguments are valid, so the full table is what makes the call fail.
  EXPECT_EQ(function(misc::missile_createrepulsorent, {entity(flare), num(1), num(1)}),
            "Ran out of attractor/repulsors.  Max allowed: 32");
  // Slot 5 is odd and held a repulsor. Finding an attractor in it afterwards shows that the slot
  // was overwritten as a whole.
  EXPECT_EQ(function(misc::missile_deleteattractor, {integer(5)}), "ok");
  EXPECT_EQ(function(misc::missile_createattractororigin, {vec(0, 0, 0), num(-5), num(10)}), "5");
  const AttractorSlot& five = run.server().level.attractors[5];
  EXPECT_EQ(five.tag, 0);
  EXPECT_TRUE(five.attracts);
  // A negative strength is stored as given; the distance is the argument with a lower limit.
  EXPECT_EQ(five.strength, -5.0f);
  EXPECT_NE(run.server().level.entities[flare].flags & missile::kAttractorFlag, 0u);
  // Slot 1 was filled like slot 5 and must still be a repulsor at an origin, so the reuse touched
  // no neighbour.
  EXPECT_EQ(run.server().level.attractors[1].tag, 0);
  EXPECT_FALSE(run.server().level.attractors[1].attracts);
}

// Covers a distance of zero and below, a wrong type, a missing argument and slot numbers on both
// sides of the valid range.
TEST_F(MissileBuiltins, AttractorArgumentsAreChecked) {
  struct Case {
    FunctionHandler handler;
    std::vector<Value> args;
    std::string text;
  };
  // Messages count parameters from one, so the distance, index 2 in the code, is "parameter 3".
  // Slot 32 is the first number past the table and 31 the last inside it.
  const Case cases[] = {
      {misc::missile_createattractororigin, {vec(0, 0, 0), num(1), num(0)}, "parameter 3: maxDist must be greater than zero"},
      {misc::missile_createattractororigin, {vec(0, 0, 0), num(1), num(-2)}, "parameter 3: maxDist must be greater than zero"},
      {misc::missile_createattractorent, {vec(0, 0, 0), num(1), num(5)}, "type vector is not an entity"},
      {misc::missile_createrepulsororigin, {vec(0, 0, 0), integer(1)}, "parameter 3 does not exist"},
      {misc::missile_deleteattractor, {integer(32)}, "parameter 1: Invalid attractor or repulsor"},
      {misc::missile_deleteattractor, {integer(-1)}, "parameter 1: Invalid attractor or repulsor"},
      {misc::missile_deleteattractor, {integer(31)}, "ok"},  // free already: still fine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(function(c.handler, c.args), c.text);
  }
  // Tag 2 is a free slot. The failed creates must not have claimed one, and deleting the free slot
  // 31 must leave it free.
  for (const AttractorSlot& slot : run.server().level.attractors) EXPECT_EQ(slot.tag, 2) << "nothing was taken";
}

// Deletes an entity from a script and checks that its slots, and no others, can be taken again.
TEST(MissileAttractors, FreeingAnEntityFreesTheSlotsBoundToIt) {
  // The four creates take slots 0 (flare), 1 (an origin), 2 (other) and 3 (flare). Deleting flare
  // frees 0 and 3, and the last two creates take them in that order, which gives "0 3".
  ScriptRunner run(R"(
main(flare, other) {
  missile_createattractorent(flare, 100, 500);
  missile_createrepulsororigin((1, 2, 3), 1, 1);
  missile_createrepulsorent(other, 1, 1);
  missile_createattractorent(flare, 5, 50);
  flare delete();
  return missile_createattractororigin((0, 0, 0), 1, 1) + " " + missile_createattractororigin((0, 0, 0), 1, 1);
}
)");
  LevelState& level = run.server().level;
  const auto flare = game::spawn_entity(level, game::new_entity(EntityKind::General, "script_model"));
  const auto other = game::spawn_entity(level, game::new_entity(EntityKind::General, "script_model"));
  ASSERT_TRUE(flare && other);
  const auto reused = run.call("main", {game::entity_value(run.vm(), *flare), game::entity_value(run.vm(), *other)});
  ASSERT_TRUE(reused) << run.errors.front();
  EXPECT_EQ(reused->text().view(), "0 3") << "both of the freed entity's slots are free again";
  EXPECT_EQ(level.attractors[1].tag, 0);
  EXPECT_EQ(level.attractors[2].tag, 1) << "another entity's slot stays";
  EXPECT_EQ(level.attractors[2].entity, *other);
  // Slot 4 was never reached: both later creates fitted into the freed slots below it.
  EXPECT_EQ(level.attractors[4].tag, 2);
}

// Sets a target with an offset, clears both, then tries a grenade and a number with no entity.
TEST_F(MissileBuiltins, MissileTargetsAreForRockets) {
  const std::uint16_t target = spawn("script_model");
  const std::uint16_t rocket = missile(2);
  const std::uint16_t grenade = missile(1);
  EXPECT_EQ(method(misc::missile_settarget, rocket, {entity(target), vec(0, 0, 64)}), "ok");
  // A reference to the live record, so the checks after the second call see what that call
  // changed.
  const MissileRecord& r = *run.server().level.entities[rocket].missile;
  EXPECT_EQ(r.guidance_target, target);
  EXPECT_EQ(r.guidance_offset, (Vec3{0, 0, 64}));
  // One undefined argument clears the target, and the offset returns to zero because none was
  // given.
  EXPECT_EQ(method(misc::missile_settarget, rocket, {Value()}), "ok");
  EXPECT_FALSE(r.guidance_target);
  EXPECT_EQ(r.guidance_offset, (Vec3{}));
  // The grenade has a missile record too; its class is what refuses it. The line feed is part of
  // the message.
  EXPECT_EQ(method(misc::missile_settarget, grenade, {Value()}), fmt::format("Entity {} is not a rocket\n", grenade));
  EXPECT_EQ(method(misc::missile_settarget, 900, {Value()}), "not an entity");
}

// Checks which entities can be detonated, who may be named as owner, and what happens to the
// grenade's entity afterwards.
TEST_F(MissileBuiltins, DetonateCreditsAPlayerOrTheWorld) {
  const std::uint16_t rocket = missile(2);
  // The rocket has a missile record, so this reaches the weapon type check.
  EXPECT_EQ(method(misc::detonate, rocket, {}), "entity is not a grenade");
  const std::uint16_t box = spawn("script_model");
  struct Case {
    std::vector<Value> args;
    std::string text;
    std::optional<std::uint16_t> owner;  // none: exploded
  };
  const std::uint16_t first = missile(1);
  // The box is a valid entity in use, but not of the player kind. The owner must still be client 0
  // afterwards, since the check comes before the write.
  EXPECT_EQ(method(misc::detonate, first, {entity(box)}), "parameter 1: Entity is not a player");
  EXPECT_EQ(run.server().level.entities[first].missile->owner, 0) << "nothing changed";
  // The failed call left this grenade alive, so it can still be detonated. With no script call
  // pending, its entity is free as soon as the method returns.
  EXPECT_EQ(method(misc::detonate, first, {}), "ok");
  EXPECT_FALSE(run.server().level.entities[first].in_use());

  // The explosion credits the owner given: watched through the missile's record before it goes.
  run.state.pending_calls.push_back({.arguments = {}, .self = std::nullopt, .function = run.function("main")});
  const std::uint16_t second = missile(1);
  std::weak_ptr<MissileRecord> record = run.server().level.entities[second].missile;
  // Sharing ownership keeps the record alive, so its owner can still be read if the explosion
  // makes the entity give it up.
  const std::shared_ptr<MissileRecord> held = record.lock();
  EXPECT_EQ(method(misc::detonate, second, {Value()}), "ok");
  EXPECT_EQ(held->owner, kWorldEntity);
  // With a script call pending, the entity is queued to be freed, unlike the first grenade, which
  // was gone at once.
  EXPECT_EQ(run.state.entities_to_free, std::vector<std::uint16_t>{second});
}

// Runs the cases that drop nothing first, then one real drop, all on the same player.
TEST(DropItem, DropsAHeldWeaponWithItsModelOrNothing) {
  ScriptRunner run("main() {}");
  game::testing::use_item_weapons(run.fixture, {testkit::rifle(), testkit::pistol()});
  place_player(run.fixture, 0, {.weapons = {"rifle_mp"}});
  const std::uint16_t rifle = sim::weapon::weapon_table::weapon_index(run.server().weapons, "rifle_mp");
  // A value other than the fallback of 0, so the item's model option below must have come from the
  // player's own list.
  run.server().level.clients[0].weapon_models[rifle] = 3;
  const auto box = game::spawn_entity(run.server().level, game::new_entity(EntityKind::General, "script_model"));
  ASSERT_TRUE(box.has_value());
  // Returns the raw result, because the item's entity is needed later and the fixture's helpers
  // would reduce it to text.
  const auto drop = [&](std::uint16_t self, std::vector<Value> args) {
    return misc::dropitem(*run.host, run.vm(), self, 0, {"method", args});
  };
  struct Case {
    std::uint16_t self;
    std::vector<Value> args;
    std::string text;  // "undefined" for no item
  };
  // The first two cases fail on self and the third on the argument's type. The rest succeed with
  // undefined: the pistol is in the weapon table, but the player holds the rifle alone.
  const Case cases[] = {
      {900, {testing::str("rifle_mp")}, "not an entity"},
      {*box, {testing::str("rifle_mp")}, fmt::format("entity {} is not a player", *box)},
      {0, {integer(1)}, "type int is not a string"},
      {0, {testing::str("none")}, "undefined"},
      {0, {testing::str("")}, "undefined"},
      {0, {testing::str("no_such_mp")}, "undefined"},
      {0, {testing::str("pistol_mp")}, "undefined"},  // not held: nothing to drop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = drop(c.self, c.args);
    // A success is compared by its type name, so a value of undefined reads "undefined" and an
    // error reads as its own text.
    EXPECT_EQ(result ? std::string(gsc::value::type_name(*result)) : result.error(), c.text);
  }
  EXPECT_TRUE(run.server().level.clients[0].inventory.held.has(rifle)) << "nothing was dropped yet";

  // The name is in capitals on purpose: the lookup ignores case and must find the same weapon
  // index as "rifle_mp".
  const auto item = drop(0, {testing::str("RIFLE_MP")});
  ASSERT_TRUE(item.has_value());
  ASSERT_EQ(item->kind(), gsc::ValueKind::Object);
  const GameEntity& e = run.server().level.entities[item->object().number];
  ASSERT_TRUE(e.item);
  EXPECT_EQ(e.item->weapon, rifle);
  EXPECT_EQ(e.item->model_option, 3);
  // The drop moves the weapon: it is on the item now and no longer held by the player.
  EXPECT_FALSE(run.server().level.clients[0].inventory.held.has(rifle));
}

// Flags are compared as whole values, so a stray bit set by either method would fail the test as
// well.
TEST_F(MissileBuiltins, GrenadeTouchesAndStableMissilesSetFlags) {
  const std::uint16_t trigger = spawn("trigger_damage");
  const std::uint16_t other = spawn("trigger_multiple");
  // A reference, so each check reads the flags as the last call left them.
  const std::uint32_t& flags = run.server().level.entities[trigger].flags;
  EXPECT_EQ(method(misc::enablegrenadetouchdamage, trigger, {}), "ok");
  EXPECT_EQ(flags, missile::kGrenadeTouchFlag);
  EXPECT_EQ(method(misc::disablegrenadetouchdamage, trigger, {}), "ok");
  EXPECT_EQ(flags, 0u);
  // Another kind of trigger is refused; the class name has to match exactly.
  EXPECT_EQ(method(misc::enablegrenadetouchdamage, other, {}), "Currently on supported on damage triggers");
  // The stable flag has no class check, so a trigger will do as self, and 7 shows that any
  // non-zero integer counts as true.
  EXPECT_EQ(method(misc::setstablemissile, other, {integer(7)}), "ok");
  EXPECT_EQ(run.server().level.entities[other].flags, missile::kStableMissileFlag);
  EXPECT_EQ(method(misc::setstablemissile, other, {integer(0)}), "ok");
  EXPECT_EQ(run.server().level.entities[other].flags, 0u);
  // A float is refused even when its value is whole.
  EXPECT_EQ(method(misc::setstablemissile, other, {num(1)}), "type float is not an int");
}

}  // namespace
}  // namespace server::script
