/*
 * Reads a map's zones from disk and turns what they hold into one LoadedWorld. load_world finds,
 * opens and decodes the zones in order into a single collector and returns at the first failure.
 * finish_world then moves the collected assets over, adds brush models where they are lacking,
 * chooses the vision text and checks the indices last.
 */
#include "render/world/world.h"

#include <algorithm>

#include <fmt/format.h>

#include "assets/vfs/game_folders.h"
#include "assets/zone/source.h"
#include "logging/log.h"
#include "render/world/brush_models.h"

namespace render {
namespace {

namespace zone = assets::zone;

constexpr std::string_view kZoneTarget = "assets::zone";

std::unexpected<WorldLoadError> failed(WorldLoadError error) { return std::unexpected(std::move(error)); }

}  // namespace

std::string WorldLoadError::text() const {
  if (const auto* zone_error = std::get_if<zone::ZoneError>(&error)) return zone_error->text();
  if (const auto* io = std::get_if<assets::IoError>(&error)) return io->text();
  // The two tests above leave only NoGfxWorld, which carries no message of its own.
  return "the zone has no GfxWorld";
}

std::string format_world_load_error(const WorldLoadError& error) { return error.text(); }

std::expected<LoadedWorld, WorldLoadError> finish_world(RenderZoneAssets collected) {
  // Comes first because the pointer is dereferenced further down, and a LoadedWorld promises to
  // have one.
  if (!collected.gfx_world) return failed({WorldLoadError::NoGfxWorld{}});
  LoadedWorld world;
  world.technique_sets = std::move(collected.techsets);
  world.light_defs = std::move(collected.light_defs);
  world.code_materials = std::move(collected.post_materials);
  world.gfx_world = std::move(collected.gfx_world);
  // The fastfile's render world names no brush models: they come from the collision models' bounds.
  if (collected.clip_map && world.gfx_world->brush_models.empty()) {
    auto models = brush_models_of(*world.gfx_world, *collected.clip_map);
    if (std::any_of(models.begin(), models.end(), [](const auto& m) { return m.surface_count != 0; })) {
      // The collected gfx world is shared and const, so the models go into a copy. The copy is
      // made only when some model has a surface; otherwise the original stays.
      auto with_models = std::make_shared<zone::GfxWorld>(*world.gfx_world);
      with_models->brush_models = std::move(models);
      world.gfx_world = std::move(with_models);
    }
  }
  // Without a com world an empty array stands in, as the index checks below dereference this for
  // its size.
  world.primary_lights = collected.com_world ? collected.com_world->lights : zone::zone_stream::empty_array<zone::WorldLight>();
  world.clip_map = std::move(collected.clip_map);
  std::optional<std::string_view> vision;
  if (auto it = collected.vision_texts.find(collected.vision_file_name); it != collected.vision_texts.end()) {
    vision = it->second;
  } else if (auto fallback = collected.vision_texts.find(kDefaultVisionFile); fallback != collected.vision_texts.end()) {
    vision = fallback->second;
  }
  // Both texts are only viewed here, so collected has to keep them until art::load has returned.
  // With neither vision file present, vision stays nullopt.
  const std::optional<std::string_view> art_script =
      collected.art_script ? std::optional<std::string_view>(*collected.art_script) : std::nullopt;
  world.art = art::load(art_script, vision);
  // Needs gfx_world in its final form and primary_lights already set, since it reads both.
  world.index_checks = check_world_indices(*world.gfx_world, world.primary_lights->size());
  return world;
}

std::expected<LoadedWorld, WorldLoadError> load_world(const std::filesystem::path& install, std::string_view mod,
                                                      std::string_view map) {
  RenderZoneAssets collected(map);
  // One database for the three zones: the map's references by name find what the base zones filed.
  zone::AssetDb db;
  for (const RenderZone& zone_of_map : render_zones(map)) {
    const auto path = assets::vfs::find_fastfile(install, mod, zone_of_map.name);
    if (!path) {
      return failed({assets::IoError{assets::IoErrorKind::NotFound,
                                     fmt::format("Could not find zone '{}'", zone_of_map.name), 0}});
    }
    auto source = zone::FileSource::open(*path);
    if (!source) return failed({std::move(source.error())});
    auto loaded = zone::load_fastfile(std::move(*source));
    if (!loaded) {
      // Of the failures in this loop, only this one is logged here; the others are just returned.
      logging::error(kZoneTarget, "cannot open fastfile", {{"error", loaded.error().text()}});
      return failed({std::move(loaded.error())});
    }
    collected.zone_name = std::string(zone_of_map.name);
    auto summary = decode_world_zone(std::move(*loaded), db, zone_of_map.tag, collected);
    if (!summary) return failed({std::move(summary.error())});
  }
  return finish_world(std::move(collected));
}

}  // namespace render
