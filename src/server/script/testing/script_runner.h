// A GSC snippet runner for the builtin families' tests (included by *_test.cpp files only; its bodies are
// compiled once, in script_runner.cpp): compiles a script file, binds its builtins against the registry (or a
// test's own slices), loads it as the VM of a map started on the server fixture (recording fakes behind
// every seam), and runs its functions through the real host. The fixture's game steps for the script host
// are wired to it, so whole server frames run the pending calls, the VM's frame and the debug drawing where
// the frame puts them. It gathers what a builtin may leave behind: the threads' error texts, the console
// lines, the queued console commands, the changed config strings, the reliable texts queued for clients and
// the script faults.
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
  explicit ScriptRunner(std::string_view source);
  ScriptRunner(std::string_view source, BuiltinSlices<FunctionHandler> functions, BuiltinSlices<MethodHandler> methods);
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  server::testing::RecordingGame& testing_game() { return *fixture.game; }

  gsc::Vm& vm() { return *fixture.server->vm; }
  Server& server() { return *fixture.server; }

  // Runs a function of the script from outside every run, as the server calls callbacks; its value when it
  // ran to its end. A failed thread's text goes to `errors`.
  std::optional<gsc::Value> call(std::string_view function, std::vector<gsc::Value> args = {},
                                 std::optional<gsc::ObjectHandle> self = std::nullopt);

  // The value of one expression, evaluated by a function `value()` of the snippet.
  static std::string expression(std::string_view expr);

  // Frames of the VM alone.
  void run_frames(int count);

  // Whole server frames, as the run loop steps them.
  void server_frames(int count);

  // One server frame, and the console commands its end queued (the level flow's "map_rotate",
  // "fast_restart" and "map <name>"), taken out of the buffer so that none of them runs.
  std::vector<std::string> frame_end_commands();

  // A function id of the script, for queued calls.
  std::uint32_t function(std::string_view name);

  // Every console line printed or still queued, in order.
  std::vector<std::string> console() const;
  std::vector<std::string> queued_commands() const;
  // The SetDvar commands told to every client, as "SetDvar <name> <text>".
  std::vector<std::string> client_commands() const;
  // The config strings changed and not yet sent, in the order of their first change, as "<index> <text>"
  // (a removed one has no text).
  std::vector<std::string> changed_config_strings() const;
  // The reliable texts queued for clients and not yet sent: the server commands as they go out, then the
  // game messages, each after its audience ("all", "client 3", "team 1", "team 1 but client 3").
  std::vector<std::string> queued_client_texts() const;
  std::vector<std::string> faults() const;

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
