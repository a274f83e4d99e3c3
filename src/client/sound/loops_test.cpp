#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sound/sound.h"
#include "client/sound/testing/sound_rig.h"

namespace sound {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PlayedAlias;

struct Rig {
  SoundState state = testing::ready_state(testing::bank_of({
      {.name = "loop_a", .looping = true},
      {.name = "loop_b", .looping = true},
      {.name = "loop_c", .looping = true},
      {.name = "weap_sniper_breathin", .frames = 4'800},  // 100 ms
      {.name = "weap_sniper_heartbeat", .looping = true},
      {.name = "weap_sniper_breathout"},
      {.name = "weap_sniper_breathgasp"},
  }));
  audio::AudioEngine& engine = std::get<Ready>(state.slot).engine;

  Rig() {
    state.alias_names = {"loop_a", "", "loop_b", "loop_c"};
    testing::take_posts(engine);
  }
  std::vector<std::string> loops(std::vector<LoopEntry> entries) {
    update_entity_loops(state, entries);
    std::vector<std::string> out;
    for (const auto& c : testing::take_posts(engine)) {
      if (const auto* play = std::get_if<audio::command::Play>(&c)) {
        out.push_back("play " + testing::alias_playing(engine, *play) + " on " + std::to_string(play->entity));
      } else {
        out.emplace_back(audio::command_name(c));
      }
    }
    return out;
  }
  std::vector<std::string> breathe(std::int32_t ms, bool held, std::int32_t longest = 5'000) {
    sniper_breath(state, ms, held, longest);
    std::vector<std::string> out;
    for (const auto& c : testing::take_posts(engine)) {
      if (const auto* play = std::get_if<audio::command::Play>(&c)) {
        out.push_back(testing::alias_playing(engine, *play) + (play->entity == kBreathEntity ? " looped" : ""));
      } else if (const auto* volumes = std::get_if<audio::command::SetChannelVolumes>(&c)) {
        EXPECT_EQ(volumes->level, kBreathVolumePriority);
        last_volume = volumes->volumes[1];
      } else if (const auto* clear = std::get_if<audio::command::ClearChannelVolumes>(&c)) {
        EXPECT_EQ(clear->level, kBreathVolumePriority);
        out.emplace_back("clear");
      }
    }
    return out;
  }
  float last_volume = 1;
};

TEST(EntityLoops, StartMoveAndStopWithTheSnapshot) {
  Rig rig;
  EXPECT_THAT(rig.loops({{7, 3, {1, 0, 0}}, {8, 1, {2, 0, 0}}}), ElementsAre("play loop_b on 7", "play loop_a on 8"));
  // The same loops again: their voices move.
  EXPECT_THAT(rig.loops({{7, 3, {5, 0, 0}}, {8, 1, {2, 0, 0}}}), ElementsAre("SetVoicePosition", "SetVoicePosition"));
  // Index 3 to 4 restarts in one frame; entity 8 left the snapshot.
  EXPECT_THAT(rig.loops({{7, 4, {5, 0, 0}}}), ElementsAre("Stop", "Stop", "play loop_c on 7"));
  EXPECT_THAT(rig.state.entity_loops, ElementsAre(std::pair<const std::uint16_t, std::uint16_t>{7, 4}));
  // Index 0, an empty name and an index past the table play nothing; the loop that was there is stopped.
  EXPECT_THAT(rig.loops({{7, 0, {}}, {9, 2, {}}, {10, 5, {}}}), ElementsAre("Stop"));
  EXPECT_TRUE(rig.state.entity_loops.empty());
}

TEST(SniperBreath, BreathInHeartbeatAndOutWithTheCoolDown) {
  Rig rig;
  EXPECT_THAT(rig.breathe(16, true), ElementsAre("weap_sniper_breathin"));
  EXPECT_NEAR(rig.state.breath.level, 0.032f, 1e-6f);
  EXPECT_NEAR(rig.last_volume, 1 - 0.5f * 0.032f, 1e-6f);
  EXPECT_THAT(rig.breathe(16, true), IsEmpty());
  EXPECT_NEAR(rig.state.breath.level, 0.063f, 5e-4f);
  // The heartbeat once the hold outlasts the breath in (100 ms); asked for every frame from then on, it is
  // one looping voice on the breath's entity.
  for (int i = 0; i < 5; ++i) rig.breathe(16, true);
  EXPECT_EQ(rig.state.breath.hold_time, 112);
  EXPECT_THAT(rig.breathe(16, true), ElementsAre("weap_sniper_heartbeat looped"));
  EXPECT_THAT(rig.breathe(16, true), IsEmpty());
  // Released within the cool-down: no breath out; the heartbeat stops and every channel is back.
  EXPECT_THAT(rig.breathe(16, false), ElementsAre("clear"));
  EXPECT_EQ(rig.state.breath.level, 0);
  EXPECT_EQ(rig.state.breath.hold_time, -1);
  // Held again within 1000 ms of the breath in: nothing until released.
  EXPECT_THAT(rig.breathe(16, true), IsEmpty());
  EXPECT_THAT(rig.breathe(16, true), ElementsAre("weap_sniper_heartbeat looped"));  // no breath in to outlast
  rig.breathe(16, false);

  // Once the cool-down has run out a held breath begins again, and a long enough hold breathes out.
  rig.breathe(1000, false);
  EXPECT_THAT(rig.breathe(100, true), ElementsAre("weap_sniper_breathin"));
  for (int i = 0; i < 10; ++i) rig.breathe(100, true);
  EXPECT_THAT(rig.breathe(100, false), ElementsAre("weap_sniper_breathout", "clear"));
}

TEST(SniperBreath, HoldingTooLongGasps) {
  Rig rig;
  rig.breathe(100, true, 300);
  rig.breathe(100, true, 300);
  rig.breathe(100, true, 300);
  EXPECT_THAT(rig.breathe(100, false, 300), ElementsAre("weap_sniper_breathgasp", "clear"));
  // A gasp sets no cool-down, but the breath in still does.
  EXPECT_THAT(rig.breathe(100, true, 300), IsEmpty());
  rig.breathe(100, false, 300);

  // A full hold halves every channel.
  for (int i = 0; i < 40; ++i) rig.breathe(100, true, 1'000'000);
  EXPECT_EQ(rig.state.breath.level, 1.0f);
  EXPECT_EQ(rig.last_volume, 0.5f);
}

TEST(SniperBreath, NothingHappensBeforeTheEngine) {
  testing::GatedLoad gate(testing::bank_of({}));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  sniper_breath(state, 16, true, 5000);
  EXPECT_EQ(state.breath.hold_time, -1);
  EXPECT_EQ(state.breath.level, 0);
  EXPECT_EQ(state.plays_before_ready, 0u);
}

}  // namespace
}  // namespace sound
