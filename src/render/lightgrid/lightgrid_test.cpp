/*
 * Checks grid lookup, sampling, blending, the model lighting atlas and the light colour helpers on
 * data built in memory. small_grid and corner_entries describe a grid in testkit form,
 * light_grid_of turns it into the form the lookup reads, and at gives a point as fractions of the
 * origin's cell. Rules with several branches are checked by a local Case table that sets inputs
 * beside expected values. Grids, atlases and testers are made inside the test that uses them, so
 * the tests can run in any order.
 */
#include "render/lightgrid/lightgrid.h"

#include <bit>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "testkit/gfxworld/light_grid.h"

namespace {

using lightgrid::Vec3;
using testkit::GridEntry;
using testkit::GridRow;

// One offset of 131072 units gives both numbers: 131072 / 32 = 4096 for x and y, and 131072 / 64 =
// 2048 for z. Tests step from here, so kY0 - 1 is the column just before the world's origin.
constexpr std::uint16_t kX0 = 4096, kY0 = 4096, kZ0 = 2048;  // the cells at the world's origin

// Rows along x from the origin's cell, each of `columns[r]` columns of two samples in one run from the
// origin's z; the entries fill the rows in order (per row: column 0 z0, z1, column 1 z0, z1), so with two
// full rows corner k of a point in the origin's cell is entry k. Colour record i is (i, 2i, 3i) + 1.
testkit::GfxWorldZone::Grid small_grid(const std::vector<std::uint8_t>& columns, const std::vector<GridEntry>& entries,
                                       std::uint32_t colors = 8) {
  // Light 1 is the sun unless a test changes light_index, so entries naming light 2 are lit by an
  // ordinary light.
  testkit::GfxWorldZone::Grid grid{.light_index = 1, .row_axis = 0, .col_axis = 1};
  grid.mins = {kX0, kY0, kZ0};
  // The upper bounds are inclusive: two rows end at kX0 + 1. The y bound stays at two columns even
  // when a row has one, so a short row is told only by its own column_count.
  grid.maxs = {static_cast<std::uint16_t>(kX0 + columns.size() - 1), static_cast<std::uint16_t>(kY0 + 1),
               static_cast<std::uint16_t>(kZ0 + 1)};
  testkit::GridRows rows;
  std::uint32_t first = 0;
  for (const std::uint8_t n : columns) {
    rows.push_back(GridRow{.first_column = kY0, .column_count = n, .first_z = kZ0, .z_count = 2, .first_entry = first,
                           .runs = {{.columns = n, .samples = 2}}});
    // Each column holds two samples: columns {2, 1} start their rows at entries 0 and 4, and need
    // 4 + 2 = 6 entries in all.
    first += 2u * n;
  }
  testkit::set_grid_rows(grid, rows);
  for (const auto& e : entries) testkit::add_grid_entry(grid, e);
  // The casts keep the low byte, so the triples follow the formula only up to i = 84, where 3i + 1
  // = 253; the next one would wrap to 0.
  for (std::uint32_t i = 0; i < colors; ++i) {
    testkit::add_grid_colors(grid, {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(2 * i + 1),
                                    static_cast<std::uint8_t>(3 * i + 1)});
  }
  return grid;
}

// Eight entries, one a corner, colour k and the given light.
std::vector<GridEntry> corner_entries(std::array<std::uint8_t, 8> lights, std::uint8_t trace_mask = 0) {
  std::vector<GridEntry> out;
  // Each corner names its own colour record, so a sample's count tells how many corners took part.
  // The same trace mask goes into all eight entries.
  for (std::uint16_t k = 0; k < 8; ++k) out.push_back({.color = k, .light = lights[k], .trace_mask = trace_mask});
  return out;
}

// A point at fractions (fr, fc, fz) of the origin's cell.
Vec3 at(float fr, float fc, float fz) { return {32 * fr, 32 * fc, 64 * fz}; }

// Answers sight tests from a function of the target alone, as the starting point is fixed within a
// test. It counts the calls, which shows whether a corner was left untested or was tested and
// found clear.
class Tester final : public lightgrid::VisibilityTest {
 public:
  explicit Tester(std::function<bool(const Vec3&)> blocked) : blocked_(std::move(blocked)) {}
  bool is_blocked(const Vec3&, const Vec3& to) const override {
    ++calls;
    return blocked_(to);
  }
  // Mutable because is_blocked is const in the interface yet has to count.
  mutable int calls = 0;

 private:
  std::function<bool(const Vec3&)> blocked_;
};

// On the low corner the weight of corner 0 is 1 × 1 × 1 and each other product holds a zero
// factor, so comparing floats exactly is sound. The one corner left then takes the whole 256.
TEST(LightGridCorners, OnASampleOneSlotOfTheWhole) {
  const auto grid = testkit::light_grid_of(small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2})));
  const auto corners = lightgrid::find_corners(grid, at(0, 0, 0), nullptr);
  EXPECT_EQ(corners.weights[0], 1.0f);
  EXPECT_EQ(corners.corners[0], (lightgrid::Corner{1, 0}));
  for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ(corners.corners[k].valid, 0u) << k;  // weight 0: dropped
  const auto s = lightgrid::sample(grid, at(0, 0, 0), 0, false, {});
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.weights[0], 256);
  EXPECT_EQ(s.color_indices[0], 0);
}

// In the middle of the cell each weight is 0.5 × 0.5 × 0.5 = 0.125. Finding entry k at corner k
// confirms the order of the axes too: one entry per z step, two per column, four per row.
TEST(LightGridCorners, EveryCornerFromItsRowAndColumn) {
  const auto grid = testkit::light_grid_of(small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2})));
  const auto corners = lightgrid::find_corners(grid, at(0.5f, 0.5f, 0.5f), nullptr);
  for (std::uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(corners.corners[k], (lightgrid::Corner{1, k})) << k;
    EXPECT_FLOAT_EQ(corners.weights[k], 0.125f) << k;
  }
  EXPECT_EQ(corners.not_below, 1u);
}

TEST(LightGridSample, EqualThirdsGiveTheRemainderToTheFirst) {
  // The second row has one column, so corners 6 and 7 lie past it; at z = 0 corners 0, 2 and 4 weigh a
  // quarter each and name three colours.
  std::vector<GridEntry> entries = corner_entries({2, 2, 2, 2, 2, 2, 2, 2});
  // The short second row owns entries 4 and 5 only, so the last two are dropped to match.
  entries.resize(6);
  const auto grid = testkit::light_grid_of(small_grid({2, 1}, entries));
  const auto s = lightgrid::sample(grid, at(0.5f, 0.5f, 0), 0, false, {});
  ASSERT_EQ(s.count, 3u);
  EXPECT_EQ(s.color_indices[0], 0);
  EXPECT_EQ(s.color_indices[1], 2);
  EXPECT_EQ(s.color_indices[2], 4);
  // The three quarters left are scaled up to the whole: 256 / 3 gives 85 each, which sums to 255,
  // and the 1 left over goes to the first record. Without that step the blend would come out
  // slightly dark.
  EXPECT_EQ(s.weights[0], 86);
  EXPECT_EQ(s.weights[1], 85);
  EXPECT_EQ(s.weights[2], 85);
}

TEST(LightGridSample, DominantLightAndVisibility) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 8> lights;
    bool model_override;
    std::uint8_t override_light;
    // The dominant light is the raw choice among the corners and may be the mark 255. The
    // effective one is what a sample reports: the mark becomes the grid's light_index, here 1, and
    // a model's own light may replace a regular one.
    std::uint8_t dominant;
    std::uint8_t effective;
    std::uint8_t visibility;
  };
  // At (0.6, 0.5, 0): corners 0 and 2 weigh 0.2, corners 4 and 6 weigh 0.3; the sun is light 1.
  const Case cases[] = {
      {"the heavier regular light", {5, 0, 5, 0, 7, 0, 7, 0}, false, 0, 7, 7, 255},
      {"only the sun's mark and none", {0, 0, 255, 0, 255, 0, 0, 0}, false, 0, 255, 1, 0},
      {"none everywhere", {0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0, 0, 0},
      {"a model's own light replaces a regular one", {5, 0, 5, 0, 7, 0, 7, 0}, true, 9, 7, 9, 0},
      {"but never the sun", {1, 0, 1, 0, 1, 0, 1, 0}, true, 9, 1, 1, 255},
      {"a regular light beats the sun's mark", {255, 0, 255, 0, 4, 0, 255, 0}, false, 0, 4, 4, 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = small_grid({2, 2}, corner_entries(c.lights));
    // The grid's flag switches the model's own light on; the override number is passed to sample
    // in each case, but only counts with the flag set.
    g.flag = c.model_override;
    const auto grid = testkit::light_grid_of(g);
    EXPECT_EQ(lightgrid::find_corners(grid, at(0.6f, 0.5f, 0), nullptr).dominant_light, c.dominant);
    const auto s = lightgrid::sample(grid, at(0.6f, 0.5f, 0), c.override_light, false, {});
    EXPECT_EQ(s.primary_light, c.effective);
    EXPECT_EQ(s.visibility, c.visibility);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < s.count; ++i) sum += s.weights[i];
    EXPECT_EQ(sum, 256u);
  }
}

// The point is (8, 8, 16). Corners lie at x = 0 or 32 and z = 0 or 64, so the blockers' limits of
// 16 and 32 split them cleanly even though the tested target is moved slightly toward the point.
// Hiding the low x side leaves corners 4 to 7; hiding the upper z side leaves the even ones.
TEST(LightGridSample, SightTests) {
  const Vec3 point = at(0.25f, 0.25f, 0.25f);
  struct Case {
    const char* name;
    std::uint8_t trace_mask;
    std::function<bool(const Vec3&)> blocked;
    // A hidden corner is dropped only if some corner is seen. With all eight hidden, dropping them
    // would leave nothing to weigh, so they all stay valid.
    std::vector<std::uint32_t> valid;  // the corners left
    int calls;
  };
  const auto all = std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {"nothing to test", 0, [](const Vec3&) { return true; }, all, 0},
      {"every corner hidden: they all still count", 0xFF, [](const Vec3&) { return true; }, all, 8},
      {"the first seen corner drops the hidden ones", 0xFF, [](const Vec3& to) { return to[0] < 16; }, {4, 5, 6, 7}, 8},
      {"hidden after a seen one: dropped", 0xFF, [](const Vec3& to) { return to[2] > 32; }, {0, 2, 4, 6}, 8},
      // With rows along x, mask bit 1 is the corner one step along x: corner 4; bit 4 is corner 1.
      {"mask bit 1 tests corner 4", 0x02, [](const Vec3& to) { return to[0] > 16; }, {0, 1, 2, 3, 5, 6, 7}, 1},
  };
  const auto lights = std::array<std::uint8_t, 8>{2, 2, 2, 2, 2, 2, 2, 2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = corner_entries(lights, c.trace_mask);
    const auto grid = testkit::light_grid_of(small_grid({2, 2}, entries));
    const Tester tester(c.blocked);
    const auto corners = lightgrid::find_corners(grid, point, &tester);
    std::vector<std::uint32_t> valid;
    for (std::uint32_t k = 0; k < 8; ++k) {
      if (corners.corners[k].valid) valid.push_back(k);
    }
    EXPECT_EQ(valid, c.valid);
    // Checked before sample gets the same tester, so the count covers find_corners alone.
    EXPECT_EQ(tester.calls, c.calls);
    const auto s = lightgrid::sample(grid, point, 0, false, {.tester = &tester});
    // Eight different colour records mean that no two corners can merge, so the count must equal
    // the number of corners left.
    EXPECT_EQ(s.count, c.valid.size());
  }
}

// The point lies 5 units from corner 0, a 3-4-5 triangle. The target is 0.01 units along the line
// from the corner to the point: 0.01 × 3 / 5 = 0.006 and 0.01 × 4 / 5 = 0.008.
TEST(LightGridSample, TheTestGoesToTheCornerMovedTowardThePoint) {
  auto entries = corner_entries({2, 2, 2, 2, 2, 2, 2, 2}, 0x01);  // corner 0 only
  const auto grid = testkit::light_grid_of(small_grid({2, 2}, entries));
  // Holds the target of the latest call; the mask asks for one corner, so no later corner
  // overwrites it.
  Vec3 seen{};
  const Tester tester([&](const Vec3& to) {
    seen = to;
    return false;
  });
  const Vec3 point{3, 4, 0};
  lightgrid::find_corners(grid, point, &tester);
  EXPECT_FLOAT_EQ(seen[0], 0.006f);
  EXPECT_FLOAT_EQ(seen[1], 0.008f);
  EXPECT_FLOAT_EQ(seen[2], 0);
}

// At x = 16 the two corners weigh a half each. If light 1 could reach corner 4, the corner's
// silence means shadow, and the visibility is 0.5 × 255 = 127.5, rounded to 128. If it could not,
// the corner tells nothing about shadow and is left out, which gives 255.
TEST(LightGridSample, ShadowOfTheEffectiveLightByItsReach) {
  // Corner 0 is lit by light 1, corner 4 (at x = 32) names none; light 1 shines on corner 4 or not.
  struct Case {
    const char* name;
    lightgrid::PrimaryLight light;
    std::uint8_t visibility;
  };
  // The light is 10 units above corner 4. A radius of 20 reaches it and a radius of 10 does not,
  // so the limit itself counts as out of reach.
  const Vec3 above{32, 0, 10};
  // For the spots, d runs from the corner to the light, here (0, 0, 1). The results fit a cone
  // whose angle is the sum of the two given as cosines: 0 and 0.5 are 90 + 60 = 150 degrees, which
  // takes in a direction at 90 but not one at 180. With -0.5 and 0.2 the sum is about 198 degrees,
  // past 180, so every direction is inside.
  const Case cases[] = {
      {"a point light in reach", {.kind = 2, .origin = above, .radius = 20}, 128},
      {"a point light out of reach", {.kind = 2, .origin = above, .radius = 10}, 255},
      {"a directional light reaches everywhere", {.kind = 1, .origin = above, .radius = 0}, 128},
      {"a spot pointing along d", {.kind = 3, .direction = {0, 0, 1}, .origin = above, .radius = 20, .cos_outer = 0.7f, .cos_widen = 1}, 128},
      {"a spot pointing away", {.kind = 3, .direction = {0, 0, -1}, .origin = above, .radius = 20, .cos_outer = 0.7f, .cos_widen = 1}, 255},
      {"a spot at right angles", {.kind = 3, .direction = {1, 0, 0}, .origin = above, .radius = 20, .cos_outer = 0.7f, .cos_widen = 0.9f}, 255},
      {"a cone widened past all directions", {.kind = 3, .direction = {0, 0, -1}, .origin = above, .radius = 20, .cos_outer = -0.5f, .cos_widen = 0.2f}, 128},
      {"a cone of over 90 degrees, sideways", {.kind = 3, .direction = {1, 0, 0}, .origin = above, .radius = 20, .cos_outer = 0, .cos_widen = 0.5f}, 128},
      {"a cone of over 90 degrees, behind", {.kind = 3, .direction = {0, 0, -1}, .origin = above, .radius = 20, .cos_outer = 0, .cos_widen = 0.5f}, 255},
  };
  auto entries = corner_entries({1, 0, 0, 0, 0, 0, 0, 0});
  auto g = small_grid({2, 2}, entries);
  // Moves the sun to another number, so light 1 is judged as a regular light by its reach.
  g.light_index = 9;
  const auto grid = testkit::light_grid_of(g);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lights are looked up by number, so an empty record fills place 0 and the case's light lands
    // at 1.
    const std::array<lightgrid::PrimaryLight, 2> lights{lightgrid::PrimaryLight{}, c.light};
    const auto s = lightgrid::sample(grid, at(0.5f, 0, 0), 0, false, {.lights = lights});
    EXPECT_EQ(s.primary_light, 1);
    EXPECT_EQ(s.visibility, c.visibility);
  }
}

// Each array follows the order (col, z), (col, z + 1), (col + 1, z), (col + 1, z + 1). A cell one
// step outside can still touch the grid with its upper or next-column corners; two steps outside
// it touches nothing. Only the case two cells below clears not_below: a miss above or to the side
// leaves it at 1.
TEST(LightGridRows, BelowBeforeAndBesideTheRow) {
  const auto grid = testkit::light_grid_of(small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2})));
  struct Case {
    const char* name;
    lightgrid::Cell cell;
    std::array<std::uint32_t, 4> valid;
    std::uint32_t not_below;
  };
  const Case cases[] = {
      {"inside", {kX0, kY0, kZ0}, {1, 1, 1, 1}, 1},
      {"one cell below: only the upper corners", {kX0, kY0, kZ0 - 1}, {0, 1, 0, 1}, 1},
      {"two cells below", {kX0, kY0, kZ0 - 2}, {0, 0, 0, 0}, 0},
      {"the column before the first", {kX0, kY0 - 1, kZ0}, {0, 0, 1, 1}, 1},
      {"two columns before", {kX0, kY0 - 2, kZ0}, {0, 0, 0, 0}, 1},
      {"the last column", {kX0, kY0 + 1, kZ0}, {1, 1, 0, 0}, 1},
      {"the top sample", {kX0, kY0, kZ0 + 1}, {1, 0, 1, 0}, 1},
      {"above", {kX0, kY0, kZ0 + 2}, {0, 0, 0, 0}, 1},
      {"a row past the grid", {kX0 + 2, kY0, kZ0}, {0, 0, 0, 0}, 1},
      {"a row before the grid", {kX0 - 1, kY0, kZ0}, {0, 0, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Passed by reference and lowered to 0 by a lookup below the samples, so it has to start at 1
    // again for each case.
    std::uint32_t not_below = 1;
    const auto corners = lightgrid::lookup_row(grid, c.cell, not_below);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(corners[k].valid, c.valid[k]) << k;
    EXPECT_EQ(not_below, c.not_below);
  }
  std::uint32_t not_below = 1;
  const auto before = lightgrid::lookup_row(grid, {kX0, kY0 - 1, kZ0}, not_below);
  // From the column before the first, the second pair of corners falls on the row's first column,
  // so they must get that column's entries 0 and 1.
  EXPECT_EQ(before[2].entry, 0u);
  EXPECT_EQ(before[3].entry, 1u);
}

// Entry numbers run on through the row: the one-column run holds 10, 11 and 12 at z + 1 to z + 3,
// and the last run holds 13 and 14, then 15 and 16, at z and z + 1. The empty run takes up two
// columns but no entries, so a lookup must skip its columns without moving the entry number.
TEST(LightGridRows, RunsEmptyRunsAndTheirZOffsets) {
  // One row: an empty run of two columns, a run of one column of three samples from z + 1, then a run of two
  // columns of two samples from z; the entries are numbered from 10.
  struct Case {
    const char* name;
    // The low byte is the same 3 in both forms; 0x103 changes only the width of the z offsets, so
    // the result must match the case with 3.
    std::uint16_t z_count;  // 0x100 and above: two-byte z offsets
    std::int32_t column;    // from the row's first
    std::int32_t dz;
    std::array<std::uint32_t, 4> valid;
    std::array<std::uint32_t, 4> entries;
    // An empty run, or a z below the run's own offset, clears this even when other corners are
    // valid.
    std::uint32_t not_below;
  };
  const Case cases[] = {
      {"in the empty run", 3, 0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {"the empty run's last column reaches into the next run", 3, 1, 1, {0, 0, 1, 1}, {0, 0, 10, 11}, 0},
      {"the run with a z offset", 3, 2, 1, {1, 1, 1, 0}, {10, 11, 14, 0}, 1},
      {"below its z offset", 3, 2, 0, {0, 1, 1, 1}, {0, 10, 13, 14}, 0},
      {"the last run", 3, 3, 0, {1, 1, 1, 1}, {13, 14, 15, 16}, 1},
      {"the row's last column", 3, 4, 0, {1, 1, 0, 0}, {15, 16, 0, 0}, 1},
      {"two-byte z offsets", 0x103, 2, 1, {1, 1, 1, 0}, {10, 11, 14, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::GfxWorldZone::Grid g{.row_axis = 0, .col_axis = 1};
    g.mins = {kX0, kY0, kZ0};
    g.maxs = {kX0, static_cast<std::uint16_t>(kY0 + 4), static_cast<std::uint16_t>(kZ0 + 3)};
    testkit::set_grid_rows(g, {GridRow{.first_column = kY0, .column_count = 5, .first_z = kZ0, .z_count = c.z_count, .first_entry = 10,
                                       .runs = {{.columns = 2, .samples = 0}, {.columns = 1, .samples = 3, .z_offset = 1}, {.columns = 2, .samples = 2}}}});
    // Twenty entries cover the highest number used, 16, so no corner is refused for lying past the
    // entries.
    for (int e = 0; e < 20; ++e) testkit::add_grid_entry(g, {.light = 2});
    const auto grid = testkit::light_grid_of(g);
    std::uint32_t not_below = 1;
    const auto corners = lightgrid::lookup_row(grid, {kX0, kY0 + c.column, kZ0 + c.dz}, not_below);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(corners[k].valid, c.valid[k]) << k;
      // The entry number of an invalid corner is left open, so it is compared for valid ones only.
      if (c.valid[k]) {
        EXPECT_EQ(corners[k].entry, c.entries[k]) << k;
      }
    }
    EXPECT_EQ(not_below, c.not_below);
  }
}

TEST(LightGridRows, DamagedRowsGiveNoCorners) {
  const auto base = small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2}));
  struct Case {
    const char* name;
    std::function<void(testkit::GfxWorldZone::Grid&)> damage;
    // 1 stands for the fallback record, used when neither row gives a corner. 4 means that only
    // the first row was damaged and the second still gives its four corners, each with its own
    // colour.
    std::uint32_t slots;  // the second row's corners may still count
  };
  const Case cases[] = {
      {"a row axis of 3", [](auto& g) { g.row_axis = 3; }, 1},
      {"a column axis of 7", [](auto& g) { g.col_axis = 7; }, 1},
      {"a row without data", [](auto& g) { g.row_starts[0] = 0xFFFF; }, 4},
      {"no row starts", [](auto& g) { g.row_starts.clear(); }, 1},
      {"a header past the data", [](auto& g) { g.row_starts[0] = 0x4000; }, 4},
      {"the data cut inside the header", [](auto& g) { g.raw_row_data.resize(11); }, 1},
      {"the entries cut short", [](auto& g) { g.entries.clear(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so one kind of damage does not carry over into the next.
    auto g = base;
    c.damage(g);
    auto grid = testkit::light_grid_of(g);
    // The count claims eight entries even when the list is empty, so the lookup has to be bounded
    // by the data itself and not by this number.
    grid.entry_count = 8;  // as the header said
    const auto corners = lightgrid::find_corners(grid, at(0.25f, 0.25f, 0.25f), nullptr);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(corners.corners[k].valid, 0u) << k;
    const auto s = lightgrid::sample(grid, at(0.25f, 0.25f, 0.25f), 0, false, {});
    EXPECT_EQ(s.count, c.slots);
  }
  // A run cut short reads zeros past the data: its samples byte reads 0, an empty run.
  auto g = base;
  // The cut leaves the row's header whole, unlike the cut to 11 bytes, and ends inside the runs.
  // The single row start keeps the lookup on that row.
  g.raw_row_data.resize(13);
  g.row_starts = {0};
  std::uint32_t not_below = 1;
  const auto corners = lightgrid::lookup_row(testkit::light_grid_of(g), {kX0, kY0, kZ0}, not_below);
  for (const auto& corner : corners) EXPECT_EQ(corner.valid, 0u);
}

// A z of -200 is about three cells below the grid and an x of -500 about sixteen rows before it,
// so no corner is valid and not_below tells the two apart. Record 1 needs at least two records;
// with one or none the answer is record 0 and no light. A fallback still returns count 1 and
// weight 256, so callers can blend it like any other sample.
TEST(LightGridSample, Fallbacks) {
  struct Case {
    const char* name;
    Vec3 point;
    bool below_fallback_last;
    std::uint32_t colors;
    std::uint16_t color;
    std::uint8_t light;
  };
  const Case cases[] = {
      {"below the grid: record 0 and the sun", {8, 8, -200}, false, 4, 0, 1},
      {"below, the last record asked for", {8, 8, -200}, true, 4, 3, 0},
      {"beside the grid: record 1 and the sun", {-500, 8, 8}, false, 4, 1, 1},
      {"beside, the last record not asked for", {-500, 8, 8}, true, 4, 1, 1},
      {"one record, beside the grid", {-500, 8, 8}, false, 1, 0, 0},
      {"no record at all", {-500, 8, 8}, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto grid = testkit::light_grid_of(small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2}), c.colors));
    const auto s = lightgrid::sample(grid, c.point, 0, c.below_fallback_last, {});
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.weights[0], 256);
    EXPECT_EQ(s.color_indices[0], c.color);
    EXPECT_EQ(s.primary_light, c.light);
    EXPECT_EQ(s.visibility, 255);
  }
}

// Converting such floats to an integer is undefined in C++, so they may not reach a plain cast.
// Which records come back is left open; the count and the sum are what a blend relies on.
TEST(LightGridSample, APointThatIsNotANumberStillSumsTo256) {
  const auto grid = testkit::light_grid_of(small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2})));
  for (const Vec3& point : {Vec3{NAN, 0, 0}, Vec3{NAN, NAN, NAN}, Vec3{INFINITY, -INFINITY, 1e30f}}) {
    const auto s = lightgrid::sample(grid, point, 0, false, {});
    // The count is asserted before the loop because one above 8 would read past the weights array.
    ASSERT_GE(s.count, 1u);
    ASSERT_LE(s.count, 8u);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < s.count; ++i) sum += s.weights[i];
    EXPECT_EQ(sum, 256u);
  }
}

// The products are summed first and divided by 256 once. Two halves of 255 give 65280 / 256 = 255,
// while rounding each half down would give 127 + 127 = 254. 100 and 201 give 150.5, cut to 150. A
// missing record keeps its weight, so the other is darkened to 50 and not scaled up.
TEST(LightGridBlend, RoundsOnceAndReadsMissingRecordsAsZeros) {
  auto g = small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2}), 0);
  testkit::add_grid_colors(g, {100, 0, 255});
  testkit::add_grid_colors(g, {201, 255, 255});
  const auto grid = testkit::light_grid_of(g);
  struct Case {
    const char* name;
    lightgrid::LightGridSample sample;
    std::array<std::uint8_t, 3> first_triple;
  };
  const Case cases[] = {
      {"none", {.count = 0}, {0, 0, 0}},
      {"one", {.color_indices = {1}, .weights = {256}, .count = 1}, {201, 255, 255}},
      {"one past the records", {.color_indices = {7}, .weights = {256}, .count = 1}, {0, 0, 0}},
      {"halves", {.color_indices = {0, 1}, .weights = {128, 128}, .count = 2}, {150, 127, 255}},
      {"a missing record weighs as black", {.color_indices = {0, 9}, .weights = {128, 128}, .count = 2}, {50, 0, 127}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blended = lightgrid::blend_colors(grid, c.sample);
    EXPECT_EQ(blended[0], c.first_triple[0]);
    EXPECT_EQ(blended[1], c.first_triple[1]);
    EXPECT_EQ(blended[2], c.first_triple[2]);
    // Byte 165 is the first channel of the last triple, 3 × 55, so the blend must run to the
    // record's end.
    EXPECT_EQ(blended[165], c.first_triple[0]);
  }
}

// Sets the count alone, with no model entries or draws, so the atlas must be sized by the count
// and not by those lists.
assets::zone::GfxWorld world_with_statics(std::uint32_t count) {
  assets::zone::GfxWorld world;
  world.static_vis.static_model_count = count;
  return world;
}

// A row of 256 texels holds 64 blocks, and each row of blocks is 4 texels high, so a layer needs
// entries / 64 × 4 = entries / 16 rows. Four layers of 256 × 4 bytes a row make 256 bytes an
// entry: 64 entries take 16384. The sum is rounded up to a power of two: 100 + 1024 = 1124 becomes
// 2048.
TEST(ModelLighting, Capacity) {
  struct Case {
    std::uint32_t statics, reserve;
    std::uint32_t entries;
  };
  const Case cases[] = {{0, 0, 64}, {1, 0, 64}, {0, 1, 64}, {65, 0, 128}, {0, 1024, 1024}, {100, 1024, 2048},
                        {32768, 0, 32768}, {31744, 1024, 32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.statics << " + " << c.reserve);
    const auto atlas = lightgrid::build_model_lighting(world_with_statics(c.statics), c.reserve, {});
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->total_entries, c.entries);
    EXPECT_EQ(atlas->rows_per_layer, c.entries / 16);
    EXPECT_EQ(atlas->texels.size(), c.entries * 256u);
    EXPECT_EQ(atlas->entry_lights.size(), c.entries);
    EXPECT_EQ(atlas->static_count, c.statics);
    EXPECT_EQ(atlas->next_entry, c.statics);
  }
  EXPECT_EQ(lightgrid::build_model_lighting(world_with_statics(0), 0, {})->texels.size(), 16384u);
  // 31745 + 1024 is one over the limit. 0xFFFFFFFF + 1024 would wrap to 1023 in 32 bits and seem
  // to fit, so the sum must be guarded against overflow.
  for (const auto& [statics, reserve] : {std::pair{32769u, 0u}, std::pair{31745u, 1024u}, std::pair{0xFFFFFFFFu, 1024u}}) {
    const auto atlas = lightgrid::build_model_lighting(world_with_statics(statics), reserve, {});
    ASSERT_FALSE(atlas);
    EXPECT_EQ(atlas.error(), "too many lighting entries");
  }
}

// A 4 × 4 × 4 block has 64 texels, but only the 56 on its outside have triples of their own; the
// eight inner ones, 21, 22, 25, 26, 37, 38, 41 and 42, borrow corner triples. Numbering skips
// them, so texel 27 takes triple 23 and texel 48 takes triple 40.
TEST(ModelLighting, BlocksFollowTheBlockTable) {
  // Colour record 0: triple m is (m, 100 + m, 200 - m).
  testkit::GfxWorldZone::Grid g = small_grid({2, 2}, corner_entries({1, 1, 1, 1, 1, 1, 1, 1}), 0);
  for (std::uint8_t m = 0; m < 56; ++m) g.colors.insert(g.colors.end(), {m, static_cast<std::uint8_t>(100 + m), static_cast<std::uint8_t>(200 - m)});
  assets::zone::GfxWorld world = world_with_statics(0);
  world.light_grid = testkit::light_grid_of(g);
  auto atlas = lightgrid::build_model_lighting(world, 100, {});
  ASSERT_TRUE(atlas);
  // Entry 65 is the second block in the second row of blocks, at x = 4 and y = 4, so an error in
  // either direction shows. A reserve of 100 gives 128 entries, so it is in range.
  atlas->next_entry = 65;
  const auto handle = lightgrid::alloc_dynamic_entry(*atlas, world.light_grid, at(0, 0, 0), 0, {}, false);
  ASSERT_EQ(handle, 66);
  EXPECT_EQ(atlas->entry_lights[65], 1);
  struct Case {
    std::uint32_t texel, triple;
  };
  // Inner texels repeat corner triples of the first and the last layer.
  const Case cases[] = {{0, 0}, {15, 15}, {16, 16}, {21, 0}, {22, 3}, {25, 12}, {26, 15}, {27, 23},
                        {37, 40}, {38, 43}, {41, 52}, {42, 55}, {47, 39}, {48, 40}, {63, 55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texel);
    const std::size_t offset = lightgrid::texel_offset(*atlas, 65, c.texel);
    const std::uint32_t layer = c.texel / 16, x = 4 + c.texel % 4, y = 4 + (c.texel / 4) % 4;
    EXPECT_EQ(offset, ((layer * atlas->rows_per_layer + y) * 256 + x) * 4);
    const auto m = static_cast<std::uint8_t>(c.triple);
    // The bytes are stored blue, green, red, then visibility, the reverse of the record's colour
    // order.
    EXPECT_EQ(atlas->texels[offset + 0], 200 - m);
    EXPECT_EQ(atlas->texels[offset + 1], 100 + m);
    EXPECT_EQ(atlas->texels[offset + 2], m);
    EXPECT_EQ(atlas->texels[offset + 3], 255);  // lit by the sun everywhere
  }
}

TEST(ModelLighting, StaticEntries) {
  auto g = small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2}));
  g.flag = true;  // the model's own light wins over the grid's
  assets::zone::GfxWorld world = world_with_statics(3);
  world.light_grid = testkit::light_grid_of(g);
  // The six floats are stored as bit patterns, mins then maxs. A word of 0 has the model sampled
  // at the centre of its bounds; any other value used here is a baked colour for the whole block.
  const auto bounds = [](Vec3 mins, Vec3 maxs, std::uint32_t fixed) {
    assets::zone::StaticModelEntry e{.word = fixed};
    for (std::size_t k = 0; k < 3; ++k) {
      e.values[k] = std::bit_cast<std::uint32_t>(mins[k]);
      e.values[k + 3] = std::bit_cast<std::uint32_t>(maxs[k]);
    }
    return e;
  };
  // The second is baked; the third has no lighting record.
  world.static_vis.static_model_entries = {bounds({-8, -8, -8}, {8, 8, 8}, 0), bounds({}, {}, 0x11223344)};
  world.static_vis.static_model_draws.resize(3);
  world.static_vis.static_model_draws[0].primary_light_index = 6;
  world.static_vis.static_model_draws[1].primary_light_index = 7;
  const auto atlas = lightgrid::build_model_lighting(world, 0, {});
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->static_count, 3u);
  EXPECT_EQ(atlas->entry_lights[0], 6);
  EXPECT_EQ(atlas->entry_lights[1], 7);
  EXPECT_EQ(atlas->entry_lights[2], 0);
  for (std::uint32_t t = 0; t < 64; ++t) {
    const std::size_t sampled = lightgrid::texel_offset(*atlas, 0, t);
    EXPECT_EQ(atlas->texels[sampled + 2], 1);  // colour record 0 at the centre's corner
    const std::size_t baked = lightgrid::texel_offset(*atlas, 1, t);
    // The baked word is written low byte first, so 0x11223344 puts 0x44 in the first byte and 0x11
    // in the last.
    EXPECT_EQ(atlas->texels[baked + 0], 0x44);
    EXPECT_EQ(atlas->texels[baked + 3], 0x11);
    // A model without a lighting record keeps a zeroed block, visibility included, and light 0.
    EXPECT_EQ(atlas->texels[lightgrid::texel_offset(*atlas, 2, t) + 3], 0);
  }
}

// 62 static models leave entries 62 and 63 free, whose 1-based handles are 63 and 64. A full atlas
// must refuse without writing a texel or moving next_entry; after the reset, entry 62 is handed
// out again.
TEST(ModelLighting, DynamicEntriesRunOutAndStartAgain) {
  assets::zone::GfxWorld world = world_with_statics(62);
  world.light_grid = testkit::light_grid_of(small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2})));
  auto atlas = lightgrid::build_model_lighting(world, 2, {});
  ASSERT_TRUE(atlas);
  ASSERT_EQ(atlas->total_entries, 64u);
  EXPECT_EQ(lightgrid::alloc_dynamic_entry(*atlas, world.light_grid, at(0, 0, 0), 0, {}, false), 63);
  EXPECT_EQ(lightgrid::alloc_dynamic_entry(*atlas, world.light_grid, at(0, 0, 0), 0, {}, false), 64);
  const auto full = *atlas;
  EXPECT_EQ(lightgrid::alloc_dynamic_entry(*atlas, world.light_grid, at(0, 0, 0), 0, {}, false), std::nullopt);
  EXPECT_EQ(atlas->texels, full.texels);
  EXPECT_EQ(atlas->next_entry, 64u);
  lightgrid::reset_dynamic_entries(*atlas);
  EXPECT_EQ(lightgrid::alloc_dynamic_entry(*atlas, world.light_grid, at(0, 0, 0), 0, {}, false), 63);
}

// A flat record of value v sums to 56v, and the shift leaves 7v. 9363 / 65536 is a little over
// 1/7, so rounding down gives back v: 448 × 9363 >> 16 = 64. Full visibility with a sun of 1 adds
// 127.5, and 191.5 is cut to 191. A sum that is not a number must end as 0.
TEST(LightColor, ChannelsFromTheBlendAndTheSun) {
  struct Case {
    std::array<std::uint8_t, 3> rgb;
    Vec3 sun;
    std::uint8_t visibility;
    std::array<std::uint32_t, 3> channels;
  };
  const Case cases[] = {
      {{64, 128, 255}, {0, 0, 0}, 255, {64, 128, 255}},
      {{64, 128, 255}, {1, 0.5f, 2}, 255, {191, 191, 255}},
      {{64, 128, 255}, {1, 1, 1}, 2, {65, 129, 255}},
      {{0, 0, 0}, {-1, 0, NAN}, 255, {0, 0, 0}},
      {{7, 8, 9}, {0, 0, 0}, 0, {7, 8, 9}},
  };
  for (const auto& c : cases) {
    lightgrid::LightGridColors record{};
    for (std::size_t m = 0; m < 56; ++m) std::copy(c.rgb.begin(), c.rgb.end(), record.begin() + 3 * m);
    for (std::uint32_t ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(lightgrid::channel_value(record, ch, c.sun, c.visibility), c.channels[ch]) << ch;
    }
  }
}

// One byte of 255 averages 255 / 56 = 4.55, cut to 4 before the addend comes in. The addend is cut
// only after the sum: 100 + 0.5 × 3 = 101.5 gives 101.
TEST(LightColor, AverageChannelRoundsDownThenAddsAndTruncates) {
  struct Case {
    const char* name;
    std::uint8_t first, rest;  // the channel's first byte and its other 55
    Vec3 addend;
    float scale;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"a flat record", 100, 100, {0, 0, 0}, 1, 100},
      {"the average rounds down", 255, 0, {0, 0, 0}, 1, 4},
      {"55 of 56 is still 0", 0, 1, {0, 0, 0}, 1, 0},
      {"the addend is scaled, then truncated", 100, 100, {0.5f, 0, 0}, 3, 101},
      {"held to 255", 255, 255, {10, 0, 0}, 1, 255},
      {"held to 0", 3, 3, {-10, 0, 0}, 1, 0},
      {"not a number gives 0", 3, 3, {1, 0, 0}, NAN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lightgrid::LightGridColors record{};
    record.fill(77);  // the other channels
    for (std::size_t m = 0; m < 56; ++m) record[3 * m] = m == 0 ? c.first : c.rest;
    EXPECT_EQ(lightgrid::average_channel(record, 0, c.addend, c.scale), c.value);
    EXPECT_EQ(lightgrid::average_channel(record, 1, {}, 0), 77u);
  }
}

TEST(LightColor, AtAPointWithTheWorldsSun) {
  assets::zone::GfxWorld world;
  world.light_grid = testkit::light_grid_of(small_grid({2, 2}, corner_entries({2, 2, 2, 2, 2, 2, 2, 2})));
  // On corner 0: colour record 0 is (1, 1, 1); lit by light 2, not the sun, so visibility 255 of light 2.
  EXPECT_EQ(lightgrid::light_color_at(world, at(0, 0, 0), {}), 0x010101u);
  // Red becomes 1 + 0.5 × 255 × 0.5 = 64.75, cut to 0x40, and blue 1 + 127.5, cut to 0x80; green
  // has no sun and stays 1. The sun's colour is scaled by the sample's visibility even though the
  // sample names light 2. Without a sun record, as above, nothing is added.
  auto sun = std::make_shared<assets::zone::GfxLight>();
  sun->values[0] = std::bit_cast<std::uint32_t>(0.5f);
  sun->values[2] = std::bit_cast<std::uint32_t>(1.0f);
  world.sun_light_def = sun;
  EXPECT_EQ(lightgrid::light_color_at(world, at(0, 0, 0), {}), 0x800140u);
}

TEST(PrimaryLights, ValuesInTheirRows) {
  assets::zone::WorldLight light;
  light.kind = 3;
  // Each place holds its own index as a float, so a swapped or shifted field shows up as a wrong
  // number. The last three values belong to none of the fields checked.
  for (std::uint32_t i = 0; i < 15; ++i) light.values[i] = std::bit_cast<std::uint32_t>(static_cast<float>(i));
  const auto p = lightgrid::primary_light(light);
  EXPECT_EQ(p.kind, 3);
  EXPECT_EQ(p.color, (Vec3{0, 1, 2}));
  EXPECT_EQ(p.direction, (Vec3{3, 4, 5}));
  EXPECT_EQ(p.origin, (Vec3{6, 7, 8}));
  EXPECT_EQ(p.radius, 9);
  EXPECT_EQ(p.cos_outer, 10);
  EXPECT_EQ(p.cos_widen, 11);
}

}  // namespace
