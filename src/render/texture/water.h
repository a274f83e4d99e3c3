// Water textures: the animated height field of a water texture slot. The slot's `Water` record holds a
// spectrum of moving waves (amplitudes `h0` and angular frequencies `w_term` on an m × n grid); at each time
// the spectrum is advanced, brought back to heights by a two-dimensional inverse FFT (positive exponent, no
// 1/N) and quantised to bytes around 128, ±3 root-mean-square heights of time 0 at the ends of the range.
// The bytes fill the R8 texture "water height", n wide and m high, written again whenever the time changes.
//
//   auto water = render::create_water_texture(context, record);  // none: the slot goes without one
//   render::update_water_texture(*water, context.queue, scene_seconds);
//
// A record whose shared arrays are shorter than the grid reads its missing cells as zero. Everything runs on
// the rendering thread; an evaluation allocates nothing. Only the client uses this module.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "assets/zone/material.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"

namespace render {

// Grids wider or higher than this are refused. The field is evaluated on the CPU every frame, which no larger
// grid could keep up with, and a damaged record whose arrays are shared with a small one must not size the
// buffers by its grid alone.
inline constexpr std::int32_t kMaxWaterSide = 2048;

// The bit-reversal order and the twiddles of every stage of one transform size.
struct FftPlan {
  std::vector<std::uint32_t> reversed;
  // Stage h (1, 2, 4 … size / 2) keeps its h twiddles from index h − 1.
  std::vector<float> twiddle_re;
  std::vector<float> twiddle_im;
};

struct WaterState {
  std::shared_ptr<const assets::zone::Water> water{};
  std::int32_t m = 0;  // rows
  std::int32_t n = 0;  // columns
  // The record's cells and their mirrored conjugates, m × n each, missing cells zero; column by column.
  std::vector<float> h0_re, h0_im, mirror_re, mirror_im, w_term;
  // Overwritten by every evaluation: the advanced spectrum column by column, its rows transformed; then
  // row-major, transformed in both directions.
  std::vector<float> transposed_re, transposed_im;
  std::vector<float> spectrum_re, spectrum_im;
  std::vector<float> heights;
  // Row-major; 128 everywhere before the first quantisation.
  std::vector<std::uint8_t> height_bytes;
  // Bytes per unit of height, fixed at creation.
  float scale = 1;
  std::optional<float> last_time;
  FftPlan row_plan, column_plan;
};

struct WaterTexture {
  WaterState state{};
  gpuapi::Texture texture{};
  gpuapi::TextureView view{};
};

// None unless m and n are powers of two (at most kMaxWaterSide) and the record kept its h0 cells.
std::optional<WaterState> new_water_state(std::shared_ptr<const assets::zone::Water> water);
std::optional<WaterTexture> create_water_texture(const gpu::GpuContext& context,
                                                 std::shared_ptr<const assets::zone::Water> water);
// Writes the whole texture when the time differs from the last update's (the first update always writes).
void update_water_texture(WaterTexture& water, const gpuapi::Queue& queue, float time);
// Evaluates and quantises into the height bytes, without GPU work; the last update's time stays.
void sample_water(WaterState& state, float time);
// The m × n heights at that time.
std::vector<float> water_heights(WaterState& state, float time);
// The unscaled inverse transform with a positive exponent; the count must be a power of two.
void fft_in_place(std::span<std::complex<float>> values);

}  // namespace render
