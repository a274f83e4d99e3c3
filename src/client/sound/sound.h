// The client's sound state: one per owner of sound (the front end, or one loaded map). Creating one starts a
// "sound-load" thread that reads the sound alias tables from the game's fastfiles while frames go on; every
// sound operation first asks `ready_engine`, which takes the loader's result over without waiting and then
// hands out the audio engine. Until then plays are counted and dropped and the server's sound command texts
// are queued (at most 64) to run in arrival order once the engine is ready. Main thread only. Client only.
//
//   sound::SoundState state = sound::start_loader({.root = install, .game = fs_game, .map = "mp_tiny"}, true);
//   state.pending_fade = sound::read_level_fade_time(dvars);
//   sound::ready_engine(state);
//   each frame:  sound::update(state, view_origin, yaw_radians, frame_seconds);
//                sound::submit_command(state, "snd 12 10 20 30 weap_fire");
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
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/bank/bank.h"
#include "audio/engine/engine.h"
#include "client/input/cvar.h"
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

enum class PlayStatus : std::uint8_t { Started = 0, NotStarted = 1, NoAlias = 2 };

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
bool is_sound_command(std::string_view text);
void run_command(SoundState& state, std::string_view text);
void reset(SoundState& state);

// Per frame.
void update(SoundState& state, const std::array<float, 3>& listener_origin, float listener_yaw, float frame_seconds);
void submit_command(SoundState& state, std::string_view text);

// The "sound" statistics object; resets the engine's peak level.
nlohmann::json report_stats(SoundState& state);

}  // namespace sound
