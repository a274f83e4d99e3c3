// What the dedicated program plugs into the server core: the install's content through the content
// registry, the game rules, and the network side's state over the bound transport with the game's rules
// for the client command words.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "server/core/server.h"

namespace server::main {

// The server made from the install and the start-up words (with the sv_pure words): network bound, the
// game's rules and content. The dedicated program's echoes its prints to standard output; a server hosted
// inside the client (`dedicated` false) keeps them off the client's terminal.
ServerConfig server_config(const std::filesystem::path& install, std::span<const std::string> words, bool dedicated = true);

}  // namespace server::main
