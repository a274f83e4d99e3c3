// Static props: the clip map's placed models that have collision (trees, rocks, crates). Line traces
// (bullets, script traces) stop on them; box traces do not. Props never move, so they are sorted once into
// a grid of 512-unit cells over the map's horizontal extent, and a line visits only the cells it covers.
//
//   auto grid = sim::props::build_grid(clip_map);
//   sim::props::trace(*grid, start, end, mask, trace);   // after the map pass, when the fraction is not 0
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "assets/zone/clipmap.h"
#include "sim/cm/trace.h"

namespace sim::props {

inline constexpr float kCellSize = 512;
// A damaged extent must not size a huge grid: beyond this many cells a side, props share the edge cells.
inline constexpr std::uint32_t kMaxCellsPerSide = 512;
// Nor may props entered in many cells each fill memory.
inline constexpr std::size_t kMaxCellEntries = std::size_t{1} << 24;

struct Prop {
  std::shared_ptr<const assets::zone::XModel> model;
  Vec3 origin{};
  // m[i][j]: local coordinate j = Σ over i of offset[i] × m[i][j].
  float matrix[3][3] = {};
  Vec3 mins{};
  Vec3 maxs{};
};

struct PropGrid {
  struct Cell {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
  };
  std::vector<Prop> props;
  std::vector<Cell> cells;  // cell (x, y) is number y × width + x
  std::vector<std::uint32_t> index;
  float origin_x = 0;
  float origin_y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

struct PropError {
  std::string detail;
  std::string text() const { return detail; }
};

std::expected<PropGrid, PropError> build_grid(const assets::zone::Clipmap& clip_map);

// Clips a line trace against the props near it.
void trace(const PropGrid& grid, const Vec3& start, const Vec3& end, std::int32_t mask, cm::Trace& trace);
// The test of one prop, in the model's own frame; props are hit only from the front.
void trace_prop(const Prop& prop, const Vec3& start, const Vec3& end, std::int32_t mask, cm::Trace& trace);

}  // namespace sim::props
