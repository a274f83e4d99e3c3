/*
 * Checks the play rules and the client command rules on a fixture server with a started map and
 * one player. The fixture swaps the map's script VM for one with an empty main, so that no script
 * interferes, and then binds the rules to it. The tests act through the two rules objects and read
 * the results from the level's records or from the queued print commands.
 */
#include "server/game/play/client_rules.h"
#include "server/game/play/play.h"

#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "server/game/testing/players.h"
#include "server/core/testing/server_fixture.h"
#include "sim/weapon/table.h"
#include "testkit/weapon/weapon_records.h"

namespace server::play {
namespace {

using game::testing::place_player;
using server::testing::ServerFixture;

// The VM runs on the caller's clock, so the clock has to outlive it.
gsc::Vm bare_program(const platform::Clock& clock) {
  const gsc::ScriptSource source{"maps/mp/x", "main() {}"};
  auto program = gsc::compiler::compile(std::span(&source, 1), gsc::builtins::standard_names(), true);
  EXPECT_TRUE(program.has_value());
  return gsc::vm::load_program(std::move(*program), clock).value();
}

struct RulesFixture : ::testing::Test {
  RulesFixture() {
    f.start_map();
    f.server->vm.reset();
    f.server->vm.emplace(bare_program(f.clock));
    // Binding comes after the new VM is in place, because it resolves the builtins and callbacks
    // of exactly this program.
    EXPECT_EQ(rules.bind_program(*f.server, *f.server->vm->program), std::nullopt);
    place_player(f, 0, {.health = 80});
  }
  // Picks the prints out of the queue in order and skips other command kinds; the queue is not
  // emptied, so a second call returns the earlier texts again.
  std::vector<std::string> prints() {
    std::vector<std::string> texts;
    for (const QueuedCommand& queued : f.server->ui.command_queue) {
      if (const auto* print = std::get_if<net::ui::command::Print>(&queued.command)) {
        EXPECT_EQ(print->kind, net::ui::PrintKind::Normal);
        texts.push_back(print->text);
      }
    }
    return texts;
  }
  ServerFixture f;
  PlayRules rules;
  PlayClientRules client_rules;
};

TEST_F(RulesFixture, CheatWordsReachTheRunningLevel) {
  const std::vector<std::string> words = {"health", "50"};
  client_rules.give(*f.server, 0, words);
  // The player was placed with 80 health, and the gift adds 50 to it: 130.
  EXPECT_EQ(f.server->level.entities[0].health, 130);
  f.server->level.entities[0].health = 0;
  client_rules.toggle_noclip(*f.server, 0, false);
  // One text in the whole queue also shows that the successful gift printed nothing.
  EXPECT_EQ(prints(), (std::vector<std::string>{"GAME_MUSTBEALIVECOMMAND"}));
}

TEST_F(RulesFixture, ADevelopersGiftIsHeldAndArmed) {
  auto table = sim::weapon::weapon_table::build_from_list(std::vector{testkit::rifle("mp5_mp").shared()});
  ASSERT_TRUE(table.has_value());
  f.server->weapons = std::move(*table);
  const auto mp5 = rules.weapon_index(*f.server, "mp5_mp");
  ASSERT_TRUE(mp5.has_value());
  EXPECT_TRUE(rules.give_weapon(*f.server, 0, *mp5, true));
  const GameClient& client = f.server->level.clients[0];
  EXPECT_TRUE(client.inventory.held.has(*mp5));
  EXPECT_GT(client.inventory.stock[f.server->weapons.def(*mp5).ammo_index], 0) << "full ammunition was asked for";
  EXPECT_FALSE(rules.give_weapon(*f.server, 0, 99, false)) << "no such weapon";
  EXPECT_FALSE(rules.give_weapon(*f.server, 200, *mp5, false)) << "no such client";
}

TEST_F(RulesFixture, MapEntitiesSpawnThroughTheRules) {
  const auto entities = game::parse_entity_string(R"({ "classname" "worldspawn" } { "classname" "script_model" })");
  ASSERT_TRUE(entities.has_value());
  EXPECT_EQ(rules.spawn_entities(*f.server, *entities), std::nullopt);
  EXPECT_EQ(f.server->level.entities.at(kWorldEntity).classname, "worldspawn");
  // An empty list is an error with its own text, while success is nullopt.
  EXPECT_EQ(rules.spawn_entities(*f.server, {}), std::string("SpawnEntities: no entities"));
}

}  // namespace
}  // namespace server::play
