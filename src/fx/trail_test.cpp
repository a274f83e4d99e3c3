// Trail ribbons: the fade-in of a trail's first point, the exact start where expired points end, texture
// repeat and scroll, strip vertices and indices, and what draws nothing or is refused.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fx/draw.h"
#include "fx/testing/defs.h"
#include "logging/capture.h"

namespace fx {
namespace {

using testing::ElemSpec;
using testing::make_def;
using testing::make_library;
using testing::TrailSpec;

void expect_near(const Vec3& a, const Vec3& b, float tolerance = 1e-4f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

struct Point {
  std::uint32_t seq = 1;
  std::int32_t birth = 0;
  float life = 1000;
  float x = 0;
  float distance = 0;
};

// One effect of one trail definition whose points are exactly the given ones, drawn at `now` from a
// camera 100 units behind the origin.
struct Ribbon {
  Ribbon(TrailSpec trail, const std::vector<Point>& points, std::int32_t now, std::string material = "streak")
      : def(make_def({.name = "trail",
                      .one_shot = {ElemSpec{.type = testing::kTrail, .visuals = {material}, .trail = trail}}})),
        system(new_system(make_library({def}))) {
    spawn(system, def, {}, 0);
    FxEffect& effect = system.effects.at(0);
    effect.elements.clear();
    for (const Point& p : points) {
      FxElem e;
      e.is_trail_segment = 1;
      e.spawn_seq = p.seq;
      e.birth_msec = p.birth;
      e.life_msec = p.life;
      e.origin = {p.x, 0, 0};
      e.trail_distance = p.distance;
      e.trail_axis_1 = {0, 1, 0};
      e.trail_axis_2 = {0, 0, 1};
      e.started = 1;
      effect.elements.push_back(e);
    }
    system.now_msec = now;
    camera.kind = CameraKind::Position;
    camera.position = {-100, 0, 0};
    events = logging::capture_events([&] { build_draws(system, camera, lists, nullptr, nullptr); });
  }
  EffectDefRef def;
  FxSystem system;
  FxCamera camera;
  FxDrawLists lists;
  std::vector<logging::CapturedEvent> events;
};

TEST(TrailRibbon, StripVerticesFollowTheShapeAndIndicesJoinNeighbours) {
  const Ribbon r({}, {{.x = 0}, {.x = 10, .distance = 10}, {.x = 20, .distance = 20}}, 0);
  ASSERT_EQ(r.lists.trails.size(), 1u);
  const FxTrailDraw& t = r.lists.trails[0];
  EXPECT_EQ(*t.material->name, "streak");
  ASSERT_EQ(t.vertices.size(), 6u);
  // Shape vertex (0, 1) of width 1 lies one unit along -axis 2; (0, -1) one along +axis 2.
  expect_near(t.vertices[0].position, {0, 0, -1});
  expect_near(t.vertices[1].position, {0, 0, 1});
  expect_near(t.vertices[4].position, {20, 0, -1});
  expect_near(t.vertices[0].normal, {0, 0, -1});
  expect_near(t.vertices[0].tangent, {0, 1, 0});
  EXPECT_EQ(t.vertices[2].tex_coord, (TexCoord{10, 0}));
  EXPECT_EQ(t.vertices[3].tex_coord, (TexCoord{10, 1}));
  EXPECT_EQ(std::vector<std::uint32_t>(t.indices.begin(), t.indices.end()),
            (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 4, 3}));
  EXPECT_FLOAT_EQ(t.depth, 120);
}

// Points are written four at a time: six of them fill one group and part of the next, and each must come
// out where it lies. A shape vertex without a normal direction takes the tangent instead.
TEST(TrailRibbon, EveryPointOfAPartlyFilledGroupIsWrittenAndANormalWithoutDirectionIsTheTangent) {
  TrailSpec shape{.verts = {{0, 1, 0, 1, 0}, {0, 0, 0, 0, 0.5f}, {0, -1, 0, -1, 1}}, .indices = {0, 1, 1, 2}};
  std::vector<Point> points;
  for (int i = 0; i < 6; ++i) {
    points.push_back({.x = 10.0f * static_cast<float>(i), .distance = 10.0f * static_cast<float>(i)});
  }
  const Ribbon r(shape, points, 0);
  ASSERT_EQ(r.lists.trails.size(), 1u);
  const FxTrailDraw& t = r.lists.trails[0];
  ASSERT_EQ(t.vertices.size(), 18u);
  EXPECT_EQ(t.indices.size(), 60u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const float x = 10.0f * static_cast<float>(i);
    const struct {
      Vec3 position, normal;
      float v;
    } expected[] = {{{x, 0, -1}, {0, 0, -1}, 0}, {{x, 0, 0}, {0, 1, 0}, 0.5f}, {{x, 0, 1}, {0, 0, 1}, 1}};
    for (std::size_t j = 0; j < 3; ++j) {
      SCOPED_TRACE(j);
      const FxTrailVertex& v = t.vertices[3 * i + j];
      expect_near(v.position, expected[j].position);
      expect_near(v.normal, expected[j].normal);
      expect_near(v.tangent, {0, 1, 0});
      EXPECT_EQ(v.tex_coord, (TexCoord{x, expected[j].v}));
      EXPECT_EQ(v.color, t.vertices[0].color);
    }
  }
}

TEST(TrailRibbon, TheFirstPointOfATrailFadesIn) {
  for (const std::uint32_t seq : {0u, 3u}) {
    SCOPED_TRACE(seq);
    const Ribbon r({}, {{.seq = seq}, {.seq = seq + 1, .x = 10}}, 0);
    ASSERT_EQ(r.lists.trails.size(), 1u);
    const auto& v = r.lists.trails[0].vertices;
    EXPECT_EQ(v[0].color >> 24, seq == 0 ? 0u : 255u);
    EXPECT_EQ(v[2].color >> 24, 255u);
  }
}

TEST(TrailRibbon, ExpiredPointsGiveWayToAStartWhereTheirLifeEnded) {
  // At 150 the first point (life 100) is half again past its end, the second a tenth into its life:
  // the ribbon starts (1 - 1.5) / (0.1 - 1.5) of the way from the first to the second.
  const Ribbon r({}, {{.birth = 0, .life = 100, .x = 0}, {.birth = 50, .life = 1000, .x = 140, .distance = 140}},
                 150);
  ASSERT_EQ(r.lists.trails.size(), 1u);
  const FxTrailDraw& t = r.lists.trails[0];
  ASSERT_EQ(t.vertices.size(), 4u);
  expect_near(t.vertices[0].position, {50, 0, -1});
  EXPECT_FLOAT_EQ(t.vertices[0].tex_coord[0], 50);
  expect_near(t.vertices[2].position, {140, 0, -1});
}

// A long trail is placed a batch of points at a time and four at once where it can: across the batches'
// bounds and after each start that an expired point gives way to (which moves every later point one place
// along), every point still lands in order where it lies, with its own texture coordinate.
TEST(TrailRibbon, PointsOfALongTrailKeepTheirOrderAcrossBatchesAndStarts) {
  std::vector<Point> points;
  for (int k = 0; k < 45; ++k) {
    const float x = 10.0f * static_cast<float>(k);
    // At 150 the first point and the twenty-first are past their end (age 1.5), the others a tenth in.
    const bool expired = k == 0 || k == 20;
    points.push_back({.birth = expired ? 0 : 50, .life = expired ? 100.0f : 1000.0f, .x = x, .distance = x});
  }
  const Ribbon r({}, points, 150);
  ASSERT_EQ(r.lists.trails.size(), 1u);
  const FxTrailDraw& t = r.lists.trails[0];
  // Each expired point's place is taken by a start (1 - 1.5) / (0.1 - 1.5) of the way to the next point.
  const float start = 10.0f * (1 - 1.5f) / (0.1f - 1.5f);
  std::vector<float> expected = {start};
  for (int k = 1; k < 45; ++k) {
    if (k == 20) continue;
    if (k == 21) expected.push_back(200 + start);
    expected.push_back(10.0f * static_cast<float>(k));
  }
  ASSERT_EQ(t.vertices.size(), 2 * expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    expect_near(t.vertices[2 * i].position, {expected[i], 0, -1});
    expect_near(t.vertices[2 * i + 1].position, {expected[i], 0, 1});
    EXPECT_NEAR(t.vertices[2 * i].tex_coord[0], expected[i], 1e-4f);
    EXPECT_EQ(t.vertices[2 * i + 1].color, t.vertices[0].color);
  }
}

TEST(TrailRibbon, TheTextureRepeatsAlongTheDistanceAndScrollsWithTime) {
  struct Case {
    std::int32_t repeat, scroll, now;
    float first, second;
  };
  const Case cases[] = {
      {0, 0, 0, 0.5f, 3.5f},
      {1, 0, 0, 0.5f, 3.5f},
      // Every ten units, counted from the first point's whole repeat.
      {10, 0, 0, 0.05f, 0.35f},
      {0, 1000, 250, 0.25f, 3.25f},
      {0, 1000, 750, -0.25f, 2.75f},
      {0, -1000, 250, 1.75f, 4.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.repeat) + " " + std::to_string(c.scroll) + " " + std::to_string(c.now));
    const float base = c.repeat == 10 ? 20 : 0;
    const Ribbon r({.scroll_time_msec = c.scroll, .repeat_dist = c.repeat},
                   {{.distance = base + 0.5f}, {.x = 3, .distance = base + 3.5f}}, c.now);
    ASSERT_EQ(r.lists.trails.size(), 1u);
    EXPECT_NEAR(r.lists.trails[0].vertices[0].tex_coord[0], c.first, 1e-5);
    EXPECT_NEAR(r.lists.trails[0].vertices[2].tex_coord[0], c.second, 1e-5);
  }
}

TEST(TrailRibbon, AnOddLastIndexIsIgnored) {
  const Ribbon r({.indices = {0, 1, 1}}, {{}, {.x = 10}}, 0);
  ASSERT_EQ(r.lists.trails.size(), 1u);
  EXPECT_EQ(r.lists.trails[0].indices.size(), 6u);
}

TEST(TrailRibbon, WhatDrawsNothing) {
  struct Case {
    const char* what;
    TrailSpec trail;
    std::vector<Point> points;
    std::string material;
    std::string_view warning;
  };
  const Case cases[] = {
      {"one live point", {}, {{}}, "streak", {}},
      {"one live point and no material", {}, {{}}, "", "trail skipped: its material did not resolve"},
      {"an empty shape", {.verts = {}}, {{}, {.x = 10}}, "streak", {}},
      {"only expired points", {}, {{.life = 1}, {.life = 1, .x = 10}}, "streak", {}},
      // Index 2 of a two-vertex shape would read the next copy's vertex, and past the end on the last.
      {"an index past the shape", {.indices = {0, 2}}, {{}, {.x = 10}}, "streak",
       "trail skipped: its shape's indices reach past its vertices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ribbon r(c.trail, c.points, 10, c.material);
    EXPECT_TRUE(r.lists.trails.empty());
    EXPECT_TRUE(r.lists.trail_vertices.empty());
    if (c.warning.empty()) {
      EXPECT_TRUE(r.events.empty());
    } else {
      ASSERT_EQ(r.events.size(), 1u);
      EXPECT_EQ(r.events[0].message, c.warning);
    }
  }
}

}  // namespace
}  // namespace fx
