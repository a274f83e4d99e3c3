/*
 * Connects the server frame to the game's rules. Binding a program builds the script host, and the
 * think, end-frame, pending-call and disconnect steps do nothing without that host and a running
 * VM. Vote checks and lag samples need neither.
 */
#include "server/play/play.h"

#include "server/game/connect.h"
#include "server/game/lagcomp.h"
#include "server/script/registry.h"
#include "server/vote/vote.h"

namespace server::play {

script::ScriptHostContext* PlayRules::host(Server& server) {
  // A host bound for another server counts as none.
  if (!host_ || &host_->server != &server) return nullptr;
  return &*host_;
}

std::optional<std::string> PlayRules::bind_program(Server& server, const gsc::Program& program) {
  // The old host goes before the bindings it was built with are replaced.
  host_.reset();
  bindings_ = script::resolve_builtins(program);
  host_.emplace(server, state_, bindings_);
  state_.game.callbacks = game::find_callbacks(program);
  return std::nullopt;
}

gsc::ScriptHost& PlayRules::script_host(Server& server) {
  if (script::ScriptHostContext* h = host(server)) return *h;
  // Without a matching host, the base class supplies one, since a reference must be returned.
  return NoGameRules::script_host(server);
}

void PlayRules::clear_map_queues(Server& /*server*/) { script::clear_map_queues(state_); }

void PlayRules::client_think(Server& server, std::uint16_t client, const UserCmd& command) {
  script::ScriptHostContext* h = host(server);
  if (h == nullptr || !server.vm) return;
  game::GameContext ctx = script::game_context(*h, *server.vm);
  // `command` is const, so think gets its own copy to work on.
  UserCmd taken = command;
  client::think(ctx, hooks_, client, taken);
}

void PlayRules::run_pending_calls(Server& server) {
  script::ScriptHostContext* h = host(server);
  if (h != nullptr && server.vm) script::run_pending_calls(*h, *server.vm);
}

void PlayRules::end_client_frame(Server& server, std::uint16_t client) {
  script::ScriptHostContext* h = host(server);
  if (h == nullptr || !server.vm) return;
  game::GameContext ctx = script::game_context(*h, *server.vm);
  client::end_frame(ctx, hooks_, client);
}

void PlayRules::record_lag_compensation(Server& server) { lagcomp::record(server, state_.game.lag); }

void PlayRules::finish_disconnects(Server& server) {
  script::ScriptHostContext* h = host(server);
  if (h == nullptr || !server.vm) return;
  game::GameContext ctx = script::game_context(*h, *server.vm);
  client::finish_disconnects(ctx);
}

void PlayRules::check_votes(Server& server, std::vector<std::string>& due) {
  // Appends, keeping the lines already in `due`.
  for (std::string& line : vote::check(server)) due.push_back(std::move(line));
}

}  // namespace server::play
