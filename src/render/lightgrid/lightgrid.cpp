/*
 * Lights points and models from a baked grid of samples. A point becomes a cell, run-length coded
 * rows give up to eight corners around it, and sample() reduces those to weighted color indices,
 * one primary light and a visibility byte. blend_colors() mixes the indexed records, and the
 * result is either written as a 4x4x4 texel block into an atlas or folded into a single color.
 * build_model_lighting() comes first for an atlas: it sizes the storage and fills the static
 * entries, and alloc_dynamic_entry() then hands out the rest in order. The row lookup leans on
 * wrapping unsigned arithmetic, so its range tests cannot be reordered or made signed freely.
 */
#include "render/lightgrid/lightgrid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "util/check.h"

namespace lightgrid {
namespace {

using assets::zone::LightGrid;

// Where a light record keeps the values the renderer reads, the same for the com world's lights and the
// render world's own; nothing names the order in the file, so it is written down here once.
struct LightValueRows {
  // Indices into the record's array of 32-bit words. Color, direction and origin take three words
  // each (0 to 2, 3 to 5, 6 to 8); the values after them take one each.
  std::size_t color = 0;
  std::size_t direction = 3;
  std::size_t origin = 6;
  std::size_t radius = 9;
  std::size_t cos_outer = 10;
  std::size_t cos_widen = 11;
};
constexpr LightValueRows kLightValues{};

template <std::size_t N>
float value_at(const std::array<std::uint32_t, N>& values, std::size_t row) {
  // The words hold the bits of floats, so they are reinterpreted and not converted.
  return std::bit_cast<float>(values[row]);
}
template <std::size_t N>
Vec3 vec_at(const std::array<std::uint32_t, N>& values, std::size_t row) {
  return {value_at(values, row), value_at(values, row + 1), value_at(values, row + 2)};
}

// Added to coordinates before they are divided into cells, so positions from -131072 up get cell
// numbers from 0. It is a multiple of both cell sizes, so cell borders stay at multiples of 32 and
// 64 in world units.
constexpr std::int32_t kGridOrigin = 131072;
constexpr float kRowCell = 32;
constexpr float kZCell = 64;
// find_corners() drops corners that weigh less than this.
constexpr float kMinCornerWeight = 0.001f;

// Corner k's bit i stands for the corner at unit offsets (bit 0 of i, bit 1 of i, bit 2 of i) along x, y, z;
// these are the trace-mask bits of corners 0 to 7 for a grid whose rows run along x, and along y.
constexpr std::array<std::uint8_t, 8> kPermRowX{0, 4, 2, 6, 1, 5, 3, 7};
// Corner numbers use 4 for a step along the row axis, 2 for the column axis and 1 for z. So mask
// bit 1, a step along x, is corner 4 when rows run along x and corner 2 when they run along y.
constexpr std::array<std::uint8_t, 8> kPermRowY{0, 2, 4, 6, 1, 3, 5, 7};

// For each of the 64 texels of a block, 16 per layer, the color triple it shows. A record has 56
// triples, so some appear twice; no index may pass 55, or write_block() would read beyond the
// record.
constexpr std::array<std::array<std::uint8_t, 16>, 4> kBlockTable{{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {16, 17, 18, 19, 20, 0, 3, 21, 22, 12, 15, 23, 24, 25, 26, 27},
    {28, 29, 30, 31, 32, 40, 43, 33, 34, 52, 55, 35, 36, 37, 38, 39},
    {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55},
}};

// 0..255, truncated; not a number gives 0.
std::uint32_t held_to_byte(float value) {
  // std::clamp would let a NaN through, and converting that to an integer is undefined. Otherwise
  // 12.9 gives 12, 300 gives 255 and -5 gives 0; a caller that wants rounding adds 0.5 first.
  if (std::isnan(value)) return 0;
  return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 255.0f));
}

std::int32_t saturating_floor(float p) {
  const float f = std::floor(p);
  if (std::isnan(f)) return 0;
  // Converting a float outside the int32 range is undefined, so both ends are caught first.
  // 2147483648 is 2^31, the first float too large; -2^31 itself still fits.
  if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (f < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

// Reads past the end of the row data count as zeros.
struct RowBytes {
  // Multi-byte values are little-endian: bytes 0x34, 0x12 read as 0x1234. Offsets are 64-bit so
  // that adding to them does not wrap past the bounds test.
  std::span<const std::uint8_t> data;
  std::uint32_t byte(std::uint64_t at) const { return at < data.size() ? data[at] : 0; }
  std::uint32_t u16(std::uint64_t at) const { return byte(at) | byte(at + 1) << 8; }
  std::uint32_t u32(std::uint64_t at) const { return u16(at) | u16(at + 2) << 16; }
};

// A stretch of neighboring columns that share a sample count and a starting z. Their samples lie
// column after column, so a run covers columns * samples entries. `length` is the size of the
// run's own record in bytes.
struct Run {
  std::uint32_t columns = 0;
  std::uint32_t samples = 0;
  std::uint32_t z_offset = 0;  // 0 for an empty run
  std::uint64_t length = 2;
};

// Bytes 5, 3, 2 mean 5 columns of 3 samples that start 2 cells above the row's first z. An empty
// run stores no z offset and stays 2 bytes long. Past the end of the data this yields an empty run
// of 0 columns.
Run run_at(const RowBytes& row, std::uint64_t at, bool wide_z) {
  Run run{.columns = row.byte(at), .samples = row.byte(at + 1)};
  if (run.samples != 0) {
    run.z_offset = wide_z ? row.u16(at + 2) : row.byte(at + 2);
    run.length = wide_z ? 4 : 3;
  }
  return run;
}

// The corners at z and z + 1 of a column whose first sample is entry `first` (dz counted from the row's
// first z, all wrapping).
void column_corners(std::uint32_t dz, const Run& run, std::uint32_t first, std::uint32_t entry_count, Corner& low,
                    Corner& high) {
  // One cell below the first sample, zr wraps to 0xFFFFFFFF: `low` fails its test, while zr + 1 is
  // 0 and `high` becomes entry `first`. That is how a point just under a column still gets its
  // upper corner.
  const std::uint32_t zr = dz - run.z_offset;
  const std::uint32_t i0 = first + zr;
  low = {.valid = zr < run.samples && i0 < entry_count ? 1u : 0u, .entry = i0};
  high = {.valid = zr + 1 < run.samples && i0 + 1 < entry_count ? 1u : 0u, .entry = i0 + 1};
  if (!low.valid) low = {};
  if (!high.valid) high = {};
}

// Counts whole entries in the byte array. The accessors below do no bounds check, so an entry must
// be tested against this number before they are called.
std::size_t entries_held(const LightGrid& grid) { return grid.entries.size() / kEntrySize; }
std::uint8_t entry_light(const LightGrid& grid, std::uint32_t entry) { return grid.entries[entry * kEntrySize + 2]; }
std::uint8_t entry_trace_mask(const LightGrid& grid, std::uint32_t entry) {
  return grid.entries[entry * kEntrySize + 3];
}
// An entry starts with its color index in two bytes, low byte first; the light and the trace mask
// follow.
std::uint16_t entry_color(const LightGrid& grid, std::uint32_t entry) {
  return static_cast<std::uint16_t>(grid.entries[entry * kEntrySize] | grid.entries[entry * kEntrySize + 1] << 8);
}

// The dominant light rule: whether corner light P of weight w replaces the choice J of weight W.
bool takes_light(std::uint8_t current, float current_weight, std::uint8_t candidate, float weight) {
  // No light gives way to anything, the sun's special number gives way to any other light, and
  // weight decides just between ordinary lights. So light 5 at 0.01 beats the sun at 0.9, and on
  // equal weights the earlier choice stays.
  if (current == 0) return true;
  if (candidate == 0) return false;
  if (current == kSunSpecialLight) return true;
  if (candidate == kSunSpecialLight) return false;
  return weight > current_weight;
}

// `low` is the cell's lowest corner. For k = 5 the result is one row step (32) and one z step (64)
// away from it.
Vec3 corner_position(const Vec3& low, std::uint32_t r, std::uint32_t c, std::uint32_t k) {
  Vec3 p = low;
  if (k & 4) p[r] += kRowCell;
  if (k & 2) p[c] += kRowCell;
  if (k & 1) p[2] += kZCell;
  return p;
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether the light could reach the corner, by distance and, for a spot, by angle. sample() uses
// it so that corners outside the light's range do not count as shadow.
bool within_reach(const PrimaryLight& light, const Vec3& corner) {
  const Vec3 d{light.origin[0] - corner[0], light.origin[1] - corner[1], light.origin[2] - corner[2]};
  const float length_squared = dot(d, d);
  // Written as a negation so that a NaN distance counts as out of reach.
  if (!(length_squared < light.radius * light.radius)) return false;
  if (light.kind != static_cast<std::uint8_t>(LightKind::Spot)) return true;
  const float a = light.cos_outer, b = light.cos_widen;
  // Here the two angles add up to 180 degrees or more, so the widened cone covers every direction.
  if (-a >= b) return true;
  // The cosine of the sum of the two angles. With both at 30 degrees, a and b are 0.866 and e is
  // 0.75 - 0.25 = 0.5, the cosine of 60.
  const float e = b == 1.0f ? a : a * b - std::sqrt((1 - a * a) * (1 - b * b));
  const float along = dot(light.direction, d);
  // Squaring saves a square root but loses the sign, so `along > 0` has to be tested as well. `d`
  // runs from the corner to the light, so the light's direction is compared in that sense.
  if (e > 0) return along > 0 && along * along >= length_squared * e * e;
  // A cone of 90 degrees or more: the same angle test, which the squared form cannot make once E is negative.
  return along >= e * std::sqrt(length_squared);
}

// Spreads one color record over an entry's 64 texels. The first and third color bytes swap places
// in the texel, and the fourth byte holds the same visibility throughout.
void write_block(ModelLighting& atlas, std::uint32_t entry, const LightGridColors& colors, std::uint8_t visibility) {
  for (std::uint32_t t = 0; t < 64; ++t) {
    const std::uint32_t triple = kBlockTable[t / 16][t % 16];
    std::uint8_t* texel = atlas.texels.data() + texel_offset(atlas, entry, t);
    texel[0] = colors[3 * triple + 2];
    texel[1] = colors[3 * triple + 1];
    texel[2] = colors[3 * triple + 0];
    texel[3] = visibility;
  }
}

// The shared path for static and dynamic entries. The texels and the entry's light come from the
// same sample, so they agree with each other.
void fill_entry(ModelLighting& atlas, std::uint32_t entry, const LightGrid& grid, const Vec3& point,
                std::uint8_t model_override_light, bool below_fallback_last, const SampleContext& context) {
  const LightGridSample s = sample(grid, point, model_override_light, below_fallback_last, context);
  write_block(atlas, entry, blend_colors(grid, s), s.visibility);
  atlas.entry_lights[entry] = s.primary_light;
}

}  // namespace

PrimaryLight primary_light(const assets::zone::WorldLight& light) {
  return {.kind = light.kind,
          .color = vec_at(light.values, kLightValues.color),
          .direction = vec_at(light.values, kLightValues.direction),
          .origin = vec_at(light.values, kLightValues.origin),
          .radius = value_at(light.values, kLightValues.radius),
          .cos_outer = value_at(light.values, kLightValues.cos_outer),
          .cos_widen = value_at(light.values, kLightValues.cos_widen)};
}

// Keeps the input order, because a light's index is its identity: sample() looks lights up by the
// number chosen from the grid.
std::vector<PrimaryLight> primary_lights(std::span<const assets::zone::WorldLight> lights) {
  std::vector<PrimaryLight> out;
  out.reserve(lights.size());
  for (const auto& light : lights) out.push_back(primary_light(light));
  return out;
}

Vec3 gfx_light_color(const assets::zone::GfxLight& light) { return vec_at(light.values, kLightValues.color); }
Vec3 gfx_light_direction(const assets::zone::GfxLight& light) { return vec_at(light.values, kLightValues.direction); }

Cell cell_of(const Vec3& point) {
  Cell cell{};
  for (std::size_t k = 0; k < 3; ++k) {
    // The sum is unsigned, so a saturated coordinate wraps instead of overflowing. The shifts
    // divide by 32, or by 64 for z: 100 becomes 131172, which is cell 4099 along x and cell 2049
    // along z.
    const std::uint32_t shifted = static_cast<std::uint32_t>(saturating_floor(point[k])) + kGridOrigin;
    cell[k] = static_cast<std::int32_t>(shifted) >> (k == 2 ? 6 : 5);
  }
  return cell;
}

// Finds the corners of one row: out[0] and out[1] are the cell's column at z and z + 1, out[2] and
// out[3] the next column. Whatever is not found stays invalid. `not_below` is cleared when the
// point lies under the samples and is otherwise left alone, so two calls can share it.
std::array<Corner, 4> lookup_row(const LightGrid& grid, const Cell& cell, std::uint32_t& not_below) {
  std::array<Corner, 4> out{};
  if (grid.row_axis >= 3 || grid.col_axis >= 3) return out;
  const RowBytes bytes{grid.raw_row_data};
  const std::uint32_t row = static_cast<std::uint32_t>(cell[grid.row_axis]) - grid.mins[grid.row_axis];
  // A cell below mins wraps to a huge number, so this one comparison rejects both sides.
  if (row > static_cast<std::uint32_t>(grid.maxs[grid.row_axis] - grid.mins[grid.row_axis])) return out;
  // 0xFFFF marks a row without data.
  if (row >= grid.row_starts.size() || grid.row_starts[row] == 0xFFFF) return out;
  // Row starts count in units of 4 bytes, so 10 means byte 40. The 12-byte header must fit whole
  // before anything is read.
  const std::uint64_t at = std::uint64_t{grid.row_starts[row]} * 4;
  if (at + 12 > bytes.data.size()) return out;

  const std::uint32_t first_column = bytes.u16(at), column_count = bytes.u16(at + 2);
  const std::uint32_t first_z = bytes.u16(at + 4), z_count = bytes.u16(at + 6);
  // With 256 or more z levels an offset may not fit in one byte, so every run of the row stores
  // two.
  const bool wide_z = (z_count >> 8) != 0;
  const std::uint32_t first_entry = bytes.u32(at + 8);
  const std::uint32_t entry_count = grid.entry_count;

  std::uint32_t col = static_cast<std::uint32_t>(cell[grid.col_axis]) - first_column;
  // The + 1 lets the cell just before the first column through, as its next column is a real one:
  // 0xFFFFFFFF + 1 wraps to 0. With 4 columns, -1 to 3 pass. The z test below works the same way.
  if (!(col + 1 <= column_count)) return out;
  const std::uint32_t dz = static_cast<std::uint32_t>(cell[2]) - first_z;
  if (dz + 1 > z_count) {
    if (cell[2] < static_cast<std::int32_t>(first_z)) not_below = 0;
    return out;
  }
  const std::uint64_t runs = at + 12;
  // One cell before the first column, so just the far pair can exist, and it comes from the first
  // column of the first run.
  if (col == 0xFFFFFFFFu) {
    const Run run = run_at(bytes, runs, wide_z);
    if (dz < run.z_offset) not_below = 0;
    column_corners(dz, run, first_entry, entry_count, out[2], out[3]);
    return out;
  }
  const bool last_column_of_row =
      static_cast<std::uint32_t>(cell[grid.col_axis]) + 1 == first_column + column_count;
  // `base` is the first entry of the run being looked at and `rest` the columns still to skip.
  // Each turn moves at least 2 bytes on, so the walk ends even on odd data.
  std::uint32_t base = first_entry, rest = col;
  for (std::uint64_t pos = runs; pos < bytes.data.size();) {
    const Run run = run_at(bytes, pos, wide_z);
    if (rest < run.columns) {
      const std::uint32_t j = rest;
      // Read ahead because the neighbor of a run's last column is the first column of the next
      // run.
      const Run next = run_at(bytes, pos + run.length, wide_z);
      if (run.samples != 0) {
        if (dz < run.z_offset) not_below = 0;
        // With base 100, 3 samples per column and j = 2, the column starts at entry 106 and its
        // neighbor at 109. In a run of 5 columns, the next run starts at 115.
        const std::uint32_t i0 = base + j * run.samples;
        column_corners(dz, run, i0, entry_count, out[0], out[1]);
        if (j + 1 < run.columns) {
          column_corners(dz, run, i0 + run.samples, entry_count, out[2], out[3]);
        } else if (!last_column_of_row) {
          column_corners(dz, next, base + run.columns * run.samples, entry_count, out[2], out[3]);
        }
      } else {
        // An empty column has no samples of its own to compare with, so the following run decides:
        // under the top of its samples the point counts as below the grid.
        if (next.samples != 0 && dz < next.z_offset + next.samples) not_below = 0;
        if (!(j + 1 < run.columns) && !last_column_of_row) {
          column_corners(dz, next, base, entry_count, out[2], out[3]);
        }
      }
      return out;
    }
    rest -= run.columns;
    base += run.columns * run.samples;
    pos += run.length;
  }
  return out;
}

// Collects the eight corners around the point with their trilinear weights and picks the dominant
// light. Corners 0 to 3 come from the cell's row and 4 to 7 from the next. With a tester, corners
// hidden from the point are dropped, unless all of them are hidden.
GridCorners find_corners(const LightGrid& grid, const Vec3& point, const VisibilityTest* tester) {
  GridCorners out;
  const Cell cell = cell_of(point);
  // Held to 2 so that an axis out of range cannot index past the point; lookup_row() returns no
  // corners for such a grid.
  const std::uint32_t r = std::min<std::uint32_t>(grid.row_axis, 2), c = std::min<std::uint32_t>(grid.col_axis, 2);
  const float origin = static_cast<float>(kGridOrigin);
  // The position within the cell, from 0 to 1: for 100 it is 4099.125 - 4099 = 0.125.
  const float fr = (point[r] + origin) / kRowCell - static_cast<float>(cell[r]);
  const float fc = (point[c] + origin) / kRowCell - static_cast<float>(cell[c]);
  const float fz = (point[2] + origin) / kZCell - static_cast<float>(cell[2]);
  for (std::uint32_t k = 0; k < 8; ++k) {
    out.weights[k] = ((k & 4) ? fr : 1 - fr) * ((k & 2) ? fc : 1 - fc) * ((k & 1) ? fz : 1 - fz);
  }
  const auto low = lookup_row(grid, cell, out.not_below);
  Cell next = cell;
  next[r] += 1;
  const auto high = lookup_row(grid, next, out.not_below);
  std::copy(low.begin(), low.end(), out.corners.begin());
  std::copy(high.begin(), high.end(), out.corners.begin() + 4);

  const std::size_t held = entries_held(grid);
  std::uint8_t light = 0;
  float light_weight = 0;
  bool chosen = false;
  // More than a test: it also clears corners that weigh too little or whose entry is not held, so
  // sample() skips them later. It must come before any read of the corner's entry.
  auto usable = [&](std::uint32_t k) {
    Corner& corner = out.corners[k];
    if (!corner.valid) return false;
    if (out.weights[k] < kMinCornerWeight || corner.entry >= held) {
      corner.valid = 0;
      return false;
    }
    return true;
  };
  auto apply = [&](std::uint8_t p, float w) {
    if (takes_light(light, light_weight, p, w)) light = p, light_weight = w;
  };
  if (tester == nullptr) {
    for (std::uint32_t k = 0; k < 8; ++k) {
      if (!usable(k)) continue;
      const std::uint8_t p = entry_light(grid, out.corners[k].entry);
      if (!chosen) {
        light = p, light_weight = out.weights[k], chosen = true;
      } else {
        apply(p, out.weights[k]);
      }
    }
    out.dominant_light = light;
    return out;
  }

  const auto& perm = grid.row_axis == 0 ? kPermRowX : kPermRowY;
  std::array<std::uint8_t, 8> mask_bit{};
  // The tables go from mask bit to corner; this turns them round, as the loop below goes by
  // corner.
  for (std::uint8_t i = 0; i < 8; ++i) mask_bit[perm[i]] = i;
  Vec3 low_corner{};
  for (std::size_t k = 0; k < 3; ++k) {
    // Back from cell to world: 4099 * 32 - 131072 = 96, the lower side of the cell that holds 100.
    low_corner[k] = static_cast<float>(cell[k]) * (k == 2 ? kZCell : kRowCell) - origin;
  }
  bool accepted_any = false;
  for (std::uint32_t k = 0; k < 8; ++k) {
    if (!usable(k)) continue;
    const std::uint32_t entry = out.corners[k].entry;
    const std::uint8_t p = entry_light(grid, entry);
    bool blocked = false;
    // Only corners whose own bit is set in the entry's mask are traced; the others count as
    // visible.
    if ((entry_trace_mask(grid, entry) >> mask_bit[k]) & 1) {
      Vec3 to = corner_position(low_corner, r, c, k);
      const Vec3 d{point[0] - to[0], point[1] - to[1], point[2] - to[2]};
      const float length = std::sqrt(dot(d, d));
      if (length > 0) {
        // Stops the trace 0.01 short of the corner, on the point's side, so that a surface at the
        // corner itself does not block it. A point exactly on the corner would divide by zero,
        // hence the length test.
        for (std::size_t a = 0; a < 3; ++a) to[a] += d[a] * (0.01f / length);
      }
      blocked = tester->is_blocked(point, to);
    }
    if (!blocked) {
      if (!accepted_any) {
        // The first visible corner discards the hidden ones kept so far and starts the light
        // choice afresh; from then on hidden corners are dropped as they come.
        for (std::uint32_t earlier = 0; earlier < k; ++earlier) out.corners[earlier].valid = 0;
        light = p, light_weight = out.weights[k], accepted_any = true;
      } else {
        apply(p, out.weights[k]);
      }
    } else if (accepted_any) {
      out.corners[k].valid = 0;
    } else {
      // Until some corner is seen, the hidden ones still light the point.
      apply(p, out.weights[k]);
    }
  }
  out.dominant_light = light;
  return out;
}

// Reduces the corners to at most eight distinct colors whose weights total 256, one light and its
// visibility. `model_override_light` replaces an ordinary dominant light when the grid's flag is
// set, but not the sun.
LightGridSample sample(const LightGrid& grid, const Vec3& point, std::uint8_t model_override_light,
                       bool below_fallback_last, const SampleContext& context) {
  const GridCorners corners = find_corners(grid, point, context.tester);
  const std::uint8_t sun = static_cast<std::uint8_t>(grid.light_index & 0xFF);
  const std::uint8_t j = corners.dominant_light;
  std::uint8_t light = j;
  if (j == kSunSpecialLight) {
    light = sun;
  } else if (j == grid.light_index) {
    light = j;
  } else if (grid.flag) {
    light = model_override_light;
  }

  const std::uint32_t r = std::min<std::uint32_t>(grid.row_axis, 2), c = std::min<std::uint32_t>(grid.col_axis, 2);
  const Vec3 low{std::floor(point[0] / kRowCell) * kRowCell, std::floor(point[1] / kRowCell) * kRowCell,
                 std::floor(point[2] / kZCell) * kZCell};
  const std::size_t held = entries_held(grid);
  // A light number beyond the list leaves this null, and unlit corners then count as shadow
  // without a reach test.
  const PrimaryLight* reach_light = light < context.lights.size() ? &context.lights[light] : nullptr;

  LightGridSample out;
  std::array<float, 8> slot_weights{};
  float lit = 0, shadow = 0, total = 0;
  for (std::uint32_t k = 0; k < 8; ++k) {
    const Corner& corner = corners.corners[k];
    if (!corner.valid || corner.entry >= held) continue;
    const std::uint8_t p = entry_light(grid, corner.entry);
    const float w = corners.weights[k];
    if (p == light) {
      lit += w;
    } else if (p == 0 || (p == kSunSpecialLight && light != 0)) {
      // A corner without the chosen light counts as shadow only where that light could have
      // reached. Corners out of reach go in neither sum, so they do not darken the result.
      if (reach_light == nullptr || reach_light->kind == static_cast<std::uint8_t>(LightKind::Directional) ||
          within_reach(*reach_light, corner_position(low, r, c, k))) {
        shadow += w;
      }
    }
    const std::uint16_t color = entry_color(grid, corner.entry);
    // Corners with the same color share a slot. Eight corners can fill at most eight slots, so the
    // arrays cannot overflow.
    std::uint32_t slot = 0;
    while (slot < out.count && out.color_indices[slot] != color) ++slot;
    if (slot == out.count) out.color_indices[out.count++] = color;
    slot_weights[slot] += w;
    total += w;
  }

  if (out.count == 0) {
    const std::uint32_t not_below = corners.not_below;
    out.count = 1;
    out.weights[0] = 256;
    out.visibility = 255;
    // With no usable corner, `not_below` itself is the color index: 0 under the grid, 1 otherwise,
    // both lit by the sun. If that record is absent, or the caller wants the last record for
    // points below, the last one is used with no light.
    if ((!below_fallback_last || not_below == 1) && grid.color_count > not_below) {
      out.color_indices[0] = static_cast<std::uint16_t>(not_below);
      out.primary_light = sun;
    } else {
      out.color_indices[0] = static_cast<std::uint16_t>(grid.color_count == 0 ? 0 : grid.color_count - 1);
      out.primary_light = 0;
    }
    return out;
  }

  float v = 0;
  if (light == 0) {
    v = 0;
  } else if (shadow != 0) {
    // The lit share of the corners that count: 0.6 lit and 0.2 in shadow give 0.75, stored as 191.
    v = lit / (lit + shadow);
  } else if (lit != 0) {
    v = 1;
  }
  out.visibility = static_cast<std::uint8_t>(held_to_byte(v * 255 + 0.5f));
  out.primary_light = light;
  if (out.count == 1) {
    out.weights[0] = 256;
    return out;
  }
  // Dividing by the total makes up for dropped corners. Weights 0.5 and 0.25 become 171 and 85.
  const float scale = 256 / total;
  std::uint16_t sum = 0;
  std::uint32_t heaviest = 0;
  for (std::uint32_t s = 0; s < out.count; ++s) {
    const float scaled = slot_weights[s] * scale + 0.5f;
    std::int32_t whole = 0;
    if (!std::isnan(scaled)) {
      whole = scaled >= 2147483648.0f   ? std::numeric_limits<std::int32_t>::max()
              : scaled < -2147483648.0f ? std::numeric_limits<std::int32_t>::min()
                                        : static_cast<std::int32_t>(scaled);
    }
    out.weights[s] = static_cast<std::uint16_t>(whole);
    sum = static_cast<std::uint16_t>(sum + out.weights[s]);
    if (out.weights[s] > out.weights[heaviest]) heaviest = s;
  }
  // Gives the rounding error to the heaviest color so that the sum is exactly 256: three equal
  // colors round to 85 each, and the first becomes 86. A sum above 256 works too, since the 16-bit
  // addition wraps and so subtracts.
  out.weights[heaviest] = static_cast<std::uint16_t>(out.weights[heaviest] + static_cast<std::uint16_t>(256 - sum));
  return out;
}

LightGridColors blend_colors(const LightGrid& grid, const LightGridSample& sample) {
  LightGridColors out{};
  const std::size_t held = grid.colors.size() / kColorsSize;
  const auto record = [&](std::uint16_t index) -> const std::uint8_t* {
    // An index beyond the stored records gives null, and its share then adds nothing to the blend.
    return index < held ? grid.colors.data() + std::size_t{index} * kColorsSize : nullptr;
  };
  if (sample.count == 0) return out;
  if (sample.count == 1) {
    if (const std::uint8_t* r = record(sample.color_indices[0])) std::copy(r, r + kColorsSize, out.begin());
    return out;
  }
  std::array<std::uint16_t, kColorsSize> sums{};
  const std::uint32_t count = std::min<std::uint32_t>(sample.count, 8);
  for (std::uint32_t s = 0; s < count; ++s) {
    const std::uint8_t* r = record(sample.color_indices[s]);
    if (r == nullptr) continue;
    const std::uint16_t w = sample.weights[s];
    // Weights that sum to 256 keep this within 16 bits: 256 * 255 is 65280. Adding 127 before the
    // shift below rounds, and full white comes back as 255.
    for (std::size_t j = 0; j < kColorsSize; ++j) sums[j] = static_cast<std::uint16_t>(sums[j] + w * r[j]);
  }
  for (std::size_t j = 0; j < kColorsSize; ++j) out[j] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(sums[j] + 127) >> 8);
  return out;
}

// Entries lie 64 to a line as 4x4 tiles, repeated over the layers. Entry 65, texel 21 is layer 1,
// x = 5, y = 5.
std::size_t texel_offset(const ModelLighting& atlas, std::uint32_t entry, std::uint32_t texel) {
  const std::uint32_t layer = texel / 16;
  const std::uint32_t x = (entry % 64) * 4 + texel % 4;
  const std::uint32_t y = (entry / 64) * 4 + (texel / 4) % 4;
  return ((std::size_t{layer} * atlas.rows_per_layer + y) * kTexelsPerRow + x) * kTexelSize;
}

// Rounds the entry count up to a power of two, with 64, one full line of tiles, as the least: 100
// static and 50 reserved give 256. The sum is 64-bit, so it cannot wrap below the limit test.
std::expected<std::uint32_t, std::string> atlas_capacity(std::uint32_t static_models, std::uint32_t dynamic_reserve) {
  const std::uint64_t n = std::uint64_t{static_models} + dynamic_reserve;
  if (n < 2) return 64;
  const std::uint64_t p = std::bit_ceil(n);
  if (p > kMaxEntries) return std::unexpected(std::string(kTooManyEntries));
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(p), 64);
}

std::expected<ModelLighting, std::string> build_model_lighting(const assets::zone::GfxWorld& world,
                                                               std::uint32_t dynamic_reserve,
                                                               const SampleContext& context) {
  const auto& vis = world.static_vis;
  const auto capacity = atlas_capacity(vis.static_model_count, dynamic_reserve);
  if (!capacity) return std::unexpected(capacity.error());
  ModelLighting atlas;
  atlas.total_entries = *capacity;
  // 64 entries make a line of tiles 4 texels high, so 256 entries need 16 rows in each layer.
  atlas.rows_per_layer = *capacity / 16;
  atlas.texels.assign(std::size_t{atlas.rows_per_layer} * kTexelsPerRow * kTexelSize * kLayers, 0);
  atlas.entry_lights.assign(*capacity, 0);
  // Limited by the model count, the records present and the capacity. Models past this number keep
  // zeroed texels and light 0.
  const std::uint32_t lit = std::min<std::uint32_t>(vis.static_model_count, static_cast<std::uint32_t>(std::min<std::size_t>(vis.static_model_entries.size(), *capacity)));
  for (std::uint32_t i = 0; i < lit; ++i) {
    const auto& bounds = vis.static_model_entries[i];
    const std::uint8_t own_light = i < vis.static_model_draws.size() ? vis.static_model_draws[i].primary_light_index : 0;
    // A nonzero word is a ready-made texel value: it fills the whole block, low byte first, and
    // the grid is not sampled for this model.
    if (bounds.word != 0) {
      for (std::uint32_t t = 0; t < 64; ++t) {
        std::uint8_t* texel = atlas.texels.data() + texel_offset(atlas, i, t);
        for (std::uint32_t b = 0; b < 4; ++b) texel[b] = static_cast<std::uint8_t>(bounds.word >> (8 * b));
      }
      atlas.entry_lights[i] = own_light;
      continue;
    }
    Vec3 centre{};
    for (std::size_t k = 0; k < 3; ++k) {
      // The midpoint of the two opposite corners stored in values 0 to 2 and 3 to 5.
      centre[k] = (std::bit_cast<float>(bounds.values[k]) + std::bit_cast<float>(bounds.values[k + 3])) / 2;
    }
    fill_entry(atlas, i, world.light_grid, centre, own_light, false, context);
  }
  // Counts every static model, including any not filled above, so dynamic entries start after all
  // of their slots.
  atlas.static_count = vis.static_model_count;
  atlas.next_entry = atlas.static_count;
  return atlas;
}

// Takes the next free entry, lights it at once and returns its number plus one, so entry 64 is
// returned as 65. A full atlas gives nullopt and is left unchanged.
std::optional<std::uint16_t> alloc_dynamic_entry(ModelLighting& atlas, const LightGrid& grid, const Vec3& point,
                                                 std::uint8_t model_override_light, const SampleContext& context,
                                                 bool below_fallback_last) {
  if (atlas.next_entry >= atlas.total_entries) return std::nullopt;
  const std::uint32_t entry = atlas.next_entry++;
  fill_entry(atlas, entry, grid, point, model_override_light, below_fallback_last, context);
  return static_cast<std::uint16_t>(entry + 1);
}

std::uint32_t channel_value(const LightGridColors& record, std::uint32_t channel, const Vec3& sun_color,
                            std::uint8_t visibility) {
  ORVIK_CHECK(channel <= 2, "a light colour has three channels");
  std::uint32_t sum = 0;
  for (std::size_t m = 0; m < kColorTriples; ++m) sum += record[3 * m + channel];
  // An integer average over the 56 triples: the shift divides by 8, and 9363 / 65536 is close to
  // 1/7. If every byte is 200, the sum is 11200, then 1400, then 200.
  const std::uint32_t base = ((sum >> 3) * 9363) >> 16;
  // Full visibility adds 127.5 times the sun's color.
  const float value = static_cast<float>(base) + sun_color[channel] * (static_cast<float>(visibility) * 0.5f);
  return held_to_byte(value);
}

std::uint32_t average_channel(const LightGridColors& record, std::uint32_t channel, const Vec3& addend, float scale) {
  ORVIK_CHECK(channel <= 2, "a light colour has three channels");
  std::uint16_t sum = 0;  // 56 bytes of at most 255 fit
  for (std::size_t m = 0; m < kColorTriples; ++m) sum = static_cast<std::uint16_t>(sum + record[3 * m + channel]);
  // The division drops the fraction before the scaled addend comes in; the result is then held to
  // a byte.
  const float value = static_cast<float>(sum / kColorTriples) + addend[channel] * scale;
  return held_to_byte(value);
}

// Lights a single point without an atlas and packs the channels into one word, channel 0 in the
// lowest byte and the top byte 0. A world without a sun definition adds black, leaving the grid's
// color alone.
std::uint32_t light_color_at(const assets::zone::GfxWorld& world, const Vec3& point, const SampleContext& context) {
  const LightGridSample s = sample(world.light_grid, point, 0, false, context);
  const LightGridColors colors = blend_colors(world.light_grid, s);
  const Vec3 sun = world.sun_light_def ? gfx_light_color(*world.sun_light_def) : Vec3{};
  std::uint32_t out = 0;
  for (std::uint32_t ch = 0; ch < 3; ++ch) out |= channel_value(colors, ch, sun, s.visibility) << (8 * ch);
  return out;
}

}  // namespace lightgrid
