#include "render/cull/cull.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "render/world/world.h"
#include "testkit/gfxworld/corner_world.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace cull {
namespace {

namespace zone = assets::zone;
using testkit::GfxWorldZone;

// The world as the zone reader gives it back.
zone::GfxWorld read_back(const GfxWorldZone& description) { return *testkit::read_gfx_world(description); }

// A view along +x from the eye: near plane through the eye, far at 10,000, and four side planes at 45
// degrees each way.
std::vector<Plane> view_along_x(const Vec3& eye, float far = 10000) {
  const float h = 0.70710678f;
  return {{1, 0, 0, -eye[0]},        {-1, 0, 0, eye[0] + far},
          {h, h, 0, -h * (eye[0] + eye[1])}, {h, -h, 0, -h * (eye[0] - eye[1])},
          {h, 0, h, -h * (eye[0] + eye[2])}, {h, 0, -h, -h * (eye[0] - eye[2])}};
}

GfxWorldZone::Node leaf(GfxWorldZone::Vec3 mins, GfxWorldZone::Vec3 maxs, std::uint16_t first, std::uint16_t count,
                        std::vector<std::uint16_t> models = {}) {
  return {.mins = mins, .maxs = maxs, .surface_count = count, .first_surface = first, .index_list = std::move(models)};
}

// A square portal in the plane x = at, 64 units across around y = 0, z = 0.
GfxWorldZone::Portal door(std::uint32_t target, float at, float half = 32) {
  return {.target_cell = target, .vertices = {{at, -half, -half}, {at, half, -half}, {at, half, half}, {at, -half, half}}};
}

// `count` cells in a row along +x, 128 units each, from x = 0; cell c has a leaf over its box holding
// surface c and static model c, and a door into cell c + 1. The plane tree always answers cell 0.
GfxWorldZone chain_world(std::size_t count) {
  GfxWorldZone w;
  w.nodes = {1};
  for (std::size_t c = 0; c < count; ++c) {
    const float x = 128.0f * static_cast<float>(c);
    GfxWorldZone::Cell cell;
    cell.nodes = {leaf({x, -64, -64}, {x + 128, 64, 64}, static_cast<std::uint16_t>(c), 1,
                       {static_cast<std::uint16_t>(c)})};
    if (c + 1 < count) cell.portals = {door(static_cast<std::uint32_t>(c + 1), x + 128)};
    w.cells.push_back(std::move(cell));
    w.vis.sorted_surfaces.push_back(static_cast<std::uint16_t>(c));
  }
  w.vis.static_surface_count = static_cast<std::uint32_t>(count);
  return w;
}

std::vector<std::uint32_t> iota(std::uint32_t n) {
  std::vector<std::uint32_t> v(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

TEST(FrustumPlanes, TheIdentityGivesTheUnitClipBox) {
  const auto planes = frustum_planes(render::kIdentity);
  const std::vector<Plane> expected = {{0, 0, 1, 0}, {0, 0, -1, 1}, {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}};
  EXPECT_EQ(planes, expected);
  // Normalised: a matrix scaled by 4 gives the same planes.
  render::Mat4 four = render::kIdentity;
  for (float& v : four) v *= 4;
  EXPECT_EQ(frustum_planes(four), expected);
  // A matrix of zeros keeps its planes finite.
  for (const Plane& p : frustum_planes(render::Mat4{})) {
    for (const float v : p) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(FindCell, ThePlaneTreeNamesTheCellOrNone) {
  GfxWorldZone w = chain_world(2);
  w.planes = {{.normal = {1, 0, 0}, .dist = 128}};
  struct Case {
    std::vector<std::uint16_t> nodes;
    Vec3 point;
    std::optional<std::uint32_t> cell;
  };
  const Case cases[] = {
      {{3, 3, 2, 1}, {200, 0, 0}, 1},
      {{3, 3, 2, 1}, {128, 0, 0}, 1},  // on the plane: its front
      {{3, 3, 2, 1}, {10, 0, 0}, 0},
      {{3, 3, 2, 0}, {10, 0, 0}, std::nullopt},  // outside
      {{4, 3, 2, 1}, {10, 0, 0}, std::nullopt},  // no plane 1
      {{3}, {10, 0, 0}, std::nullopt},           // the jump is past the end
      {{3, 3, 2}, {10, 0, 0}, std::nullopt},     // so is where it leads
      {{3, 0, 2, 1}, {10, 0, 0}, std::nullopt},  // a zero jump would repeat for ever
      {{}, {10, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nodes.size() << " nodes, x " << c.point[0]);
    GfxWorldZone copy = w;
    copy.nodes = c.nodes;
    EXPECT_EQ(find_cell(read_back(copy), c.point), c.cell);
  }
}

TEST(VisibleSet, ACellWithoutPortalsShowsWhatOfItsTreeIsInView) {
  GfxWorldZone w;
  w.nodes = {1};
  GfxWorldZone::Cell cell;
  // A root over three leaves: ahead, behind the eye, and beyond the far plane.
  cell.nodes = {{.mins = {-1000, -100, -100}, .maxs = {1000, 100, 100}, .child_count = 3, .child_offset = 44},
                leaf({10, -10, -10}, {20, 10, 10}, 0, 2, {7}),
                leaf({-20, -10, -10}, {-10, 10, 10}, 2, 1, {8}),
                leaf({600, -10, -10}, {700, 10, 10}, 3, 1, {9})};
  w.cells = {cell};
  w.vis.sorted_surfaces = {5, 3, 4, 6};
  w.vis.static_surface_count = 4;
  const zone::GfxWorld world = read_back(w);
  const VisibleSet seen = visible_set(world, {0, 0, 0}, view_along_x({0, 0, 0}, 500));
  EXPECT_EQ(seen.surfaces, (std::vector<std::uint32_t>{3, 5}));
  EXPECT_EQ(seen.static_models, (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(seen.cells_visited, 1u);
}

TEST(VisibleSet, TheNearPlaneMovesThroughTheEye) {
  GfxWorldZone w;
  w.nodes = {1};
  GfxWorldZone::Cell cell;
  cell.nodes = {leaf({1, -1, -1}, {2, 1, 1}, 0, 1)};
  w.cells = {cell};
  w.vis.sorted_surfaces = {0};
  w.vis.static_surface_count = 1;
  const zone::GfxWorld world = read_back(w);
  std::vector<Plane> planes = view_along_x({0, 0, 0});
  planes[0][3] = -5;  // the caller's near plane at x = 5
  const std::vector<Plane> before = planes;
  EXPECT_EQ(visible_set(world, {0, 0, 0}, planes).surfaces, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(planes, before);
}

TEST(VisibleSet, TheFloodFollowsPortalsInViewAndNoFurtherThanTheChainDepth) {
  struct Case {
    std::size_t cells;
    std::uint64_t visited;
  };
  for (const Case c : {Case{5, 5}, Case{48, 48}, Case{60, 48}}) {
    SCOPED_TRACE(c.cells);
    const zone::GfxWorld world = read_back(chain_world(c.cells));
    const VisibleSet seen = visible_set(world, {64, 0, 0}, view_along_x({64, 0, 0}, 100000));
    EXPECT_EQ(seen.cells_visited, c.visited);
    EXPECT_EQ(seen.surfaces, iota(static_cast<std::uint32_t>(c.visited)));
    EXPECT_EQ(seen.static_models, iota(static_cast<std::uint32_t>(c.visited)));
  }
}

TEST(VisibleSet, PortalsThatCannotBeSeenThroughAreNotFollowed) {
  struct Case {
    std::string_view what;
    std::function<void(GfxWorldZone&)> change;
    std::uint64_t visited;
  };
  const Case cases[] = {
      {"in view", [](GfxWorldZone&) {}, 3},
      {"behind the eye", [](GfxWorldZone& w) { w.cells[0].portals = {door(1, -10)}; }, 1},
      {"beyond the far plane", [](GfxWorldZone& w) { w.cells[0].portals = {door(1, 20000)}; }, 1},
      {"off to the side", [](GfxWorldZone& w) { for (auto& v : w.cells[0].portals[0].vertices) v[1] += 200; }, 1},
      {"a polygon of two points", [](GfxWorldZone& w) { w.cells[0].portals[0].vertices.resize(2); }, 1},
      {"to no cell", [](GfxWorldZone& w) { w.cells[0].portals[0].target_cell = 9; }, 1},
      {"to its own cell", [](GfxWorldZone& w) { w.cells[0].portals[0].target_cell = 0; }, 1},
      // Cell 2 leads back to cell 0, which is on the path.
      {"back along the path", [](GfxWorldZone& w) { w.cells[2].portals = {door(0, 384)}; }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GfxWorldZone w = chain_world(3);
    c.change(w);
    const VisibleSet seen = visible_set(read_back(w), {64, 0, 0}, view_along_x({64, 0, 0}));
    EXPECT_EQ(seen.cells_visited, c.visited);
  }
}

TEST(VisibleSet, TwoPathsIntoOneCellCountTwiceAndListItsContentsOnce) {
  GfxWorldZone w = chain_world(3);
  // Cell 0 also sees cell 2 directly, through a second door beside the first.
  GfxWorldZone::Portal beside = door(2, 128, 16);
  for (auto& v : beside.vertices) v[1] += 24;
  w.cells[0].portals.push_back(beside);
  const VisibleSet seen = visible_set(read_back(w), {64, 0, 0}, view_along_x({64, 0, 0}));
  EXPECT_EQ(seen.cells_visited, 4u);
  EXPECT_EQ(seen.surfaces, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(seen.static_models, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(VisibleSet, APortalNarrowsTheViewForWhatLiesBehindIt) {
  // Behind the door of cell 0, cell 1 holds a leaf straight ahead and one far off to the side that the
  // view would take in but the 64-unit door hides.
  GfxWorldZone w = chain_world(2);
  w.cells[1].nodes = {{.mins = {128, -2000, -64}, .maxs = {4000, 2000, 64}, .child_count = 2, .child_offset = 44},
                      leaf({300, -10, -10}, {310, 10, 10}, 1, 1),
                      leaf({1000, 800, -10}, {1010, 810, 10}, 2, 1)};
  w.vis.sorted_surfaces = {0, 1, 2};
  const zone::GfxWorld world = read_back(w);
  const VisibleSet seen = visible_set(world, {64, 0, 0}, view_along_x({64, 0, 0}));
  EXPECT_EQ(seen.surfaces, (std::vector<std::uint32_t>{0, 1}));
  // A door whose edges give fewer than three planes leaves the view as it was: a sliver of two points, each
  // written twice, has two edges of no length.
  GfxWorldZone sliver = w;
  sliver.cells[0].portals[0].vertices = {{128, -20, 0}, {128, -20, 0}, {128, 20, 0}, {128, 20, 0}};
  EXPECT_EQ(visible_set(read_back(sliver), {64, 0, 0}, view_along_x({64, 0, 0})).surfaces,
            (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(VisibleSet, AnEyeInNoCellTestsEveryCellAgainstTheViewAlone) {
  GfxWorldZone w = chain_world(4);
  w.nodes = {0};
  // Cell 3's leaf lies behind the eye.
  w.cells[3].nodes = {leaf({-400, -10, -10}, {-300, 10, 10}, 3, 1, {3})};
  const VisibleSet seen = visible_set(read_back(w), {-100, 0, 0}, view_along_x({-100, 0, 0}));
  EXPECT_EQ(seen.cells_visited, 4u);
  EXPECT_EQ(seen.surfaces, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(VisibleSet, ABoxAcrossAPlaneIsWalkedAndItsChildrenTestedAgain) {
  GfxWorldZone w;
  w.nodes = {1};
  GfxWorldZone::Cell cell;
  // The root straddles the left side plane; of its children one is in view, one outside it. A second root
  // child wholly inside passes its children without testing: their boxes, beyond every plane, still count.
  cell.nodes = {{.mins = {10, -500, -10}, .maxs = {200, 10, 10}, .child_count = 2, .child_offset = 44},
                leaf({100, -10, -10}, {110, 10, 10}, 0, 1),
                leaf({100, -400, -10}, {110, -300, 10}, 1, 1)};
  w.cells = {cell};
  w.vis.sorted_surfaces = {0, 1};
  EXPECT_EQ(visible_set(read_back(w), {0, 0, 0}, view_along_x({0, 0, 0})).surfaces, (std::vector<std::uint32_t>{0}));
  GfxWorldZone inside = w;
  inside.cells[0].nodes[0] = {.mins = {10, -5, -5}, .maxs = {20, 5, 5}, .child_count = 2, .child_offset = 44};
  EXPECT_EQ(visible_set(read_back(inside), {0, 0, 0}, view_along_x({0, 0, 0})).surfaces,
            (std::vector<std::uint32_t>{0, 1}));
}

TEST(VisibleSet, BadTreeIndicesArePassedOver) {
  struct Case {
    std::string_view what;
    std::function<void(GfxWorldZone::Cell&)> change;
    std::vector<std::uint32_t> surfaces;
  };
  const Case cases[] = {
      {"sound", [](GfxWorldZone::Cell&) {}, {0, 1}},
      {"children past the end", [](GfxWorldZone::Cell& c) { c.nodes[0].child_count = 9; }, {0, 1}},
      {"a child before its parent", [](GfxWorldZone::Cell& c) { c.nodes[0].child_offset = -44; }, {}},
      // The first child would be the node itself: only the second is walked.
      {"a child that is its parent", [](GfxWorldZone::Cell& c) { c.nodes[0].child_offset = 0; }, {0}},
      {"an offset of part of a record", [](GfxWorldZone::Cell& c) { c.nodes[0].child_offset = 43; }, {0}},
      {"a range past the surface order", [](GfxWorldZone::Cell& c) { c.nodes[2].surface_count = 40; }, {0, 1, 2}},
      {"a range that starts past it", [](GfxWorldZone::Cell& c) { c.nodes[2].first_surface = 40; }, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GfxWorldZone w;
    w.nodes = {1};
    GfxWorldZone::Cell cell;
    cell.nodes = {{.mins = {10, -10, -10}, .maxs = {100, 10, 10}, .child_count = 2, .child_offset = 44},
                  leaf({10, -10, -10}, {20, 10, 10}, 0, 1), leaf({30, -10, -10}, {40, 10, 10}, 1, 1)};
    c.change(cell);
    w.cells = {cell};
    w.vis.sorted_surfaces = {0, 1, 2};
    w.vis.static_surface_count = 3;
    EXPECT_EQ(visible_set(read_back(w), {0, 0, 0}, view_along_x({0, 0, 0})).surfaces, c.surfaces);
  }
}

std::vector<std::string> cut_short_walks(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> walks;
  for (const auto& e : events) {
    EXPECT_EQ(e.message, "visibility walk cut short");
    EXPECT_EQ(e.level, logging::Level::Warn);
    walks.emplace_back(e.field("walk").value_or(""));
  }
  return walks;
}

// Damaged maps must not hang the client: a stuck cell search, a flood that would go on for ever and a tree
// whose nodes share children all stop.
TEST(VisibleSet, WalksThatWouldNeverEndStop) {
  {
    SCOPED_TRACE("a zero jump");
    GfxWorldZone w = chain_world(3);
    w.planes = {{.normal = {1, 0, 0}, .dist = 1e9f}};
    w.nodes = {4, 0, 1};
    VisibleSet seen;
    const auto events = logging::capture_events([&] { seen = visible_set(read_back(w), {64, 0, 0}, view_along_x({64, 0, 0})); });
    EXPECT_EQ(cut_short_walks(events), std::vector<std::string>{"cell search"});
    EXPECT_EQ(seen.cells_visited, 3u) << "as from no cell";
  }
  {
    SCOPED_TRACE("a flood through cells that all see each other");
    // Nine cells, each with a door into every other one covering the whole view: every order of them is a
    // path, far more than 65,536 visits.
    GfxWorldZone w;
    w.nodes = {1};
    for (std::uint32_t c = 0; c < 9; ++c) {
      GfxWorldZone::Cell cell;
      cell.nodes = {leaf({10, -10, -10}, {20, 10, 10}, 0, 1)};
      for (std::uint32_t t = 0; t < 9; ++t) {
        if (t != c) cell.portals.push_back(door(t, 100, 500));
      }
      w.cells.push_back(cell);
    }
    w.vis.sorted_surfaces = {0};
    VisibleSet seen;
    const auto events = logging::capture_events([&] { seen = visible_set(read_back(w), {0, 0, 0}, view_along_x({0, 0, 0})); });
    EXPECT_EQ(seen.cells_visited, kMaxCellVisits);
    EXPECT_EQ(cut_short_walks(events), std::vector<std::string>{"portal flood"});
    EXPECT_EQ(seen.surfaces, std::vector<std::uint32_t>{0});
  }
  {
    SCOPED_TRACE("a portal polygon that zigzags across the near plane");
    // 254 corners alternately in front of the eye and behind it: clipping would give some 380 points.
    GfxWorldZone w = chain_world(2);
    auto& vertices = w.cells[0].portals[0].vertices;
    vertices.clear();
    for (int k = 0; k < 254; ++k) {
      vertices.push_back({k % 2 == 0 ? 50.0f : -50.0f, static_cast<float>(k) * 0.1f - 12.7f, static_cast<float>(k % 4) - 1.5f});
    }
    VisibleSet seen;
    const auto events = logging::capture_events([&] { seen = visible_set(read_back(w), {0, 0, 0}, view_along_x({0, 0, 0})); });
    EXPECT_EQ(cut_short_walks(events), std::vector<std::string>{"portal polygon"});
    EXPECT_EQ(seen.cells_visited, 1u);
  }
  {
    SCOPED_TRACE("a tree whose every node has all later nodes as children");
    GfxWorldZone w;
    w.nodes = {1};
    GfxWorldZone::Cell cell;
    constexpr std::uint16_t kNodes = 40;
    for (std::uint16_t k = 0; k < kNodes; ++k) {
      cell.nodes.push_back({.mins = {10, -10, -10}, .maxs = {20, 10, 10}, .child_count = static_cast<std::uint16_t>(kNodes - 1 - k),
                            .child_offset = 44});
    }
    cell.nodes.back() = leaf({10, -10, -10}, {20, 10, 10}, 0, 1);
    w.cells = {cell};
    w.vis.sorted_surfaces = {0};
    VisibleSet seen;
    const auto events = logging::capture_events([&] { seen = visible_set(read_back(w), {0, 0, 0}, view_along_x({0, 0, 0})); });
    EXPECT_EQ(cut_short_walks(events), std::vector<std::string>{"box tree"});
    EXPECT_EQ(seen.surfaces, std::vector<std::uint32_t>{0});
  }
}

TEST(VisibleSet, TheScratchIsReusedAndTheAnswerIsTheSame) {
  const zone::GfxWorld world = read_back(testkit::cell_grid_world(64, 100));
  const Vec3 eye{128, 128, 64};
  const auto planes = view_along_x(eye);
  CullScratch scratch;
  VisibleSet first, second;
  visible_set(world, eye, planes, scratch, first);
  visible_set(world, eye, planes, scratch, second);
  EXPECT_EQ(first.surfaces, second.surfaces);
  EXPECT_EQ(first.static_models, second.static_models);
  EXPECT_EQ(first.cells_visited, second.cells_visited);
  EXPECT_EQ(visible_set(world, eye, planes).surfaces, first.surfaces);
  // From the first room, the row ahead through its doors: no room to the side.
  EXPECT_GT(first.cells_visited, 1u);
  EXPECT_EQ(find_cell(world, eye), 0u);
  for (const std::uint32_t s : first.surfaces) EXPECT_LT(s / 16, 12u) << "the first row holds rooms 0 to 11";
}

// mp_tiny as the world load gives it: its plane tree puts each half of the room in its cell, and each half
// sees the other through the portal between them, only when it looks that way.
TEST(VisibleSet, MpTinysHalvesSeeEachOtherThroughTheirPortal) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir.path());
  const auto world = render::load_world(dir.path(), "", testkit::kTinyMap);
  ASSERT_TRUE(world.has_value()) << world.error().text();
  const zone::GfxWorld& g = *world->gfx_world;
  const Vec3 west{-500, 0, 100}, east{500, 0, 100};
  EXPECT_EQ(find_cell(g, west), 0u);
  EXPECT_EQ(find_cell(g, east), 1u);
  // Looking east from the west half: both cells, and the east half's static model (the west one stands
  // behind the eye).
  const VisibleSet ahead = visible_set(g, west, view_along_x(west));
  EXPECT_EQ(ahead.cells_visited, 2u);
  EXPECT_EQ(ahead.static_models, (std::vector<std::uint32_t>{1}));
  // Looking west from it, the portal is behind the eye.
  const float h = 0.70710678f;
  const std::vector<Plane> back = {{-1, 0, 0, west[0]},        {1, 0, 0, -west[0] + 10000},
                                   {-h, h, 0, h * (west[0] - west[1])}, {-h, -h, 0, h * (west[0] + west[1])},
                                   {-h, 0, h, h * (west[0] - west[2])}, {-h, 0, -h, h * (west[0] + west[2])}};
  const VisibleSet behind = visible_set(g, west, back);
  EXPECT_EQ(behind.cells_visited, 1u);
  EXPECT_EQ(behind.static_models, (std::vector<std::uint32_t>{0}));
  EXPECT_FALSE(behind.surfaces.empty());
}

}  // namespace
}  // namespace cull
