// The server operations only the dedicated program has: its control listener, polled from the run loop,
// the console lines from standard input, and a run loop without a deadline.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "server/core/server.h"
#include "util/channel.h"

namespace server {

// Starts the polled control listener on 127.0.0.1 and the port and makes it the server's control channel,
// dropping one there before. The failure is the listener's text.
std::expected<void, std::string> open_control(Server& server, std::uint16_t port,
                                              const std::optional<std::filesystem::path>& address_file);

// The console lines the run loop takes at each pass; a channel there before is dropped.
void set_console_input(Server& server, std::shared_ptr<util::Channel<std::string>> lines);

// Turns master reporting on (heartbeats when sv_public is set) and runs the loop until the server is told to stop.
void run_dedicated(Server& server);

}  // namespace server
