// Packs key frames into the animation format the skeleton's sampler reads, as the zone writer's animation
// record: bones grouped by how their rotation and translation are stored, frame-number lists where a short
// (at most 255 frames) or long animation keeps them, translations quantized over their range.
//
//   testkit::BoneTrack arm{.name = 2, .rotation = testkit::BoneTrack::Rotation::ZAxis,
//                          .rotation_frames = {0, 10}, .rotations = {{0, 0, 0, 32767}, {0, 0, 23170, 23170}}};
//   zw.xanim(testkit::encode_animation("wave", 11, {arm}));
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/zone_writer.h"

namespace testkit {

// One bone's keys. Rotations are raw 16-bit quaternions (x, y, z, w; 32767 stands for 1): the z-axis kinds
// keep only z and w, the constant kinds only the first key. Frame numbers ascend, one per key.
struct BoneTrack {
  enum class Rotation : std::uint8_t { None, ZAxis, Full, ConstantZAxis, ConstantFull };
  // Absent: listed in no translation group; None: in the no-translation group (it counts toward the
  // translation weight with nothing).
  enum class Translation : std::uint8_t { Absent, Small, Wide, Constant, None };

  std::uint16_t name = 0;  // a script string index
  Rotation rotation = Rotation::None;
  std::vector<std::uint16_t> rotation_frames{};
  std::vector<std::array<std::int16_t, 4>> rotations{};
  Translation translation = Translation::Absent;
  std::vector<std::uint16_t> translation_frames{};
  // Quantized per axis to 8 bits (Small) or 16 bits (Wide) over the keys' range: minimum + value × size.
  std::vector<std::array<float, 3>> translations{};
};

// The animation's parts are the tracks in rotation-group order, stable within a group; its names list gives
// that order, so part p drives the bone named names[p].
ZoneWriter::XAnimParts encode_animation(std::string name, std::uint16_t frames, std::vector<BoneTrack> tracks,
                                        bool looping = false);

// A busy animation for benchmarks: full rotations for most bones, z-axis rotations for every fifth, small
// translations for every seventh, `keys` keys spread over the frames; track b drives the bone names[b].
std::vector<BoneTrack> benchmark_tracks(const std::vector<std::uint16_t>& names, std::uint16_t frames,
                                        std::size_t keys, float phase);

// The translation a quantized key gives back: what the sampler reads for the given track's key.
std::array<float, 3> quantized_translation(const BoneTrack& track, std::size_t key);

}  // namespace testkit
