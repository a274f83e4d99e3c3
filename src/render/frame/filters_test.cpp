/*
 * Runs each frame filter over small hand-made lists in which a row passes or fails for a known
 * reason. Surfaces carry numbers that encode their model, so the expected lists show both which
 * models passed and that input order was kept. The output lists are reused between calls, which
 * also shows that old results are cleared.
 */
#include "render/frame/filters.h"

#include <string_view>

#include <gtest/gtest.h>

#include "util/check.h"

namespace {

using render::renderer::ModelDraw;
using render::renderer::SkinnedSurface;
using render::renderer::Vec3;

std::shared_ptr<const assets::zone::XModel> model_of_radius(float radius) {
  auto model = std::make_shared<assets::zone::XModel>();
  model->radius = radius;
  return model;
}

// Each draw gets a model of its own, so its radius can be set without affecting the others.
ModelDraw draw_at(const Vec3& origin, float radius, std::uint8_t cookie, float scale = 1) {
  ModelDraw draw;
  draw.model = model_of_radius(radius);
  draw.origin = origin;
  draw.cookie = cookie;
  draw.scale = scale;
  return draw;
}

// Reduces the result to its surface numbers, which are enough to identify both model and surface.
std::vector<std::uint64_t> surfaces_of(const std::vector<SkinnedSurface>& items) {
  std::vector<std::uint64_t> out;
  for (const auto& item : items) out.push_back(item.surface);
  return out;
}

// Two surfaces per model, numbered 10 × model + k.
std::vector<SkinnedSurface> surfaces_for(std::size_t model_count) {
  std::vector<SkinnedSurface> items;
  for (std::uint64_t m = 0; m < model_count; ++m)
    for (std::uint64_t k = 0; k < 2; ++k) items.push_back({.model = m, .surface = 10 * m + k});
  return items;
}

TEST(DrawItemFilters, ItemsInABox) {
  // The box is (0, 0, 0) to (10, 10, 10).
  const std::vector<ModelDraw> models{
      draw_at({15, 5, 5}, 5, 1),        // touches the box's face: kept
      draw_at({16, 5, 5}, 5, 1),        // a unit short
      draw_at({5, 5, 5}, 1, 0),         // inside, but not a cookie model
      draw_at({5, 5, 5}, 0, 1),         // radius 0, origin inside: kept
      draw_at({5, 5, 5}, 1, 1),         // the excluded caster
      draw_at({-3, 5, 5}, 2, 1, 100),   // the cube is unscaled: 1 short
      draw_at({5, 5, 5}, 1, 2),         // the flag must be exactly 1
  };
  std::vector<SkinnedSurface> out;
  // Index 4 is the excluded caster. Models 0 and 3 remain, giving surfaces 0, 1 and 30, 31. Model
  // 5 ends at -3 + 2 = -1, short of the box, because its scale of 100 is not applied.
  render::renderer::items_in_box(surfaces_for(models.size()), models, 4, {10, 10, 10}, {0, 0, 0}, out);
  EXPECT_EQ(surfaces_of(out), (std::vector<std::uint64_t>{0, 1, 30, 31}));
  // An empty input must still clear the four surfaces left from the call above.
  render::renderer::items_in_box({}, models, 4, {10, 10, 10}, {0, 0, 0}, out);
  EXPECT_TRUE(out.empty());
}

TEST(DrawItemFilters, ItemsInALight) {
  const render::dlight::DynamicLight light{.origin = {0, 0, 0}, .radius = 10};
  const std::vector<ModelDraw> models{
      draw_at({15, 0, 0}, 6, 0),       // reaches 9 of the light
      draw_at({15, 0, 0}, 2, 0, 3),    // its radius scaled to 6: reached
      draw_at({15, 0, 0}, 2, 0),       // 13 away
      draw_at({100, 0, 0}, 2, 0),
  };
  std::vector<SkinnedSurface> out;
  // A sphere is reached when its distance from the light is within both radii together: 15 against
  // 10 + 6 for model 0 and 10 + 2 × 3 for model 1, but 10 + 2 for model 2.
  render::renderer::items_in_light(surfaces_for(models.size()), models, light, out);
  EXPECT_EQ(surfaces_of(out), (std::vector<std::uint64_t>{0, 1, 10, 11}));
}

TEST(DrawItemFilters, ItemNamingNoModelStopsTheThread) {
  const std::vector<ModelDraw> models{draw_at({0, 0, 0}, 1, 1)};
  // Index 1 is the first one outside a list of one model, so it tests the exact edge of the check.
  const std::vector<SkinnedSurface> items{{.model = 1}};
  std::vector<SkinnedSurface> out;
  EXPECT_THROW(render::renderer::items_in_light(items, models, {.radius = 10}, out), util::InternalFailure);
  // The excluded index 9 matches no surface, so the failure comes from the lookup and not from the
  // exclusion.
  EXPECT_THROW(render::renderer::items_in_box(items, models, 9, {1, 1, 1}, {0, 0, 0}, out), util::InternalFailure);
  const std::uint64_t beyond[] = {1};
  std::vector<render::cookie::Volume> spheres;
  EXPECT_THROW(render::renderer::model_spheres(beyond, models, spheres), util::InternalFailure);
}

TEST(DrawItemFilters, ScoredLights) {
  std::vector<render::renderer::LightRecord> lights(4);
  // The lights start out alike and able to score; the lines after the loop then switch off light 1
  // and make light 2 an omni, so each is rejected for one reason.
  for (auto& light : lights) {
    light.kind = render::renderer::kSpotLight;
    light.state = render::renderer::kCastsSpotShadows;
    light.color = {1, 1, 1};
    light.radius = 100;
    light.direction = {0, 0, -1};
  }
  lights[0].origin = {64, 0, 0};     // near the point ahead of the eye
  lights[1].state = render::renderer::kLightOff;
  lights[2].kind = render::renderer::kOmniLight;
  lights[3].origin = {64, 0, 0};
  lights[3].color = {0.5f, 0.5f, 0.5f};
  std::vector<render::renderer::SpotScore> out;
  // Deliberately out of order, and 9 lies beyond the four records: it must be skipped rather than
  // read.
  const std::uint8_t set[] = {3, 1, 0, 2, 9};
  render::renderer::scored_lights(set, lights, {0, 0, 0}, {1, 0, 0}, out);
  // Light 3 stays first although it scores lower, since the filter does not sort. Its colour is
  // half that of light 0, and so is its score.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].light, 3);
  EXPECT_EQ(out[1].light, 0);
  EXPECT_NEAR(out[1].score, 100.0f / 13.5f, 1e-3);  // 12.5 below the light along its axis, plus one
  EXPECT_NEAR(out[0].score, out[1].score / 2, 1e-3);
}

TEST(DrawItemFilters, CookieCandidatesAndTheirSpheres) {
  std::vector<ModelDraw> models{
      draw_at({1, 0, 0}, 5, 1, 3), draw_at({2, 0, 0}, 5, 0), draw_at({3, 0, 0}, 0, 1),
      draw_at({4, 0, 0}, 7, 2),
  };
  models.push_back(ModelDraw{.cookie = 1});  // no model at all
  std::vector<std::uint64_t> indices;
  // Model 0 passes, and so does model 3 with flag 2. Model 1 has no flag, model 2 has radius 0,
  // and the entry without a model counts as radius 0.
  render::renderer::cookie_candidates(0, models.size(), models, indices);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 3}));
  // The end is exclusive, so model 3 is not considered and neither model 1 nor model 2 qualifies.
  render::renderer::cookie_candidates(1, 3, models, indices);
  EXPECT_TRUE(indices.empty());
  // An end of 99 is cut to the list's five entries.
  render::renderer::cookie_candidates(2, 99, models, indices);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{3}));

  std::vector<render::cookie::Volume> spheres;
  const std::uint64_t picked[] = {0, 3};
  render::renderer::model_spheres(picked, models, spheres);
  ASSERT_EQ(spheres.size(), 2u);
  EXPECT_EQ(spheres[0].centre, (Vec3{1, 0, 0}));
  EXPECT_EQ(spheres[0].radius, 5);  // not scaled
  EXPECT_EQ(spheres[1].radius, 7);
}

}  // namespace
