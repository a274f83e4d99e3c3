#include "render/world/brush_models.h"

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "render/world/world.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace render {
namespace {

namespace zone = assets::zone;

zone::ClipSubModel model_box(zone::Vec3f mins, zone::Vec3f maxs) {
  zone::ClipSubModel model;
  std::copy(mins.begin(), mins.end(), model.values.begin());
  std::copy(maxs.begin(), maxs.end(), model.values.begin() + 3);
  return model;
}

zone::DrawSurface surface_box(zone::Vec3f mins, zone::Vec3f maxs) {
  zone::DrawSurface surface;
  surface.mins = mins;
  surface.maxs = maxs;
  return surface;
}

// The surfaces past the static ones go to the model whose bounds hold them, as one run each; what breaks a
// run or lies in no model stays undrawn, with a warning.
TEST(BrushModelsOf, TheMovableSurfacesJoinTheModelHoldingThem) {
  zone::Clipmap clip;
  clip.sub_models = std::make_shared<const std::vector<zone::ClipSubModel>>(std::vector<zone::ClipSubModel>{
      model_box({-1000, -1000, -100}, {1000, 1000, 100}), model_box({0, 0, 0}, {64, 64, 16}),
      model_box({200, 0, 0}, {264, 64, 16})});
  const zone::DrawSurface in_one = surface_box({0, 0, 16}, {64, 64, 16});
  const zone::DrawSurface in_two = surface_box({200, 0, 0}, {264, 0.5f, 16.5f});  // within the slack
  const zone::DrawSurface nowhere = surface_box({500, 500, 0}, {600, 600, 0});
  struct Case {
    const char* name;
    std::vector<zone::DrawSurface> movable;  // after two static ones
    std::vector<zone::BrushModel> models;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"none past the static", {}, {{}, {}, {}}, 0},
      {"one run each", {in_one, in_one, in_two}, {{}, {2, 2}, {4, 1}}, 0},
      {"a run broken", {in_one, in_two, in_one}, {{}, {2, 1}, {3, 1}}, 1},
      {"in no model", {nowhere, in_two}, {{}, {}, {3, 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zone::GfxWorld world;
    // The static surfaces lie inside model 1 too: only those past the count move.
    world.static_vis.draw_surfaces = {in_one, in_one};
    world.static_vis.static_surface_count = 2;
    world.static_vis.draw_surfaces.insert(world.static_vis.draw_surfaces.end(), c.movable.begin(), c.movable.end());
    world.surface_count = static_cast<std::uint32_t>(world.static_vis.draw_surfaces.size());
    std::vector<zone::BrushModel> models;
    const auto logged = logging::capture_events([&] { models = brush_models_of(world, clip); });
    ASSERT_EQ(models.size(), c.models.size());
    for (std::size_t k = 0; k < models.size(); ++k) {
      EXPECT_EQ(models[k].first_surface, c.models[k].first_surface) << k;
      EXPECT_EQ(models[k].surface_count, c.models[k].surface_count) << k;
    }
    EXPECT_EQ(logged.size(), c.warnings);
  }
}

// mp_freighter's deck "*1" is a drawn brush model of the loaded world: its six faces past the static
// surfaces, in no cell's list.
TEST(BrushModelsOf, TheFreighterDeckIsADrawnBrushModel) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir.path());
  const auto world = load_world(dir.path(), "", "mp_freighter");
  ASSERT_TRUE(world.has_value()) << world.error().text();
  const zone::GfxWorld& g = *world->gfx_world;
  ASSERT_EQ(g.brush_models.size(), 2u);
  EXPECT_EQ(g.brush_models[0].surface_count, 0u);
  EXPECT_EQ(g.brush_models[1].surface_count, 6u);
  EXPECT_EQ(g.brush_models[1].first_surface, g.static_vis.static_surface_count);
  for (std::uint16_t listed : g.static_vis.sorted_surfaces) EXPECT_LT(listed, g.static_vis.static_surface_count);
  for (std::uint32_t s = 0; s < 6; ++s) {
    const zone::DrawSurface& face = g.static_vis.draw_surfaces[g.brush_models[1].first_surface + s];
    EXPECT_GE(face.mins[0], testkit::kFreighterDeckMins[0]);
    EXPECT_LE(face.maxs[2], testkit::kFreighterDeckMaxs[2]);
  }
}

}  // namespace
}  // namespace render
