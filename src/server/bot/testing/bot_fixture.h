// Bots on the test server (header only, included by *_test.cpp files and benchmarks only): a room or a
// navigation scene as the collision world their sight traces and paths use, its navigation graph when
// asked for, the bot seam's fake (use hints, trigger teams and return weapons as the test sets them),
// players and bots placed with their personality, triggers with their linked bounds, and a weapon table
// of the definitions a test describes.
//
//   BotRoom room;                                   // an open room 2,048 square, no graph
//   BotRoom arena(testkit::nav_arena(), true);      // the arena with its graph and spawn points
//   room.bot(0, {.origin = {0, 0, 0}, .team = 1});
//   room.player(1, {.origin = {300, 0, 0}, .team = 2});
//   const UserCmd command = room.think(0);
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "server/bot/bot.h"
#include "server/game/testing/players.h"
#include "nav/graph.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"
#include "sim/weapon/table.h"
#include "sim/world.h"
#include "testkit/nav/nav_scenes.h"

namespace server::bot::testing {

class FakeBotWorld final : public BotWorld {
 public:
  const sim::world::World* world = nullptr;
  std::map<std::uint16_t, std::uint16_t> hints;  // use-hint entity by client
  std::map<std::uint16_t, std::uint8_t> teams;   // team byte by trigger entity
  std::map<std::uint16_t, ReturnWeapon> returns;

  const sim::world::World* collision_world(const Server&) const override { return world; }
  std::uint16_t use_hint(const Server&, std::uint16_t client) const override {
    const auto it = hints.find(client);
    return it == hints.end() ? kNoEntity : it->second;
  }
  std::uint8_t trigger_team(const Server&, std::uint16_t entity) const override {
    const auto it = teams.find(entity);
    return it == teams.end() ? 0 : it->second;
  }
  ReturnWeapon return_weapon(const Server&, std::uint16_t client) const override {
    const auto it = returns.find(client);
    return it == returns.end() ? ReturnWeapon{} : it->second;
  }
};

// A weapon the test describes; clip and stock are what a placed player holds of it.
struct TestWeapon {
  std::string name;
  sim::weapon::FireType fire_type = sim::weapon::FireType::FullAuto;
  std::int32_t clip_size = 30;
  bool clip_only = false;
  bool ads_capable = false;
  sim::weapon::OffhandClass offhand_class = sim::weapon::OffhandClass::None;
};

struct BotRoom {
  explicit BotRoom(testkit::NavScene scene = {testkit::open_room(1024, 1024, 512), {}}, bool with_graph = false) {
    f.start_map();
    auto built = sim::world::new_world(scene.builder.shared());
    EXPECT_TRUE(built.has_value());
    if (built) world = std::make_unique<sim::world::World>(std::move(*built));
    bots.world = world.get();
    server().spawn_positions = scene.spawns;
    if (with_graph && world) {
      auto graph = nav::build(*world, scene.spawns);
      EXPECT_TRUE(graph.has_value());
      if (graph) server().level.nav_graph = std::make_shared<const nav::NavGraph>(std::move(*graph));
    }
    server().level.level_time = 10000;
  }

  Server& server() { return *f.server; }
  GameClient& client(std::uint16_t n) { return server().level.clients.at(n); }
  BotState& state(std::uint16_t n) { return *client(n).bot; }
  std::int32_t now() const { return f.server->level.level_time; }
  void advance(std::int32_t ms) { server().level.level_time += ms; }

  // A playing human, or a bot with its slot's personality.
  GameClient& player(std::uint16_t n, game::testing::PlayerSpec spec) {
    game::testing::place_player(f, n, spec);
    return client(n);
  }
  BotState& bot(std::uint16_t n, game::testing::PlayerSpec spec) {
    spec.bot = true;
    player(n, spec);
    client(n).bot = std::make_unique<BotState>(bot_spread(n));
    return state(n);
  }

  UserCmd think(std::uint16_t n) { return bot::think(state(n), server(), bots, search, n, now()); }
  // Thinks once a frame of `frame_ms` for `ms`; the last command.
  UserCmd think_for(std::uint16_t n, std::int32_t ms, std::int32_t frame_ms = 50) {
    UserCmd last;
    for (std::int32_t t = 0; t < ms; t += frame_ms) {
      last = think(n);
      advance(frame_ms);
    }
    return last;
  }

  // A trigger entity whose linked bounds are a 64-unit box around `centre`.
  std::uint16_t trigger(std::string_view classname, const Vec3& centre, std::uint8_t team = 0,
                        std::optional<std::string> targetname = std::nullopt) {
    GameEntity entity = game::new_entity(EntityKind::Trigger, classname);
    entity.origin = centre;
    entity.targetname = std::move(targetname);
    const auto number = game::spawn_entity(server().level, std::move(entity));
    EXPECT_TRUE(number.has_value());
    const std::uint16_t n = number.value_or(0);
    f.game->bounds[n] = {{centre[0] - 32, centre[1] - 32, centre[2] - 32}, {centre[0] + 32, centre[1] + 32, centre[2] + 32}};
    if (team != 0) bots.teams[n] = team;
    return n;
  }

  // The level's weapon table from the descriptions; numbers follow the names' order.
  void weapons(const std::vector<TestWeapon>& list) {
    std::vector<sim::weapon::WeaponDef> defs;
    for (const TestWeapon& w : list) {
      sim::weapon::WeaponDef def;
      def.name = w.name;
      def.ammo_name = w.name;
      def.clip_name = w.name;
      def.clip_size = w.clip_size;
      def.max_ammo = 300;
      def.start_ammo = 90;
      def.fire_type = w.fire_type;
      def.clip_only = w.clip_only;
      def.ads_capable = w.ads_capable;
      def.offhand_class = w.offhand_class;
      if (w.offhand_class != sim::weapon::OffhandClass::None) {
        def.inventory_type = sim::weapon::InventoryType::Offhand;
        def.weapon_class = sim::weapon::WeaponClass::Grenade;
        def.weapon_type = sim::weapon::WeaponType::Grenade;
      }
      defs.push_back(std::move(def));
    }
    auto table = sim::weapon::weapon_table::build(std::move(defs));
    ASSERT_TRUE(table.has_value());
    server().weapons = std::move(*table);
  }
  std::uint16_t weapon(std::string_view name) const {
    return sim::weapon::weapon_table::weapon_index(f.server->weapons, name);
  }
  // Puts the weapon in the client's hand with the given clip and stock.
  void hold(std::uint16_t n, std::string_view name, std::int32_t clip, std::int32_t stock) {
    const std::uint16_t w = weapon(name);
    const sim::weapon::WeaponDef& def = server().weapons.def(w);
    GameClient& c = client(n);
    c.inventory.held.set(w);
    c.inventory.clip[def.clip_index] = clip;
    c.inventory.stock[def.ammo_index] = stock;
    c.ps.weapon = w;
    c.ps.weapon_state = 0;
  }

  server::testing::ServerFixture f;
  std::unique_ptr<sim::world::World> world;
  FakeBotWorld bots;
  std::optional<nav::NavSearch> search;
};

}  // namespace server::bot::testing
