/*
 * Searches a map for places where a player could stand in front of something to mantle. It lays a
 * grid over the bounds of the first sub-model, drops a player-sized box down each column to find
 * the floor, then pushes a thin box ahead in four directions from there. No movement is run, so a
 * spot is a guess from geometry alone. Without a world, a clip map or sub-models the list is
 * empty.
 */
#include "harness/netclient/net_stage_client.h"

#include <array>

namespace harness::net_mantle {
namespace {

constexpr sim::Vec3 kPlayerMins{-15, -15, 0};
constexpr sim::Vec3 kPlayerMaxs{15, 15, 70};
constexpr sim::Vec3 kProbeMins{-0.1f, -0.1f, 0};
constexpr sim::Vec3 kProbeMaxs{0.1f, 0.1f, 70};
constexpr std::int32_t kPlayerSolid = 0x2810011;
constexpr float kColumnMargin = 8;
// With the thin box's own 0.1 this starts at the back edge of the 15-unit player box; ahead, it
// reaches 4.1 units past the front.
constexpr float kProbeBehind = 14.9f;
constexpr float kProbeAhead = 19;

struct Direction {
  float yaw;
  float x;
  float y;
};
constexpr std::array<Direction, 4> kDirections = {
    Direction{0, 1, 0}, Direction{90, 0, 1}, Direction{180, -1, 0}, Direction{270, 0, -1}};

}  // namespace

std::vector<LedgeSpot> ledge_spots(const sim::world::World* world) {
  std::vector<LedgeSpot> spots;
  if (!world || !world->collision.clip_map || world->collision.clip_map->sub_models->empty()) return spots;
  const auto& bounds = (*world->collision.clip_map->sub_models)[0];
  const auto mins = bounds.mins();
  const auto maxs = bounds.maxs();
  const float top = maxs[2] + kColumnMargin;
  const float bottom = mins[2] - kColumnMargin;
  const float width = maxs[0] - mins[0];
  const float depth = maxs[1] - mins[1];
  for (int i = 0; i < kLedgeGrid; ++i) {
    const float x = mins[0] + (static_cast<float>(i) + 0.5f) * width / kLedgeGrid;
    for (int j = 0; j < kLedgeGrid; ++j) {
      const float y = mins[1] + (static_cast<float>(j) + 0.5f) * depth / kLedgeGrid;
      const sim::cm::Trace down =
          sim::world::trace_box(*world, {x, y, top}, {x, y, bottom}, kPlayerMins, kPlayerMaxs, sim::world::kNoEntity,
                                kPlayerSolid);
      // Only the highest surface in a column is met, so floors beneath a roof yield no spot.
      if (down.start_solid || down.fraction >= 1 || !down.walkable) continue;
      // For example, top 264, bottom -8 and fraction 0.5 give a floor at 128.
      const float floor = top + down.fraction * (bottom - top);
      for (const Direction& d : kDirections) {
        const sim::Vec3 from{x - d.x * kProbeBehind, y - d.y * kProbeBehind, floor};
        const sim::Vec3 to{x + d.x * kProbeAhead, y + d.y * kProbeAhead, floor};
        const sim::cm::Trace ahead =
            sim::world::trace_box(*world, from, to, kProbeMins, kProbeMaxs, sim::world::kNoEntity, kMantleContents);
        if (ahead.start_solid || ahead.fraction >= 1 || (ahead.surface_flags & kMantleSurfaces) == 0) continue;
        spots.push_back({x, y, floor, d.yaw});
      }
    }
  }
  return spots;
}

}  // namespace harness::net_mantle
