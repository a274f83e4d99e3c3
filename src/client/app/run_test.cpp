/*
 * Tests `run`, `prepare_connect` and `claim_event_loop` against a fake `RunSteps` that opens no
 * window, network connection or process. Each test sets the fake's fields to choose what the steps
 * answer, then compares the returned error and the recorded `calls` with what is expected. The
 * order of those calls is the main thing checked, because the shutdown depends on it. Only the
 * client.json test writes to disk, in a temporary folder.
 */
#include "client/app/run.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// With its defaults every step succeeds and the server is accepted without a download. Only steps
// with an effect worth ordering are recorded in `calls`; queries such as `probe_server`,
// `has_fastfile` and `take_run_error` leave no entry, so the expected lists don't mention them.
struct FakeRun final : RunSteps {
  ServerInfo server{.address = "10.0.0.5:28960", .protocol = 28, .map = "mp_alpha", .mod = "", .needs_password = false, .web_address = ""};
  bool fastfile = false;
  std::optional<std::string> missing;
  std::vector<std::string> mods;
  // An empty value lets the matching step succeed; a text makes it fail with exactly that text,
  // through `result`.
  std::optional<std::string> loop_error, preload_error, create_error, start_error, save_error;
  bool app = true;
  std::optional<std::string> run_error;
  std::optional<SinglePlayerLaunch> launch;
  std::vector<std::string> calls;

  std::expected<std::string, std::string> resolve_address(std::string_view) override {
    calls.emplace_back("resolve");
    return server.address;
  }
  std::expected<ServerInfo, std::string> probe_server(std::string_view) override { return server; }
  bool has_fastfile(std::string_view) override { return fastfile; }
  std::optional<std::string> missing_content(std::string_view, std::string_view) override { return missing; }
  std::expected<void, std::string> download(const ServerInfo&) override {
    calls.emplace_back("download");
    return {};
  }
  bool mod_exists(std::string_view mod) override { return std::ranges::find(mods, mod) != mods.end(); }
  std::expected<void, std::string> create_event_loop() override {
    calls.emplace_back("loop");
    return result(create_error);
  }
  std::expected<void, std::string> list_display_modes() override { return {}; }
  std::expected<void, std::string> preload_world(std::string_view game, std::string_view map) override {
    calls.push_back("preload " + std::string(game) + "|" + std::string(map));
    return result(preload_error);
  }
  std::expected<void, std::string> run_event_loop(const display::ClientOptions&, double) override {
    calls.emplace_back("run");
    return result(loop_error);
  }
  double wall_clock_ms() override { return 1.0e12; }
  bool has_app() const override { return app; }
  std::expected<void, std::string> save_config_if_changed() override {
    calls.emplace_back("save");
    return result(save_error);
  }
  void disconnect() override { calls.emplace_back("disconnect"); }
  void stop_listen_server() override { calls.emplace_back("stop listen"); }
  // Empties the field as it hands the value over, so a second take would find nothing.
  std::optional<std::string> take_run_error() override { return std::exchange(run_error, std::nullopt); }
  std::optional<SinglePlayerLaunch> take_single_player() override { return std::exchange(launch, std::nullopt); }
  void drop_handler() override { calls.emplace_back("drop"); }
  std::expected<void, std::string> start_process(const SinglePlayerLaunch& l) override {
    calls.push_back("start " + l.program.string());
    return result(start_error);
  }
  static std::expected<void, std::string> result(const std::optional<std::string>& error) {
    if (error) return std::unexpected(*error);
    return {};
  }
};

// The smallest options that make `run` go through `prepare_connect`; the map and mod are left for
// the server to supply.
display::ClientOptions connecting() {
  display::ClientOptions options;
  options.connect = "10.0.0.5";
  return options;
}

TEST(AppRun, ServerRefusalsEndTheRunBeforeAnyWindow) {
  struct Case {
    std::int32_t protocol;
    std::string mod, map;
    std::string error;
  };
  // Each row breaks one check and passes those before it. The last row has a well-formed mod name
  // and gets as far as the download, but `mods` is empty, so `mod_exists` refuses it.
  const std::vector<Case> cases = {
      {27, "", "mp_alpha", "The server uses protocol 27, this client uses 28."},
      {28, "../x", "mp_alpha", "The server runs an invalid mod (../x)."},
      {28, "", "../../etc", "The server runs an invalid map (../../etc)."},
      {28, "", "a/b", "The server runs an invalid map (a/b)."},
      {28, "mods/arena", "mp_alpha", "You do not have the mod mods/arena this server is running."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FakeRun steps;
    steps.server.protocol = c.protocol;
    steps.server.mod = c.mod;
    steps.server.map = c.map;
    const auto ran = run(connecting(), steps);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), c.error);
    // The refusal must come before `create_event_loop`, or a window system would be needed just to
    // report it.
    EXPECT_EQ(std::ranges::count(steps.calls, "loop"), 0);
  }
}

TEST(AppRun, AnAcceptedServerSetsTheModAndMapThatArePreloaded) {
  FakeRun steps;
  // Protocol 0 differs from 28 and must still be accepted. With no mod, no fastfile and nothing
  // missing, the list has no "download", and the empty game name shows as nothing before the bar
  // in "preload |mp_alpha".
  steps.server.protocol = 0;
  ASSERT_TRUE(run(connecting(), steps));
  EXPECT_THAT(steps.calls, ElementsAre("resolve", "loop", "preload |mp_alpha", "run", "save", "disconnect",
                                       "stop listen", "drop"));

  // A mod alone is enough to trigger the download, though `missing` is unset. It must also be
  // listed in `mods` to pass the check that follows.
  FakeRun modded;
  modded.server.mod = "mods/arena";
  modded.mods = {"mods/arena"};
  ASSERT_TRUE(run(connecting(), modded));
  EXPECT_THAT(modded.calls, ElementsAre("resolve", "download", "loop", "preload mods/arena|mp_alpha", "run", "save",
                                        "disconnect", "stop listen", "drop"));

  // Missing content triggers the download for a server without a mod. Calling `prepare_connect`
  // directly leaves the changed options open to inspection, which `run` hides by taking its own
  // copy.
  FakeRun missing;
  missing.missing = "the map mp_alpha";
  display::ClientOptions options = connecting();
  ASSERT_TRUE(prepare_connect(options, missing));
  EXPECT_THAT(missing.calls, ElementsAre("resolve", "download"));
  EXPECT_EQ(options.map, "mp_alpha");
}

TEST(AppRun, LoopFailuresAndTheFailureReport) {
  FakeRun no_display;
  no_display.create_error = "no X server";
  EXPECT_EQ(run({}, no_display).error(), "no display: no X server");

  FakeRun preload;
  preload.preload_error = "bad file";
  display::ClientOptions listen;
  // `listen` is what makes `enters_map_at_start` true; without it the preload would be skipped and
  // its error never seen.
  listen.listen = true;
  listen.map = "mp_ruins";
  EXPECT_EQ(run(listen, preload).error(), "cannot load mp_ruins: bad file");

  const testkit::TempDir dir;
  FakeRun failed;
  failed.run_error = "no GPU";
  // Set together with a run error to show that the error wins: the launch is taken but "start /sp"
  // must not appear in the calls.
  failed.launch = SinglePlayerLaunch{"/sp", {}, "/"};
  display::ClientOptions out;
  // Neither "a" nor "b" exists yet, so the report can be read back only if `run` creates the whole
  // path.
  out.out = dir / "a" / "b";
  EXPECT_EQ(run(out, failed).error(), "no GPU");
  EXPECT_EQ(testkit::read_text(dir / "a" / "b" / "client.json"), R"({"error":"no GPU","status":"error"})");
  EXPECT_EQ(std::ranges::count(failed.calls, "start /sp"), 0);

  FakeRun fine;
  out.out = dir / "fine";
  // `out` is set again but there is no run error, so `run` writes no client.json. The default
  // options enter no map, hence no "preload" between "loop" and "run".
  ASSERT_TRUE(run(out, fine));
  EXPECT_FALSE(std::filesystem::exists(dir / "fine" / "client.json"));
  EXPECT_THAT(fine.calls, ElementsAre("loop", "run", "save", "disconnect", "stop listen", "drop"));
}

TEST(AppRun, TheSinglePlayerGameStartsAfterTheHandlerIsGone) {
  FakeRun steps;
  // Without an App the save, disconnect and listen server steps are skipped, yet the launch is
  // still taken and the handler still dropped. "drop" standing before "start" is the order this
  // test protects.
  steps.app = false;
  steps.launch = SinglePlayerLaunch{"/games/sp", {"+set", "x"}, "/games"};
  ASSERT_TRUE(run({}, steps));
  EXPECT_THAT(steps.calls, ElementsAre("loop", "run", "drop", "start /games/sp"));

  FakeRun failing;
  failing.launch = SinglePlayerLaunch{"/games/sp", {}, "/games"};
  // A failed start becomes the result of a run that otherwise went well, with the prefix added by
  // `single_player_error`.
  failing.start_error = "No such file or directory";
  EXPECT_EQ(run({}, failing).error(), "cannot start Single Player: No such file or directory");
}

TEST(AppRun, OneEventLoopPerProcess) {
  const bool first = claim_event_loop().has_value();
  static_cast<void>(first);  // another test in this program may have claimed it
  // The flag is shared by the whole process, so this call is refused whether or not the first one
  // succeeded.
  const auto second = claim_event_loop();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kEventLoopTaken);
}

}  // namespace
}  // namespace app
