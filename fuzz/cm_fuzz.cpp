// The collision world built from a damaged clip map, then traced through. The first byte picks the mode
// (bit 0: the rest is a whole file, else an inflated zone body wrapped here as a file; bit 1: the trace
// shape is the player's box, else a point). Every clip map the zone holds that the world accepts is then
// swept corner to corner through each model's bounds and the map's, against the world, every inline model
// and a box, and queried at the segment's ends and middle. No trace may report a fraction outside 0 to 1.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "sim/cm/map.h"
#include "sim/cm/query.h"
#include "sim/cm/sight.h"
#include "sim/cm/trace.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;
namespace cm = sim::cm;

class Clipmaps final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType type) const override {
    return type == zone::AssetType::ClipMap || type == zone::AssetType::ClipMapPvs;
  }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return false; }
};

void require_fraction(const cm::Trace& trace) {
  if (trace.fraction < 0.0f || trace.fraction > 1.0f) __builtin_trap();
}

void sweep(const cm::CollisionWorld& world, const sim::Vec3& start, const sim::Vec3& end, const sim::Vec3& mins,
           const sim::Vec3& maxs) {
  constexpr std::int32_t kMask = -1;
  const zone::Clipmap& map = *world.clip_map;
  cm::Trace trace;
  cm::trace_brushes(world, trace, start, end, mins, maxs, cm::TraceShape::world(), kMask);
  require_fraction(trace);
  // Every inline model but the world, and a box of contents, on the same trace: each can only shorten it.
  const std::size_t models = std::min<std::size_t>(map.sub_models->size(), 8);
  for (std::size_t m = 1; m < models; ++m) {
    cm::trace_brushes(world, trace, start, end, mins, maxs, cm::TraceShape::inline_model(static_cast<std::uint16_t>(m)),
                      kMask);
    require_fraction(trace);
    (void)cm::model_contents(world, static_cast<std::uint32_t>(m));
  }
  const cm::TraceShape box = cm::TraceShape::box({-8, -8, -8}, {8, 8, 8}, 1);
  cm::trace_brushes(world, trace, start, end, mins, maxs, box, kMask);
  require_fraction(trace);

  std::int32_t blocker = cm::sight_trace(world, 0, start, end, mins, maxs, cm::TraceShape::world(), kMask);
  blocker = cm::sight_trace(world, blocker, end, start, mins, maxs, cm::TraceShape::world(), kMask);
  (void)cm::sight_trace_rotated(world, blocker, start, end, mins, maxs, cm::TraceShape::inline_model(1), kMask,
                                {1, 2, 3}, {0, 45, 10});

  const sim::Vec3 middle{(start[0] + end[0]) / 2, (start[1] + end[1]) / 2, (start[2] + end[2]) / 2};
  for (const sim::Vec3& point : {start, middle, end}) {
    const std::uint32_t leaf = cm::leaf_at(world, point);
    (void)leaf;
    (void)cm::shape_point_contents(world, point, cm::TraceShape::world());
    (void)cm::placed_shape_contents(world, point, cm::TraceShape::inline_model(1), {4, 5, 6}, {10, 20, 30});
    (void)cm::cluster_pvs_at(world, point);
  }
  std::array<std::uint32_t, 64> storage{};
  cm::LeafList leaves{storage};
  cm::collect_leafs(world, start, end, leaves);
  if (leaves.count > storage.size()) __builtin_trap();
  (void)cm::clusters_in_box(world, start, end);
}

void trace_through(const cm::CollisionWorld& world, bool player_box) {
  const sim::Vec3 mins = player_box ? sim::Vec3{-15, -15, 0} : sim::Vec3{};
  const sim::Vec3 maxs = player_box ? sim::Vec3{15, 15, 70} : sim::Vec3{};
  const zone::Clipmap& map = *world.clip_map;
  std::vector<std::pair<sim::Vec3, sim::Vec3>> bounds;
  const std::size_t models = std::min<std::size_t>(map.sub_models->size(), 4);
  for (std::size_t m = 0; m < models; ++m) {
    const auto& model = (*map.sub_models)[m];
    bounds.push_back({model.mins(), model.maxs()});
  }
  bounds.push_back({{-100, -100, -100}, {100, 100, 100}});
  for (const auto& [lo, hi] : bounds) {
    const sim::Vec3 below{lo[0] - 16, lo[1] - 16, lo[2] - 16};
    const sim::Vec3 above{hi[0] + 16, hi[1] + 16, hi[2] + 16};
    sweep(world, below, above, mins, maxs);
    sweep(world, {below[0], above[1], (lo[2] + hi[2]) / 2}, {above[0], below[1], (lo[2] + hi[2]) / 2}, mins, maxs);
    sweep(world, {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, above[2]}, {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, below[2]},
          mins, maxs);
    sweep(world, lo, lo, mins, maxs);  // a position test
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::FastfileInput input(data, size, 1);
  const std::uint8_t mode = input.mode();
  const std::span<const std::uint8_t> file = input.file();
  auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
  if (!loaded) return 0;
  std::vector<std::shared_ptr<const zone::Clipmap>> maps;
  (void)zone::decode_assets(std::move(*loaded), Clipmaps(), [&](zone::ZoneAsset asset) {
    if (auto map = asset.get<zone::Clipmap>()) maps.push_back(std::move(map));
  });
  for (auto& map : maps) {
    const auto world = cm::collision_world(std::move(map));
    if (!world) {
      (void)world.error().text();
      continue;
    }
    trace_through(*world, (mode & 2) != 0);
  }
  return 0;
}
