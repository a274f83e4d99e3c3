// The audio engine: the client's single handle to sound, used on one thread (the main thread or a self-test
// run's). It never touches samples: every request becomes a fixed-size AudioCommand pushed, without waiting,
// into the mixer's command queue; the mixer drains it on the device thread, or, without a device, inside the
// engine's own per-frame update (silent mixing, timed by the platform clock). Voices that leave the mixer's
// pool come back through the retire queue, which the update drains to keep the engine's tables right and to
// start chained aliases. Playing an alias (variants, secondaries, distance, loops per entity, music, blends,
// voice chat) is the play half of the same handle. Client only.
//
//   audio::AudioEngine engine = audio::engine::start(std::move(bank), /*use_device=*/true, {.output = &host});
//   audio::engine::set_listener(engine, eye, yaw);
//   audio::engine::play(engine, "weap_fire", {.origin = muzzle, .entity = 12});
//   audio::engine::update(engine);   // once per frame
//
// No operation fails: a missing or failing device gives silent mixing with the reason in `device_note`, a
// full command queue drops the command and counts it in MixerStats::lost_commands.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/bank/bank.h"
#include "audio/curve/filter.h"
#include "audio/engine/output.h"
#include "audio/engine/streams.h"
#include "audio/mixer/command.h"
#include "audio/mixer/mixer.h"
#include "audio/ring/ring.h"
#include "platform/clock.h"

namespace audio {

struct PlayParams {
  std::optional<std::array<float, 3>> origin{};  // none: at the listener
  std::int32_t entity = -1;
  float volume = 1;
  std::uint32_t fade_in_ms = 0;
  bool track = false;      // remember the voice under (entity, name) for stop_entity_alias_voices
  bool as_master = false;  // the master role even when the alias does not ask for it
  bool subtitles = false;
};

struct PlayResult {
  std::uint32_t voice_id = 0;
  std::optional<std::uint32_t> length_ms;  // when known and not zero
};

// Where the engine's output goes and what it may use; all optional.
struct EngineServices {
  AudioHost* output = nullptr;              // none: a device is asked for in vain ("no audio output device")
  std::shared_ptr<StreamService> streams{};  // none: streamed plays fail
  const platform::Clock* clock = nullptr;   // none: the system clock
};

struct EngineVoice {
  bool running = false;
  std::uint32_t voice_id = 0;
};

struct MusicSlot {
  std::optional<std::string> alias;  // the playing alias's name; forgotten when its voice ends
  std::uint32_t voice_id = 0;
};

struct ReverbSlot {
  bool active = false;
  std::uint8_t preset = 0;
  float wet = 0;
};

struct ChainStart {
  std::string alias;
  PlayParams params;
};

// (entity, ASCII-lower-cased alias name).
using EntityKey = std::pair<std::int32_t, std::string>;

inline constexpr std::size_t kMaxFailures = 16;
inline constexpr std::size_t kScratchSamples = 4'096;
inline constexpr std::size_t kSilentStepFrames = 2'048;
inline constexpr std::uint32_t kFallbackRate = 48'000;
inline constexpr std::string_view kNoSoundCard = "sound card disabled";
inline constexpr std::string_view kNoOutputDevice = "no audio output device";
inline constexpr std::string_view kNoStreamDecoder = "spawn the stream decoder";

struct AudioEngine {
  // Output: the running device stream (which owns the mixer), or the mixer itself for silent mixing.
  std::unique_ptr<OutputStream> stream;
  std::unique_ptr<Mixer> silent_mixer;
  std::shared_ptr<StreamService> streams;
  SoundBank bank;

  // Statistics, written by the client's sound report under these names.
  std::vector<std::string> failed;  // at most 16
  std::map<std::string, std::uint64_t> by_channel;
  std::map<std::string, std::uint64_t> alias_plays;
  std::uint64_t out_of_range = 0;
  std::map<std::string, std::uint64_t> missing;
  std::uint64_t tracked_refused = 0;

  std::vector<float> scratch;  // 4,096 samples that silent mixing renders into and discards
  std::vector<std::pair<std::string, std::uint32_t>> subtitles;  // taken whole by the frame driver
  std::optional<std::string> device_note;
  EngineVoice tracked;
  std::array<EngineVoice, 2> blend;

  std::shared_ptr<CommandQueue> commands;
  std::shared_ptr<RetireQueue> retired;
  std::shared_ptr<MixerStats> stats;
  std::uint32_t next_voice_id = 0;

  std::map<EntityKey, std::uint32_t> loops;
  std::map<EntityKey, std::deque<std::uint32_t>> entity_voices;
  std::map<EntityKey, std::shared_ptr<const SoundAlias>> dormant;
  std::map<std::uint32_t, ChainStart> chains;

  std::array<float, 3> listener_position{};
  std::array<float, 3> listener_left{-0.0f, 1.0f, 0.0f};
  std::array<MusicSlot, 2> music;
  double silent_clock = 0;  // fractional frames owed to silent mixing
  std::array<ReverbSlot, 2> reverb_slots;  // priority 1, priority 2
  std::uint32_t rate = kFallbackRate;
  float last_master_volume = 0.8f;
  std::uint32_t last_slave_fade_ms = 500;
  bool reverb_enabled = true;

  const platform::Clock* clock = nullptr;
  std::chrono::nanoseconds last_update{};
};

namespace engine {

AudioEngine start(SoundBank bank, bool use_device, EngineServices services = {});

// The push rule: into the command queue without waiting; on a full queue the command is dropped (a Play's
// source released, a ring's reader marked gone) and counted in lost_commands. True when it went in.
bool post(AudioEngine& engine, AudioCommand command);

void set_volume(AudioEngine& engine, float volume);
void set_slave_fade_time(AudioEngine& engine, std::uint32_t ms);
void set_reverb_enabled(AudioEngine& engine, bool enabled);
void set_listener(AudioEngine& engine, const std::array<float, 3>& position, float yaw_radians);
// Priority 1 or 2 and a known preset name; false, and nothing changed, otherwise.
bool set_reverb(AudioEngine& engine, std::uint64_t priority, std::string_view preset, float wet, std::uint32_t fade_ms);
void clear_reverb(AudioEngine& engine, std::uint64_t priority, std::uint32_t fade_ms);
void set_channel_volumes(AudioEngine& engine, std::uint8_t level, std::span<const float> volumes, std::uint32_t fade_ms);
void clear_channel_volumes(AudioEngine& engine, std::uint8_t level, std::uint32_t fade_ms);
// False for an unknown channel name, an eq set above 1 or a band above 2.
bool set_channel_eq(AudioEngine& engine, std::string_view channel, std::uint8_t eq_set, std::uint8_t band,
                    const FilterBand& filter);
void fade_to(AudioEngine& engine, float target, std::uint32_t ms);
void fade_channels_in(AudioEngine& engine, std::uint32_t ms);
void stop_all(AudioEngine& engine);
void stop_entity_sounds(AudioEngine& engine, std::int32_t entity);
std::uint32_t volume_level_index(const AudioEngine& engine);

// Retired voices, chain starts and, without a device, the mixing owed for `elapsed`.
void update(AudioEngine& engine, std::chrono::nanoseconds elapsed);
// The same with the time since the last update on the engine's clock.
void update(AudioEngine& engine);
// 2 x frames samples mixed without a device; silence while a device runs (its thread alone mixes then).
std::vector<float> mix_offline(AudioEngine& engine, std::uint64_t frames);

// Playing aliases.
std::optional<PlayResult> start_alias(AudioEngine& engine, std::string_view name, const PlayParams& params,
                                      std::uint32_t depth);
std::optional<PlayResult> play(AudioEngine& engine, std::string_view name, const PlayParams& params);
std::pair<bool, std::uint32_t> play_alias(AudioEngine& engine, std::string_view name, const PlayParams& params);
std::optional<PlayResult> play_variant(AudioEngine& engine, const std::shared_ptr<const SoundAlias>& variant,
                                       std::string_view requested, const PlayParams& params);
bool play_tracked(AudioEngine& engine, std::string_view name);
void stop_tracked(AudioEngine& engine, std::uint32_t fade_ms);
void play_music(AudioEngine& engine, std::string_view name, std::uint32_t fade_ms);
void stop_music(AudioEngine& engine, std::uint32_t fade_ms);
void blend_aliases(AudioEngine& engine, std::string_view a, std::string_view b, float mix);
void stop_blend(AudioEngine& engine);
void move_entity_sounds(AudioEngine& engine, std::int32_t entity, const std::array<float, 3>& position);
void stop_entity_loops(AudioEngine& engine, std::int32_t entity);
void stop_entity_alias(AudioEngine& engine, std::int32_t entity, std::string_view name);
void stop_entity_alias_voices(AudioEngine& engine, std::int32_t entity, std::string_view name);
// The writing side of a new ring whose samples play as a mono voice on the named channel (channel 0 when no
// definition has that name).
RingWriter play_voice_stream(AudioEngine& engine, std::uint32_t sample_rate, std::string_view channel);
std::optional<std::uint32_t> alias_length_ms(const AudioEngine& engine, std::string_view name);

// The next voice id: never 0, 1 after 4294967295.
std::uint32_t take_voice_id(AudioEngine& engine);

}  // namespace engine
}  // namespace audio
