/*
 * Builds a small walled scene from clip brushes, draws it with brush_world and returns it as the
 * zone reader decodes it. corner_world writes its two materials into the zone before the world,
 * whose surfaces refer to them by entry slot. read_gfx_world takes the same way back through
 * read_world for a description that is written alone. A failed load or decode, or a zone without a
 * world, throws.
 */
#include "testkit/gfxworld/corner_world.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/gfxworld/brush_world.h"

namespace testkit {
namespace {

namespace zone = assets::zone;

class KeepAll final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return false; }
};

std::shared_ptr<const zone::GfxWorld> read_world(std::vector<std::uint8_t> body) {
  auto loaded = zone::load_fastfile(std::make_unique<zone::MemorySource>(make_fastfile(body)));
  if (!loaded) throw std::runtime_error("written render world does not load: " + loaded.error().text());
  std::shared_ptr<const zone::GfxWorld> world;
  const auto summary =
      zone::decode_assets(std::move(*loaded), KeepAll(), [&](zone::ZoneAsset a) {
        // Other asset types, such as the materials here, give null and are passed over.
        if (auto w = a.get<zone::GfxWorld>()) world = std::move(w);
      });
  if (!summary) throw std::runtime_error("written render world does not decode: " + summary.error().text());
  if (!world) throw std::runtime_error("written zone holds no render world");
  return world;
}

}  // namespace

CornerWorld corner_world() {
  ClipMapBuilder b;
  const std::uint16_t stone = b.material("stone", 0, kContentsSolid);
  const std::uint16_t glass = b.material("glass", 0, kContentsSolid);
  const float h = CornerWorld::kHeight, f = CornerWorld::kWallFace;
  b.box({0, 0, 0}, {f, 190, h}, stone);
  // Wall B starts at x = 8, where wall A ends, so the two meet at the corner without overlapping.
  b.box({f, 0, 0}, {190, f, h}, stone);
  b.box({0, 200, 0}, {f, 390, h}, glass);
  // The floor reaches 8 units below z = 0, which leaves its top level with the foot of the walls.
  b.box({-8, -8, -8}, {400, 400, 0}, stone);

  ZoneWriter zw;
  zw.begin({}, {ZoneWriter::kMaterial, ZoneWriter::kMaterial, kGfxWorld});
  zw.material({.name = "wc/stone", .surface_type_bits = CornerWorld::kSurfaceType});
  zw.material({.name = "wc/glass", .game_flags = 0x4, .surface_type_bits = CornerWorld::kSurfaceType});
  // brush_world looks materials up by clip material number, so this order must match the
  // b.material calls: stone first, then glass.
  const std::vector<ZoneWriter::Ref<ZoneWriter::Material>> materials = {
      ZoneWriter::Ref<ZoneWriter::Material>::at(zw.entry_slot(0).word()),
      ZoneWriter::Ref<ZoneWriter::Material>::at(zw.entry_slot(1).word())};
  emit_gfx_world(zw, brush_world(b.build(), materials, 0));
  return {.world = read_world(zw.body())};
}

std::shared_ptr<const zone::GfxWorld> read_gfx_world(const GfxWorldZone& description) {
  return read_world(gfx_world_body(description));
}

}  // namespace testkit
