#include "server/main/program_seams.h"

#include <memory>

#include "server/no_game.h"

namespace server::main {
namespace {

class NoContent final : public ContentSeam {
 public:
  std::optional<std::string> find_raw_file(const Server&, std::string_view) override { return std::nullopt; }
  std::expected<std::optional<std::string>, std::string> read_search_path(const Server&, std::string_view) override {
    return std::optional<std::string>();
  }
  std::shared_ptr<const assets::zone::XAnimParts> find_animation(const Server&, std::string_view) override {
    return nullptr;
  }
};

}  // namespace

ServerConfig server_config(const std::filesystem::path& install, std::span<const std::string> words) {
  ServerConfig config;
  config.install = install;
  config.dedicated = true;
  config.bind_network = true;
  config.startup_commands = start_commands(words);
  config.game = std::make_unique<NoGameRules>();
  config.network = no_network();
  config.content = std::make_unique<NoContent>();
  return config;
}

}  // namespace server::main
