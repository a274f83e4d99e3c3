/*
 * Builds render worlds with hand-made static models and counts the triangles the query gives back.
 * The main test places one model of two identical boxes and varies the materials, the mask and the
 * query box, so a count of 24, 12 or 0 tells how many surfaces got through. The second test covers
 * list entries that lack a model or bounds.
 */
#include "client/fx_selftest/geometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "assets/zone/material.h"
#include "assets/zone/xmodel.h"
#include "testkit/gfxworld/model_surfaces.h"

namespace fx_selftest {
namespace {

namespace z = assets::zone;
using fx::Vec3;

// A material with just the three fields that decide whether a mark may land; both flag bytes
// default to 0, which allows marks.
std::shared_ptr<const z::Material> material(std::uint32_t surface_types, std::uint8_t game_flags = 0,
                                            std::uint8_t state_flags = 0) {
  auto m = std::make_shared<z::Material>();
  m->surface_type_bits = surface_types;
  m->game_flags = game_flags;
  m->state_flags = state_flags;
  return m;
}

TEST(StaticModelTriangles, GathersTheMarkableSurfacesOfTheModelsTheBoxTouches) {
  auto model = std::make_shared<z::XModel>();
  // A cube reaching 8 units from its centre, with 24 vertices and 12 triangles. It is used twice
  // below, so each surface that passes adds 12 to the result.
  const z::Surface box = testkit::surface_of(
      testkit::rigid_surface(testkit::box_vertices({-8, -8, -8}, {8, 8, 8}), testkit::box_triangles(),
                             {{.bone_offset = 0, .vert_count = 24, .tri_offset = 0, .tri_count = 12}}));
  model->surfs = std::make_shared<const std::vector<z::Surface>>(std::vector<z::Surface>{box, box});
  model->lod_info[0].surf_count = 2;
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<const z::Material>> materials;
    std::uint32_t mask;
    Vec3 box_min, box_max;
    std::size_t triangles;
  };
  // The model's bounds run from 92 to 108 on x, so a query from 95 to 96 lies inside, one starting
  // at 108 just touches and one at 108.5 misses. In the second case 0x10 lacks a bit of the mask
  // 0x30, which leaves one surface and 12 triangles.
  const Case cases[] = {
      {"a mask of 0 takes every markable surface", {material(0x10), material(0)}, 0, {95, -1, -1}, {96, 1, 1}, 24},
      {"the mask's bits must all be there", {material(0x10), material(0x30)}, 0x30, {95, -1, -1}, {96, 1, 1}, 12},
      {"no marks by the game flags", {material(0, 0x4), material(0)}, 0, {95, -1, -1}, {96, 1, 1}, 12},
      {"no marks by the state flags", {material(0), material(0, 0, 0x4)}, 0, {95, -1, -1}, {96, 1, 1}, 12},
      {"a surface past the material list", {material(0)}, 0, {95, -1, -1}, {96, 1, 1}, 12},
      {"a box touching the model's bounds on a face", {material(0), material(0)}, 0, {108, -1, -1}, {120, 1, 1}, 24},
      {"a box just apart", {material(0), material(0)}, 0, {108.5f, -1, -1}, {120, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one model, and its material list is replaced each time while the two
    // surfaces stay. A list of one material therefore leaves the second surface without a partner.
    model->materials = std::make_shared<const std::vector<std::shared_ptr<const z::Material>>>(c.materials);
    z::GfxWorld world;
    world.static_vis.static_model_draws.push_back(
        {.origin = {100, 0, 0}, .axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, .scale = 1, .model = model});
    // The bounds come from their own list, not from the model.
    z::StaticModelEntry bounds;
    // Fills the minimum in values 0 to 2 and the maximum in 3 to 5, as float bits: 100 - 8 = 92
    // and 100 + 8 = 108 on x, and -8 and 8 on the other axes.
    for (std::size_t k = 0; k < 3; ++k) {
      bounds.values[k] = std::bit_cast<std::uint32_t>(k == 0 ? 92.0f : -8.0f);
      bounds.values[k + 3] = std::bit_cast<std::uint32_t>(k == 0 ? 108.0f : 8.0f);
    }
    world.static_vis.static_model_entries.push_back(bounds);
    const std::vector<Triangle> out = static_model_triangles(world, c.box_min, c.box_max, c.mask);
    // An assertion, so a wrong count ends the test before the corners are looked at.
    ASSERT_EQ(out.size(), c.triangles);
    for (const Triangle& t : out) {
      // In world space around the model's origin, each corner on the box's faces.
      for (const Vec3& p : t) EXPECT_NEAR(std::max({std::fabs(p[0] - 100), std::fabs(p[1]), std::fabs(p[2])}), 8, 1e-4);
    }
  }
}

TEST(StaticModelTriangles, UsesOnlyModelsWithBothTheirBoundsAndAModel) {
  z::GfxWorld world;
  // With two draws and one entry, the first draw has bounds but no model, and the second has
  // neither; the query must pass over both without reading a model.
  world.static_vis.static_model_draws.resize(2);  // no models
  world.static_vis.static_model_entries.resize(1);
  EXPECT_TRUE(static_model_triangles(world, {-1, -1, -1}, {1, 1, 1}, 0).empty());
}

}  // namespace
}  // namespace fx_selftest
