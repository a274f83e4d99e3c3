#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "assets/vfs/game_folders.h"
#include "assets/vfs/search_path.h"
#include "client/sound/sound.h"
#include "content/game_files.h"
#include "logging/log.h"
#include "platform/thread_name.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace sound {
namespace {

namespace vfs = assets::vfs;

constexpr std::string_view kFrontEndZones[] = {"code_post_gfx_mp", "code_post_gfx", "localized_code_post_gfx_mp"};
constexpr std::string_view kMapZones[] = {"code_post_gfx_mp", "localized_code_post_gfx_mp", "localized_common_mp"};

// Only the main thread reaches a ready engine, so the pending fade is posted here, where every sound
// operation passes first.
void post_pending_fade(SoundState& state, audio::AudioEngine& engine) {
  if (!state.pending_fade) return;
  const std::uint32_t ms = *state.pending_fade;
  state.pending_fade.reset();
  audio::engine::fade_channels_in(engine, ms);
  state.fade_phase = FadePhase::Fading;
  state.fade_time = ms;
  state.fade_elapsed = 0;
}

// Takes the loader's result over when it has come; the slot stays loading otherwise.
void take_result(SoundState& state, Loading& loading) {
  // Closed is read before the value: the loader sends, then closes, so a channel found closed first still
  // holds its value. The other way round, a result sent between the two reads would be taken for none.
  const bool closed = loading.channel->is_closed();
  std::optional<LoaderResult> arrived = loading.channel->try_recv();
  if (!arrived && !closed) return;
  if (!arrived) {
    logging::error(kTarget, "sound loader ended without a result; no sound", {{"error", kClosedChannel}});
    state.slot = Off{std::string(kClosedChannel)};
    return;
  }
  if (!arrived->has_value()) {
    logging::error(kTarget, "sound tables failed to load; no sound", {{"error", arrived->error().text()}});
    state.slot = Off{arrived->error().text()};
    return;
  }
  audio::AudioEngine engine = audio::engine::start(std::move(**arrived), state.sound_card, state.services);
  if (engine.device_note && state.sound_card) {
    logging::warn(kTarget, "no sound device; mixing silently", {{"error", *engine.device_note}});
  } else {
    logging::info(kTarget, "sound tables loaded");
  }
  state.slot = Ready{std::move(engine)};
}

}  // namespace

Loading::Loading(std::shared_ptr<LoaderChannel> receiving) : channel(std::move(receiving)) {}

Loading& Loading::operator=(Loading&& other) noexcept {
  if (this != &other) {
    if (channel) channel->close();
    channel = std::move(other.channel);
  }
  return *this;
}

Loading::~Loading() {
  if (channel) channel->close();
}

SoundState new_state(EngineSlot slot, bool sound_card, audio::EngineServices services) {
  SoundState state;
  state.slot = std::move(slot);
  state.sound_card = sound_card;
  state.services = std::move(services);
  return state;
}

SoundState new_offline_state(audio::SoundBank tables) {
  audio::AudioEngine engine = audio::engine::start(std::move(tables), /*use_device=*/false);
  audio::engine::set_listener(engine, {0, 0, 0}, 0);
  return new_state(Ready{std::move(engine)}, false);
}

SoundState start_loader(LoadRequest request, bool sound_card, audio::EngineServices services, LoadFn load_fn) {
  if (!load_fn) load_fn = &load;
  auto channel = std::make_shared<LoaderChannel>(1);
  EngineSlot slot = Off{};
  try {
    // Never joined: a replaced state closes the channel and the loader's late result goes nowhere.
    std::jthread(loader_main, std::move(request), std::move(load_fn), channel).detach();
    slot = Loading(std::move(channel));
  } catch (const std::system_error& e) {
    logging::error(kTarget, "cannot start the sound loader; no sound", {{"error", e.what()}});
    channel->close();
    slot = Off{e.what()};
  }
  return new_state(std::move(slot), sound_card, std::move(services));
}

void loader_main(LoadRequest request, LoadFn load_fn, std::shared_ptr<LoaderChannel> channel) {
  platform::set_thread_name(kLoaderThreadName);
  try {
    // A closed channel (the state was dropped meanwhile) refuses the result; it is discarded unseen.
    channel->try_send(load_fn(request));
  } catch (const std::exception& e) {
    // Nothing is sent: the state sees the channel closed empty and says so when it takes over.
    logging::debug(kTarget, "the sound loader stopped on an exception", {{"error", e.what()}});
  } catch (...) {
    logging::debug(kTarget, "the sound loader stopped on an exception");
  }
  channel->close();
}

std::vector<std::string_view> sound_zones(std::string_view map) {
  std::vector<std::string_view> zones;
  if (map.empty()) {
    zones.assign(std::begin(kFrontEndZones), std::end(kFrontEndZones));
  } else {
    zones.assign(std::begin(kMapZones), std::end(kMapZones));
    zones.push_back(map);
  }
  return zones;
}

int language_index(std::string_view name) { return vfs::language_number(name).value_or(0); }

LoaderResult load(const LoadRequest& request) {
  const logging::Span span("sound_load", {{"game", request.game}, {"map", request.map}});
  auto files = content::open_game_files(request.root, request.game);
  if (!files) return util::fail("cannot open the install: " + files.error().text());
  auto opened = vfs::open(files->root, language_index(files->language), request.game, request.map);
  if (!opened) return util::fail(opened.error().text());
  auto search_path = std::make_shared<const vfs::Vfs>(std::move(*opened));

  std::vector<std::filesystem::path> fastfiles;
  for (const std::string_view zone : sound_zones(request.map)) {
    if (auto path = content::find_fastfile(*files, zone)) fastfiles.push_back(std::move(*path));
  }
  if (auto mod = vfs::find_mod_fastfile(files->root, request.game)) fastfiles.push_back(std::move(*mod));
  return audio::bank::load(std::move(search_path), fastfiles);
}

audio::AudioEngine* ready_engine(SoundState& state) {
  if (auto* loading = std::get_if<Loading>(&state.slot)) take_result(state, *loading);
  auto* ready = std::get_if<Ready>(&state.slot);
  if (ready == nullptr) return nullptr;
  post_pending_fade(state, ready->engine);
  return &ready->engine;
}

std::uint32_t read_level_fade_time(const input::DvarTable& dvars) {
  if (input::cvar::get_number(dvars, "sv_cheats", 0.0f) == 0.0f) return kDefaultLevelFadeMs;
  const std::optional<std::string_view> text = input::cvar::get(dvars, "snd_levelFadeTime");
  if (!text) return kDefaultLevelFadeMs;
  const std::optional<std::int64_t> value = util::parse_decimal<std::int64_t>(util::trim_unicode(*text));
  if (!value) return kDefaultLevelFadeMs;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*value, 0, kLongestLevelFadeMs));
}

}  // namespace sound
