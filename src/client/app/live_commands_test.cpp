/*
 * Runs console command texts through `command` and the real `LiveCommandSteps`, then checks the
 * printed lines and the state left in the modules. The fixture owns the modules and the slots
 * pointing at them; a test brings a part in or takes it away by changing its slot, even after
 * `steps` was made. Snapshots are added by hand, since no server answers here. The listen queues
 * are shared by the whole process, so the fixture resets them around each test.
 */
#include "client/app/live_commands.h"

#include <algorithm>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/input/cvar.h"
#include "client/input/events.h"
#include "client/input/sun.h"
#include "client/listen/testing/listen_reset.h"
#include "client/netplay/testing/frame_fakes.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "content/game_files.h"
#include "testkit/install_tree.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The console commands on the real input state, shell, listen queues and, where a session is wanted, a real
// netplay state with a connected session; the renderer's part is two counters.
struct LiveCommands : ::testing::Test {
  LiveCommands() {
    listen::testing::reset_shared();
    shell.ui = ui::testing::state_of({{.name = "main"}, {.name = "quickmessage"}});
    shell_slot = &shell;
    // Sun files are written under the test's temporary folder, never in a real user folder.
    input.config_dir = folder.path() / "config";
  }
  ~LiveCommands() override { listen::testing::reset_shared(); }

  std::vector<std::string> run(std::string_view text) {
    // Cleared first, so the result holds the lines of this text alone and not those of earlier
    // runs.
    routing.command_output.clear();
    command(steps, input, text);
    return routing.command_output;
  }
  netplay::Netplay& connect() {
    // A further call destroys the netplay state made before, so references from an earlier
    // `connect()` or `sent()` must not be used after it.
    made = netplay::testing::make_netplay();
    EXPECT_NE(made->netplay, nullptr);
    netplay::testing::connect(*made->netplay);
    netplay_slot = made->netplay.get();
    return *made->netplay;
  }
  std::deque<std::string>& sent() {
    // Needs `connect()` first: `made` is null before it, and `std::get` throws in any state but
    // Connected.
    return std::get<net::connection::Connected>(made->netplay->connection.state).session->reliable.texts;
  }

  testkit::TempDir folder;
  input::InputState input = input::new_state_with_defaults();
  shell::Shell shell;
  shell::Shell* shell_slot = nullptr;
  Routing routing;
  std::unique_ptr<netplay::testing::MadeNetplay> made;
  netplay::Netplay* netplay_slot = nullptr;
  Session session;
  sound::SoundState* sound_slot = nullptr;
  const content::Vfs* install_slot = nullptr;
  bool map_loaded = true;
  int sun_reads = 0;
  // Declared last because it binds references to the members above, which must exist before it and
  // outlive it. The slots are bound by reference too, so a later assignment to `shell_slot` or
  // `install_slot` reaches the commands.
  LiveCommandSteps steps{{.input = input, .shell = shell_slot, .routing = routing, .netplay = netplay_slot,
                          .session = session, .sound = sound_slot, .install = install_slot,
                          .demos_folder = folder.path() / "demos",
                          .renderer = {.reload_material_images = {},
                                       .map_loaded = [this] { return map_loaded; },
                                       .read_sun_dvars = [this] { ++sun_reads; },
                                       .register_sun_materials = {}}}};
};

TEST_F(LiveCommands, WithoutASessionTheCommandsSayWhy) {
  EXPECT_THAT(run("cmd say hi"), ElementsAre("Not connected to a server."));
  EXPECT_THAT(run("rcon status"), ElementsAre("rcon: not connected to a server"));
  EXPECT_THAT(run("record take1"), ElementsAre("record: not connected to a server"));
  EXPECT_THAT(run("stoprecord"), ElementsAre("Not recording a demo."));
  EXPECT_THAT(run("viewpos"), ElementsAre("Unknown command \"viewpos\""));
  EXPECT_THAT(run("clientinfo"), Contains("state: 0"));
  // The refusal comes before any file is created.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "demos" / "take1.ovkdemo"));
}

TEST_F(LiveCommands, ASessionSendsPrintsAndRecords) {
  netplay::Netplay& play = connect();
  EXPECT_THAT(run("cmd say hi"), ElementsAre("Not connected to a server.")) << "no snapshot yet: not active";

  net::SnapshotFrame frame;
  // 4 marks one who plays; voice chat below depends on it.
  frame.player_state.follow_hint_flags = 4;
  netplay::testing::add_snapshot(play, std::move(frame), 1000);
  net::ui::GameState* state = netplay::game_state_of(play.connection);
  ASSERT_NE(state, nullptr);
  // Sized to the full count first, so that index 2634 exists; the strings left empty must not show
  // up in the listing.
  state->config_strings.assign(net::ui::kConfigStringCount, "");
  state->config_strings[3] = "mp_tiny";
  state->config_strings[2634] = "last";
  play.view = netplay::View{.origin = {10.4f, -2.6f, 64}, .angles = {-12.5f, 90, 0}};

  EXPECT_THAT(run("cmd say hi; VoiceChat 12; VoiceTeamChat"), IsEmpty());
  EXPECT_THAT(sent(), Contains("say hi"));
  EXPECT_THAT(sent(), Contains("vsay 12"));
  EXPECT_THAT(run("configstrings"), ElementsAre("   3: mp_tiny", "2634: last"));
  // Yaw is printed before pitch, the reverse of their order in `angles`. The numbers come out
  // whole: 10.4 as 10, -2.6 as -3 and -12.5 as -13.
  EXPECT_THAT(run("viewpos"), ElementsAre("(10 -3 64) : 90 -13"));
  const auto info = run("clientinfo");
  EXPECT_THAT(info, Contains("state: 9"));
  EXPECT_THAT(info, Contains("Server: 127.0.0.1:28960"));

  play.view_pitch = 30;
  run("centerview");
  EXPECT_EQ(play.view_pitch, 0);
  // A server that announced no level cannot give a demo its first commands.
  EXPECT_THAT(run("record take1"), ElementsAre(::testing::StartsWith("record: ")));
  // A recording that could not start must leave no half-open demo on the connection.
  EXPECT_FALSE(play.connection.demo);
}

TEST_F(LiveCommands, TheListenServerGetsBotsAndUnknownWordsWhileItRuns) {
  // An engaged slot is all that `has_listen_server` asks for; no server thread is started, which
  // leaves `running` false until the test sets it.
  session.listen_server.emplace();
  EXPECT_THAT(run("bots"), ElementsAre("usage: bots <count>"));
  EXPECT_THAT(run("bots 100"), IsEmpty());
  // The setting is capped at 64, while the queue receives the command as typed, with 100.
  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "bot_count"), "64");
  EXPECT_THAT(*listen::shared().commands.lock(), ElementsAre("bots 100"));

  // The handle outlived its thread: the line is not lost in a queue nobody reads.
  EXPECT_THAT(run("frobnicate now"), ElementsAre("Unknown command \"frobnicate\""));
  listen::shared().running = true;
  EXPECT_THAT(run("frobnicate now"), IsEmpty());
  // With the server marked as running, the whole line is queued, arguments included, and nothing
  // is printed on this side.
  EXPECT_THAT(*listen::shared().console_lines.lock(), ElementsAre("frobnicate now"));
  listen::shared().running = false;
  session.listen_server.reset();
  EXPECT_THAT(run("bots 3"), ElementsAre("bots: only on a server started from this client"));
}

TEST_F(LiveCommands, SunFilesRoundTripThroughTheUserFolder) {
  input::cvar::set(input.dvars, "sv_cheats", "1", false);
  EXPECT_THAT(run("r_savesun dusk"), IsEmpty());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "config" / "sun" / "dusk.sun"));

  // Any output will do here; what counts is that reloading unchanged values does not count as a
  // change.
  EXPECT_THAT(run("r_loadsun dusk"), ::testing::_);
  EXPECT_EQ(sun_reads, 0) << "the same values: nothing changed";
  const std::string_view first = input::kSunDvars.front();
  const std::string saved(input::cvar::text_or_empty(input.dvars, first));
  // Moves one setting away from the saved file, so the next load has a difference to report and a
  // value to restore.
  input::cvar::set(input.dvars, first, "0.125", false);
  run("r_loadsun dusk");
  EXPECT_EQ(sun_reads, 1);
  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, first), saved);

  // A file that lacks settings sets the ones it has, and the world's sun is not read again.
  std::ofstream(folder.path() / "config" / "sun" / "part.sun") << "r_sunflare_max_alpha \"0.9\"\n";
  run("r_loadsun part");
  EXPECT_EQ(input::cvar::text_or_empty(input.dvars, "r_sunflare_max_alpha"), "0.9");
  EXPECT_EQ(sun_reads, 1) << "an incomplete sun file does not reach the world";

  EXPECT_THAT(run("r_loadsun dawn"), ElementsAre("WARNING: couldn't load sun file 'sun/dawn.sun'"));
  // "sun/../up.sun" has the right prefix and suffix, so it passes the shape test and is refused by
  // the saving itself as a path that leaves the folder.
  const auto refused = run("r_savesun ../up");
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused.back(), "Failed to open sun/../up.sun");
  // The file exists and loaded before, so the missing map alone causes this refusal.
  map_loaded = false;
  EXPECT_THAT(run("r_loadsun dusk"), ElementsAre("You can't r_loadsun while a map isn't loaded"));

  // Without a config folder the save fails with `NoUserFolder`, which has its own wording.
  input.config_dir.reset();
  EXPECT_THAT(run("r_savesun dusk"), ElementsAre("WARNING: couldn't save sun file 'sun/dusk.sun': no user folder"));
}

TEST_F(LiveCommands, ImageListNamesTheShellsAndTheMapsImages) {
  testkit::InstallTree tree;
  tree.minimal();
  auto files = content::open_game_files_default(tree.root());
  ASSERT_TRUE(files);
  // The list is refused without an install, so the slot is filled before the command runs; `files`
  // stays alive to the end of the test.
  install_slot = &*files;
  const auto image = [](std::string_view name, std::uint8_t track, std::uint32_t bytes) {
    auto made = std::make_shared<assets::zone::GfxImage>();
    made->name = std::make_shared<const std::string>(name);
    made->track = track;
    made->card_memory = {bytes, bytes};
    made->width = made->height = 4;
    auto load_def = std::make_shared<assets::zone::ImageLoadDef>();
    load_def->format = 21;
    made->load_def = std::move(load_def);
    return std::shared_ptr<const assets::zone::GfxImage>(std::move(made));
  };
  shell.ui.assets.images.emplace("menu_back", image("menu_back", 3, 4096));
  netplay::Netplay& play = connect();
  auto& table = play.content_registry.db.table(assets::zone::DbTable::Images);
  // Two zones provide "floor", with 1024 and 2048 bytes. The later one must win, and 2048 / 1024
  // gives the "2.0k" looked for below.
  table["floor"] = {{.zone = 1, .record = image("floor", 9, 1024)}, {.zone = 2, .record = image("floor", 9, 2048)}};
  table["menu_back"] = {{.zone = 1, .record = image("menu_back", 9, 8192)}};

  const std::vector<std::string> lines = run("imagelist");
  const auto row = [&](std::string_view name) {
    // Callers pass the name with two spaces in front, so a longer name with the same ending does
    // not match. A missing row gives an empty string, in which the search finds nothing and the
    // expectation fails.
    const auto found = std::ranges::find_if(lines, [&](const std::string& line) { return line.ends_with(name); });
    return found == lines.end() ? std::string() : *found;
  };
  EXPECT_NE(row("  menu_back").find(" ui "), std::string::npos) << "the shell's image wins its name";
  EXPECT_NE(row("  floor").find("2.0k"), std::string::npos) << "the map's last image of a name counts";
  // Four records went in, one from the shell and three from the map, but they share two names, and
  // the total counts names.
  EXPECT_THAT(lines, Contains(" 2 total images"));
}

TEST_F(LiveCommands, MenusSoundAndTheHeadlessClient) {
  netplay::Netplay& play = connect();
  net::SnapshotFrame frame;
  frame.player_state.follow_hint_flags = 4;
  netplay::testing::add_snapshot(play, std::move(frame), 1000);
  run("mp_QuickMessage");
  EXPECT_THAT(ui::open_menu_names(shell.ui), ElementsAre("quickmessage"));

  // `sound_slot` is null throughout, so `has_alias` answers false and the command reports the
  // alias as missing.
  EXPECT_THAT(run("snd_playLocal weapon_fire 50"), ElementsAre("Couldn't find sound alias \"weapon_fire\"."));
  EXPECT_THAT(run("imagelist"), ElementsAre("WARNING: imagelist: no install to read images from"));

  // Emptying the slot turns the same `steps` into those of a headless client, without building
  // them anew.
  shell_slot = nullptr;
  EXPECT_THAT(run("clientinfo; meminfo"), IsEmpty()) << "nothing prints without a user interface";
  // With no shell to look the text up in, the key comes back unchanged.
  EXPECT_EQ(steps.localize("CGAME_NOSPECTATORVOICECHAT"), "CGAME_NOSPECTATORVOICECHAT");
}

// The quick message menu and voice chat are for one who plays: the server says so in the spectator byte (4),
// which a player's stance in the player flags (crouched 0x4) must not stand in for.
TEST_F(LiveCommands, OnlyAPlayerGetsTheQuickMessageMenuAndVoiceChat) {
  struct Case {
    std::string_view what;
    std::uint32_t player_flags;
    std::uint8_t spectator_byte;
    bool plays;
  };
  const Case cases[] = {
      {"standing player", 0, 4, true},
      {"crouched player", 0x4, 4, true},
      {"spectator picking a player", 0, 8, false},
      {"spectator following with free look", 0x4, 26, false},
      {"spectator watching delayed", 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new connection for each case starts with an empty list of sent texts, so the count below
    // cannot include an earlier case's "vsay 12".
    netplay::Netplay& play = connect();
    net::SnapshotFrame frame;
    frame.player_state.player_flags = c.player_flags;
    frame.player_state.follow_hint_flags = c.spectator_byte;
    netplay::testing::add_snapshot(play, std::move(frame), 1000);
    // Fresh menus as well: a quick message menu left open by a playing case would otherwise be
    // counted for the spectator after it.
    shell.ui = ui::testing::state_of({{.name = "main"}, {.name = "quickmessage"}});
    run("mp_QuickMessage");
    EXPECT_EQ(ui::open_menu_names(shell.ui).size(), c.plays ? 1u : 0u);
    const auto said = run("VoiceChat 12");
    EXPECT_EQ(std::ranges::count(sent(), "vsay 12"), c.plays ? 1 : 0);
    // One who plays gets the command sent without a word; a spectator gets some message instead,
    // whose wording is left open here.
    EXPECT_EQ(said.empty(), c.plays);
  }
}

}  // namespace
}  // namespace app
