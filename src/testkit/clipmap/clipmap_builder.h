// Builds clip maps in memory for tests and benchmarks: brushes (boxes, optionally cut by further planes),
// collision meshes with partitions, borders and walkable edges, brush models, static models and
// visibility. build() lays out what a map compiler would: a plane tree split on the brushes' and meshes'
// faces, one leaf per cell with an axis-aligned brush tree, mesh box trees listed by every leaf they touch,
// one cluster per leaf. The scenes below are the standard rooms that movement, server, bot and prediction
// tests share.
//
//   testkit::ClipMapBuilder b = testkit::box_room();
//   b.box({0, 0, 0}, {32, 32, 18}, b.material("crate", 0, testkit::kContentsSolid));
//   std::shared_ptr<const assets::zone::Clipmap> map = b.shared();
//
// brush_field() is the benchmarks' field of brushes. Beside the builder: clipmap_zone.h writes a map as a
// fastfile clip map, map_fixture.h is the smallest map a server starts, missile_range.h the missiles' range.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/zone/clipmap.h"

namespace testkit {

using Vec3 = std::array<float, 3>;

inline constexpr std::int32_t kContentsSolid = 0x1;
inline constexpr std::int32_t kContentsFoliage = 0x2;
inline constexpr std::int32_t kContentsPlayerClip = 0x10000;  // stops players, not shots
inline constexpr std::int32_t kContentsMantle = 0x1000000;
// What a player collides with, and the box of a standing player.
inline constexpr std::int32_t kPlayerMask = 0x2810011;
inline constexpr Vec3 kPlayerMins{-15, -15, 0};
inline constexpr Vec3 kPlayerMaxs{15, 15, 70};
inline constexpr std::uint32_t kSurfaceNoFallDamage = 0x1;
inline constexpr std::uint32_t kSurfaceSlick = 0x2;
inline constexpr std::uint32_t kSurfaceLadder = 0x8;
inline constexpr std::uint32_t kSurfaceMantleOn = 0x2000000;
inline constexpr std::uint32_t kSurfaceMantleOver = 0x4000000;
constexpr std::uint32_t surface_type(std::uint32_t type) { return type << 20; }
inline constexpr std::uint32_t kSurfaceConcrete = surface_type(5);
inline constexpr std::uint32_t kSurfaceFoliage = surface_type(8);
inline constexpr std::uint32_t kSurfaceIce = surface_type(12);
inline constexpr std::uint32_t kSurfaceMetal = surface_type(13);
inline constexpr std::uint32_t kSurfaceWood = surface_type(21);

class ClipMapBuilder {
 public:
  struct Side {
    Vec3 normal;
    float dist;
    std::uint16_t material;
  };

  struct Mesh {
    std::vector<Vec3> verts;
    // Corners in index order; (C − A) × (B − A) points out of the front, so a floor lists its corners
    // clockwise seen from above.
    std::vector<std::array<std::uint16_t, 3>> tris;
    std::uint16_t material = 0;
    // Per triangle, edges 0 (B–C), 1 (A–C), 2 (A–B); empty: none walkable.
    std::vector<std::array<bool, 3>> walkable_edges;
    // Given to every partition of the mesh.
    std::vector<assets::zone::PartitionBorder> borders;
    std::size_t partition_size = 8;
  };

  std::uint16_t material(std::string name, std::uint32_t surface_flags, std::int32_t contents);
  // An axis-aligned brush; every face has the material and the brush its contents. Returns its index.
  std::uint16_t box(const Vec3& mins, const Vec3& maxs, std::uint16_t material);
  // A box cut by further planes (outward normals).
  std::uint16_t brush(const Vec3& mins, const Vec3& maxs, std::uint16_t material, std::vector<Side> sides);
  // Face 0 to 5: min x, y, z, max x, y, z.
  void face_material(std::uint16_t brush, int face, std::uint16_t material);
  void mesh(Mesh mesh);
  // The brushes leave the world's plane tree for a brush model of their own; returns the model's index.
  std::uint16_t brush_model(std::vector<std::uint16_t> brushes);
  // matrix turns a world offset into the model's frame: local[j] = Σ offset[i] × matrix[3 × i + j].
  void static_model(std::shared_ptr<const assets::zone::XModel> model, const Vec3& origin, const Vec3& mins,
                    const Vec3& maxs, std::array<float, 9> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1});
  // Without visibility every leaf keeps its cluster but no row.
  void visibility(bool enabled) { visibility_ = enabled; }
  // A wall the visibility rows see through nowhere: a cluster wholly on one side of the plane where the
  // axis is `at` does not see one wholly on the other side; every other pair sees each other. Leaves end at
  // the planes the tree splits on, so the plane should be one of a brush's faces between other brushes.
  void split_visibility(int axis, float at) { split_ = Split{axis, at}; }

  assets::zone::Clipmap build() const;
  std::shared_ptr<const assets::zone::Clipmap> shared() const;

 private:
  struct BrushPlan {
    Vec3 mins;
    Vec3 maxs;
    std::array<std::uint16_t, 6> face_materials;
    std::vector<Side> sides;
    std::int32_t model = 0;  // 0: the world
  };
  std::vector<assets::zone::ClipMaterial> materials_;
  std::vector<BrushPlan> brushes_;
  std::vector<Mesh> meshes_;
  std::vector<std::vector<std::uint16_t>> models_;
  std::vector<assets::zone::StaticModelPlacement> statics_;
  bool visibility_ = true;
  struct Split {
    int axis;
    float at;
  };
  std::optional<Split> split_;
};

// A model whose collision is the given triangles (counter-clockwise seen from their front).
std::shared_ptr<const assets::zone::XModel> collision_model(const std::vector<std::array<Vec3, 3>>& triangles,
                                                            std::int32_t contents, std::int32_t surface_flags);
// A flat mesh over [mins, maxs] at height z: cells × cells squares, two triangles each, facing up.
ClipMapBuilder::Mesh flat_mesh(const Vec3& mins, const Vec3& maxs, int cells, std::uint16_t material);

// The scenes. Every room is the inside of [-kRoomHalf, kRoomHalf] horizontally and [0, kRoomHeight]
// vertically, closed by kWall-thick brushes; the floor's top is z = 0. A room without its roof is open to the
// sky: what looks down from above it sees the floor, and nothing stops a box rising out of it. A room without its roof is open to the
// sky: what looks down from above it sees the floor, and nothing stops a box rising out of it.
inline constexpr float kRoomHalf = 512;
inline constexpr float kRoomHeight = 256;
inline constexpr float kWall = 16;
ClipMapBuilder box_room(std::uint32_t floor_surface = kSurfaceConcrete, bool roofed = true);
// Eight steps of step_height along +x from x = 0, kStepDepth deep, across y in [-128, 128].
inline constexpr float kStepHeight = 18;
inline constexpr float kStepDepth = 32;
ClipMapBuilder stairs_room(float step_height = kStepHeight);
// A ladder wall: the face x = kLadderX of a brush across y in [-64, 64], full height.
inline constexpr float kLadderX = 256;
ClipMapBuilder ladder_room();
// A ledge to mantle: a block over x in [kLedgeX, kLedgeX + 128] and y in [-128, 128], kLedgeHeight high,
// with mantle contents; its faces carry `ledge_flags` (kSurfaceMantleOn, kSurfaceMantleOver, or 0 for a
// block that only looks like a ledge).
inline constexpr float kLedgeX = 128;
inline constexpr float kLedgeHeight = 48;
ClipMapBuilder mantle_room(std::uint32_t ledge_flags = kSurfaceMantleOn, bool roofed = true);
// The room's floor as a mesh (no floor brush).
ClipMapBuilder mesh_floor_room();
// A foliage volume over [64, 192] × [-64, 64] × [0, 72]: foliage contents, not solid.
ClipMapBuilder foliage_room();
// The floor is slick ice.
ClipMapBuilder slick_room();
// A ceiling slab at z in [kLowCeiling, kLowCeiling + 16] over x in [128, 384].
inline constexpr float kLowCeiling = 50;
ClipMapBuilder low_ceiling_room(bool roofed = true);
// A trigger volume as brush model kWedgeModel: the half of [kWedgeX, kWedgeX + 128] × [-64, 64] × [0, 128]
// above the diagonal x − kWedgeX = z, with trigger contents. Its bounds hold the whole block, so a box low
// at the far end overlaps the bounds but not the wedge.
inline constexpr std::int32_t kContentsTrigger = 0x40000000;
inline constexpr float kWedgeX = 200;
inline constexpr std::uint16_t kWedgeModel = 1;
ClipMapBuilder trigger_room();

// A ledge and a slope for falling bodies: a block over x in [-kCorpseLedgeLength, 0] and y in [-128, 128]
// whose top is z = kCorpseLedgeHeight, and beyond its edge a floor falling away along +x from z = 32 at
// x = 0 to the room's floor at x = slope_length (its top normal tilted towards +x). One of kSteepSlopeLength
// is too steep to stand on: its normal's upward part is about 0.45.
inline constexpr float kCorpseLedgeLength = 256;
inline constexpr float kCorpseLedgeHeight = 64;
inline constexpr float kSteepSlopeLength = 16;
ClipMapBuilder corpse_ledge_room(float slope_length = 256, bool roofed = true);

// The benchmarks' map: `count` box brushes of 16 to 256 units a side scattered over [-kBrushFieldHalf,
// kBrushFieldHalf] horizontally and [0, kBrushFieldHeight] upwards, the same from the same seed on every
// run. boxes holds each brush's bounds (mins, maxs), for a peer library's copy of the map.
inline constexpr float kBrushFieldHalf = 4096;
inline constexpr float kBrushFieldHeight = 768;
struct BrushField {
  ClipMapBuilder builder;
  std::vector<std::array<Vec3, 2>> boxes;
};
BrushField brush_field(std::size_t count = 2000, std::uint32_t seed = 21);

}  // namespace testkit
