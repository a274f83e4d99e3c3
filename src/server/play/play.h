// The game rules in the server frame: a GameSeam that runs client think and end frame, the pending script
// calls, the finishing of disconnects and the lag-compensation samples, and finds the game's callbacks
// when a level's program is bound. What it does not hold yet (the collision world, weapon fire, triggers,
// turrets, player animation, bots) comes in through ThinkHooks and stays a do-nothing step until then.
//
//   config.game = std::make_unique<play::PlayRules>();
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/game/think.h"
#include "server/no_game.h"
#include "server/script/host.h"

namespace server::play {

class PlayRules : public NoGameRules {
 public:
  explicit PlayRules(client::ThinkHooks& hooks = client::no_think_hooks()) : hooks_(hooks) {}

  std::optional<std::string> bind_program(Server& server, const gsc::Program& program) override;
  gsc::ScriptHost& script_host(Server& server) override;
  void clear_map_queues(Server& server) override;
  void client_think(Server& server, std::uint16_t client, const UserCmd& command) override;
  void run_pending_calls(Server& server) override;
  void end_client_frame(Server& server, std::uint16_t client) override;
  void record_lag_compensation(Server& server) override;
  void finish_disconnects(Server& server) override;
  void check_votes(Server& server, std::vector<std::string>& due) override;

  script::ScriptState& state() { return state_; }

 private:
  // The host of the running level's program; none before the first bind.
  script::ScriptHostContext* host(Server& server);

  client::ThinkHooks& hooks_;
  script::ScriptState state_;
  script::BuiltinBindings bindings_;
  std::optional<script::ScriptHostContext> host_;
};

}  // namespace server::play
