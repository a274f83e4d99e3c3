/*
 * Drives the sound operations against small made-up banks and compares the commands they post to
 * the engine. Cases with a ready engine build a Rig and drain its posts after each step, so an
 * expectation covers only what was posted since the last drain. Cases without an engine use a load
 * held back by a gate, or a state that is Off, and look at the fields of the state itself.
 */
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

// A ready sound state with a shortcut to its engine. The reference points into the state's own
// slot, so state must be declared, and thereby built, before engine.
struct Rig {
  SoundState state;
  audio::AudioEngine& engine;
  explicit Rig(std::vector<testing::AliasRow> rows, std::vector<std::string> channels = {})
      : state(testing::ready_state(testing::bank_of(rows, channels))), engine(std::get<Ready>(state.slot).engine) {
    // Discards what starting the engine posted, so that a test sees only its own commands.
    testing::take_posts(engine);
  }
};

std::vector<testing::AliasRow> rows(std::initializer_list<const char*> names) {
  std::vector<testing::AliasRow> out;
  for (const char* name : names) out.push_back({.name = name});
  return out;
}

// Drains all posts and keeps just the entity stops, in posting order; other commands are lost to
// later expectations.
std::vector<std::int32_t> stopped_entities(audio::AudioEngine& engine) {
  std::vector<std::int32_t> out;
  for (const auto& command : testing::take_posts(engine)) {
    if (const auto* stop = std::get_if<audio::command::StopEntity>(&command)) out.push_back(stop->entity);
  }
  return out;
}

TEST(SoundOperations, SurfacePlaysTryTheSurfaceNamesInOrder) {
  struct Case {
    std::vector<testing::AliasRow> bank;
    std::uint8_t surface;
    std::vector<std::string> played;
  };
  // Surface 22 has two spellings to try before the default, and each of the first three rows
  // removes the name that won the row before. Surface 40 goes to the default at once: with only a
  // dirt alias in the bank it stays silent.
  const Case cases[] = {
      {rows({"bullet_small_asphalt", "bullet_small_asphault", "bullet_small_default"}), 22, {"bullet_small_asphalt"}},
      {rows({"bullet_small_asphault", "bullet_small_default"}), 22, {"bullet_small_asphault"}},
      {rows({"bullet_small_default"}), 22, {"bullet_small_default"}},
      {rows({"bullet_small_default", "bullet_small_dirt"}), 40, {"bullet_small_default"}},
      {rows({"bullet_small_dirt"}), 40, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bank.size() << " aliases, surface " << int(c.surface));
    Rig rig(c.bank);
    play_surface_alias(rig.state, "bullet_small", c.surface, {1, 2, 3});
    const auto plays = testing::take_plays(rig.engine);
    std::vector<std::string> names;
    for (const PlayedAlias& p : plays) {
      names.push_back(p.alias);
      EXPECT_EQ(p.position, (std::array<float, 3>{1, 2, 3}));
      // Surface sounds belong to a place, not to an entity, hence -1.
      EXPECT_EQ(p.entity, -1);
    }
    EXPECT_EQ(names, c.played);
  }
  // Without an engine one play is counted, however many names there are to try.
  testing::GatedLoad gate(testing::bank_of({}));
  // The gate stays shut for the rest of the test, so the state has no engine when the play is
  // asked for.
  SoundState loading = start_loader({.root = "/install"}, false, {}, gate.fn());
  play_surface_alias(loading, "bullet_small", 22, {0, 0, 0});
  EXPECT_EQ(loading.plays_before_ready, 1u);
}

TEST(SoundOperations, StaticLoopsFollowTheListsLength) {
  Rig rig(rows({"amb_a", "amb_b", "amb_c", "amb_d", "amb_e"}));
  const std::vector<ambient::AmbientSound> loops = {
      {{1, 0, 0}, "amb_a"}, {{2, 0, 0}, "amb_b"}, {{3, 0, 0}, "amb_c"}, {{4, 0, 0}, "amb_d"}, {{5, 0, 0}, "amb_e"}};
  const std::span all(loops);
  // Places 0 and 1 of the list become entities 1024 and 1025.
  sync_static_loops(rig.state, all.first(2));
  EXPECT_THAT(testing::take_plays(rig.engine),
              ElementsAre(PlayedAlias{"amb_a", {1, 0, 0}, 1024}, PlayedAlias{"amb_b", {2, 0, 0}, 1025}));
  // An equal length must post nothing, or the loops would restart at each call.
  sync_static_loops(rig.state, all.first(2));
  EXPECT_THAT(testing::take_posts(rig.engine), IsEmpty());
  // Growing from two to five starts only places 2 to 4; the first two are not played again.
  sync_static_loops(rig.state, all);
  EXPECT_THAT(testing::take_plays(rig.engine),
              ElementsAre(PlayedAlias{"amb_c", {3, 0, 0}, 1026}, PlayedAlias{"amb_d", {4, 0, 0}, 1027},
                          PlayedAlias{"amb_e", {5, 0, 0}, 1028}));
  // Shrinking from five to one stops places 1 to 4, which are entities 1025 to 1028, and leaves
  // 1024 alone.
  sync_static_loops(rig.state, all.first(1));
  EXPECT_THAT(stopped_entities(rig.engine), ElementsAre(1025, 1026, 1027, 1028));
  EXPECT_EQ(rig.state.static_loop_count, 1u);

  // After a reset every loop starts again.
  reset(rig.state);
  // The posts of the reset itself are dropped before the replay is looked at.
  testing::take_posts(rig.engine);
  sync_static_loops(rig.state, all.first(1));
  EXPECT_THAT(testing::take_play_names(rig.engine), ElementsAre("amb_a"));
}

TEST(SoundOperations, StaticLoopsWaitForTheEngine) {
  testing::GatedLoad gate(testing::bank_of(rows({"amb_a", "amb_b", "amb_c"})));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  const std::vector<ambient::AmbientSound> loops = {{{1, 0, 0}, "amb_a"}, {{2, 0, 0}, "amb_b"}, {{3, 0, 0}, "amb_c"}};
  sync_static_loops(state, loops);
  // The count must stay at 0 while loading. Had it moved to 3, the call after the gate opens would
  // find nothing left to start.
  EXPECT_EQ(state.static_loop_count, 0u);
  // Waiting loops are not lost plays, so they are not counted as such.
  EXPECT_EQ(state.plays_before_ready, 0u);
  gate.open();
  testing::wait_delivered(state);
  sync_static_loops(state, loops);
  EXPECT_EQ(state.static_loop_count, 3u);
  EXPECT_THAT(testing::take_play_names(*ready_engine(state)), ElementsAre("amb_a", "amb_b", "amb_c"));
}

TEST(SoundOperations, AbsentEntitiesAreForgottenAndSilenced) {
  Rig rig({});
  // 3 and 9 are tracked but absent, so they are stopped and forgotten. 7 is present but untracked,
  // and must not be added.
  rig.state.tracked_entities = {3, 5, 9};
  const std::uint16_t present[] = {5, 7};
  forget_absent_entities(rig.state, present);
  EXPECT_THAT(stopped_entities(rig.engine), ElementsAre(3, 9));
  EXPECT_THAT(rig.state.tracked_entities, ElementsAre(5));
}

TEST(SoundOperations, ChannelVolumesNameChannelsInAnyCase) {
  Rig rig({}, {"music"});
  // Covers a name in another case, a channel the bank lacks, and one channel named twice.
  const look::ChannelVolume volumes[] = {{"MUSIC", 0.2f}, {"nochannel", 0.9f}, {"ui", 0.1f}, {"Ui", 0.3f}};
  // The fade of -20 is expected to reach the engine as 0.
  set_channel_volumes(rig.state, 3, volumes, -20);
  auto posts = testing::take_posts(rig.engine);
  ASSERT_EQ(posts.size(), 1u);
  const auto& set = std::get<audio::command::SetChannelVolumes>(posts[0]);
  EXPECT_EQ(set.level, 3);
  EXPECT_EQ(set.fade_ms, 0u);
  EXPECT_EQ(set.volumes[0], 0.3f);  // the later pair wins
  EXPECT_EQ(set.volumes[1], 0.5f);  // not named
  // The channel given to the Rig lands at index 2, after the two at 0 and 1 that the test bank
  // brings along.
  EXPECT_EQ(set.volumes[2], 0.2f);
  clear_channel_volumes(rig.state, 3, 250);
  posts = testing::take_posts(rig.engine);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(std::get<audio::command::ClearChannelVolumes>(posts[0]), (audio::command::ClearChannelVolumes{3, 250}));
}

TEST(SoundOperations, ShockEventsPlayInOrderAndAreDroppedBeforeTheEngine) {
  // One event of each kind, plus a Play with an empty alias that must leave no trace in the posts.
  // The fade of 2.0 and the release time of -5 lie outside their ranges on purpose.
  const std::vector<look::ShockSoundEvent> shock = {
      look::shock_event::ApplyMods{.wet_level = 0.5f, .fade_ms = 100, .room_type = "hangar", .volumes = {{"ui", 0.25f}}},
      look::shock_event::Loop{.fade = 2.0f, .alias = "shock_loop", .silent_alias = "shock_quiet"},
      look::shock_event::Play{.alias = "shock_hit"},
      look::shock_event::Play{.alias = ""},
      look::shock_event::StopLoop{},
      look::shock_event::ReleaseMods{.fade_ms = -5},
  };
  testing::GatedLoad gate(testing::bank_of(rows({"shock_loop", "shock_quiet", "shock_hit"})));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  // Sent while the gate is shut. These events must be dropped, not queued for when the engine
  // arrives.
  apply_look_events(state, shock);
  gate.open();
  testing::wait_delivered(state);
  audio::AudioEngine& engine = *ready_engine(state);
  // Only commands of the engine's own start may be waiting here.
  EXPECT_THAT(testing::post_names(engine), ::testing::Each(::testing::AnyOf("SetListener", "SetMasterVolume")));

  apply_look_events(state, shock);
  const auto posts = testing::take_posts(engine);
  std::vector<std::string> names;
  for (const auto& c : posts) names.emplace_back(audio::command_name(c));
  // The Loop event makes two voices, each a Play followed by its volume, and StopLoop fades both.
  // The single Play between them is the shock hit. Releasing the reverb goes out as another
  // SetReverb.
  EXPECT_THAT(names, ElementsAre("SetReverb", "SetChannelVolumes", "Play", "SetVoiceVolume", "Play", "SetVoiceVolume",
                                 "Play", "StopFade", "StopFade", "SetReverb", "ClearChannelVolumes"));
  EXPECT_EQ(std::get<audio::command::SetChannelVolumes>(posts[1]).level, kShockVolumePriority);
  EXPECT_EQ(std::get<audio::command::SetChannelVolumes>(posts[1]).volumes[0], 0.25f);
  EXPECT_EQ(std::get<audio::command::SetChannelVolumes>(posts[1]).volumes[1], 0.5f);
  // A fraction above 1 is 1: the silent loop takes the whole level.
  EXPECT_EQ(std::get<audio::command::SetVoiceVolume>(posts[3]).volume, 0.0f);
  // Posts 3 and 5 hold the volumes of the loop and of its silent partner, in that order.
  EXPECT_EQ(std::get<audio::command::SetVoiceVolume>(posts[5]).volume, 1.0f);
  // Level 3 is the shock priority, and the release time of -5 has become 0.
  EXPECT_EQ(std::get<audio::command::ClearChannelVolumes>(posts[10]), (audio::command::ClearChannelVolumes{3, 0}));
}

TEST(SoundOperations, EqBandsAreStoredThenPosted) {
  Rig rig({}, {"music"});
  const EqBand bell{.gain = 3, .frequency = 1000, .q = 0.707f, .type = audio::FilterKind::Bell};
  EXPECT_TRUE(set_eq_band(rig.state, 2, 1, 2, bell));
  const auto posts = testing::take_posts(rig.engine);
  ASSERT_EQ(posts.size(), 1u);
  const auto& eq = std::get<audio::command::SetChannelEq>(posts[0]);
  EXPECT_EQ(eq.channel, 2);
  EXPECT_EQ(eq.eq_set, 1);
  EXPECT_EQ(eq.band, 2);
  EXPECT_EQ(eq.filter, (audio::FilterBand{3, 1000, 0.707f, audio::FilterKind::Bell}));
  EXPECT_TRUE(rig.state.eq_settings.at({2, 1, 2}).active);

  // Off keeps the record, marked inactive; off for a band never set stores nothing but is still posted.
  const EqBand off{.type = audio::FilterKind::Off};
  EXPECT_TRUE(set_eq_band(rig.state, 2, 1, 2, off));
  EXPECT_FALSE(rig.state.eq_settings.at({2, 1, 2}).active);
  // The bell's values survive the switch-off, so the record still tells what the band was set to.
  EXPECT_EQ(rig.state.eq_settings.at({2, 1, 2}).band, bell);
  EXPECT_TRUE(set_eq_band(rig.state, 0, 0, 0, off));
  EXPECT_FALSE(rig.state.eq_settings.contains({0, 0, 0}));
  EXPECT_THAT(testing::post_names(rig.engine), ElementsAre("SetChannelEq", "SetChannelEq"));
  // The engine refuses an EQ index above 1 or a band above 2; the setting is still stored.
  EXPECT_FALSE(set_eq_band(rig.state, 0, 2, 0, bell));
  // Band 3 is the first one refused, as bands run from 0 to 2.
  EXPECT_FALSE(set_eq_band(rig.state, 0, 0, 3, bell));
  EXPECT_TRUE(rig.state.eq_settings.contains({0, 2, 0}));

  // With sound off there is no engine to take the band, so the call returns false, yet the setting
  // is kept.
  SoundState off_state = new_state(Off{"no sound"}, false);
  EXPECT_FALSE(set_eq_band(off_state, 0, 0, 0, bell));
  EXPECT_TRUE(off_state.eq_settings.contains({0, 0, 0}));
}

TEST(SoundOperations, AnEndedVoiceStreamLetsTheMixerPlayItOut) {
  // Two samples go into a ring of 16, so the writer is closed with data still unread.
  audio::RingEnds ends = audio::make_sample_ring(16);
  const float samples[] = {0.5f, 0.25f};
  ends.writer.write(samples);
  SoundState state = new_state(Off{"no sound"}, false);
  end_voice_stream(state, ends.writer);
  EXPECT_FALSE(ends.writer.is_open());
  EXPECT_TRUE(ends.reader.writer_finished());
  // Both samples are still there after the close, so ending a stream does not cut off its last
  // words.
  EXPECT_EQ(ends.reader.available(), 2u);
}

}  // namespace
}  // namespace sound
