// A model as the fastfile holds it: its skeleton, level-of-detail table, render surfaces with their
// materials, collision surfaces, per-bone bounds and optional physics. Shared, reference-counted and never
// changed after loading. Indices the records store (bone parents, surface vertex runs, collision tree
// children) are kept as read: nothing promises they are in range, so the accessors below check them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "assets/zone/array.h"
#include "assets/zone/db.h"
#include "assets/zone/physics.h"
#include "assets/zone/stream.h"

namespace assets::zone {

struct Material;

// One collision triangle of a model, in the model's frame: its plane (normal, distance) and two edge
// planes (a, b, c, w) scaled so that a point inside the triangle gives values from 0 to 1 that sum to at
// most 1.
struct CollisionTri {
  std::array<float, 4> plane{};
  std::array<float, 4> svec{};
  std::array<float, 4> tvec{};
};

struct CollisionSurface {
  SharedArray<CollisionTri> tris = zone_stream::empty_array<CollisionTri>();
  std::array<float, 3> mins{};
  std::array<float, 3> maxs{};
  std::int32_t bone_index = 0;
  std::int32_t contents = 0;
  std::int32_t surface_flags = 0;
};

struct LodInfo {
  float dist = 0;
  std::uint16_t surf_count = 0;
  std::uint16_t surf_index = 0;
  std::array<std::uint32_t, 4> part_bits{};
  std::uint8_t lod = 0;
  std::uint8_t smc_index_plus_one = 0;
  std::uint8_t smc_alloc_bits = 0;
};

struct BaseMat {
  std::array<float, 4> quat{};
  std::array<float, 3> trans{};
  float trans_weight = 0;
};

struct BoneInfo {
  std::array<std::array<float, 3>, 2> bounds{};
  std::array<float, 3> offset{};
  float radius_squared = 0;
};

struct CollisionNode {
  std::array<std::uint16_t, 3> mins{};
  std::array<std::uint16_t, 3> maxs{};
  std::uint16_t child_begin = 0;
  std::uint16_t child_count = 0;
};

struct CollisionTree {
  std::array<float, 3> trans{};
  std::array<float, 3> scale{};
  SharedArray<CollisionNode> nodes = zone_stream::empty_array<CollisionNode>();
  SharedArray<std::uint16_t> leafs = zone_stream::empty_array<std::uint16_t>();

  // The children of a node; empty when the node's range does not lie within the tree's nodes.
  std::span<const CollisionNode> children(const CollisionNode& node) const {
    const std::size_t begin = node.child_begin;
    const std::size_t end = begin + node.child_count;
    if (end > nodes->size()) return {};
    return std::span<const CollisionNode>(*nodes).subspan(begin, node.child_count);
  }
};

struct RigidVertList {
  std::uint16_t bone_offset = 0;
  std::uint16_t vert_count = 0;
  std::uint16_t tri_offset = 0;
  std::uint16_t tri_count = 0;
  std::shared_ptr<const CollisionTree> collision_tree;
};

// Vertex or index bytes of a surface as they lie in the zone; empty when the zone was read without keeping
// data.
struct SurfaceData {
  std::vector<std::uint8_t> bytes;
};

struct Surface {
  static constexpr std::size_t kVertexSize = 32;

  std::uint8_t tile_mode = 0;
  bool deformed = false;
  std::uint16_t vert_count = 0;
  std::uint16_t tri_count = 0;
  std::uint8_t zone_handle = 0;
  std::uint16_t base_tri_index = 0;
  std::uint16_t base_vert_index = 0;
  std::array<std::int16_t, 4> blend_counts{};
  SharedArray<std::uint16_t> blends = zone_stream::empty_array<std::uint16_t>();
  SharedArray<RigidVertList> vert_list = zone_stream::empty_array<RigidVertList>();
  std::array<std::int32_t, 4> part_bits{};
  std::shared_ptr<const SurfaceData> verts = zone_stream::empty_of<SurfaceData>();
  std::shared_ptr<const SurfaceData> tri_indices = zone_stream::empty_of<SurfaceData>();

  // The 32 bytes of vertex i; empty past the kept data.
  std::span<const std::uint8_t> vertex(std::size_t i) const {
    if (i >= verts->bytes.size() / kVertexSize) return {};
    return std::span<const std::uint8_t>(verts->bytes).subspan(i * kVertexSize, kVertexSize);
  }
  // The three vertex indices of triangle t; none past the kept data.
  std::optional<std::array<std::uint16_t, 3>> triangle(std::size_t t) const;
  // Whether a rigid run's vertices and triangles lie within this surface's counts.
  bool in_range(const RigidVertList& run) const {
    return std::size_t{run.vert_count} <= vert_count && std::size_t{run.tri_offset} + run.tri_count <= tri_count;
  }
};

struct XModel {
  SharedText name;
  std::uint8_t num_bones = 0;
  std::uint8_t num_root_bones = 0;
  std::uint8_t lod_ramp_type = 0;
  SharedArray<std::uint16_t> bone_names = zone_stream::empty_array<std::uint16_t>();
  SharedArray<std::uint8_t> parent_list = zone_stream::empty_array<std::uint8_t>();
  SharedArray<Quat16> quats = zone_stream::empty_array<Quat16>();
  SharedArray<float> trans = zone_stream::empty_array<float>();
  SharedArray<std::uint8_t> part_classification = zone_stream::empty_array<std::uint8_t>();
  SharedArray<BaseMat> base_mat = zone_stream::empty_array<BaseMat>();
  SharedArray<Surface> surfs = zone_stream::empty_array<Surface>();
  SharedArray<std::shared_ptr<const Material>> materials = zone_stream::empty_array<std::shared_ptr<const Material>>();
  std::array<LodInfo, 4> lod_info{};
  SharedArray<CollisionSurface> coll_surfs = zone_stream::empty_array<CollisionSurface>();
  // Content flags of the model's collision.
  std::int32_t contents = 0;
  SharedArray<BoneInfo> bone_info = zone_stream::empty_array<BoneInfo>();
  float radius = 0;
  std::array<float, 3> mins{};
  std::array<float, 3> maxs{};
  std::uint16_t num_lods = 0;
  // The level of detail used for collision; a model whose value is negative does not collide.
  std::int16_t coll_lod = 0;
  std::uint32_t mem_usage = 0;
  std::uint8_t flags = 0;
  bool bad = false;
  std::shared_ptr<const PhysPreset> phys_preset;
  std::shared_ptr<const PhysGeomList> phys_geoms;

  // The parent of a bone as stored (root bones, the first num_root_bones, have none); none for a root
  // bone or a bone past the stored parents.
  std::optional<std::uint8_t> parent(std::size_t bone) const {
    if (bone < num_root_bones) return std::nullopt;
    const std::size_t i = bone - num_root_bones;
    if (i >= parent_list->size()) return std::nullopt;
    return (*parent_list)[i];
  }
  // The bone a parent entry names, when it is a bone of this model.
  std::optional<std::size_t> parent_bone(std::size_t bone) const {
    const auto p = parent(bone);
    if (!p || *p >= num_bones) return std::nullopt;
    return *p;
  }
};

namespace db {

template <>
struct DbKind<XModel> {
  static constexpr DbTable kTable = DbTable::XModels;
  static SharedText name(const XModel& model) { return model.name; }
  static std::shared_ptr<const XModel> make_named(const XModel& fallback, SharedText name) {
    return renamed(fallback, std::move(name));
  }
};

}  // namespace db

namespace zone_stream {

inline constexpr std::uint32_t kXModelHeaderSize = 220;

// The four level-of-detail records of a model header; the cursor must hold their 112 bytes.
std::array<LodInfo, 4> read_lod_infos(RecordCursor& cursor);
// The wrapping sum of count × weight over the shorter of the two.
std::int32_t blend_count(std::span<const std::int16_t> counts, std::span<const std::int32_t> weights);

ZoneResult<std::shared_ptr<const XModel>> read_xmodel_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                          ZonePointer pointer, std::uint32_t alignment,
                                                          std::uint32_t header_size);
// The asset-list entry of type 3.
ZoneResult<std::shared_ptr<const XModel>> read_xmodel_asset(ZoneStream& stream, ZonePointer pointer,
                                                            std::uint32_t header_size = kXModelHeaderSize);
// Vertex or index bytes placed in `block` at alignment 16; passed over while the keep flag is clear.
ZoneResult<std::shared_ptr<const SurfaceData>> read_surface_data(ZoneStream& stream, ZonePointer pointer,
                                                                 ZoneBlock block, std::uint32_t size);

}  // namespace zone_stream

// Angles (about Z, then Y, then X, radians) of a rotation given as its three columns.
std::array<float, 3> euler_from_rotation(const std::array<std::array<float, 3>, 3>& columns);

}  // namespace assets::zone
