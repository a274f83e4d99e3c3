// Physics presets (how a body bounces, slides and sounds) and physics geometry (the shapes a model's
// body is made of, each a box, a cylinder or a convex brush, with the body's mass properties). A preset is
// an asset of its own and a shared reference from models and dynamic entities; a geometry list belongs to
// the model that points at it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "assets/zone/array.h"
#include "assets/zone/db.h"
#include "assets/zone/plane.h"
#include "assets/zone/stream.h"

namespace assets::zone {

struct PhysPreset {
  SharedText name;
  std::int32_t kind = 0;
  float mass = 0;
  float bounce = 0;
  float friction = 0;
  float bullet_force_scale = 0;
  float explosive_force_scale = 0;
  SharedText snd_alias_prefix;
  float pieces_spread_fraction = 0;
  float pieces_upward_velocity = 0;
  bool temp_default_to_cylinder = false;
};

struct BrushSide {
  std::shared_ptr<const Plane> plane;
  std::uint32_t material_num = 0;
  std::int16_t first_adjacent_side_offset = 0;
  std::uint8_t edge_count = 0;
};

// A brush's planes, one per side. Registered once, as a whole, under the address of its first plane; an
// address inside it names the plane that starts there.
using BrushPlanes = std::vector<std::shared_ptr<const Plane>>;

struct Brush {
  Vec3f mins{};
  std::int32_t contents = 0;
  Vec3f maxs{};
  SharedArray<BrushSide> sides = zone_stream::empty_array<BrushSide>();
  std::array<std::array<std::int16_t, 3>, 2> axial_material_num{};
  SharedArray<std::uint8_t> base_adjacent_side = zone_stream::empty_array<std::uint8_t>();
  std::array<std::array<std::int16_t, 3>, 2> first_adjacent_side_offsets{};
  std::array<std::array<std::uint8_t, 3>, 2> edge_count{};
  std::shared_ptr<const BrushPlanes> planes = zone_stream::empty_of<BrushPlanes>();
};

struct PhysGeom {
  std::shared_ptr<const Brush> brush;
  std::int32_t kind = 0;
  std::array<Vec3f, 3> orientation{};
  Vec3f offset{};
  Vec3f half_lengths{};
};

struct PhysGeomList {
  SharedArray<PhysGeom> geoms = zone_stream::empty_array<PhysGeom>();
  Vec3f center_of_mass{};
  Vec3f moments_of_inertia{};
  Vec3f products_of_inertia{};
};

namespace db {

template <>
struct DbKind<PhysPreset> {
  static constexpr DbTable kTable = DbTable::PhysPresets;
  static SharedText name(const PhysPreset& preset) { return preset.name; }
  static std::shared_ptr<const PhysPreset> make_named(const PhysPreset& fallback, SharedText name) {
    return renamed(fallback, std::move(name));
  }
};

}  // namespace db

namespace zone_stream {

inline constexpr std::uint32_t kPhysPresetHeaderSize = 44;
inline constexpr std::uint32_t kPhysGeomListHeaderSize = 44;
inline constexpr std::uint32_t kBrushHeaderSize = 80;
inline constexpr std::uint32_t kPlaneSize = 20;

ZoneResult<std::shared_ptr<const PhysPreset>> read_physpreset_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                                  ZonePointer pointer, std::uint32_t alignment,
                                                                  std::uint32_t header_size);
// The asset-list entry of type 1.
ZoneResult<std::shared_ptr<const PhysPreset>> read_physpreset_asset(ZoneStream& stream, ZonePointer pointer,
                                                                    std::uint32_t header_size = kPhysPresetHeaderSize);
ZoneResult<std::shared_ptr<const PhysGeomList>> read_phys_geom_list_ref(ZoneStream& stream, ZonePointer pointer);

// One plane from the next 20 bytes of the record.
Plane read_brush_plane(RecordCursor& cursor);
// The planes of a brush: read inline as one run, or found plane by plane from an address.
ZoneResult<std::shared_ptr<const BrushPlanes>> read_brush_plane_array(ZoneStream& stream, ZonePointer pointer,
                                                                      std::uint32_t count);

}  // namespace zone_stream
}  // namespace assets::zone
