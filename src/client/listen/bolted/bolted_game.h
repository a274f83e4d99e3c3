// The server game of the effects self-test's bolted-effects checks: a server with no install, no network and
// no map, whose game state holds the checks' entities, runs their script through the real script host and
// builtins and reports the entities a client would be sent. It reads models and their tags from the run's
// content, which must outlive it. Only the client links it.
//
//   modes.fx_selftest = [](auto& install, auto& map) { return fx_selftest::run(install, map, listen::bolted_game_maker()); };
#pragma once

#include <memory>

#include "client/fx_selftest/bolted.h"
#include "content/registry.h"

namespace listen {

std::unique_ptr<fx_selftest::BoltedGame> new_bolted_game(const content::ContentRegistry& content);
fx_selftest::BoltedGameMaker bolted_game_maker();

}  // namespace listen
