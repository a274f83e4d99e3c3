/*
 * Feeds lines of console text to run_command and checks what comes out: the audio commands posted,
 * the engine's own records and the warnings in the log. The Rig holds a ready state whose post
 * queue is emptied at the start and again by every run, so a result covers one line of text, while
 * voices and slots carry over to the next. Tables of cases build a new Rig per case to keep counts
 * apart. One test starts a loader behind a gate instead, to see the commands without an engine,
 * and the last one calls play_alias directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sound/sound.h"
#include "client/sound/testing/sound_rig.h"
#include "logging/capture.h"

namespace sound {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two aliases on the 2-D channel, so that any position plays; the listener stands away from the origin, so
// that a play without a position is told from one at (0, 0, 0).
struct Rig {
  SoundState state = testing::ready_state(testing::bank_of({{.name = "weap_fire"}, {.name = "talk"}}));
  // Refers into the slot of `state`, so `state` has to be declared first. A copied Rig would still
  // refer to the engine of the one it was copied from.
  audio::AudioEngine& engine = std::get<Ready>(state.slot).engine;

  Rig() {
    audio::engine::set_listener(engine, {5, 6, 7}, 0);
    // Drops whatever the setup has posted, so that the first run returns the posts of its own
    // command alone.
    testing::take_posts(engine);
  }
  std::vector<audio::AudioCommand> run(std::string_view text) {
    run_command(state, text);
    return testing::take_posts(engine);
  }
};

std::vector<std::string> messages(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(event.message);
  return out;
}

// The last word is the alias, found in any ASCII case and counted under its table name. An entity
// word that is no number, such as "-" or "x", gives -1.
TEST(SoundCommands, SndAndMsndPlayWhereTheirWordsSay) {
  struct Case {
    const char* text;
    std::int32_t entity;
    std::array<float, 3> position;
    audio::VoiceRole role;
  };
  // One bad coordinate discards all three: "10 20 nope" plays at the listener's {5, 6, 7}, not at
  // {10, 20, 7}. The last row also shows that tabs and runs of spaces separate words.
  const Case cases[] = {
      // A z that is no number: no position, so the voice plays at the listener.
      {"snd 12 10 20 nope weap_fire", 12, {5, 6, 7}, audio::VoiceRole::None},
      {"snd - 1 2 3 weap_fire", -1, {1, 2, 3}, audio::VoiceRole::None},
      {"snd x 1 2 3 WEAP_FIRE", -1, {1, 2, 3}, audio::VoiceRole::None},
      {"msnd 4 1.5 2 -3 weap_fire", 4, {1.5f, 2, -3}, audio::VoiceRole::Master},
      {"msnd\t4  1 2 z   weap_fire", 4, {5, 6, 7}, audio::VoiceRole::Master},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rig rig;
    const std::vector<audio::AudioCommand> posts = rig.run(c.text);
    // An ASSERT, since posts[0] is read next; it ends the whole test, so later cases do not run
    // after a failure here.
    ASSERT_EQ(posts.size(), 1u);
    const auto* play = std::get_if<audio::command::Play>(&posts[0]);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->entity, c.entity);
    EXPECT_EQ(play->position, c.position);
    EXPECT_EQ(play->role, c.role);
    EXPECT_EQ(rig.engine.alias_plays.at("weap_fire"), 1u);
  }
}

TEST(SoundCommands, LsndPlaysOnTheLocalEntityUnderItsNameForStoplsnd) {
  Rig rig;
  // The first half of the key that entity_voices files the voice under; stoplsnd has to build the
  // same key from the local entity and its word.
  rig.state.local_entity = 7;
  ASSERT_THAT(rig.run("lsnd talk"), ::testing::SizeIs(1));
  ASSERT_TRUE(rig.engine.entity_voices.contains({7, "talk"}));
  // Read before the stop, which removes the entry along with the voice.
  const std::uint32_t voice = rig.engine.entity_voices.at({7, "talk"}).front();

  const std::vector<audio::AudioCommand> stops = rig.run("stoplsnd TALK");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(std::get<audio::command::Stop>(stops[0]).voice_id, voice);
  EXPECT_FALSE(rig.engine.entity_voices.contains({7, "talk"}));
}

TEST(SoundCommands, SoundfadeResetsFirstOnlyForSilenceAtOnce) {
  using audio::command::FadeTo;
  using Names = std::vector<std::string>;
  // The reset stops every voice and sets the level to 1 at once; a fade to silence in 0 ms stops them again.
  const Names reset_then_cut = {"StopAll", "FadeTo", "FadeTo", "StopAll"};
  // `fade` is the last FadeTo posted, and `reset` tells whether the tracked entities and the loop
  // count are cleared.
  struct Case {
    const char* text;
    Names posts;
    FadeTo fade;
    bool reset;
  };
  // The reset needs both words to come out as zero: "-1 nope" is raised to level 0 and read as 0
  // ms, so it counts, while "0 500" and "0.5 0" do not. A level that is no number means 1, and a
  // negative time means 0.
  const Case cases[] = {
      {"soundfade 0 0", reset_then_cut, {0, 0}, true},
      {"soundfade -1 nope", reset_then_cut, {0, 0}, true},
      {"soundfade 0 500", {"FadeTo"}, {0, 500}, false},
      {"soundfade 0.5 0", {"FadeTo"}, {0.5f, 0}, false},
      {"soundfade loud 200", {"FadeTo"}, {1, 200}, false},
      {"soundfade 0.5 -20", {"FadeTo"}, {0.5f, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rig rig;
    // Filled in so that the reset has something to clear; on an empty state both outcomes would
    // look alike.
    rig.state.tracked_entities = {3};
    rig.state.static_loop_count = 2;
    const std::vector<audio::AudioCommand> posts = rig.run(c.text);
    Names names;
    // Points into `posts`. The reset posts a FadeTo of its own first, so the command's fade is the
    // last one.
    const FadeTo* last = nullptr;
    for (const auto& post : posts) {
      names.emplace_back(audio::command_name(post));
      if (const auto* fade = std::get_if<FadeTo>(&post)) last = fade;
    }
    // Has to be an ASSERT: equal names prove that posts[1] is a FadeTo in the reset cases and that
    // `last` is not null, as every expected list holds a FadeTo.
    ASSERT_EQ(names, c.posts);
    if (c.reset) {
      EXPECT_EQ(std::get<FadeTo>(posts[1]), (FadeTo{1, 0}));
    }
    EXPECT_EQ(*last, c.fade);
    EXPECT_EQ(rig.state.tracked_entities.empty(), c.reset);
    EXPECT_EQ(rig.state.static_loop_count, c.reset ? 0u : 2u);
  }
}

// A sign alone, a negative number or trailing letters make the priority bad; then nothing is
// posted and nothing logged, unlike a wrong word count, which warns.
TEST(SoundCommands, ABadReverbPriorityCancelsTheCommandSilently) {
  for (const char* text : {"reverb -1 hangar 0.5 100", "reverb 1x hangar 0.5 100", "reverb + hangar 1 1",
                           "reverboff - 100"}) {
    SCOPED_TRACE(text);
    Rig rig;
    const auto events = logging::capture_events([&] { EXPECT_THAT(rig.run(text), IsEmpty()); });
    EXPECT_THAT(events, IsEmpty());
  }
  // The counterpart: "+1" is a good priority, so the silence above comes from the priority and not
  // from the rest of the line.
  Rig rig;
  EXPECT_THAT(rig.run("reverb +1 hangar 0.5 100"), ::testing::SizeIs(1));
  EXPECT_TRUE(rig.engine.reverb_slots[0].active);
  // A fade time that is no number does not cancel the command; the slot is still switched off.
  rig.run("reverboff 1 nope");
  EXPECT_FALSE(rig.engine.reverb_slots[0].active);
}

TEST(SoundCommands, UnknownWordsAndWrongArgumentCountsAreDroppedWithAWarning) {
  // Command words are matched in their exact case, so "SND" is unknown although its word count
  // would suit "snd".
  for (const char* text : {"lsnd a b", "music", "soundfade 1", "stopsounds now", "SND 1 2 3 4 a", "chanvol 1"}) {
    SCOPED_TRACE(text);
    Rig rig;
    const auto events = logging::capture_events([&] { EXPECT_THAT(rig.run(text), IsEmpty()); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Warn);
    EXPECT_EQ(events[0].message, "malformed sound command dropped");
    // For "music" find returns npos, and substr then takes the whole text, so the same expression
    // covers a line without arguments.
    EXPECT_EQ(events[0].field("command"), std::string_view(text).substr(0, std::string_view(text).find(' ')));
  }
  // A blank line has no first word to complain about and passes without a warning.
  Rig rig;
  EXPECT_THAT(logging::capture_events([&] { rig.run("   "); }), IsEmpty());
}

TEST(SoundCommands, BeforeTheEngineIsReadyOnlyPlaysAreCounted) {
  // Declared before the state, so it is destroyed after the state that was started with its
  // function.
  testing::GatedLoad gate(testing::bank_of({}));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  for (const char* text : {"snd 1 1 2 3 a", "msnd 1 1 2 3 a", "lsnd a", "music a", "ambient 100 a"}) {
    run_command(state, text);
  }
  EXPECT_EQ(state.plays_before_ready, 5u);
  state.tracked_entities = {4};
  for (const char* text : {"reverb 1 hangar 0.5 100", "reverboff 1 0", "musicstop 0", "ambientstop 0", "stoplsnd a",
                           "soundfade 0 0", "stopsounds"}) {
    run_command(state, text);
  }
  // None of the seven commands above is a play, so the count stays at 5.
  EXPECT_EQ(state.plays_before_ready, 5u);
  // The reset of soundfade and stopsounds still runs without an engine.
  EXPECT_TRUE(state.tracked_entities.empty());
}

TEST(SoundCommands, MusicAndAmbientGoToTheirOwnSlots) {
  Rig rig;
  rig.run("music talk");
  EXPECT_TRUE(rig.engine.tracked.running);
  rig.run("music weap_fire");  // one tracked voice at a time
  EXPECT_EQ(rig.engine.tracked_refused, 1u);
  // Stops are checked through the posted fade: the time given in the command arrives unchanged.
  const std::vector<audio::AudioCommand> stop = rig.run("musicstop 300");
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(std::get<audio::command::StopFade>(stop[0]).fade_ms, 300u);

  // "-" is no number, so the fade-in is 0, but the play goes ahead.
  const std::vector<audio::AudioCommand> ambient = rig.run("ambient - weap_fire");
  ASSERT_EQ(ambient.size(), 1u);
  EXPECT_EQ(std::get<audio::command::Play>(ambient[0]).fade_in_ms, 0u);
  EXPECT_EQ(rig.engine.music[0].alias, "weap_fire");
  // A negative fade is no fade, not one of seven weeks.
  const std::vector<audio::AudioCommand> ambient_stop = rig.run("ambientstop -50");
  ASSERT_EQ(ambient_stop.size(), 1u);
  // Wrapped to 32 bits, -50 would be 4,294,967,246 ms, about 49.7 days.
  EXPECT_EQ(std::get<audio::command::StopFade>(ambient_stop[0]).fade_ms, 0u);
  EXPECT_FALSE(rig.engine.music[0].alias.has_value());
}

// Leading blanks are skipped and the word count is not looked at: "snd" alone is a sound command
// here, and judging its arguments is left to run_command.
TEST(SoundCommands, IsSoundCommandLooksAtTheFirstWordExactly) {
  const std::pair<const char*, bool> cases[] = {
      {"stopsounds", true}, {"snd 1 2 3 4 a", true}, {"snd", true},      {" \tsoundfade 1 2", true},
      {"SND 1 2 3 4 a", false}, {"chanvol 1 0.5", false}, {"sndx", false}, {"", false}, {"   ", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(is_sound_command(text), want) << '"' << text << '"';
}

// Warnings thin out as the plays of one name mount up: five plays of "gone" warn at counts 1, 2
// and 4. Each name has its own count, so "elsewhere" starts again at 1, and an empty name gives
// NoAlias without a warning.
TEST(SoundAliases, AMissingAliasWarnsOnThe1st2ndAnd4thPlay) {
  Rig rig;
  const auto events = logging::capture_events([&] {
    EXPECT_EQ(play_alias(rig.state, "", {}), PlayStatus::NoAlias);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(play_alias(rig.state, "gone", {}), PlayStatus::NoAlias);
    EXPECT_EQ(play_alias(rig.state, "elsewhere", {}), PlayStatus::NoAlias);
    EXPECT_EQ(play_alias(rig.state, "Talk", {}), PlayStatus::Started);
  });
  std::vector<std::pair<std::string, std::string>> warned;
  for (const auto& event : events) {
    // Events of other levels may be captured too and are not part of this check.
    if (event.level != logging::Level::Warn) continue;
    EXPECT_EQ(event.message, "sound alias not in the tables");
    warned.emplace_back(std::string(event.field("sound").value_or("")), std::string(event.field("seen").value_or("")));
  }
  EXPECT_THAT(warned, ElementsAre(std::pair<std::string, std::string>{"gone", "1"}, std::pair<std::string, std::string>{"gone", "2"},
                                  std::pair<std::string, std::string>{"gone", "4"},
                                  std::pair<std::string, std::string>{"elsewhere", "1"}));
  // Every failed play is counted, those without a warning included.
  EXPECT_EQ(rig.engine.missing.at("gone"), 5u);
  EXPECT_THAT(messages(events), ::testing::Not(::testing::Contains("malformed sound command dropped")));
}

}  // namespace
}  // namespace sound
