/*
 * Builds a started map around one script snippet and runs that script through the real host. The
 * constructor loads the snippet as the server's VM, binds its builtins, creates the host and hooks
 * the game steps, in that order, because each step uses the one before. Calls and frames then
 * append thread errors to one list that lasts as long as the runner. The const readers turn what
 * the server and its fakes recorded into plain strings for comparison.
 */
#include "server/script/testing/script_runner.h"

#include <fmt/format.h>

namespace server::script::testing {

ScriptRunner::ScriptRunner(std::string_view source) : ScriptRunner(source, function_slices(), method_slices()) {}

ScriptRunner::ScriptRunner(std::string_view source, BuiltinSlices<FunctionHandler> functions,
                           BuiltinSlices<MethodHandler> methods) {
  registry.client_assets = false;
  // The content fake must point at this registry before the map starts.
  fixture.content->registry = &registry;
  fixture.start_map();
  // Destroys the VM in place before the snippet is loaded; emplace alone would evaluate
  // load_script first, while that VM was still alive.
  fixture.server->vm.reset();
  fixture.server->vm.emplace(gsc::testing::load_script(source, fixture.clock));
  bindings = resolve_builtins(*vm().program, functions, methods);
  host.emplace(*fixture.server, state, bindings);
  // These hooks capture this and look up the host and VM when called, so the runner must stay at
  // one address.
  testing_game().do_pending_calls = [this](Server&) { run_pending_calls(*host, vm()); };
  testing_game().do_age_debug_draw = [this](Server&) { debugdraw::age(state.debug_draw); };
  testing_game().do_publish_debug_draw = [this](Server&) { debugdraw::publish(state.debug_draw); };
  testing_game().do_vm_frame = [this](Server&, std::vector<gsc::ScriptError>& frame_errors) {
    for (gsc::ScriptError& e : gsc::vm::run_frame(vm(), *host)) {
      // The message is copied before the error is moved on, so the test and the server frame both
      // receive it.
      errors.push_back(e.message);
      frame_errors.push_back(std::move(e));
    }
  };
}

std::optional<gsc::Value> ScriptRunner::call(std::string_view function, std::vector<gsc::Value> args,
                                             std::optional<gsc::ObjectHandle> self) {
  auto result = gsc::vm::call_function(vm(), *host, gsc::testing::function_id(vm(), function), std::move(self), args);
  if (!result) {
    errors.push_back(result.error().message);
    return std::nullopt;
  }
  return std::move(*result);
}

// For example, "1 + 2" becomes "value() { return 1 + 2; }".
std::string ScriptRunner::expression(std::string_view expr) { return "value() { return " + std::string(expr) + "; }"; }

// Level time stays where it is here; server_frames is the one that advances it.
void ScriptRunner::run_frames(int count) {
  for (int i = 0; i < count; ++i) {
    for (const gsc::ScriptError& e : gsc::vm::run_frame(vm(), *host)) errors.push_back(e.message);
  }
}

void ScriptRunner::server_frames(int count) {
  for (int i = 0; i < count; ++i) {
    // Time moves first, so the frame runs at its new time; three frames add three frame lengths.
    server().level_time += server().frame_length;
    server::server_frame(server());
  }
}

std::vector<std::string> ScriptRunner::frame_end_commands() {
  // Drops commands left from earlier, so the result holds just what this one frame queued.
  server().commands.commands.clear();
  server_frames(1);
  std::vector<std::string> queued = queued_commands();
  server().commands.commands.clear();
  return queued;
}

std::uint32_t ScriptRunner::function(std::string_view name) { return gsc::testing::function_id(vm(), name); }

std::vector<std::string> ScriptRunner::console() const { return fixture.console(); }

std::vector<std::string> ScriptRunner::queued_commands() const {
  return {fixture.server->commands.commands.begin(), fixture.server->commands.commands.end()};
}

std::vector<std::string> ScriptRunner::client_commands() const {
  std::vector<std::string> texts;
  for (const std::string& call : fixture.network->calls) {
    // The trailing space keeps out calls whose names merely begin with SetDvar.
    if (call.starts_with("SetDvar ")) texts.push_back(call);
  }
  return texts;
}

std::vector<std::string> ScriptRunner::changed_config_strings() const {
  std::vector<std::string> texts;
  for (const std::uint16_t index : fixture.server->ui.changed_config_strings) {
    texts.push_back(fmt::format("{} {}", index, netsv::config_string(*fixture.server, index)));
  }
  return texts;
}

std::vector<std::string> ScriptRunner::queued_client_texts() const {
  // Whatever matches none of the three kinds is labelled as a team. Team 1 with client 3 under
  // kToTeamButClient gives "team 1 but client 3".
  const auto audience = [](std::uint8_t kind, std::uint8_t team, std::uint16_t client) {
    if (kind == kToEveryone) return std::string("all");
    if (kind == kToClient) return fmt::format("client {}", client);
    if (kind == kToTeamButClient) return fmt::format("team {} but client {}", team, client);
    return fmt::format("team {}", team);
  };
  std::vector<std::string> texts;
  for (const QueuedCommand& queued : fixture.server->ui.command_queue) {
    texts.push_back(audience(queued.audience, queued.team, queued.client) + ": " +
                    net::ui::encode_server_command(queued.command));
  }
  for (const GameMessage& message : fixture.server->ui.game_messages) {
    texts.push_back(audience(message.audience, message.team, message.client) + ": " + message.text);
  }
  return texts;
}

// Reads the faults the level recorded, a separate list from the runner's own errors.
std::vector<std::string> ScriptRunner::faults() const {
  std::vector<std::string> texts;
  for (const gsc::ScriptError& e : fixture.server->level.script_faults) texts.push_back(e.message);
  return texts;
}

}  // namespace server::script::testing
