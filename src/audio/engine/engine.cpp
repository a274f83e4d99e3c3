/*
 * Controls the mixer from the program's side, through a command queue going in and a queue of
 * retired voices coming back. At start the mixer goes either to an output stream, which pulls from
 * it, or into the engine as a silent mixer that `update` advances by elapsed time. The setters
 * post commands, and some remember what was sent so as to skip repeats. `update` has to be called
 * regularly: it clears the records of finished voices, starts chained sounds and, without a
 * device, keeps the mix moving.
 */
#include "audio/engine/engine.h"

#include <algorithm>
#include <cmath>

#include "audio/mixer/safe_float.h"
#include "audio/reverb/reverb.h"
#include "util/ascii.h"
#include "util/check.h"

namespace audio::engine {
namespace {

void use_silent_mixer(AudioEngine& e, MixerParts parts) {
  e.silent_mixer = std::move(parts.mixer);
  e.commands = std::move(parts.commands);
  e.retired = std::move(parts.retired);
  e.stats = std::move(parts.stats);
}

// Sends the one reverb that should be heard: the active slot with the highest index, or preset 0
// at wet 0 when none is active. With priorities 1 and 2 both set, 2 is sent; clearing 2 brings
// back 1.
void post_reverb(AudioEngine& e, std::uint32_t fade_ms) {
  command::SetReverb c{.preset = 0, .wet = 0, .fade_ms = fade_ms};
  // Testing before decrementing visits the last slot down to slot 0 without wrapping the unsigned
  // index.
  for (std::size_t slot = e.reverb_slots.size(); slot-- > 0;) {
    if (e.reverb_slots[slot].active) {
      c.preset = e.reverb_slots[slot].preset;
      c.wet = clamp_unit(e.reverb_slots[slot].wet);
      break;
    }
  }
  post(e, c);
}

// Priorities 1 and 2 map to slots 0 and 1; any other value has no slot.
std::optional<std::size_t> reverb_slot(std::uint64_t priority) {
  if (priority == 1 || priority == 2) return static_cast<std::size_t>(priority - 1);
  return std::nullopt;
}

}  // namespace

AudioEngine start(SoundBank bank, bool use_device, EngineServices services) {
  AudioEngine e;
  e.clock = services.clock != nullptr ? services.clock : &platform::system_clock();
  e.last_update = e.clock->now();
  e.streams = std::move(services.streams);
  e.bank = std::move(bank);
  e.scratch.assign(kScratchSamples, 0.0f);

  std::unique_ptr<OutputDevice> device;
  if (!use_device) {
    e.device_note = std::string(kNoSoundCard);
  } else if (services.output == nullptr) {
    e.device_note = std::string(kNoOutputDevice);
  } else if (auto opened = services.output->open_default_output()) {
    device = std::move(*opened);
    e.rate = device->sample_rate();
  } else {
    e.device_note = opened.error().message;
  }
  if (e.rate == 0) {
    // A device that names no rate cannot be driven; the mixer runs silent at the fallback rate.
    e.device_note = "the output device reports no sample rate";
    // Without a device, the code below takes the silent path.
    device.reset();
    e.rate = kFallbackRate;
  }

  MixerParts parts = mixer::new_mixer(e.rate, e.bank.channels);
  if (device == nullptr) {
    use_silent_mixer(e, std::move(parts));
    return e;
  }
  // Copied rather than moved, while the mixer itself goes to the output. The engine and the mixer
  // then share the queues and statistics.
  e.commands = parts.commands;
  e.retired = parts.retired;
  e.stats = parts.stats;
  auto started = services.output->start_output(std::move(device), std::move(parts.mixer));
  if (started) {
    e.stream = std::move(*started);
  } else {
    // The first mixer went with the failed stream.
    e.device_note = started.error().message;
    // Replaces the queues and statistics along with the mixer; the ones copied above belong to the
    // mixer that is gone, and commands pushed there would reach nobody.
    use_silent_mixer(e, mixer::new_mixer(e.rate, e.bank.channels));
  }
  return e;
}

bool post(AudioEngine& e, AudioCommand command) {
  if (e.commands->try_push(std::move(command))) return true;
  // The command is still ours: dropping it here releases a Play's source and marks a ring's reader gone.
  e.stats->lost_commands.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void set_volume(AudioEngine& e, float volume) {
  // Exact comparison: a NaN always differs and is always posted.
  if (volume == e.last_master_volume) return;
  // The value is remembered only if the command was queued, so after a lost command the next call
  // with the same volume tries again.
  if (post(e, command::SetMasterVolume{volume})) e.last_master_volume = volume;
}

void set_slave_fade_time(AudioEngine& e, std::uint32_t ms) {
  if (ms == e.last_slave_fade_ms) return;
  if (post(e, command::SetSlaveFadeTime{ms})) e.last_slave_fade_ms = ms;
}

void set_reverb_enabled(AudioEngine& e, bool enabled) {
  if (enabled == e.reverb_enabled) return;
  if (post(e, command::SetReverbEnabled{static_cast<std::uint8_t>(enabled ? 1 : 0)})) e.reverb_enabled = enabled;
}

void set_listener(AudioEngine& e, const std::array<float, 3>& position, float yaw) {
  e.listener_position = position;
  // A unit vector pointing left in the horizontal plane, with yaw in radians: yaw 0 gives (0, 1,
  // 0), a quarter turn gives (-1, 0, 0).
  e.listener_left = {-std::sin(yaw), std::cos(yaw), 0.0f};
  post(e, command::SetListener{e.listener_position, e.listener_left});
}

bool set_reverb(AudioEngine& e, std::uint64_t priority, std::string_view preset, float wet, std::uint32_t fade_ms) {
  const std::optional<std::size_t> slot = reverb_slot(priority);
  const std::optional<std::uint8_t> index = reverb::find_preset(preset);
  // Both arguments are checked before the slot is written, so a bad priority or an unknown preset
  // changes nothing.
  if (!slot || !index) return false;
  e.reverb_slots[*slot] = {true, *index, clamp_unit(wet)};
  post_reverb(e, fade_ms);
  return true;
}

void clear_reverb(AudioEngine& e, std::uint64_t priority, std::uint32_t fade_ms) {
  if (const std::optional<std::size_t> slot = reverb_slot(priority)) e.reverb_slots[*slot].active = false;
  post_reverb(e, fade_ms);
}

void set_channel_volumes(AudioEngine& e, std::uint8_t level, std::span<const float> volumes, std::uint32_t fade_ms) {
  command::SetChannelVolumes c{.level = level, .fade_ms = fade_ms};
  // Channels beyond the end of `volumes` get 1.0, and surplus entries are ignored.
  c.volumes.fill(1.0f);
  std::copy_n(volumes.begin(), std::min(volumes.size(), c.volumes.size()), c.volumes.begin());
  post(e, c);
}

void clear_channel_volumes(AudioEngine& e, std::uint8_t level, std::uint32_t fade_ms) {
  post(e, command::ClearChannelVolumes{.level = level, .fade_ms = fade_ms});
}

bool set_channel_eq(AudioEngine& e, std::string_view channel, std::uint8_t eq_set, std::uint8_t band,
                    const FilterBand& filter) {
  if (eq_set > 1 || band > 2) return false;
  const auto& channels = e.bank.channels;
  const auto found = std::find_if(channels.begin(), channels.end(),
                                  [&](const ChannelDef& def) { return util::iequals(def.name, channel); });
  if (found == channels.end()) return false;
  // The channel is sent as its position in the bank's list. The mixer was built from that same
  // list, so the order must not change while the engine runs.
  post(e, command::SetChannelEq{.channel = static_cast<std::uint8_t>(found - channels.begin()),
                                .eq_set = eq_set,
                                .band = band,
                                .filter = filter});
  return true;
}

void fade_to(AudioEngine& e, float target, std::uint32_t ms) {
  const float sent = target > 0 ? target : 0.0f;  // negatives and NaN as 0
  post(e, command::FadeTo{sent, ms});
  // The negated test also catches NaN. Only an immediate fade to zero stops the voices; a timed
  // one leaves them and their records in place.
  if (!(target > 0) && ms == 0) stop_all(e);
}

void fade_channels_in(AudioEngine& e, std::uint32_t ms) { post(e, command::FadeChannelsIn{ms}); }

// Clears the records at once instead of waiting for the voices to retire. Notices that arrive
// later match nothing in `update`, so a stopped chain does not start its next sound.
void stop_all(AudioEngine& e) {
  post(e, command::StopAll{});
  e.loops.clear();
  e.dormant.clear();
  e.entity_voices.clear();
  e.chains.clear();
  e.music = {};
  e.tracked = {};
  e.blend = {};
  for (ReverbSlot& slot : e.reverb_slots) slot.active = false;
}

void stop_entity_sounds(AudioEngine& e, std::int32_t entity) {
  std::erase_if(e.loops, [&](const auto& entry) { return entry.first.first == entity; });
  std::erase_if(e.dormant, [&](const auto& entry) { return entry.first.first == entity; });
  post(e, command::StopEntity{entity});
}

std::uint32_t volume_level_index(const AudioEngine& e) {
  return e.stats->level_index.load(std::memory_order_relaxed);
}

void update(AudioEngine& e, std::chrono::nanoseconds elapsed) {
  // Chained sounds are gathered here and started after the queue is drained, when the records of
  // the voices that ended have been removed.
  std::vector<ChainStart> starts;
  while (std::optional<VoiceRetired> notice = e.retired->try_pop()) {
    const std::uint32_t id = notice->voice_id;
    std::erase_if(e.loops, [&](const auto& entry) { return entry.second == id; });
    for (MusicSlot& slot : e.music) {
      // The id is compared so that a late notice for an old voice does not clear a slot that
      // already holds a newer one.
      if (slot.alias && slot.voice_id == id) slot.alias.reset();
    }
    if (e.tracked.running && e.tracked.voice_id == id) e.tracked.running = false;
    if (const auto chain = e.chains.find(id); chain != e.chains.end()) {
      // Only an `ended` value of 1 continues the chain; with any other the chain is dropped.
      if (notice->ended == 1) starts.push_back(std::move(chain->second));
      e.chains.erase(chain);
    }
    // The notice goes out of scope here: its sound is released on this thread, a ring's reader marked gone.
  }
  for (const ChainStart& chain : starts) start_alias(e, chain.alias, chain.params, 0);

  // With a device, the output stream drives the mixer, so there is nothing to advance here.
  if (e.silent_mixer == nullptr) return;
  const double nanoseconds = static_cast<double>(std::max<std::int64_t>(0, elapsed.count()));
  // Carries the fraction of a frame between calls so that the silent clock does not drift. At
  // 48,000 Hz, 16.67 ms owes 800.16 frames: 800 are mixed and 0.16 is kept. A negative elapsed
  // time counts as 0.
  double owed = static_cast<double>(e.rate) * nanoseconds / 1e9 + e.silent_clock;
  while (owed >= 1.0) {
    const auto frames = static_cast<std::size_t>(std::min<double>(kSilentStepFrames, std::floor(owed)));
    // The mix is stereo, two samples to a frame, so `scratch` must hold at least twice
    // `kSilentStepFrames`.
    mixer::mix(*e.silent_mixer, std::span(e.scratch).first(2 * frames));
    owed -= static_cast<double>(frames);
  }
  e.silent_clock = owed;
}

void update(AudioEngine& e) {
  const std::chrono::nanoseconds now = e.clock->now();
  const std::chrono::nanoseconds elapsed = now - e.last_update;
  e.last_update = now;
  update(e, elapsed);
}

// Advances the silent mixer directly, leaving the time owed to `update` unchanged. When a stream
// owns the mixer, the result is all zeros.
std::vector<float> mix_offline(AudioEngine& e, std::uint64_t frames) {
  std::vector<float> out(2 * frames, 0.0f);
  if (e.silent_mixer == nullptr) return out;
  for (std::size_t start = 0; start < out.size(); start += kScratchSamples) {
    mixer::mix(*e.silent_mixer, std::span(out).subspan(start, std::min(kScratchSamples, out.size() - start)));
  }
  return out;
}

std::uint32_t take_voice_id(AudioEngine& e) {
  // Skips 0 when wrapping: after 4,294,967,295 comes 1.
  e.next_voice_id = e.next_voice_id == UINT32_MAX ? 1 : e.next_voice_id + 1;
  return e.next_voice_id;
}

}  // namespace audio::engine
