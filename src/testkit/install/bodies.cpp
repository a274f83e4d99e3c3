/*
 * Turns animation names into keyed bone tracks and adds the encoded clips to a zone. body_motion
 * picks the amplitudes from words in the name; add_body_animations builds the tracks from them,
 * with turn producing the packed quaternions and rotation_track sampling them over the clip. The
 * root bone's track comes first in each clip and sets the body's height, and the limb tracks
 * follow where their amplitude is above zero.
 */
#include "testkit/install/bodies.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "sim/playeranim/names.h"
#include "testkit/anim_encoder.h"
#include "testkit/content/player_models.h"

namespace testkit {
namespace {

constexpr std::uint16_t kKeyStep = 5;

bool has(std::string_view anim, std::string_view word) { return anim.find(word) != std::string_view::npos; }

// A rotation of `degrees` about the bone's y axis (pitch: a leg's swing, the back's bend), or its z axis.
std::array<std::int16_t, 4> turn(float degrees, bool about_z = false) {
  // A quaternion takes half the angle, hence 360 and not 180. For 40 degrees about y, half is 20
  // degrees, giving {0, 11207, 0, 30791}.
  const float half = degrees * std::numbers::pi_v<float> / 360;
  const auto q = [](float v) { return static_cast<std::int16_t>(std::lround(v * 32767)); };
  return about_z ? std::array{q(0), q(0), q(std::sin(half)), q(std::cos(half))}
                 : std::array{q(0), q(std::sin(half)), q(0), q(std::cos(half))};
}

// Keys every kKeyStep frames of a rotation that `at(t)` gives for t in 0..1.
template <class At>
BoneTrack rotation_track(std::uint16_t bone, At at) {
  BoneTrack track{.name = bone, .rotation = BoneTrack::Rotation::Full};
  // Both ends are keyed, since the step divides the clip length: frames 0, 5, up to 30 make seven
  // keys, the last at t = 1.
  for (std::uint16_t f = 0; f <= kBodyAnimFrames; f += kKeyStep) {
    track.rotation_frames.push_back(f);
    track.rotations.push_back(at(static_cast<float>(f) / kBodyAnimFrames));
  }
  return track;
}

}  // namespace

BodyMotion body_motion(std::string_view anim) {
  // The first match wins, so the order matters: "pb_crouchrun_death_drop" also contains "run" but
  // must fold as a death.
  if (has(anim, "death")) return {.back_bend_degrees = 70};
  if (has(anim, "sprint")) return {.leg_swing_degrees = 40};
  if (has(anim, "run")) return {.leg_swing_degrees = 30};
  if (has(anim, "crawl")) return {.leg_swing_degrees = 15};
  if (has(anim, "walk")) return {.leg_swing_degrees = 20};
  if (has(anim, "idle") || has(anim, "alert") || has(anim, "ads") || has(anim, "aim") || has(anim, "hold")) {
    return {.sway_degrees = 2};
  }
  return {};
}

void add_body_animations(ZoneBuilder& zone) {
  const std::uint16_t root = zone.name(kPlayerBodyRoot);
  const std::uint16_t left_hip = zone.name("j_hip_le"), right_hip = zone.name("j_hip_ri");
  const std::uint16_t back = zone.name("back_low"), upper_back = zone.name("back_up");
  for (const std::string_view name : sim::playeranim::kAnimNames) {
    if (!name.starts_with("pb_")) continue;
    const BodyMotion motion = body_motion(name);
    const float drop = player_anim_drop(name);
    std::vector<BoneTrack> tracks;
    if (motion.back_bend_degrees > 0) {
      // A death sinks the body to the ground as the back folds over.
      BoneTrack sink{.name = root, .translation = BoneTrack::Translation::Wide};
      for (std::uint16_t f = 0; f <= kBodyAnimFrames; f += kKeyStep) {
        sink.translation_frames.push_back(f);
        const float t = static_cast<float>(f) / kBodyAnimFrames;
        // Runs from the stance's own height at t = 0 to the prone height at t = 1.
        sink.translations.push_back({0, 0, -drop - t * (kPlayerProneDrop - drop)});
      }
      tracks.push_back(std::move(sink));
      tracks.push_back(rotation_track(back, [&](float t) { return turn(motion.back_bend_degrees * t); }));
    } else {
      tracks.push_back({.name = root, .translation = BoneTrack::Translation::Constant, .translations = {{0, 0, -drop}}});
    }
    const float wave = 2 * std::numbers::pi_v<float>;
    if (motion.leg_swing_degrees > 0) {
      tracks.push_back(rotation_track(left_hip, [&](float t) { return turn(motion.leg_swing_degrees * std::sin(wave * t)); }));
      // The opposite sign puts the legs half a cycle apart. A whole sine period returns both to
      // zero at the last key, matching the first.
      tracks.push_back(rotation_track(right_hip, [&](float t) { return turn(-motion.leg_swing_degrees * std::sin(wave * t)); }));
    }
    if (motion.sway_degrees > 0) {
      tracks.push_back(rotation_track(upper_back, [&](float t) { return turn(motion.sway_degrees * std::sin(wave * t), true); }));
    }
    ZoneWriter::XAnimParts anim = encode_animation(std::string(name), kBodyAnimFrames, std::move(tracks));
    // The second value is clips per second: 30 / 30 = 1.
    anim.rate_values = {kBodyAnimRate, kBodyAnimRate / kBodyAnimFrames};
    zone.anim(std::move(anim));
  }
}

}  // namespace testkit
