// The sound of the running game on the real modules: the sound card the engines play through, the map's sound
// state as the game state holds it (with the voice playback of the map's talkers), the frame's engine settings
// and the microphone the voice step reads. A map's loader starts as its load finishes; the state goes into the
// game state the load makes and leaves with it, which stops its engine, its talkers' voices and, when still
// loading, lets the loader's late result go nowhere.
//
//   app::SoundCard card;                                  // one per run
//   std::unique_ptr<app::MapSound> sound = app::start_map_sound({.root = install, .map = "mp_tiny"}, true, card);
//   netplay::new_netplay(..., std::move(sound));           // the game state owns it from here
//   each frame:  app::set_map_sound(game, volume, cheats);  // when app::map_sound_ready(game)
//                app::capture_voice(mic, ..., talking, now)  // the blocks the connection sends
//
// Main thread only. Client only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/engine/engine.h"
#include "client/app/footsteps.h"
#include "client/app/routing.h"
#include "client/display/dvars.h"
#include "client/netplay/netplay.h"
#include "client/sound/sound.h"
#include "client/voice/voice.h"

namespace audio::device {
class PulseHost;
}
namespace audio::decode {
class DecoderStreams;
}

namespace app {

// What every engine of the run may use: the desktop's sound server and the streamed-sound decoder, both made
// the first time an engine asks. Without a sound server the engine mixes silently and says why.
class SoundCard {
 public:
  SoundCard();
  ~SoundCard();
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;

  audio::EngineServices services();

 private:
  std::unique_ptr<audio::device::PulseHost> host_;
  std::shared_ptr<audio::decode::DecoderStreams> streams_;
};

// One map's sound as the game state holds it: the sound state with its engine, and the talkers heard on the
// map. Dropping it ends every talker's stream and then the engine.
class MapSound final : public netplay::SoundState {
 public:
  explicit MapSound(sound::SoundState made) : state(std::move(made)) {}
  ~MapSound() override;
  MapSound(const MapSound&) = delete;
  MapSound& operator=(const MapSound&) = delete;

  void stop_handles(std::span<const std::uint32_t> handles) override;
  // A level that started asks for its fade-in (`level_started`, `level_fade_time`); it is posted as soon as
  // the engine is ready, this call included.
  void ready_engine() override;
  std::span<const std::string> channel_names() const override;
  void set_channel_volumes(std::uint8_t priority, std::span<const float> volumes, std::int32_t fade_ms) override;
  void deactivate_channel_volumes(std::uint8_t priority, std::int32_t fade_ms) override;
  devctrl::Json report_stats() const override;
  std::optional<netplay::LevelFade> level_fade() const override;

  sound::SoundState state;
  voice::VoicePlayback voice;

 private:
  mutable std::vector<std::string> channels_;  // the engine's channel names, read once it is ready
};

// The game state's sound when it is a map's; null for none or another kind.
MapSound* map_sound(netplay::Netplay* game);

// The sound the console's sound commands (snd_setEq..., snd_playLocal) act on: the map's in a match, else the
// menus'; null with neither.
sound::SoundState* console_sound(MapSound* map, std::optional<sound::SoundState>& menus);

// Starts the loader of a map's sound tables; with `sound_card` off the engine mixes without a device.
std::unique_ptr<MapSound> start_map_sound(sound::LoadRequest request, bool sound_card, SoundCard& card,
                                          sound::LoadFn load = {});

// The level fade of a game state that was just made: `snd_levelFadeTime` under the cheat rule, posted once the
// engine is ready (now, when it already is).
void ready_map_sound(netplay::Netplay& game, const input::DvarTable& dvars);

// The frame's settings for the game's engine: whether one is ready, and the volume, slave fade and reverb
// switch posted to it. Nothing happens without one.
bool map_sound_ready(netplay::Netplay* game);
void set_map_sound(netplay::Netplay* game, float volume, const sound::CheatSoundSettings& cheats);
// The same settings for any sound state, the menus' own among them: `snd_volume` (0.8 when missing or
// unparsable), then the slave fade time and the reverb switch under the cheat rule.
void set_engine_sound(sound::SoundState& state, const display::Dvars& dvars);

class MicVoice;

// The frames' voice step: the run's microphone (opened when voice is first wanted), the one-shot request to
// have it open without sending, and the HUD's level of the last captured frame. The microphone's message for
// the player goes to the console.
class LiveVoice {
 public:
  explicit LiveVoice(voice::CaptureOpener open = audio::capture::open_microphone);
  ~LiveVoice();
  LiveVoice(const LiveVoice&) = delete;
  LiveVoice& operator=(const LiveVoice&) = delete;

  std::vector<net::voice::VoiceBlock> step(Routing& routing, const display::Dvars& dvars, bool talking,
                                           std::chrono::nanoseconds now);
  const voice::MicCapture& capture() const;

  bool request = false;
  float level_meter = 0;

 private:
  std::unique_ptr<MicVoice> mic_;
};

}  // namespace app
