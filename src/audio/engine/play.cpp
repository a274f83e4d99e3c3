// The play half of the engine: aliases become Play commands, and the tables that later requests need (loops
// per entity, dormant loops, tracked voices, chains, music, the blend) are kept here.
#include <algorithm>
#include <cmath>

#include "audio/engine/engine.h"
#include "audio/mixer/safe_float.h"
#include "util/ascii.h"

namespace audio::engine {
namespace {

// Bounds the recursion in start_alias, so aliases that name each other as secondary come to an
// end: depths 0 to 10 give at most 11 aliases for one play.
constexpr std::uint32_t kMaxSecondaryDepth = 10;
constexpr std::uint32_t kBlendStopMs = 100;

// The bank's voice generator (32-bit xorshift); a draw's fraction lies in [0, 1).
float draw(SoundBank& bank) {
  // Each draw moves the shared state on, so adding or reordering draws changes the later ones. A
  // state of 0 maps to itself and would make each draw 0.
  std::uint32_t x = bank.voice_generator;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  bank.voice_generator = x;
  // The top 24 bits fit a float exactly, so the largest result is (2^24 - 1) / 2^24, still below
  // 1. Scaling all 32 bits could round up to 1.
  return static_cast<float>(x >> 8) * 0x1p-24f;
}

// A value that does not fit becomes none instead of wrapping; 4,294,967,296 would otherwise turn
// into 0.
std::optional<std::uint32_t> fits_u32(std::uint64_t value) {
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The text after the last dot, case unchanged: "a.b.mp3" gives "mp3". It is empty without a dot,
// and it points into `path`, which must outlive it.
std::string_view extension_of(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
}

// Keeps the first 16 texts and drops later ones, so a sound that fails again and again cannot grow
// the list.
void record_failure(AudioEngine& e, std::string text) {
  if (e.failed.size() < kMaxFailures) e.failed.push_back(std::move(text));
}

// A source ready to go into a Play. The length is none when it does not fit 32 bits and 0 when a
// stream does not know it; play_variant reports both as unknown.
struct PreparedSource {
  PlaySource source;
  std::uint32_t channel_count = 1;
  std::optional<std::uint32_t> length_ms;
};

// Returns nothing when the variant cannot sound. Failures of a streamed sound leave a text in
// `failed`; a missing sound in memory leaves none. The start fraction is needed here for streams
// alone, because they are opened at their starting point.
std::optional<PreparedSource> prepare_source(AudioEngine& e, const SoundAlias& variant, float start_fraction) {
  if (const auto* memory = std::get_if<MemorySource>(&variant.source)) {
    if (memory->sound == nullptr) return std::nullopt;
    return PreparedSource{*memory, memory->sound->channel_count, fits_u32(memory->sound->length_ms())};
  }
  const auto* streamed = std::get_if<StreamedSource>(&variant.source);
  if (streamed == nullptr) return std::nullopt;  // null.wav or no usable sound: nothing to play, nothing to tell
  auto bytes = bank::read_sound_file(e.bank, streamed->path);
  if (!bytes) {
    record_failure(e, bytes.error().message);
    return std::nullopt;
  }
  // Checked after the file has been read, so an unreadable file is reported with its own error
  // even when there is no decoder.
  if (e.streams == nullptr) {
    record_failure(e, std::string(kNoStreamDecoder));
    return std::nullopt;
  }
  auto opened = e.streams->open(std::move(*bytes), extension_of(streamed->path), variant.looping, start_fraction);
  if (!opened) {
    record_failure(e, opened.error().message);
    return std::nullopt;
  }
  // Kept to 1 or 2 because play_variant has just a mono and a stereo gain matrix to choose from: 0
  // becomes 1 and 6 becomes 2.
  const auto channels = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(opened->channel_count, 1, 2));
  return PreparedSource{RingSource{std::move(opened->reader), opened->sample_rate, channels}, channels,
                        opened->length_ms.value_or(0)};
}

std::optional<std::size_t> channel_named(const AudioEngine& e, std::string_view name) {
  const auto& channels = e.bank.channels;
  const auto found =
      std::find_if(channels.begin(), channels.end(), [&](const ChannelDef& def) { return util::iequals(def.name, name); });
  if (found == channels.end()) return std::nullopt;
  return static_cast<std::size_t>(found - channels.begin());
}

}  // namespace

// Plays one variant and then its secondary, one level deeper. The result describes the first alias
// alone, and the secondary starts even when the first could not play. A tracked secondary is
// remembered under its own name, not under the one requested here.
std::optional<PlayResult> start_alias(AudioEngine& e, std::string_view name, const PlayParams& params,
                                      std::uint32_t depth) {
  const std::shared_ptr<const SoundAlias> variant = bank::pick_variant(e.bank, name);
  if (variant == nullptr) {
    e.missing[util::to_lower(name)] += 1;
    return std::nullopt;
  }
  std::optional<PlayResult> result = play_variant(e, variant, name, params);
  if (variant->secondary && depth < kMaxSecondaryDepth) {
    PlayParams secondary = params;
    secondary.subtitles = false;
    start_alias(e, *variant->secondary, secondary, depth + 1);
  }
  return result;
}

std::optional<PlayResult> play(AudioEngine& e, std::string_view name, const PlayParams& params) {
  return start_alias(e, name, params, 0);
}

// An id of 0 means not played, which is unambiguous because take_voice_id skips 0.
std::pair<bool, std::uint32_t> play_alias(AudioEngine& e, std::string_view name, const PlayParams& params) {
  const std::optional<PlayResult> result = play(e, name, params);
  return {result.has_value(), result ? result->voice_id : 0};
}

// Goes from the cheap checks to the costly ones: range, a loop already running, then the source.
// Each of these can return before a voice id is taken, so a refused play uses none up.
std::optional<PlayResult> play_variant(AudioEngine& e, const std::shared_ptr<const SoundAlias>& variant_ref,
                                       std::string_view requested, const PlayParams& params) {
  const SoundAlias& variant = *variant_ref;
  if (variant.channel >= e.bank.channels.size()) return std::nullopt;
  const ChannelDef& channel = e.bank.channels[variant.channel];
  const std::array<float, 3> position = params.origin.value_or(e.listener_position);
  const bool on_entity = params.entity != -1;
  // Keyed by the variant's own name, while tracked voices and the play counts further down use the
  // requested name.
  EntityKey loop_key{params.entity, util::to_lower(variant.name)};

  if (channel.spatial) {
    // Written so that a distance or a limit that is not a number counts as out of range.
    const float d2 = squared_distance(position, e.listener_position);
    // Compares squares, which avoids a root. With a limit of 100, a squared distance of 10,000
    // still plays and 10,001 does not.
    if (!(d2 <= variant.dist_max * variant.dist_max)) {
      // A loop on an entity is not lost when out of range: it waits in `dormant` until
      // move_entity_sounds brings it near enough, and is not counted as out of range.
      if (variant.looping && on_entity) {
        e.dormant.insert_or_assign(std::move(loop_key), variant_ref);
      } else {
        e.out_of_range += 1;
      }
      return std::nullopt;
    }
  }

  // An entity has one voice per looping alias, so a repeated request adjusts the running voice and
  // returns its id instead of layering a second one.
  if (on_entity && variant.looping) {
    if (const auto loop = e.loops.find(loop_key); loop != e.loops.end()) {
      if (channel.spatial) post(e, command::SetVoicePosition{loop->second, position});
      // Uses the lower bounds rather than new draws, so repeated requests do not make the loop's
      // volume and pitch jump.
      post(e, command::SetVoiceVolumePitch{loop->second, clamp_unit(variant.vol_min * params.volume), variant.pitch_min});
      return PlayResult{loop->second, std::nullopt};
    }
  }

  const float start_fraction = variant.random_start ? draw(e.bank) : 0.0f;
  std::optional<PreparedSource> source = prepare_source(e, variant, start_fraction);
  if (!source) return std::nullopt;

  const std::uint32_t voice_id = take_voice_id(e);
  // A draw of 0.25 between 0.4 and 0.8 gives 0.5; with a requested volume of 0.5 the voice gets
  // 0.25. The pitch takes its own draw after this one.
  const float volume = clamp_unit((draw(e.bank) * (variant.vol_max - variant.vol_min) + variant.vol_min) * params.volume);
  const float pitch = draw(e.bank) * (variant.pitch_max - variant.pitch_min) + variant.pitch_min;
  VoiceRole role = VoiceRole::None;
  // Master wins when an alias is marked as both.
  if (variant.master || params.as_master) {
    role = VoiceRole::Master;
  } else if (variant.slave) {
    role = VoiceRole::Slave;
  }

  command::Play c;
  c.role = role;
  c.slave_level = variant.slave_level;
  c.source = std::move(source->source);
  c.gain_matrix = source->channel_count == 2 ? variant.stereo_gains : variant.mono_gains;
  c.spatial = channel.spatial ? 1 : 0;
  c.position = position;
  c.min_distance = variant.dist_min;
  c.max_distance = variant.dist_max;
  c.curve = variant.curve;
  c.voice_id = voice_id;
  c.entity = params.entity;
  c.volume = volume;
  c.pitch = pitch;
  c.start_fraction = start_fraction;
  c.start_delay_ms = variant.start_delay_ms;
  c.fade_in_ms = params.fade_in_ms;
  c.looping = variant.looping ? 1 : 0;
  c.reverb_send = variant.no_reverb ? 0 : 1;
  c.channel = variant.channel;
  // A Play dropped on a full queue never sounds and never comes back through the retire queue: nothing may
  // wait on its voice, so it enters no table and counts as not played.
  const bool posted = post(e, std::move(c));

  // Still valid here: just the inner source was moved out of `source`, not its length.
  const std::optional<std::uint32_t> length = source->length_ms;
  // Does not depend on `posted`. Loops show no subtitle, and an unknown length is passed on as 0.
  if (params.subtitles && !variant.looping && variant.subtitle) {
    e.subtitles.emplace_back(*variant.subtitle, length.value_or(0));
  }
  if (posted) {
    // A loop on an entity goes into `loops` even when tracking was asked for; tracking applies to
    // the other voices.
    if (on_entity && variant.looping) {
      e.loops[std::move(loop_key)] = voice_id;
    } else if (params.track) {
      e.entity_voices[{params.entity, util::to_lower(requested)}].push_back(voice_id);
    }
    // A loop has no natural end to chain from, and an alias chained to itself would restart for
    // ever.
    if (variant.chain && !variant.looping && !util::iequals(*variant.chain, variant.name)) {
      // The follower takes over the place and entity but not the volume, fade, role or tracking.
      // Without an origin it plays at the listener's position at the time it starts.
      e.chains[voice_id] = {*variant.chain, PlayParams{.origin = params.origin, .entity = params.entity}};
    }
  }
  e.by_channel[channel.name] += 1;
  e.alias_plays[util::to_lower(requested)] += 1;
  if (!posted) return std::nullopt;
  return PlayResult{voice_id, length.value_or(0) == 0 ? std::nullopt : length};
}

bool play_tracked(AudioEngine& e, std::string_view name) {
  if (e.tracked.running) {
    e.tracked_refused += 1;
    return false;
  }
  const std::optional<PlayResult> result = play(e, name, {});
  // A failed play leaves the flag clear, so the next call may try again.
  e.tracked = {result.has_value(), result ? result->voice_id : 0};
  return result.has_value();
}

// The flag is cleared at once, not when the fade ends, so a new tracked sound may start over the
// fading one. A second call posts nothing.
void stop_tracked(AudioEngine& e, std::uint32_t fade_ms) {
  const bool was_running = e.tracked.running;
  e.tracked.running = false;
  if (was_running) post(e, command::StopFade{e.tracked.voice_id, fade_ms});
}

// Slot 0 holds the named alias and slot 1 its secondary. An unknown name leaves the current music
// playing; a missing secondary empties slot 1.
void play_music(AudioEngine& e, std::string_view name, std::uint32_t fade_ms) {
  const std::shared_ptr<const SoundAlias> primary = bank::pick_variant(e.bank, name);
  if (primary == nullptr) {
    e.missing[util::to_lower(name)] += 1;
    return;
  }
  const std::shared_ptr<const SoundAlias> secondary =
      primary->secondary ? bank::pick_variant(e.bank, *primary->secondary) : nullptr;
  const std::array<std::pair<std::shared_ptr<const SoundAlias>, std::string_view>, 2> wanted = {{
      {primary, name},
      {secondary, primary->secondary ? std::string_view(*primary->secondary) : std::string_view{}},
  }};
  for (std::size_t i = 0; i < e.music.size(); ++i) {
    MusicSlot& slot = e.music[i];
    const auto& [alias, requested] = wanted[i];
    // Music already playing under this name goes on without a restart, so asking again for the
    // same track is harmless.
    if (alias != nullptr && slot.alias && util::iequals(*slot.alias, alias->name)) continue;
    if (slot.alias) {
      post(e, command::StopFade{slot.voice_id, fade_ms});
      // Emptied before the new play, so a play that fails does not leave the slot pointing at the
      // voice being faded out.
      slot = {};
    }
    if (alias == nullptr) continue;
    PlayParams params;
    params.fade_in_ms = fade_ms;
    // Calls play_variant and not play, which would start the secondary itself in addition to the
    // one in slot 1.
    if (const std::optional<PlayResult> played = play_variant(e, alias, requested, params)) {
      slot = {alias->name, played->voice_id};
    }
  }
}

void stop_music(AudioEngine& e, std::uint32_t fade_ms) {
  for (MusicSlot& slot : e.music) {
    if (slot.alias) post(e, command::StopFade{slot.voice_id, fade_ms});
    slot = {};
  }
}

void blend_aliases(AudioEngine& e, std::string_view a, std::string_view b, float mix) {
  const float m = clamp_unit(mix);
  const std::array<std::pair<std::string_view, float>, 2> sides = {{{a, 1.0f - m}, {b, m}}};
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const auto& [name, level] = sides[i];
    // Picked for its vol_max and to skip unknown names; start_alias does its own pick when the
    // side has to start.
    const std::shared_ptr<const SoundAlias> variant = bank::pick_variant(e.bank, name);
    if (variant == nullptr) continue;
    EngineVoice& voice = e.blend[i];
    // A side starts once and later calls just move its volume. The name is not compared, so other
    // aliases need a stop_blend first.
    if (!voice.running) {
      const std::optional<PlayResult> played = start_alias(e, name, {}, 0);
      if (!played) continue;
      voice = {true, played->voice_id};
    }
    // With a mix of 0.25 and a vol_max of 0.8 on both sides, a gets 0.75 x 0.8 = 0.6 and b gets
    // 0.2. This replaces the volume drawn when the voice started.
    post(e, command::SetVoiceVolume{voice.voice_id, level * variant->vol_max});
  }
}

void stop_blend(AudioEngine& e) {
  for (EngineVoice& voice : e.blend) {
    if (voice.running) post(e, command::StopFade{voice.voice_id, kBlendStopMs});
    voice.running = false;
  }
}

void move_entity_sounds(AudioEngine& e, std::int32_t entity, const std::array<float, 3>& position) {
  // The empty name sorts before all others, so lower_bound lands on the entity's first entry and
  // the walk ends at the next entity.
  const EntityKey first{entity, std::string()};
  for (auto it = e.loops.lower_bound(first); it != e.loops.end() && it->first.first == entity; ++it) {
    post(e, command::SetVoicePosition{it->second, position});
  }
  // Copied out first because play_variant may write to `dormant` and started entries are erased,
  // neither of which may happen while walking the map.
  std::vector<std::pair<EntityKey, std::shared_ptr<const SoundAlias>>> waiting;
  for (auto it = e.dormant.lower_bound(first); it != e.dormant.end() && it->first.first == entity; ++it) {
    waiting.emplace_back(*it);
  }
  for (auto& [key, variant] : waiting) {
    // Still out of range, play_variant stores the loop again under the same key and returns
    // nothing, so it goes on waiting. It is erased once it has started.
    if (play_variant(e, variant, key.second, {.origin = position, .entity = entity})) e.dormant.erase(key);
  }
}

void stop_entity_loops(AudioEngine& e, std::int32_t entity) {
  // Waiting loops must go too, or the entity's next move could start them after the stop.
  std::erase_if(e.dormant, [&](const auto& entry) { return entry.first.first == entity; });
  for (auto it = e.loops.lower_bound({entity, std::string()}); it != e.loops.end() && it->first.first == entity;) {
    post(e, command::Stop{it->second});
    it = e.loops.erase(it);
  }
}

void stop_entity_alias(AudioEngine& e, std::int32_t entity, std::string_view name) {
  const EntityKey key{entity, util::to_lower(name)};
  e.dormant.erase(key);
  if (const auto loop = e.loops.find(key); loop != e.loops.end()) {
    post(e, command::Stop{loop->second});
    e.loops.erase(loop);
  }
}

void stop_entity_alias_voices(AudioEngine& e, std::int32_t entity, std::string_view name) {
  const auto found = e.entity_voices.find(EntityKey{entity, util::to_lower(name)});
  if (found == e.entity_voices.end()) return;
  // Moved out before the erase, which destroys the stored list.
  const std::deque<std::uint32_t> voices = std::move(found->second);
  e.entity_voices.erase(found);
  for (const std::uint32_t id : voices) post(e, command::Stop{id});
}

RingWriter play_voice_stream(AudioEngine& e, std::uint32_t sample_rate, std::string_view channel) {
  // Room for two seconds of mono samples, 16,000 at 8 kHz. The product is taken in size_t so that
  // a high rate does not wrap in 32 bits.
  RingEnds ring = make_sample_ring(2 * std::size_t{sample_rate});
  command::Play c;
  c.role = VoiceRole::None;
  c.source = RingSource{std::move(ring.reader), sample_rate, 1};
  c.gain_matrix = {0.5f, 0.5f, 1.0f, 0.0f};
  c.voice_id = take_voice_id(e);
  c.entity = -1;
  c.volume = 1;
  c.pitch = 1;
  c.reverb_send = 1;
  c.channel = static_cast<std::uint8_t>(channel_named(e, channel).value_or(0));
  // The result is not needed: on a full queue post marks the ring's reader as gone, and the caller
  // can see that through the writer it gets either way.
  post(e, std::move(c));
  return std::move(ring.writer);
}

// Looks at the first variant alone and at sounds held in memory; a streamed sound gives none,
// since its length is known only after opening it. No variant is picked, so asking does not change
// the engine.
std::optional<std::uint32_t> alias_length_ms(const AudioEngine& e, std::string_view name) {
  const auto variants = bank::find_alias(e.bank, name);
  if (variants.empty()) return std::nullopt;
  const auto* memory = std::get_if<MemorySource>(&variants.front()->source);
  if (memory == nullptr || memory->sound == nullptr) return std::nullopt;
  return fits_u32(memory->sound->length_ms());
}

}  // namespace audio::engine
