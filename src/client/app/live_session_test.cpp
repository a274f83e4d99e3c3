/*
 * Runs end_session, begin_map_load and restart_file_system through LiveSessionSteps, with an
 * install written to disk and a real shell, input state and netplay. The tests fill the slots they
 * care about, make the call, and check what was emptied, replaced or kept, along with the menus or
 * the error dvar. The renderer and the map loader are hooks that record their calls; the other two
 * hooks stay empty, which the steps have to accept.
 */
#include "client/app/live_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/input/cvar.h"
#include "client/input/events.h"
#include "client/app/testing/frame_fixture.h"
#include "client/netplay/testing/frame_fakes.h"
#include "client/ui/runtime.h"
#include "client/ui/testing/menus.h"
#include "client/ui/testing/ui_install.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/install_tree.h"

namespace app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Counts what leaves through it where the test can still read it after the connection is gone.
class CountingTransport final : public net::testing::RecordingTransport {
 public:
  // The count belongs to the test, because the transport is destroyed together with the netplay
  // state that owns its connection.
  explicit CountingTransport(std::size_t& count) : count_(count) {}
  void send(const net::Address& to, std::span<const std::uint8_t> bytes) override {
    ++count_;
    RecordingTransport::send(to, bytes);
  }

 private:
  std::size_t& count_;
};

// A session on the standard install with its UI zones, a real shell and input state, a real netplay state
// over a recording socket, and the fixture's window; the renderer and the map-load thread are counters.
struct LiveSession : ::testing::Test, testing::FrameFixture {
  // The UI assets have to be in the install before it is written to the tree, and the tree's root
  // is where the shell later reloads its menus from.
  LiveSession() : install(testkit::standard_install()) {
    ui::testing::add_ui_assets(install);
    install.write(tree);
    shell.install_root = tree.root();
    shell.ui = ui::testing::state_of({{.name = "main"}, {.name = "scoreboard"}});
    shell_slot = &shell;
    session.steps = &steps;
    session.clock = &clock;
  }

  std::string dvar(std::string_view name) const { return input::cvar::text_or_empty(input.dvars, name); }

  testkit::SyntheticInstall install;
  testkit::InstallTree tree;
  input::InputState input = input::new_state_with_defaults();
  shell::Shell shell;
  shell::Shell* shell_slot = nullptr;
  std::unique_ptr<netplay::Netplay> netplay;
  std::optional<download::DownloadJob> download;
  std::optional<std::string> pending_demo;
  std::optional<sound::SoundState> sound;
  std::optional<content::Vfs> game_files;
  VideoSteps* video_slot = &video;
  std::vector<std::string> loads;
  int renderer_drops = 0;
  // The module list binds references to the slots, so a test can fill or empty them after the
  // steps were made and the steps see the change.
  LiveSessionSteps steps{{.input = input, .shell = shell_slot, .netplay = netplay, .download = download,
                          .pending_demo = pending_demo, .sound = sound, .game_files = game_files,
                          .running = app.running, .video = video_slot,
                          .hooks = {.start_map_load = [this](loader::MapLoadRequest r) { loads.push_back(r.map); },
                                    .abandon_map_load = {},
                                    .drop_renderer =
                                        [this]() -> std::optional<RendererFailures> {
                                          ++renderer_drops;
                                          return RendererFailures{.materials = {{"mc/gone", "no image"}}, .images = {}};
                                        },
                                    .reset_view = {}}}};
  Session session;
  PendingRequest pending;
};

TEST_F(LiveSession, EndingASessionLeavesTheServerAndReturnsToTheMainMenu) {
  auto made = netplay::testing::make_netplay();
  ASSERT_NE(made->netplay, nullptr);
  netplay::testing::connect(*made->netplay);
  std::size_t sent = 0;
  // The counting socket goes in after the connect, so the handshake isn't counted and the total is
  // that of the leave packets alone.
  made->netplay->connection.socket = std::make_unique<CountingTransport>(sent);
  netplay = std::move(made->netplay);
  pending_demo = "take1";
  // The nonzero value and the open scoreboard put the shell in an in-game state, so the later 0
  // and "main" show a real change.
  shell.menu_context = 1;
  steps.open_menu("scoreboard");

  end_session(pending, session);
  EXPECT_EQ(netplay, nullptr);
  EXPECT_EQ(sent, static_cast<std::size_t>(net::client::kLeavePackets)) << "disconnect, thrice";
  EXPECT_FALSE(pending_demo);
  EXPECT_EQ(renderer_drops, 1);
  // The failures that drop_renderer returns are still needed when the renderer is gone, so the
  // session keeps them.
  EXPECT_THAT(session.kept_failures.materials, Contains(std::pair<const std::string, std::string>("mc/gone", "no image")));
  EXPECT_FALSE(input.pointer_locked);
  EXPECT_EQ(shell.menu_context, 0);
  EXPECT_THAT(ui::open_menu_names(shell.ui), ElementsAre("main"));

  // Twice is harmless: nothing is left to leave.
  end_session(pending, session);
  EXPECT_THAT(ui::open_menu_names(shell.ui), ElementsAre("main"));
}

TEST_F(LiveSession, AMapLoadGetsAPlainNameOnly) {
  input::cvar::set(input.dvars, "fs_game", std::string(testkit::kStandardMod), false);
  // The plain name reaches the start_map_load hook; the second one, with its path part "../", is
  // refused before the hook and leaves an error text instead.
  begin_map_load(tree.root(), session, "mp_alpha", "", loader::ReloadTarget{});
  begin_map_load(tree.root(), session, "../mp_alpha", "", loader::ReloadTarget{});
  EXPECT_THAT(loads, ElementsAre("mp_alpha"));
  EXPECT_EQ(dvar("com_errorMessage"), "cannot load ../mp_alpha: not a valid map name");
}

TEST_F(LiveSession, TheFileSystemRestartsForAnotherModAndPutsBackAFailedOne) {
  // The sound state has to be filled here, or the check that the restart dropped it would pass for
  // nothing.
  sound.emplace();
  input::cvar::set(input.dvars, "fs_game", std::string(testkit::kStandardMod), false);
  restart_file_system(tree.root(), "english", session);
  EXPECT_EQ(session.game_folder, testkit::kStandardMod);
  ASSERT_TRUE(game_files);
  EXPECT_EQ(game_files->mod_name, testkit::kStandardMod);
  EXPECT_EQ(shell.mod_name, testkit::kStandardMod);
  EXPECT_TRUE(ui::find_menu(shell.ui, "main")) << "the menus came from the install's UI zones";
  EXPECT_FALSE(sound) << "the next join starts the sound engine again from the new files";

  // This folder can't be opened, so the restart fails and the dvar goes back from "mods/absent" to
  // the mod in use.
  input::cvar::set(input.dvars, "fs_game", "mods/absent", false);
  restart_file_system(tree.root(), "english", session);
  EXPECT_EQ(dvar("fs_game"), testkit::kStandardMod);
  EXPECT_THAT(dvar("com_errorMessage"), ::testing::StartsWith("cannot open the install: "));
  EXPECT_EQ(game_files->mod_name, testkit::kStandardMod) << "the files in use stay";
}

}  // namespace
}  // namespace app
