// The mixer's reverb: a Schroeder-Moorer network as popularised by Freeverb. Voices that send to it feed a
// mono buffer; once per block the reverb turns it into a stereo tail added to the block, scaled by the wet
// level. Each output channel is one tank of eight parallel lowpass-feedback combs followed by four series
// allpasses; the right tank's delay lines are 23 samples longer (the stereo spread). The game picks one
// of 26 named presets (decay, damping, room scale), a wet level with a fade time, and whether the reverb
// is heard at all. Client only.
//
//   audio::Reverb reverb = audio::reverb::new_reverb(48'000);     // every delay line allocated here, once
//   audio::reverb::set_preset(reverb, *audio::reverb::find_preset("hangar"));
//   audio::reverb::start_wet_fade(wet, 0.4f, 500, 48'000);
//   audio::reverb::process(reverb, wet, enabled, send, block);    // on the audio thread, allocates nothing
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace audio {

struct CombFilter {
  std::vector<float> line;  // allocated at its capacity when the reverb is built
  std::uint32_t length = 2;
  std::uint32_t position = 0;
  float feedback = 0;
  float damping = 0;
  float memory = 0;
};

struct AllpassFilter {
  std::vector<float> line;
  std::uint32_t length = 2;
  std::uint32_t position = 0;
};

inline constexpr std::size_t kCombCount = 8;
inline constexpr std::size_t kAllpassCount = 4;

struct ReverbTank {
  std::uint32_t spread = 0;
  std::array<CombFilter, kCombCount> combs;
  std::array<AllpassFilter, kAllpassCount> allpasses;
};

// The frames one pass of the network works on; a longer block is taken in pieces of this size.
inline constexpr std::size_t kReverbChunkFrames = 512;

struct Reverb {
  std::array<ReverbTank, 2> tanks;  // left (spread 0), right (spread 23)
  float sample_rate = 0;
  std::uint8_t preset = 0;
  // Working room for one chunk: the scaled send and each tank's output.
  std::array<float, kReverbChunkFrames> input{};
  std::array<std::array<float, kReverbChunkFrames>, 2> output{};
};

struct ReverbPreset {
  std::string_view name;
  float decay_s;
  float damping;
  float room;
};

inline constexpr std::array<ReverbPreset, 26> kReverbPresets = {{
    {"generic", 1.49f, 0.5f, 1.0f},       {"paddedcell", 0.17f, 0.8f, 0.3f},
    {"room", 0.4f, 0.6f, 0.6f},           {"bathroom", 1.49f, 0.3f, 0.5f},
    {"livingroom", 0.5f, 0.8f, 0.7f},     {"stoneroom", 2.31f, 0.3f, 0.9f},
    {"auditorium", 4.32f, 0.5f, 1.6f},    {"concerthall", 3.92f, 0.5f, 1.8f},
    {"cave", 2.91f, 0.4f, 1.6f},          {"arena", 7.24f, 0.4f, 2.0f},
    {"hangar", 10.05f, 0.4f, 2.0f},       {"carpetedhallway", 0.3f, 0.85f, 0.7f},
    {"hallway", 1.49f, 0.5f, 0.8f},       {"stonecorridor", 2.7f, 0.35f, 0.9f},
    {"alley", 1.49f, 0.5f, 1.0f},         {"forest", 1.49f, 0.7f, 2.0f},
    {"city", 1.49f, 0.5f, 1.8f},          {"mountains", 1.49f, 0.6f, 2.0f},
    {"quarry", 1.49f, 0.5f, 1.4f},        {"plain", 1.49f, 0.6f, 2.0f},
    {"parkinglot", 1.65f, 0.4f, 1.8f},    {"sewerpipe", 2.81f, 0.3f, 0.6f},
    {"underwater", 1.49f, 0.95f, 0.8f},   {"drugged", 8.39f, 0.5f, 1.0f},
    {"dizzy", 17.23f, 0.5f, 1.0f},        {"psychotic", 7.56f, 0.5f, 1.0f},
}};

// The wet level, which the mixer keeps beside the reverb: it moves per sample by `step` towards `target`.
struct ReverbWet {
  float current = 0;
  float target = 0;
  float step = 0;
};

namespace reverb {

inline constexpr std::array<std::uint32_t, kCombCount> kCombBase = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
inline constexpr std::array<std::uint32_t, kAllpassCount> kAllpassBase = {556, 441, 341, 225};
inline constexpr std::uint32_t kStereoSpread = 23;

// Both tanks built for the rate, preset 0 applied.
Reverb new_reverb(std::uint32_t sample_rate);
// Applies preset min(index, 25) and keeps that index: lengths and coefficients set, delay lines cleared (the
// running tail is cut). Allocates nothing.
void set_preset(Reverb& reverb, std::uint8_t index);
// The preset whose whole name equals `name` ignoring ASCII case.
std::optional<std::uint8_t> find_preset(std::string_view name);
// Sets a fade of the wet level to `target` that takes fade_ms (at least 1 ms) whichever way it goes.
void start_wet_fade(ReverbWet& wet, float target, std::uint32_t fade_ms, std::uint32_t sample_rate);
// Runs the network over the block (interleaved stereo, send.size() frames at most) and adds its tail, scaled
// by the wet level (0 while not enabled), to the block. Does nothing while the wet level and its target
// are both 0: the tanks then wait as they are.
void process(Reverb& reverb, ReverbWet& wet, bool enabled, std::span<const float> send, std::span<float> block);

}  // namespace reverb
}  // namespace audio
