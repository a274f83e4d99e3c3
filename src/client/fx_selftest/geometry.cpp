/*
 * Walks the static models of a render world and collects, in world space, the triangles a mark in
 * a given box could land on. Candidates are narrowed from coarse to fine: first the stored bounds
 * of a model, then the material of each surface, and last the single triangles, which are not
 * tested against the box themselves. The world is only read, and an empty result is a normal one.
 */
#include "client/fx_selftest/geometry.h"

#include <bit>

#include "assets/zone/material.h"
#include "assets/zone/xmodel.h"
#include "client/world_query/world_query.h"

namespace fx_selftest {
namespace {

namespace z = assets::zone;

// Marks never land on a material with this bit in its game flags or its state flags.
constexpr std::uint8_t kNoMarks = 0x4;

bool overlaps(const fx::Vec3& a_min, const fx::Vec3& a_max, const fx::Vec3& b_min, const fx::Vec3& b_max) {
  for (std::size_t k = 0; k < 3; ++k) {
    // The comparisons are strict, so boxes that share just a face overlap: a maximum of 108 meets
    // a minimum of 108.
    if (a_max[k] < b_min[k] || b_max[k] < a_min[k]) return false;
  }
  return true;
}

bool takes_marks(const z::Material* material, std::uint32_t mask) {
  if (material == nullptr) return false;
  if ((material->game_flags & kNoMarks) != 0 || (material->state_flags & kNoMarks) != 0) return false;
  // All the mask's bits must be present: 0x10 fails a mask of 0x30, and a mask of 0 is met by any
  // value.
  return (material->surface_type_bits & mask) == mask;
}

}  // namespace

std::vector<Triangle> static_model_triangles(const z::GfxWorld& world, const fx::Vec3& mins, const fx::Vec3& maxs,
                                             std::uint32_t mask) {
  std::vector<Triangle> out;
  const z::StaticVisibility& vis = world.static_vis;
  // Bounds and draws are two lists paired by index, so the unpaired tail of the longer one is left
  // out.
  const std::size_t used = std::min(vis.static_model_entries.size(), vis.static_model_draws.size());
  for (std::size_t i = 0; i < used; ++i) {
    const auto& bounds = vis.static_model_entries[i].values;
    // The bounds are stored as 32-bit words holding float bits, minimum first, so they are
    // reinterpreted and not converted.
    const fx::Vec3 model_min{std::bit_cast<float>(bounds[0]), std::bit_cast<float>(bounds[1]),
                             std::bit_cast<float>(bounds[2])};
    const fx::Vec3 model_max{std::bit_cast<float>(bounds[3]), std::bit_cast<float>(bounds[4]),
                             std::bit_cast<float>(bounds[5])};
    const z::StaticModelDraw& draw = vis.static_model_draws[i];
    if (!draw.model || !overlaps(model_min, model_max, mins, maxs)) continue;
    const z::XModel& model = *draw.model;
    // Three columns hold the scaled axes and the fourth the origin, with 1 as its last component.
    world_query::Columns placement{};
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t k = 0; k < 3; ++k) placement[a][k] = draw.axis[a][k] * draw.scale;
    }
    placement[3] = {draw.origin[0], draw.origin[1], draw.origin[2], 1};
    const z::LodInfo& lod = model.lod_info[0];
    for (std::size_t k = 0; k < lod.surf_count; ++k) {
      const std::size_t index = std::size_t{lod.surf_index} + k;
      // Surfaces and materials share this index, and a surface beyond the end of either list is
      // skipped.
      if (index >= model.surfs->size() || index >= model.materials->size()) continue;
      if (!takes_marks((*model.materials)[index].get(), mask)) continue;
      const z::Surface& surface = (*model.surfs)[index];
      for (std::size_t t = 0; t < surface.tri_count; ++t) {
        const auto indices = surface.triangle(t);
        // The first triangle without indices ends this surface; the next surface is still tried.
        if (!indices) break;
        // The world query turns the winding round for the renderer; the model's own order is kept here.
        if (const auto corners = world_query::model_triangle(surface.verts->bytes, placement, *indices)) {
          out.push_back({(*corners)[0], (*corners)[2], (*corners)[1]});
        }
      }
    }
  }
  return out;
}

}  // namespace fx_selftest
