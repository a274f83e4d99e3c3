// What the dedicated program plugs into the server core. The game rules and the install's content are
// not wired yet: until they are, the program runs the core with rules that do nothing and content that
// holds nothing, so it starts, takes console and control commands and refuses every map start.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "server/server.h"

namespace server::main {

// The dedicated server made from the install and the start-up words (with the sv_pure words): network
// bound, prints echoed to standard output.
ServerConfig server_config(const std::filesystem::path& install, std::span<const std::string> words);

}  // namespace server::main
