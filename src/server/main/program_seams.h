// What the dedicated program plugs into the server core: the install's content through the content
// registry, the game rules, and the network side's state over the bound transport with the game's rules
// for the client command words.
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
