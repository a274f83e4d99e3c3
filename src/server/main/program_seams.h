// What the dedicated program plugs into the server core: the play loop's game rules with their client
// command words, the install's content through the content registry, and a bound network, on which the core
// makes its network state with the heartbeat, download-list and snapshot services.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "server/core/server.h"

namespace server::main {

// The dedicated server made from the install and the start-up words (with the sv_pure words): network
// bound, prints echoed to standard output.
ServerConfig server_config(const std::filesystem::path& install, std::span<const std::string> words);

}  // namespace server::main
