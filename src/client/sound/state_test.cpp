/*
 * Checks how the sound state is loaded and becomes ready: load() runs against installs written to
 * a temporary folder, while most hand-over tests replace it with a gated load that holds its
 * result back until the test lets go. Those tests keep one order: start the loader, open the gate,
 * wait for delivery, then call ready_engine, the call that moves the slot from Loading to Ready or
 * Off. Log events are captured around that call because each outcome is told by a message as well
 * as by the slot. The fade-time test needs only a dvar table.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sound/sound.h"
#include "client/sound/testing/sound_rig.h"
#include "logging/capture.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace sound {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A failed load gives an empty list instead of touching a missing value, so a caller's ElementsAre
// fails with a plain mismatch. The names keep the order of load_times, which the zone-order test
// relies on.
std::vector<std::string> loaded_files(const LoaderResult& result) {
  std::vector<std::string> names;
  if (result) {
    for (const auto& [name, took] : result->load_times) names.push_back(name);
  }
  return names;
}

// Gives the first match, or null when there is none. The pointer goes into the caller's vector, so
// it must not outlive that vector.
const logging::CapturedEvent* find_message(const std::vector<logging::CapturedEvent>& events, std::string_view text) {
  for (const auto& event : events) {
    if (event.message == text) return &event;
  }
  return nullptr;
}

TEST(SoundLoad, ReadsTheZonesOfTheFrontEndOrOfAMapInOrderWithTheModLast) {
  testkit::SyntheticInstall install = testkit::main_job_install();
  install.mod_folder = "sounds";
  install.mod.raw_file("mod.cfg", "set mod 1");
  const testkit::TempDir dir;
  const std::string game = install.write(dir.path());

  // code_post_gfx is not in the install: it is passed over without a word.
  const auto [front_end, events] = logging::capture_events([&] { return load({.root = dir.path()}); });
  // An assertion, not an expectation, because *front_end is dereferenced further down.
  ASSERT_TRUE(front_end.has_value()) << front_end.error().text();
  EXPECT_THAT(loaded_files(front_end), ElementsAre("code_post_gfx_mp.ff", "localized_code_post_gfx_mp.ff"));
  EXPECT_THAT(events, IsEmpty());
  EXPECT_TRUE(audio::bank::has_alias(*front_end, "ui_click"));

  // With a map named, the three fixed map zones come first and the map's own zone is pushed after
  // them, giving four files. No game is named, so the mod written into the same install must not
  // appear.
  EXPECT_THAT(loaded_files(load({.root = dir.path(), .map = std::string(testkit::kTinyMap)})),
              ElementsAre("code_post_gfx_mp.ff", "localized_code_post_gfx_mp.ff", "localized_common_mp.ff", "mp_tiny.ff"));
  // The map is empty here, so the front-end zones are read again, now followed by the mod's file.
  EXPECT_THAT(loaded_files(load({.root = dir.path(), .game = game})),
              ElementsAre("code_post_gfx_mp.ff", "localized_code_post_gfx_mp.ff", "mod.ff"));
}

TEST(SoundLoad, FailuresGiveTheirTexts) {
  // The standard install carries no channel definitions in the zones the loader reads.
  const testkit::TempDir dir;
  testkit::standard_install().write(dir.path());
  // This request fails at opening the install, before a zone is looked for, and that step adds its
  // own prefix to the text.
  const LoaderResult no_mod = load({.root = dir.path(), .game = "mods/none"});
  ASSERT_FALSE(no_mod.has_value());
  EXPECT_THAT(no_mod.error().text(), ::testing::StartsWith("cannot open the install: "));
  // Here the install opens and the failure comes from a later step, whose text is passed on
  // without a prefix.
  const LoaderResult no_channels = load({.root = dir.path()});
  ASSERT_FALSE(no_channels.has_value());
  EXPECT_EQ(no_channels.error().text(), "no soundaliases/channels.def in the zones");
}

TEST(SoundLoad, LanguageNamesOutsideTheTableLoadAsEnglish) {
  // Index 0 is both the number of English and the fallback of value_or(0), so "klingon" and the
  // empty name end at the same index as "english".
  const std::pair<std::string_view, int> cases[] = {
      {"english", 0}, {"british", 5}, {"japanese", 10}, {"czech", 14}, {"klingon", 0}, {"", 0}};
  for (const auto& [name, index] : cases) EXPECT_EQ(language_index(name), index) << name;
}

TEST(SoundReadiness, TheLoaderRunsOnItsOwnThreadAndIsTakenOverWithoutWaiting) {
  testing::GatedLoad gate(testing::bank_of({{.name = "ui_click"}}));
  SoundState state = start_loader({.root = "/install", .game = "mods/a", .map = "mp_tiny"}, false, {}, gate.fn());
  // Set while no engine exists, so the value has to wait in the state until ready_engine can post
  // it.
  state.pending_fade = 250;

  // While the tables load nothing waits and the slot stays loading, however often it is asked.
  EXPECT_EQ(ready_engine(state), nullptr);
  EXPECT_EQ(ready_engine(state), nullptr);
  EXPECT_TRUE(std::holds_alternative<Loading>(state.slot));

  gate.open();
  // ready_engine polls the channel once and never blocks. Without this wait, the call below could
  // run before the result is sent and still find the slot loading.
  testing::wait_delivered(state);
  ASSERT_THAT(gate.requests(), ::testing::SizeIs(1));
  EXPECT_EQ(gate.requests()[0].game, "mods/a");
  EXPECT_EQ(gate.requests()[0].map, "mp_tiny");
  EXPECT_THAT(gate.thread_names(), ElementsAre("sound-load"));

  const auto [engine, events] = logging::capture_events([&] { return ready_engine(state); });
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(find_message(events, "sound tables loaded"), nullptr);
  // No sound card was asked for, so take_result logs the plain loaded message even if the engine
  // carries a device note.
  EXPECT_EQ(find_message(events, "no sound device; mixing silently"), nullptr);
  // The fade asked for while loading is posted by the first call that finds the engine.
  const std::vector<audio::AudioCommand> posts = testing::take_posts(*engine);
  ASSERT_EQ(posts.size(), 1u);
  const auto* fade = std::get_if<audio::command::FadeChannelsIn>(&posts[0]);
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->ms, 250u);
  EXPECT_EQ(state.fade_phase, FadePhase::Fading);
  EXPECT_EQ(state.fade_time, 250u);
  EXPECT_FALSE(state.pending_fade.has_value());
  // The engine lives inside the slot, so its address stays the same while the slot is not
  // replaced. The second call posts nothing, as pending_fade was reset when the fade was posted.
  EXPECT_EQ(ready_engine(state), engine);
  EXPECT_THAT(testing::take_posts(*engine), IsEmpty());
}

TEST(SoundReadiness, EachWayOfEndingGivesItsSlotAndMessage) {
  struct Case {
    const char* what;
    testing::GatedLoad gate;
    bool sound_card;
    bool ready;
    const char* message;
    const char* error;  // the event's error field and the off slot's reason
  };
  Case cases[] = {
      {"sound card wanted, none to open", testing::GatedLoad(testing::bank_of({})), true, true,
       "no sound device; mixing silently", "no audio output device"},
      {"tables fail", testing::GatedLoad(util::fail("no soundaliases/channels.def in the zones")), false, false,
       "sound tables failed to load; no sound", "no soundaliases/channels.def in the zones"},
      {"loader throws", testing::GatedLoad::throwing(), false, false, "sound loader ended without a result; no sound",
       "receiving on a closed channel"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundState state = start_loader({.root = "/install"}, c.sound_card, {}, c.gate.fn());
    // Set by hand so that the off report below has a count to show that is not zero.
    state.plays_before_ready = 3;
    c.gate.open();
    testing::wait_delivered(state);
    const auto [engine, events] = logging::capture_events([&] { return ready_engine(state); });
    EXPECT_EQ(engine != nullptr, c.ready);
    const logging::CapturedEvent* event = find_message(events, c.message);
    ASSERT_NE(event, nullptr);
    // A missing device still leaves a working engine and is only a warning; both endings that turn
    // sound off are errors. In the throwing case loader_main closes the channel with nothing sent,
    // and take_result reports the closed channel as the reason.
    EXPECT_EQ(event->level, c.ready ? logging::Level::Warn : logging::Level::Error);
    EXPECT_EQ(event->field("error"), c.error);
    if (!c.ready) {
      ASSERT_TRUE(std::holds_alternative<Off>(state.slot));
      EXPECT_EQ(std::get<Off>(state.slot).reason, c.error);
      EXPECT_EQ(report_stats(state),
                nlohmann::json({{"dropped_before_ready", 3}, {"error", c.error}, {"ready", false}}));
      // Off stays off, and says nothing more.
      EXPECT_THAT(logging::capture_events([&] { EXPECT_EQ(ready_engine(state), nullptr); }), IsEmpty());
    }
  }
}

TEST(SoundReadiness, AReplacedStateDropsItsLoadersLateResultUnseen) {
  testing::GatedLoad gate(testing::bank_of({}));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  // Copied before the state is replaced, since the slot's own handle goes away with it.
  const std::shared_ptr<LoaderChannel> channel = std::get<Loading>(state.slot).channel;
  const auto events = logging::capture_events([&] {
    // Replacing the slot destroys the Loading, whose destructor closes the channel. This has to
    // come before the gate opens, or the result could be sent while the channel still accepts it.
    state = new_state(Off{"replaced"}, false);
    gate.open_and_wait_returned();
  });
  EXPECT_THAT(events, IsEmpty());
  EXPECT_TRUE(channel->is_closed());
  // A closed channel alone would prove little, as loader_main closes it after a normal load too.
  // The empty receive shows that the result was refused.
  EXPECT_FALSE(channel->try_recv().has_value());
}

TEST(SoundReadiness, TheRealLoaderTurnsAnInstallWithoutChannelsOff) {
  const testkit::TempDir dir;
  testkit::standard_install().write(dir.path());
  // With no load function given, start_loader falls back to load(), so this runs the real path
  // from the thread to the off slot.
  SoundState state = start_loader({.root = dir.path()}, false);
  testing::wait_delivered(state);
  EXPECT_EQ(ready_engine(state), nullptr);
  EXPECT_EQ(report_stats(state)["error"], "no soundaliases/channels.def in the zones");
}

TEST(LevelFadeTime, OnlyCheatsLetTheDvarChooseAndItIsHeldToFiveSeconds) {
  struct Case {
    const char* cheats;
    std::optional<const char*> fade;
    std::uint32_t ms;
  };
  // With cheats off the default of 250 is returned before the fade dvar is read. With cheats on,
  // "-5" is clamped to 0 and "99999" to 5000, and " 300 " is trimmed first. "2.5" and the
  // twenty-digit number, too large for 64 bits, fail to parse and give the default rather than a
  // clamped value.
  const Case cases[] = {
      {"0", "99999", 250},   {"0", "1000", 250}, {"1", "-5", 0},    {"1", "99999", 5'000}, {"1", " 300 ", 300},
      {"1", "+40", 40},      {"1", "2.5", 250},  {"1", "abc", 250}, {"1", "", 250},        {"1", "-", 250},
      {"1", "99999999999999999999", 250},       {"1", std::nullopt, 250},
  };
  for (const Case& c : cases) {
    // A fresh table for each case keeps a fade value set by one case from reaching the next, which
    // matters for the case that sets none.
    input::DvarTable dvars = input::cvar::new_table();
    input::cvar::set(dvars, "sv_cheats", c.cheats, false);
    if (c.fade) input::cvar::set(dvars, "snd_levelFadeTime", *c.fade, false);
    EXPECT_EQ(read_level_fade_time(dvars), c.ms) << c.cheats << " " << c.fade.value_or("(none)");
  }
}

}  // namespace
}  // namespace sound
