#include "harness/stages/client_menu/client_frontend_run.h"

#include <future>

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "net/transport.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace harness::client_frontend {
namespace {

namespace fs = std::filesystem;

TEST(FrontEndStage, SnapshotsListEveryFileBelowTheFolderByPath) {
  const testkit::TempDir dir;
  dir.write("players/b.cfg", "b");
  dir.write("players/profiles/x/stats.dat", "1");
  dir.write("players/a.cfg", "a");
  dir.mkdir("players/empty");
  const auto first = snapshot_folder(dir / "players");
  ASSERT_TRUE(first.has_value()) << first.error().message();
  std::vector<fs::path> paths;
  for (const FolderEntry& entry : *first) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<fs::path>{dir / "players/a.cfg", dir / "players/b.cfg", dir / "players/profiles/x/stats.dat"}));

  dir.write("players/profiles/x/stats.dat", "2");
  EXPECT_NE(*snapshot_folder(dir / "players"), *first);
  EXPECT_FALSE(snapshot_folder(dir / "missing").has_value());
}

struct Install {
  testkit::TempDir dir;
  Install() {
    testkit::SyntheticInstall install = testkit::standard_install();
    install.zone("localized_common_mp").localize("MENU_ENABLE_CONSOLE", "Enable Console");
    install.write(dir.path());
    dir.write("players/profile.cfg", "name harness");
  }
};

TEST(FrontEndStage, WhatEndsTheStageBeforeTheClient) {
  struct Case {
    std::string label;
    bool players;
    std::vector<bool> servers_start;  // per start, in order
    std::string reason;
    bool noted;
    std::string logged;  // why the server did not start, in the driver's log; empty: nothing logged
  };
  const Case cases[] = {
      {"no players folder", false, {true, true}, "cannot list ", false, ""},
      {"no first server", true, {false, true},
       "the stage's LAN server did not start, so the join menu's LAN list was never scanned", false,
       "server 1 refused"},
      {"no second server", true, {true, false}, "the stage's LAN listen server did not start", false,
       "server 2 refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Install install;
    if (!c.players) fs::remove_all(install.dir / "players");
    std::vector<bool> asked;
    bool launched = false;
    const FrontEndHost host{
        .start_lan = [&](bool dedicated) -> util::Result<LanServer> {
          asked.push_back(dedicated);
          if (!c.servers_start[asked.size() - 1]) return util::fail(fmt::format("server {} refused", asked.size()));
          return LanServer{};
        },
        .launch = [&]() -> util::Result<control::ControlSession> {
          launched = true;
          return util::fail("not launched");
        },
        .quit = [](control::ControlSession&&) { return control::ExitOutcome{}; },
    };
    StageReport report;
    const auto events = logging::capture_events(
        [&] { report = run_frontend(StageCtx{.stage_dir = install.dir / "stage", .install = install.dir.path()}, host); });
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_TRUE(report.reason.value_or("").starts_with(c.reason)) << report.reason.value_or("");
    EXPECT_EQ(report.notes.empty(), !c.noted);
    EXPECT_FALSE(launched);
    std::vector<std::string> logged;
    for (const logging::CapturedEvent& event : events) {
      if (event.level == logging::Level::Error) logged.emplace_back(event.field("error").value_or(""));
    }
    EXPECT_EQ(logged, c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
  }
}

TEST(FrontEndStage, AClientThatTouchesThePlayersFolderFailsWhateverElseHappened) {
  Install install;
  std::vector<bool> asked;
  const FrontEndHost host{
      .start_lan = [&](bool dedicated) -> util::Result<LanServer> {
        asked.push_back(dedicated);
        return LanServer{};
      },
      .launch = [&]() -> util::Result<control::ControlSession> {
        install.dir.write("players/profiles/new.dat", "stats");
        return util::fail("the client exited exit code: 1 before opening its control channel");
      },
      .quit = [](control::ControlSession&&) { return control::ExitOutcome{}; },
  };
  const StageReport report = run_frontend(StageCtx{.stage_dir = install.dir / "stage", .install = install.dir.path()}, host);
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "the run changed the install's players folder");
  EXPECT_EQ(report.notes, (std::vector<std::string>{std::string(kNote)}));
  EXPECT_TRUE(report.files.empty());
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST(FrontEndStage, ALanServerWithoutAGameNeverGetsReady) {
  const testkit::TempDir dir;
  const auto started = start_lan_server(dir / "no-install", true, dir / "lan");
  ASSERT_FALSE(started.has_value());
  if (started.error().message == "no UDP port of 28960 to 28963 is free") {
    GTEST_SKIP() << "every LAN port is taken by another program";
  }
  // Why, with the port it was given, not only that it did not start.
  EXPECT_TRUE(started.error().message.starts_with("the server on UDP port ")) << started.error().message;
  EXPECT_GT(started.error().message.size(), std::string_view("the server on UDP port 28960: ").size())
      << started.error().message;
}

// An install whose match map cannot load: the server thread answers why instead of its ready signal.
TEST(FrontEndStage, ALanServerWhoseMapFailsSendsNoReadySignal) {
  const testkit::TempDir dir;
  testkit::synthetic_install(dir / "install");
  std::vector<std::filesystem::path> ruins;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "install")) {
    if (entry.path().filename().string().contains("mp_ruins")) ruins.push_back(entry.path());
  }
  ASSERT_FALSE(ruins.empty());
  for (const auto& path : ruins) std::filesystem::remove_all(path);
  // A port that was free a moment ago, so that only the map can keep the server from its signal.
  const std::uint16_t port = [] {
    auto socket = net::transport::bind_socket(*net::parse_address("127.0.0.1:0"));
    return socket ? socket->local_addr().port : std::uint16_t{0};
  }();
  ASSERT_NE(port, 0);
  std::promise<util::Result<void>> ready;
  std::future<util::Result<void>> signalled = ready.get_future();
  run_lan_server(dir / "install", port, false, dir / "lan", std::stop_token(), std::move(ready));
  ASSERT_EQ(signalled.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the thread body has ended";
  const util::Result<void> answer = signalled.get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message.starts_with("map mp_ruins: ")) << answer.error().message;
}

// The port the stage found free stays its own until its server binds it: the server takes the socket the
// port was found with instead of binding the port again, which another program may have taken meanwhile.
TEST(FrontEndStage, ALanServerTakesTheSocketItsPortWasFoundWith) {
  const testkit::TempDir dir;
  testkit::synthetic_install(dir / "install");
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  ASSERT_TRUE(socket.has_value());
  const std::uint16_t port = socket->local_addr().port;
  std::promise<util::Result<void>> ready;
  std::future<util::Result<void>> signalled = ready.get_future();
  std::jthread server([&, ready = std::move(ready), held = std::move(*socket)](std::stop_token stop) mutable {
    run_lan_server(dir / "install", port, false, dir / "lan", std::move(stop), std::move(ready), std::move(held));
  });
  ASSERT_EQ(signalled.wait_for(std::chrono::seconds(180)), std::future_status::ready);
  const util::Result<void> answer = signalled.get();
  EXPECT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_FALSE(net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, port)).has_value());
}

// The LAN servers on real sockets at the listen server's four ports, which the suite holds all of: what the
// stage finds taken it passes over, and with one port left only the first server starts.
class LanPortsLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testkit::TempDir;
    testkit::synthetic_install(install());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The ports belong to the suite alone (CTest gives it all four slots); another program on the machine
  // holding one is no fault of the stage's.
  void SetUp() override {
    for (const std::uint16_t port : kLanPorts) {
      if (!take(port)) GTEST_SKIP() << "UDP port " << port << " is taken by another program";
    }
  }
  static constexpr std::array<std::uint16_t, 4> kLanPorts = {28960, 28961, 28962, 28963};
  static fs::path install() { return *dir_ / "install"; }
  static fs::path scratch(std::string_view name) { return *dir_ / name; }

  // Binds the port on every interface, as the stage's probe does; kept until the socket goes.
  static std::optional<net::UdpTransport> take(std::uint16_t port) {
    auto socket = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, port));
    if (!socket) return std::nullopt;
    return std::move(*socket);
  }

 private:
  static inline testkit::TempDir* dir_ = nullptr;
};

TEST_F(LanPortsLive, TheServersTakeThePortsOthersLeaveFree) {
  auto first = take(28960);
  auto second = take(28961);
  ASSERT_TRUE(first && second);
  {
    util::Result<LanServer> dedicated = start_lan_server(install(), true, scratch("dedicated"));
    util::Result<LanServer> listen = start_lan_server(install(), false, scratch("listen"));
    ASSERT_TRUE(dedicated.has_value()) << dedicated.error().message;
    ASSERT_TRUE(listen.has_value()) << listen.error().message;
    EXPECT_FALSE(take(28962).has_value());
    EXPECT_FALSE(take(28963).has_value());
  }
  // Stopped with their handles, the servers leave the ports free again.
  EXPECT_TRUE(take(28962).has_value());
  EXPECT_TRUE(take(28963).has_value());
}

TEST_F(LanPortsLive, WithOnePortFreeTheListenServerDoesNotStart) {
  std::vector<net::UdpTransport> held;
  for (const std::uint16_t port : {28960, 28961, 28962}) {
    auto socket = take(port);
    ASSERT_TRUE(socket.has_value()) << port;
    held.push_back(std::move(*socket));
  }
  bool launched = false;
  const FrontEndHost host{
      .start_lan = [&](bool dedicated) {
        return start_lan_server(install(), dedicated, scratch(dedicated ? "one-dedicated" : "one-listen"));
      },
      .launch = [&]() -> util::Result<control::ControlSession> {
        launched = true;
        return util::fail("not launched");
      },
      .quit = [](control::ControlSession&&) { return control::ExitOutcome{}; },
  };
  StageReport report;
  const auto events =
      logging::capture_events([&] { report = run_frontend(StageCtx{.stage_dir = scratch("stage"), .install = install()}, host); });
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "the stage's LAN listen server did not start");
  EXPECT_FALSE(launched);
  const auto logged = std::ranges::find_if(events, [](const logging::CapturedEvent& e) { return e.level == logging::Level::Error; });
  ASSERT_NE(logged, events.end());
  EXPECT_EQ(logged->field("error"), "no UDP port of 28960 to 28963 is free");
  // The first server, on the last port, was stopped before the stage returned.
  EXPECT_TRUE(take(28963).has_value());
}

}  // namespace
}  // namespace harness::client_frontend
