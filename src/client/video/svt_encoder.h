// The recorder's AV1 encoder: SVT-AV1 behind the `Av1Encoder` interface. rav1e at the recorder's settings
// (speed 10, 8 × 4 tiles, all cores) reaches about 12 frames a second at 1280 × 720 on 8 cores, too slow for a
// 30 fps recording of a busy view; SVT-AV1 at the same settings runs several times faster. Each rav1e setting
// has its SVT-AV1 counterpart in `svt_settings`, except the minimum key-frame interval (SVT-AV1 has none; its
// scene-change key frames are off instead, so key frames come only at the fixed interval) and the rate
// control's quantizer index, which SVT-AV1 takes as a 0–63 quantizer plus an index offset.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "client/video/encoder.h"

namespace video {

// The values the encoder is configured with, in SVT-AV1's own terms.
struct SvtSettings {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int preset = 0;                     // enc_mode: 12 is the fastest for general use
  std::uint32_t look_ahead = 0;       // frames
  int cdef_level = 0;                 // 0: off
  bool low_delay = false;             // no frame reordering
  std::uint32_t qp = 0;               // 0–63, with rate control off (constant quantizer)
  int qindex_offset = 0;              // added to the qp's quantizer index on every frame, key frames too
  int log2_tile_columns = 0;
  int log2_tile_rows = 0;
  std::int32_t intra_period = 0;      // frames between two key frames, less one
  bool scene_change_key_frames = true;
  std::uint32_t fps_numerator = 0;    // time base = denominator / numerator
  std::uint32_t fps_denominator = 0;
  std::uint32_t bit_depth = 0;
  bool limited_range = false;
  int colour_primaries = 0, transfer = 0, matrix = 0;
  std::uint32_t threads = 0;          // logical processors
};
SvtSettings svt_settings(const EncoderSettings& settings);

// SVT-AV1 at the recorder's settings; a configuration it refuses gives the same text as rav1e's refusal.
std::expected<std::unique_ptr<Av1Encoder>, std::string> make_svt_av1_encoder(const EncoderSettings& settings);

}  // namespace video
