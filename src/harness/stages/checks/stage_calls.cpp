/*
 * Parses two fixed lines, runs a script function with neither self nor arguments, and passes a
 * console line to a control session, giving back a value or an error text.
 */
#include "harness/stages/checks/stage_calls.h"

#include <fmt/format.h>

namespace harness {

std::array<std::optional<net::ui::ServerCommand>, 2> script_builtins::parse_probe_commands() {
  return {net::ui::parse_server_command("stat harness_index 3"), net::ui::parse_server_command("harness_not_ui 1 2")};
}

std::expected<gsc::Value, gsc::ScriptError> script_builtins::call_function(gsc::Vm& vm, gsc::ScriptHost& host,
                                                                           std::uint32_t function) {
  auto result = gsc::vm::call_function(vm, host, function, std::nullopt, {});
  if (!result) return std::unexpected(std::move(result.error()));
  // The outer result carries a script error and the inner optional is empty when the function
  // parked, so the error test has to come before this dereference.
  if (!*result) return std::unexpected(gsc::ScriptError{.message = std::string(kWaited), .call_stack = {}});
  return std::move(**result);
}

std::optional<std::string> stages::server_exec_error(ControlRequests& session, std::string_view line) {
  const auto reply = session.request({{"cmd", "server"}, {"op", "exec"}, {"line", line}});
  if (reply) return std::nullopt;
  return fmt::format("{}: {}", line, reply.error());
}

}  // namespace harness
