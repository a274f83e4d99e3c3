// The clip map: a map's collision geometry as the fastfile holds it, in memory. Planes, brushes and their
// sides, the plane tree and its leaves, the per-leaf brush trees, collision triangles with their box trees,
// partitions and borders, the brush models, static model placements, visibility rows, dynamic entity
// definitions and the map's entity text. One record per map, shared by handle among the server, the client
// and the renderer and never changed once read. References between the arrays are indices into the same
// record's arrays, never pointers. The reader checks that a reference names the start of an element of its
// target (or the place just past the last one); the ranges that start there are kept as read and nothing
// here promises that they are in range: a brush's side range, a leaf's first box-tree node and count, the
// leaf-brush runs, box-tree children and partitions, node children. The collision world checks them when it
// is built.
//
//   auto map = zone_stream::read_clip_map_ref(stream, pointer, 4, clipmap::kHeaderSize);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/zone/array.h"
#include "assets/zone/plane.h"
#include "assets/zone/xmodel.h"
#include "util/byte_list.h"

namespace assets::zone {

struct FxEffectDef;
struct PhysPreset;

// The pieces a destructible entity breaks into: models and their offsets from the entity.
struct ModelPiece {
  std::shared_ptr<const XModel> model;
  Vec3f offset{};
};

struct XModelPieces {
  SharedText name;
  SharedArray<ModelPiece> pieces = zone_stream::empty_array<ModelPiece>();
};

// Where a static model stands. The 18 floats hold, in order, the origin, a 3 × 3 matrix (row i, column j at
// 3 + 3 × i + j) that turns a world offset into the model's frame (local[j] = Σ offset[i] × m[i][j]), and
// the world bounds (minimum, then maximum).
struct StaticModelPlacement {
  std::shared_ptr<const XModel> model;
  std::array<float, 18> placement{};

  Vec3f origin() const { return {placement[0], placement[1], placement[2]}; }
  float matrix(int row, int column) const { return placement[3 + 3 * row + column]; }
  Vec3f mins() const { return {placement[12], placement[13], placement[14]}; }
  Vec3f maxs() const { return {placement[15], placement[16], placement[17]}; }
};

struct ClipMaterial {
  std::string name;
  std::uint32_t surface_flags = 0;  // the surface type in bits 20 to 24
  std::uint32_t contents = 0;
};

struct ClipBrushSide {
  std::optional<std::uint32_t> plane;  // index into planes
  std::uint32_t material_num = 0;
  std::int16_t first_adjacent_side_offset = 0;
  std::uint8_t edge_count = 0;
};

struct ClipNode {
  std::optional<std::uint32_t> plane;  // index into planes
  // Two i16 child numbers: low half the side at or above the plane, high half the side below. A number of 0
  // or more names a node; a negative number n the leaf ~n.
  std::uint32_t children = 0;

  std::int16_t child(int side) const { return static_cast<std::int16_t>(children >> (16 * side)); }
};

struct ClipLeaf {
  std::uint16_t first_aabb = 0;  // into aabb_trees
  std::uint16_t aabb_count = 0;
  std::uint32_t brush_contents = 0;
  std::uint32_t aabb_contents = 0;
  Vec3f mins{};
  Vec3f maxs{};
  std::int32_t leaf_brush_node = 0;  // into leaf_brush_nodes; 0 or less: none
  std::int16_t vis_row = -1;         // the leaf's cluster: its row in visibility; below 0: none
};

// A leaf's brushes: its own list when it has one, else the run of the clip map's leaf_brushes from start
// (its length is the node's leaf_brush_count).
struct LeafBrushList {
  std::uint32_t start = 0;
  SharedArray<std::uint16_t> own;
};

struct LeafBrushNode {
  enum class Kind : std::uint8_t { Split, Brushes, Empty };
  // A split along the node's axis. The low half of children is the offset from this node's index to the
  // child at or above dist, the high half to the child below; aux holds the split's widening as f32 bits.
  struct Split {
    float dist = 0;
    std::uint32_t aux = 0;
    std::uint32_t children = 0;
  };

  std::uint8_t axis = 0;
  std::int16_t leaf_brush_count = 0;  // 0 or below: a split
  std::uint32_t contents = 0;
  Kind kind = Kind::Empty;  // Empty: a leaf whose brushes pointer was null
  Split split;              // for Split
  LeafBrushList brushes;    // for Brushes
};

struct AabbTreeNode {
  Vec3f center{};
  Vec3f half_extents{};
  std::uint16_t material = 0;  // into materials
  std::uint16_t child_count = 0;
  // With children: the first child in aabb_trees; without: an index into partitions.
  std::uint32_t child_or_partition = 0;
};

struct TriPartition {
  std::uint8_t tri_count = 0;
  std::uint8_t border_count = 0;
  std::uint32_t first_tri = 0;
  std::optional<std::uint32_t> borders;  // the first of border_count borders
};

// A vertical wall along an outer edge of a partition's triangles.
struct PartitionBorder {
  std::array<float, 3> line{};  // the edge's line in the horizontal plane: normal x, normal y, distance
  float base_height = 0;        // height at the edge's start
  float height_slope = 0;       // change of height per unit along the edge
  float start = 0;              // position of the edge's start along its direction
  float length = 0;
};

struct ClipSubModel {
  // The model's bounds (minimum, maximum) and one further value.
  std::array<float, 7> values{};
  ClipLeaf leaf;

  Vec3f mins() const { return {values[0], values[1], values[2]}; }
  Vec3f maxs() const { return {values[3], values[4], values[5]}; }
};

struct ClipBrush {
  std::optional<std::uint32_t> sides;               // the first of side_count brush sides
  std::optional<std::uint32_t> base_adjacent_side;  // into brush_edges
  Vec3f mins{};
  std::uint32_t contents = 0;
  Vec3f maxs{};
  std::uint32_t side_count = 0;
  // The materials of the min x, y, z faces, then of the max x, y, z faces.
  std::array<std::array<std::int16_t, 3>, 2> axial_material_num{};
  std::array<std::array<std::int16_t, 3>, 2> first_adjacent_side_offsets{};
  std::array<std::array<std::uint8_t, 3>, 2> edge_count{};
};

struct MapEnts {
  SharedText name;
  std::vector<std::uint8_t> entity_string;
};

struct DynamicEntityDef {
  std::shared_ptr<const XModel> model;
  std::shared_ptr<const FxEffectDef> destroy_fx;
  std::shared_ptr<const XModelPieces> destroy_pieces;
  std::shared_ptr<const PhysPreset> phys_preset;
  std::uint32_t kind = 0;
  std::array<float, 4> quat{};
  Vec3f origin{};
  std::int32_t health = 0;
  Vec3f center_of_mass{};
  Vec3f moments_of_inertia{};
  Vec3f products_of_inertia{};
  std::uint32_t contents = 0;
  std::array<std::uint16_t, 2> u16_pair{};
};

struct Clipmap {
  SharedText name;
  std::uint32_t head_word = 0;
  SharedArray<Plane> planes = zone_stream::empty_array<Plane>();
  SharedArray<StaticModelPlacement> static_models = zone_stream::empty_array<StaticModelPlacement>();
  SharedArray<ClipMaterial> materials = zone_stream::empty_array<ClipMaterial>();
  SharedArray<ClipBrushSide> brush_sides = zone_stream::empty_array<ClipBrushSide>();
  SharedArray<std::uint8_t> brush_edges = zone_stream::empty_array<std::uint8_t>();
  SharedArray<ClipNode> nodes = zone_stream::empty_array<ClipNode>();
  SharedArray<ClipLeaf> leafs = zone_stream::empty_array<ClipLeaf>();
  SharedArray<LeafBrushNode> leaf_brush_nodes = zone_stream::empty_array<LeafBrushNode>();
  SharedArray<std::uint16_t> leaf_brushes = zone_stream::empty_array<std::uint16_t>();
  SharedArray<std::uint32_t> leaf_surfaces = zone_stream::empty_array<std::uint32_t>();
  SharedArray<Vec3f> verts = zone_stream::empty_array<Vec3f>();
  SharedArray<std::uint16_t> tri_indices = zone_stream::empty_array<std::uint16_t>();  // three per triangle
  // One bit per triangle edge: bit 3 × triangle + edge, least significant first in each byte.
  SharedArray<std::uint8_t> edge_bits = zone_stream::empty_array<std::uint8_t>();
  SharedArray<PartitionBorder> borders = zone_stream::empty_array<PartitionBorder>();
  SharedArray<TriPartition> partitions = zone_stream::empty_array<TriPartition>();
  SharedArray<AabbTreeNode> aabb_trees = zone_stream::empty_array<AabbTreeNode>();
  // Model 0 is the world; its horizontal bounds are the map's extent.
  SharedArray<ClipSubModel> sub_models = zone_stream::empty_array<ClipSubModel>();
  SharedArray<ClipBrush> brushes = zone_stream::empty_array<ClipBrush>();
  std::int32_t vis_row_count = 0;
  std::int32_t vis_row_bytes = 0;
  // Rows of vis_row_bytes bytes, one a cluster: the largest array of a map, so a byte list, whose bytes
  // the load writes once instead of clearing them first.
  std::shared_ptr<const util::ByteList> visibility = zone_stream::empty_of<util::ByteList>();
  // Not 0 when the visibility rows are in use.
  std::uint32_t vis_enabled = 0;
  std::shared_ptr<const MapEnts> map_ents;
  std::optional<ClipBrush> header_brush;
  ClipSubModel header_model;
  std::array<SharedArray<DynamicEntityDef>, 2> dyn_entity_defs = {zone_stream::empty_array<DynamicEntityDef>(),
                                                                  zone_stream::empty_array<DynamicEntityDef>()};
  std::uint32_t tail_word = 0;
};

namespace clipmap {

inline constexpr std::uint32_t kHeaderSize = 284;
inline constexpr std::uint32_t kMapEntsHeaderSize = 12;

// The body of a clip map: its 284 header bytes, with the Virtual block current.
ZoneResult<Clipmap> read_clip_map(ZoneStream& stream, RecordCursor& header);
// The body of a map's entity text: its 12 header bytes, with the Virtual block current.
ZoneResult<MapEnts> read_map_ents(ZoneStream& stream, RecordCursor& header);
// The pieces of an XModelPieces record, 16 bytes each.
ZoneResult<SharedArray<ModelPiece>> read_model_pieces(ZoneStream& stream, ZonePointer pointer, std::uint32_t count);

}  // namespace clipmap

namespace zone_stream {

inline constexpr std::uint32_t kXModelPiecesHeaderSize = 12;

// A plane array registered as a whole by the reader that placed it (the render world's); BadOffset when none
// was registered at exactly that address.
ZoneResult<SharedArray<Plane>> find_shared_planes(const ZoneStream& stream, Addr addr);
// 20-byte planes read inline as one shared array, registered under its address so that a clip map read later
// shares it.
ZoneResult<SharedArray<Plane>> read_plane_array(ZoneStream& stream, ZonePointer pointer, std::uint32_t count);

// The asset form: the header in Temp, the body with the Virtual block current.
ZoneResult<std::shared_ptr<const Clipmap>> read_clip_map_ref(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t alignment, std::uint32_t header_size);
// The asset-list entry of types 10 and 11.
ZoneResult<std::shared_ptr<const Clipmap>> read_clip_map_asset(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t header_size = clipmap::kHeaderSize);
// Reached only through a clip map, which has made the Virtual block current.
ZoneResult<std::shared_ptr<const MapEnts>> read_map_ents_ref(ZoneStream& stream, ZonePointer pointer);
// A plain sub-record known by the address of its header.
ZoneResult<std::shared_ptr<const XModelPieces>> read_xmodelpieces_ref(ZoneStream& stream, ZonePointer pointer);

}  // namespace zone_stream
}  // namespace assets::zone
