// Draw building: once per rendered frame the live elements of an effect system become draw records for
// the scene renderer, in six lists the caller keeps and reuses (sprites, clouds, decals, models, lights,
// trail ribbons). Also the two samplers every part of the system shares: an element's visual state (size,
// colour, scale, rotation) and its keyed velocity at an age.
//
//   fx::FxDrawLists lists;                       // kept across frames: a warm frame allocates nothing
//   lists.clear();
//   fx::build_draws(system, camera, lists, &counts, count_draws);
//   renderer.take(lists.sprites, ...);           // trails' vertex and index views stay valid until clear()
//
// Colours in the records are packed red in the lowest byte, then green, blue, alpha. The sprite, cloud and
// trail records borrow their materials from the effect definitions: they are good until the next update
// (decals keep a shared reference, as the client caches them across frames). Main thread only;
// nothing here fails: an element whose material or model did not resolve is skipped with a warning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/zone/material.h"
#include "assets/zone/xmodel.h"
#include "fx/system.h"
#include "util/byte_list.h"

namespace fx {

using MaterialRef = std::shared_ptr<const assets::zone::Material>;
using ModelRef = std::shared_ptr<const assets::zone::XModel>;
using TexCoord = std::array<float, 2>;

// A draw's material, borrowed from the element definition that names it: the draw lists live for one frame,
// inside the lifetime of the effects that filled them, so a draw copies a pointer rather than a shared
// count (two atomic operations a sprite). `shared()` gives the definition's own reference to keep.
class MaterialHandle {
 public:
  MaterialHandle() = default;
  explicit MaterialHandle(const MaterialRef& ref) : ref_(&ref) {}

  const MaterialRef& shared() const { return ref_ ? *ref_ : kNone; }
  const assets::zone::Material* get() const { return ref_ ? ref_->get() : nullptr; }
  const assets::zone::Material* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  // By the material itself, as a shared reference compares.
  friend bool operator==(const MaterialHandle& a, const MaterialHandle& b) { return a.get() == b.get(); }

 private:
  static inline const MaterialRef kNone{};
  const MaterialRef* ref_ = nullptr;
};

// Made without values it holds no material and is otherwise left unset, as the sprite builder grows its
// list of them and then writes each whole; `FxSpriteDraw{}` is all zeros.
struct FxSpriteDraw {
  MaterialHandle material;
  std::array<Vec3, 4> corners;
  std::array<TexCoord, 4> tex_coords;
  std::uint32_t color;
  Vec3 normal;
  Vec3 tangent;
  float depth;
  std::uint8_t sort_order;
};

struct FxCloudDraw {
  MaterialHandle material;
  std::array<float, 2> size{};
  Vec3 position{};
  Axes axes = kWorldAxes;
  float scale = 0;
  Vec3 tail{};
  std::uint32_t color = 0;
  float depth = 0;
  std::uint8_t sort_order = 0;
};

struct FxDecalDraw {
  MaterialRef material;
  std::uint64_t serial = 0;
  MaterialRef second_material;
  std::array<float, 2> size{};
  Vec3 position{};
  Vec3 normal{};
  Vec3 tangent{};
  std::uint32_t color = 0;
};

struct FxModelDraw {
  ModelRef model;
  Vec3 position{};
  Axes axes = kWorldAxes;
  float scale = 0;
};

enum class LightKind : std::uint32_t { Omni = 0, Spot = 1 };

struct FxLightDraw {
  LightKind kind = LightKind::Omni;
  // Spot lights only.
  Vec3 direction{};
  Vec3 position{};
  float radius = 0;
  // Red, green, blue.
  std::array<std::uint8_t, 3> color{};
};

// Made without values it is left unset, as the ribbon builder grows its pool of them and then writes each
// whole; `FxTrailVertex{}` is all zeros.
struct FxTrailVertex {
  // Along the ribbon, then across it.
  TexCoord tex_coord;
  Vec3 position;
  Vec3 normal;
  Vec3 tangent;
  std::uint32_t color;
};

// One ribbon. Its vertices and indices live in the lists' shared pools (indices count from the ribbon's
// own first vertex); the views are set when build_draws returns.
struct FxTrailDraw {
  std::span<const FxTrailVertex> vertices;
  std::span<const std::uint32_t> indices;
  MaterialHandle material;
  float depth = 0;
  std::uint8_t sort_order = 0;
  std::size_t first_vertex = 0, vertex_count = 0, first_index = 0, index_count = 0;
};

// A point of a ribbon being built.
struct FxRibbonPoint {
  std::array<float, 2> size{};
  Vec3 position{};
  Vec3 axis_1{}, axis_2{};
  float rotation = 0;
  std::uint32_t color = 0;
  float coord = 0;
};

// Four points of a ribbon being built, field by field, one point in each place of a row. Made without
// values it is left unset, as the ribbon builder fills each place it uses and zeroes the rest;
// `FxRibbonPoints{}` is all zeros.
struct FxRibbonPoints {
  std::array<float, 4> width, height, rotation, coord;
  std::array<std::uint32_t, 4> color;
  std::array<std::array<float, 4>, 3> position, axis_1, axis_2;
};

struct FxDrawLists {
  std::vector<FxSpriteDraw, util::DefaultInitAllocator<FxSpriteDraw>> sprites;
  std::vector<FxCloudDraw> clouds;
  std::vector<FxDecalDraw> decals;
  std::vector<FxModelDraw> models;
  std::vector<FxLightDraw> lights;
  std::vector<FxTrailDraw> trails;
  // The ribbons' geometry. A ribbon's vertices and indices are grown all at once and then written whole, so
  // their growth leaves them unset rather than filling them with zeros first.
  std::vector<FxTrailVertex, util::DefaultInitAllocator<FxTrailVertex>> trail_vertices;
  std::vector<std::uint32_t, util::DefaultInitAllocator<std::uint32_t>> trail_indices;
  // Working lists of the ribbon builder, kept for their storage: the points, four a block, and the shape's
  // vertices, each value in a row of four.
  std::vector<FxRibbonPoints, util::DefaultInitAllocator<FxRibbonPoints>> ribbon;
  std::vector<std::array<float, 4>> ribbon_shape;
  // The colours of the look keys of the definition being drawn, as floats.
  std::vector<std::array<float, 4>> key_colors;

  // Empties every list, keeping the storage.
  void clear();
};

// An element's look at age a (0 to 1): width, height, packed colour, scale, rotation in radians.
struct FxVis {
  float width = 1;
  float height = 1;
  std::uint32_t color = 0xFFFFFFFF;
  float scale = 1;
  float rotation = 0;
};
FxVis vis_state(const FxElemDef& def, const FxElem& elem, float age);
// The keyed velocity at age a, units per second.
Vec3 vel_at(const FxElemDef& def, const FxElem& elem, float age);

// The camera-facing or oriented quad of a sprite: centre P, axes A, B, C (C the normal), a frame's
// texture rectangle (u_lo, v_lo, u_hi, v_hi).
FxSpriteDraw sprite_quad(MaterialHandle material, const FxVis& vis, const Vec3& centre, const Axes& abc,
                         const std::array<float, 4>& frame, const FxCamera& camera, std::uint8_t sort_order);
// The atlas rectangle (u_lo, v_lo, u_hi, v_hi) of an element at age a (`age_msec` since its birth).
std::array<float, 4> atlas_frame(const FxElemDef& def, const FxElem& elem, float age, std::int32_t age_msec);

// Called after an effect whose sprites, clouds, models and trails grew, with its name and the growth.
using DrawCountCallback = void (*)(void* context, const char* name, std::size_t name_length, std::size_t added);

// Appends the draws of every live element to `lists` and replaces the system's sight blockers.
void build_draws(FxSystem& system, const FxCamera& camera, FxDrawLists& lists, void* context,
                 DrawCountCallback callback);
// The ribbons of one effect, the first step of build_draws for it.
void build_trails(const FxSystem& system, const FxEffect& effect, const FxCamera& camera, FxDrawLists& lists);

}  // namespace fx
