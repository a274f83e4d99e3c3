// Animation sampling: reading one packed animation at one moment and adding its bone rotations and
// translations, weighted, into the accumulators of a pose computation. Bones are packed in groups by how
// their rotation and translation are stored (none, about z only, full, constant, small or wide keys); key
// frames are found through frame-number lists and values are small integers scaled into range. Nothing in
// the packed data is trusted: a read outside its array gives 0, a rate-limited warning and a false result,
// and sampling carries on.
//
//   std::array<sim::skel::BoneAccumulator, 255> sums{};
//   sim::skel::skel_anim::sample_part(*anim, bone_map, 0.25f, 1.0f, sums);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/zone/xanim.h"
#include "sim/skel/math.h"

namespace sim::skel {

// The weighted sums one bone gathers from animation layers; `weight` is the sum of the weights that carried
// a translation, by which the translation sum is divided (0: the bone has no translation).
struct BoneAccumulator {
  Quat quat{};
  Vec3 trans{};
  float weight = 0;
};

// The packed arrays of an animation, as the warnings name them.
enum class AnimTable : std::uint8_t { DataByte, DataShort, DataInt, RandomDataByte, RandomDataShort, Indices };

// The rotation and translation groups, in the order of the animation's counts.
enum class AnimGroup : std::uint8_t {
  NoRotation,
  ZRotation,
  FullRotation,
  ConstantZRotation,
  ConstantFullRotation,
  SmallTranslation,
  Translation,
  ConstantTranslation,
  NoTranslation,
  All,
};

inline constexpr float kRotationScale = 1.0f / 32767.0f;

namespace anim {

// Four signed 16-bit values of data_short at base + each offset, scaled by 1/32767; a component outside the
// array is 0, is warned about and clears `in_range`.
Quat read_quat(const assets::zone::XAnimParts& anim, std::size_t base, const std::array<std::size_t, 4>& offsets,
               bool& in_range);

}  // namespace anim

namespace skel_anim {

// Adds the animation at time t (a fraction of its length) with weight w (above 0) into the accumulators:
// bone_map[p] is the accumulator of the animation's part p (255 or a number past the accumulators: not
// used). False when any read fell outside its array.
bool sample_part(const assets::zone::XAnimParts& anim, std::span<const std::uint8_t> bone_map, float t, float w,
                 std::span<BoneAccumulator> accumulators);

}  // namespace skel_anim
}  // namespace sim::skel
