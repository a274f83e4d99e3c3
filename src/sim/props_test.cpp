/*
 * Checks the prop grid and its line traces on small built maps: hit fractions and normals, which
 * placements become props, and how extents and bounds are clamped or refused. Most tests go from a
 * map builder through grid_of to line, which starts from a fresh trace. The tests for damaged data
 * instead replace the shared arrays of a finished clip map, as they need values chosen directly.
 */
#include "sim/props.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "testkit/clipmap/clipmap_builder.h"

namespace sim::props {
namespace {

using testkit::Vec3;

constexpr std::int32_t kBulletMask = 0x1;

// A square panel in the model's plane x = 0, facing +x, 100 across.
std::shared_ptr<const assets::zone::XModel> panel(std::int32_t contents = kBulletMask) {
  // Counter-clockwise seen from +x, which makes that side the front. The diagonal a–c passes
  // through the centre, so a line aimed at the middle hits the edge shared by both triangles.
  const Vec3 a{0, -50, -50}, b{0, 50, -50}, c{0, 50, 50}, d{0, -50, 50};
  return testkit::collision_model({{a, b, c}, {a, c, d}}, contents, static_cast<std::int32_t>(testkit::kSurfaceWood));
}

PropGrid grid_of(const testkit::ClipMapBuilder& b) {
  auto grid = build_grid(b.build());
  EXPECT_TRUE(grid.has_value());
  return std::move(*grid);
}

// The fraction argument stands in for a hit that an earlier pass has already found.
cm::Trace line(const PropGrid& grid, const Vec3& start, const Vec3& end, float fraction = 1) {
  cm::Trace t;
  t.fraction = fraction;
  trace(grid, start, end, kBulletMask, t);
  return t;
}

TEST(Props, HitOnlyFromTheFrontOneEighthBeforeThePlane) {
  testkit::ClipMapBuilder b = testkit::box_room();
  b.static_model(panel(), {100, 0, 50}, {99, -51, -1}, {101, 51, 101});
  const PropGrid grid = grid_of(b);
  ASSERT_EQ(grid.props.size(), 1u);

  const cm::Trace front = line(grid, {200, 0, 50}, {0, 0, 50});
  // The start is 100 in front of the plane and the end 100 behind: (100 - 0.125) / 200 = 0.499375.
  EXPECT_FLOAT_EQ(front.fraction, (100 - 0.125f) / 200);
  EXPECT_EQ(front.normal, (Vec3{1, 0, 0}));
  EXPECT_EQ(front.entity, cm::kWorldEntity);
  EXPECT_EQ(front.material, -1);
  EXPECT_EQ(front.contents, kBulletMask);
  EXPECT_EQ(front.surface_flags, testkit::kSurfaceWood);
  EXPECT_FALSE(front.walkable);

  EXPECT_EQ(line(grid, {0, 0, 50}, {200, 0, 50}).fraction, 1);     // from behind
  EXPECT_EQ(line(grid, {200, 0, 50}, {150, 0, 50}).fraction, 1);   // ends in front
  EXPECT_EQ(line(grid, {200, 80, 50}, {0, 80, 50}).fraction, 1);   // beside it
  // A start this close is pulled back to the start, never before it.
  EXPECT_EQ(line(grid, {100.05f, 0, 50}, {0, 0, 50}).fraction, 0);
  // A nearer hit of the map pass stays.
  const cm::Trace nearer = line(grid, {200, 0, 50}, {0, 0, 50}, 0.25f);
  // The panel would be hit at 0.499375, beyond 0.25, so no field of the trace may change, the
  // entity included.
  EXPECT_EQ(nearer.fraction, 0.25f);
  EXPECT_EQ(nearer.entity, cm::kNoEntity);
}

TEST(Props, TurnedPropReportsItsNormalInWorldAxes) {
  testkit::ClipMapBuilder b = testkit::box_room();
  // Turned by 90 degrees about z: the panel faces +y. local[j] = Σ offset[i] × m[i][j].
  b.static_model(panel(), {0, 100, 50}, {-51, 99, -1}, {51, 101, 101}, {0, -1, 0, 1, 0, 0, 0, 0, 1});
  const PropGrid grid = grid_of(b);
  // Relative to the prop the start is (0, 200, 0), which becomes local (200, 0, 0), and the end
  // becomes (-100, 0, 0). With the matrix transposed the line would come from behind and miss,
  // which an unturned prop could not show.
  const cm::Trace t = line(grid, {0, 300, 50}, {0, 0, 50});
  EXPECT_FLOAT_EQ(t.fraction, (200 - 0.125f) / 300);
  EXPECT_NEAR(t.normal[0], 0, 1e-6f);
  EXPECT_NEAR(t.normal[1], 1, 1e-6f);
}

TEST(Props, InstancesThatAreNotProps) {
  testkit::ClipMapBuilder b = testkit::box_room();
  // A copy, because panel() returns a const model.
  auto negative = std::make_shared<assets::zone::XModel>(*panel());
  negative->coll_lod = -1;
  // The first three placements each fail one condition: no model, no contents, a negative LOD. The
  // fourth has its own origin, so the check below can tell which one was kept.
  b.static_model(nullptr, {0, 0, 0}, {-1, -1, -1}, {1, 1, 1});
  b.static_model(panel(0), {0, 0, 0}, {-1, -1, -1}, {1, 1, 1});
  b.static_model(negative, {0, 0, 0}, {-1, -1, -1}, {1, 1, 1});
  b.static_model(panel(), {10, 0, 0}, {-1, -1, -1}, {1, 1, 1});
  const PropGrid grid = grid_of(b);
  ASSERT_EQ(grid.props.size(), 1u);
  EXPECT_EQ(grid.props[0].origin, (Vec3{10, 0, 0}));
}

TEST(Props, GridCoversTheMapExtent) {
  // No static models: one empty cell at least.
  const PropGrid empty = grid_of(testkit::ClipMapBuilder());
  EXPECT_TRUE(empty.props.empty());
  EXPECT_GE(empty.width, 1u);
  EXPECT_GE(empty.height, 1u);
  EXPECT_EQ(line(empty, {0, 0, 0}, {100, 0, 0}).fraction, 1);

  testkit::ClipMapBuilder b = testkit::box_room();
  // Partly outside the map's extent (x from -528 on): it goes into the edge cells.
  b.static_model(panel(), {-600, 0, 50}, {-601, -51, -1}, {-500, 51, 101});
  const PropGrid grid = grid_of(b);
  // 1056 / 512 = 2.0625, rounded up to 3.
  EXPECT_EQ(grid.width, 3u);  // 1056 units
  EXPECT_EQ(grid.height, 3u);
  EXPECT_EQ(grid.origin_x, -528);
  ASSERT_EQ(grid.cells.size(), 9u);
  // The prop's x bounds lie at -73 and 28 from the grid origin, and both give column 0.
  EXPECT_EQ(grid.cells[3].count, 1u);  // column 0 of row 1
  // A line wholly beyond the extent still visits the edge column.
  EXPECT_LT(line(grid, {-550, 0, 50}, {-900, 0, 50}).fraction, 1);
}

TEST(Props, DamagedExtentIsCapped) {
  struct Case {
    const char* name;
    float min, max;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Huge and infinite extents reach the cap of 512 cells a side; not-a-number and inverted ones
  // fall back to 1.
  for (const Case c : {Case{"huge", -1e30f, 1e30f}, Case{"infinite", -inf, inf}, Case{"not a number", nan, nan},
                       Case{"inverted", 100, -100}}) {
    SCOPED_TRACE(c.name);
    assets::zone::Clipmap map = testkit::box_room().build();
    // The clip map shares its arrays as const, so the test edits a copy and installs that.
    auto models = *map.sub_models;
    models[0].values = {c.min, c.min, c.min, c.max, c.max, c.max, 0};
    map.sub_models = std::make_shared<const std::vector<assets::zone::ClipSubModel>>(models);
    map.static_models = std::make_shared<const std::vector<assets::zone::StaticModelPlacement>>(
        std::vector<assets::zone::StaticModelPlacement>{{panel(), {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -1, -1, 1, 1, 1}}});
    auto grid = build_grid(map);
    ASSERT_TRUE(grid.has_value());
    EXPECT_LE(grid->width, kMaxCellsPerSide);
    EXPECT_LE(grid->height, kMaxCellsPerSide);
    EXPECT_GE(grid->width, 1u);
    cm::Trace t;
    // The result is not checked; the line just has to run through whatever grid came out.
    trace(*grid, {5, 0, 0}, {-5, 0, 0}, kBulletMask, t);
  }
}

TEST(Props, PropsFillingEveryCellAreRefused) {
  assets::zone::Clipmap map = testkit::box_room().build();
  auto models = *map.sub_models;
  // Exactly 512 cells a side, the cap, so a prop that covers the whole map adds 262144 entries.
  models[0].values = {0, 0, 0, 512.0f * kMaxCellsPerSide, 512.0f * kMaxCellsPerSide, 0, 0};
  map.sub_models = std::make_shared<const std::vector<assets::zone::ClipSubModel>>(models);
  const assets::zone::StaticModelPlacement everywhere{
      panel(), {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -1e9f, -1e9f, 0, 1e9f, 1e9f, 1}};
  // 64 such props make exactly kMaxCellEntries, which is still accepted; the 65th of these 100
  // goes over it.
  map.static_models =
      std::make_shared<const std::vector<assets::zone::StaticModelPlacement>>(100, everywhere);
  auto grid = build_grid(map);
  ASSERT_FALSE(grid.has_value());
  EXPECT_NE(grid.error().text().find("prop grid entries"), std::string::npos);
}

}  // namespace
}  // namespace sim::props
