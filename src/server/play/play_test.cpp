/*
 * Drives PlayRules against a fixture server, once after binding a freshly compiled callback script
 * and once with no bind at all. The bound case takes one client through think, the end of its
 * frame and the lag compensation record, in that order. The unbound case makes a think call too
 * and expects the client's stored command to stay as it was.
 */
#include "server/play/play.h"

#include <gtest/gtest.h>

#include "gsc/fake_host_for_tests.h"
#include "server/game/players_for_tests.h"
#include "server/server_fixture_for_tests.h"

namespace server::play {
namespace {

using game::testing::place_player;
using server::testing::ServerFixture;

// A level whose program holds the game's callback script.
gsc::Vm callback_program(const platform::Clock& clock) {
  const gsc::ScriptSource source{game::kCallbackScript, R"(
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
)"};
  auto program = gsc::compiler::compile(std::span(&source, 1), gsc::builtins::standard_names(), true);
  EXPECT_TRUE(program.has_value());
  return gsc::vm::load_program(std::move(*program), clock).value();
}

TEST(PlayRules, BindsTheLevelAndRunsItsClientsThroughTheFrameSteps) {
  ServerFixture f;
  f.start_map();
  Server& server = *f.server;
  // Ends the old machine before the new one is built; emplace alone would evaluate its argument
  // while the old one still lived.
  server.vm.reset();
  server.vm.emplace(callback_program(f.clock));
  PlayRules rules;
  ASSERT_EQ(rules.bind_program(server, *server.vm->program), std::nullopt);
  EXPECT_TRUE(rules.state().game.callbacks.player_connect.has_value());
  EXPECT_TRUE(rules.state().game.callbacks.player_damage.has_value());
  // The script above defines no such callback, so a missing one leaves its slot empty and does not
  // fail the bind.
  EXPECT_FALSE(rules.state().game.callbacks.player_killed.has_value());

  place_player(f, 0, {.origin = {10, 20, 0}});
  server.level.level_time = 5000;
  UserCmd command;
  command.time = 5000;
  rules.client_think(server, 0, command);
  EXPECT_EQ(server.level.clients[0].command.time, 5000) << "think ran the command";
  rules.end_client_frame(server, 0);
  EXPECT_EQ(server.level.clients[0].ps.gravity, 800);
  rules.record_lag_compensation(server);
  ASSERT_FALSE(rules.state().game.lag.rings.empty());
  // One recording call adds one entry to the ring of client 0.
  EXPECT_EQ(rules.state().game.lag.rings[0].count, 1u);
}

TEST(PlayRules, BeforeABindNothingRuns) {
  ServerFixture f;
  f.start_map();
  place_player(f, 0, {});
  PlayRules rules;
  UserCmd command;
  command.time = 100;
  rules.client_think(*f.server, 0, command);
  rules.finish_disconnects(*f.server);
  EXPECT_EQ(f.server->level.clients[0].command.time, 0);
}

}  // namespace
}  // namespace server::play
