/*
 * Buckets a map's static models into a flat horizontal grid and clips lines against them. The
 * build counts the entries of each cell first and then fills one shared index array, so a cell is
 * just a run in that array. A line trace turns its own extent into a rectangle of cells with the
 * same clamped mapping, and passes each candidate to the triangle test. The caller's trace carries
 * the state between them: its fraction must hold the nearest hit so far on entry, and a prop
 * replaces it only with a smaller one.
 */
#include "sim/props.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace sim::props {
namespace {

// 1 / 512, the reciprocal of kCellSize; the two must change together.
constexpr float kInverseCell = 0.001953125f;

// A cell column or row: negative and not-a-number give 0, and nothing passes the last.
std::uint32_t cell_of(float offset, std::uint32_t count) {
  const float cell = std::floor(offset * kInverseCell);
  if (!(cell > 0)) return 0;
  // The limit is compared as a float before the cast, because converting an out-of-range float to
  // an integer is undefined.
  if (cell >= static_cast<float>(count - 1)) return count - 1;
  return static_cast<std::uint32_t>(cell);
}

// ceil(extent / 512) cells, at least 1 and at most the cap.
std::uint32_t cells_for(float extent) {
  // An extent of 1056 gives ceil(2.0625) = 3 cells. The negated test below also turns an inverted
  // or not-a-number extent into 1.
  const float cells = std::ceil(extent * kInverseCell);
  if (!(cells >= 1)) return 1;
  if (cells >= static_cast<float>(kMaxCellsPerSide)) return kMaxCellsPerSide;
  return static_cast<std::uint32_t>(cells);
}

// Both ends are inclusive, so x0 == x1 is one column.
struct Span {
  std::uint32_t x0, x1, y0, y1;
};

// Props and lines must both go through this clamping: what lies outside the grid then meets in the
// same edge cells.
Span cells_covering(const PropGrid& grid, float min_x, float max_x, float min_y, float max_y) {
  return {cell_of(min_x - grid.origin_x, grid.width), cell_of(max_x - grid.origin_x, grid.width),
          cell_of(min_y - grid.origin_y, grid.height), cell_of(max_y - grid.origin_y, grid.height)};
}

}  // namespace

std::expected<PropGrid, PropError> build_grid(const assets::zone::Clipmap& clip_map) {
  PropGrid grid;
  for (const auto& placement : *clip_map.static_models) {
    const auto& model = placement.model;
    // Models without contents or with a negative collision LOD never enter the grid, so the traces
    // can use prop.model without a null check.
    if (!model || model->contents == 0 || model->coll_lod < 0) continue;
    Prop prop;
    prop.model = model;
    prop.origin = placement.origin();
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) prop.matrix[i][j] = placement.matrix(i, j);
    }
    prop.mins = placement.mins();
    prop.maxs = placement.maxs();
    grid.props.push_back(std::move(prop));
  }
  float max_x = 0, max_y = 0;
  // The first sub-model gives the extent: values 0 and 1 are the minimum x and y, 3 and 4 the
  // maximum. Without sub-models the grid is a single cell at the origin.
  if (!clip_map.sub_models->empty()) {
    const auto& world = (*clip_map.sub_models)[0];
    grid.origin_x = world.values[0];
    grid.origin_y = world.values[1];
    max_x = world.values[3];
    max_y = world.values[4];
  }
  grid.width = cells_for(max_x - grid.origin_x);
  grid.height = cells_for(max_y - grid.origin_y);
  // A non-finite origin would put every prop and line in cell 0 anyway; keep the arithmetic finite.
  if (!std::isfinite(grid.origin_x)) grid.origin_x = 0;
  if (!std::isfinite(grid.origin_y)) grid.origin_y = 0;

  std::vector<Span> spans;
  spans.reserve(grid.props.size());
  std::vector<std::uint32_t> per_cell(std::size_t{grid.width} * grid.height, 0);
  std::size_t entries = 0;
  for (const Prop& prop : grid.props) {
    const Span s = cells_covering(grid, prop.mins[0], prop.maxs[0], prop.mins[1], prop.maxs[1]);
    // The span is stored even when it is inverted, so that spans[n] keeps belonging to props[n];
    // the fill loops below simply run zero times for it.
    spans.push_back(s);
    if (s.x1 < s.x0 || s.y1 < s.y0) continue;
    entries += std::size_t{s.x1 - s.x0 + 1} * (s.y1 - s.y0 + 1);
    // Checked after each prop, before its cells are counted. One prop adds at most 512 × 512 =
    // 262144 entries, so the total stays far below the 32-bit limit of the cell starts.
    if (entries > kMaxCellEntries) {
      return std::unexpected(PropError{fmt::format(
          "static models fill more than {} prop grid entries: their bounds are damaged", kMaxCellEntries)});
    }
    for (std::uint32_t y = s.y0; y <= s.y1; ++y) {
      for (std::uint32_t x = s.x0; x <= s.x1; ++x) ++per_cell[std::size_t{y} * grid.width + x];
    }
  }
  grid.cells.resize(per_cell.size());
  // Running sum: counts of 2, 0 and 3 give starts 0, 2 and 2. Each count begins at 0 because the
  // fill pass uses it as its write position.
  std::uint32_t start = 0;
  for (std::size_t c = 0; c < per_cell.size(); ++c) {
    grid.cells[c] = {start, 0};
    start += per_cell[c];
  }
  grid.index.resize(entries);
  for (std::uint32_t n = 0; n < spans.size(); ++n) {
    const Span& s = spans[n];
    for (std::uint32_t y = s.y0; y <= s.y1; ++y) {
      for (std::uint32_t x = s.x0; x <= s.x1; ++x) {
        PropGrid::Cell& cell = grid.cells[std::size_t{y} * grid.width + x];
        grid.index[cell.start + cell.count++] = n;
      }
    }
  }
  return grid;
}

void trace(const PropGrid& grid, const Vec3& start, const Vec3& end, std::int32_t mask, cm::Trace& trace) {
  const cm::TraceWork work = cm::setup_trace(start, end, {}, {}, mask);
  // Covers the rectangle around the line, not just the cells it crosses: from (0, 0) to (1024,
  // 1024) with the grid origin at 0 that is 3 × 3 cells.
  const Span s = cells_covering(grid, std::min(start[0], end[0]), std::max(start[0], end[0]),
                                std::min(start[1], end[1]), std::max(start[1], end[1]));
  for (std::uint32_t y = s.y0; y <= s.y1; ++y) {
    for (std::uint32_t x = s.x0; x <= s.x1; ++x) {
      const PropGrid::Cell& cell = grid.cells[std::size_t{y} * grid.width + x];
      for (std::uint32_t k = 0; k < cell.count; ++k) {
        // A prop in several cells may be tested more than once; the repeat changes nothing, since
        // an equal fraction is not a nearer hit.
        const Prop& prop = grid.props[grid.index[cell.start + k]];
        if ((prop.model->contents & mask) == 0) continue;
        if (cm::segment_misses_box(work, prop.mins, prop.maxs, trace.fraction)) continue;
        trace_prop(prop, start, end, mask, trace);
      }
    }
  }
}

void trace_prop(const Prop& prop, const Vec3& start, const Vec3& end, std::int32_t mask, cm::Trace& trace) {
  const auto to_local = [&](const Vec3& p) {
    const Vec3 offset = sub(p, prop.origin);
    Vec3 local;
    for (int j = 0; j < 3; ++j) {
      local[j] = offset[0] * prop.matrix[0][j] + offset[1] * prop.matrix[1][j] + offset[2] * prop.matrix[2][j];
    }
    return local;
  };
  // The fraction found between the local end points holds for the world line too, because the
  // transform is affine; only the normal has to be turned back.
  const Vec3 ls = to_local(start);
  const Vec3 le = to_local(end);
  const cm::TraceWork work = cm::setup_trace(ls, le, {}, {}, mask);
  float best = trace.fraction;
  bool hit = false;
  Vec3 local_normal{};
  for (const auto& piece : *prop.model->coll_surfs) {
    if ((piece.contents & mask) == 0 || cm::segment_misses_box(work, piece.mins, piece.maxs, best)) continue;
    for (const auto& tri : *piece.tris) {
      const Vec3 n{tri.plane[0], tri.plane[1], tri.plane[2]};
      // Signed distances of the two end points from the triangle's plane, positive in front.
      const float s = dot(ls, n) - tri.plane[3];
      const float e = dot(le, n) - tri.plane[3];
      // Only a crossing from the front counts.
      if (!(s > 0 && e < 0)) continue;
      // Stops kBackOff short of the plane, but not before the start. The inside test below uses
      // the unshortened s / (s - e), so its point lies on the plane itself.
      const float f = std::max((s - cm::kBackOff) / (s - e), 0.0f);
      if (f >= best) continue;
      const Vec3 x = add_scaled(ls, s / (s - e), sub(le, ls));
      const float u = tri.svec[0] * x[0] + tri.svec[1] * x[1] + tri.svec[2] * x[2] - tri.svec[3];
      const float v = tri.tvec[0] * x[0] + tri.tvec[1] * x[1] + tri.tvec[2] * x[2] - tri.tvec[3];
      // The small tolerance keeps a line from slipping between two triangles that share an edge;
      // the negated form also rejects not-a-number coordinates.
      if (!(u >= -0.001f && u <= 1.001f && v >= -0.001f && u + v <= 1.001f)) continue;
      best = f;
      trace.fraction = f;
      trace.surface_flags = static_cast<std::uint32_t>(piece.surface_flags);
      trace.contents = piece.contents;
      local_normal = n;
      hit = true;
    }
  }
  // Without a nearer hit the caller's trace stays exactly as it was.
  if (!hit) return;
  trace.entity = cm::kWorldEntity;
  trace.material = -1;
  trace.all_solid = trace.start_solid = trace.walkable = false;
  Vec3 world;
  for (int i = 0; i < 3; ++i) {
    // Multiplies by the matrix where to_local used its transpose, which undoes the rotation.
    world[i] = prop.matrix[i][0] * local_normal[0] + prop.matrix[i][1] * local_normal[1] +
               prop.matrix[i][2] * local_normal[2];
  }
  trace.normal = normalized(world);
}

}  // namespace sim::props
