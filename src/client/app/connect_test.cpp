/*
 * Runs connect against a fake ConnectSteps that records its calls as text, such as "resolve host",
 * and lets a test preset the server's answer, the dvars and the failures. Tests build a fixture,
 * adjust the fake, run a batch of requests and then compare the call list, the error dvar and the
 * App's state. Exact lists with ElementsAre also prove that nothing else was called. Most joins
 * turn cl_allowDownload off, since otherwise they would end in a download job instead of a load.
 */
#include "client/app/connect.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/testing/connect_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "logging/capture.h"
#include "net/oob.h"

namespace app {
namespace {

namespace request = shell::request;
using shell::ShellRequest;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Adds the recording steps to the frame fixture's App and loop. The App keeps a plain pointer to
// steps_, so a fixture has to stay where it was built; each test makes its own as a local.
struct ConnectFixture : testing::FrameFixture {
  ConnectFixture() { app.connect_steps = &steps_; }
  std::expected<void, std::string> run(std::vector<ShellRequest> requests) { return connect(app, loop, std::move(requests)); }
  std::optional<std::string> error_message() const { return steps_.dvar_table.text(kErrorMessageDvar); }
  // Resolving and probing are the first steps of a join that concern the server, so a list without
  // either shows that the join stopped before them.
  bool sent_anything() const {
    return std::ranges::any_of(steps_.calls, [](const std::string& c) { return c.starts_with("resolve") || c.starts_with("probe"); });
  }
  testing::FakeConnectSteps steps_;
};

TEST(Connect, ReconnectNeedsAnEarlierJoin) {
  ConnectFixture f;
  ASSERT_TRUE(f.run({request::Reconnect{}}));
  EXPECT_EQ(f.error_message(), kNoReconnect);
  EXPECT_FALSE(f.sent_anything());
  // The whole list is one call: a refused reconnect neither resolves an address nor ends a
  // session.
  EXPECT_THAT(f.steps_.calls, ElementsAre("open_error_menu"));

  ASSERT_TRUE(f.run({request::Connect{"example.test:28960"}}));
  // Drops the calls of the first join, so that the match below can come only from the reconnect.
  f.steps_.calls.clear();
  ASSERT_TRUE(f.run({request::Reconnect{}}));
  EXPECT_THAT(f.steps_.calls, Contains("resolve example.test:28960"));
}

TEST(Connect, ProtocolDecidesTheJoin) {
  struct Case {
    std::int32_t protocol;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {0, std::nullopt},
      {28, std::nullopt},
      {27, "The server uses protocol 27, this client uses 28."},
      {29, "The server uses protocol 29, this client uses 28."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    ConnectFixture f;
    f.steps_.server.protocol = c.protocol;
    // Without this an accepted protocol would lead to start_download, and the join_after_load
    // checked below would not appear.
    f.steps_.dvar_table.set("cl_allowDownload", "0");
    ASSERT_TRUE(f.run({request::Connect{"host"}}));
    EXPECT_EQ(f.error_message(), c.error);
    if (c.error) {
      EXPECT_THAT(f.steps_.calls, Not(Contains("join_after_load mp_tiny")));
    } else {
      // Checks that the calls are present, not their order.
      EXPECT_THAT(f.steps_.calls, ::testing::IsSupersetOf({"end_session", "join_after_load mp_tiny", "close_all_menus"}));
    }
  }
}

// Each row sets the dvar, whether the fastfile is found and what is missing, then states the
// outcome: an error, a download or a direct load. A row never expects both a download and a load,
// because starting the job ends the request.
TEST(Connect, DownloadsStayOnUnlessTheDvarIsZero) {
  struct Case {
    std::optional<std::string_view> allow;
    bool installed;
    std::optional<std::string> missing;
    std::optional<std::string> error;
    bool downloads;
    bool joins;
  };
  const Case cases[] = {
      {"0", false, "the map mp_tiny", "You do not have the map mp_tiny, and downloading is turned off (cl_allowDownload).", false, false},
      {" 0 ", false, "the map mp_tiny", "You do not have the map mp_tiny, and downloading is turned off (cl_allowDownload).", false, false},
      {"00", false, "the map mp_tiny", std::nullopt, true, false},
      {std::nullopt, false, "the map mp_tiny", std::nullopt, true, false},
      {"0", true, std::nullopt, std::nullopt, false, true},
      // Installed and nothing missing: the job still compares the server's file list.
      {"1", true, std::nullopt, std::nullopt, true, false},
      // The map's zone is not found but nothing is missing as content: straight to the load.
      {"1", false, std::nullopt, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.allow.value_or("<unset>")) + (c.installed ? " installed" : " missing"));
    ConnectFixture f;
    // The row with no value leaves the dvar unset, which is a different case from setting it to
    // empty text.
    if (c.allow) f.steps_.dvar_table.set("cl_allowDownload", *c.allow);
    f.steps_.installed_map = c.installed;
    f.steps_.missing = c.missing;
    ASSERT_TRUE(f.run({request::Connect{"host"}}));
    EXPECT_EQ(f.error_message(), c.error);
    // An exact count also catches a job or a load that is started twice.
    EXPECT_EQ(std::ranges::count(f.steps_.calls, "start_download mp_tiny"), c.downloads ? 1 : 0);
    EXPECT_EQ(std::ranges::count(f.steps_.calls, "join_after_load mp_tiny"), c.joins ? 1 : 0);
    if (c.downloads) {
      // The session's end drops a running download: it comes first, and the new job is what stays.
      ASSERT_GE(f.steps_.calls.size(), 2u);
      EXPECT_EQ(f.steps_.calls[f.steps_.calls.size() - 2], "end_session");
      EXPECT_EQ(f.steps_.calls.back(), "start_download mp_tiny");
    }
  }
}

TEST(Connect, JoinFailuresAreShownAndLogged) {
  ConnectFixture f;
  f.steps_.probe_error = "no answer from the server";
  // The Quit behind the failing join shows that the batch goes on. An ASSERT inside the lambda
  // leaves only the lambda, so the checks below still run.
  const auto events = logging::capture_events([&] { ASSERT_TRUE(f.run({request::Connect{"host"}, request::Quit{}})); });
  EXPECT_EQ(f.error_message(), "no answer from the server");
  EXPECT_TRUE(f.loop.exited) << "the next request is still handled";
  const auto failed = std::ranges::find_if(events, [](const auto& e) { return e.message == "cannot join"; });
  ASSERT_NE(failed, events.end());
  EXPECT_EQ(failed->field("error"), "no answer from the server");
  // The address is kept although the probe failed, so a reconnect can try it again.
  EXPECT_EQ(f.app.last_server, "host");

  // The names cover a parent step, an empty folder name, a folder outside "mods" and a colon.
  for (const std::string_view bad : {"mods/../../x", "mods/", "elsewhere", "mods/a:b"}) {
    SCOPED_TRACE(bad);
    ConnectFixture odd;
    odd.steps_.server.mod = std::string(bad);
    // With downloads on, a mod would send the join to the download job before its name is checked.
    odd.steps_.dvar_table.set("cl_allowDownload", "0");
    ASSERT_TRUE(odd.run({request::Connect{"host"}}));
    EXPECT_EQ(odd.error_message(), fmt::format("The server runs an invalid mod ({}).", bad));
    EXPECT_THAT(odd.steps_.calls, Not(Contains(::testing::StartsWith("apply_server_mod"))));
  }

  ConnectFixture mod;
  // A failure when the mod is applied, as opposed to a refused name: the error text reaches the
  // player unchanged and the session is not ended.
  mod.steps_.mod_error = "The server runs an invalid mod";
  mod.steps_.dvar_table.set("cl_allowDownload", "0");
  ASSERT_TRUE(mod.run({request::Connect{"host"}}));
  EXPECT_EQ(mod.error_message(), "The server runs an invalid mod");
  EXPECT_THAT(mod.steps_.calls, Not(Contains("end_session")));
}

TEST(Connect, PasswordsThatCannotTravelStopTheJoinBeforeAnythingIsSent) {
  ConnectFixture f;
  // The quotes make this a text that password_fault refuses.
  f.steps_.dvar_table.set("password", "say \"hi\"");
  ASSERT_TRUE(f.run({request::Connect{"host"}}));
  ASSERT_TRUE(f.error_message());
  // The expected text comes from password_fault itself, so rewording the message does not break
  // this test.
  EXPECT_EQ(f.error_message(), std::string(*net::oob::password_fault("say \"hi\"")));
  EXPECT_FALSE(f.sent_anything());

  ConnectFixture prompt;
  // No password is set here, so the probe's answer leads to the prompt and the current session
  // goes on.
  prompt.steps_.server.needs_password = true;
  ASSERT_TRUE(prompt.run({request::Connect{"host"}}));
  EXPECT_THAT(prompt.steps_.calls, Contains("open_menu password_popmenu"));
  EXPECT_THAT(prompt.steps_.calls, Not(Contains("end_session")));
}

TEST(Connect, HostedMapsMustBePlainNamesTheInstallHas) {
  for (const std::string map : {"../../etc/x", "mp dusk", "mp_gone"}) {
    SCOPED_TRACE(map);
    ConnectFixture f;
    // The two malformed names are reported as installed, so only the name check can refuse them.
    // "mp_gone" is the reverse: a plain name that the lookup does not find.
    f.steps_.installed_map = map != "mp_gone";
    ASSERT_TRUE(f.run({request::Map{.map = map, .gametype = "war", .devmap = false}}));
    EXPECT_EQ(f.error_message(), "Can't find map \"" + map + "\".");
    EXPECT_FALSE(f.steps_.hosted);
    if (map != "mp_gone") {
      // With no find_fastfile in the list, the name was refused before the lookup.
      EXPECT_THAT(f.steps_.calls, ElementsAre("open_error_menu")) << "no path is made of it";
    }
  }

  ConnectFixture f;
  // An invalid folder name is expected to count as no game, so the part before the bar in the
  // lookup below is empty.
  f.steps_.dvar_table.set("fs_game", "mods/../x");
  f.steps_.dvar_table.set("scr_war_scorelimit", "5");
  f.steps_.dvar_table.set("bot_count", "3");
  ASSERT_TRUE(f.run({request::Map{.map = "mp_tiny", .gametype = "war", .devmap = true}}));
  EXPECT_THAT(f.steps_.calls, Contains("find_fastfile |mp_tiny")) << "an invalid fs_game is no game";
  ASSERT_TRUE(f.steps_.hosted);
  EXPECT_EQ(f.steps_.hosted->port, 28961);
  EXPECT_EQ(f.steps_.hosted->rotation, "gametype war map mp_tiny");
  // Of the three dvars set above, only the one with the "scr_" prefix is passed on in this list.
  EXPECT_EQ(f.steps_.hosted->script_dvars, (std::vector<std::pair<std::string, std::string>>{{"scr_war_scorelimit", "5"}}));
  EXPECT_EQ(f.steps_.hosted->bot_count, "3");
  EXPECT_TRUE(f.steps_.hosted->devmap);
}

TEST(Connect, DemoNamesAreCheckedBeforeAnyFileIsOpened) {
  // One name for each kind of refusal: a blank, a dot, nothing at all, and a path.
  for (const std::string_view name : {"my demo", "demo.1", "", "../x"}) {
    SCOPED_TRACE(name);
    ConnectFixture f;
    ASSERT_TRUE(f.run({request::PlayDemo{std::string(name)}}));
    EXPECT_EQ(f.error_message(), fmt::format("Cannot play the demo {}: {}", name, kBadDemoName));
    EXPECT_THAT(f.steps_.calls, ElementsAre("open_error_menu"));
  }
  ConnectFixture f;
  ASSERT_TRUE(f.run({request::PlayDemo{"match_2-b"}}));
  // Built with std::filesystem so that the separator matches the platform the test runs on.
  const std::string path = (std::filesystem::path("demos") / "match_2-b.ovkdemo").string();
  // The order is part of the check: the demo opens before the session ends, and playback is queued
  // after that.
  EXPECT_THAT(f.steps_.calls, ElementsAre("open_demo " + path, "end_session", "play_after_load " + path, "close_all_menus"));
  EXPECT_EQ(f.app.demo_name, "match_2-b");
}

TEST(Connect, WithoutARunningStateEveryRequestIsDropped) {
  ConnectFixture f;
  f.app.running.reset();
  // Quit comes first in the batch and is dropped too, which the loop's untouched exit flag
  // confirms.
  EXPECT_EQ(f.run({request::Quit{}, request::Connect{"host"}}), std::unexpected(std::string(kNoWindow)));
  EXPECT_FALSE(f.loop.exited);
  EXPECT_THAT(f.steps_.calls, IsEmpty());
}

TEST(Connect, SoundsMenusAndTheRest) {
  ConnectFixture quiet;
  quiet.app.options.no_sound = true;
  ASSERT_TRUE(quiet.run({request::PlayLocalSound{"ui_click"}, request::PlayMenuSound{"ui_click"}}));
  // An empty list shows that no_sound also keeps the loader from being started.
  EXPECT_THAT(quiet.steps_.calls, IsEmpty());

  ConnectFixture f;
  f.steps_.dvar_table.set("fs_game", "mods/war");
  // Two sounds play but the loader is expected once, as the engine counts as existing by the
  // second. The StopMenuSound leaves no entry in the list because the engine is not ready.
  ASSERT_TRUE(f.run({request::PlayLocalSound{"a"}, request::PlayMenuSound{"b"}, request::StopMenuSound{"b"},
                     request::MenuResponse{"team_marinesopfor", "autoassign"}, request::Command{"vid_restart"},
                     request::OpenMenu{"main"}, request::CloseMenu{"main"}, request::Screenshot{{.name = "x"}},
                     request::Disconnect{}, request::VidRestart{}}));
  // The entity ids appear in decimal: 4294967295 is kNoEntity (0xFFFFFFFF) for the local sound,
  // and 16777213 is kLocalEntity (0xFFFFFD) for the menu sound. The calls follow the order of the
  // requests.
  EXPECT_THAT(f.steps_.calls,
              ElementsAre("start_sound_loader mods/war", "play_alias a 4294967295 1.000000", "play_alias b 16777213 1.000000",
                          R"(send_command menuresponse "team_marinesopfor" "autoassign")", "app_command vid_restart",
                          "open_menu main", "close_menu main", "store_screenshot x", "end_session", "restart_file_system",
                          "vid_restart", "restart_file_system"));

  ConnectFixture bare;
  // With neither shell nor game state, the menu answer and the menu request vanish without an
  // error; the stop depends only on the engine being ready, so it alone gets through.
  bare.steps_.shell = false;
  bare.steps_.game_state = false;
  bare.steps_.sound_ready = true;
  ASSERT_TRUE(bare.run({request::MenuResponse{"a", "b"}, request::OpenMenu{"main"}, request::StopMenuSound{"b"}}));
  EXPECT_THAT(bare.steps_.calls, ElementsAre("stop_entity_alias b 16777213"));
}

TEST(Connect, SinglePlayerStartsAChildAndQuits) {
  ConnectFixture f;
  // The lookup succeeds and the start fails, which is the case where the message gets its prefix
  // and the loop must keep running.
  f.steps_.child_error = "file not found";
  ASSERT_TRUE(f.run({request::StartSinglePlayer{}}));
  EXPECT_EQ(f.error_message(), "Could not locate Single Player executable: file not found");
  EXPECT_FALSE(f.loop.exited);

  ConnectFixture ok;
  ASSERT_TRUE(ok.run({request::StartSinglePlayer{}}));
  EXPECT_TRUE(ok.loop.exited);
}

}  // namespace
}  // namespace app
