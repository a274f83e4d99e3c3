/*
 * Turns rows, entries and colours given as plain values into the byte arrays of a render world's
 * light grid. set_grid_rows() packs each present row with encode_grid_row() and records where it
 * starts, while entries and colour records are appended to lists of their own. The two sides meet
 * in a row's first entry number, so entries have to be added in the order the rows count them.
 * tiny_light_grid() runs that whole path for one room, and light_grid_of() copies the result over.
 */
#include "testkit/gfxworld/light_grid.h"

#include <cmath>

#include "util/check.h"

namespace testkit {
namespace {

// Low byte first. Bits above the sixteenth are dropped, which lets encode_grid_row() write the
// 32-bit first entry as two calls.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

std::vector<std::uint8_t> encode_grid_row(const GridRow& row) {
  std::vector<std::uint8_t> out;
  put16(out, row.first_column);
  put16(out, row.column_count);
  put16(out, row.first_z);
  put16(out, row.z_count);
  put16(out, row.first_entry);
  put16(out, row.first_entry >> 16);
  // A z count of 255 still gives one-byte offsets; 256 is the first to give two-byte ones.
  const bool wide_z = (row.z_count >> 8) != 0;
  for (const GridRun& run : row.runs) {
    out.push_back(run.columns);
    out.push_back(run.samples);
    // An empty run ends after its two count bytes, so its z offset is neither written nor checked.
    if (run.samples == 0) continue;
    if (wide_z) {
      put16(out, run.z_offset);
    } else {
      ORVIK_CHECK(run.z_offset <= 0xFF, "grid row: a one-byte z offset");
      out.push_back(static_cast<std::uint8_t>(run.z_offset));
    }
  }
  return out;
}

void set_grid_rows(GfxWorldZone::Grid& grid, const GridRows& rows) {
  grid.row_starts.clear();
  grid.raw_row_data.clear();
  for (const auto& row : rows) {
    if (!row) {
      grid.row_starts.push_back(0xFFFF);
      continue;
    }
    // Starts count 4-byte units and 0xFFFF is taken by absent rows, so 0xFFFE is the last usable
    // one. A row with a single one-byte-offset run takes 12 + 3 = 15 bytes, is padded to 16, and
    // the next row starts 4 units later.
    ORVIK_CHECK(grid.raw_row_data.size() / 4 < 0xFFFF, "grid rows: the offset fits 16 bits");
    grid.row_starts.push_back(static_cast<std::uint16_t>(grid.raw_row_data.size() / 4));
    const auto bytes = encode_grid_row(*row);
    grid.raw_row_data.insert(grid.raw_row_data.end(), bytes.begin(), bytes.end());
    while (grid.raw_row_data.size() % 4 != 0) grid.raw_row_data.push_back(0);
  }
}

void add_grid_entry(GfxWorldZone::Grid& grid, const GridEntry& entry) {
  grid.entries.push_back(static_cast<std::uint8_t>(entry.color));
  grid.entries.push_back(static_cast<std::uint8_t>(entry.color >> 8));
  grid.entries.push_back(entry.light);
  grid.entries.push_back(entry.trace_mask);
}

void add_grid_colors(GfxWorldZone::Grid& grid, std::array<std::uint8_t, 3> rgb) {
  // 56 triples of 3 bytes make the 168 bytes light_grid_of() divides by.
  for (int m = 0; m < 56; ++m) grid.colors.insert(grid.colors.end(), rgb.begin(), rgb.end());
}

assets::zone::LightGrid light_grid_of(const GfxWorldZone::Grid& grid) {
  assets::zone::LightGrid out;
  out.row_starts = grid.row_starts;
  out.raw_row_data = grid.raw_row_data;
  out.entries = grid.entries;
  out.colors = grid.colors;
  out.light_index = grid.light_index;
  out.row_axis = grid.row_axis;
  out.col_axis = grid.col_axis;
  out.entry_count = static_cast<std::uint32_t>(grid.entries.size() / 4);
  out.color_count = static_cast<std::uint32_t>(grid.colors.size() / 168);
  out.mins = grid.mins;
  out.maxs = grid.maxs;
  out.flag = grid.flag;
  return out;
}

std::uint16_t grid_cell_xy(float p) {
  // The bias keeps positions from -131072 up non-negative before the shift. floor() matters below
  // zero: -0.5 becomes -1 and lands in cell 4095, where truncation would put it in 4096, the cell
  // of 0.
  return static_cast<std::uint16_t>((static_cast<std::int32_t>(std::floor(p)) + 131072) >> 5);
}
std::uint16_t grid_cell_z(float p) {
  return static_cast<std::uint16_t>((static_cast<std::int32_t>(std::floor(p)) + 131072) >> 6);
}

GfxWorldZone::Grid tiny_light_grid(std::uint32_t sun_light, std::uint32_t lamp_light, const ZoneWriter::Vec3& mins,
                                   const ZoneWriter::Vec3& maxs) {
  GfxWorldZone::Grid grid{.light_index = sun_light, .row_axis = 0, .col_axis = 1};
  const std::uint16_t x0 = grid_cell_xy(mins[0]), x1 = grid_cell_xy(maxs[0]);
  const std::uint16_t y0 = grid_cell_xy(mins[1]), y1 = grid_cell_xy(maxs[1]);
  const std::uint16_t z0 = grid_cell_z(mins[2]), z1 = grid_cell_z(maxs[2]);
  grid.mins = {x0, y0, z0};
  grid.maxs = {x1, y1, z1};
  const auto columns = static_cast<std::uint16_t>(y1 - y0 + 1), samples = static_cast<std::uint16_t>(z1 - z0 + 1);
  // A run holds both counts in single bytes, and each row below is written as one run.
  ORVIK_CHECK(columns <= 0xFF && samples <= 0xFF, "mp_tiny's grid: one run a row");
  // The order of these four calls gives the records their numbers, which the kTinyGrid constants
  // refer to.
  add_grid_colors(grid, {0, 0, 0});
  add_grid_colors(grid, {40, 40, 48});
  add_grid_colors(grid, {200, 180, 150});
  add_grid_colors(grid, {120, 140, 200});
  GridRows rows;
  for (std::uint16_t x = x0; x <= x1; ++x) {
    // The first entry is read before this row's entries go in: with 3 columns of 3 samples, rows
    // start at entries 0, 9 and 18.
    rows.push_back(GridRow{.first_column = y0,
                           .column_count = columns,
                           .first_z = z0,
                           .z_count = samples,
                           .first_entry = static_cast<std::uint32_t>(grid.entries.size() / 4),
                           .runs = {{.columns = static_cast<std::uint8_t>(columns), .samples = static_cast<std::uint8_t>(samples)}}});
    for (std::uint16_t c = 0; c < columns; ++c) {
      for (std::uint16_t z = 0; z < samples; ++z) {
        const bool top = z + 1 == samples;
        add_grid_entry(grid, {.color = top ? kTinyGridSunColor : kTinyGridLampColor,
                              .light = static_cast<std::uint8_t>(top ? sun_light : lamp_light)});
      }
    }
  }
  set_grid_rows(grid, rows);
  return grid;
}

}  // namespace testkit
