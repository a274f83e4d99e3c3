// Sampling a damaged light grid (maps can be downloaded): its rows, runs, entries and counts come from the
// input (light_grid_input.h). Points over the grid's cells, below it, beside it and not numbers are
// sampled without and with a visibility test; every sample has one to eight slots whose weights sum to 256,
// the blend reads only what is there, and dynamic entries fill an atlas until it is full.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "light_grid_input.h"
#include "render/lightgrid/lightgrid.h"

namespace {

// Blocks about half of the segments, the same ones on every run.
class HalfBlocked final : public lightgrid::VisibilityTest {
 public:
  bool is_blocked(const lightgrid::Vec3& from, const lightgrid::Vec3& to) const override {
    return ((std::bit_cast<std::uint32_t>(from[0]) ^ std::bit_cast<std::uint32_t>(to[1]) ^ std::bit_cast<std::uint32_t>(to[2]) >> 3) & 1) != 0;
  }
};

void check(const assets::zone::LightGrid& grid, const lightgrid::LightGridSample& s) {
  if (s.count < 1 || s.count > 8) std::abort();
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < s.count; ++i) sum += s.weights[i];
  if (sum != 256) std::abort();
  (void)lightgrid::blend_colors(grid, s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto grid = fuzz::read_flat_grid(std::span(data, size));
  const HalfBlocked tester;
  const std::array<lightgrid::PrimaryLight, 3> lights{
      lightgrid::PrimaryLight{}, {.kind = 1}, {.kind = 3, .direction = {0, 0, 1}, .origin = {0, 0, 0}, .radius = 1e6f, .cos_outer = 0.5f, .cos_widen = 0.9f}};
  std::vector<lightgrid::Vec3> points;
  // Cell corners to world positions, across the grid's extent and a cell beyond it.
  const auto world = [](std::int32_t cell, std::size_t axis, float f) {
    return (static_cast<float>(cell) + f) * (axis == 2 ? 64.0f : 32.0f) - 131072.0f;
  };
  for (int i = 0; i <= 6; ++i) {
    const float t = static_cast<float>(i) / 6.0f;
    lightgrid::Vec3 p{};
    for (std::size_t a = 0; a < 3; ++a) {
      const std::int32_t lo = grid.mins[a] - 1, hi = grid.maxs[a] + 1;
      p[a] = world(lo, a, 0.37f) + (world(hi, a, 0.37f) - world(lo, a, 0.37f)) * t;
    }
    points.push_back(p);
  }
  points.push_back({NAN, 0, 0});
  points.push_back({1e30f, -1e30f, INFINITY});
  for (const auto& p : points) {
    for (const lightgrid::VisibilityTest* t : {static_cast<const lightgrid::VisibilityTest*>(nullptr),
                                               static_cast<const lightgrid::VisibilityTest*>(&tester)}) {
      const lightgrid::SampleContext context{.lights = lights, .tester = t};
      for (const bool last : {false, true}) check(grid, lightgrid::sample(grid, p, 2, last, context));
    }
  }
  assets::zone::GfxWorld w;
  w.light_grid = grid;
  w.static_vis.static_model_count = 1;
  auto atlas = lightgrid::build_model_lighting(w, 60, {.lights = lights});
  if (!atlas) std::abort();
  for (std::size_t i = 0; i < 70; ++i) {
    const auto handle = lightgrid::alloc_dynamic_entry(*atlas, grid, points[i % points.size()], 0, {.lights = lights}, i % 2 == 0);
    if (handle.has_value() != (i < 63)) std::abort();
  }
  (void)lightgrid::light_color_at(w, points[3], {});
  return 0;
}
