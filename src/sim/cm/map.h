// The collision world: a map's shared clip map plus the arrays derived from it once, in the form the traces
// walk fastest: the plane tree, the brush sides with their planes resolved, the per-leaf brush trees and one
// flat list of leaf brushes. Everything else the traces read (leaves, brushes, materials, brush models,
// meshes, visibility) comes from the clip map itself.
//
// Building it checks every index the walks follow, so a damaged or downloaded map is refused with a reason
// instead of crashing or hanging whoever traces against it:
//
//   auto world = sim::cm::collision_world(clipmap);
//   if (!world) logging::error("server::map", "map refused", {{"reason", world.error().text()}});
//
// The traces walk this world (trace.h; meshes in mesh.h, box-shaped entities and brush models in entity.h),
// and so do the sight tests (sight.h) and the point queries of contents, leaves, clusters and visibility rows
// (query.h).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "assets/zone/clipmap.h"
#include "sim/cm/vec3.h"

namespace sim::cm {

using assets::zone::Clipmap;

struct BspNode {
  Vec3 normal{};
  float dist = 0;
  // 0 or more: a node; a negative c: the leaf −1 − c.
  std::int16_t children[2] = {0, 0};
  // 0, 1, 2: the plane is perpendicular to that axis; 3: any other plane.
  std::uint8_t kind = 0;
};

// A plane-tree node as the moving walks read it: an axial split needs nothing else, and the normal of any
// other plane is read from the node itself.
struct PlaneNode {
  float dist = 0;
  std::int16_t children[2] = {0, 0};
};

// What the moving walks test a brush by, in half a cache line: the whole record is read only for a brush
// that its box does not skip. Each bound is read as four lanes.
struct alignas(16) BrushBox {
  Vec3 mins{};
  std::int32_t contents = 0;
  Vec3 maxs{};
  std::uint32_t brush = 0;  // the clip map's
};

// A mesh triangle's plane as the mesh tests work it out, (C − A) × (B − A) and its unit vector, once per
// map instead of at every test.
struct TriangleNormal {
  Vec3 normal{};
  Vec3 unit{};
};

// A leaf as the moving walks read it, in one cache line. When its brush tree is a single node holding
// brushes, their boxes follow each other in walk_boxes from first_box on and the tree is not read at all.
struct alignas(64) WalkLeaf {
  float mins[4] = {};  // the fourth lanes 0
  float maxs[4] = {};
  std::int32_t brush_contents = 0;  // 0 also when the leaf has no brush tree
  std::int32_t aabb_contents = 0;
  std::int32_t run_contents = 0;
  std::int32_t run_count = -1;  // below 0: the brush tree is walked from brush_tree
  std::uint32_t first_box = 0;
  std::uint32_t brush_tree = 0;  // into leaf_brush_nodes
  std::uint16_t first_aabb = 0;
  std::uint16_t aabb_count = 0;
};

// The leaf with its brush tree to be walked.
WalkLeaf walk_leaf(const assets::zone::ClipLeaf& leaf);

struct ClipSide {
  Vec3 normal{};
  float dist = 0;
  std::uint32_t material = 0;  // into the clip map's materials
};

struct LeafBrushNode {
  std::int32_t contents = 0;  // of the brushes below; 0 for an empty leaf
  float dist = 0;
  float range = 0;
  // Added to this node's index: the child at or above dist, then the one below.
  std::uint16_t child_offsets[2] = {0, 0};
  std::uint32_t first = 0;  // into CollisionWorld::leaf_brushes
  // Above 0: a leaf holding count brushes; 0: a split; below 0: a split whose next node is visited as well.
  std::int16_t count = 0;
  std::uint8_t axis = 0;
  // Leaves and empty nodes end every walk, also when they kept no brushes.
  bool is_leaf = false;
};

// Where a moving walk through the plane tree may begin instead of the root: the node (or, below 0, the leaf
// −1 − node) reached from the root by the splits of one path, none of them crossed, and the box those
// splits bound the path to (lo and hi, x, y, z and a fourth lane of −∞ and +∞; unbounded axes infinite). A
// sweep that lies that box's side of every one of those splits by its walk's offsets would be sent down the
// same path; it starts here, with the same ends, and the walk goes on exactly as it would have.
struct alignas(16) WalkStart {
  float lo[4];
  float hi[4];
  std::int32_t node = 0;
};

// Grids of cubic cells over the bounds of the brushes and meshes, one per cell size (each twice the last),
// naming for each cell the walk start of a box of up to that size centred in it.
struct WalkStartGrid {
  alignas(16) float origin[4] = {};
  float counts[4] = {};  // cells along x, y, z, and 1
  float inverse_cell = 0;
  std::uint32_t row = 0;    // counts x
  std::uint32_t layer = 0;  // counts x × y
  std::vector<std::uint16_t> starts;  // into walk_starts, x fastest
};

struct CollisionWorld {
  std::shared_ptr<const Clipmap> clip_map;
  std::vector<BspNode> nodes;
  std::vector<PlaneNode> plane_nodes;       // one per node, same order
  std::vector<std::uint8_t> plane_kinds;    // the nodes' kinds, apart: eight-byte nodes share cache lines
  std::vector<ClipSide> sides;
  std::vector<LeafBrushNode> leaf_brush_nodes;
  std::vector<std::uint16_t> leaf_brushes;
  std::vector<BrushBox> brush_boxes;  // one per clip-map brush, same order
  std::vector<TriangleNormal> triangle_normals;  // one per mesh triangle, same order
  std::vector<WalkLeaf> walk_leaves;             // one per clip-map leaf, same order
  std::vector<BrushBox> walk_boxes;
  std::vector<WalkStart> walk_starts;            // the first: the root, for every sweep
  std::vector<WalkStartGrid> walk_grids;         // finest first
};

// Why a clip map was refused; text() is the message.
enum class MapErrorKind : std::uint8_t { BadIndex, Loop, TooDeep };

struct MapError {
  MapErrorKind kind;
  std::string detail;
  std::string text() const;
};

// The deepest plane tree, brush tree or mesh tree a map may have: walks recurse once per level.
inline constexpr int kMaxTreeDepth = 256;

std::expected<CollisionWorld, MapError> collision_world(std::shared_ptr<const Clipmap> clip_map);

// One record each, in array order.
BspNode build_node(const Clipmap& clip_map, const assets::zone::ClipNode& node);
ClipSide build_side(const Clipmap& clip_map, const assets::zone::ClipBrushSide& side);
LeafBrushNode build_leaf_brush_node(const Clipmap& clip_map, const assets::zone::LeafBrushNode& node,
                                    std::vector<std::uint16_t>& leaf_brushes);

}  // namespace sim::cm
