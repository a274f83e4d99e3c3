// A GSC snippet runner for the builtin families' tests (header only, included by *_test.cpp files only):
// compiles a script file, binds its builtins against the registry (or a test's own slices), loads it as
// the VM of a map started on the server fixture (recording fakes behind every seam), and runs its
// functions through the real host. The fixture's game steps for the script host are wired to it, so
// whole server frames run the pending calls, the VM's frame and the debug drawing where the frame puts
// them. It gathers what a builtin may leave behind: the threads' error texts, the console lines, the
// queued console commands, the changed config strings, the reliable texts queued for clients and the
// script faults.
//
//   ScriptRunner run("main() { return randomint(10); }");
//   const auto value = run.call("main");
//   EXPECT_TRUE(run.errors.empty());
//   run.server_frames(3);
//
// The content fake reads `registry`, which a test fills with testkit::RegistryFiller.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gsc/testing/fake_host.h"
#include "gsc/vm.h"
#include "net/server_command.h"
#include "content/registry.h"
#include "server/script/debug_draw.h"
#include "server/script/host.h"
#include "server/script/registry.h"
#include "server/core/testing/server_fixture.h"
#include "server/core/ui.h"

namespace server::script::testing {

struct ScriptRunner {
  explicit ScriptRunner(std::string_view source) : ScriptRunner(source, function_slices(), method_slices()) {}
  ScriptRunner(std::string_view source, BuiltinSlices<FunctionHandler> functions, BuiltinSlices<MethodHandler> methods) {
    registry.client_assets = false;
    fixture.content->registry = &registry;
    fixture.start_map();
    fixture.server->vm.reset();
    fixture.server->vm.emplace(gsc::testing::load_script(source, fixture.clock));
    bindings = resolve_builtins(*vm().program, functions, methods);
    host.emplace(*fixture.server, state, bindings);
    testing_game().do_pending_calls = [this](Server&) { run_pending_calls(*host, vm()); };
    testing_game().do_age_debug_draw = [this](Server&) { debugdraw::age(state.debug_draw); };
    testing_game().do_publish_debug_draw = [this](Server&) { debugdraw::publish(state.debug_draw); };
    testing_game().do_vm_frame = [this](Server&, std::vector<gsc::ScriptError>& frame_errors) {
      for (gsc::ScriptError& e : gsc::vm::run_frame(vm(), *host)) {
        errors.push_back(e.message);
        frame_errors.push_back(std::move(e));
      }
    };
  }
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  server::testing::RecordingGame& testing_game() { return *fixture.game; }

  gsc::Vm& vm() { return *fixture.server->vm; }
  Server& server() { return *fixture.server; }

  // Runs a function of the script from outside every run, as the server calls callbacks; its value when it
  // ran to its end. A failed thread's text goes to `errors`.
  std::optional<gsc::Value> call(std::string_view function, std::vector<gsc::Value> args = {},
                                 std::optional<gsc::ObjectHandle> self = std::nullopt) {
    auto result = gsc::vm::call_function(vm(), *host, gsc::testing::function_id(vm(), function), std::move(self), args);
    if (!result) {
      errors.push_back(result.error().message);
      return std::nullopt;
    }
    return std::move(*result);
  }

  // The value of one expression, evaluated by a function `value()` of the snippet.
  static std::string expression(std::string_view expr) { return "value() { return " + std::string(expr) + "; }"; }

  // Frames of the VM alone.
  void run_frames(int count) {
    for (int i = 0; i < count; ++i) {
      for (const gsc::ScriptError& e : gsc::vm::run_frame(vm(), *host)) errors.push_back(e.message);
    }
  }

  // Whole server frames, as the run loop steps them.
  void server_frames(int count) {
    for (int i = 0; i < count; ++i) {
      server().level_time += server().frame_length;
      server::server_frame(server());
    }
  }

  // One server frame, and the console commands its end queued (the level flow's "map_rotate",
  // "fast_restart" and "map <name>"), taken out of the buffer so that none of them runs.
  std::vector<std::string> frame_end_commands() {
    server().commands.commands.clear();
    server_frames(1);
    std::vector<std::string> queued = queued_commands();
    server().commands.commands.clear();
    return queued;
  }

  // A function id of the script, for queued calls.
  std::uint32_t function(std::string_view name) { return gsc::testing::function_id(vm(), name); }

  // Every console line printed or still queued, in order.
  std::vector<std::string> console() const { return fixture.console(); }
  std::vector<std::string> queued_commands() const {
    return {fixture.server->commands.commands.begin(), fixture.server->commands.commands.end()};
  }
  // The SetDvar commands told to every client, as "SetDvar <name> <text>".
  std::vector<std::string> client_commands() const {
    std::vector<std::string> texts;
    for (const std::string& call : fixture.network->calls) {
      if (call.starts_with("SetDvar ")) texts.push_back(call);
    }
    return texts;
  }
  // The config strings changed and not yet sent, in the order of their first change, as "<index> <text>"
  // (a removed one has no text).
  std::vector<std::string> changed_config_strings() const {
    std::vector<std::string> texts;
    for (const std::uint16_t index : fixture.server->ui.changed_config_strings) {
      texts.push_back(fmt::format("{} {}", index, netsv::config_string(*fixture.server, index)));
    }
    return texts;
  }
  // The reliable texts queued for clients and not yet sent: the server commands as they go out, then the
  // game messages, each after its audience ("all", "client 3", "team 1", "team 1 but client 3").
  std::vector<std::string> queued_client_texts() const {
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
  std::vector<std::string> faults() const {
    std::vector<std::string> texts;
    for (const gsc::ScriptError& e : fixture.server->level.script_faults) texts.push_back(e.message);
    return texts;
  }

  content::ContentRegistry registry = content::new_registry();
  server::testing::ServerFixture fixture;
  ScriptState state;
  BuiltinBindings bindings;
  std::optional<ScriptHostContext> host;
  std::vector<std::string> errors;
};

// Argument values for calling handlers directly.
inline gsc::Value str(std::string_view s) { return gsc::value::new_string(s); }
inline gsc::Value num(float f) { return gsc::Value::make_float(f); }
inline gsc::Value integer(std::int32_t i) { return gsc::Value::make_int(i); }
inline gsc::Value vec(float x, float y, float z) { return gsc::Value::make_vector(x, y, z); }

// Evaluates one expression through the registry: the value, or the error text the thread died with.
inline std::expected<gsc::Value, std::string> evaluate(std::string_view expr) {
  ScriptRunner run(ScriptRunner::expression(expr));
  auto value = run.call("value");
  if (!value) return std::unexpected(run.errors.empty() ? std::string("no value") : run.errors.front());
  return std::move(*value);
}

}  // namespace server::script::testing
