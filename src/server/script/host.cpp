#include "server/script/host.h"

#include <type_traits>

#include <fmt/format.h>

#include "logging/channels.h"
#include "logging/log.h"
#include "server/game/entity.h"
#include "server/script/args.h"
#include "server/script/player/player.h"
#include "server/script/uicmd/uicmd.h"
#include "util/check.h"

namespace server::script {
namespace {

constexpr std::string_view kTarget = "server::script";
// A client that begins watches until its gametype script spawns it.
constexpr std::uint8_t kSpectatorMoveType = 4;

void run_stub(ScriptHostContext& host, std::string_view name, std::string_view milestone) {
  auto found = host.state.stub_calls.find(name);
  if (found == host.state.stub_calls.end()) found = host.state.stub_calls.emplace(std::string(name), 0).first;
  const std::uint64_t count = ++found->second;
  static logging::dedup::DedupSite site;
  logging::warn(site, "stub-builtin", kTarget, "script called a builtin that is not implemented yet; ignored",
                {{"builtin", name}, {"milestone", milestone}});
  if (count == 1) queue_print(host.server, stub_line(name, milestone));
}

// The queued calls, first in first out, until none is left; false once the watchdog time ran out.
void run_queued_calls(ScriptHostContext& host, gsc::Vm& vm) {
  ScriptState& state = host.state;
  while (!state.pending_calls.empty()) {
    // Taken out whole, so that the calls these queue wait for the next round of this loop.
    std::vector<PendingScriptCall> calls;
    calls.swap(state.pending_calls);
    for (PendingScriptCall& call : calls) {
      if (vm.clock->now() >= state.calls_deadline) {
        state.pending_calls.clear();
        if (!state.calls_dropped) {
          state.calls_dropped = true;
          logging::warn(kTarget, "queued script calls dropped: the script watchdog ran out");
          host.server.level.script_faults.push_back(gsc::ScriptError{std::string(kDroppedCallsText), {}, false});
        }
        return;
      }
      std::optional<gsc::ObjectHandle> self;
      if (call.self) self = gsc::vm::entity_object(vm, *call.self, 0);
      auto result = gsc::vm::call_function(vm, host, call.function, std::move(self), call.arguments);
      if (!result) {
        if (logging::enabled(logging::Level::Debug, kTarget)) {
          logging::debug(kTarget, fmt::format("queued script call failed: {}", result.error().message),
                         {{"entity", call.self}});
        }
        host.server.level.script_faults.push_back(std::move(result.error()));
      }
      call.arguments.clear();
    }
  }
}

// True when it began any client, whose begin may have queued calls.
bool begin_clients(ScriptHostContext& host, gsc::Vm& vm) {
  ScriptState& state = host.state;
  if (state.clients_to_begin.empty()) return false;
  std::vector<std::uint16_t> numbers;
  numbers.swap(state.clients_to_begin);
  LevelState& level = host.server.level;
  for (const std::uint16_t number : numbers) {
    if (number >= level.client_count || number >= level.clients.size()) continue;
    {
      // No reference into the clients survives the notify: its threads may add to them.
      GameClient& client = level.clients[number];
      client.connection_state = GameClient::kInGame;
      client.ps.move_type = kSpectatorMoveType;
      client.command.time = level.level_time;
    }
    gsc::vm::notify_entity(vm, number, "begin", {});
    // The threads the notify woke run now, unless a thread runs already (this run is inside its builtin
    // call): then they run with the VM's next pass.
    if (vm.call_depth == 0) {
      for (gsc::ScriptError& error : gsc::vm::run_current_threads(vm, host)) {
        level.script_faults.push_back(std::move(error));
      }
    }
  }
  return true;
}

}  // namespace

ScriptState::ScriptState() {
  print_channels.reserve(logging::kChannelNames.size());
  for (const std::string_view name : logging::kChannelNames) {
    print_channels.push_back({std::string(name), name == "script"});
  }
}

void clear_map_queues(ScriptState& state) {
  state.pending_calls.clear();
  state.clients_to_begin.clear();
  state.entities_to_free.clear();
}

void queue_call(ScriptState& state, PendingScriptCall call) { state.pending_calls.push_back(std::move(call)); }

std::string stub_line(std::string_view name, std::string_view milestone) {
  return fmt::format("script: {} is not implemented yet ({}); ignored\n", name, milestone);
}
std::string unbound_function_text(std::string_view name) {
  return fmt::format("builtin function '{}' is not implemented", name);
}
std::string unbound_method_text(std::string_view name) {
  return fmt::format("builtin method '{}' is not implemented", name);
}

namespace {

// Whether a run of the pending calls after a handler has anything to do: the check that every builtin
// call pays, kept out of line of nothing.
bool has_pending_work(const ScriptState& state, const LevelState& level) {
  if (!state.pending_calls.empty() || !state.clients_to_begin.empty()) return true;
  return state.pending_depth == 0 && (!level.pending_disconnects.empty() || !state.entities_to_free.empty());
}

// A name bound to no handler: a stub, or a name nothing serves.
template <class Binding>
[[gnu::noinline]] gsc::HostResult unserved(ScriptHostContext& host, const Binding& binding) {
  if (!binding.stub.empty()) {
    run_stub(host, binding.name, binding.stub);
    return gsc::Value();
  }
  if constexpr (std::is_same_v<Binding, FunctionBinding>) {
    static logging::dedup::DedupSite site;
    logging::error(site, "missing-builtin", kTarget, "script called a builtin function nothing provides; the thread dies",
                   {{"builtin", binding.name}});
    return std::unexpected(unbound_function_text(binding.name));
  } else {
    static logging::dedup::DedupSite site;
    logging::error(site, "missing-method", kTarget, "script called a builtin method nothing provides; the thread dies",
                   {{"method", binding.name}});
    return std::unexpected(unbound_method_text(binding.name));
  }
}

// Every handler is followed by a run of the pending calls, so that a callback it queued has run before
// the calling script goes on; with nothing queued the run costs a few loads. Run from a destructor, so
// that the handler's result is made right where the caller wants it and is never moved.
struct AfterHandler {
  ScriptHostContext& host;
  gsc::Vm& vm;
  [[gnu::always_inline]] ~AfterHandler() {
    if (has_pending_work(host.state, host.server.level)) [[unlikely]] run_pending_calls(host, vm);
  }
};

[[gnu::noinline]] gsc::HostResult traced_call(ScriptHostContext& host, gsc::Vm& vm, const FunctionBinding& binding,
                                              std::span<const gsc::Value> args) {
  const logging::Span span("builtin", {{"name", binding.name}});
  if (binding.handler == nullptr) return unserved(host, binding);
  const AfterHandler after{host, vm};
  return binding.handler(host, vm, BuiltinCall{binding.name, args});
}

[[gnu::noinline]] gsc::HostResult traced_call(ScriptHostContext& host, gsc::Vm& vm, const MethodBinding& binding,
                                              std::uint16_t entity, std::uint8_t kind, std::span<const gsc::Value> args) {
  const logging::Span span("builtin", {{"name", binding.name}, {"entity", entity}});
  if (binding.handler == nullptr) return unserved(host, binding);
  const AfterHandler after{host, vm};
  return binding.handler(host, vm, entity, kind, BuiltinCall{binding.name, args});
}

}  // namespace

// The common path is one indexed binding, the handler and the check for queued work; traced calls, stubs
// and unbound names leave it.
gsc::HostResult ScriptHostContext::call_function(gsc::Vm& vm, std::uint16_t builtin, std::span<const gsc::Value> args) {
  ORVIK_CHECK(builtin < bindings.functions.size(), "builtin function index beyond the program's bindings");
  const FunctionBinding& binding = bindings.functions[builtin];
  if (logging::enabled(logging::Level::Trace, kTarget)) [[unlikely]] return traced_call(*this, vm, binding, args);
  if (binding.handler == nullptr) [[unlikely]] return unserved(*this, binding);
  const AfterHandler after{*this, vm};
  return binding.handler(*this, vm, BuiltinCall{binding.name, args});
}

gsc::HostResult ScriptHostContext::call_method(gsc::Vm& vm, std::uint16_t method, std::uint16_t entity,
                                               std::uint8_t kind, std::span<const gsc::Value> args) {
  ORVIK_CHECK(method < bindings.methods.size(), "builtin method index beyond the program's bindings");
  const MethodBinding& binding = bindings.methods[method];
  if (logging::enabled(logging::Level::Trace, kTarget)) [[unlikely]] {
    return traced_call(*this, vm, binding, entity, kind, args);
  }
  if (binding.handler == nullptr) [[unlikely]] return unserved(*this, binding);
  const AfterHandler after{*this, vm};
  return binding.handler(*this, vm, entity, kind, BuiltinCall{binding.name, args});
}

// Players serve their own fields first, then the entity fields; HUD elements serve theirs. Every other
// field lives on the script object.
std::optional<gsc::Value> ScriptHostContext::get_field(std::uint16_t entity, std::uint8_t kind, std::string_view name) {
  if (kind == kHudObjectKind) return hud_get_field(server, entity, name);
  if (kind != 0 || !game::entity_in_use(server, entity)) return std::nullopt;
  if (player::is_player_entity(server, entity)) {
    if (auto value = player::get_field(server, entity, name)) return value;
  }
  return game::get_entity_field(server.level.entities[entity], name);
}

gsc::HostStore ScriptHostContext::set_field(std::uint16_t entity, std::uint8_t kind, std::string_view name,
                                            const gsc::Value& value) {
  if (kind == kHudObjectKind) return hud_set_field(server, entity, name, value);
  if (kind != 0 || !game::entity_in_use(server, entity)) return gsc::HostStoreKind::NotHandled;
  if (player::is_player_entity(server, entity)) {
    const auto stored = player::set_field(server, entity, name, value);
    if (!stored) return std::unexpected(stored.error());
    if (*stored == player::FieldStore::Handled) return gsc::HostStoreKind::Handled;
  }
  GameEntity& record = server.level.entities[entity];
  const auto written = game::set_entity_field(record, name, value);
  if (!written) return std::unexpected(written.error());
  if (*written == game::FieldWrite::NotHandled) return gsc::HostStoreKind::NotHandled;
  if (name == "origin") record.teleport_toggle = !record.teleport_toggle;
  if ((name == "origin" || name == "angles") && server.game) game::link_entity(server.level, *server.game, entity);
  return gsc::HostStoreKind::Handled;
}

bool ScriptHostContext::keeps_field(std::uint8_t kind, std::string_view name) {
  if (kind == kHudObjectKind) return is_hud_field(name);
  return kind == 0 && (player::is_field(name) || game::is_entity_field(name));
}

void run_pending_calls(ScriptHostContext& host, gsc::Vm& vm) {
  ScriptState& state = host.state;
  LevelState& level = host.server.level;
  if (!has_pending_work(state, level)) return;
  std::optional<logging::Span> span;
  if (logging::enabled(logging::Level::Debug, kTarget)) span.emplace("script_calls");
  if (++state.pending_depth == 1) {
    // A run from inside a script thread shares that thread's watchdog; an outermost one starts its own,
    // which the calls it makes cannot restart.
    state.calls_deadline =
        (vm.call_depth == 0 ? vm.clock->now() : gsc::vm::watchdog_started(vm)) + vm.watchdog_limit;
    state.calls_dropped = false;
  }
  do {
    run_queued_calls(host, vm);
  } while (begin_clients(host, vm) || !state.pending_calls.empty());
  if (--state.pending_depth > 0) return;

  if (!level.pending_disconnects.empty()) host.server.game->finish_disconnects(host.server);
  std::vector<std::uint16_t> frees;
  frees.swap(state.entities_to_free);
  for (const std::uint16_t number : frees) {
    game::free_entity(level, *host.server.game, number);
    gsc::vm::free_entity_object(vm, number);
  }
}

}  // namespace server::script
