// The render world of a map as the fastfile holds it, in memory: the world's index and vertex data (kept as
// bytes), its cells with their box trees and portals, the light grid, the static geometry (surfaces and model
// placements), the per-light lists, lightmaps, reflection probes and the sun. One record per map, shared by
// handle with the renderer and never changed once read.
//
// Indices are kept as read and nothing here promises they are in range; the renderer checks them before
// use: a portal's target_cell against the cell count, a surface's base_vertex and its base_index + 3 ×
// tri_count against the vertex and index lists, its lightmap_index, reflection_probe_index and
// primary_light_index against their lists, a box-tree node's first_surface + surface_count against
// sorted_surfaces and its child range against the cell's nodes, and the light index lists' entries.
//
//   auto world = zone_stream::read_gfx_world_ref(stream, pointer, 4, gfxworld::kHeaderSize);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/zone/array.h"
#include "assets/zone/plane.h"
#include "assets/zone/world.h"
#include "assets/zone/xmodel.h"
#include "util/byte_list.h"

namespace assets::zone {

struct GfxImage;
struct Material;

struct SunLightParams {
  std::string name;
  float ambient = 0;
  Vec3f ambient_color{};
  float diffuse_fraction = 0;
  float sun_light = 0;
  Vec3f sun_color{};
  Vec3f sun_diffuse_color{};
  bool flag = false;
  Vec3f sun_direction{};
};

struct SunFlare {
  bool flag = false;
  std::shared_ptr<const Material> sprite_material;
  std::shared_ptr<const Material> flare_material;
  // sprite_size, flare min size/angle, max size/angle, max alpha, fade in/out, blind min/max angle, max
  // darken, fade in/out, glare min/max angle, max lighten, fade in/out.
  std::array<float, 18> values{};
  Vec3f fx_position{};
};

struct LightGrid {
  std::vector<std::uint16_t> row_starts;
  std::vector<std::uint8_t> raw_row_data;
  std::vector<std::uint8_t> entries;  // 4 bytes per entry
  std::vector<std::uint8_t> colors;   // 168 bytes per colour record
  std::uint32_t light_index = 0;
  std::uint32_t row_axis = 0;
  std::uint32_t col_axis = 0;
  std::uint32_t entry_count = 0;
  std::uint32_t color_count = 0;
  std::array<std::uint16_t, 3> mins{};
  std::array<std::uint16_t, 3> maxs{};
  bool flag = false;
};

struct CellAabbNode {
  Vec3f mins{};
  Vec3f maxs{};
  std::uint16_t child_count = 0;
  std::uint16_t surface_count = 0;  // a range of sorted_surfaces from first_surface
  std::uint16_t first_surface = 0;
  std::uint16_t aux_a = 0;
  std::uint16_t aux_b = 0;
  std::vector<std::uint16_t> index_list;
  // Bytes from this node's record to its first child's; the child is this index + child_offset / 44.
  std::int32_t child_offset = 0;
};

struct CellPortal {
  std::array<std::uint32_t, 4> head_words{};
  std::uint16_t aux_short = 0;
  std::uint8_t aux_byte = 0;
  std::uint32_t target_cell = 0;  // into the same cell array
  std::vector<Vec3f> vertices;    // the polygon, in order
  std::array<std::uint32_t, 4> tail_words{};
  std::uint32_t word_a = 0;
  std::uint32_t word_b = 0;
};

struct WorldCell {
  std::array<std::uint32_t, 6> values{};
  std::vector<CellAabbNode> aabb_nodes;
  std::vector<CellPortal> portals;
  std::vector<std::uint32_t> words;
  std::vector<std::uint8_t> bytes;
};

struct DrawSurface {
  std::uint32_t aux_word = 0;
  std::uint32_t base_vertex = 0;  // into the world's 44-byte vertices
  std::uint16_t aux_count = 0;
  std::uint16_t tri_count = 0;  // 3 × tri_count indices from base_index
  std::uint32_t base_index = 0;
  std::shared_ptr<const Material> material;
  std::uint8_t lightmap_index = 0;
  std::uint8_t reflection_probe_index = 0;
  std::uint8_t primary_light_index = 0;
  std::uint8_t flags = 0;  // bit 0: drawn in the sun pass
  Vec3f mins{};
  Vec3f maxs{};
};

// A movable part of the world's own geometry: a run of its surfaces, drawn where the client places it.
struct BrushModel {
  std::uint32_t first_surface = 0;
  std::uint32_t surface_count = 0;
};

struct StaticModelDraw {
  float cull_distance = 0;  // 0 or less: always drawn
  Vec3f origin{};
  std::array<Vec3f, 3> axis{};
  float scale = 0;
  std::shared_ptr<const XModel> model;
  std::array<std::uint16_t, 4> aux_shorts{};
  std::uint8_t reflection_probe_index = 0;
  std::uint8_t primary_light_index = 0;
  std::uint16_t aux_short = 0;
  std::uint8_t aux_byte = 0;
};

struct StaticModelEntry {
  std::array<std::uint32_t, 6> values{};
  std::uint32_t word = 0;
};

struct FloatIndexRecord {
  std::array<std::uint32_t, 6> values{};
  std::uint32_t word_c = 0;
  std::uint32_t word_d = 0;
};

struct LightIndexLists {
  std::vector<std::uint16_t> surface_indexes;       // into draw_surfaces
  std::vector<std::uint16_t> static_model_indexes;  // into static_model_draws
};

struct LightPiecePoint {
  Vec3f coords{};
  std::array<float, 2> extra{};
};

struct LightPiece {
  std::array<std::uint32_t, 18> values{};
  std::vector<LightPiecePoint> points;
};

struct LightPieceList {
  std::vector<LightPiece> pieces;
};

struct WorldFloatRecord {
  std::array<std::uint32_t, 12> values{};
  std::array<std::uint16_t, 3> shorts{};
};

struct MaterialSlot {
  std::shared_ptr<const Material> material;
  std::uint32_t word = 0;
};

struct ReflectionProbe {
  Vec3f origin{};
  std::shared_ptr<const GfxImage> image;
};

struct LightmapImages {
  std::shared_ptr<const GfxImage> primary;
  std::shared_ptr<const GfxImage> secondary;
};

struct StaticVisibility {
  std::vector<std::uint16_t> sorted_surfaces;
  std::vector<StaticModelEntry> static_model_entries;
  std::vector<DrawSurface> draw_surfaces;
  std::vector<FloatIndexRecord> float_index_records;
  std::vector<StaticModelDraw> static_model_draws;
  std::uint32_t static_model_count = 0;
  std::uint32_t static_surface_count = 0;
  std::uint32_t sorted_extra_count = 0;
  std::uint32_t model_vis_word_count = 0;
  std::uint32_t surface_vis_word_count = 0;
  std::array<std::uint32_t, 6> static_words{};
};

struct GfxWorld {
  SharedText name;
  SharedText base_name;
  std::vector<std::uint16_t> indices;
  std::vector<std::uint32_t> surface_indices;
  std::shared_ptr<const GfxImage> sky_image;
  std::uint8_t sky_sampler = 0;
  std::uint32_t vertex_count = 0;
  util::ByteList vertices;  // 44 bytes per vertex
  std::uint32_t vertex_layer_size = 0;
  std::vector<std::uint8_t> vertex_layer_data;
  SunLightParams sun;
  std::shared_ptr<const GfxLight> sun_light_def;
  Vec3f sun_vector{};
  std::uint32_t sun_light_index = 0;
  std::uint32_t primary_light_count = 0;
  std::uint32_t surface_count = 0;
  std::uint32_t float_index_record_count = 0;
  std::uint32_t cell_value = 0;
  std::uint32_t checksum = 0;
  std::vector<ReflectionProbe> reflection_probes;
  std::vector<LightmapImages> lightmaps;
  std::vector<WorldFloatRecord> float_records;
  std::vector<MaterialSlot> material_slots;
  std::vector<LightIndexLists> light_index_lists;
  std::vector<LightPieceList> light_piece_lists;
  std::vector<WorldCell> cells;
  // Shared by address with the clip map read after.
  SharedArray<Plane> planes = zone_stream::empty_array<Plane>();
  std::vector<std::uint16_t> nodes;
  LightGrid light_grid;
  Vec3f mins{};
  Vec3f maxs{};
  SunFlare sun_flare;
  std::array<float, 16> lookup_matrix{};
  std::shared_ptr<const GfxImage> outdoor_image;
  StaticVisibility static_vis;
  std::array<std::uint32_t, 2> slot_count{};
  // The fastfile's render world names none: a world built in memory may carry them.
  std::vector<BrushModel> brush_models;
};

namespace gfxworld {

inline constexpr std::uint32_t kHeaderSize = 732;
inline constexpr std::uint32_t kCellSize = 56;
inline constexpr std::uint32_t kVertexSize = 44;

// The body of a render world: its 732 header bytes, with the Virtual block current.
ZoneResult<GfxWorld> read_gfx_world(ZoneStream& stream, RecordCursor& header);

}  // namespace gfxworld

namespace zone_stream {

// The asset form: the header in Temp, the body with the Virtual block current.
ZoneResult<std::shared_ptr<const GfxWorld>> read_gfx_world_ref(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t alignment, std::uint32_t header_size);
// The asset-list entry of type 16.
ZoneResult<std::shared_ptr<const GfxWorld>> read_gfx_world_asset(ZoneStream& stream, ZonePointer pointer,
                                                                 std::uint32_t header_size = gfxworld::kHeaderSize);

}  // namespace zone_stream
}  // namespace assets::zone
