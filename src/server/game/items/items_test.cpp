/*
 * Exercises weapon items end to end: touching and using them, swapping, the cap on dropped
 * weapons, dropping from a player, ammo of placed weapons and grenades released on death. The
 * fixture joins a script runner, a set of weapon records and a box-room scene; a test places
 * players, spawns items through item() and calls the function under test with a context from
 * ctx(). Results are read back from the shared level state, the client's inventory and events, the
 * queued UI commands and the fields a script thread writes on the level object.
 */
#include "server/game/items/items.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/game/testing/players.h"
#include "server/game/testing/scene.h"
#include "server/game/missile/missile.h"
#include "server/script/testing/script_runner.h"
#include "server/core/ui.h"
#include "sim/weapon/inventory.h"
#include "testkit/weapon/weapon_records.h"

namespace server::items {
namespace {

using game::testing::place_player;
namespace inventory = sim::weapon::inventory;

// The thread waits on the item itself, so a test must start it before the touch: waittill catches
// only a notification sent later. It stores 1 in level.swapped when the notification carried a
// second argument and 0 when it did not, which tells a swap from a plain pickup.
constexpr std::string_view kScript = R"(
watch() { self waittill("trigger", player, dropped); level.triggered = 1; level.swapped = isdefined(dropped); }
)";

// The script runner is built first, since the constructor body registers the weapons in its
// fixture and installs the scene into its game. The weapon records have to be registered before
// weapon() can turn a name into an index.
struct ItemFixture : ::testing::Test {
  ItemFixture() : run(kScript) {
    // Two records differ on purpose: the launcher is marked keep_dropped for the cap test, and the
    // placed rifle has ammo bounds of 60 and 30 where the plain rifle has none.
    game::testing::use_item_weapons(run.fixture, {testkit::rifle(), testkit::pistol(), testkit::pellets(),
                                                  testkit::grenade(), testkit::launcher().keep_dropped(),
                                                  testkit::rifle("rifle_placed_mp").item_ammo(60, 30)});
    scene.install(run.testing_game());
    scene.install_positions(run.testing_game(), level());
    // A fixed time makes drop times predictable: a weapon dropped now is expected to carry 6000.
    level().level_time = 5000;
  }
  LevelState& level() { return run.server().level; }
  Server& server() { return run.server(); }
  game::GameContext ctx() { return script::game_context(*run.host, run.vm()); }
  std::uint16_t weapon(std::string_view name) { return sim::weapon::weapon_table::weapon_index(server().weapons, name); }
  GameClient& client(std::uint16_t n = 0) { return level().clients[n]; }
  bool holds(std::string_view name, std::uint16_t n = 0) { return client(n).inventory.held.has(weapon(name)); }
  std::uint16_t player(std::uint16_t n, std::vector<std::string_view> weapons, const Vec3& origin = {0, 0, 0}) {
    return place_player(run.fixture, n, {.origin = origin, .weapons = std::move(weapons)});
  }
  // A dropped-looking item of the weapon at the point, spawned as a drop by nobody in game.
  std::uint16_t item(std::string_view name, const Vec3& at, bool dropped = false) {
    // The item holds 10 rounds in the clip and 20 in stock, and its second ammo entry is left at
    // the default. Dropper 63 is a number that no test gives to a player.
    auto c = ctx();
    AmmoSummary ammo{AmmoEntry{.clip = 10, .stock = 20, .weapon = weapon(name)}, AmmoEntry{}};
    const auto n = spawn_weapon_item(c, {.weapon = weapon(name), .dropper = 63, .ammo = ammo, .position = at,
                                         .dropped = dropped});
    EXPECT_TRUE(n.has_value());
    // An item that is not meant as a drop is struck from the list of drops, so that tests which
    // check the size of that list count only what the tested call added.
    if (!dropped) std::erase(level().dropped_weapons, n.value_or(0));
    // A failed spawn gives 0, which is also the first player's entity number; the expectation
    // above has then already marked the test as failed.
    return n.value_or(0);
  }
  // Returns the texts in queue order and then empties the whole queue, other kinds of command
  // included, so each call sees only what was queued since the one before.
  std::vector<std::string> prints() {
    std::vector<std::string> texts;
    for (const QueuedCommand& queued : server().ui.command_queue) {
      if (const auto* print = std::get_if<net::ui::command::Print>(&queued.command)) texts.push_back(print->text);
    }
    server().ui.command_queue.clear();
    return texts;
  }
  // Gives nullopt while the script has not set the field, which is how a test knows whether the
  // watch thread ran on.
  std::optional<gsc::Value> level_field(std::string_view name) { return gsc::value::get_field(*run.vm().level, name); }

  script::testing::ScriptRunner run;
  game::testing::Scene scene = game::testing::box_room();
};

TEST_F(ItemFixture, AnItemOfNoHeldAmmoDoesNothingOnTouch) {
  player(0, {"rifle_mp"});
  const std::uint16_t n = item("pistol_mp", {10, 0, 0});
  auto c = ctx();
  // The last argument tells walking over the item (true) from pressing use on it (false). By touch
  // alone a weapon that is not held stays where it is, without message or event.
  touch_item(c, 0, n, true);
  EXPECT_TRUE(level().entities[n].in_use());
  EXPECT_FALSE(holds("pistol_mp"));
  EXPECT_TRUE(prints().empty());
  EXPECT_EQ(client().ps.event_sequence, 0);
}

TEST_F(ItemFixture, TouchTakesAmmoOfAHeldWeaponAndTheItem) {
  player(0, {"rifle_mp"});
  // The stock is set to a known 100, which leaves room for more. The item's 10 clip rounds and 20
  // stock rounds both go into it: 100 + 10 + 20 = 130. Without this line the player has no room,
  // as the refusal in the next test shows.
  client().inventory.stock[server().weapons.def(weapon("rifle_mp")).ammo_index] = 100;
  cvar::set(server().cvars, "pickupPrints", "1");
  const std::uint16_t n = item("rifle_mp", {10, 0, 0});
  run.call("watch", {}, gsc::vm::entity_object(run.vm(), n, 0));
  auto c = ctx();
  touch_item(c, 0, n, true);
  EXPECT_EQ(client().inventory.stock[server().weapons.def(weapon("rifle_mp")).ammo_index], 130) << "clip and stock";
  EXPECT_FALSE(level().entities[n].in_use()) << "the weapon is held: the item goes";
  // The byte 0x14 stands between the message key and the weapon name. The hex escape ends at the R
  // because that is no hex digit; a name starting with A to F would be swallowed into it and need
  // a split literal.
  EXPECT_EQ(prints(), (std::vector<std::string>{"GAME_PICKUP_AMMO\x14RIFLE_MP"}));
  EXPECT_EQ(client().ps.events[0], kEventPickup);
  EXPECT_EQ(client().ps.event_parms[0], weapon("rifle_mp"));
  EXPECT_TRUE(level_field("triggered").has_value());
}

// Both items lie at the same point, yet there is no doubt which one is meant, since touch_item
// gets the entity number. The first use is refused because the rifle is held and its ammo is full;
// the second gives a new weapon, which also becomes the pending one.
TEST_F(ItemFixture, UseTakesTheWeaponAndRefusalsPrint) {
  player(0, {"rifle_mp"});
  const std::uint16_t rifle_item = item("rifle_mp", {10, 0, 0});
  auto c = ctx();
  touch_item(c, 0, rifle_item, false);
  EXPECT_EQ(prints(), (std::vector<std::string>{"GAME_PICKUP_CANTCARRYMOREAMMO\x14RIFLE_MP"}));

  const std::uint16_t pistol_item = item("pistol_mp", {10, 0, 0});
  touch_item(c, 0, pistol_item, false);
  EXPECT_TRUE(holds("pistol_mp"));
  // The clip comes over from the item as it was, 10 rounds, and is not filled up.
  EXPECT_EQ(client().inventory.clip[server().weapons.def(weapon("pistol_mp")).clip_index], 10);
  EXPECT_EQ(client().inventory.pending_weapon, weapon("pistol_mp"));
  EXPECT_FALSE(level().entities[pistol_item].in_use());
}

// The player stands at the origin while the item lies at (300, 200, 0) turned by 45 degrees, so
// the place and angles of the dropped rifle can only have come from the item that was taken.
TEST_F(ItemFixture, AThirdPrimarySwapsWhereTheNewOneLay) {
  player(0, {"rifle_mp", "pistol_mp"});
  // The weapon in hand is the one given up, so this line decides that the rifle goes and the
  // pistol stays.
  client().ps.weapon = weapon("rifle_mp");
  const std::uint16_t n = item("shotgun_mp", {300, 200, 0});
  level().entities[n].angles = {0, 45, 0};
  run.call("watch", {}, gsc::vm::entity_object(run.vm(), n, 0));
  auto c = ctx();
  touch_item(c, 0, n, false);
  EXPECT_TRUE(holds("shotgun_mp"));
  EXPECT_FALSE(holds("rifle_mp"));
  EXPECT_FALSE(level().entities[n].in_use());
  // item() took the shotgun off the list, so the one entry must be the rifle. The assertion also
  // guards the index on the next line.
  ASSERT_EQ(level().dropped_weapons.size(), 1u);
  const GameEntity& dropped = level().entities[level().dropped_weapons[0]];
  EXPECT_EQ(dropped.classname, "weapon_rifle_mp");
  EXPECT_EQ(dropped.model, "world_rifle_mp");
  EXPECT_EQ(dropped.origin, (Vec3{300, 200, 0}));
  EXPECT_EQ(dropped.angles, (Vec3{0, 45, 0}));
  ASSERT_TRUE(dropped.item);
  // A swapped weapon is laid down at rest, unlike one from drop_weapon, which falls under gravity.
  EXPECT_EQ(dropped.item->pos.kind, sim::world::TrajectoryKind::Stationary);
  EXPECT_EQ(dropped.item->being_taken, 0);
  const auto swapped = level_field("swapped");
  ASSERT_TRUE(swapped.has_value());
  EXPECT_EQ(swapped->as_int(), 1);
}

TEST_F(ItemFixture, ASwapAtCapOneKeepsTheItemBeingTaken) {
  // A setting of 0 still yields a cap of 1, so there is room for one drop.
  cvar::set(server().cvars, "g_maxDroppedWeapons", "0");
  EXPECT_EQ(dropped_weapon_cap(server()), 1);
  player(0, {"rifle_mp", "pistol_mp"});
  client().ps.weapon = weapon("rifle_mp");
  // Spawned as a real drop, the shotgun fills the only place. The rifle then has to be dropped
  // while the shotgun is still being picked up, and freeing the shotgun to make room would lose
  // the weapon the player is about to get.
  const std::uint16_t n = item("shotgun_mp", {300, 0, 0}, /*dropped=*/true);
  ASSERT_EQ(level().dropped_weapons, (std::vector<std::uint16_t>{n}));
  auto c = ctx();
  touch_item(c, 0, n, false);
  EXPECT_TRUE(holds("shotgun_mp")) << "the only listed drop was being taken: it stayed until the pickup ended";
  EXPECT_FALSE(level().entities[n].in_use());
  ASSERT_EQ(level().dropped_weapons.size(), 1u);
  EXPECT_EQ(level().entities[level().dropped_weapons[0]].classname, "weapon_rifle_mp");
}

TEST_F(ItemFixture, TheCapFreesTheDropFarthestFromThePlayers) {
  cvar::set(server().cvars, "g_maxDroppedWeapons", "2");
  player(0, {"rifle_mp"}, {0, 0, 0});
  const std::uint16_t near = item("pistol_mp", {50, 0, 0}, true);
  const std::uint16_t far = item("pistol_mp", {900, 0, 0}, true);
  // The third drop exceeds the cap of 2. Of the two already listed, the pistol at 900 is farther
  // from the player than the one at 50, so it goes.
  const std::uint16_t kept = item("launcher_mp", {950, 0, 0}, true);
  EXPECT_FALSE(level().entities[far].in_use()) << "the launcher keeps its place";
  EXPECT_TRUE(level().entities[near].in_use());
  EXPECT_EQ(level().dropped_weapons, (std::vector<std::uint16_t>{near, kept}));
  // Now the list holds the pistol at 50 and the launcher at 950. Distance alone would pick the
  // launcher, but its record is keep_dropped, so the near pistol is freed.
  item("pistol_mp", {0, 0, 0}, true);
  EXPECT_FALSE(level().entities[near].in_use());
  EXPECT_TRUE(level().entities[kept].in_use());

  // Nothing can be freed but the oldest unkept one; with every one kept the drop goes over the cap.
  cvar::set(server().cvars, "g_maxDroppedWeapons", "1");
  item("launcher_mp", {0, 0, 0}, true);
  item("launcher_mp", {0, 0, 0}, true);
  // The whole queue is searched, so the test does not depend on which of the two spawns printed
  // the message or on what was queued after it.
  EXPECT_NE(std::ranges::find(level().queued_prints,
                              "Could not find a suitable weapon entity to free out of 1 possible.  Using index zero.\n"),
            level().queued_prints.end());
}

TEST_F(ItemFixture, DropsTossTheWeaponOrOnlyRemoveIt) {
  player(0, {"rifle_mp", "frag_grenade_mp"}, {100, 0, 0});
  level().entities[0].angles = {0, 90, 0};
  auto c = ctx();
  // The item takes over the player's own state: the clip of 30 rounds, player 0 as dropper and a
  // place on the list of drops.
  const Drop rifle = drop_weapon(c, 0, weapon("rifle_mp"), 0);
  ASSERT_TRUE(rifle.dropped);
  const GameEntity& e = level().entities[rifle.entity];
  EXPECT_EQ(e.origin, (Vec3{100, 0, 35})) << "half the player's height up";
  ASSERT_TRUE(e.item);
  EXPECT_EQ(e.item->dropped, 1);
  EXPECT_EQ(e.item->dropper, 0);
  EXPECT_EQ(e.item->drop_time, 6000);
  EXPECT_EQ(e.item->ammo[0].clip, 30);
  EXPECT_EQ(e.item->pos.kind, sim::world::TrajectoryKind::Gravity);
  EXPECT_EQ(e.contents, kItemContents);
  EXPECT_FALSE(holds("rifle_mp"));

  // With the clip emptied there is nothing to leave behind: the grenade is taken from the player,
  // but the list of drops still holds only the rifle.
  client().inventory.clip[server().weapons.def(weapon("frag_grenade_mp")).clip_index] = 0;
  const Drop frag = drop_weapon(c, 0, weapon("frag_grenade_mp"), 0);
  EXPECT_FALSE(frag.dropped) << "an empty clip-only weapon leaves no item";
  EXPECT_FALSE(holds("frag_grenade_mp"));
  EXPECT_EQ(level().dropped_weapons.size(), 1u);
}

TEST_F(ItemFixture, PlacedWeaponsDrawTheirRoundsFromTheirNumber) {
  // The rounds depend on the entity number and the record's bounds, so number 72 gives 4 and 40
  // each time. That is why the same summary can be compared with a real entity further down.
  const AmmoSummary ammo = placed_item_ammo(server().weapons, weapon("rifle_placed_mp"), 72);
  EXPECT_EQ(ammo[0], (AmmoEntry{.clip = 4, .stock = 40, .weapon = weapon("rifle_placed_mp")}));
  EXPECT_EQ(ammo[1], (AmmoEntry{.clip = -1, .stock = 0, .weapon = 0})) << "no alt weapon";
  const AmmoSummary none = placed_item_ammo(server().weapons, weapon("rifle_mp"), 72);
  EXPECT_EQ(none[0], (AmmoEntry{.clip = 0, .stock = 0, .weapon = weapon("rifle_mp")})) << "bounds 0 and 0";

  GameEntity entity = game::new_entity(EntityKind::Item, "weapon_rifle_placed_mp");
  const auto n = game::spawn_entity(level(), std::move(entity));
  // Must be exactly 72, or the ammo drawn above would belong to another number. Spawning anything
  // earlier in this test would shift it.
  ASSERT_EQ(n, 72);
  setup_map_weapon(server(), 72);
  ASSERT_TRUE(level().entities[72].item);
  EXPECT_EQ(level().entities[72].item->ammo, ammo);
  EXPECT_EQ(level().entities[72].model, "world_rifle_placed_mp");
  EXPECT_EQ(level().entities[72].maxs, kItemMaxs);

  // Only the clip is limited: 99 becomes 30, while a stock of 500 is stored as given.
  EXPECT_EQ(set_item_ammo(server(), 72, 99, 500, 0), (std::expected<void, std::string>{}));
  EXPECT_EQ(level().entities[72].item->ammo[0].clip, 30) << "at most a clip";
  EXPECT_EQ(level().entities[72].item->ammo[0].stock, 500);
  const auto other = game::testing::place_entity(run.fixture, {0, 0, 0});
  EXPECT_EQ(set_item_ammo(server(), other, 1, 1, 0).error(), "Entity is not an item.");
}

TEST_F(ItemFixture, ACookedGrenadeFallsFromTheDyingHand) {
  player(0, {"frag_grenade_mp"}, {0, 0, 0});
  // Time left on the fuse together with the grenade as current weapon stands for a grenade cooking
  // in the hand. The call must spend it by setting the time to 0, so a second call cannot release
  // it again.
  client().ps.grenade_time_left = 1500;
  client().ps.weapon = weapon("frag_grenade_mp");
  auto c = ctx();
  drop_grenades_on_death(c, 0, false);
  EXPECT_EQ(client().ps.grenade_time_left, 0);
  const auto grenade = std::ranges::find_if(level().entities, [](const GameEntity& e) { return e.missile != nullptr; });
  ASSERT_NE(grenade, level().entities.end());
  EXPECT_EQ(grenade->missile->weapon, weapon("frag_grenade_mp"));

  // Here the perk bit is set in the client's own field, in the next test in ps.perks; either one
  // must lead to the perk grenade. The fuse time is already 0, so this call can only reach the
  // perk path.
  client().perks = 0x40;
  cvar::set(server().cvars, "perk_grenadeDeath", "nosuch_mp");
  drop_grenades_on_death(c, 0, false);
  EXPECT_EQ(level().queued_prints.back(), "Unknown perk_grenadeDeath grenade: nosuch_mp\n");
}

TEST_F(ItemFixture, MartyrdomSetByTheScriptsDropsALiveGrenade) {
  player(0, {"frag_grenade_mp"}, {0, 0, 0});
  cvar::set(server().cvars, "perk_grenadeDeath", "frag_grenade_mp");
  // Counts only entities in use, so the slot of a freed grenade would not be counted.
  const auto missiles = [&] {
    return std::ranges::count_if(level().entities, [](const GameEntity& e) { return e.in_use() && e.missile != nullptr; });
  };
  auto c = ctx();
  // The cvar already names a valid grenade, which shows that it has no effect without the perk.
  drop_grenades_on_death(c, 0, false);
  EXPECT_EQ(missiles(), 0) << "no perk, no grenade";
  client().ps.perks = 0x40;  // as setperk("specialty_grenadepulldeath") leaves it
  drop_grenades_on_death(c, 0, true);
  EXPECT_EQ(missiles(), 0) << "a suicide drops none";
  // The two calls before left no missile, so the single one counted here comes from this call.
  drop_grenades_on_death(c, 0, false);
  EXPECT_EQ(missiles(), 1);
}

}  // namespace
}  // namespace server::items
