// The map's sound as the game state holds it, on the real sound state and engine mixing without a device (the
// loader's delivery held behind a latch), and the frames' voice step on a scripted microphone.
#include "client/app/live_sound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "audio/mixer/command.h"
#include "client/app/game_settings.h"
#include "client/input/cvar.h"
#include "client/sound/testing/sound_rig.h"
#include "client/voice/testing/fake_mic.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

audio::SoundBank click_bank() { return sound::testing::bank_of({{.name = "ui_click"}}); }

TEST(MapSound, AStartedLevelFadesInAsSoonAsTheTablesArrive) {
  sound::testing::GatedLoad gate(click_bank());
  MapSound map(sound::start_loader({.root = "/install", .map = "mp_tiny"}, false, {}, gate.fn()));
  map.level_started = true;
  map.level_fade_time = 400;
  map.ready_engine();
  EXPECT_FALSE(map.level_started) << "the level's fade is asked for once";
  EXPECT_EQ(map.state.pending_fade, 400u);
  EXPECT_EQ(map.state.fade_phase, sound::FadePhase::None);
  // While the tables load nothing reaches an engine, and the readers say so.
  EXPECT_THAT(map.channel_names(), IsEmpty());
  EXPECT_FALSE(map.level_fade().has_value());
  map.set_channel_volumes(3, std::vector<float>{0.5f, 0.5f}, 100);
  map.stop_handles(std::vector<std::uint32_t>{4});
  EXPECT_EQ(map.report_stats(), devctrl::Json({{"dropped_before_ready", 0}, {"ready", false}}));

  gate.open();
  sound::testing::wait_delivered(map.state);
  map.ready_engine();
  ASSERT_NE(std::get_if<sound::Ready>(&map.state.slot), nullptr);
  EXPECT_EQ(map.state.fade_phase, sound::FadePhase::Fading);
  EXPECT_EQ(map.state.fade_time, 400u);
  EXPECT_FALSE(map.state.pending_fade.has_value());
  const std::optional<netplay::LevelFade> fade = map.level_fade();
  ASSERT_TRUE(fade.has_value());
  EXPECT_EQ(fade->fade_ms, 400);
  EXPECT_EQ(fade->flag, 0) << "fading, its 300 ms volume not known yet";
  EXPECT_THAT(map.channel_names(), ElementsAre("ui", "weapon"));

  // A later call without a new level leaves the fade running.
  map.state.fade_elapsed = 120;
  map.ready_engine();
  EXPECT_EQ(map.state.fade_elapsed, 120);
  EXPECT_EQ(map.state.fade_phase, sound::FadePhase::Fading);
}

// In a match the console's sound commands reach the map's sound, at the front end the menus'.
TEST(MapSound, TheConsolesSoundIsTheMapsInAMatch) {
  sound::testing::GatedLoad gate(click_bank());
  MapSound map(sound::start_loader({.root = "/install", .map = "mp_tiny"}, false, {}, gate.fn()));
  std::optional<sound::SoundState> menus;
  EXPECT_EQ(console_sound(nullptr, menus), nullptr);
  EXPECT_EQ(console_sound(&map, menus), &map.state);
  menus.emplace(sound::start_loader({.root = "/install", .map = ""}, false, {}, gate.fn()));
  EXPECT_EQ(console_sound(&map, menus), &map.state);
  EXPECT_EQ(console_sound(nullptr, menus), &*menus);
  gate.open();
}

TEST(MapSound, VolumesAndStopsGoToTheReadyEngineAndTheReportIsARead) {
  MapSound map(sound::testing::ready_state(click_bank()));
  audio::AudioEngine& engine = std::get<sound::Ready>(map.state.slot).engine;
  (void)sound::testing::take_posts(engine);

  map.set_channel_volumes(3, std::vector<float>{0.25f, 0.75f}, 200);
  map.deactivate_channel_volumes(3, -50);  // a negative fade is none
  map.stop_handles(std::vector<std::uint32_t>{7, 9});
  const std::vector<audio::AudioCommand> posts = sound::testing::take_posts(engine);
  std::vector<std::string> names;
  for (const audio::AudioCommand& command : posts) names.emplace_back(audio::command_name(command));
  EXPECT_THAT(names, ElementsAre("SetChannelVolumes", "ClearChannelVolumes", "Stop", "Stop"));
  const auto& volumes = std::get<audio::command::SetChannelVolumes>(posts[0]);
  EXPECT_EQ(volumes.level, 3);
  EXPECT_EQ(volumes.fade_ms, 200u);
  EXPECT_EQ(volumes.volumes[0], 0.25f);
  EXPECT_EQ(volumes.volumes[1], 0.75f);
  EXPECT_EQ(std::get<audio::command::ClearChannelVolumes>(posts[1]).fade_ms, 0u);
  EXPECT_EQ(std::get<audio::command::Stop>(posts[2]).voice_id, 7u);
  EXPECT_EQ(std::get<audio::command::Stop>(posts[3]).voice_id, 9u);

  // A driver polls the report every frame: it must not eat the peak that the run's own report reads.
  engine.stats->peak.store(0.5f);
  EXPECT_EQ(map.report_stats()["peak"], 0.5);
  EXPECT_EQ(map.report_stats()["peak"], 0.5);
  EXPECT_EQ(map.report_stats()["ready"], true);
}

// Any sound state, the menus' among them, takes the master volume, the slave fade and the reverb switch
// from the dvars; the last two count only with cheats on (the built-in table has them on).
TEST(EngineSound, TheVolumeSlaveFadeAndReverbReachTheEngine) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> dvars;
    float volume;
    std::uint32_t fade_ms;
    std::uint8_t reverb;
  };
  const Case cases[] = {
      {"defaults", {}, 0.8f, 500, 1},
      {"a volume", {{"snd_volume", " 0.3 "}}, 0.3f, 500, 1},
      {"an unparsable volume", {{"snd_volume", "loud"}}, 0.8f, 500, 1},
      {"cheat values without cheats",
       {{"sv_cheats", "0"}, {"snd_slaveFadeTime", "100"}, {"snd_enableReverb", "0"}}, 0.8f, 500, 1},
      {"cheat values with cheats", {{"sv_cheats", "1"}, {"snd_slaveFadeTime", "100"}, {"snd_enableReverb", "0"}}, 0.8f, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sound::SoundState state = sound::testing::ready_state(click_bank());
    audio::AudioEngine& engine = std::get<sound::Ready>(state.slot).engine;
    // The engine posts a setting only when it changes: start from values no case asks for.
    audio::engine::set_volume(engine, 0.5f);
    audio::engine::set_slave_fade_time(engine, 42);
    audio::engine::set_reverb_enabled(engine, c.reverb == 0);
    (void)sound::testing::take_posts(engine);
    input::DvarTable table = input::cvar::new_table();
    for (const auto& [name, value] : c.dvars) input::cvar::set(table, name, value, true);
    set_engine_sound(state, TableDvars{table});
    const std::vector<audio::AudioCommand> posts = sound::testing::take_posts(engine);
    std::string names;
    for (const audio::AudioCommand& command : posts) names += std::string(audio::command_name(command)) + " ";
    ASSERT_EQ(posts.size(), 3u) << names;
    EXPECT_FLOAT_EQ(std::get<audio::command::SetMasterVolume>(posts[0]).volume, c.volume);
    EXPECT_EQ(std::get<audio::command::SetSlaveFadeTime>(posts[1]).ms, c.fade_ms);
    EXPECT_EQ(std::get<audio::command::SetReverbEnabled>(posts[2]).enabled, c.reverb);
  }
}

struct VoiceRig {
  voice::testing::FakeMicrophone microphone;
  LiveVoice voice{microphone.opener()};
  input::DvarTable table = input::cvar::new_table();
  TableDvars dvars{table};
  Routing routing;
};

TEST(LiveVoice, TalkingSendsTheMicrophonesBlocksAndAFailureTellsThePlayerOnce) {
  VoiceRig rig;
  rig.microphone.fail_with("no capture device");
  EXPECT_THAT(rig.voice.step(rig.routing, rig.dvars, true, 0s), IsEmpty());
  EXPECT_THAT(rig.routing.console_lines, ElementsAre("voice chat: no capture device"));
  // Retried only after more than 5 s: no second message meanwhile.
  rig.microphone.succeed();
  EXPECT_THAT(rig.voice.step(rig.routing, rig.dvars, true, 3s), IsEmpty());
  EXPECT_EQ(rig.microphone.attempts(), 1);

  EXPECT_THAT(rig.voice.step(rig.routing, rig.dvars, true, 6s), IsEmpty());
  ASSERT_TRUE(rig.microphone.is_open());
  rig.microphone.feed_constant(0.5f, 2 * 160);
  EXPECT_EQ(rig.voice.step(rig.routing, rig.dvars, true, 6s + 20ms).size(), 2u);
  EXPECT_EQ(rig.voice.capture().blocks_sent, 2u);
  EXPECT_GT(rig.voice.level_meter, 0);
  EXPECT_EQ(rig.routing.console_lines.size(), 1u);
}

TEST(LiveVoice, ARequestOpensTheMicrophoneForTheMeterWithoutSending) {
  VoiceRig rig;
  rig.voice.request = true;
  EXPECT_THAT(rig.voice.step(rig.routing, rig.dvars, false, 0s), IsEmpty());
  EXPECT_FALSE(rig.voice.request) << "the request is taken once";
  ASSERT_TRUE(rig.microphone.is_open());
  rig.microphone.feed_constant(0.25f, 160);
  EXPECT_THAT(rig.voice.step(rig.routing, rig.dvars, false, 10ms), IsEmpty());
  EXPECT_GT(rig.voice.level_meter, 0);
  EXPECT_EQ(rig.voice.capture().blocks_sent, 0u);
  // Not wanted for more than 2 s: closed, and the meter reads 0.
  EXPECT_THAT(rig.voice.step(rig.routing, rig.dvars, false, 2500ms), IsEmpty());
  EXPECT_FALSE(rig.microphone.is_open());
  EXPECT_THAT(rig.voice.step(rig.routing, rig.dvars, false, 2600ms), IsEmpty());
  EXPECT_EQ(rig.voice.level_meter, 0);
}

}  // namespace
}  // namespace app
