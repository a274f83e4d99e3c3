/*
 * Drives whole shell requests through connect on a synthetic install and checks what comes out at
 * the far end: recorded map loads, probed addresses, open menus and the com_errorMessage dvar. The
 * fixture joins a real session and shell to hooks that record their calls, so no map is loaded and
 * the server's answer is whatever the test put in `server` or `probe`. State carries over between
 * the handle calls of one test, and several tests rely on that, for example to reconnect after a
 * refused join. One test without the fixture checks the bot counts alone.
 */
#include "client/app/live_connect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "client/app/command_line.h"
#include "client/app/live_session.h"
#include "client/app/testing/command_fake.h"
#include "client/app/testing/frame_fixture.h"
#include "client/input/cvar.h"
#include "client/input/events.h"
#include "client/loader/download.h"
#include "client/loader/result.h"
#include "client/serverlist/probe.h"
#include "client/serverlist/testing/in_process_net.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/recording_env.h"
#include "net/address.h"
#include "net/oob.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/install_tree.h"

namespace app {
namespace {

namespace request = shell::request;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The requests on the standard install, a real shell and input state and a real session whose map loads
// are recorded; the server probe is scripted.
struct LiveConnect : ::testing::Test, testing::FrameFixture {
  // The steps objects were built by their member initializers before this body runs. They hold
  // references to the slots, so filling shell_slot here still reaches them.
  LiveConnect() : install(testkit::standard_install()) {
    install.write(tree);
    // The menus the requests can open have to exist by name; error_popmenu is the one the failure
    // tests look for.
    shell.ui = ui::testing::state_of({{.name = "main"}, {.name = "error_popmenu"}, {.name = "password_popmenu"}});
    shell_slot = &shell;
    session.steps = &session_steps;
    session.clock = &clock;
    app.connect_steps = &steps;
  }

  std::string dvar(std::string_view name) const { return input::cvar::text_or_empty(input.dvars, name); }
  // The requests run as one batch, in order. A failed ASSERT in a helper leaves the helper and not
  // the test, so the checks after the call still run.
  void handle(std::vector<shell::ShellRequest> requests) { ASSERT_TRUE(connect(app, loop, std::move(requests))); }

  testkit::SyntheticInstall install;
  testkit::InstallTree tree;
  input::InputState input = input::new_state_with_defaults();
  shell::Shell shell;
  shell::Shell* shell_slot = nullptr;
  std::unique_ptr<netplay::Netplay> netplay;
  // Stays null in these tests, so has_game_state is false and send_command drops its text.
  netplay::Netplay* netplay_slot = nullptr;
  std::optional<download::DownloadJob> download;
  std::optional<std::string> pending_demo;
  // Stays empty, so the sound steps return before they reach an engine.
  std::optional<sound::SoundState> sound;
  std::optional<content::Vfs> game_files;
  VideoSteps* video_slot = &video;
  // Filled by the start_map_load hook below. The size tells how many loads were asked for, and the
  // target tells whether it was a join, a host or a demo.
  std::vector<loader::MapLoadRequest> loads;
  std::vector<std::string> probes;
  // Unset means the scripted probe fails with "no answer".
  std::optional<ServerInfo> server;
  bool downloads = false;  // whether the download hook starts a job (held in `download`, as the App holds it)
  // When set, the probe itself: the scripted answer above otherwise.
  std::function<std::expected<ServerInfo, std::string>(std::string_view)> probe;
  // Holds references to the members above it. The start_map_load hook keeps the request and does
  // nothing more, so a test can look into it after handle returns.
  LiveSessionSteps session_steps{{.input = input, .shell = shell_slot, .netplay = netplay, .download = download,
                                  .pending_demo = pending_demo, .sound = sound, .game_files = game_files,
                                  .running = app.running, .video = video_slot,
                                  .hooks = {.start_map_load = [this](loader::MapLoadRequest r) { loads.push_back(std::move(r)); },
                                            .abandon_map_load = {},
                                            .drop_renderer = {},
                                            .reset_view = {}}}};
  Session session;
  PendingRequest pending;
  testing::FakeCommandSteps commands;
  // The install path is taken from tree while this member is initialized, so tree has to be
  // declared earlier in the struct.
  LiveConnectSteps steps{{.input = input, .shell = shell_slot, .session = session, .pending = pending,
                          .commands = commands, .netplay = netplay_slot, .sound = sound, .recording = app.recording,
                          .pending_demo = pending_demo, .install = tree.root(), .language = "english",
                          .demos_folder = tree.root() / "demos",
                          .hooks = {.probe_server =
                                        [this](std::string_view resolved) -> std::expected<ServerInfo, std::string> {
                                          // Recorded before an answer is chosen, so an address
                                          // counts as probed even when the probe fails.
                                          probes.emplace_back(resolved);
                                          if (probe) return probe(resolved);
                                          if (!server) return std::unexpected(std::string("no answer"));
                                          return *server;
                                        },
                                    .start_download =
                                        [this](const ServerInfo& started) -> std::expected<void, std::string> {
                                          // Gives the same text as a missing hook, so with
                                          // `downloads` off the player's message is that of a
                                          // client that cannot download.
                                          if (!downloads) return std::unexpected(std::string(kNoDownloads));
                                          // The sender goes out of scope when the hook returns, so
                                          // no outcome is sent. The tests look at whether the job
                                          // is held and what it names, not at how it ends.
                                          auto [sender, receiver] = loader::result_channel<::download::Outcome>();
                                          download.emplace(::download::DownloadJob{.result = std::move(receiver),
                                                                                   .map = started.map,
                                                                                   .mod = started.mod,
                                                                                   .server = {},
                                                                                   .web_address = {},
                                                                                   .progress = {},
                                                                                   .status = {},
                                                                                   .cancel = {}});
                                          return {};
                                        },
                                    .vid_restart = {},
                                    .start_sound_loader = {},
                                    .start_child = {}}}};
};

TEST_F(LiveConnect, HostingLoadsTheMapWithTheListenServersSettings) {
  // 200 is above the limit for a saved count, so the settings below are expected to hold
  // kMaxSavedBots. listen_settings copies the count as it gets it, so the limit has to be applied
  // before that.
  input::cvar::set(input.dvars, "bot_count", "200", false);
  input::cvar::set(input.dvars, "scr_war_timelimit", "5", false);
  handle({request::Map{.map = "mp_alpha", .gametype = "war", .devmap = true}});
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].map, "mp_alpha");
  // get_if gives null for another kind of target, so the check after it also proves that the load
  // hosts and does not join.
  const auto* host = std::get_if<loader::HostTarget>(&loads[0].target);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->settings.map, "mp_alpha");
  EXPECT_EQ(host->settings.gametype, "war");
  // This test fills no map table, so check_map_rotation returns empty text and the optional stays
  // unset.
  EXPECT_EQ(host->settings.rotation, std::nullopt) << "the server makes the rotation of its one map";
  EXPECT_EQ(host->settings.bot_count, kMaxSavedBots);
  EXPECT_TRUE(host->settings.devmap);
  // The dvar set above travels with the hosted settings because its name starts with "scr_".
  EXPECT_THAT(host->settings.cvars, ::testing::Contains(std::pair<std::string, std::string>("scr_war_timelimit", "5")));
  // The boot lines the listen server would run from them pass its own checks.
  EXPECT_TRUE(listen::boot_lines(host->settings));
  EXPECT_EQ(host->settings.bots_override, std::nullopt) << "no --bots: the saved count";
}

// A client started with --bots hosts every listen server with that many bots, one its menus start too; the
// saved count stays the setting's.
TEST(HostedListenSettings, TheBotsOptionOutranksTheSavedCount) {
  ListenSettings asked;
  asked.map = "mp_ruins";
  asked.gametype = "war";
  struct Case {
    std::optional<std::uint32_t> option;
    std::uint32_t saved;
    std::uint32_t bots;
  };
  // The columns are the option, the saved count and the count that results. The third row matters
  // most: an option of 0 is a real choice and gives 0 bots, while no option falls back to the
  // saved 5.
  const Case cases[] = {{std::nullopt, 5, 5}, {3, 5, 3}, {0, 5, 0}, {std::nullopt, 0, 0}};
  for (const Case& c : cases) {
    // 999 is a label for the rows without an option, so a failure message can tell them from the
    // row with 0.
    SCOPED_TRACE(c.option.value_or(999));
    const listen::ListenSettings settings = listen_settings(asked, c.saved, c.option);
    EXPECT_EQ(settings.bot_count, c.saved);
    EXPECT_EQ(settings.bots_override, c.option);
    EXPECT_EQ(settings.bots_override.value_or(settings.bot_count), c.bots);
    EXPECT_TRUE(listen::boot_lines(settings));
  }
  display::ClientOptions options;
  EXPECT_EQ(hosted_bots(options), std::nullopt);
  options.bots = 3;
  EXPECT_EQ(hosted_bots(options), 3u);
  // 2^40 does not fit in 32 bits and its low 32 bits are all zero, so a plain cast would give 0
  // bots. The largest 32-bit value is expected.
  options.bots = std::size_t{1} << 40;
  EXPECT_EQ(hosted_bots(options), UINT32_MAX);
}

// The menus' map table is the rotation: the maps offered for the game type, after the hosted one, then it.
TEST_F(LiveConnect, HostingRotatesThroughTheMenusMapsOfTheGameType) {
  // Leaving out the game types gives an empty list, which makes the map count for every game type.
  const auto row = [](std::string name, std::vector<std::string> gametypes = {}) {
    return shell::MapRow{.name = std::move(name), .display_name = {}, .preview = {}, .gametypes = std::move(gametypes)};
  };
  // For "war", mp_alpha and mp_charlie stay because they list no types, and mp_bravo stays because
  // "WAR" matches without regard to case. mp_dm_only is left out for its type, and the name with a
  // blank and a quote is left out because it is not a plain name.
  shell.tables.maps = {row("mp_alpha"), row("mp_dm_only", {"dm"}), row("mp_bravo", {"sd", "WAR"}),
                       row("mp bad\"name"), row("mp_charlie")};
  handle({request::Map{.map = "mp_alpha", .gametype = "war", .devmap = false}});
  ASSERT_EQ(loads.size(), 1u);
  const auto* host = std::get_if<loader::HostTarget>(&loads[0].target);
  ASSERT_NE(host, nullptr);
  // The maps kept are alpha, bravo, charlie. Alpha is being hosted, so the text starts with bravo
  // and comes back to alpha at the end, with the game type repeated before each map.
  EXPECT_EQ(host->settings.rotation, "gametype war map mp_bravo gametype war map mp_charlie gametype war map mp_alpha");
  EXPECT_TRUE(listen::boot_lines(host->settings));
}

TEST_F(LiveConnect, NamesThatWouldReachAPathFailAsThePlayerSeesThem) {
  struct Case {
    shell::ShellRequest request;
    std::string_view error;
  };
  // A name that climbs out of the folder and a name that is merely unknown give the same kind of
  // message, because has_fastfile answers false to both. Reconnect fails since nothing in this
  // test has joined a server before it.
  const Case cases[] = {
      {request::Map{.map = "../mp_alpha", .gametype = "war", .devmap = false}, "Can't find map \"../mp_alpha\"."},
      {request::Map{.map = "mp_nowhere", .gametype = "war", .devmap = false}, "Can't find map \"mp_nowhere\"."},
      {request::PlayDemo{.name = "a.b"}, "Cannot play the demo a.b: a demo name is letters, digits, _ and -"},
      {request::StartSinglePlayer{}, "cannot start Single Player: Single Player can only be launched on Windows."},
      {request::Reconnect{}, "There is no server to reconnect to."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    handle({c.request});
    // The cases share one shell and one set of dvars, so the exact message is what tells one
    // failure from the next.
    EXPECT_EQ(dvar("com_errorMessage"), c.error);
    EXPECT_THAT(ui::open_menu_names(shell.ui), ::testing::Contains("error_popmenu"));
  }
  EXPECT_THAT(loads, IsEmpty());
  // "take1" meets the naming rule, so this failure comes from the demo itself. The reason after
  // the prefix is left open.
  handle({request::PlayDemo{.name = "take1"}});
  EXPECT_THAT(dvar("com_errorMessage"), ::testing::StartsWith("Cannot play the demo take1: "));
  // play_after_load sets the slot after it has read the map name, so a demo that cannot be read
  // must not leave a path behind for the next load.
  EXPECT_FALSE(pending_demo);
}

TEST_F(LiveConnect, AJoinProbesChecksAndLoadsTheServersMap) {
  // A password the connectionless message would change stops the join before anything goes out.
  input::cvar::set(input.dvars, "password", "a\"b", false);
  handle({request::Connect{.address = "127.0.0.1"}});
  EXPECT_THAT(probes, IsEmpty());
  EXPECT_FALSE(dvar("com_errorMessage").empty());
  // Clears the password again; otherwise the joins below would stop at the same check.
  input::cvar::set(input.dvars, "password", "", false);

  // Protocol 27 differs from the client's 28, so the join has to end after the probe and before a
  // load.
  server = ServerInfo{.address = "127.0.0.1:28960", .protocol = 27, .map = "mp_alpha", .mod = "", .needs_password = false, .web_address = ""};
  handle({request::Connect{.address = "127.0.0.1"}});
  // One entry shows two things: the earlier attempt with the bad password asked nobody, and the
  // missing port was filled in.
  EXPECT_THAT(probes, ElementsAre("127.0.0.1:28960"));
  EXPECT_EQ(dvar("com_errorMessage"), "The server uses protocol 27, this client uses 28.");

  // A protocol of 0 is not treated as a mismatch, so the same server can now be joined.
  server->protocol = 0;
  // Downloads are off for this join to show that a map already in the install needs none.
  input::cvar::set(input.dvars, "cl_allowDownload", "0", false);
  // Gives no address: it relies on the one remembered from the attempts above, although those were
  // refused.
  handle({request::Reconnect{}});
  ASSERT_EQ(loads.size(), 1u);
  const auto* join = std::get_if<loader::JoinTarget>(&loads[0].target);
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(net::format_address(join->address), "127.0.0.1:28960");
  EXPECT_THAT(ui::open_menu_names(shell.ui), IsEmpty()) << "the menus close for the load";

  // A map name from the server that would climb out of the install is missing content, never a path.
  server->map = "../../etc/mp_alpha";
  handle({request::Connect{.address = "127.0.0.1"}});
  EXPECT_EQ(dvar("com_errorMessage"), "You do not have the map ../../etc/mp_alpha, and downloading is turned off (cl_allowDownload).");
  // Still the one load from the reconnect: the refused map added none.
  EXPECT_EQ(loads.size(), 1u);

  // Downloads on but no job to run them: the player hears why rather than nothing.
  server->map = "mp_nowhere";
  input::cvar::set(input.dvars, "cl_allowDownload", "1", false);
  handle({request::Connect{.address = "127.0.0.1:28960"}});
  EXPECT_EQ(dvar("com_errorMessage"), kNoDownloads);

  // A job that starts outlives the session the join ends, so the frame can continue the join when it ends.
  downloads = true;
  // Clears the message of the case before, so the check for empty text below shows that this join
  // reported no error.
  input::cvar::set(input.dvars, "com_errorMessage", "", false);
  handle({request::Connect{.address = "127.0.0.1:28960"}});
  ASSERT_TRUE(download) << "ending the session dropped the job it had just started";
  EXPECT_EQ(download->map, "mp_nowhere");
  EXPECT_EQ(dvar("com_errorMessage"), "");
  EXPECT_EQ(loads.size(), 1u) << "the map loads once the files are in";
}

// The browser's probe over a network where nothing answers, on its own clock: its text is the popup's, and
// no map load (so no connection) starts.
TEST_F(LiveConnect, AnAddressNobodyAnswersOnShowsTheProbesTextAndJoinsNothing) {
  using namespace std::chrono_literals;
  // A clock moved by hand lets the two-second wait pass without real time, and the start at 50 s
  // makes the time spent easy to read off at the end.
  platform::ManualClock net_clock{50s};
  client::serverlist::testing::InProcessNet lan{net_clock};
  auto socket = client::serverlist::BrowserSocket::over(lan.port(), net_clock);
  ASSERT_TRUE(socket);
  // The lambda refers to the local socket and is kept in the fixture, so it must be called while
  // this test body is running, as handle does below.
  probe = [&](std::string_view resolved) -> std::expected<ServerInfo, std::string> {
    const auto address = net::resolve_ipv4(resolved, net::kGamePort);
    if (!address) return std::unexpected(address.error().text());
    auto entry = client::serverlist::probe_server(*socket, *address, 2s);
    if (!entry) return std::unexpected(entry.error());
    return ServerInfo{.address = std::string(resolved), .protocol = static_cast<std::int32_t>(entry->protocol),
                      .map = entry->mapname, .mod = entry->game, .needs_password = entry->pswrd, .web_address = {}};
  };
  ui::testing::RecordingEnv env;
  // Opens a menu first, so the check below can show that the popup comes on top and leaves the one
  // beneath it open.
  ui::menu_open(shell.ui, env, "main");

  // The port is given and is not the default, so the message and the remembered address both show
  // that it was kept.
  handle({request::Connect{.address = "127.0.0.1:28999"}});
  EXPECT_EQ(dvar("com_errorMessage"), "127.0.0.1:28999 did not answer");
  EXPECT_THAT(ui::open_menu_names(shell.ui), ElementsAre("main", "error_popmenu"));
  // Requests go out at 0, 300, 600, 900, 1200, 1500 and 1800 ms, which makes 7. The next would
  // fall at 2100 ms, past the limit of 2000.
  EXPECT_THAT(lan.sent_of<net::oob::GetInfo>(), ::testing::SizeIs(7)) << "asked every 300 ms for the probe's 2 s";
  // 50 s plus the probe's full 2 s: it neither gave up early nor waited past its limit.
  EXPECT_EQ(net_clock.now(), 52s);
  EXPECT_THAT(loads, IsEmpty()) << "no map load, so no connection";
  EXPECT_EQ(app.last_server, "127.0.0.1:28999") << "reconnect tries the same address";
}

TEST_F(LiveConnect, CommandsMenusAndScreenshotsReachTheirModules) {
  // One batch mixes requests for different modules. The menu response has no netplay to go to, and
  // handle still expects the batch to succeed.
  handle({request::OpenMenu{.menu = "main"}, request::Command{.text = "bots 3"},
          request::Screenshot{.request = {.name = "view", .format = shell::ScreenshotFormat::Tga, .silent = false}},
          request::MenuResponse{.menu = "team", .response = "allies"}});
  EXPECT_THAT(ui::open_menu_names(shell.ui), ElementsAre("main"));
  // The command reached the app's own handler, which refuses it because no server was started from
  // this client. The refusal is the evidence that it arrived.
  EXPECT_THAT(commands.lines, ElementsAre("bots: only on a server started from this client"));
  ASSERT_TRUE(app.recording.console_screenshot);
  EXPECT_EQ(app.recording.console_screenshot->name, "view");
  // Quit comes last in the batch, and the menu named before it must still be closed.
  handle({request::CloseMenu{.menu = "main"}, request::Quit{}});
  EXPECT_THAT(ui::open_menu_names(shell.ui), IsEmpty());
}

}  // namespace
}  // namespace app
