/*
 * Carries the client's sound requests to one map's audio engine and turns microphone input into
 * voice blocks. A MapSound wraps a sound state whose slot holds an engine only after its tables
 * have loaded: the writers go through sound::ready_engine and drop the request when it gives null,
 * while the const readers look at the slot as it is. start_map_sound takes the engine's services
 * from the SoundCard, and ready_map_sound hands the state a new level's fade. LiveVoice is
 * independent of the map: each step captures through its own MicVoice and passes any message on to
 * the console.
 */
#include "client/app/live_sound.h"

#include <algorithm>
#include <utility>

#include "audio/decode/stream_thread.h"
#include "audio/device/pulse.h"
#include "audio/mixer/command.h"
#include "audio/mixer/mixer.h"
#include "client/app/driver_helpers.h"
#include "client/app/game_settings.h"

namespace app {

SoundCard::SoundCard() = default;
// The header only forward-declares PulseHost, and unique_ptr needs the complete type to destroy
// it, so this definition has to stay in the source file.
SoundCard::~SoundCard() = default;

// Both objects are made on the first call and reused after it. The output is lent as a raw
// pointer, so the card has to outlive the engines that play through it; the streams are shared and
// live as long as their last holder.
audio::EngineServices SoundCard::services() {
  if (!host_) host_ = std::make_unique<audio::device::PulseHost>();
  if (!streams_) streams_ = std::make_shared<audio::decode::DecoderStreams>();
  return {.output = host_.get(), .streams = streams_, .clock = nullptr};
}

MapSound::~MapSound() {
  // The talkers' streams first: the engine they play on goes with the state after this.
  voice::drain_speakers(voice, state);
}

// Each handle becomes a Stop command of its own, in the order given: 7 and 9 make two posts.
// Without a ready engine the handles are dropped, not kept for later.
void MapSound::stop_handles(std::span<const std::uint32_t> handles) {
  audio::AudioEngine* engine = sound::ready_engine(state);
  if (engine == nullptr) return;
  for (const std::uint32_t handle : handles) audio::engine::post(*engine, audio::command::Stop{.voice_id = handle});
}

void MapSound::ready_engine() {
  if (level_started) {
    // Taken once: were the flag left set, a later call would start the fade again in the middle of
    // the running one.
    level_started = false;
    // Has to be stored before sound::ready_engine runs, which picks it up. A negative time counts
    // as 0; cast as it is, -1 would become 4294967295 ms.
    state.pending_fade = static_cast<std::uint32_t>(std::max(level_fade_time, 0));
    state.fade_phase = sound::FadePhase::None;
  }
  (void)sound::ready_engine(state);
}

std::span<const std::string> MapSound::channel_names() const {
  const auto* ready = std::get_if<sound::Ready>(&state.slot);
  if (ready == nullptr) return {};
  // The size tells whether the names were copied yet: the cache starts empty and is filled from
  // the bank on the first call with a ready engine. The returned span points into this cache, so
  // it must not be kept beyond the map's sound.
  if (channels_.size() != ready->engine.bank.channels.size()) {
    channels_.clear();
    for (const audio::ChannelDef& channel : ready->engine.bank.channels) channels_.push_back(channel.name);
  }
  return channels_;
}

void MapSound::set_channel_volumes(std::uint8_t priority, std::span<const float> volumes, std::int32_t fade_ms) {
  if (audio::AudioEngine* engine = sound::ready_engine(state)) {
    audio::engine::set_channel_volumes(*engine, priority, volumes, static_cast<std::uint32_t>(std::max(fade_ms, 0)));
  }
}

void MapSound::deactivate_channel_volumes(std::uint8_t priority, std::int32_t fade_ms) {
  sound::clear_channel_volumes(state, priority, fade_ms);
}

devctrl::Json MapSound::report_stats() const { return sound::peek_stats(state); }

std::optional<netplay::LevelFade> MapSound::level_fade() const {
  const auto* ready = std::get_if<sound::Ready>(&state.slot);
  if (ready == nullptr) return std::nullopt;
  netplay::LevelFade fade;
  // The state counts in unsigned milliseconds and the report in signed ones, so 3000000000 is
  // reported as 2147483647 and not as a negative time.
  fade.fade_ms = static_cast<std::int32_t>(std::min<std::uint32_t>(state.fade_time, INT32_MAX));
  fade.volume_now = audio::mixer::sampled_channel_volume(*ready->engine.stats);
  // The flag says how to read the 300 ms volume set below: 0 while it is still awaited, 1 once it
  // was sampled, 2 when no fade is under way.
  switch (state.fade_phase) {
    case sound::FadePhase::Fading: fade.flag = 0; break;
    case sound::FadePhase::Sampled: fade.flag = 1; break;
    case sound::FadePhase::None: fade.flag = 2; break;
  }
  fade.volume_after_300ms = state.fade_sample;
  return fade;
}

sound::SoundState* console_sound(MapSound* map, std::optional<sound::SoundState>& menus) {
  if (map != nullptr) return &map->state;
  return menus ? &*menus : nullptr;
}

MapSound* map_sound(netplay::Netplay* game) {
  // dynamic_cast passes a null pointer through, so a game without sound and one with another kind
  // of sound both end as null. The game keeps ownership.
  return game != nullptr ? dynamic_cast<MapSound*>(game->sound_state.get()) : nullptr;
}

std::unique_ptr<MapSound> start_map_sound(sound::LoadRequest request, bool sound_card, SoundCard& card, sound::LoadFn load) {
  // Without a sound card the engine never asks for a device, so none is made for it.
  audio::EngineServices services = sound_card ? card.services() : audio::EngineServices{};
  return std::make_unique<MapSound>(sound::start_loader(std::move(request), sound_card, std::move(services), std::move(load)));
}

void ready_map_sound(netplay::Netplay& game, const input::DvarTable& dvars) {
  game.level_fade_time = static_cast<std::int32_t>(sound::read_level_fade_time(dvars));
  if (!game.sound_state) return;
  // ready_engine reads both fields, so they are set before the call. The game's own copy of the
  // fade time is set above even when it has no sound.
  game.sound_state->level_fade_time = game.level_fade_time;
  game.sound_state->level_started = true;
  game.sound_state->ready_engine();
}

bool map_sound_ready(netplay::Netplay* game) {
  MapSound* sound = map_sound(game);
  return sound != nullptr && sound::ready_engine(sound->state) != nullptr;
}

namespace {

// May run every frame, since the engine posts a setting only when its value changes.
void post_sound_settings(sound::SoundState& state, float volume, const sound::CheatSoundSettings& cheats) {
  audio::AudioEngine* engine = sound::ready_engine(state);
  if (engine == nullptr) return;
  audio::engine::set_volume(*engine, volume);
  audio::engine::set_slave_fade_time(*engine, cheats.slave_fade_ms);
  audio::engine::set_reverb_enabled(*engine, cheats.reverb);
}

}  // namespace

void set_map_sound(netplay::Netplay* game, float volume, const sound::CheatSoundSettings& cheats) {
  if (MapSound* sound = map_sound(game)) post_sound_settings(sound->state, volume, cheats);
}

void set_engine_sound(sound::SoundState& state, const display::Dvars& dvars) {
  // Asked before the dvars are read, so a frame without an engine skips reading them.
  if (sound::ready_engine(state) == nullptr) return;
  post_sound_settings(state, read_master_volume(dvars), sound::read_cheat_dvars(dvars));
}

// The microphone capture as the voice step reads it.
class MicVoice final : public VoiceMic {
 public:
  // Only stores the opener; the device is opened by a later capture that wants it.
  explicit MicVoice(voice::CaptureOpener open) { capture.open = std::move(open); }

  std::vector<net::voice::VoiceBlock> capture_blocks(bool talking, bool requested, float scale, float level,
                                                     std::chrono::nanoseconds now) override {
    return voice::capture_frame(capture, talking, requested, scale, level, now);
  }
  float input_level() const override { return capture.level; }
  std::optional<std::string> take_message() override { return voice::take_status(capture); }

  voice::MicCapture capture;
};

LiveVoice::LiveVoice(voice::CaptureOpener open) : mic_(std::make_unique<MicVoice>(std::move(open))) {}
// Defined here because MicVoice is incomplete in the header, where unique_ptr could not delete it.
LiveVoice::~LiveVoice() = default;

const voice::MicCapture& LiveVoice::capture() const { return mic_->capture; }

std::vector<net::voice::VoiceBlock> LiveVoice::step(Routing& routing, const display::Dvars& dvars, bool talking,
                                                    std::chrono::nanoseconds now) {
  std::vector<std::string> lines;
  // capture_voice works on this object's fields: it takes the request, so that one counts for a
  // single step, and updates the level meter. Its messages gather in the local list and reach the
  // console once the capture is done.
  auto blocks = capture_voice(*mic_, VoiceApp{request, level_meter, routing.console_print_off, lines}, dvars, talking, now);
  for (std::string& line : lines) append_console_line(routing, std::move(line));
  return blocks;
}

}  // namespace app
