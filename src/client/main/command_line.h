// orvik's command line: options matched exactly, each with its value in the next argument whatever that
// holds; "+" words open console lines that gather the bare words after them (quoted when they hold blanks,
// quotes or semicolons); the last "+set fs_game" line wins over --game. The result is the ClientOptions
// record, or an exit request: an empty message for help, else the usage error to print before the usage.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "client/display/client_options.h"

namespace client::main {

struct ExitRequest {
  std::string message;  // empty: help was asked for
  bool operator==(const ExitRequest&) const = default;
};

std::expected<display::ClientOptions, ExitRequest> parse_command_line(std::span<const std::string> args);

// The usage text, without a line end after its last line.
const std::string& usage_text();

}  // namespace client::main
