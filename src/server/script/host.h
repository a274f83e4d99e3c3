// The server's side of the script VM: the host operations the VM calls (builtin calls through the
// program's bindings, engine-backed entity fields), the queue of script callbacks that game code appends
// to and the host runs to completion at fixed points, and the work deferred to the end of the outermost
// run (finishing disconnects, freeing exploded missiles), so that a handler never frees what a caller still
// holds.
//
//   ScriptHostContext host(server, state, bindings);
//   script::queue_call(state, {.function = connect, .self = client});
//   script::run_pending_calls(host, vm);
//
// Everything runs on the server's thread; re-entry happens only by nesting (a handler runs script code
// that calls builtins again), and the depth counter makes the deferred work run once.
//
// Beside the host: the builtin registry and its binding (registry.h), the argument readers and value texts
// (args.h), and the builtin families: the core ones (funcs/), the player's (player/), the weapons'
// (weapons/), the entities' movers, links, attachments, tag queries and animation deltas (entity/), the UI
// family (uicmd/), the level's (misc/, turrets through LevelHooks) and the vehicles' (vehicle/).
// testing/script_runner.h runs script snippets through the real host on the test server.
//
// The script host (src/server/script/): above the game rules' modules and the server core, below the play
// loop, which runs it in the server frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gsc/host.h"
#include "gsc/script_error.h"
#include "gsc/value.h"
#include "gsc/vm.h"
#include "server/game/context.h"
#include "server/script/debug_draw.h"
#include "server/script/registry.h"
#include "server/core/server.h"
#include "util/string_hash.h"

namespace server::script {

using game::PendingScriptCall;

class LevelHooks;

struct PrintChannel {
  std::string name;  // at most 31 bytes
  bool script_may_print = false;
};

inline constexpr std::size_t kMaxPrintChannels = 256;
inline constexpr std::size_t kPrintChannelNameBytes = 31;

// The host's share of the game state: made once with the server and kept for its life; the map start
// clears the queues (clear_map_queues).
struct ScriptState {
  ScriptState();

  std::vector<PendingScriptCall> pending_calls;  // first in, first out
  std::vector<std::uint16_t> clients_to_begin;
  std::vector<std::uint16_t> entities_to_free;
  std::uint32_t pending_depth = 0;
  // The outermost run's watchdog deadline, which its nested runs share.
  std::chrono::nanoseconds calls_deadline{};
  bool calls_dropped = false;
  util::StringMap<std::uint64_t> stub_calls;
  std::vector<PrintChannel> print_channels;
  DebugDraw debug_draw;
  // The game rules' callbacks, lag history and hooks, handed to them with the pending calls.
  game::GameState game;
  // What the level builtins call in game parts not held here (votes, turrets, helicopters); none: the
  // stand-ins of a game without them.
  LevelHooks* level_hooks = nullptr;
};

void clear_map_queues(ScriptState& state);
void queue_call(ScriptState& state, PendingScriptCall call);

// What the server hands the VM as its host: the server, the host's state and the bindings of the VM's
// program.
class ScriptHostContext final : public gsc::ScriptHost {
 public:
  ScriptHostContext(Server& server, ScriptState& state, const BuiltinBindings& bindings)
      : server(server), state(state), bindings(bindings) {}

  gsc::HostResult call_function(gsc::Vm& vm, std::uint16_t builtin, std::span<const gsc::Value> args) override;
  gsc::HostResult call_method(gsc::Vm& vm, std::uint16_t method, std::uint16_t entity, std::uint8_t kind,
                              std::span<const gsc::Value> args) override;
  std::optional<gsc::Value> get_field(std::uint16_t entity, std::uint8_t kind, std::string_view name) override;
  gsc::HostStore set_field(std::uint16_t entity, std::uint8_t kind, std::string_view name,
                           const gsc::Value& value) override;
  // The player and entity fields for kind 0, the HUD fields for kind 1, nothing for the other kinds: every
  // other field lives on the script object, and the VM reaches it there without asking.
  bool keeps_field(std::uint8_t kind, std::string_view name) override;

  Server& server;
  ScriptState& state;
  const BuiltinBindings& bindings;
};

// What the game rules work with inside a builtin or a queued call.
inline game::GameContext game_context(ScriptHostContext& host, gsc::Vm& vm) {
  return game::GameContext{host.server, vm, host, host.state.game, host.state.pending_calls,
                           &host.state.entities_to_free};
}

// Runs the queued calls (and those they queue), then the clients to begin, then, in the outermost run
// only, the deferred disconnects and entity frees. A chain of calls that keeps requeueing itself stops
// once the VM's watchdog time is spent: the rest are dropped with one script error.
void run_pending_calls(ScriptHostContext& host, gsc::Vm& vm);

// The stub path's console line, once per name for the server's life.
std::string stub_line(std::string_view name, std::string_view milestone);
std::string unbound_function_text(std::string_view name);
std::string unbound_method_text(std::string_view name);

inline constexpr std::string_view kDroppedCallsText = "potential infinite loop in script: queued script calls dropped";

}  // namespace server::script
