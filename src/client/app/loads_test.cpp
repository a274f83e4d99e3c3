/*
 * Runs the load steps against a fake `LoadSteps` that records calls as strings, so many tests pin
 * the order of the calls and not just their effect. Fields of the fake decide what the steps
 * report, such as an ended download, a lost device or an error text, and the fixture's clock moves
 * only when a test advances it. Most checks then read three places: the recorded calls, the error
 * message dvar and the captured log events. Since a handled failure still counts as success for
 * the frame, the failure tests mostly assert a successful return and look for the error elsewhere.
 */
#include "client/app/loads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/testing/frame_fixture.h"
#include "client/app/testing/load_fake.h"
#include "logging/capture.h"

namespace app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

struct LoadFixture : testing::FrameFixture {
  // The App holds a pointer to this fixture's own member, so a fixture must stay where it was
  // built; a copy's App would still point at the original.
  LoadFixture() { app.load_steps = &load; }
  // Empty means that no error was shown, which several tests assert directly.
  std::optional<std::string> error_message() const { return load.dvar_table.text(kErrorMessageDvar); }
  // Sets the loader flag along with the outcome, because follow_loads polls for an outcome only
  // when a loader exists.
  void finished(std::string map, bool level_change = false, std::expected<void, std::string> result = {}) {
    load.loader = true;
    load.load = LoadOutcome{.map = std::move(map), .level_change = level_change, .load_ms = 1234, .result = std::move(result)};
  }
  testing::FakeLoadSteps load;
};

TEST(Loads, ADownloadErrorOpensTheErrorMenu) {
  LoadFixture f;
  f.load.download = DownloadOutcome{.map = "mp_tiny", .result = std::unexpected(std::string("the server closed the connection"))};
  // The ASSERT inside the lambda leaves only the lambda on failure; the checks below still run.
  const auto events = logging::capture_events([&] { ASSERT_TRUE(follow_loads(f.app, f.load)); });
  EXPECT_EQ(f.error_message(), "Could not download from the server: the server closed the connection");
  // The exact list also proves that neither the mod nor the map load was attempted.
  EXPECT_THAT(f.load.calls, ElementsAre("open_error_menu"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].message, "cannot download the map");
  EXPECT_EQ(events[0].field("map"), "mp_tiny");

  LoadFixture ok;
  ok.load.download = DownloadOutcome{.map = "mp_tiny", .result = {}};
  ASSERT_TRUE(follow_loads(ok.app, ok.load));
  // The order matters here: the mod is applied before the map load starts.
  EXPECT_THAT(ok.load.calls, ElementsAre("apply_downloaded_mod", "load_downloaded_map"));

  LoadFixture mod;
  mod.load.download = DownloadOutcome{.map = "mp_tiny", .result = {}};
  mod.load.mod_error = "The server runs an invalid mod";
  ASSERT_TRUE(follow_loads(mod.app, mod.load));
  EXPECT_EQ(mod.error_message(), "The server runs an invalid mod");
}

TEST(Loads, ANewSessionFromAFinishedLoad) {
  LoadFixture f;
  f.app.options.name = "cmdline";
  // follow_loader fills in a record only if one is open, so the test opens one first.
  f.app.level_load = LevelLoad{};
  f.app.level_load->map = "mp_tiny";
  f.load.dvar_table.set("password", "pw");
  f.finished("mp_tiny");
  ASSERT_TRUE(follow_loads(f.app, f.load));
  // The name dvar is unset, so "cmdline" comes from the options. With rate and snaps unset too,
  // the defaults 90000 and 30 are sent, and "-" stands for no mod.
  EXPECT_THAT(f.load.calls,
              ElementsAre("publish_light_tweaks", "start_sound_loader - mp_tiny on", "register_weapon_icons",
                          "create_game_state cmdline pw", "ready_sound 0", "set_userinfo cmdline 90000 30", "hand_stats",
                          "hand_effect_materials", "set_client_side_effects on", "install_game_state", "set_default_focus 1",
                          "close_all_menus", "finish_renderer", "replace_session", "set_precache_pending",
                          // No game state from the server yet and nothing to prepare: the game step collects later.
                          "drop_loader"));
  EXPECT_EQ(f.app.current_map, "mp_tiny");
  EXPECT_EQ(f.load.dvar_table.text("mapname"), "mp_tiny");
  ASSERT_TRUE(f.app.level_load);
  EXPECT_TRUE(f.app.level_load->loaded);
  EXPECT_EQ(f.app.level_load->load_ms, 1234);

  LoadFixture named;
  named.load.dvar_table.set("name", "Rook");
  named.load.dvar_table.set("rate", "25000");
  // Not a number, so snaps falls back to 30 in the expected call while the valid rate of 25000 is
  // kept.
  named.load.dvar_table.set("snaps", "twenty");
  named.load.dvar_table.set("fs_game", "mods/war");
  named.app.options.no_sound = true;
  named.finished("mp_tiny");
  ASSERT_TRUE(follow_loads(named.app, named.load));
  EXPECT_THAT(named.load.calls, Contains("set_userinfo Rook 25000 30"));
  EXPECT_THAT(named.load.calls, Contains("start_sound_loader mods/war mp_tiny off"));
}

// Each row leaves through a different exit: the missing game state in follow_loader, the missing
// target at the top of new_session, and the demo that fails after the state was made.
TEST(Loads, LoadFailures) {
  struct Case {
    std::string_view name;
    bool level_change;
    bool game_state;
    bool target;
    // Set only for the demo row, where it also queues a demo; the other rows have none pending.
    std::optional<std::string> demo_error;
    std::string error;
  };
  const Case cases[] = {
      {"session ended during a level change", true, false, true, std::nullopt, std::string(kSessionEnded)},
      {"no connection target", false, false, false, std::nullopt, std::string(kNoServerToConnect)},
      {"demo cannot start", false, false, true, "a record is too large", "a record is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadFixture f;
    f.load.game_state = c.game_state;
    f.load.target = c.target;
    if (c.demo_error) {
      f.load.demo = "demos/x.ovkdemo";
      f.load.demo_error = c.demo_error;
    }
    f.finished("mp_tiny", c.level_change);
    const auto events = logging::capture_events([&] { ASSERT_TRUE(follow_loads(f.app, f.load)); });
    EXPECT_EQ(f.error_message(), c.error);
    EXPECT_THAT(f.load.calls, Contains("end_session"));
    // The renderer must not be replaced when the session behind it could not be set up.
    EXPECT_THAT(f.load.calls, Not(Contains("finish_renderer")));
    if (c.demo_error) {
      // Only this row gets as far as making a game state, so only here is there one to drop.
      EXPECT_THAT(f.load.calls, Contains("drop_new_game_state"));
    }
    // Searched for by message because follow_loader logs "map loaded" before any of these
    // failures.
    const auto logged = std::ranges::find_if(events, [](const auto& e) { return e.message == "cannot load the map"; });
    ASSERT_NE(logged, events.end());
    EXPECT_EQ(logged->field("error"), c.error);
  }
}

TEST(Loads, AFailedLoadOnALostDeviceRecoversTheDevice) {
  LoadFixture f;
  // fail_load takes the recovery path only with both a game state and a lost device, so both are
  // set.
  f.load.game_state = true;
  f.load.lost = true;
  f.gpu->lost = "device removed";
  f.finished("mp_tiny", false, std::unexpected(std::string("the zone has no GfxWorld")));
  (void)follow_loads(f.app, f.load);
  EXPECT_THAT(*f.calls, Contains("start_graphics")) << "the recovery makes a new device";
  // The recovery replaces the usual ending: the session lives on and the error text is not shown.
  EXPECT_THAT(f.load.calls, Not(Contains("end_session")));
  EXPECT_FALSE(f.error_message());
}

// The first two calls each collect and spend one budget of 16,000,000 ns, which is 16 ms. The
// third finds no models pending and drops the loader.
TEST(Loads, ThePrecacheListIsPreparedOverFrames) {
  LoadFixture f;
  f.load.loader = f.load.precache = true;
  f.load.game_state = f.load.renderer = true;
  // Stays true throughout, which is why collect_precache appears in every call and not just the
  // first.
  f.load.ready = true;
  f.load.new_models = 6;
  f.load.pending_models = 6;
  ASSERT_TRUE(follow_loads(f.app, f.load));
  ASSERT_TRUE(follow_loads(f.app, f.load));
  ASSERT_TRUE(follow_loads(f.app, f.load));
  EXPECT_THAT(f.load.calls, ElementsAre("collect_precache", "prepare_models 16000000", "collect_precache", "prepare_models 16000000",
                                        "collect_precache", "drop_loader"));
  // With the session gone the loader is dropped at once, with nothing collected or prepared.
  LoadFixture gone;
  gone.load.loader = gone.load.precache = true;
  ASSERT_TRUE(follow_loads(gone.app, gone.load));
  EXPECT_THAT(gone.load.calls, ElementsAre("drop_loader"));
}

TEST(Loads, TheConnectionEndsTheSession) {
  struct Case {
    net::ConnectionState state;
    bool autoplay;
    std::vector<std::string> calls;
    std::optional<std::string> error;
  };
  // Not const, because the loop moves each state into the fake. The first two rows differ only in
  // the case of one letter, yet the second counts as a lost connection and opens the error menu.
  // The refusal under autoplay expects no calls at all.
  Case cases[] = {
      {net::connection::Disconnected{"End of demo"}, false, {"end_session"}, std::nullopt},
      {net::connection::Disconnected{"end of demo"}, false, {"end_session", "open_error_menu"}, "end of demo"},
      {net::connection::Disconnected{"Server timed out"}, false, {"end_session", "open_error_menu"}, "Server timed out"},
      {net::connection::Refused{"Invalid password"}, false, {"end_session", "show_password_popup Invalid password"}, std::nullopt},
      {net::connection::Refused{"Invalid password"}, true, {}, std::nullopt},
      {net::connection::Connected{}, false, {}, std::nullopt},
  };
  for (Case& c : cases) {
    // Read before the state is moved out below.
    SCOPED_TRACE(c.state.index());
    LoadFixture f;
    f.load.game_state = true;
    f.app.options.autoplay = c.autoplay;
    f.load.server.state = std::move(c.state);
    watch_connection(f.app, f.load);
    EXPECT_EQ(f.load.calls, c.calls);
    EXPECT_EQ(f.error_message(), c.error);
  }
}

TEST(Loads, LevelChangesLoadOrRestartInPlace) {
  LoadFixture same;
  same.app.current_map = "mp_tiny";
  same.load.game_state = true;
  // Differs from the current map only in case, so the level restarts without dropping the
  // renderer.
  same.load.level_change = "MP_Tiny";
  ASSERT_TRUE(take_level_change(same.app, same.load));
  EXPECT_THAT(same.load.calls, ElementsAre("enter_level", "hand_stats"));

  LoadFixture other;
  other.app.current_map = "mp_tiny";
  // The game type is read from this dvar and handed on with the map, giving "mp_dusk dm".
  other.load.dvar_table.set("g_gametype", "dm");
  other.load.level_change = "mp_dusk";
  ASSERT_TRUE(take_level_change(other.app, other.load));
  EXPECT_THAT(other.load.calls, ElementsAre("drop_renderer", "drop_session", "begin_map_load mp_dusk dm"));

  LoadFixture odd;
  // The path parts make this more than a plain map name, so it is refused before a load can begin.
  odd.load.level_change = "../../mp_dusk";
  ASSERT_TRUE(take_level_change(odd.app, odd.load));
  EXPECT_THAT(odd.load.calls, Not(Contains(::testing::StartsWith("begin_map_load"))));
  EXPECT_EQ(odd.error_message(), "Can't find map \"../../mp_dusk\".");

  LoadFixture failed;
  failed.app.current_map = "mp_tiny";
  failed.load.game_state = true;
  failed.load.enter_error = "the level cannot start";
  failed.load.level_change = "mp_tiny";
  ASSERT_TRUE(take_level_change(failed.app, failed.load));
  // hand_stats is missing from the list because a failed entry returns before it.
  EXPECT_THAT(failed.load.calls, ElementsAre("enter_level", "end_session", "open_error_menu"));
}

// A load's record starts with the load and measures the frames until the player enters the level.
TEST(Loads, ALoadStartsTheRecordThatTheEntryReports) {
  LoadFixture f;
  // A stale record with values unlike a fresh one, so anything carried over would show up.
  f.app.level_load = LevelLoad{.loaded = true, .load_ms = 5.0, .map = "mp_old", .slow_gaps = {}, .start = {},
                               .max_gap_ms = 900, .frames = 3};
  begin_level_load(f.app, "mp_tiny");
  ASSERT_TRUE(f.app.level_load);
  EXPECT_EQ(f.app.level_load->map, "mp_tiny");
  EXPECT_FALSE(f.app.level_load->loaded);
  EXPECT_EQ(f.app.level_load->max_gap_ms, 0) << "the earlier load's record is replaced";
  // One gap of 40 ms on the fresh record gives the reported maximum of 40 and a frame count of 1.
  note_slow_gap(f.app, FrameTimes{.gap_ms = 40}, true);
  f.clock.advance(std::chrono::milliseconds(200));
  note_level_entry(f.app);
  ASSERT_TRUE(f.app.level_entry);
  EXPECT_EQ((*f.app.level_entry)["map"], "mp_tiny");
  EXPECT_EQ((*f.app.level_entry)["max_frame_gap_ms"], 40.0);
  EXPECT_EQ((*f.app.level_entry)["frames"], 1);
}

TEST(Loads, LevelEntryReportAndProfileStats) {
  LoadFixture f;
  // The start is the clock's present time, so advancing 1500 ms yields a to_spawn_ms of 1500,
  // counted from the start of the load and not from its end.
  f.app.level_load = LevelLoad{.loaded = true, .load_ms = 800.0, .map = "mp_tiny", .slow_gaps = {}, .start = f.clock.now(),
                               .max_gap_ms = 55, .frames = 9};
  f.clock.advance(std::chrono::milliseconds(1500));
  note_level_entry(f.app);
  // The record is used up by the report.
  EXPECT_FALSE(f.app.level_load);
  ASSERT_TRUE(f.app.level_entry);
  // Comparing the dumped text also pins the order of the keys.
  EXPECT_EQ(f.app.level_entry->dump(),
            R"({"map":"mp_tiny","load_ms":800.0,"to_spawn_ms":1500.0,"frames":9,"max_frame_gap_ms":55.0,"slow_gaps_ms":[]})");

  f.load.stats_error = "disk full";
  const auto events = logging::capture_events([&] { save_profile_stats(f.load); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "cannot save the profile");
  f.load.shell = false;
  // Cleared so that the check below sees only the call made without a shell.
  f.load.calls.clear();
  save_profile_stats(f.load);
  EXPECT_THAT(f.load.calls, IsEmpty());
}

}  // namespace
}  // namespace app
