/*
 * Checks water height evaluation from a spectrum record up to the texture on the GPU. The tests
 * build a record by hand or with the testkit, pass it to new_water_state, then read floats from
 * water_heights or bytes from height_bytes, which creation already fills and sample_water
 * refreshes for a given time. Expected values come from outside that path: a naive transform, a
 * wave's own height formula, bytes worked out by hand, or a padded twin record. The last two tests
 * add a fastfile round trip and the texture, whose updates depend on the time of the previous one.
 */
#include "render/texture/water.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "testkit/gpu/gpu.h"
#include "testkit/water/water_spectrum.h"
#include "testkit/zone_writer.h"

namespace render {
namespace {

using assets::zone::F32Pair;
using assets::zone::Water;

std::shared_ptr<const Water> record_of(const testkit::WaterSpectrum& spectrum) {
  return std::make_shared<const Water>(spectrum.water());
}

// Both arrays get the same length, which is independent of m × n, so a case can pair a large grid
// with a short array. With h0_cells 0 the pointers are set but the vectors are empty. The values
// don't matter to the caller, which checks acceptance and buffer size alone.
std::shared_ptr<const Water> grid(std::int32_t m, std::int32_t n, std::size_t h0_cells) {
  Water water;
  water.m = m;
  water.n = n;
  water.h0 = std::make_shared<const std::vector<F32Pair>>(h0_cells, F32Pair{0.25f, -0.5f});
  water.w_term = std::make_shared<const std::vector<float>>(h0_cells, 1.0f);
  return std::make_shared<const Water>(std::move(water));
}

TEST(Water, GridsThatArePowersOfTwoAreAccepted) {
  struct Case {
    std::int32_t m, n;
    std::size_t cells;
    bool accepted;
  };
  // Side 1 counts as a power of two, and 48 fails in either position. The negative sides come with
  // 32 cells, so it is the side that gets them refused, not a lack of data. With 4 cells, 2048
  // passes and 4096 fails on either axis, which places the limit on a side between them.
  const Case cases[] = {
      {64, 32, 64 * 32, true},
      {1, 1, 1, true},
      {1, 256, 256, true},
      {48, 32, 48 * 32, false},
      {32, 48, 48 * 32, false},
      {0, 32, 0, false},
      {-1, 32, 32, false},
      {32, -32, 32, false},
      // A record sharing a short array must not size the buffers by its grid alone.
      {2048, 1, 4, true},
      {1, 2048, 4, true},
      {4096, 1, 4, false},
      {1, 4096, 4, false},
      // A record read without its data.
      {4, 4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m << " x " << c.n << ", " << c.cells << " cells");
    const auto state = new_water_state(grid(c.m, c.n, c.cells));
    EXPECT_EQ(state.has_value(), c.accepted);
    // A refused grid has no state to look into. For 2048 × 1 with 4 cells the expected size is
    // 2048: the output follows the grid, not the length of the arrays.
    if (state) {
      EXPECT_EQ(state->height_bytes.size(), static_cast<std::size_t>(c.m) * c.n);
    }
  }
  EXPECT_FALSE(new_water_state(nullptr));
}

// The naive transform of the definition: x[j] = Σ v[k] e^{+2πi jk / N}.
std::vector<std::complex<double>> naive_inverse(const std::vector<std::complex<float>>& values) {
  // Works in double and sums count² terms directly, so its own rounding is far below the tolerance
  // used on the float transform.
  const std::size_t count = values.size();
  std::vector<std::complex<double>> out(count);
  for (std::size_t j = 0; j < count; ++j) {
    for (std::size_t k = 0; k < count; ++k) {
      // Whole turns are dropped before the angle is formed: for count 8, j = 3 and k = 5, 15 % 8 =
      // 7 gives 7/8 of a turn. The angle stays below 2π however large j · k gets, which keeps the
      // sine and cosine precise.
      const double angle = 2 * std::numbers::pi * static_cast<double>(j * k % count) / static_cast<double>(count);
      out[j] += std::complex<double>(values[k]) * std::complex<double>(std::cos(angle), std::sin(angle));
    }
  }
  return out;
}

// The input has no symmetry, so at 8 and 64 values an exponent of the other sign would return the
// outputs in mirrored order and fail. A 1/N factor would make them count times too small.
TEST(Water, TheTransformHasAPositiveExponentAndNoScale) {
  for (const std::size_t count : {1u, 2u, 8u, 64u}) {
    SCOPED_TRACE(count);
    std::vector<std::complex<float>> values(count);
    for (std::size_t k = 0; k < count; ++k) values[k] = {std::sin(0.7f * k + 0.1f), std::cos(1.3f * k) * 0.5f};
    // Must be taken before fft_in_place, which overwrites its input.
    const auto expected = naive_inverse(values);
    fft_in_place(values);
    for (std::size_t j = 0; j < count; ++j) {
      // The allowed error grows with the number of terms summed: 1.6e-4 for 8 values, 1.28e-3 for
      // 64.
      EXPECT_NEAR(values[j].real(), expected[j].real(), 2e-5 * count) << j;
      EXPECT_NEAR(values[j].imag(), expected[j].imag(), 2e-5 * count) << j;
    }
  }
  // One value changes nothing.
  std::vector<std::complex<float>> one{{0.25f, -3.0f}};
  fft_in_place(one);
  // The sum has a single term with e^0 = 1, so the result is compared exactly.
  EXPECT_EQ(one[0], std::complex<float>(0.25f, -3.0f));
}

TEST(Water, RowsAreTransformedAcrossTheColumnsThenColumnsAcrossTheRows) {
  // At time 0 each cell is h0[k] + conj(h0[k′]) exactly, so the grid can be rebuilt by hand: 32-point
  // transforms along each row of a 64 × 32 grid, then 64-point ones down each column.
  const std::int32_t m = 64, n = 32;
  std::vector<F32Pair> cells(static_cast<std::size_t>(m) * n);
  for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = {std::sin(0.37f * k), std::cos(0.11f * k * k) * 0.25f};
  Water water;
  water.m = m;
  water.n = n;
  water.h0 = std::make_shared<const std::vector<F32Pair>>(cells);
  // Any finite w_term would do: at time 0 it is multiplied by 0 and turns no phase.
  water.w_term = std::make_shared<const std::vector<float>>(cells.size(), 3.0f);
  auto state = new_water_state(std::make_shared<const Water>(water));
  ASSERT_TRUE(state);
  // A row holds n cells, so the row plan has 32 entries, and a column holds m, so the column plan
  // has 64. The sides differ, so swapped plans would show here.
  EXPECT_EQ(state->row_plan.reversed.size(), 32u);
  EXPECT_EQ(state->column_plan.reversed.size(), 64u);

  std::vector<std::complex<float>> spectrum(cells.size());
  for (std::int32_t r = 0; r < m; ++r) {
    for (std::int32_t c = 0; c < n; ++c) {
      const F32Pair a = cells[r * n + c];
      // k′ is the cell with both frequencies negated, modulo the grid: (1, 2) pairs with (63, 30).
      // The remainder keeps row 0 and column 0 on themselves, (64 − 0) % 64 = 0; without it the
      // index would leave the row or the array.
      const F32Pair b = cells[((m - r) % m) * n + (n - c) % n];
      // Subtracting the second part is the conjugation. A cell that is its own mirror, such as (0,
      // 0), gets an imaginary part of exactly 0.
      spectrum[r * n + c] = {a[0] + b[0], a[1] - b[1]};
    }
  }
  // Rows are contiguous and are transformed in place, while a column's cells lie 32 apart and have
  // to be copied out and back. Columns first would be the same sum in theory but could round
  // differently, and the comparison below is exact.
  for (std::int32_t r = 0; r < m; ++r) fft_in_place(std::span(spectrum).subspan(r * n, n));
  for (std::int32_t c = 0; c < n; ++c) {
    std::vector<std::complex<float>> column(m);
    for (std::int32_t r = 0; r < m; ++r) column[r] = spectrum[r * n + c];
    fft_in_place(column);
    for (std::int32_t r = 0; r < m; ++r) spectrum[r * n + c] = column[r];
  }
  const std::vector<float> heights = water_heights(*state, 0.0f);
  for (std::int32_t r = 0; r < m; ++r) {
    for (std::int32_t c = 0; c < n; ++c) {
      // Negating the cells where r + c is odd equals moving both frequencies by half a side:
      // e^{πi(r + c)} is −1 at (0, 1) and 1 at (1, 1). Only the real part is a height.
      const float expected = (r + c) % 2 != 0 ? -spectrum[r * n + c].real() : spectrum[r * n + c].real();
      ASSERT_EQ(heights[r * n + c], expected) << r << ", " << c;
    }
  }
}

// Unlike the rebuild at time 0, this covers how the spectrum moves: spectrum.height gives the
// wave's value at each cell and time, and the evaluated grid has to follow it.
TEST(Water, OneWaveIsItsCosine) {
  struct Case {
    const char* what;
    std::int32_t m, n;
    testkit::WaterWave wave;
  };
  // In 16 rows the frequencies −8 and 8 are the same modulo 16, so that wave and its mirror fall
  // on one cell. The other cases take a negative column frequency, a negative angular frequency, a
  // constant level and a grid with a single row.
  const Case cases[] = {
      {"a travelling wave", 16, 32, {.row_frequency = 3, .column_frequency = -5, .amplitude = 0.75f, .phase = 0.4f, .angular_frequency = 2.5f}},
      {"along the rows only", 8, 8, {.row_frequency = 0, .column_frequency = 1, .amplitude = 1.5f, .phase = -1.0f, .angular_frequency = -0.5f}},
      {"the highest row frequency, its own mirror", 16, 8, {.row_frequency = -8, .column_frequency = 0, .amplitude = 0.5f, .phase = 0.3f, .angular_frequency = 1.0f}},
      {"a still level", 4, 4, {.row_frequency = 0, .column_frequency = 0, .amplitude = 2.0f, .phase = 0.0f, .angular_frequency = 0.0f}},
      {"one row", 1, 64, {.row_frequency = 0, .column_frequency = 7, .amplitude = 0.25f, .phase = 2.0f, .angular_frequency = 4.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto spectrum = testkit::water_of_waves(c.m, c.n, std::span(&c.wave, 1));
    auto state = new_water_state(record_of(spectrum));
    ASSERT_TRUE(state);
    for (const float t : {0.0f, 0.7f, 3.25f}) {
      const std::vector<float> heights = water_heights(*state, t);
      for (std::int32_t r = 0; r < c.m; ++r) {
        for (std::int32_t col = 0; col < c.n; ++col) {
          // The tolerance is absolute, for amplitudes up to 2. ASSERT stops at the first wrong
          // cell, where a 16 × 32 grid could otherwise report 512 failures for one time.
          ASSERT_NEAR(heights[r * c.n + col], spectrum.height(r, col, t), 1e-5) << "t " << t << " at " << r << ", " << col;
        }
      }
    }
  }
}

TEST(Water, QuantisesThreeRootMeanSquaresToTheEndsOfTheByteRange) {
  // 32 cells: +3, −3, fourteen of ±1 and sixteen zeros have a root mean square of exactly 1.
  std::vector<float> heights(32, 0.0f);
  // The squares add up to 9 + 9 + 14 = 32 over 32 cells, hence the mean of 1. Changing one value
  // here changes the scale and so each byte expected below.
  heights[0] = 3;
  heights[9] = -3;
  // Fills cells 12 to 25, clear of cells 0 and 9. Even steps are +1 and odd ones −1, so cell 12 is
  // +1 and cell 13 is −1.
  for (int i = 0; i < 14; ++i) heights[12 + i] = i % 2 == 0 ? 1.0f : -1.0f;
  const auto spectrum = testkit::water_of_heights(4, 8, heights);
  auto state = new_water_state(record_of(spectrum));
  ASSERT_TRUE(state);
  EXPECT_NEAR(state->scale, 127.5f / 3.0f, 1e-3f);
  // Read straight after creation, with no sample_water call. +3 gives 128 + 127.5 = 255.5, cut to
  // 255, and −3 gives 0.5, cut to 0. All four sums checked end in .5, so the small error allowed
  // in the scale can't move a byte.
  EXPECT_EQ(state->height_bytes[0], 255);
  EXPECT_EQ(state->height_bytes[9], 0);
  EXPECT_EQ(state->height_bytes[12], 170);  // 128 + 42.5, truncated
  EXPECT_EQ(state->height_bytes[13], 85);   // 128 − 42.5, truncated
}

// With a root mean square of 0 there is nothing to divide by, and the scale is 0 instead of
// infinite. Each byte is then 0 · 0 + 128, at creation's time as at any later one.
TEST(Water, ASpectrumOfZerosIsLevelAt128) {
  Water zeros;
  zeros.m = 8;
  zeros.n = 16;
  zeros.h0 = std::make_shared<const std::vector<F32Pair>>(8 * 16, F32Pair{0, 0});
  zeros.w_term = std::make_shared<const std::vector<float>>(8 * 16, 2.0f);
  auto level = new_water_state(std::make_shared<const Water>(zeros));
  ASSERT_TRUE(level);
  EXPECT_EQ(level->scale, 0.0f);
  sample_water(*level, 5.0f);
  EXPECT_EQ(level->height_bytes, std::vector<std::uint8_t>(8 * 16, 128));
}

TEST(Water, HeightsThatAreNotNumbersWriteZero) {
  Water water;
  water.m = 4;
  water.n = 4;
  std::vector<F32Pair> cells(16, F32Pair{0.5f, 0.0f});
  // One bad cell is enough to spoil all 16 heights, because each output of the transform sums over
  // the cells. The scale of 0 doesn't hide it: NaN times 0 is still NaN, and it is written as 0,
  // not as the level 128.
  cells[5] = {std::nanf(""), 0.0f};
  water.h0 = std::make_shared<const std::vector<F32Pair>>(cells);
  water.w_term = std::make_shared<const std::vector<float>>(16, 1.0f);
  auto state = new_water_state(std::make_shared<const Water>(water));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->scale, 0.0f) << "a mean that is not a number is no mean above 0";
  sample_water(*state, 1.0f);
  EXPECT_EQ(state->height_bytes, std::vector<std::uint8_t>(16, 0));
}

TEST(Water, MissingCellsOfASharedArrayReadAsZero) {
  // An 8 × 8 grid whose h0 (shared with a smaller record) holds only 5 cells and whose w_term holds 3:
  // it evaluates as the full grid with zeros past them, reading nothing beyond either array.
  const std::vector<F32Pair> few{{0.5f, 0.25f}, {-0.25f, 0.0f}, {0.0f, 1.0f}, {0.75f, -0.5f}, {0.1f, 0.2f}};
  Water shared;
  shared.m = 8;
  shared.n = 8;
  shared.h0 = std::make_shared<const std::vector<F32Pair>>(few);
  shared.w_term = std::make_shared<const std::vector<float>>(std::vector<float>{1.0f, 2.0f, 3.0f});
  // Copied for m and n; both array pointers are replaced below, so the short record keeps its own
  // arrays.
  Water full = shared;
  std::vector<F32Pair> padded(64, F32Pair{0, 0});
  std::copy(few.begin(), few.end(), padded.begin());
  // Cells 3 and 4 have an h0 but no w_term in the short record, so the padded twin gives them a
  // w_term of 0.
  std::vector<float> w(64, 0.0f);
  w[0] = 1, w[1] = 2, w[2] = 3;
  full.h0 = std::make_shared<const std::vector<F32Pair>>(padded);
  full.w_term = std::make_shared<const std::vector<float>>(w);
  auto short_state = new_water_state(std::make_shared<const Water>(shared));
  auto full_state = new_water_state(std::make_shared<const Water>(full));
  ASSERT_TRUE(short_state && full_state);
  EXPECT_EQ(short_state->scale, full_state->scale);
  // Compared at 1.5 because w_term has no influence at time 0. Equality is exact: a missing cell
  // and a stored zero must go through the same arithmetic.
  EXPECT_EQ(water_heights(*short_state, 1.5f), water_heights(*full_state, 1.5f));
}

class Filter final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return false; }
};

TEST(Water, AFastfileGivesBackTheSpectrumItWasWrittenWith) {
  // Two water slots; the second's 4 × 4 grid names the first's 2 × 2 h0 by address.
  const testkit::WaterWave wave{.row_frequency = 1, .column_frequency = 0, .amplitude = 0.5f, .angular_frequency = 1.0f};
  const auto small = testkit::water_of_waves(2, 2, std::span(&wave, 1));
  const auto large = testkit::water_of_waves(4, 4, std::span(&wave, 1));
  testkit::ZoneWriter::Place h0_place;
  auto first = small.zone_water();
  // The writer records through this pointer where the h0 array lands, so h0_place must outlive the
  // writing.
  first.h0_where = &h0_place;
  auto second = large.zone_water();
  // A word other than inline writes no array: the layout is the same with a null word as with the address,
  // so a first writing finds where the first slot's h0 goes.
  second.h0_word = testkit::ZoneWriter::kNull;
  // Captures by reference and starts a new writer on each call, so a second call picks up the
  // changed h0 word. The first slot has to precede the second, whose address refers back to an
  // array already written.
  const auto body = [&] {
    testkit::ZoneWriter::Material material{.name = "water"};
    using WaterRef = testkit::ZoneWriter::Ref<testkit::ZoneWriter::Water>;
    material.textures.push_back({.name_hash = 1, .semantic = 11, .water = WaterRef::of(first)});
    material.textures.push_back({.name_hash = 2, .semantic = 11, .water = WaterRef::of(second)});
    testkit::ZoneWriter zw;
    zw.begin({}, {testkit::ZoneWriter::kMaterial});
    zw.material(material);
    return zw.body();
  };
  // The returned bytes are dropped; this call is made to fill h0_place, which the next line reads.
  body();
  second.h0_word = h0_place.word();
  const auto written = body();

  auto zone = assets::zone::load_fastfile(std::make_unique<assets::zone::MemorySource>(testkit::make_fastfile(written)));
  ASSERT_TRUE(zone) << zone.error().text();
  std::shared_ptr<const assets::zone::Material> read;
  // The zone is moved into the decoder and must not be used afterwards. The record outlives the
  // callback through the shared pointer in `read`.
  const auto summary = assets::zone::decode_assets(std::move(*zone), Filter(), [&](assets::zone::ZoneAsset asset) {
    read = asset.get<assets::zone::Material>();
  });
  ASSERT_TRUE(summary) << summary.error().text();
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->textures->size(), 2u);
  const auto read_small = (*read->textures)[0].water();
  const auto read_large = (*read->textures)[1].water();
  ASSERT_TRUE(read_small && read_large);
  EXPECT_EQ(*read_small->h0, (std::vector<F32Pair>(small.h0.begin(), small.h0.end())));
  EXPECT_EQ(*read_small->w_term, small.w_term);
  // Compares the pointers, not the contents, so an equal but separate copy of the array would
  // fail.
  EXPECT_EQ(read_large->h0, read_small->h0) << "the second record shares the first's h0";
  EXPECT_EQ(*read_large->w_term, large.w_term);

  // The in-memory record of the same spectrum evaluates to the same heights.
  auto from_zone = new_water_state(read_small);
  auto from_memory = new_water_state(record_of(small));
  ASSERT_TRUE(from_zone && from_memory);
  // Away from time 0 the w_term read from the file takes part too.
  EXPECT_EQ(water_heights(*from_zone, 0.5f), water_heights(*from_memory, 0.5f));
  // The large one has 16 cells and an h0 of 4: it updates without reading past them.
  auto shared = new_water_state(read_large);
  ASSERT_TRUE(shared);
  sample_water(*shared, 2.0f);
  EXPECT_EQ(shared->height_bytes.size(), 16u);
}

class WaterTextures : public testkit::gpu::GpuTest {};

TEST_F(WaterTextures, AreNWideAndMHighAndWrittenWhenTheTimeChanges) {
  const testkit::WaterWave wave{.row_frequency = 5, .column_frequency = 3, .amplitude = 1.0f, .angular_frequency = 2.0f};
  auto water = create_water_texture(*context, record_of(testkit::water_of_waves(64, 32, std::span(&wave, 1))));
  ASSERT_TRUE(water);
  // The width is n, the cells of a row, and the height is m, the number of rows.
  EXPECT_EQ(water->texture.width(), 32u);
  EXPECT_EQ(water->texture.height(), 64u);
  EXPECT_EQ(water->texture.format(), gpuapi::TextureFormat::R8Unorm);
  EXPECT_EQ(water->texture.descriptor().label, "water height");
  // The texture is no copy source: its texels are fetched by a draw, the red channel holding the byte.
  const auto texels = [&] {
    const testkit::Image image = testkit::gpu::fetch_texels(context->device, water->texture);
    std::vector<std::uint8_t> red;
    // Four bytes per texel, so every fourth byte is the red one: 2048 texels give 2048 bytes.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) red.push_back(image.rgba[i]);
    return red;
  };
  const auto bytes_of = [](const std::vector<std::uint8_t>& v) { return v; };
  EXPECT_EQ(texels(), bytes_of(water->state.height_bytes)) << "written at creation";

  // Something else in the texture shows whether an update writes.
  const std::vector<std::uint8_t> zeros(32 * 64, 0);
  // Writes to the texture directly, leaving the water object's state and remembered time alone.
  // Zeros still there after an update therefore mean that it skipped the write.
  const auto clear = [&] {
    context->queue.write_texture({.texture = water->texture}, std::as_bytes(std::span(zeros)),
                                 {.offset = 0, .bytes_per_row = 32, .rows_per_image = 64}, {32, 64, 1});
  };
  clear();
  update_water_texture(*water, context->queue, 0.0f);
  EXPECT_EQ(texels(), bytes_of(water->state.height_bytes)) << "the first update writes, even at time 0";
  clear();
  update_water_texture(*water, context->queue, 0.0f);
  EXPECT_EQ(texels(), bytes_of(zeros)) << "the same time writes nothing";
  // A copy, since the next update overwrites height_bytes.
  const auto at_zero = water->state.height_bytes;
  update_water_texture(*water, context->queue, 1.25f);
  EXPECT_NE(water->state.height_bytes, at_zero);
  EXPECT_EQ(texels(), bytes_of(water->state.height_bytes)) << "another time writes the whole texture";
}

}  // namespace
}  // namespace render
