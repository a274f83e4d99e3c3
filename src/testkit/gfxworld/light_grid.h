// Light grids in plain form, encoded into the compressed rows a render world stores: a row names its first
// column, column count, first z, z count and first entry, then its runs of columns (an empty run holds no
// entries; a run with samples holds columns × samples entries from its z offset up). Z offsets take two
// bytes when the z count's high byte is set. Rows without data are absent.
//
//   testkit::GridRows rows(3);
//   rows[1] = testkit::GridRow{.column_count = 2, .z_count = 2, .runs = {{.columns = 2, .samples = 2}}};
//   testkit::set_grid_rows(world.grid, rows);
//   testkit::add_grid_entry(world.grid, {.color = 0, .light = 2});
//
// tiny_light_grid() is mp_tiny's grid; light_grid_of() gives the grid as the world reader keeps it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "assets/zone/gfx_world.h"
#include "testkit/gfxworld/gfx_world_zone.h"

namespace testkit {

struct GridRun {
  std::uint8_t columns = 0;
  std::uint8_t samples = 0;  // 0: an empty run
  std::uint16_t z_offset = 0;
};
struct GridRow {
  std::uint16_t first_column = 0, column_count = 0, first_z = 0, z_count = 0;
  std::uint32_t first_entry = 0;
  std::vector<GridRun> runs{};
};
using GridRows = std::vector<std::optional<GridRow>>;

struct GridEntry {
  std::uint16_t color = 0;
  std::uint8_t light = 0;
  std::uint8_t trace_mask = 0;
};

// The bytes of one row: its 12-byte header, then its runs.
std::vector<std::uint8_t> encode_grid_row(const GridRow& row);
// Every row at a 4-byte boundary of the row data, an absent one marked 0xFFFF.
void set_grid_rows(GfxWorldZone::Grid& grid, const GridRows& rows);
void add_grid_entry(GfxWorldZone::Grid& grid, const GridEntry& entry);
// A colour record of 56 triples, every triple (r, g, b).
void add_grid_colors(GfxWorldZone::Grid& grid, std::array<std::uint8_t, 3> rgb);

// The grid as the render world reader fills it, counts from the lists.
assets::zone::LightGrid light_grid_of(const GfxWorldZone::Grid& grid);

// The cell coordinate of a position along x or y (32-unit cells) and along z (64-unit cells).
std::uint16_t grid_cell_xy(float p);
std::uint16_t grid_cell_z(float p);

// mp_tiny's grid: rows along x over the room's floor to ceiling, one sample a cell, colour record 0 below
// the grid, 1 outside it, 2 where the lamp lights and 3 under the ceiling, whose entries name the sun; the
// rest name the lamp.
inline constexpr std::uint16_t kTinyGridBelowColor = 0, kTinyGridOutsideColor = 1, kTinyGridLampColor = 2,
                               kTinyGridSunColor = 3;
GfxWorldZone::Grid tiny_light_grid(std::uint32_t sun_light, std::uint32_t lamp_light, const ZoneWriter::Vec3& mins,
                                   const ZoneWriter::Vec3& maxs);

}  // namespace testkit
