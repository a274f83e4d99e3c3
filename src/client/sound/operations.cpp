/*
 * Turns the client's sound requests into calls on the audio engine: surface impacts, map loops,
 * channel volumes, shock effects, EQ bands and weapon event names. Functions that need the engine
 * ask ready_engine for it, and while there is none the sound itself is dropped, though a surface
 * play is counted and an EQ setting is still stored. Static loops that are yet to start leave
 * their count as it was in that case, which lets a later call start them.
 */
#include <algorithm>
#include <cmath>

#include "client/sound/footsteps.h"
#include "client/sound/sound.h"
#include "util/ascii.h"
#include "util/overloaded.h"

namespace sound {
namespace {

// A negative fade becomes 0; cast directly to unsigned it would turn into a fade of weeks.
std::uint32_t fade_of(std::int32_t ms) { return static_cast<std::uint32_t>(std::max(0, ms)); }

// Event code -> the world variant's number among the weapon's sound names; the local player's is the next.
struct WeaponNameRow {
  std::uint8_t code;
  std::uint8_t name;
};
constexpr WeaponNameRow kWeaponNames[] = {
    {25, 0},  {30, 12}, {28, 16}, {15, 18}, {16, 20}, {17, 22}, {18, 24}, {63, 26},
    {64, 28}, {65, 30}, {24, 32}, {21, 34}, {22, 36}, {23, 38}, {11, 10},
};
constexpr std::uint8_t kFireName = 2;
constexpr std::uint8_t kLastShotName = 8;

// Gives null alike for a number past the list, an unset name and an empty one, so callers have a
// single case to test.
const std::string* name_at(const assets::zone::ZoneWeaponDef& definition, std::size_t number) {
  if (number >= definition.refs.named_refs.size()) return nullptr;
  const assets::zone::SharedText& name = definition.refs.named_refs[number];
  return name && !name->empty() ? name.get() : nullptr;
}

// The local player's variant when asked for and present, else the world variant.
const std::string* variant(const assets::zone::ZoneWeaponDef& definition, std::size_t world, bool local) {
  if (local) {
    if (const std::string* own = name_at(definition, world + 1)) return own;
  }
  return name_at(definition, world);
}

// Event 11 (the rechamber) sounds only for a weapon that sets neither of these two fields.
bool rechamber_sounds(const assets::zone::ZoneWeaponDef& definition) {
  // Both numbers must be 0; either one being set silences event 11 in weapon_alias_name.
  return assets::zone::weapon_roles::segmented_reload(definition.numbers) == 0 &&
         assets::zone::weapon_roles::ads_during_rechamber(definition.numbers) == 0;
}

}  // namespace

void play_surface_alias(SoundState& state, std::string_view prefix, std::uint8_t surface_type,
                        const std::array<float, 3>& position) {
  std::vector<std::string> candidates;
  for (const std::string& name : surface_alias_names(surface_type)) {
    std::string candidate = std::string(prefix) + "_" + name;
    // Compares with the previous candidate only, which drops a name repeated in direct succession
    // and keeps the order of preference.
    if (candidates.empty() || candidates.back() != candidate) candidates.push_back(std::move(candidate));
  }
  audio::AudioEngine* engine = ready_engine(state);
  if (engine == nullptr) {
    // Counted once per request, not once per candidate name.
    state.plays_before_ready += 1;
    return;
  }
  for (const std::string& candidate : candidates) {
    // The first candidate the bank knows is played and ends the search; if it knows none, nothing
    // sounds.
    if (!audio::bank::has_alias(engine->bank, candidate)) continue;
    audio::engine::play_alias(*engine, candidate, {.origin = position, .entity = -1, .volume = 1.0f});
    return;
  }
}

void sync_static_loops(SoundState& state, std::span<const ambient::AmbientSound> loops) {
  // Loop i plays on entity kStaticLoopEntityBase + i, so a loop is identified by its place in the
  // list and only the lengths are compared. Going from five loops to one stops places 1 to 4 and
  // leaves place 0 playing.
  const std::uint64_t wanted = loops.size();
  const std::uint64_t playing = state.static_loop_count;
  if (wanted < playing) {
    state.static_loop_count = wanted;
    if (audio::AudioEngine* engine = ready_engine(state)) {
      for (std::uint64_t i = wanted; i < playing; ++i) {
        audio::engine::stop_entity_sounds(*engine, kStaticLoopEntityBase + static_cast<std::int32_t>(i));
      }
    }
    return;
  }
  // Returning without touching the count matters when the engine is not ready: the loops still
  // look unstarted, so the next call with an engine plays them.
  if (wanted == playing || ready_engine(state) == nullptr) return;
  for (std::uint64_t i = playing; i < wanted; ++i) {
    play_alias(state, loops[i].alias,
               {.position = loops[i].origin, .entity = kStaticLoopEntityBase + static_cast<std::int32_t>(i)});
  }
  state.static_loop_count = wanted;
}

void forget_absent_entities(SoundState& state, std::span<const std::uint16_t> present) {
  for (auto it = state.tracked_entities.begin(); it != state.tracked_entities.end();) {
    if (std::ranges::find(present, *it) != present.end()) {
      ++it;
      continue;
    }
    // The stop reads the entity through the iterator, so it has to come before the erase. Without
    // an engine the entity is forgotten all the same.
    if (audio::AudioEngine* engine = ready_engine(state)) audio::engine::stop_entity_sounds(*engine, *it);
    it = state.tracked_entities.erase(it);
  }
}

void set_channel_volumes(SoundState& state, std::uint8_t priority, std::span<const look::ChannelVolume> volumes,
                         std::int32_t fade_ms) {
  audio::AudioEngine* engine = ready_engine(state);
  if (engine == nullptr) return;
  const std::vector<audio::ChannelDef>& channels = engine->bank.channels;
  // The engine gets a level for every channel of the bank, so those the caller does not name need
  // a value too. Names match in any case, unknown names are skipped, and of two pairs for one
  // channel the later wins.
  std::vector<float> levels(channels.size(), kUnnamedChannelVolume);
  for (const look::ChannelVolume& volume : volumes) {
    const auto named = std::ranges::find_if(
        channels, [&](const audio::ChannelDef& c) { return util::iequals(c.name, volume.channel); });
    if (named != channels.end()) levels[static_cast<std::size_t>(named - channels.begin())] = volume.volume;
  }
  audio::engine::set_channel_volumes(*engine, priority, levels, fade_of(fade_ms));
}

void clear_channel_volumes(SoundState& state, std::uint8_t priority, std::int32_t fade_ms) {
  if (audio::AudioEngine* engine = ready_engine(state)) {
    audio::engine::clear_channel_volumes(*engine, priority, fade_of(fade_ms));
  }
}

void apply_look_events(SoundState& state, std::span<const look::ShockSoundEvent> events) {
  for (const look::ShockSoundEvent& event : events) {
    audio::AudioEngine* engine = ready_engine(state);
    if (engine == nullptr) return;
    std::visit(util::Overloaded{
                   [&](const look::shock_event::ApplyMods& e) {
                     audio::engine::set_reverb(*engine, kShockReverbPriority, e.room_type, e.wet_level,
                                               fade_of(e.fade_ms));
                     set_channel_volumes(state, kShockVolumePriority, e.volumes, e.fade_ms);
                   },
                   [&](const look::shock_event::ReleaseMods& e) {
                     audio::engine::clear_reverb(*engine, kShockReverbPriority, fade_of(e.fade_ms));
                     audio::engine::clear_channel_volumes(*engine, kShockVolumePriority, fade_of(e.fade_ms));
                   },
                   [&](const look::shock_event::Loop& e) {
                     // The fade is a fraction between the two loops, so a value such as 2.0 counts
                     // as 1.0.
                     audio::engine::blend_aliases(*engine, e.alias, e.silent_alias, std::clamp(e.fade, 0.0f, 1.0f));
                   },
                   [&](const look::shock_event::StopLoop&) { audio::engine::stop_blend(*engine); },
                   [&](const look::shock_event::Play& e) {
                     if (!e.alias.empty()) audio::engine::play_alias(*engine, e.alias, {.entity = -1, .volume = 1.0f});
                   },
               },
               event);
  }
}

bool set_eq_band(SoundState& state, std::uint64_t channel, std::uint8_t eq, std::uint32_t band, const EqBand& setting) {
  // The listing keys bands by a byte; a band beyond it can never be valid and is only passed on to be refused.
  const EqKey key{channel, eq, static_cast<std::uint8_t>(std::min<std::uint32_t>(band, 255))};
  // Switching a band off keeps its last values and only marks them inactive; a band that was never
  // set gains no record.
  if (setting.type == audio::FilterKind::Off) {
    if (const auto found = state.eq_settings.find(key); found != state.eq_settings.end()) found->second.active = false;
  } else {
    state.eq_settings.insert_or_assign(key, EqSetting{setting, true});
  }
  audio::AudioEngine* engine = ready_engine(state);
  // The setting was stored above, so false here means only that the engine did not take it, not
  // that the record is missing. The channel test also guards the indexing below.
  if (engine == nullptr || channel >= engine->bank.channels.size() || band > 255) return false;
  const audio::FilterBand filter{.gain_db = setting.gain, .frequency_hz = setting.frequency, .q = setting.q,
                                 .kind = setting.type};
  return audio::engine::set_channel_eq(*engine, engine->bank.channels[channel].name, eq, static_cast<std::uint8_t>(band),
                                       filter);
}

std::optional<std::string> weapon_alias_name(const assets::zone::ZoneWeaponDef* definition, std::uint8_t code,
                                             bool local) {
  if (definition == nullptr) return std::nullopt;
  const std::string* name = nullptr;
  // Codes 26 and 27 both fire. Code 27 prefers the last-shot name and falls back to the ordinary
  // fire name when the weapon has none.
  if (code == 26 || code == 27) {
    const std::string* fire = variant(*definition, kFireName, local);
    const std::string* last = variant(*definition, kLastShotName, local);
    name = code == 27 && last != nullptr ? last : fire;
  } else if (const auto* row = std::ranges::find(kWeaponNames, code, &WeaponNameRow::code);
             row != std::end(kWeaponNames)) {
    if (code == 11 && !rechamber_sounds(*definition)) return std::nullopt;
    // Code 30 reads name 12 for the world and 13 for the local player. Unlike the fire names, a
    // missing local name does not fall back to the world's.
    name = name_at(*definition, row->name + (local ? 1u : 0u));
  }
  if (name == nullptr) return std::nullopt;
  return *name;
}

// Only the writing end is closed, so samples already in the ring can still be read and played out.
void end_voice_stream(SoundState&, audio::RingWriter& stream) { stream.close_writer(); }

}  // namespace sound
