// cull::visible_set on the test kit's grid world of 512 rooms (sixteen surfaces each, a door in every wall
// between rooms) with 2,000 static models: from a room in the middle, looking along its row through the
// doors, and from outside every cell, where every room's box tree is tested against the view alone. Beside
// them, what a renderer without cells would do: test every surface's and every static model's box against
// the same six planes. Each reports its heap allocations per iteration, which must be 0 once the scratch
// has grown, and what it saw.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "render/cull/cull.h"
#include "testkit/counted_new.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/zone_writer.h"

namespace {

namespace zone = assets::zone;

class Keep final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return false; }
};

// The world as the zone reader gives it back.
const zone::GfxWorld& grid_world() {
  static const zone::GfxWorld world = [] {
    const auto file = testkit::make_fastfile(testkit::gfx_world_body(testkit::cell_grid_world(512, 2000)));
    auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
    std::shared_ptr<const zone::GfxWorld> read;
    if (loaded) {
      (void)zone::decode_assets(std::move(*loaded), Keep(), [&](zone::ZoneAsset a) { read = a.get<zone::GfxWorld>(); });
    }
    return read ? *read : zone::GfxWorld{};
  }();
  return world;
}

// 90 by 67.5 degrees, near 4, far 10,000, from the eye along yaw (radians, about z).
std::vector<cull::Plane> view(const cull::Vec3& eye, float yaw) {
  const cull::Vec3 forward{std::cos(yaw), std::sin(yaw), 0}, right{std::sin(yaw), -std::cos(yaw), 0}, up{0, 0, 1};
  const float sx = 1, sy = 1 / 0.75f, n = 4, f = 10000, a = f / (f - n);
  const auto dot = [](const cull::Vec3& p, const cull::Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  const float rows[4][4] = {{sx * right[0], sx * right[1], sx * right[2], -sx * dot(right, eye)},
                            {sy * up[0], sy * up[1], sy * up[2], -sy * dot(up, eye)},
                            {a * forward[0], a * forward[1], a * forward[2], -a * dot(forward, eye) - a * n},
                            {forward[0], forward[1], forward[2], -dot(forward, eye)}};
  render::Mat4 m{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m[4 * c + r] = rows[r][c];
  }
  return cull::frustum_planes(m);
}

void run(benchmark::State& state, const zone::GfxWorld& world, const cull::Vec3& eye, float yaw) {
  const auto planes = view(eye, yaw);
  cull::CullScratch scratch;
  cull::VisibleSet seen;
  cull::visible_set(world, eye, planes, scratch, seen);  // grows the scratch
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    cull::visible_set(world, eye, planes, scratch, seen);
    benchmark::DoNotOptimize(seen.surfaces.data());
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["cells_visited"] = static_cast<double>(seen.cells_visited);
  state.counters["surfaces"] = static_cast<double>(seen.surfaces.size());
  state.counters["static_models"] = static_cast<double>(seen.static_models.size());
}

// The grid is 32 rooms by 16; this room is the tenth of the eighth row, looking along the row.
constexpr cull::Vec3 kInside{9 * 256 + 128, 7 * 256 + 128, 64};
// Beside the grid's short side, in no cell, looking along its rows.
constexpr cull::Vec3 kOutside{-300, 8 * 256, 64};

void BM_VisibleSetInsideACell(benchmark::State& state) { run(state, grid_world(), kInside, 0); }
BENCHMARK(BM_VisibleSetInsideACell)->Unit(benchmark::kMicrosecond);

void BM_VisibleSetOutsideEveryCell(benchmark::State& state) {
  static const zone::GfxWorld outside = [] {
    zone::GfxWorld w = grid_world();
    w.nodes = {0};
    return w;
  }();
  run(state, outside, kOutside, 0);
}
BENCHMARK(BM_VisibleSetOutsideEveryCell)->Unit(benchmark::kMicrosecond);

// Without cells: every surface's and static model's box against the view, the visible ones listed.
void BM_EveryBoxAgainstTheView(benchmark::State& state) {
  const zone::GfxWorld& world = grid_world();
  const auto planes = view(kInside, 0);
  std::vector<std::uint32_t> surfaces, models;
  surfaces.reserve(world.static_vis.draw_surfaces.size());
  models.reserve(world.static_vis.static_model_draws.size());
  const auto visible = [&](const zone::Vec3f& mins, const zone::Vec3f& maxs) {
    for (const cull::Plane& p : planes) {
      const float x = p[0] >= 0 ? maxs[0] : mins[0], y = p[1] >= 0 ? maxs[1] : mins[1], z = p[2] >= 0 ? maxs[2] : mins[2];
      if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0) return false;
    }
    return true;
  };
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    surfaces.clear();
    models.clear();
    const auto& all = world.static_vis.draw_surfaces;
    for (std::uint32_t s = 0; s < all.size(); ++s) {
      if (visible(all[s].mins, all[s].maxs)) surfaces.push_back(s);
    }
    const auto& draws = world.static_vis.static_model_draws;
    for (std::uint32_t m = 0; m < draws.size(); ++m) {
      const auto& o = draws[m].origin;
      if (visible({o[0] - 16, o[1] - 16, o[2]}, {o[0] + 16, o[1] + 16, o[2] + 40})) models.push_back(m);
    }
    benchmark::DoNotOptimize(surfaces.data());
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["surfaces"] = static_cast<double>(surfaces.size());
  state.counters["static_models"] = static_cast<double>(models.size());
}
BENCHMARK(BM_EveryBoxAgainstTheView)->Unit(benchmark::kMicrosecond);

}  // namespace
