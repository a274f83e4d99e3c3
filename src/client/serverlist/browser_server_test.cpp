// The browser against the real dedicated server on loopback: the server's heartbeats reach a master of
// the test kit, the browser asks that master for its list and the server for its info, over real sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/serverlist/probe.h"
#include "client/serverlist/server_list.h"
#include "client/serverlist/status_panel.h"
#include "testkit/install/main_job.h"
#include "testkit/net/fake_master.h"
#include "testkit/running_child.h"
#include "testkit/temp_dir.h"

namespace client::serverlist {
namespace {

using namespace std::chrono_literals;

// Applies separately to the map load, to one deadline shared by the three polling loops, and to
// the server's exit.
constexpr std::chrono::minutes kPatience{2};

TEST(BrowserWithRealServer, TheServerIsFoundThroughItsMasterAndAnswersEveryQuery) {
  auto master = testkit::FakeMaster::open();
  ASSERT_TRUE(master);
  testkit::TempDir dir;
  const std::filesystem::path install = dir / "install";
  testkit::synthetic_install(install);
  testkit::ChildEnv env;
  // Home and configuration point into the temporary folder, and the unset variables keep the
  // developer's own environment from reaching the server.
  env.set = {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}, {"ORVIK_LOG", "info"}};
  env.unset = {"VEXA_PATH", "ORVIK_LOG_DIR", "LOG_FILTER", "APPDATA"};
  // The master has to be open before the server starts, since its port goes into the server's
  // arguments.
  const std::string master_text = fmt::format("127.0.0.1:{}", master->port());
  testkit::RunningChild server({.program = ORVIK_SERVER_BINARY,
                                .args = {"--install", install.string(), "+set", "net_port", "0", "+set", "sv_public", "1",
                                         "+set", "sv_master1", master_text, "+set", "sv_hostname", "Loopback Box",
                                         "+set", "bot_count", "0", "+map", std::string(testkit::kTinyMap)},
                                .folder = dir.path(),
                                .env = std::move(env)});

  ASSERT_TRUE(server.wait_out("map mp_tiny loaded in ", kPatience)) << server.out() << server.err();
  // Reading its output as it comes keeps the server from blocking on a full pipe.
  const auto drain = [&] { (void)server.err_line(0ms); };

  // The heartbeat names the server's port.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (master->servers().empty() && std::chrono::steady_clock::now() < deadline) {
    master->serve(100ms);
    drain();
  }
  // Exactly one entry is needed before front() is read; the test learns the server's port only
  // from this address.
  ASSERT_EQ(master->servers().size(), 1u) << server.err();
  const net::Address game = master->servers().front();

  ServerList list;
  ASSERT_TRUE(refresh(list, BrowserSource::Internet, false, master_text));
  // The master and the browser are both driven from this loop, so each pass gives them a turn. The
  // short wait in serve lets poll pick up replies soon after they arrive.
  while (list.internet_rows.empty() && std::chrono::steady_clock::now() < deadline) {
    master->serve(10ms);
    poll(list);
    drain();
  }
  ASSERT_EQ(list.internet_rows.size(), 1u) << server.err();
  EXPECT_EQ(master->lists_sent(), 1u);
  EXPECT_EQ(master->lists_refused(), 0u);
  const ServerEntry& row = list.internet_rows.front();
  EXPECT_EQ(row.address, game);
  EXPECT_EQ(row.hostname, "Loopback Box");
  EXPECT_EQ(row.mapname, testkit::kTinyMap);
  EXPECT_EQ(row.protocol, 28u);
  EXPECT_EQ(row.hw, 2u);
  // Even a loopback round trip under a millisecond must show as at least 1.
  EXPECT_GE(row.ping, 1);
  ASSERT_EQ(list.local_rows.size(), 1u) << "a loopback server is a local one too";

  refresh_status(list, game);
  // Ends on an answer, on a request that is no longer pending, or at the deadline; the assertion
  // below accepts only the first.
  while (!list.status && list.status_request && std::chrono::steady_clock::now() < deadline) {
    poll(list);
    drain();
  }
  ASSERT_TRUE(list.status) << server.err();
  // Both callbacks return their text unchanged, so the label is expected as its raw key.
  const auto rows = status_rows(*list.status, [](std::string_view v) { return std::string(v); },
                                [](std::string_view v) { return std::string(v); });
  EXPECT_EQ(rows.front(), (StatusRow{"@EXE_SV_INFO_SERVERNAME", "", "", "Loopback Box"}));

  // Asks the same server again by address alone, without the list or the master, and waits in one
  // call.
  const auto probed = probe_server(game, std::chrono::seconds(2));
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(probed->hostname, "Loopback Box");

  // The server is stopped through its console input, so a clean shutdown is tested too.
  ASSERT_TRUE(server.write_line("quit"));
  EXPECT_TRUE(server.wait_exit(kPatience));
}

}  // namespace
}  // namespace client::serverlist
