// The audio command record: every request of the game side reaches the mixer as one AudioCommand, a
// tagged record of one fixed size for all eighteen kinds, so that every queue slot holds any command. The
// engine writes commands into the command queue (1,024 of them); the mixer drains it at the start of every
// block and applies them in arrival order. The other way, the mixer hands voices that leave its pool back
// through the retire queue (128 VoiceRetired notices), so that their sounds are released on the engine's
// thread. Client only.
//
//   audio::AudioCommand c = audio::command::SetVoiceVolume{.voice_id = id, .volume = 0.5f};
//   if (!commands->try_push(std::move(c))) { /* dropped: a Play releases its source right here */ }
//
// A Play owns its source: a sample-ring reader or a counted reference to a decoded sound. Whoever drops
// the command (or the notice carrying it back) releases it, and a ring's reader is marked gone first, so
// its producer stops feeding it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "audio/bank/bank.h"
#include "audio/curve/curve.h"
#include "audio/curve/filter.h"
#include "audio/mixer/queue.h"
#include "audio/ring/ring.h"

namespace audio {

enum class VoiceRole : std::uint32_t { None = 0, Master = 1, Slave = 2 };

// A streamed voice's samples, with the stream's rate and channel count.
struct RingSource {
  RingReader reader;
  std::uint32_t sample_rate = 0;
  std::uint8_t channel_count = 0;
};
using PlaySource = std::variant<RingSource, MemorySource>;

inline constexpr std::size_t kChannelVolumeCount = 64;

namespace command {

struct Play {
  VoiceRole role = VoiceRole::None;
  float slave_level = 0;  // for a slave: the share it keeps while a master plays
  PlaySource source;
  std::array<float, 4> gain_matrix{};  // input 0 to left, input 0 to right, input 1 to left, input 1 to right
  std::uint32_t spatial = 0;           // 1: a positional voice
  std::array<float, 3> position{};
  float min_distance = 0, max_distance = 0;
  FalloffCurve curve = kLinearFalloff;
  std::uint32_t voice_id = 0;
  std::int32_t entity = -1;
  float volume = 1;
  float pitch = 1;
  float start_fraction = 0;
  std::uint32_t start_delay_ms = 0;
  std::uint32_t fade_in_ms = 0;
  std::uint8_t looping = 0;
  std::uint8_t reverb_send = 0;
  std::uint8_t channel = 0;
};
struct Stop {
  std::uint32_t voice_id = 0;
  bool operator==(const Stop&) const = default;
};
struct StopFade {
  std::uint32_t voice_id = 0;
  std::uint32_t fade_ms = 0;
  bool operator==(const StopFade&) const = default;
};
struct StopEntity {
  std::int32_t entity = -1;
  bool operator==(const StopEntity&) const = default;
};
struct SetVoicePosition {
  std::uint32_t voice_id = 0;
  std::array<float, 3> position{};
  bool operator==(const SetVoicePosition&) const = default;
};
struct SetVoiceVolume {
  std::uint32_t voice_id = 0;
  float volume = 1;
  bool operator==(const SetVoiceVolume&) const = default;
};
struct SetVoiceVolumePitch {
  std::uint32_t voice_id = 0;
  float volume = 1;
  float pitch = 1;
  bool operator==(const SetVoiceVolumePitch&) const = default;
};
struct StopAll {
  bool operator==(const StopAll&) const = default;
};
struct FadeTo {
  float target = 1;  // never below 0
  std::uint32_t ms = 0;
  bool operator==(const FadeTo&) const = default;
};
struct SetMasterVolume {
  float volume = 1;
  bool operator==(const SetMasterVolume&) const = default;
};
struct SetSlaveFadeTime {
  std::uint32_t ms = 0;
  bool operator==(const SetSlaveFadeTime&) const = default;
};
struct SetReverbEnabled {
  std::uint8_t enabled = 1;
  bool operator==(const SetReverbEnabled&) const = default;
};
struct SetListener {
  std::array<float, 3> listener_position{};
  std::array<float, 3> listener_left{};
  bool operator==(const SetListener&) const = default;
};
struct SetReverb {
  std::uint8_t preset = 0;
  float wet = 0;  // 0 to 1
  std::uint32_t fade_ms = 0;
  bool operator==(const SetReverb&) const = default;
};
struct SetChannelEq {
  std::uint8_t channel = 0;
  std::uint8_t eq_set = 0;  // 0 or 1
  std::uint8_t band = 0;    // 0 to 2
  FilterBand filter;        // kind Off: the band is switched off
  bool operator==(const SetChannelEq&) const = default;
};
struct SetChannelVolumes {
  std::uint8_t level = 0;
  std::uint32_t fade_ms = 0;
  std::array<float, kChannelVolumeCount> volumes{};
  bool operator==(const SetChannelVolumes&) const = default;
};
struct ClearChannelVolumes {
  std::uint8_t level = 0;
  std::uint32_t fade_ms = 0;
  bool operator==(const ClearChannelVolumes&) const = default;
};
struct FadeChannelsIn {
  std::uint32_t ms = 0;
  bool operator==(const FadeChannelsIn&) const = default;
};

}  // namespace command

// The alternatives are the kinds in their numbered order: a command's kind is its index().
using AudioCommand =
    std::variant<command::Play, command::Stop, command::StopFade, command::StopEntity, command::SetVoicePosition,
                 command::SetVoiceVolume, command::SetVoiceVolumePitch, command::StopAll, command::FadeTo,
                 command::SetMasterVolume, command::SetSlaveFadeTime, command::SetReverbEnabled,
                 command::SetListener, command::SetReverb, command::SetChannelEq, command::SetChannelVolumes,
                 command::ClearChannelVolumes, command::FadeChannelsIn>;

inline constexpr std::array<std::string_view, 18> kAudioCommandNames = {
    "Play",           "Stop",          "StopFade",         "StopEntity",          "SetVoicePosition",
    "SetVoiceVolume", "SetVoiceVolumePitch", "StopAll",    "FadeTo",              "SetMasterVolume",
    "SetSlaveFadeTime", "SetReverbEnabled", "SetListener", "SetReverb",           "SetChannelEq",
    "SetChannelVolumes", "ClearChannelVolumes", "FadeChannelsIn"};
static_assert(kAudioCommandNames.size() == std::variant_size_v<AudioCommand>, "one name per command kind");

// The largest payload sets the record's size; a Play must stay below it.
static_assert(sizeof(command::Play) <= sizeof(command::SetChannelVolumes));

inline std::string_view command_name(const AudioCommand& c) { return kAudioCommandNames[c.index()]; }

// A voice that left the mixer's pool, or a Play it refused, with the source it held.
struct VoiceRetired {
  PlaySource source;
  std::uint32_t voice_id = 0;
  std::uint8_t ended = 0;  // 1: the source ran out
};

inline constexpr std::size_t kCommandQueueCapacity = 1'024;
inline constexpr std::size_t kRetireQueueCapacity = 128;

using CommandQueue = BoundedQueue<AudioCommand, kCommandQueueCapacity>;
using RetireQueue = BoundedQueue<VoiceRetired, kRetireQueueCapacity>;

}  // namespace audio
