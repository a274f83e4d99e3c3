/*
 * Drives the session functions against a fake `SessionSteps` that writes each request into one
 * list of calls, so the tests can compare order as well as content. `SessionTest` wires the fake
 * and a hand-moved clock into a `Session`; tests set its fields, run one operation, then read the
 * calls, the dvars and the session. The mod tests are tables whose rounds reset the fake first,
 * since all rounds share one fixture. Only the server mod test needs a real folder on disk.
 */
#include "client/app/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/display/testing/fake_dvars.h"
#include "logging/capture.h"
#include "net/testing/transport.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

using ::testing::ElementsAre;

// Records what the session operations asked of the rest of the client, in order.
class RecordingSessionSteps final : public SessionSteps {
 public:
  display::Dvars& dvars() override { return dvar_table; }
  bool has_menus() const override { return menus; }
  void close_all_menus() override { calls.push_back("close menus"); }
  void open_menu(std::string_view name) override { calls.push_back("open " + std::string(name)); }
  void clear_menu_in_game_flags() override { calls.push_back("clear in-game"); }
  void start_map_load(loader::MapLoadRequest request) override {
    // The list takes only the map's name; the request is moved into `requests` afterwards, for
    // tests that look at its other fields.
    calls.push_back("load " + request.map);
    requests.push_back(std::move(request));
  }
  void abandon_map_load() override { calls.push_back("abandon load"); }
  // Null stands for no session, which is how the code under test decides whether there is a server
  // to leave.
  net::ServerConnection* netplay_connection() override { return connection.get(); }
  void drop_netplay() override {
    calls.push_back("drop netplay");
    // Moved aside rather than destroyed, so the socket pointer a test holds stays valid and its
    // packets can be counted after the drop. `connection` itself is null afterwards, as the
    // session code expects.
    kept_connection = std::move(connection);
  }
  void drop_download_and_demo() override { calls.push_back("drop download"); }
  void reset_view() override { calls.push_back("reset view"); }
  std::optional<RendererFailures> drop_renderer() override {
    calls.push_back("drop renderer");
    // Hands the failures out once; a second drop finds no renderer and returns none.
    return std::exchange(renderer, std::nullopt);
  }
  void release_pointer_grab() override { calls.push_back("release grab"); }
  void refresh_pointer() override { calls.push_back("refresh pointer"); }
  std::expected<void, std::string> open_game_files(const std::filesystem::path&, std::string_view language,
                                                   std::string_view fs_game) override {
    calls.push_back("open files " + std::string(language) + " [" + std::string(fs_game) + "]");
    // The call is recorded before the error is returned, so a failing step still shows up in the
    // expected lists.
    if (open_error) return std::unexpected(*open_error);
    return {};
  }
  std::expected<void, std::string> reload_ui() override {
    calls.push_back("reload ui");
    if (ui_error) return std::unexpected(*ui_error);
    return {};
  }
  void drop_sound() override { calls.push_back("drop sound"); }

  display::testing::FakeDvars dvar_table;
  bool menus = true;
  std::unique_ptr<net::ServerConnection> connection;
  std::unique_ptr<net::ServerConnection> kept_connection;
  std::optional<RendererFailures> renderer;
  // While set, `open_game_files` fails with this text; `ui_error` does the same for `reload_ui`.
  std::optional<std::string> open_error;
  std::optional<std::string> ui_error;
  std::vector<std::string> calls;
  std::vector<loader::MapLoadRequest> requests;
};

struct SessionTest : ::testing::Test {
  // The manual clock replaces the system clock, so a load's start time can be compared exactly.
  SessionTest() { session.steps = &steps; session.clock = &clock; }

  // A netplay whose connection is established, its packets recorded.
  net::testing::RecordingTransport* connect() {
    steps.connection = std::make_unique<net::ServerConnection>();
    // The connection's socket takes ownership on the next line; the raw pointer is kept only to
    // look at what was sent.
    auto* socket = new net::testing::RecordingTransport();
    steps.connection->socket.reset(socket);
    // Being connected is what matters here: a connection left in its initial state sends nothing
    // when the session ends.
    steps.connection->state = net::connection::Connected{std::make_unique<net::ClientSession>(
        net::session::new_client_session(net::testing::loopback_v4(28960), 1234))};
    return socket;
  }

  RecordingSessionSteps steps;
  // Starts away from zero, so a start time that was never set cannot pass for the right one.
  platform::ManualClock clock{std::chrono::seconds(50)};
  Session session;
  PendingRequest pending;
};

TEST_F(SessionTest, BeginMapLoadStartsTheLoadWithAValidModAndAFreshLoadingState) {
  struct Case {
    std::string_view fs_game;
    std::string_view mod;
  };
  // Only the first names a usable folder. A leading dot and a step up through ".." are refused,
  // and both then load as the base game, just like an empty `fs_game`.
  const Case cases[] = {{"mods/pro", "mods/pro"}, {".hidden", ""}, {"mods/../x", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fs_game);
    // Emptied each round, so the size of 1 below counts this round's load alone.
    steps.requests.clear();
    steps.dvar_table.set("fs_game", c.fs_game);
    session.texture_setting = "high";
    begin_map_load("/install", session, "mp_tiny", "loadscreen_mp_tiny", loader::JoinTarget{});
    ASSERT_EQ(steps.requests.size(), 1u);
    EXPECT_EQ(steps.requests[0].mod, c.mod);
    EXPECT_EQ(steps.requests[0].install, "/install");
    EXPECT_EQ(steps.requests[0].texture_setting, "high");
    EXPECT_TRUE(std::holds_alternative<loader::JoinTarget>(steps.requests[0].target));
  }
  clock.advance(std::chrono::seconds(3));
  // A mark on the old loading state: if the second load reused it, the frame count would still be
  // 9.
  session.loading->frames = 9;
  begin_map_load("/install", session, "mp_yard", "loadscreen_mp_yard", loader::ReloadTarget{});
  EXPECT_EQ(session.loading_key, "loadscreen_mp_yard");
  ASSERT_TRUE(session.loading);
  EXPECT_EQ(session.loading->map, "mp_yard");
  // The clock began at 50 s and was moved on by 3 s before this load, hence 53 s.
  EXPECT_EQ(session.loading->started, std::chrono::seconds(53));
  EXPECT_EQ(session.loading->frames, 0u) << "a fresh loading state";
}

TEST_F(SessionTest, BeginMapLoadRefusesANameThatIsNoPlainMapName) {
  // A command separator, a step out of the folder, quotes inside the name, and no name at all.
  for (std::string_view map : {"mp_x; quit", "../mp_x", "mp \"x\"", ""}) {
    SCOPED_TRACE(map);
    steps.calls.clear();
    begin_map_load("/install", session, map, "key", loader::ReloadTarget{});
    // No request and no loading state: the refusal comes before either is made.
    EXPECT_TRUE(steps.requests.empty());
    EXPECT_FALSE(session.loading);
    EXPECT_EQ(steps.dvar_table.text("com_errorMessage"), fmt::format("cannot load {}: not a valid map name", map));
    // The popup is the only call, so a running load is not abandoned for a bad name.
    EXPECT_THAT(steps.calls, ElementsAre("open error_popmenu"));
  }
}

// A map change reports again what the previous map already reported once.
TEST_F(SessionTest, EveryMapLoadStartsANewLogEpoch) {
  // Both loops use this site and the same key, so the count runs on across the map load unless a
  // new epoch restarts it.
  static logging::dedup::DedupSite site;
  // Captured outside a run scope: a run scope keeps its own counts, which no epoch touches.
  logging::CaptureScope capture;
  {
    // The 1st, 2nd, 4th ... of a key get through: the 3rd is held back, and in the old epoch so would the 5th be.
    for (int i = 0; i < 3; ++i) logging::warn(site, "k", "test", "repeated problem");
    begin_map_load("/install", session, "mp_tiny", "key", loader::ReloadTarget{});
    for (int i = 0; i < 2; ++i) logging::warn(site, "k", "test", "repeated problem");
  }
  const auto events = capture.finish();
  std::vector<std::string> messages;
  for (const auto& e : events) messages.push_back(e.message);
  // Three warnings give two lines, the 3rd being held back. After the load the next two count as
  // 1st and 2nd and both appear; in the old epoch they would be the 4th and 5th, and the list
  // would be one shorter.
  EXPECT_THAT(messages, ElementsAre("repeated problem", "repeated problem", "map load started", "repeated problem",
                                    "repeated problem"));
}

TEST_F(SessionTest, EndSessionTearsDownInOrderAndTwiceIsHarmless) {
  net::testing::RecordingTransport* socket = connect();
  session.current_map = "mp_tiny";
  session.loading.emplace();
  session.loading->map = "mp_tiny";
  session.pointer_grabbed = true;
  pending = devctrl::ControlRequest{};
  // "wall" is also reported by the renderer dropped below and "floor" is not, so one entry must be
  // replaced and the other kept.
  session.kept_failures.materials = {{"wall", "old reason"}, {"floor", "kept"}};
  steps.renderer = RendererFailures{.materials = {{"wall", "new reason"}}, .images = {"sky.zqi"}};
  const auto events = logging::capture_events([&] { end_session(pending, session); });
  // The netplay goes first and the main menu opens last. The pointer is refreshed after its grab
  // is released.
  EXPECT_THAT(steps.calls, ElementsAre("drop netplay", "reset view", "abandon load", "drop download", "drop renderer",
                                       "release grab", "refresh pointer", "clear in-game", "close menus", "open main"));
  // Countable only because the fake keeps the dropped connection alive.
  EXPECT_EQ(socket->sent.size(), 3u) << "the server hears \"disconnect\" at once";
  EXPECT_FALSE(pending);
  EXPECT_FALSE(session.loading);
  EXPECT_TRUE(session.current_map.empty());
  EXPECT_FALSE(session.pointer_grabbed);
  EXPECT_EQ(session.kept_failures.materials, (std::map<std::string, std::string>{{"floor", "kept"}, {"wall", "new reason"}}));
  EXPECT_EQ(session.kept_failures.images, (std::set<std::string>{"sky.zqi"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].message, "session ended");
  // The map's name is logged before `current_map` is cleared.
  EXPECT_EQ(events[0].field("map"), "mp_tiny");

  // No session: the same teardown without the netplay, and the menu "main" still opens.
  steps.calls.clear();
  // Of the ten calls above two are missing now: there is no connection to drop, and the grab flag
  // was cleared by the first run.
  end_session(pending, session);
  EXPECT_THAT(steps.calls, ElementsAre("reset view", "abandon load", "drop download", "drop renderer",
                                       "refresh pointer", "clear in-game", "close menus", "open main"));
  steps.menus = false;
  steps.calls.clear();
  end_session(pending, session);
  // Without menus the teardown still runs but must not ask for one.
  EXPECT_THAT(steps.calls, ::testing::Not(::testing::Contains("open main")));
}

TEST_F(SessionTest, EndingAConnectingOrDemoSessionSendsNoDisconnect) {
  // Two connections that are not in a game on a server: one fresh from its constructor, the other
  // playing a demo.
  for (const bool demo : {false, true}) {
    SCOPED_TRACE(demo ? "demo" : "connecting");
    steps.connection = std::make_unique<net::ServerConnection>();
    auto* socket = new net::testing::RecordingTransport();
    steps.connection->socket.reset(socket);
    if (demo) steps.connection->state = net::connection::PlayingDemo{};
    end_session(pending, session);
    // The socket is still alive here, held by `kept_connection` until the next round's drop
    // replaces it.
    EXPECT_TRUE(socket->sent.empty());
    EXPECT_EQ(steps.connection, nullptr) << "the netplay was dropped";
  }
}

TEST_F(SessionTest, ChangeMapEndsThenLoadsThenClosesTheMenus) {
  change_map("/install", pending, session, "mp_yard", "key", loader::ReloadTarget{});
  ASSERT_GE(steps.calls.size(), 3u);
  // Read from the end of the list, so the test does not depend on the teardown's earlier steps.
  // The main menu is opened by the teardown and closed again once the load has started.
  EXPECT_EQ(steps.calls[steps.calls.size() - 3], "open main");
  EXPECT_EQ(steps.calls[steps.calls.size() - 2], "load mp_yard");
  EXPECT_EQ(steps.calls.back(), "close menus");
}

TEST_F(SessionTest, FileSystemRestartFollowsFsGameOnlyInTheMenus) {
  struct Case {
    std::string_view name;
    // The folder the session starts from, put into `game_folder`; `fs_game` below is the one being
    // asked for.
    std::string_view in_use;
    std::string_view fs_game;
    bool in_game = false;
    bool menus = true;
    std::optional<std::string> open_error = std::nullopt;
    std::optional<std::string> ui_error = std::nullopt;
    std::vector<std::string> calls;
    std::string_view game_after;
    // Differs from `game_after` in two ways: an invalid name stays in the dvar although the base
    // game is used, and a change that is not applied stays there as a pending wish.
    std::string_view fs_game_after;
    // The popup's text; none means `com_errorMessage` must not have been set at all.
    std::optional<std::string> shown = std::nullopt;
  };
  const Case cases[] = {
      {.name = "same folder: nothing", .in_use = "mods/pro", .fs_game = "mods/pro", .calls = {},
       .game_after = "mods/pro", .fs_game_after = "mods/pro"},
      {.name = "a new mod", .in_use = "", .fs_game = "mods/pro",
       .calls = {"open files english [mods/pro]", "reload ui", "drop sound"}, .game_after = "mods/pro",
       .fs_game_after = "mods/pro"},
      {.name = "an invalid name is the base game", .in_use = "mods/pro", .fs_game = ".bad",
       .calls = {"open files english []", "reload ui", "drop sound"}, .game_after = "", .fs_game_after = ".bad"},
      {.name = "in a game: not applied", .in_use = "", .fs_game = "mods/pro", .in_game = true, .calls = {},
       .game_after = "", .fs_game_after = "mods/pro"},
      {.name = "no menus: not applied", .in_use = "", .fs_game = "mods/pro", .menus = false, .calls = {},
       .game_after = "", .fs_game_after = "mods/pro"},
      {.name = "files cannot be opened", .in_use = "mods/old", .fs_game = "mods/pro",
       .open_error = "mods/pro: not found", .calls = {"open files english [mods/pro]", "open error_popmenu"},
       .game_after = "mods/old", .fs_game_after = "mods/old", .shown = "cannot open the install: mods/pro: not found"},
      {.name = "menus cannot be rebuilt", .in_use = "", .fs_game = "mods/pro", .ui_error = "no menu main",
       .calls = {"open files english [mods/pro]", "reload ui", "open error_popmenu"}, .game_after = "",
       .fs_game_after = "", .shown = "no menu main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps.calls.clear();
    // Also removes the error text of an earlier round, which would otherwise fail a case that
    // expects none.
    steps.dvar_table.values.clear();
    steps.menus = c.menus;
    steps.open_error = c.open_error;
    steps.ui_error = c.ui_error;
    // A bare connection is enough, because the restart is held back by any connection, whatever
    // its state.
    steps.connection = c.in_game ? std::make_unique<net::ServerConnection>() : nullptr;
    session.game_folder = std::string(c.in_use);
    steps.dvar_table.set("fs_game", c.fs_game);
    restart_file_system("/install", "english", session);
    EXPECT_EQ(steps.calls, c.calls);
    EXPECT_EQ(session.game_folder, c.game_after);
    EXPECT_EQ(steps.dvar_table.text("fs_game"), c.fs_game_after);
    EXPECT_EQ(steps.dvar_table.text("com_errorMessage"), c.shown);
  }
}

TEST_F(SessionTest, ServerModSwitch) {
  testkit::TempDir install;
  // The only mod installed on disk, so "mods/other" has a valid name and is refused for not being
  // there.
  std::filesystem::create_directories(install.path() / "mods" / "pro");
  struct Case {
    std::string_view name;
    std::string_view fs_game;  // the client's, the game folder in use too when valid
    std::string_view server_mod;
    std::optional<std::string> open_error = std::nullopt;
    std::expected<void, std::string> result = {};
    // Whether the session was ended. It is true for the failed restart as well, since the teardown
    // comes before the files are opened.
    bool switched = false;
    std::string_view fs_game_after;
  };
  const Case cases[] = {
      {.name = "same mod", .fs_game = "mods/pro", .server_mod = "mods/pro", .fs_game_after = "mods/pro"},
      {.name = "invalid client mod, server without one", .fs_game = ".hidden", .server_mod = "",
       .fs_game_after = ".hidden"},
      {.name = "server without a mod", .fs_game = "mods/pro", .server_mod = "", .switched = true, .fs_game_after = ""},
      {.name = "another letter case is another mod", .fs_game = "mods/Pro", .server_mod = "mods/pro",
       .switched = true, .fs_game_after = "mods/pro"},
      {.name = "invalid server mod", .fs_game = "", .server_mod = "mods/../x",
       .result = std::unexpected("The server runs an invalid mod (mods/../x)."), .fs_game_after = ""},
      {.name = "not installed", .fs_game = "", .server_mod = "mods/other",
       .result = std::unexpected("You do not have the mod mods/other this server is running."), .fs_game_after = ""},
      {.name = "the restart failed", .fs_game = "", .server_mod = "mods/pro", .open_error = "damaged",
       .result = std::unexpected("Cannot run the mod mods/pro."), .switched = true, .fs_game_after = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps.calls.clear();
    steps.dvar_table.values.clear();
    steps.open_error = c.open_error;
    steps.dvar_table.set("fs_game", c.fs_game);
    // Derived as the client does it: ".hidden" gives an empty folder, which is why that case
    // matches a server without a mod and changes nothing.
    session.game_folder = current_mod(steps.dvar_table);
    EXPECT_EQ(apply_server_mod(install.path(), pending, session, "english", c.server_mod), c.result);
    // Only the teardown opens the main menu, while a failed restart opens the error popup, so this
    // count tells whether `end_session` ran.
    EXPECT_EQ(std::ranges::count(steps.calls, "open main"), c.switched ? 1 : 0) << "the session ends before a switch";
    // After the failed restart the dvar is back at the old folder, not at the server's mod.
    EXPECT_EQ(steps.dvar_table.text("fs_game"), c.fs_game_after);
  }
}

TEST(StartListenSettings, TheCommandLinesMapGameTypeModAndBots) {
  display::ClientOptions options;
  options.map = "mp_tiny";
  options.game = "mods/pro";
  // Game type and bots are not given yet, so both must arrive as "not set" instead of as a default
  // of the client's choosing.
  const listen::ListenSettings plain = start_listen_settings(options);
  EXPECT_EQ(plain.map, "mp_tiny");
  EXPECT_EQ(plain.fs_game, "mods/pro");
  EXPECT_FALSE(plain.gametype) << "war without limits";
  EXPECT_FALSE(plain.bots_override);
  // From here on, the fields the command line has no say in must keep their defaults.
  EXPECT_TRUE(plain.cvars.empty());
  EXPECT_FALSE(plain.rotation);
  EXPECT_EQ(plain.bot_count, 0u);
  EXPECT_EQ(plain.port, 0);
  EXPECT_FALSE(plain.devmap);
  options.gametype = "sd";
  options.bots = 5;
  // The same options with the two optional ones filled in; the bot count goes into `bots_override`
  // and not into `bot_count`.
  const listen::ListenSettings asked = start_listen_settings(options);
  EXPECT_EQ(asked.gametype, "sd");
  EXPECT_EQ(asked.bots_override, 5u);
}

}  // namespace
}  // namespace app
