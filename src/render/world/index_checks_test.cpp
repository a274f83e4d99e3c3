/*
 * Runs check_world_indices over a small world built by hand and looks at both its result and its
 * log. sound_world gives a world with all indices in range; each test takes a fresh one, damages
 * it or leaves it alone, runs the check inside logging::capture_events and compares the count, the
 * usable indices and the captured events. The light count handed to the check is 2 throughout and
 * has to match the world, whose surface 1 uses light 1.
 */
#include "render/world/index_checks.h"

#include <functional>

#include <gtest/gtest.h>

#include "logging/capture.h"

namespace render {
namespace {

namespace zone = assets::zone;

// Two cells with a portal each way, a box tree of a root and a leaf in each, two surfaces, a static model,
// a lightmap, a probe and two primary lights whose lists name every surface and model: every index in range.
zone::GfxWorld sound_world() {
  zone::GfxWorld w;
  // Surface 1 starts at index 6 and takes 3 × 2 more, 6 + 6 = 12, so the index list is used to its
  // last entry and a base only one higher already runs past it.
  w.vertices.assign(8 * zone::gfxworld::kVertexSize, 0);
  w.indices.assign(12, 0);
  w.lightmaps.resize(1);
  w.reflection_probes.resize(1);
  auto& vis = w.static_vis;
  vis.draw_surfaces.resize(2);
  for (std::uint32_t s = 0; s < 2; ++s) {
    vis.draw_surfaces[s].base_vertex = 4 * s;
    vis.draw_surfaces[s].base_index = 6 * s;
    vis.draw_surfaces[s].tri_count = 2;
  }
  // The lightmap and probe bytes stay at their default of 0, the one valid index into a list of
  // one entry.
  vis.draw_surfaces[1].primary_light_index = 1;
  vis.static_model_draws.resize(1);
  vis.sorted_surfaces = {0, 1};
  for (std::uint32_t c = 0; c < 2; ++c) {
    zone::WorldCell& cell = w.cells.emplace_back();
    cell.aabb_nodes.resize(2);
    cell.aabb_nodes[0].child_count = 1;
    // With a child count of 1 this offset has to lead to the second and last node. The cases below
    // count a child count of 2, an offset of 0 and an offset of -44 as bad.
    cell.aabb_nodes[0].child_offset = 44;
    cell.aabb_nodes[1].surface_count = 1;
    // Cell 1's leaf starts at the last surface, so raising its count from 1 to 2 is enough to
    // leave the range.
    cell.aabb_nodes[1].first_surface = static_cast<std::uint16_t>(c);
    cell.aabb_nodes[1].index_list = {0};
    cell.portals.resize(1);
    cell.portals[0].target_cell = 1 - c;
    cell.bytes = {0};
  }
  w.light_index_lists.resize(2);
  w.light_index_lists[0].surface_indexes = {0, 1};
  w.light_index_lists[0].static_model_indexes = {0};
  w.light_index_lists[1].surface_indexes = {1};
  return w;
}

TEST(WorldIndexChecks, ASoundWorldHasNothingToSkip) {
  const zone::GfxWorld w = sound_world();
  std::vector<logging::CapturedEvent> events;
  WorldIndexChecks checks;
  events = logging::capture_events([&] { checks = check_world_indices(w, 2); });
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(checks.bad_count, 0u);
  ASSERT_EQ(checks.surfaces.size(), 2u);
  EXPECT_TRUE(checks.surfaces[1].geometry);
  EXPECT_EQ(checks.surfaces[1].light, 1);
  EXPECT_EQ(checks.surfaces[0].lightmap, 0);
  ASSERT_EQ(checks.static_models.size(), 1u);
  EXPECT_EQ(checks.static_models[0].probe, 0);
  // There is one inner list per light, in the world's order. Light 1 names no static model and
  // still gets an empty list, so both outer lists can be indexed by light.
  EXPECT_EQ(checks.light_surfaces, (std::vector<std::vector<std::uint16_t>>{{0, 1}, {1}}));
  EXPECT_EQ(checks.light_static_models, (std::vector<std::vector<std::uint16_t>>{{0}, {}}));
}

TEST(WorldIndexChecks, EachBadIndexIsSkippedAndReportedOnceByWhatItIs) {
  struct Case {
    std::string_view what;
    std::function<void(zone::GfxWorld&)> damage;
    // Looks at the entry that must now be unusable. Empty for portals, cell probes, the box tree
    // and the surface order, for which the result has no place of their own beyond the count.
    std::function<void(const WorldIndexChecks&)> skipped;
  };
  // The auto& return type matters: a case has to write into the world it was given, not into a
  // copy of its surface list.
  const auto surfaces = [](zone::GfxWorld& w) -> auto& { return w.static_vis.draw_surfaces; };
  // Many values sit right at a limit: target cell 2 of 2, base index 7 giving 7 + 6 = 13 of 12,
  // base vertex 8 of 8, light 2 of 2. The lightmap case also asks that the geometry stays usable,
  // since one bad byte must not cost the whole surface. In the light surface case {0, 2, 1}
  // becomes {0, 1}: only the bad entry goes and the rest keep their order.
  const Case cases[] = {
      {"portal target", [](zone::GfxWorld& w) { w.cells[1].portals[0].target_cell = 2; }, {}},
      {"surface indices", [&](zone::GfxWorld& w) { surfaces(w)[1].base_index = 7; },
       [](const WorldIndexChecks& c) { EXPECT_FALSE(c.surfaces[1].geometry); }},
      {"surface vertices", [&](zone::GfxWorld& w) { surfaces(w)[0].base_vertex = 8; },
       [](const WorldIndexChecks& c) { EXPECT_FALSE(c.surfaces[0].geometry); }},
      {"surface lightmap", [&](zone::GfxWorld& w) { surfaces(w)[0].lightmap_index = 1; },
       [](const WorldIndexChecks& c) { EXPECT_FALSE(c.surfaces[0].lightmap); EXPECT_TRUE(c.surfaces[0].geometry); }},
      {"surface probe", [&](zone::GfxWorld& w) { surfaces(w)[1].reflection_probe_index = 9; },
       [](const WorldIndexChecks& c) { EXPECT_FALSE(c.surfaces[1].probe); }},
      {"surface light", [&](zone::GfxWorld& w) { surfaces(w)[1].primary_light_index = 2; },
       [](const WorldIndexChecks& c) { EXPECT_FALSE(c.surfaces[1].light); }},
      {"static model probe", [](zone::GfxWorld& w) { w.static_vis.static_model_draws[0].reflection_probe_index = 1; },
       [](const WorldIndexChecks& c) { EXPECT_FALSE(c.static_models[0].probe); }},
      {"static model light", [](zone::GfxWorld& w) { w.static_vis.static_model_draws[0].primary_light_index = 200; },
       [](const WorldIndexChecks& c) { EXPECT_FALSE(c.static_models[0].light); }},
      {"cell probe", [](zone::GfxWorld& w) { w.cells[0].bytes = {0, 3}; }, {}},
      {"box tree surfaces", [](zone::GfxWorld& w) { w.cells[1].aabb_nodes[1].surface_count = 2; }, {}},
      {"box tree model", [](zone::GfxWorld& w) { w.cells[0].aabb_nodes[1].index_list = {0, 1}; }, {}},
      {"box tree children", [](zone::GfxWorld& w) { w.cells[0].aabb_nodes[0].child_offset = 0; }, {}},
      {"box tree children", [](zone::GfxWorld& w) { w.cells[0].aabb_nodes[0].child_count = 2; }, {}},
      {"box tree children", [](zone::GfxWorld& w) { w.cells[0].aabb_nodes[0].child_offset = -44; }, {}},
      {"surface order", [](zone::GfxWorld& w) { w.static_vis.sorted_surfaces[1] = 5; }, {}},
      {"light surface", [](zone::GfxWorld& w) { w.light_index_lists[0].surface_indexes = {0, 2, 1}; },
       [](const WorldIndexChecks& c) { EXPECT_EQ(c.light_surfaces[0], (std::vector<std::uint16_t>{0, 1})); }},
      {"light static model", [](zone::GfxWorld& w) { w.light_index_lists[1].static_model_indexes = {1}; },
       [](const WorldIndexChecks& c) { EXPECT_TRUE(c.light_static_models[1].empty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zone::GfxWorld w = sound_world();
    c.damage(w);
    WorldIndexChecks checks;
    const auto events = logging::capture_events([&] { checks = check_world_indices(w, 2); });
    EXPECT_EQ(checks.bad_count, 1u);
    // Calling an empty std::function throws, so cases without a check of their own are passed
    // over.
    if (c.skipped) c.skipped(checks);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Warn);
    EXPECT_EQ(events[0].message, "render world index out of range, skipped");
    EXPECT_EQ(events[0].field("what"), c.what);
  }
}

TEST(WorldIndexChecks, ManyBadIndicesOfOneKindAreReportedDeduplicated) {
  zone::GfxWorld w = sound_world();
  zone::DrawSurface bad;
  bad.lightmap_index = 4;
  // The two sound surfaces stay and six copies of the bad one are appended, 8 - 2 = 6.
  w.static_vis.draw_surfaces.resize(8, bad);
  WorldIndexChecks checks;
  const auto events = logging::capture_events([&] { checks = check_world_indices(w, 2); });
  // Only the log is deduplicated; the count still holds all six.
  EXPECT_EQ(checks.bad_count, 6u);
  // The 1st, 2nd and 4th occurrence, each with its count.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].field("seen"), "4");
}

}  // namespace
}  // namespace render
