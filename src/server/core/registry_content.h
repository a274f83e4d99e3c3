// The server's content over a content registry and a game file system: what the server core asks of its
// ContentSeam (game files, the base zones, raw files, search-path reads, animations) answered from the
// registry this seam owns. Lookups ask the running map's zone first, then the common zones.
//
//   server::ServerConfig config;
//   config.content = std::make_unique<server::RegistryContent>();
#pragma once

#include <memory>
#include <optional>

#include "content/game_files.h"
#include "content/registry.h"
#include "server/core/seams.h"

namespace server {

class RegistryContent final : public ContentSeam {
 public:
  RegistryContent();

  std::expected<GameFiles, std::string> open_game_files(const std::filesystem::path& install,
                                                        std::string_view fs_game) override;
  std::expected<std::vector<ZoneLoad>, std::string> load_base_zones(Server& server) override;
  std::optional<std::string> find_raw_file(const Server& server, std::string_view path) override;
  std::expected<std::optional<std::string>, std::string> read_search_path(const Server& server,
                                                                          std::string_view path) override;
  std::shared_ptr<const assets::zone::XAnimParts> find_animation(const Server& server, std::string_view name) override;
  std::shared_ptr<const assets::zone::ZoneWeaponDef> find_weapon(const Server& server, std::string_view name) override;
  std::shared_ptr<const assets::zone::Clipmap> clip_map(const Server& server) override;

  // The map start's zone step: the map's search paths, then its zone in place of the last map's.
  std::expected<void, std::string> load_map(std::string_view map_name);
  std::expected<void, std::string> load_map_zone(Server& server, std::string_view map_name) override;
  // The raw files of the map's zone, and of the mod and common zones (a mod file in place of a common one
  // of the same name), each list in name order.
  LoadedZones loaded_zones(const Server& server) override;
  std::vector<std::string> list_search_path(const Server& server, std::string_view suffix) override;
  // The weapon table from the zones' weapon definitions (the map's first) and the mantle paths from their
  // animations (none when one is missing: nobody mantles), into the level state.
  std::optional<std::string> build_level_tables(Server& server) override;
  bool fastfile_exists(const Server& server, std::string_view map) const override;
  // Worked out once per opening of the game files: the archives do not change while the server runs.
  std::uint32_t pure_checksum(const Server& server) override;

  const content::ContentRegistry* content_registry() const override { return &registry_; }

  content::ContentRegistry& registry() { return registry_; }
  const content::ContentRegistry& registry() const { return registry_; }
  // None until open_game_files succeeded.
  content::Vfs* files() { return files_ ? &*files_ : nullptr; }

 private:
  content::ContentRegistry registry_;
  std::optional<content::Vfs> files_;
  std::optional<std::uint32_t> pure_checksum_;
};

}  // namespace server
