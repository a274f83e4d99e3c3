// A map's render world, gathered on the CPU from its three zones: the render geometry (GfxWorld), the
// clip map for sun traces and spawn points, every technique set and light definition, the post-processing
// materials of code_post_gfx_mp, the map's primary lights and its art settings. Nothing here touches the
// GPU; the client runs the load on its loader thread and uploads the result on the thread owning the GPU.
// The client's only.
//
//   auto world = render::load_world(install, "mods/mymod", "mp_tiny");
//   if (!world) logging::error("orvik::app", "map load failed", {{"error", render::format_world_load_error(world.error())}});
//
// Beside the load: the zone filter and collector (zone_assets.h), the art settings (art.h), the spawn
// points (spawn_points.h), the index checks (index_checks.h) and the sight-trace service (sight.h).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/io/io_error.h"
#include "assets/zone/zone_error.h"
#include "render/world/art.h"
#include "render/world/index_checks.h"
#include "render/world/zone_assets.h"

namespace render {

struct LoadedWorld {
  std::vector<std::shared_ptr<const assets::zone::TechniqueSet>> technique_sets;  // all three zones, in load order
  std::vector<std::shared_ptr<const assets::zone::LightDef>> light_defs;          // all three zones, in load order
  std::vector<std::shared_ptr<const assets::zone::Material>> code_materials;      // code_post_gfx_mp's
  art::ArtSettings art;
  std::shared_ptr<const assets::zone::GfxWorld> gfx_world;  // always present
  // The map zone's com world's lights; empty without one.
  assets::zone::SharedArray<assets::zone::WorldLight> primary_lights;
  std::shared_ptr<const assets::zone::Clipmap> clip_map;  // the map zone's, or none
  // The gfx world's indices as checked against its lists and the primary lights.
  WorldIndexChecks index_checks;
};

enum class WorldLoadErrorKind : std::uint8_t { Zone, Io, NoGfxWorld };

// The failure of a world load; text() is the variant's own message without a prefix.
struct WorldLoadError {
  struct NoGfxWorld {
    bool operator==(const NoGfxWorld&) const = default;
  };
  std::variant<assets::zone::ZoneError, assets::IoError, NoGfxWorld> error;

  WorldLoadErrorKind kind() const { return static_cast<WorldLoadErrorKind>(error.index()); }
  std::string text() const;
  bool operator==(const WorldLoadError&) const = default;
};

std::string format_world_load_error(const WorldLoadError& error);

// `mod` is the active mod as fs_game writes it ("mods/<folder>"), empty for none: its folder is searched
// first for each zone, then zone/<language>, then usermaps/<zone>. The first failure ends the load; a zone
// not found is the Io error "Could not find zone '<zone>'".
std::expected<LoadedWorld, WorldLoadError> load_world(const std::filesystem::path& install, std::string_view mod,
                                                      std::string_view map);

// The world built from the three zones' collection: vision/<map>.vision, else vision/default.vision, for the
// art settings; fails with NoGfxWorld when no gfx world was collected.
std::expected<LoadedWorld, WorldLoadError> finish_world(RenderZoneAssets collected);

}  // namespace render
