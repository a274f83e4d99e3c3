#include "client/listen/listen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "assets/vfs/listings.h"
#include "client/listen/testing/listen_reset.h"
#include "content/game_files.h"
#include "net/connection.h"
#include "net/transport.h"
#include "server/core/console.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace listen {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the vocabulary ran; outlives the server that owns the vocabulary.
struct SeenLines {
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Records the lines of the vocabulary's words, and may refuse "bots".
class BootVocabulary final : public server::Vocabulary {
 public:
  std::optional<std::string> exec(server::Server& server, std::string_view word, std::span<const std::string> words) override {
    std::string line(word);
    for (std::size_t i = 1; i < words.size(); ++i) line += " " + words[i];
    {
      std::lock_guard lock(seen->mutex);
      seen->lines.push_back(line);
    }
    if ((word == "map" || word == "devmap") && words.size() >= 2) server::begin_map(server, words[1]);
    if (word == "bots" && refuse_bots) return "no bots here";
    return std::nullopt;
  }
  std::shared_ptr<SeenLines> seen;
  bool refuse_bots = false;
};

// Listen servers over the server fixture (manual clock, fake network, a bound UDP socket); each test starts
// from a fresh process-wide state.
class ListenTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::reset_shared(); }
  void TearDown() override { testing::reset_shared(); }

  ServerMaker fixture_server(bool bind = true) {
    return [this, bind](const std::filesystem::path&, std::span<const std::string> words) {
      words_seen.assign(words.begin(), words.end());
      fixture = std::make_unique<server::testing::ServerFixture>(
          server::testing::ServerFixtureOptions{.startup_commands = server::start_commands(words), .bind_network = bind});
      auto owned = std::make_unique<BootVocabulary>();
      owned->refuse_bots = refuse_bots;
      owned->seen = seen;
      fixture->server->vocabulary = std::move(owned);
      return std::expected<std::unique_ptr<server::Server>, std::string>(std::move(fixture->server));
    };
  }

  ListenSettings settings() const {
    ListenSettings s;
    s.map = "mp_x";
    s.bot_count = 2;
    return s;
  }

  std::unique_ptr<server::testing::ServerFixture> fixture;
  std::shared_ptr<SeenLines> seen = std::make_shared<SeenLines>();
  std::vector<std::string> words_seen;
  bool refuse_bots = false;
};

TEST(ListenBootLines, FollowTheSettings) {
  ListenSettings plain;
  plain.map = "mp_x";
  ListenSettings full = plain;
  full.gametype = "sd";
  full.cvars = {{"sv_hostname", "my \"best\" server"}, {"scr_sd_timelimit", "2"}};
  full.rotation = "gametype sd map mp_x gametype war map mp_y";
  full.devmap = true;
  struct Case {
    std::string_view name;
    ListenSettings settings;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no game type: war without limits",
       plain,
       {"set g_gametype war", "set scr_war_timelimit 0", "set scr_war_scorelimit 0",
        "set sv_mapRotation \"gametype war map mp_x\"", "map mp_x"}},
      {"game type, cvars with quotes, rotation, devmap",
       full,
       {"set g_gametype sd", "set sv_hostname \"my 'best' server\"", "set scr_sd_timelimit \"2\"",
        "set sv_mapRotation \"gametype sd map mp_x gametype war map mp_y\"", "devmap mp_x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = boot_lines(c.settings);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(*lines, c.lines);
  }
  ListenSettings bots = plain;
  bots.bot_count = 4;
  EXPECT_THAT(bot_lines(bots), ElementsAre("set bot_count 4", "bots 4"));
  bots.bots_override = 1;
  EXPECT_THAT(bot_lines(bots), ElementsAre("set bot_count 4", "bots 1"));
}

// A setting is text that exec_text splits into commands: a separator in it would run a command of its own.
TEST(ListenBootLines, RefuseSettingsThatWouldRunAnotherCommand) {
  struct Case {
    std::string_view name;
    std::function<void(ListenSettings&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"map with a semicolon", [](ListenSettings& s) { s.map = "mp_x;quit"; },
       "listen server setting map holds a command separator"},
      {"cvar value with a line feed", [](ListenSettings& s) { s.cvars = {{"sv_hostname", "a\nquit"}}; },
       "listen server setting sv_hostname holds a command separator"},
      {"cvar name with a carriage return", [](ListenSettings& s) { s.cvars = {{"a\rquit", "1"}}; },
       "listen server setting a\rquit holds a command separator"},
      {"rotation with a semicolon", [](ListenSettings& s) { s.rotation = "map mp_x\"; quit; \""; },
       "listen server setting rotation holds a command separator"},
      {"game type with a line feed", [](ListenSettings& s) { s.gametype = "war\nquit"; },
       "listen server setting gametype holds a command separator"},
      {"mod folder with a semicolon", [](ListenSettings& s) { s.fs_game = "mods/x;quit"; },
       "listen server setting fs_game holds a command separator"},
      {"map with a blank", [](ListenSettings& s) { s.map = "mp_x quit"; },
       "listen server setting map is not a plain name: mp_x quit"},
      {"game type with a quote", [](ListenSettings& s) { s.gametype = "war\""; },
       "listen server setting gametype is not a plain name: war\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenSettings s;
    s.map = "mp_x";
    c.change(s);
    const auto lines = boot_lines(s);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error(), c.error);
  }
}

TEST(ListenReport, PercentilesPersonAndCounters) {
  server::testing::ServerFixture f;
  f.start_map();
  EXPECT_EQ(run_report(*f.server, {}, 0, nullptr)["tick"], 0);
  const devctrl::Json empty = run_report(*f.server, {}, 3, person(*f.server));
  EXPECT_TRUE(empty["tick_ms_p50"].is_null());
  EXPECT_TRUE(empty["tick_ms_p99"].is_null());
  EXPECT_TRUE(empty["net_ms_p50"].is_null());
  EXPECT_TRUE(empty["person"].is_null()) << "no human in game";
  EXPECT_EQ(empty["bots"], 3);
  EXPECT_EQ(empty["snapshots_out"], 0) << "the fake network has no traffic";

  const server::FrameTiming one{.total_ms = 7, .net_ms = 2};
  const devctrl::Json single = run_report(*f.server, std::span(&one, 1), 0, nullptr);
  EXPECT_EQ(single["tick"], 1);
  EXPECT_EQ(single["tick_ms_p50"], 7.0);
  EXPECT_EQ(single["tick_ms_p99"], 7.0);
  EXPECT_EQ(single["net_ms_p50"], 2.0);

  // Index min(n - 1, floor(n * q)) of the sorted values.
  std::vector<server::FrameTiming> frames;
  for (int i = 100; i >= 1; --i) frames.push_back({.total_ms = double(i), .net_ms = double(i) / 10});
  const FramePercentiles p = frame_percentiles(frames);
  EXPECT_EQ(p.tick_p50, 51.0);
  EXPECT_EQ(p.tick_p99, 100.0);
  EXPECT_EQ(p.net_p50, 5.1);

  f.bot_in_game(0);
  server::GameClient& human = f.client_in_game(3, "me");
  human.shots_fired = 9;
  human.enemy_hits = 4;
  human.kills = 2;
  human.deaths = 1;
  f.server->level.counters.kills = 5;
  f.server->level.counters.frag_suicides = 1;
  f.server->script_error_log.emplace_back("mp_x", "******* script runtime error *******\nbad value\nat maps/x:3\n");
  const devctrl::Json report = run_report(*f.server, {}, 0, person(*f.server));
  EXPECT_EQ(report["person"], (devctrl::Json{{"slot", 3}, {"shots", 9}, {"hits", 4}, {"kills", 2}, {"deaths", 1}}));
  EXPECT_EQ(report["stats"]["kills"], 5);
  EXPECT_EQ(report["stats"]["frag_suicides"], 1);
  EXPECT_EQ(report["script_errors"], 1);
  EXPECT_EQ(report["script_error_sites"], (devctrl::Json::array({{{"message", "bad value"}, {"at", "maps/x:3"}}})));
}

TEST_F(ListenTest, BootRunsItsLinesThenThreeSecondsThenTheBots) {
  auto host = start_and_wait("/install", settings(), fixture_server());
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(net::format_address(host->address).rfind("127.0.0.1:", 0), 0u);
  EXPECT_NE(host->address.port, 0) << "port 0 asks for the port the system chose";
  EXPECT_TRUE(is_running());
  // The frame records start after the boot, so the run must have had a pass: an answered request shows one
  // began, and a pass ends with its slice of frames before the stop is looked at.
  devctrl::ControlRequest request;
  request.seq = 5;
  request.args = {{"op", "cvar"}, {"name", "g_gametype"}};
  RequestAnswer answer = Pending{};
  while (answer && std::holds_alternative<Pending>(*answer)) {
    answer = post_request(request);
    std::this_thread::yield();
  }
  const devctrl::Json report = stop(*host);
  EXPECT_FALSE(is_running());
  EXPECT_GT(report["tick"].get<std::uint64_t>(), 0u);
  EXPECT_GE(report["level_time_ms"].get<std::int64_t>(), 3000) << "three seconds of play before the bots";
  EXPECT_EQ(report["bots"], 2);
  EXPECT_TRUE(stop(*host).is_null()) << "stopped once";
  EXPECT_THAT(words_seen, ::testing::Contains("net_port"));
  std::lock_guard lock(seen->mutex);
  // The set family is the core's; the vocabulary sees the map and the bots, in that order.
  EXPECT_THAT(seen->lines, ElementsAre("map mp_x", "bots 2"));
}

// Two listen servers started together may pick one port: the one that finds it bound takes the next.
TEST_F(ListenTest, APortTakenMeanwhileGivesTheNextOne) {
  auto taken = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, 0));
  ASSERT_TRUE(taken);
  const std::uint16_t port = taken->local_addr().port;
  ListenSettings s = settings();
  s.port = port;
  std::vector<std::string> ports_asked;
  ServerMaker make = fixture_server();
  auto host = start_and_wait("/install", s, [&](const std::filesystem::path& install, std::span<const std::string> words) {
    ports_asked.push_back(words[std::ranges::find(words, "net_port") - words.begin() + 1]);
    return make(install, words);
  });
  ASSERT_TRUE(host) << host.error();
  EXPECT_GT(host->address.port, port);
  EXPECT_LT(host->address.port, port + kPortTries);
  // No server is made on a port seen taken, so none fails to bind it (a failed bind is an error in the log).
  EXPECT_EQ(ports_asked, std::vector<std::string>{std::to_string(host->address.port)});
  stop(*host);
}

// From the moment the boot finds its port free until its server has bound it, the port is the boot's: a
// program starting meanwhile cannot take it, however long the construction takes.
TEST_F(ListenTest, ThePortIsHeldWhileTheServerIsMade) {
  std::uint16_t port = 0;
  {
    auto probe = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, 0));
    ASSERT_TRUE(probe);
    port = probe->local_addr().port;
  }
  ListenSettings s = settings();
  s.port = port;
  bool competitor_bound = true;
  ServerMaker make = fixture_server();
  auto host = start_and_wait("/install", s, [&](const std::filesystem::path& install, std::span<const std::string> words) {
    competitor_bound = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, port)).has_value();
    return make(install, words);
  });
  ASSERT_TRUE(host) << host.error();
  EXPECT_FALSE(competitor_bound);
  EXPECT_EQ(host->address.port, port);
  stop(*host);
  // Once the server is gone the port is free again: nothing of the hold is left.
  EXPECT_TRUE(net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, port)));
}

TEST_F(ListenTest, BootFailuresReplyWithTheirText) {
  struct Case {
    std::string_view name;
    bool bind;
    bool refuse_bots;
    std::string_view error;
  };
  const Case cases[] = {
      {"no socket", false, false, kNoSocket},
      {"bots refused", true, true, "bots 2: no bots here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refuse_bots = c.refuse_bots;
    auto host = start_and_wait("/install", settings(), fixture_server(c.bind));
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), c.error);
    EXPECT_FALSE(is_running());
    // The failed thread gave its claim back: the next start may run.
    refuse_bots = false;
    auto next = start_and_wait("/install", settings(), fixture_server());
    ASSERT_TRUE(next) << next.error();
    stop(*next);
  }
  auto made = start_and_wait("/install", settings(), [](const std::filesystem::path&, std::span<const std::string>) {
    return std::expected<std::unique_ptr<server::Server>, std::string>(std::unexpected("install gone"));
  });
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "install gone");
  // A thread that fails before it can reply: the wait ends instead of blocking for ever.
  auto died = start_and_wait("/install", settings(),
                             [](const std::filesystem::path&, std::span<const std::string>)
                                 -> std::expected<std::unique_ptr<server::Server>, std::string> {
                               throw std::runtime_error("check failed while constructing");
                             });
  ASSERT_FALSE(died);
  EXPECT_EQ(died.error(), kDiedWhileStarting);
  EXPECT_FALSE(shared().claimed);
}

TEST_F(ListenTest, OneAtATimeAndADroppedBootStopsItsServer) {
  {
    auto first = start("/install", settings(), fixture_server());
    ASSERT_TRUE(first) << first.error();
    auto second = start("/install", settings(), fixture_server());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kAlreadyRuns);
  }  // dropped unwaited: stopped and joined
  EXPECT_FALSE(shared().claimed);
  EXPECT_FALSE(is_running());
  {
    auto host = start_and_wait("/install", settings(), fixture_server());
    ASSERT_TRUE(host) << host.error();
  }  // the handle dropped without stop
  EXPECT_FALSE(shared().claimed);
}

TEST_F(ListenTest, ARequestPolledThriceIsQueuedOnceAndAnsweredOnce) {
  devctrl::ControlRequest request;
  request.seq = 41;
  request.args = {{"op", "cvar"}, {"name", "g_gametype"}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post_request(request), RequestAnswer(Pending{}));
  {
    auto held = shared().requests.lock();
    ASSERT_EQ(held->size(), 1u);
  }
  auto host = start_and_wait("/install", settings(), fixture_server());
  ASSERT_TRUE(host) << host.error();
  RequestAnswer answer = Pending{};
  while (answer && std::holds_alternative<Pending>(*answer)) {
    answer = post_request(request);
    std::this_thread::yield();
  }
  ASSERT_TRUE(answer) << answer.error();
  using Answered = std::expected<devctrl::Json, std::string>;
  ASSERT_TRUE(std::holds_alternative<Answered>(*answer));
  const Answered& answered = std::get<Answered>(*answer);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ((*answered)["value"], "war") << "the server's own g_gametype";
  {
    auto held = shared().replies.lock();
    EXPECT_TRUE(held->empty()) << "the answer is handed out once";
  }
  stop(*host);
  // The run's end empties both, so no reply of this server meets a request of the next.
  EXPECT_EQ(post_request(request), RequestAnswer(Pending{}));
}

TEST_F(ListenTest, QueuesWithoutAServerAndWithBrokenLocks) {
  EXPECT_FALSE(queue_console_line("status")) << "no server: the caller handles the line";
  EXPECT_TRUE(shared().console_lines.lock()->empty());
  queue_command("echo hello");
  EXPECT_EQ(*shared().commands.lock(), std::vector<std::string>{"echo hello"}) << "commands wait for a server";

  shared().running = true;
  EXPECT_TRUE(queue_console_line("status"));
  testing::break_lock(shared().console_lines);
  EXPECT_FALSE(queue_console_line("status")) << "a dropped line is the caller's to handle";
  shared().running = false;

  devctrl::ControlRequest request;
  request.seq = 7;
  testing::break_lock(shared().replies);
  EXPECT_EQ(post_request(request), RequestAnswer(std::unexpected(std::string(kRequestQueueGone))))
      << "its answer could never come";
  testing::reset_shared();
  testing::break_lock(shared().requests);
  EXPECT_EQ(post_request(request), RequestAnswer(std::unexpected(std::string(kRequestQueueGone))));

  // Console results behind a broken lock may be half-written: none are handed out, and none are taken away.
  const ConsoleResult result{"status", "map: mp_alpha", false};
  shared().console_results.lock()->push_back(result);
  EXPECT_EQ(take_console_results(), std::vector<ConsoleResult>{result});
  EXPECT_TRUE(take_console_results().empty()) << "the queue was moved out whole";
  shared().console_results.lock()->push_back(result);
  testing::break_lock(shared().console_results);
  EXPECT_TRUE(take_console_results().empty());
  EXPECT_EQ(*shared().console_results.lock(), std::vector<ConsoleResult>{result});
}

TEST_F(ListenTest, TheRunLoopRunsCommandsAndConsoleLines) {
  queue_command("echo queued");
  queue_command("fail");
  auto host = start_and_wait("/install", settings(), fixture_server());
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(queue_console_line("echo line"));
  std::vector<ConsoleResult> results;
  while (results.empty()) {
    results = take_console_results();
    std::this_thread::yield();
  }
  stop(*host);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].line, "echo line");
  std::lock_guard lock(seen->mutex);
  EXPECT_THAT(seen->lines, ::testing::IsSupersetOf({"echo queued", "fail"}));
  EXPECT_TRUE(shared().commands.lock()->empty());
}

// A setting the client's console writes while the server runs becomes the server's: the stages type
// "set bot_idle 1" at the client and read it back from the server.
TEST_F(ListenTest, TheClientsConsoleSettingsReachTheRunningServer) {
  capture_console_line("set bot_idle \"1\"");  // before the server: not its
  auto host = start_and_wait("/install", settings(), fixture_server());
  ASSERT_TRUE(host) << host.error();
  capture_console_line("set scr_war_scorelimit \"3\"");
  devctrl::ControlRequest request;
  request.seq = 9;
  request.args = {{"op", "cvar"}, {"name", "scr_war_scorelimit"}};
  devctrl::Json value = nullptr;
  std::uint32_t seq = 9;
  // Each answer comes after a pass of the server: a few passes take the line, thousands show it was lost.
  while (value != "3" && seq < 5000) {
    RequestAnswer answer = post_request(request);
    ASSERT_TRUE(answer);
    if (const auto* reply = std::get_if<std::expected<devctrl::Json, std::string>>(&*answer)) {
      ASSERT_TRUE(*reply) << reply->error();
      value = (**reply)["value"];
      request.seq = ++seq;
    }
    std::this_thread::yield();
  }
  EXPECT_EQ(value, "3") << "the line never reached the server";
  request.args = {{"op", "cvar"}, {"name", "bot_idle"}};
  request.seq = ++seq;
  RequestAnswer idle = Pending{};
  while (idle && std::holds_alternative<Pending>(*idle)) {
    idle = post_request(request);
    std::this_thread::yield();
  }
  stop(*host);
  ASSERT_TRUE(idle);
  const auto* reply = std::get_if<std::expected<devctrl::Json, std::string>>(&*idle);
  ASSERT_TRUE(reply && *reply);
  EXPECT_NE((**reply)["value"], "1") << "a line written before the server started stays the client's";
  capture_console_line("set after \"1\"");
  EXPECT_THAT(take_captured_console_lines(), ::testing::IsEmpty()) << "the capture ends with the server";
}

TEST(ListenPort, PicksTheFirstFreeOfFourOrNone) {
  const std::uint16_t port = pick_port();
  if (port == 0) GTEST_SKIP() << "28960 to 28963 are all taken on this machine";
  EXPECT_GE(port, kFirstPort);
  EXPECT_LE(port, kLastPort);
  auto held = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, port));
  ASSERT_TRUE(held) << "the picked port was closed again";
  const std::uint16_t next = pick_port();
  EXPECT_NE(next, port);
}

// The whole server of the dedicated program on the synthetic install, joined over the loopback address.
TEST_F(ListenTest, TheRealServerOnTheMainJobMapSendsSnapshotsToAJoinedClient) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir.path());
  ListenSettings s;
  s.map = std::string(testkit::kTinyMap);
  auto host = start_and_wait(dir.path(), s);
  ASSERT_TRUE(host) << host.error();
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(socket);
  net::ServerConnection connection =
      net::client::connect_to(host->address, std::make_unique<net::UdpTransport>(std::move(*socket)),
                              platform::system_clock(), 7, "host", "");
  // The server is pure: the client proves it has the same archives, as the real client does.
  auto files = content::open_game_files(dir.path(), "");
  ASSERT_TRUE(files);
  std::get<net::connection::Connecting>(connection.state).connector.checksum = static_cast<std::int32_t>(
      assets::vfs::combined_checksum(assets::vfs::archive_checksums(files->mounts, files->root)));
  int connected_pumps = 0;
  for (int pump = 0; pump < 500 && connected_pumps < 40; ++pump) {
    net::client::pump_connection(connection, std::chrono::milliseconds(20));
    if (std::holds_alternative<net::connection::Connected>(connection.state)) ++connected_pumps;
  }
  const auto* refused = std::get_if<net::connection::Refused>(&connection.state);
  EXPECT_GT(connected_pumps, 0) << "the client never got in: " << (refused ? refused->reason : "");
  const devctrl::Json report = stop(*host);
  EXPECT_GT(report["tick"].get<std::uint64_t>(), 0u);
  EXPECT_GT(report["snapshots_out"].get<std::uint64_t>(), 0u);
  EXPECT_GT(report["level_time_ms"].get<std::int64_t>(), 0);
}

}  // namespace
}  // namespace listen
