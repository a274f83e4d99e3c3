// Calls the script-builtins stage makes on the server's parser and script machine, and the console line a
// stage runs on a server through the control channel. The stage wraps each in its own log capture and
// decides what the answers mean.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gsc/host.h"
#include "gsc/script_error.h"
#include "gsc/value.h"
#include "gsc/vm.h"
#include "net/server_command.h"

namespace harness {

namespace script_builtins {

inline constexpr std::string_view kWaited = "waited";

// The parser's answers to "stat harness_index 3" and "harness_not_ui 1 2", in that order.
std::array<std::optional<net::ui::ServerCommand>, 2> parse_probe_commands();
// The function's return value, with no self and no arguments; the error "waited" when it parked instead
// of returning, a script error as it came.
std::expected<gsc::Value, gsc::ScriptError> call_function(gsc::Vm& vm, gsc::ScriptHost& host, std::uint32_t function);

}  // namespace script_builtins

namespace stages {

// What of a control session running a console line needs: one request, its reply or the error text.
class ControlRequests {
 public:
  virtual ~ControlRequests() = default;
  virtual std::expected<nlohmann::json, std::string> request(const nlohmann::json& request) = 0;
};

// Nothing when the server ran the line, else "{line}: {error}".
std::optional<std::string> server_exec_error(ControlRequests& session, std::string_view line);

}  // namespace stages
}  // namespace harness
