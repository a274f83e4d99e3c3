// What the dedicated program plugs into the server core: the install's content through the content
// registry. The game rules and the network state are not wired yet: until they are, the program runs the
// core with rules that do nothing and no network state, so it starts, takes console and control commands
// and refuses every map start.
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
