#include "render/texture/water.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "util/check.h"
#include "util/sin_cos.h"
#include "util/sin_cos_wide.h"

namespace render {
namespace {

bool is_power_of_two(std::int32_t value) { return value > 0 && std::has_single_bit(static_cast<std::uint32_t>(value)); }

std::uint32_t reverse_bits(std::uint32_t value, int bits) {
  std::uint32_t out = 0;
  for (int b = 0; b < bits; ++b, value >>= 1) out = (out << 1) | (value & 1);
  return out;
}

// w = cos(π k / h) + i sin(π k / h), the same bits however the transform is run: k / h is exact.
util::FloatSinCos twiddle(std::uint32_t k, std::uint32_t h) {
  return util::sin_cos_to_float(std::numbers::pi * (static_cast<double>(k) / static_cast<double>(h)));
}

FftPlan make_plan(std::uint32_t size) {
  FftPlan plan;
  const int bits = std::countr_zero(size);
  plan.reversed.resize(size);
  for (std::uint32_t i = 0; i < size; ++i) {
    plan.reversed[i] = reverse_bits(i, bits);
  }
  plan.twiddle_re.resize(size > 1 ? size - 1 : 0);
  plan.twiddle_im.resize(plan.twiddle_re.size());
  for (std::uint32_t h = 1; h < size; h *= 2) {
    for (std::uint32_t k = 0; k < h; ++k) {
      const util::FloatSinCos w = twiddle(k, h);
      plan.twiddle_re[h - 1 + k] = w.cos;
      plan.twiddle_im[h - 1 + k] = w.sin;
    }
  }
  return plan;
}

// `count` butterflies: each pair (lo, hi) becomes (lo + w hi, lo − w hi), w its own twiddle.
void butterflies(float* __restrict lo_re, float* __restrict lo_im, float* __restrict hi_re, float* __restrict hi_im,
                 const float* __restrict w_re, const float* __restrict w_im, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const float tr = w_re[k] * hi_re[k] - w_im[k] * hi_im[k];
    const float ti = w_re[k] * hi_im[k] + w_im[k] * hi_re[k];
    hi_re[k] = lo_re[k] - tr;
    hi_im[k] = lo_im[k] - ti;
    lo_re[k] = lo_re[k] + tr;
    lo_im[k] = lo_im[k] + ti;
  }
}

// The same butterflies with one twiddle for all of them.
void butterflies(float* __restrict lo_re, float* __restrict lo_im, float* __restrict hi_re, float* __restrict hi_im,
                 float w_re, float w_im, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const float tr = w_re * hi_re[k] - w_im * hi_im[k];
    const float ti = w_re * hi_im[k] + w_im * hi_re[k];
    hi_re[k] = lo_re[k] - tr;
    hi_im[k] = lo_im[k] - ti;
    lo_re[k] = lo_re[k] + tr;
    lo_im[k] = lo_im[k] + ti;
  }
}

// One transform of `size` values in place. Each stage's butterflies run along memory with their twiddles,
// so that the larger stages go several at a time.
void transform(const FftPlan& plan, float* re, float* im, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t j = plan.reversed[i];
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (std::size_t h = 1; h < size; h *= 2) {
    const float* wr = plan.twiddle_re.data() + (h - 1);
    const float* wi = plan.twiddle_im.data() + (h - 1);
    if (h >= 8) {
      for (std::size_t b = 0; b < size; b += 2 * h) butterflies(re + b, im + b, re + b + h, im + b + h, wr, wi, h);
      continue;
    }
    // Too few for a vector: one butterfly at a time, the same arithmetic.
    for (std::size_t b = 0; b < size; b += 2 * h) {
      for (std::size_t k = 0; k < h; ++k) {
        const std::size_t lo = b + k;
        const std::size_t hi = lo + h;
        const float tr = wr[k] * re[hi] - wi[k] * im[hi];
        const float ti = wr[k] * im[hi] + wi[k] * re[hi];
        re[hi] = re[lo] - tr;
        im[hi] = im[lo] - ti;
        re[lo] = re[lo] + tr;
        im[lo] = im[lo] + ti;
      }
    }
  }
}

// Every column of a rows × columns grid at once: the same arithmetic as one column at a time, done a row
// pair at a time so that the inner loop runs along memory.
void transform_columns(const FftPlan& plan, float* re, float* im, std::size_t rows, std::size_t columns) {
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t j = plan.reversed[i];
    if (i < j) {
      std::swap_ranges(re + i * columns, re + (i + 1) * columns, re + j * columns);
      std::swap_ranges(im + i * columns, im + (i + 1) * columns, im + j * columns);
    }
  }
  for (std::size_t h = 1; h < rows; h *= 2) {
    for (std::size_t b = 0; b < rows; b += 2 * h) {
      for (std::size_t k = 0; k < h; ++k) {
        butterflies(re + (b + k) * columns, im + (b + k) * columns, re + (b + k + h) * columns, im + (b + k + h) * columns,
                    plan.twiddle_re[h - 1 + k], plan.twiddle_im[h - 1 + k], columns);
      }
    }
  }
}

// `from` (rows × columns, row-major) into `to` (columns × rows), in tiles that stay in the cache.
void transpose(const float* __restrict from, float* __restrict to, std::size_t rows, std::size_t columns) {
  constexpr std::size_t kTile = 16;
  for (std::size_t r0 = 0; r0 < rows; r0 += kTile) {
    for (std::size_t c0 = 0; c0 < columns; c0 += kTile) {
      const std::size_t r1 = std::min(rows, r0 + kTile);
      const std::size_t c1 = std::min(columns, c0 + kTile);
      for (std::size_t r = r0; r < r1; ++r) {
        for (std::size_t c = c0; c < c1; ++c) to[c * rows + r] = from[r * columns + c];
      }
    }
  }
}

// The heights at time t into state.heights. The spectrum is advanced column by column, so that the row
// transforms run on its transpose as column transforms do, along memory; a transpose then brings it back
// for the column transforms. Every value meets the arithmetic of the row-then-column transform.
void evaluate(WaterState& state, float t) {
  const std::size_t m = static_cast<std::size_t>(state.m);
  const std::size_t n = static_cast<std::size_t>(state.n);
  const std::size_t cells = m * n;
  float* tr = state.transposed_re.data();
  float* ti = state.transposed_im.data();
  const float* ar = state.h0_re.data();
  const float* ai = state.h0_im.data();
  const float* br = state.mirror_re.data();
  const float* bi = state.mirror_im.data();
  const float* w = state.w_term.data();
  // h0[k] (cos θ + i sin θ) + conj(h0[k′]) (cos θ − i sin θ), θ = w_term[k] t.
  const auto advance = [&](std::size_t k, util::FloatSinCos sc) {
    tr[k] = (ar[k] * sc.cos - ai[k] * sc.sin) + (br[k] * sc.cos + bi[k] * sc.sin);
    ti[k] = (ar[k] * sc.sin + ai[k] * sc.cos) + (bi[k] * sc.cos - br[k] * sc.sin);
  };
  std::size_t k = 0;
  for (; k + 8 <= cells; k += 8) {
    const auto sc = util::sin_cos_to_float(w[k] * t, w[k + 1] * t, w[k + 2] * t, w[k + 3] * t, w[k + 4] * t,
                                           w[k + 5] * t, w[k + 6] * t, w[k + 7] * t);
    for (std::size_t i = 0; i < 8; ++i) advance(k + i, sc[i]);
  }
  for (; k < cells; ++k) advance(k, util::sin_cos_to_float(w[k] * t));

  // n rows of m: each column of the transpose is a row of the grid.
  transform_columns(state.row_plan, tr, ti, n, m);
  float* re = state.spectrum_re.data();
  float* im = state.spectrum_im.data();
  transpose(tr, re, n, m);
  transpose(ti, im, n, m);
  transform_columns(state.column_plan, re, im, m, n);

  float* heights = state.heights.data();
  for (std::size_t row = 0; row < m; ++row) {
    const float* in = re + row * n;
    float* out = heights + row * n;
    for (std::size_t column = 0; column < n; ++column) out[column] = (row + column) % 2 != 0 ? -in[column] : in[column];
  }
}

void quantise(WaterState& state) {
  const float scale = state.scale;
  const float* heights = state.heights.data();
  std::uint8_t* bytes = state.height_bytes.data();
  for (std::size_t k = 0; k < state.heights.size(); ++k) {
    // A height that is not a number writes 0, as far below as the byte goes: max(0, NaN) is 0.
    const float v = std::min(255.0f, std::max(0.0f, heights[k] * scale + 128.0f));
    bytes[k] = static_cast<std::uint8_t>(v);
  }
}

void write_bytes(const WaterTexture& water, const gpuapi::Queue& queue) {
  const auto n = static_cast<std::uint32_t>(water.state.n);
  const auto m = static_cast<std::uint32_t>(water.state.m);
  queue.write_texture({.texture = water.texture}, std::as_bytes(std::span(water.state.height_bytes)),
                      {.offset = 0, .bytes_per_row = n, .rows_per_image = m}, {n, m, 1});
}

}  // namespace

void fft_in_place(std::span<std::complex<float>> values) {
  const std::size_t size = values.size();
  ORVIK_CHECK(size > 0 && std::has_single_bit(size) && size <= (std::size_t{1} << 31), "fft_in_place: not a power of two");
  const FftPlan plan = make_plan(static_cast<std::uint32_t>(size));
  std::vector<float> re(size), im(size);
  for (std::size_t i = 0; i < size; ++i) re[i] = values[i].real(), im[i] = values[i].imag();
  transform(plan, re.data(), im.data(), size);
  for (std::size_t i = 0; i < size; ++i) values[i] = {re[i], im[i]};
}

std::optional<WaterState> new_water_state(std::shared_ptr<const assets::zone::Water> water) {
  if (!water) return std::nullopt;
  const std::int32_t m = water->m;
  const std::int32_t n = water->n;
  if (!is_power_of_two(m) || !is_power_of_two(n) || m > kMaxWaterSide || n > kMaxWaterSide) return std::nullopt;
  // A record read without its data has no cells at all.
  if (water->h0->empty()) return std::nullopt;

  WaterState state;
  state.m = m;
  state.n = n;
  const std::size_t cells = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
  for (auto* grid : {&state.h0_re, &state.h0_im, &state.mirror_re, &state.mirror_im, &state.w_term, &state.transposed_re,
                     &state.transposed_im, &state.spectrum_re, &state.spectrum_im, &state.heights}) {
    grid->assign(cells, 0.0f);
  }
  state.height_bytes.assign(cells, 128);
  for (std::int32_t r = 0; r < m; ++r) {
    for (std::int32_t c = 0; c < n; ++c) {
      // Column by column, as the spectrum is advanced.
      const std::size_t k = static_cast<std::size_t>(c) * static_cast<std::size_t>(m) + static_cast<std::size_t>(r);
      if (const auto* cell = water->h0_at(r, c)) state.h0_re[k] = (*cell)[0], state.h0_im[k] = (*cell)[1];
      if (const auto* mirrored = water->h0_at((m - r) % m, (n - c) % n)) {
        state.mirror_re[k] = (*mirrored)[0];
        state.mirror_im[k] = -(*mirrored)[1];
      }
      if (const float* w = water->w_term_at(r, c)) state.w_term[k] = *w;
    }
  }
  state.row_plan = make_plan(static_cast<std::uint32_t>(n));
  state.column_plan = make_plan(static_cast<std::uint32_t>(m));
  state.water = std::move(water);

  evaluate(state, 0.0f);
  float sum = 0.0f;
  for (const float h : state.heights) sum += h * h;
  const float mean = sum / static_cast<float>(cells);
  state.scale = mean > 0.0f ? 127.5f / (3.0f * std::sqrt(mean)) : 0.0f;
  // The heights of time 0 are still those just evaluated.
  quantise(state);
  return state;
}

std::optional<WaterTexture> create_water_texture(const gpu::GpuContext& context,
                                                 std::shared_ptr<const assets::zone::Water> water) {
  auto state = new_water_state(std::move(water));
  if (!state) return std::nullopt;
  auto texture = context.device.create_texture(
      {.label = "water height",
       .size = {static_cast<std::uint32_t>(state->n), static_cast<std::uint32_t>(state->m), 1},
       .format = gpuapi::TextureFormat::R8Unorm,
       .usage = gpuapi::TextureUsage::CopyDst | gpuapi::TextureUsage::TextureBinding});
  if (!texture) return std::nullopt;
  auto view = texture->create_view();
  if (!view) return std::nullopt;
  WaterTexture out{.state = std::move(*state), .texture = std::move(*texture), .view = std::move(*view)};
  write_bytes(out, context.queue);
  return out;
}

void update_water_texture(WaterTexture& water, const gpuapi::Queue& queue, float time) {
  if (water.state.last_time == time) return;
  water.state.last_time = time;
  sample_water(water.state, time);
  write_bytes(water, queue);
}

void sample_water(WaterState& state, float time) {
  evaluate(state, time);
  quantise(state);
}

std::vector<float> water_heights(WaterState& state, float time) {
  evaluate(state, time);
  return state.heights;
}

}  // namespace render
