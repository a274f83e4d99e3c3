// Mantles: a player running at a marked ledge who presses jump climbs it along a path sampled from the
// mantle animations, up onto the ledge or up and over a thin wall. Server and client sample the same
// animations into the same paths (MoveParams::mantle_paths), so the climb predicts exactly; until the paths
// are there no mantle starts and a running one stands still.
#pragma once

#include <array>
#include <cstdint>

#include "assets/zone/xanim.h"
#include "sim/cm/trace_world.h"
#include "sim/pm/move.h"
#include "sim/pm/params.h"

namespace sim::pm::mantle {

// Bits of the player state's `mantle_flags`.
struct Flags {
  static constexpr std::uint32_t OVER = 0x1;           // the climb goes over onto the far side
  static constexpr std::uint32_t CROUCHED = 0x2;       // no room to stand at the ledge
  static constexpr std::uint32_t STAND_AT_END = 0x4;
  static constexpr std::uint32_t LEDGE_FOUND = 0x8;    // this sub-step
  static constexpr std::uint32_t FINISHED = 0x10;      // this sub-step
};
// Set in the entity flags while a mantle runs.
inline constexpr std::uint32_t kMantlingEntityFlag = 0x8000;

// The ledge rows: height above the origin, and the paths climbing up onto it and over it.
struct LedgeRow {
  float height;
  std::uint8_t up_path;
  std::uint8_t over_path;
};
inline constexpr std::array<LedgeRow, 7> kLedgeRows{{
    {57, 1, 8}, {51, 2, 8}, {45, 3, 9}, {39, 4, 9}, {33, 5, 9}, {27, 6, 10}, {21, 7, 10}}};

// The row whose height is nearest; the earlier row on a tie.
std::size_t ledge_row(float height);

using Paths = std::array<MantlePath, kMantlePathCount>;

// The root motion of a mantle animation, one point per frame 0 to N, and its length in ms. Keys outside the
// animation's arrays read as 0, with one warning per animation.
MantlePath anim_path(const assets::zone::XAnimParts& anim);
// A point along the path, f from 0 (the first point) to 1 (the last).
Vec3 sample_path(const MantlePath& path, float f);
// Where a climb of ledge row `row` is `time` ms in, turned by the yaw.
Vec3 position(const Paths& paths, std::size_t row, std::uint32_t flags, float yaw, std::int32_t time);
// The whole climb's length in ms.
std::int32_t duration(const Paths& paths, std::size_t row, std::uint32_t flags);

struct Ledge {
  Vec3 into_wall{};
  Vec3 origin{};
  bool over_allowed = false;
};

// Looks for a ledge ahead and starts a mantle when jump is held.
void check(MoveContext& context, const cm::TraceWorld& world, StepFrame& frame);
// One attempt at a probe height above the origin; true when a ledge was found there.
bool try_ledge(MoveContext& context, const cm::TraceWorld& world, const Ledge& ledge, float height);
// Advances a running mantle by the sub-step.
void move(MoveContext& context, const StepFrame& frame);

}  // namespace sim::pm::mantle
