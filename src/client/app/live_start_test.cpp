/*
 * Runs the start's parts on synthetic installs and configuration files in temporary folders. The
 * listen tests host a server or queue commands for one, and check the process-wide state behind
 * listen::shared() as well as the results. The input tests build a state with new_client_input,
 * run a profile or console commands on it and read the dvars back as text, which shows which
 * source had the last word.
 */
#include "client/app/live_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "assets/vfs/game_folders.h"
#include "client/input/cvar.h"
#include "client/input/dvar_commands.h"
#include "client/input/events.h"
#include "client/listen/testing/listen_reset.h"
#include "client/serverlist/probe.h"
#include "net/address.h"
#include "platform/env.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

// The stream is a temporary, closed at the end of its statement, so the text is on disk when this
// returns.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string dvar(const input::InputState& state, std::string_view name) {
  return std::string(input::cvar::get(state.dvars, name).value_or("<none>"));
}

// Resets the shared listen state on both sides of a test, so that none inherits a claim or queued
// commands from the one before. TearDown also runs when an ASSERT ends the test early.
class LiveStartListen : public ::testing::Test {
 protected:
  void SetUp() override { listen::testing::reset_shared(); }
  void TearDown() override { listen::testing::reset_shared(); }
};

// `--listen` on the main job's install: the server answers a getinfo at the address the client joins, the
// first frame's session takes it out of the start's part, and stopping it joins its thread with its report.
TEST_F(LiveStartListen, HostsTheMapAnswersAGetinfoAndStopsJoined) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir.path());
  display::ClientOptions options;
  options.install = dir.path();
  options.map = std::string(testkit::kTinyMap);
  options.listen = true;
  options.bots = 0;
  auto part = start_listen_part(options);
  ASSERT_TRUE(part) << part.error();
  Running running;
  // take_listen_server looks for the part in the running state, so it is put there as a start
  // would.
  running.listen_server = std::move(*part);

  std::optional<listen::ListenServer> server = take_listen_server(running);
  ASSERT_TRUE(server);
  EXPECT_FALSE(take_listen_server(running)) << "the server is handed out once";
  // The port is copied from the address under test, so only the loopback host is really checked.
  EXPECT_EQ(server->address, net::Address::v4({127, 0, 0, 1}, server->address.port));
  auto info = client::serverlist::probe_server(server->address, std::chrono::seconds(5));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->mapname, testkit::kTinyMap);
  // Taking the server out of its part must not have stopped it; only stop_listen below does.
  EXPECT_TRUE(listen::is_running());

  const devctrl::Json report = stop_listen(server);
  EXPECT_FALSE(server) << "the slot is emptied";
  EXPECT_FALSE(listen::is_running());
  EXPECT_FALSE(listen::shared().claimed) << "the thread was joined";
  ASSERT_TRUE(report.is_object());
  // The count of ticks differs from run to run; above 0 shows that the server's loop ran before it
  // was stopped.
  EXPECT_GT(report["tick"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(report["bots"], 0);
  EXPECT_TRUE(stop_listen(server).is_null()) << "an empty slot reports nothing";
}

// A start that cannot host ends with the server's text, and leaves no listen thread behind.
TEST_F(LiveStartListen, AStartThatCannotHostEndsWithTheServersText) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir.path());
  struct Case {
    std::string map;
    std::optional<std::string> gametype;
    std::string error_start;
  };
  // The first two are refused for the text of a setting, a semicolon in the map and a space in the
  // game type. The third is a plain name, but of a map the install does not have. Only the start
  // of each error is compared, which leaves the rest of the text free to change.
  const std::vector<Case> cases = {
      {"mp_tiny;quit", std::nullopt, "listen server setting map holds a command separator"},
      {"mp_tiny", "war x", "listen server setting gametype is not a plain name: war x"},
      {"mp_nowhere", std::nullopt, "map mp_nowhere: "},
  };
  for (const Case& c : cases) {
    display::ClientOptions options;
    options.install = dir.path();
    options.listen = true;
    options.map = c.map;
    options.gametype = c.gametype;
    auto refused = start_listen_part(options);
    ASSERT_FALSE(refused) << c.map;
    EXPECT_TRUE(refused.error().starts_with(c.error_start)) << refused.error();
    // The loop does not reset the shared state, so a claim left by one refusal would also carry
    // over into the next case.
    EXPECT_FALSE(listen::shared().claimed) << c.map;
  }
}

TEST_F(LiveStartListen, SavedBotsAreQueuedOnlyWithoutTheBotsOption) {
  struct Case {
    bool bots_given;
    std::optional<std::string> saved;
    std::vector<std::string> queued;
  };
  // The saved count is used from 1 up and held to 64, so 200 becomes 64 in both lines. A count of
  // 0 or none queues nothing, and the bots option silences even a saved 5.
  const std::vector<Case> cases = {
      {false, "5", {"set bot_count 5", "bots 5"}},
      {false, "200", {"set bot_count 64", "bots 64"}},
      {true, "5", {}},
      {false, "0", {}},
      {false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // The queue is shared by all cases: without this the second one would still hold the lines for
    // 5 bots before its own.
    listen::testing::reset_shared();
    input::InputState input = input::new_state();
    if (c.saved) input::cvar::set(input.dvars, "bot_count", *c.saved, true);
    queue_bot_lines(c.bots_given, input);
    EXPECT_EQ(*listen::shared().commands.lock(), c.queued) << c.saved.value_or("no bot_count") << " bots given " << c.bots_given;
  }
}

// The input state over the install's files: the command line's set words before the install's defaults,
// and again after the profile's configuration, so that they win over both.
TEST(LiveStartInput, TheCommandLineWinsOverTheDefaultsAndTheProfile) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir.path());
  const std::filesystem::path profiles = dir.path() / "players" / "profiles";
  write_file(profiles / "active.txt", "alpha\n");
  // Each source gives sv_fps a value of its own, 20 in the defaults, 25 here and 99 on the command
  // line, so the value read back names the one that ran last. cg_fov is not on the command line
  // and shows that this file ran at all.
  write_file(profiles / "alpha" / "config_mp.cfg", "seta cg_fov 70\nseta sv_fps 25\n");
  auto files = assets::vfs::open(dir.path(), assets::vfs::read_language(dir.path()), "", "");
  ASSERT_TRUE(files);
  display::ClientOptions options;
  options.install = dir.path();
  options.plus_commands = {"set sv_fps 99"};

  // Keeps the configuration folder of the machine running the test out of it; config_dir is then
  // empty, as checked below.
  const platform::FakeEnvironment no_home;
  input::InputState input = new_client_input(&*files, std::nullopt, options.plus_commands, {.env = &no_home});
  EXPECT_EQ(dvar(input, "g_gametype"), "war") << "the install's default_mp.cfg ran";
  EXPECT_EQ(dvar(input, "sv_fps"), "20") << "the defaults run after the command line's words";
  EXPECT_FALSE(input::config_dir(input));

  // Without a shell the handover to the menus is skipped, and the returned part alone holds the
  // profile.
  auto loaded = load_profile(profiles, false, options, input, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->profile.name, "alpha");
  EXPECT_EQ(dvar(input, "cg_fov"), "70") << "the profile's configuration ran";
  EXPECT_EQ(dvar(input, "sv_fps"), "99") << "the command line's words run again last";
}

TEST(LiveStartInput, TheHarnessProfileIsLoadedFromTheConfigFolder) {
  testkit::TempDir dir;
  const std::filesystem::path config = dir.path() / "config";
  ASSERT_TRUE(profile::seed_harness(config));
  display::ClientOptions options;
  options.config_dir = config;
  options.harness_profile = true;
  EXPECT_EQ(client_config_folder(options), config);
  // No install files are opened here: the profile seeded in the config folder is all this test
  // needs.
  input::InputState input = new_client_input(nullptr, config, {});
  // The Pause bind's toggle of cl_paused is refused as the console refuses a set, with the stock line.
  input.console_output.clear();
  EXPECT_FALSE(configure::toggle_dvar(input, "cl_paused", {}));
  // Written with a capital to show that the name is matched without regard to case and reported in
  // lower case.
  EXPECT_FALSE(input::set_from_console(input, "Version", "x", false));
  EXPECT_EQ(input.console_output, (std::vector<std::string>{"cl_paused is read only.", "version is read only."}));
  EXPECT_EQ(dvar(input, "cl_paused"), "0");
  // load_profile goes by its harness argument and does not look at options.harness_profile, so
  // true is passed here as well.
  auto loaded = load_profile(config, true, options, input, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->profile.name, "harness");
}

// The client's read-only names refuse a console write, naming themselves in lower case.
TEST(LiveStartInput, ReadOnlyNamesRefuseTheConsole) {
  input::InputState input = new_client_input(nullptr, std::nullopt, {});
  // Read first instead of written out, so the test holds whatever the default value is.
  const std::string before = dvar(input, "r_lightTweakAmbient");
  input::exec_command_text(input, "set r_lightTweakAmbient 0.9", std::nullopt, true);
  EXPECT_EQ(dvar(input, "r_lightTweakAmbient"), before);
  ASSERT_FALSE(input.console_output.empty());
  EXPECT_EQ(input.console_output.back(), "r_lighttweakambient is read only.");
  input::exec_command_text(input, "set r_lightTweakSunLight 1.5", std::nullopt, true);
  // A name with the same beginning that is not read-only: the refusal must match whole names, not
  // the shared r_lightTweak prefix.
  EXPECT_NE(input.console_output.back(), "r_lighttweaksunlight is read only.");
}

}  // namespace
}  // namespace app
