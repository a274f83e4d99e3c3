/*
 * Builds a ServerConfig from the install folder and start-up words, gives it freshly made game
 * rules, content and a network factory, and returns it by value.
 */
#include "server/main/program_seams.h"

#include <memory>

#include "server/core/registry_content.h"
#include "server/game/play/client_rules.h"
#include "server/game/play/play.h"
#include "server/net/network.h"

namespace server::main {

ServerConfig server_config(const std::filesystem::path& install, std::span<const std::string> words, bool dedicated) {
  ServerConfig config;
  config.install = install;
  config.dedicated = dedicated;
  config.bind_network = true;
  config.startup_commands = start_commands(words);
  config.game = std::make_unique<play::PlayRules>();
  // The network side gets a way to make client rules, not a finished object: the lambda makes a
  // new PlayClientRules at each call.
  config.make_network = network_factory([] { return std::make_unique<play::PlayClientRules>(); });
  config.content = std::make_unique<RegistryContent>();
  return config;
}

}  // namespace server::main
