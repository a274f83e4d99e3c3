/*
 * Checks beam_light, laser_lights and segment_light_mesh against worked numbers. The first three
 * tests turn beams from the shared beam helper into lights and compare the segment, the radius and
 * the order. The last builds a light by hand and measures its mesh by the corners' offsets from
 * the segment's end, so it holds however the square is turned about the line of sight.
 */
#include "client/look/beam_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "client/look/testing/beams.h"
#include "fx/testing/defs.h"

namespace look {
namespace {

using testing::beam;

TEST(BeamLight, TheLightSegmentAlongTheBeam) {
  struct Case {
    std::string_view name;
    LaserBeam beam;
    float a, b;
  };
  // a and b are the distances from the beam's start to the light's two ends. Short rows expect a 4
  // unit segment that slides outward with L: 6.5 to 10.5 at L 4, 12.75 to 16.75 at L 16.5. From L
  // 17 on the start stays at 13 and the end is at L.
  const Case cases[] = {
      {"short, no hit (L 4)", beam(1), 6.5f, 10.5f},
      {"long", beam(100), 13, 103},
      {"short hit (L 19)", beam(1, true), 13, 19},
      {"L 17 is no longer short", beam(14), 13, 17},
      {"just short of it", beam(13.5f), 12.75f, 16.75f},
      {"no length", beam(0), 6, 10},
      {"from elsewhere, along y", beam(100, false, {5, 6, 7}, {0, 1, 0}), 13, 103},
  };
  const auto material = fx::testing::material("laser_light");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto light = beam_light(material, c.beam.start, c.beam);
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(light->material, material);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(light->start[k], c.beam.start[k] + c.a * c.beam.direction[k], 1e-4f);
      EXPECT_NEAR(light->end[k], c.beam.start[k] + c.b * c.beam.direction[k], 1e-4f);
    }
    EXPECT_EQ(light->color, 0xFFFFFFFFu);
  }
}

TEST(BeamLight, TheRadiusGrowsWithTheDistanceToTheBeamsEnd) {
  struct Case {
    sim::Vec3 view;
    float radius;
  };
  // The beam ends at (100, 0, 0).
  const Case cases[] = {{{100, 0, 0}, 3}, {{100, 500, 0}, 6}, {{-400, 0, 0}, 6}, {{100, 0, 1000}, 9}};
  // The expected radii are 3 plus 0.006 for each unit between the view and the beam's end, so 500
  // units give 6 and 1000 give 9.
  for (const Case& c : cases) {
    const auto light = beam_light(nullptr, c.view, beam(100));
    ASSERT_TRUE(light.has_value());
    EXPECT_NEAR(light->radius, c.radius, 1e-4f);
  }
}

TEST(BeamLight, BeamsWithoutADirectionCastNoLightAndTheRestKeepTheirOrder) {
  const auto material = fx::testing::material("laser_light");
  const std::vector<LaserBeam> beams = {beam(100, false, {0, 0, 0}), beam(50, false, {0, 0, 0}, {0, 0, 0}),
                                   beam(1, true, {0, 0, 64})};
  EXPECT_FALSE(beam_light(material, {}, beams[1]).has_value());
  const std::vector<render::SegmentLightDraw> lights = laser_lights(material, {}, beams);
  // The middle beam has a zero direction and is dropped, so the third beam's light moves up to
  // index 1; its z of 64 shows which beam it came from.
  ASSERT_EQ(lights.size(), 2u);
  EXPECT_EQ(lights[0].end, (sim::Vec3{103, 0, 0}));
  EXPECT_EQ(lights[1].end, (sim::Vec3{19, 0, 64}));
  EXPECT_TRUE(laser_lights(material, {}, {}).empty());
}

// The light's square faces the camera from every side, the view straight down and straight along the beam
// included: its corners stand the radius across and up from the segment's end, square to the view.
TEST(BeamLight, TheLightsSquareFacesTheCameraAroundTheSegmentsEnd) {
  struct Case {
    std::string_view name;
    sim::Vec3 camera;
  };
  const render::SegmentLightDraw light{.material = fx::testing::material("laser_light"),
                                       .start = {13, 0, 0},
                                       .end = {103, 0, 0},
                                       .radius = 4,
                                       .color = 0xFFFFFFFFu};
  const Case cases[] = {
      {"along the beam, from its source", {0, 0, 0}},
      {"from the side", {50, 200, 0}},
      {"from straight above", {103, 0, 300}},
      {"from below and behind", {300, -20, -90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = segment_light_mesh(light, c.camera);
    ASSERT_TRUE(mesh.has_value());
    EXPECT_EQ(mesh->material, light.material);
    ASSERT_EQ(mesh->vertices.size(), 6u);
    const sim::Vec3 view = sim::normalized(sim::sub(light.end, c.camera));
    for (const render::DynamicVertex& v : mesh->vertices) {
      // A corner lies 4 across and 4 up from the centre, so it is 4 * sqrt(2), about 5.66, away;
      // the zero dot product puts it in the plane square to the line of sight.
      const sim::Vec3 off = sim::sub(v.position, light.end);
      EXPECT_NEAR(sim::dot(off, view), 0, 1e-3f);
      EXPECT_NEAR(sim::length(off), 4 * std::sqrt(2.0f), 1e-3f);
      EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    }
  }
  EXPECT_FALSE(segment_light_mesh(light, light.end).has_value()) << "the camera at the light's end";
  EXPECT_FALSE(segment_light_mesh(light, {NAN, 0, 0}).has_value());
}

}  // namespace
}  // namespace look
