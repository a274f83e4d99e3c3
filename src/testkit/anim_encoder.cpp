/*
 * Turns bone tracks into the parallel arrays of an animation record. encode_animation sorts the
 * tracks by rotation kind, counts them per group, then writes the rotations and after them the
 * translations. It stores no offsets, only counts and values appended in turn, so the order of the
 * writes is part of the format. Translations are reduced to integers by range_of and quantize, and
 * quantized_translation runs the same two functions to give the value that comes back.
 */
#include "testkit/anim_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "util/check.h"

namespace testkit {
namespace {

using Rotation = BoneTrack::Rotation;
using Translation = BoneTrack::Translation;

// Per axis, the smallest value and the width of one quantization step, not the full extent.
struct Range {
  std::array<float, 3> min{};
  std::array<float, 3> size{};
};

// Needs at least one key, as both ends start from the first. For Small keys from -510 to 0 the
// step is 510 / 255 = 2; an axis that does not change gets step 0.
Range range_of(const BoneTrack& track) {
  const float levels = track.translation == Translation::Small ? 255.0f : 65535.0f;
  Range r;
  for (std::size_t a = 0; a < 3; ++a) {
    float lo = track.translations.front()[a], hi = lo;
    for (const auto& t : track.translations) {
      lo = std::min(lo, t[a]);
      hi = std::max(hi, t[a]);
    }
    r.min[a] = lo;
    r.size[a] = (hi - lo) / levels;
  }
  return r;
}

// Rounds to the nearest step: with min -510 and size 2, a value of 0 gives 255. A flat axis has
// size 0 and takes 0, which avoids the division and decodes to min.
std::uint32_t quantize(float v, float min, float size) {
  return size > 0 ? static_cast<std::uint32_t>(std::lround((v - min) / size)) : 0u;
}

class Packer {
 public:
  // The length is read once, here, so num_frames must be set before a Packer is made.
  Packer(ZoneWriter::XAnimParts& out) : out_(out), long_(out.num_frames > 255) {}

  // The key count less one, then the frame numbers where the sampler's key search reads them.
  void key_list(const std::vector<std::uint16_t>& frames) {
    ORVIK_CHECK(!frames.empty() && frames.size() <= 65536, "an animated track needs 1 to 65536 keys");
    ORVIK_CHECK(std::is_sorted(frames.begin(), frames.end()), "key frame numbers must ascend");
    // Since this is the count less one, 64 keys (63) still go inline below and 65 keys (64) go to
    // the indices.
    const std::uint32_t last = static_cast<std::uint32_t>(frames.size() - 1);
    out_.data_short.push_back(static_cast<std::int16_t>(last));
    if (!long_) {
      for (const auto f : frames) {
        ORVIK_CHECK(f <= 255, "a short animation's frame numbers are bytes");
        out_.data_byte.push_back(static_cast<std::uint8_t>(f));
      }
    } else if (last < 64) {
      for (const auto f : frames) out_.data_short.push_back(static_cast<std::int16_t>(f));
    } else {
      out_.indices.insert(out_.indices.end(), frames.begin(), frames.end());
      // Room for the coarse table that long key lists carry; the sampler passes over it.
      out_.data_short.insert(out_.data_short.end(), ((last - 1) >> 8) + 2, 0);
    }
  }

  void f32(float v) { out_.data_int.push_back(std::bit_cast<std::int32_t>(v)); }

 private:
  ZoneWriter::XAnimParts& out_;
  bool long_;
};

}  // namespace

std::array<float, 3> quantized_translation(const BoneTrack& track, std::size_t key) {
  if (track.translation == Translation::Constant) return track.translations.at(0);
  const Range r = range_of(track);
  std::array<float, 3> v{};
  for (std::size_t a = 0; a < 3; ++a) {
    v[a] = static_cast<float>(quantize(track.translations.at(key)[a], r.min[a], r.size[a])) * r.size[a] + r.min[a];
  }
  return v;
}

ZoneWriter::XAnimParts encode_animation(std::string name, std::uint16_t frames, std::vector<BoneTrack> tracks,
                                        bool looping) {
  ZoneWriter::XAnimParts out = animation_of(std::move(name), frames, {}, {}, looping);
  // Part numbers and group counts are stored as bytes.
  ORVIK_CHECK(tracks.size() <= 255, "an animation has at most 255 parts");
  // Sorting compares the enum's numeric values, so the order in which Rotation declares its kinds
  // is the group order in the record.
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const BoneTrack& a, const BoneTrack& b) { return a.rotation < b.rotation; });
  Packer pack(out);
  for (const BoneTrack& t : tracks) {
    out.names.push_back(t.name);
    ++out.part_bone_count[static_cast<std::size_t>(t.rotation)];
    const bool keyed = t.rotation == Rotation::ZAxis || t.rotation == Rotation::Full;
    if (keyed) {
      ORVIK_CHECK(t.rotation_frames.size() == t.rotations.size(), "one rotation per key frame");
    } else if (t.rotation != Rotation::None) {
      ORVIK_CHECK(!t.rotations.empty(), "a constant rotation needs its value");
    }
  }
  for (const BoneTrack& t : tracks) {
    const bool z_only = t.rotation == Rotation::ZAxis || t.rotation == Rotation::ConstantZAxis;
    // Starting at 2 skips x and y, so a z-axis key adds two values and a full one four.
    const std::size_t first = z_only ? 2 : 0;
    if (t.rotation == Rotation::ZAxis || t.rotation == Rotation::Full) {
      pack.key_list(t.rotation_frames);
      for (const auto& q : t.rotations) out.random_data_short.insert(out.random_data_short.end(), q.begin() + first, q.end());
    } else if (t.rotation != Rotation::None) {
      const auto& q = t.rotations.front();
      out.data_short.insert(out.data_short.end(), q.begin() + first, q.end());
    }
  }
  // Translations name their part; the groups follow in the order the counts list them.
  for (const Translation kind : {Translation::Small, Translation::Wide, Translation::Constant, Translation::None}) {
    // Rescanning the parts for each kind keeps part numbers ascending within a group. An Absent
    // track matches no kind and is not written.
    for (std::size_t part = 0; part < tracks.size(); ++part) {
      const BoneTrack& t = tracks[part];
      if (t.translation != kind) continue;
      // The translation counts follow the rotation counts: Small is 1 and lands at index 5, None
      // is 4 and lands at 8.
      ++out.part_bone_count[4 + static_cast<std::size_t>(kind)];
      out.data_byte.push_back(static_cast<std::uint8_t>(part));
      if (kind == Translation::Constant) {
        ORVIK_CHECK(!t.translations.empty(), "a constant translation needs its value");
        for (const float v : t.translations.front()) pack.f32(v);
      } else if (kind != Translation::None) {
        ORVIK_CHECK(t.translation_frames.size() == t.translations.size(), "one translation per key frame");
        pack.key_list(t.translation_frames);
        // The checks above, equal lengths and a non-empty key list, guarantee range_of a first
        // key.
        const Range r = range_of(t);
        for (const float v : r.min) pack.f32(v);
        for (const float v : r.size) pack.f32(v);
        for (const auto& key : t.translations) {
          for (std::size_t a = 0; a < 3; ++a) {
            const std::uint32_t q = quantize(key[a], r.min[a], r.size[a]);
            if (kind == Translation::Small) {
              out.random_data_byte.push_back(static_cast<std::uint8_t>(q));
            } else {
              out.random_data_short.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(q)));
            }
          }
        }
      }
    }
  }
  return out;
}

namespace {

// A turn about the axis (0.6, 0.8, 0), whose length is 1 as 0.36 + 0.64 = 1, so the quaternion has
// unit length before scaling.
std::array<std::int16_t, 4> bench_quat(float angle) {
  const float h = angle / 2;
  return {static_cast<std::int16_t>(std::sin(h) * 0.6f * 32767), static_cast<std::int16_t>(std::sin(h) * 0.8f * 32767),
          0, static_cast<std::int16_t>(std::cos(h) * 32767)};
}

}  // namespace

std::vector<BoneTrack> benchmark_tracks(const std::vector<std::uint16_t>& names, std::uint16_t frames,
                                        std::size_t keys, float phase) {
  std::vector<BoneTrack> tracks;
  for (std::size_t b = 0; b < names.size(); ++b) {
    BoneTrack t{.name = names[b]};
    t.rotation = b % 5 == 0 ? BoneTrack::Rotation::ZAxis : BoneTrack::Rotation::Full;
    for (std::size_t k = 0; k < keys; ++k) {
      // Spreads the keys from the first frame to the last: 11 frames and 3 keys give 0, 5 and 10.
      t.rotation_frames.push_back(static_cast<std::uint16_t>(k * (frames - 1) / (keys - 1)));
      t.rotations.push_back(bench_quat(phase + 0.3f * static_cast<float>(k) + 0.01f * static_cast<float>(b)));
    }
    if (b % 7 == 0) {
      t.translation = BoneTrack::Translation::Small;
      t.translation_frames = t.rotation_frames;
      for (std::size_t k = 0; k < keys; ++k) t.translations.push_back({static_cast<float>(k), 2, -static_cast<float>(k)});
    }
    tracks.push_back(std::move(t));
  }
  return tracks;
}

}  // namespace testkit
