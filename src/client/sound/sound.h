// The client's sound state: one per owner of sound (the front end, or one loaded map). Creating one starts a
// "sound-load" thread that reads the sound alias tables from the game's fastfiles while frames go on; every
// sound operation first asks `ready_engine`, which takes the loader's result over without waiting and then
// hands out the audio engine. Until then plays are counted and dropped and the server's sound command texts
// are queued (at most 64) to run in arrival order once the engine is ready. On the same state the game's own
// sounds are derived: the map's static loops, entity loops, surface plays, the frame's event sounds and
// footsteps, channel volumes and the shock's sounds, held breath and the EQ console commands. Main thread
// only. Client only.
//
//   sound::SoundState state = sound::start_loader({.root = install, .game = fs_game, .map = "mp_tiny"}, true);
//   state.pending_fade = sound::read_level_fade_time(dvars);
//   sound::ready_engine(state);
//   each frame:  sound::update(state, view_origin, yaw_radians, frame_seconds);
//                sound::submit_command(state, "snd 12 10 20 30 weap_fire");
//                sound::sync_static_loops(state, ambient.loop_sounds);
//                sound::play_event_sounds(state, frame_events, weapon_sounds, entity_positions);
//   reports:     nlohmann::json sound = sound::report_stats(state);
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/zone/weapon_def.h"
#include "audio/bank/bank.h"
#include "audio/curve/filter.h"
#include "audio/engine/engine.h"
#include "audio/ring/ring.h"
#include "client/ambient/ambient.h"
#include "client/events/events.h"
#include "client/input/cvar.h"
#include "client/look/shock.h"
#include "util/channel.h"
#include "util/error.h"

namespace sound {

inline constexpr std::string_view kTarget = "orvik::sound";
inline constexpr std::string_view kLoaderThreadName = "sound-load";
// What a state whose loader ended without sending is left with.
inline constexpr std::string_view kClosedChannel = "receiving on a closed channel";
inline constexpr std::size_t kPendingCommandLimit = 64;
inline constexpr float kLongestEngineStep = 0.25f;  // seconds
inline constexpr float kFadeSampleMs = 300.0f;
inline constexpr std::uint32_t kDefaultLevelFadeMs = 250;
inline constexpr std::int64_t kLongestLevelFadeMs = 5'000;

// The loader's one message: the tables, or why there are none.
using LoaderResult = util::Result<audio::SoundBank>;
using LoaderChannel = util::Channel<LoaderResult>;

// What a loader reads: the install, the game (a valid fs_game or empty) and the map (empty for the front end).
struct LoadRequest {
  std::filesystem::path root{};
  std::string game{};
  std::string map{};
};
// The loading work; `load` in the program, a gated stand-in in tests.
using LoadFn = std::function<LoaderResult(const LoadRequest&)>;

// The receiving end; dropping it closes the channel, so that a loader still running finds nobody waiting.
struct Loading {
  std::shared_ptr<LoaderChannel> channel;

  explicit Loading(std::shared_ptr<LoaderChannel> receiving);
  Loading(Loading&&) noexcept = default;
  Loading& operator=(Loading&& other) noexcept;
  Loading(const Loading&) = delete;
  Loading& operator=(const Loading&) = delete;
  ~Loading();
};
struct Ready {
  audio::AudioEngine engine;
};
struct Off {
  std::string reason;
};
using EngineSlot = std::variant<Loading, Ready, Off>;

enum class FadePhase : std::uint8_t { None, Fading, Sampled };

enum class PlayStatus : std::uint8_t { Started = 0, NotStarted = 1, NoAlias = 2 };

// One equaliser band as the EQ commands set it; a band never set reads as these zeros.
struct EqBand {
  float gain = 0;       // dB
  float frequency = 0;  // Hz
  float q = 0;
  audio::FilterKind type = audio::FilterKind::Lowpass;  // Off: the band is to be switched off
  bool operator==(const EqBand&) const = default;
};
struct EqKey {
  std::uint64_t channel = 0;  // index into the engine's channel list
  std::uint8_t eq = 0;        // 0 or 1
  std::uint8_t band = 0;      // 0 to 2
  auto operator<=>(const EqKey&) const = default;
};
struct EqSetting {
  EqBand band{};
  bool active = true;
};

// What an entity's latest shot started; the client game state reads it back by event sequence.
struct FireRecord {
  std::uint8_t sequence = 0;
  PlayStatus status = PlayStatus::NotStarted;
  std::uint32_t value = 0;  // the length in ms of the sound a started play plays
  bool operator==(const FireRecord&) const = default;
};

// Held breath: idle with hold time -1 and level 0.
struct BreathState {
  std::int32_t cool_down = 0;         // ms
  float level = 0;                    // 0 to 1
  std::int32_t hold_time = -1;        // ms held; -1 when no breath is held
  std::int32_t breath_in_length = 0;  // ms
};

struct SoundState {
  EngineSlot slot = Off{};
  bool sound_card = false;            // the engine may open an output device
  audio::EngineServices services{};   // where a started engine's output goes
  std::vector<std::string> pending_commands;  // oldest first, at most 64
  std::optional<std::uint32_t> pending_fade;  // ms; posted as soon as the engine is ready
  FadePhase fade_phase = FadePhase::None;
  float fade_sample = 0;
  std::uint32_t fade_time = 0;  // ms
  float fade_elapsed = 0;       // ms
  std::array<float, 3> listener_origin{};
  float listener_yaw = 0;  // radians
  std::set<std::uint16_t> tracked_entities;
  std::uint64_t static_loop_count = 0;
  std::map<std::uint16_t, std::uint16_t> entity_loops;  // entity number → loop sound index
  std::uint64_t plays_before_ready = 0;
  std::int32_t local_entity = -1;
  bool footsteps = true;
  std::map<EqKey, EqSetting> eq_settings;
  std::map<std::uint16_t, FireRecord> fire_records;  // by entity number
  std::map<std::uint16_t, std::uint8_t> event_sequences;  // the last event sequence seen, by entity number
  // The game state's sound names: loop sound index n (1 first) names entry n - 1.
  std::vector<std::string> alias_names;
  BreathState breath;
};

// The parameters of one alias play.
struct PlayParams {
  std::optional<std::array<float, 3>> position{};
  std::int32_t entity = -1;
  float volume = 1;
  bool named = false;    // remembered under (entity, alias) so that a stop by name finds it
  bool master = false;   // the master role; only the server's master plays ask for it
  bool command = false;  // asked for by a server sound command
};

// State and loader.
SoundState new_state(EngineSlot slot, bool sound_card, audio::EngineServices services = {});
// A state whose engine already runs, without a device, on the tables given; the listener at the origin.
SoundState new_offline_state(audio::SoundBank tables);
SoundState start_loader(LoadRequest request, bool sound_card, audio::EngineServices services = {},
                        LoadFn load = {});
// The loader thread's body: owns its copies and the sending end; the channel is closed as it ends.
void loader_main(LoadRequest request, LoadFn load, std::shared_ptr<LoaderChannel> channel);
LoaderResult load(const LoadRequest& request);
// The zones whose fastfiles make up the tables, in load order ("mod.ff" not among them).
std::vector<std::string_view> sound_zones(std::string_view map);
// The language index of a language name the game files report; 0 for a name outside the table.
int language_index(std::string_view name);
// None until the tables have arrived; never waits.
audio::AudioEngine* ready_engine(SoundState& state);
std::uint32_t read_level_fade_time(const input::DvarTable& dvars);

// Aliases and the server's sound commands.
PlayStatus play_alias(SoundState& state, std::string_view alias, const PlayParams& params);
// The same with the length in ms of the sound a started play plays (0 otherwise, or when it is not known):
// the compass holds a shot's firing mark for that long.
std::pair<PlayStatus, std::uint32_t> play_alias_with(SoundState& state, std::string_view alias, const PlayParams& params);
bool is_sound_command(std::string_view text);
void run_command(SoundState& state, std::string_view text);
void reset(SoundState& state);

// Per frame.
void update(SoundState& state, const std::array<float, 3>& listener_origin, float listener_yaw, float frame_seconds);
void submit_command(SoundState& state, std::string_view text);

// The map's static loops, the sounds of entities that left, channel volumes, the shock's sound events, EQ
// bands and the weapon sound names. Each asks for the engine first and says what it does without one.
inline constexpr std::int32_t kStaticLoopEntityBase = 1024;
inline constexpr float kUnnamedChannelVolume = 0.5f;
inline constexpr std::uint8_t kShockReverbPriority = 2;
inline constexpr std::uint8_t kShockVolumePriority = 3;

// Plays at the position the first alias that exists of prefix + "_" + each of the surface's names.
void play_surface_alias(SoundState& state, std::string_view prefix, std::uint8_t surface_type,
                        const std::array<float, 3>& position);
// Static loop i plays on the pseudo-entity 1024 + i; a longer list starts the new entries, a shorter one stops
// the dropped ones.
void sync_static_loops(SoundState& state, std::span<const ambient::AmbientSound> loops);
void forget_absent_entities(SoundState& state, std::span<const std::uint16_t> present);
// One volume per engine channel: the last pair naming it (ASCII case ignored), else 0.5.
void set_channel_volumes(SoundState& state, std::uint8_t priority, std::span<const look::ChannelVolume> volumes,
                         std::int32_t fade_ms);
void clear_channel_volumes(SoundState& state, std::uint8_t priority, std::int32_t fade_ms);
// In order; without an engine the rest of the list is dropped.
void apply_look_events(SoundState& state, std::span<const look::ShockSoundEvent> events);
// Stores the band (an Off band marks a stored one inactive) and posts it to a ready engine; whether the
// engine took it.
bool set_eq_band(SoundState& state, std::uint64_t channel, std::uint8_t eq, std::uint32_t band, const EqBand& setting);
// The alias a weapon names for an entity event code, the local player's variant when `local`; none when it
// names none.
std::optional<std::string> weapon_alias_name(const assets::zone::ZoneWeaponDef* definition, std::uint8_t code,
                                             bool local);
// Marks a talker's voice stream finished, so that the mixer plays out what it holds, and lets go of it.
void end_voice_stream(SoundState& state, audio::RingWriter& stream);

// Event sounds: the frame's decoded events and one entity event.
struct WeaponSounds {
  std::uint32_t impact_type = 0;
  std::uint32_t explosion_kind = 0;
  std::string explosion{};
  std::string dud{};
  std::vector<std::string> bounce{};  // by surface type; may be shorter than the surface list
  std::array<std::string, 2> melee_hit{};  // on a body, on anything else
  std::array<std::string, 2> pickup{};       // world, local player
  std::array<std::string, 2> ammo_pickup{};  // world, local player
  std::shared_ptr<const assets::zone::ZoneWeaponDef> definition{};
};
// Null when no weapon has the index.
using WeaponSoundLookup = std::function<const WeaponSounds*(std::uint16_t weapon)>;
using EntityPositionLookup = std::function<std::optional<std::array<float, 3>>(std::uint16_t entity)>;

inline constexpr float kWhizbyDistance = 140.0f;
inline constexpr float kWhizbyEndMargin = 64.0f;
inline constexpr float kWhizbyLead = 16.0f;
inline constexpr float kEventSoundRaise = 40.0f;

void play_event_sounds(SoundState& state, std::span<const events::EntityEvent> events, const WeaponSoundLookup& weapons,
                       const EntityPositionLookup& positions);

struct EntityEventContext {
  WeaponSoundLookup weapons{};
  std::shared_ptr<const assets::zone::ZoneWeaponDef> held{};
  std::array<float, 3> origin{};
  std::uint16_t entity = 0;
  bool local = false;
  bool quiet = false;  // the movement flag the footstep names take
  bool night_vision = false;
};
void play_entity_event(SoundState& state, const EntityEventContext& context, std::uint8_t code, std::uint8_t parameter,
                       std::uint8_t sequence);

// Entity loops and held breath, once a frame.
struct LoopEntry {
  std::uint16_t entity = 0;
  std::uint16_t loop_index = 0;  // 0: none
  std::array<float, 3> origin{};
};
inline constexpr std::int32_t kBreathEntity = 16'777'214;
inline constexpr std::int32_t kBreathCoolDownMs = 1000;
inline constexpr std::uint8_t kBreathVolumePriority = 1;
void update_entity_loops(SoundState& state, std::span<const LoopEntry> loops);
void sniper_breath(SoundState& state, std::int32_t frame_ms, bool held, std::int32_t longest_hold_ms);

// The snd_setEq family: the lines to print for one typed command line (word 0 the command's name).
std::vector<std::string> eq_command(SoundState& state, std::span<const std::string> words);

// The "sound" statistics object; resets the engine's peak level.
nlohmann::json report_stats(SoundState& state);
// The same object for a reader that polls: the peak level stays for the next report.
nlohmann::json peek_stats(const SoundState& state);

}  // namespace sound
