// Animation root motion. An animation's delta part moves the model's root over the animation: a
// translation track and a rotation about the vertical axis. AnimDelta is the simulation's own copy of it;
// the tracks are sampled at a fraction of the animation (0 the first frame, 1 the last) straight from the
// quantised keys, and the motion between two points of play is derived from them. Sampling allocates
// nothing. Also here: the eleven mantle paths, loaded from their animations for movement, and the name lists
// a zone's hand-off interns.
//
//   auto delta = sim::delta::copy_anim_delta(*anim);                 // none: no delta part
//   const RelativeDelta step = sim::delta::relative_delta(*delta, 0.25f, 0.5f);
//
// Shared by client and server; depends on no server module.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/zone/stream.h"
#include "assets/zone/xanim.h"
#include "sim/pm/params.h"

namespace sim::delta {

// The frame of each key: none stored (the keys then sit at frames 0, 1, 2 ...), bytes or words.
using FrameIndexList = assets::zone::AnimIndices;

using Vec3 = std::array<float, 3>;

struct TranslationTrack {
  FrameIndexList frames;
  // Quantised positions, one triplet per key.
  std::variant<std::monostate, std::vector<std::array<std::uint8_t, 3>>, std::vector<std::array<std::uint16_t, 3>>>
      keys;
  Vec3 single{};  // the position of a one-key track, as stored
  Vec3 mins{};
  Vec3 size{};          // one quantisation step per component
  std::uint16_t last = 0;  // the last key's index; 0: the single value
};

struct RotationTrack {
  FrameIndexList frames;
  // z and w of a rotation about the vertical axis, scaled by 32767.
  std::vector<std::array<std::int16_t, 2>> keys;
  std::array<std::int16_t, 2> single{};
  std::uint16_t last = 0;
};

// Every track here fits its lists: copy_anim_delta drops one that does not.
struct AnimDelta {
  std::optional<TranslationTrack> trans;
  std::optional<RotationTrack> rot;
  std::uint16_t frame_count = 0;
  std::uint8_t looping = 0;
};

struct SampleContext {
  float frame_count = 0;
  float fraction = 0;
};

struct KeySpan {
  std::uint16_t segment = 0;  // the key that starts the segment
  float fraction = 0;         // within the segment, not clamped
};

struct RelativeDelta {
  std::array<float, 2> turn{0, 1};  // (z, w) from the start point to the end point
  std::array<float, 2> move{};      // horizontal, in the animation's frame at the start point
  float rise = 0;
};

// The mantle paths, in the movement's slot order.
inline constexpr std::array<std::string_view, sim::pm::kMantlePathCount> kMantleAnims = {
    "mp_mantle_root",     "mp_mantle_up_57",    "mp_mantle_up_51", "mp_mantle_up_45",
    "mp_mantle_up_39",    "mp_mantle_up_33",    "mp_mantle_up_27", "mp_mantle_up_21",
    "mp_mantle_over_high", "mp_mantle_over_mid", "player_mantle_over_low"};

using MantleTable = std::array<sim::pm::MantlePath, sim::pm::kMantlePathCount>;
using SharedNames = std::shared_ptr<const std::vector<assets::zone::SharedText>>;

// None without a delta part. A track whose last key lies beyond its keys or frames is left out, with one
// warning per animation name.
std::optional<AnimDelta> copy_anim_delta(const assets::zone::XAnimParts& anim);

KeySpan key_at_time(const FrameIndexList& frames, std::uint16_t last, float frame_count, float fraction);

// (z, w) in the quantised scale; no track gives the identity (0, 32767).
std::array<float, 2> sample_rotation(const RotationTrack* track, const SampleContext& context);
// No track gives the fallback.
Vec3 sample_translation(const TranslationTrack* track, const Vec3& fallback, const SampleContext& context);

RelativeDelta relative_delta(const AnimDelta& delta, float start, float end);

// The eleven paths, or none when any of their animations is missing.
using AnimFinder = std::function<std::shared_ptr<const assets::zone::XAnimParts>(std::string_view)>;
std::optional<MantleTable> load_mantle_deltas(const AnimFinder& find);

// One name per index; an index past the table or naming no string gives an empty name.
std::vector<assets::zone::SharedText> names_of(std::span<const std::uint16_t> indices,
                                               std::span<const assets::zone::SharedText> strings);
SharedNames intern_names(std::span<const std::uint16_t> indices, std::span<const assets::zone::SharedText> strings);

}  // namespace sim::delta
