// A fixture for the player and weapon builtins' tests (header only, included by *_test.cpp files only): a
// script runner on a started map whose handlers are called as the VM calls them, with players placed by the
// game rules' player factory.
//
//   PlayerFixture f;
//   f.place(0, {.team = GameClient::kTeamAxis});
//   EXPECT_EQ(f.method(player::getstance, {}), "ok");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "server/game/testing/players.h"
#include "server/core/testing/queued_commands.h"
#include "server/script/testing/script_runner.h"

namespace server::script::testing {

struct PlayerFixture {
  explicit PlayerFixture(std::string_view source = "main() {}") : run(source) {}

  std::uint16_t place(std::uint16_t number, const game::testing::PlayerSpec& spec = {}) {
    return game::testing::place_player(run.fixture, number, spec);
  }

  gsc::HostResult call(MethodHandler handler, std::vector<gsc::Value> args, std::uint16_t self = 0,
                       std::uint8_t kind = 0) {
    return handler(*run.host, run.vm(), self, kind, {"method", args});
  }
  gsc::HostResult call(FunctionHandler handler, std::vector<gsc::Value> args) {
    return handler(*run.host, run.vm(), {"function", args});
  }
  // "ok", or the error text the thread dies with.
  template <class Handler>
  std::string method(Handler handler, std::vector<gsc::Value> args, std::uint16_t self = 0, std::uint8_t kind = 0) {
    const auto result = call(handler, std::move(args), self, kind);
    return result ? "ok" : result.error();
  }
  std::string function(FunctionHandler handler, std::vector<gsc::Value> args) {
    const auto result = call(handler, std::move(args));
    return result ? "ok" : result.error();
  }

  Server& server() { return run.server(); }
  GameClient& client(std::uint16_t n = 0) { return run.server().level.clients.at(n); }
  server::testing::QueuedCommands queued() { return server::testing::QueuedCommands(run.server()); }
  gsc::Value entity(std::uint16_t n) { return game::entity_value(run.vm(), n); }

  ScriptRunner run;
};

}  // namespace server::script::testing
