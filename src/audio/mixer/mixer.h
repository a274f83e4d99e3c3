// The mixer: the half of the audio engine that produces samples. It owns every piece of playback state (a
// pool of 64 voices, the channel rules, four priority levels of channel volumes, the channel equaliser, the
// listener, master gain, overall fade, master/slave ducking and the reverb); nothing outside reads or writes
// it. The game side reaches it only through AudioCommands on the command queue, drained at the start of every
// block; voices that leave the pool go back through the retire queue so that their sounds are released on
// the engine's thread; counters and levels are published in MixerStats. Client only.
//
//   audio::MixerParts parts = audio::mixer::new_mixer(48'000, bank.channels);
//   parts.commands->try_push(std::move(play));        // any thread (the engine)
//   audio::mixer::mix(*parts.mixer, device_buffer);    // the device thread: interleaved stereo f32
//
// mix allocates nothing, takes no lock and never waits: a command whose producer has claimed its slot but
// not finished writing it is applied in the next block.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/bank/channels.h"
#include "audio/curve/curve.h"
#include "audio/curve/filter.h"
#include "audio/mixer/command.h"
#include "audio/reverb/reverb.h"

namespace audio {

inline constexpr std::size_t kVoiceCount = 64;
inline constexpr std::size_t kMaxBlockSamples = 1'024;
inline constexpr std::size_t kMaxBlockFrames = kMaxBlockSamples / 2;
inline constexpr std::size_t kLevelCount = 4;
inline constexpr std::size_t kEqSets = 2;
inline constexpr std::size_t kEqBandsPerSet = 3;
inline constexpr std::size_t kEqBands = kEqSets * kEqBandsPerSet;
// Voices of 2-D channels, of spatial channels, streamed voices (any channel).
inline constexpr std::array<std::uint32_t, 3> kClassLimits = {8, 32, 13};
inline constexpr std::uint8_t kStreamClass = 2;
// The fastest a voice walks its source, in source frames per output frame: a damaged rate or pitch cannot
// make one sample read without end.
inline constexpr double kMaxStep = 256.0;

// Published by the mixer, read by the engine and the sound report. Every field is an atomic of its own.
struct MixerStats {
  std::atomic<std::uint64_t> started{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::uint64_t> replaced{0};
  std::atomic<std::uint64_t> finished{0};
  std::atomic<std::uint64_t> lost_commands{0};  // counted by the engine when the command queue is full
  std::atomic<std::uint64_t> underruns{0};
  std::atomic<std::uint32_t> active{0};
  std::atomic<std::uint32_t> level_index{0};
  std::atomic<float> level{1};
  std::atomic<float> sampled_level{1};
  std::atomic<float> peak{0};  // the largest absolute sample since the last take_peak
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free &&
                  std::atomic<float>::is_always_lock_free,
              "the device thread never takes a lock on the statistics");

enum class VoiceState : std::uint32_t { Direct = 0, Positional = 1, Free = 2 };

struct EqBand {
  std::uint32_t enabled = 0;
  BiquadCoefficients coefficients;
};
using ChannelEq = std::array<EqBand, kEqBands>;  // set 0 bands 0..2, then set 1 bands 0..2

struct ChannelSetup {
  std::uint8_t voice_class = 0;
  std::uint8_t exclusive = 0;  // one voice per entity
  std::uint8_t priority = 0;
  std::uint8_t voice_limit = 64;
};

struct VolumeRamp {
  float current = 1;
  float target = 1;
  float step = 0;  // per millisecond
};
using ChannelVolumes = std::array<VolumeRamp, kMaxChannels>;

struct Fade {
  float current = 1;
  float target = 1;
  float step = 0;
};

struct Voice {
  std::array<std::array<BiquadMemory, 2>, kEqBands> eq_memory{};
  PlaySource source;
  // The source as the sample loop reads it: a memory sound's samples, or the stream's ring.
  const std::int16_t* samples = nullptr;
  std::uint64_t sample_count = 0;
  RingReader* stream = nullptr;
  std::uint32_t source_rate = 0;
  std::uint8_t channel_count = 1;
  std::array<float, 4> matrix{};         // input 0 to left, input 0 to right, input 1 to left, input 1 to right
  std::array<float, 4> current_gains{};  // input 0 to left, input 1 to left, input 0 to right, input 1 to right
  double step = 1;
  double phase = 0;
  std::array<float, 2> previous{};
  std::array<float, 2> next{};
  std::uint64_t read_position = 0;
  std::uint64_t sequence = 0;
  VoiceRole role = VoiceRole::None;
  float slave_level = 0;
  std::uint32_t id = 0;
  std::int32_t entity = -1;
  float volume = 0;
  std::uint32_t start_delay = 0;  // samples
  Fade fade;
  VoiceState state = VoiceState::Free;
  std::array<float, 3> position{};
  float min_distance = 0, max_distance = 0;
  FalloffCurve curve = kLinearFalloff;
  std::uint8_t channel = 0;
  std::uint8_t frames_to_fetch = 2;
  std::uint8_t voice_class = 0;
  bool loop = false;
  bool stopping = false;
  bool ended = false;
  bool reverb_send = false;
  bool first_block = true;

  bool is_free() const { return state == VoiceState::Free; }
};

// Voices in a steady state are rendered side by side, up to kLaneVoices of them a pass: each one's source
// frames for the block as floats, its inputs after resampling, and the per-sample gains of a ramp. Filled
// and used within one block.
inline constexpr std::size_t kLaneVoices = 16;
// Source frames a voice may need for one block: two per output frame and the two it holds.
inline constexpr std::size_t kLaneSourceFrames = 2 * kMaxBlockFrames + 2;
// Inputs equalised side by side, one to a lane of a register.
inline constexpr std::size_t kEqLanes = 8;
struct LaneScratch {
  using Gains = std::array<std::array<float, kMaxBlockFrames>, 4>;
  // Two floats a frame at most, and one more read past the last frame of a one-input source.
  using Source = std::array<float, 2 * kLaneSourceFrames + 2>;
  alignas(16) std::array<Source, kLaneVoices> sources;
  alignas(16) std::array<std::array<std::array<float, kMaxBlockFrames>, 2>, kLaneVoices> inputs;
  alignas(16) Gains gains;
  alignas(16) std::array<float, kMaxBlockFrames> spare;  // the input of an unused equaliser lane
  // The equalised inputs frame by frame, each frame's kEqLanes samples side by side.
  alignas(32) std::array<float, kEqLanes * kMaxBlockFrames> eq_frames;
};

struct Mixer {
  Reverb reverb;
  std::array<float, kMaxBlockFrames> send{};
  std::array<ChannelEq, kMaxChannels> eq{};
  std::array<Voice, kVoiceCount> voices{};
  std::array<ChannelSetup, kMaxChannels> setups{};
  std::array<ChannelVolumes, kLevelCount> levels{};
  std::uint64_t current_level = 0;
  std::array<bool, kLevelCount> level_active{true, false, false, false};
  std::shared_ptr<CommandQueue> commands;
  std::shared_ptr<RetireQueue> retired;
  std::shared_ptr<MixerStats> stats;
  std::array<float, 3> listener_position{};
  std::array<float, 3> listener_left{-0.0f, 1.0f, 0.0f};
  std::uint64_t start_counter = 0;
  std::uint32_t sample_rate = 48'000;
  float master_gain = 0.6f;
  Fade overall_fade;  // step per millisecond
  float duck_level = 0;
  float slave_fade_ms = 500;
  ReverbWet wet;
  bool reverb_enabled = true;
  bool level_sample_requested = false;
  LaneScratch lanes{};
};

// The mixer and the three handles the engine keeps: the producer end of the commands, the consumer end of
// the retired voices, and the statistics.
struct MixerParts {
  std::unique_ptr<Mixer> mixer;
  std::shared_ptr<CommandQueue> commands;
  std::shared_ptr<RetireQueue> retired;
  std::shared_ptr<MixerStats> stats;
};

namespace mixer {

// Every field at its start value, the first min(n, 64) channel setups from the definitions, the reverb
// built for the rate with preset 0. Allocates; the only call that does.
MixerParts new_mixer(std::uint32_t sample_rate, std::span<const ChannelDef> channels);

// Fills the whole slice (interleaved stereo; a trailing odd sample stays 0) in blocks of at most 1,024
// samples, draining the command queue before each block.
void mix(Mixer& mixer, std::span<float> out);

// One command as the block's drain applies it.
void apply(Mixer& mixer, AudioCommand&& command);

// The published level of the current channel-volume level, and the one sampled by FadeChannelsIn.
float channel_volume(const MixerStats& stats);
float sampled_channel_volume(const MixerStats& stats);
// The largest absolute sample since the last call; resets it.
float take_peak(MixerStats& stats);

}  // namespace mixer
}  // namespace audio
