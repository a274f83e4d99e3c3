// The four game-playing network stages end to end on the synthetic install: the real server inside this
// process and real UDP clients on 127.0.0.1; and sessions whose datagrams are damaged on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "harness/netclient/lossy_link.h"
#include "harness/netclient/net_stage_client.h"
#include "harness/stages/net/net_play.h"
#include "net/session.h"
#include "server/core/server.h"

#include "harness/stage/testing/live_install.h"
#include "harness/stages/net/net_mantle.h"
#include "harness/stages/net/net_match.h"
#include "harness/stages/net/net_mover.h"
#include "harness/stages/net_play/net_antilag.h"
#include "harness/stages/net_play/net_perks.h"
#include "harness/stages/net_play/script_builtins.h"

namespace harness {
namespace {

using stage_testing::describe;

class NetLive : public stage_testing::LiveInstall {};

// Skipping is an ordinary report, not an error, and it must come before any use of the stage
// directory, which does not exist here.
TEST_F(NetLive, WithoutAnInstallEachStageSkips) {
  const StageCtx none{.stage_dir = "/nonexistent", .install = std::nullopt};
  for (const auto run : {net_mantle::run, net_mover::run, net_match::run, net_antilag::run, net_perks::run}) {
    const auto report = run(none);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->status, Status::Skipped);
    EXPECT_EQ(report->reason, "install not found");
  }
}

TEST_F(NetLive, MoverRidesTheDeckCopy) {
  const auto report = net_mover::run(ctx("mover"));
  // An error result holds no report, so this has to stop the test before the lines below read one.
  // The error text then tells a stage that could not run from one that ran and failed.
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

TEST_F(NetLive, MantleClimbsTheLedge) {
  const auto report = net_mantle::run(ctx("mantle"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

TEST_F(NetLive, AntilagHitsWhereTheShooterSawTheTarget) {
  const auto report = net_antilag::run(ctx("antilag"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

TEST_F(NetLive, PerksOfTheUploadedClassesHold) {
  const auto report = net_perks::run(ctx("perks"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
  // Each name is checked by itself, so a missing metric is reported by name. The at() calls
  // further down would throw instead.
  for (const char* metric : {"class1.frags", "juggernaut.health", "laststand.max_health", "laststand.longest_climb_ms",
                             "laststand.bleed_out_ms", "stopping_power.health", "martyrdom.grenades"}) {
    EXPECT_TRUE(report->metrics.contains(metric)) << metric;
  }
  EXPECT_EQ(report->metrics.at("juggernaut.health"), 70);
  EXPECT_EQ(report->metrics.at("stopping_power.health"), 44);
}

TEST_F(NetLive, ScriptBuiltinsGiveTheirResultsOnALiveLevel) {
  const auto report = script_builtins::run(ctx("builtins"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
  // The exact count also catches checks that silently stopped running, which a failure count of 0
  // would not show.
  EXPECT_EQ(report->metrics.at("checks"), 25);
  EXPECT_EQ(report->metrics.at("failures"), 0);
  EXPECT_EQ(report->metrics.at("listen_debug_draw_skipped"), 1);
}

TEST_F(NetLive, MatchPlaysWithBots) {
  const auto report = net_match::run(ctx("match"));
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->status, Status::Passed) << describe(*report);
}

// Between one client and the server, one impaired link each way: the client's datagrams leave toward the
// server through `up`, the server's toward the client through `down`, each from the proxy's own address, so
// what a link adds comes from the address its receiver knows as its peer's.
struct DamagingProxy {
  // The two links get neighbouring seeds, so their damage differs while each run starts from the
  // same numbers.
  DamagingProxy(net::UdpTransport toward_server, net::UdpTransport toward_client, const net::Address& server,
                std::uint64_t seed)
      : up(std::move(toward_server), {}, seed), down(std::move(toward_client), {}, seed + 1), server(server) {}

  LossyLink up;
  LossyLink down;
  net::Address server;
  // The client's address is learned from its first datagram and is empty until then.
  std::optional<net::Address> client;
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};

  // Forwards what is waiting in both directions without blocking. Each loop stops when its socket
  // is empty or gives an error. The buffer is shared, which works because a datagram is sent on
  // before the next one is received.
  void pump() {
    for (;;) {
      const net::RecvResult got = down.recv(buffer, std::chrono::milliseconds(0));
      if (!got || !*got) break;
      client = (*got)->from;
      up.send(server, std::span<const std::uint8_t>(buffer).first((*got)->size));
    }
    for (;;) {
      const net::RecvResult got = up.recv(buffer, std::chrono::milliseconds(0));
      if (!got || !*got) break;
      // Until the client has spoken there is nobody to forward to, and the datagram is dropped.
      if (client) down.send(*client, std::span<const std::uint8_t>(buffer).first((*got)->size));
    }
  }
};

// Each damaged row of a datagram proxy's findings, in each direction, side by side with an undamaged
// session on one server: a bit flipped in the first 12 bytes of 10 % of the datagrams, junk from the peer's
// address before 10 % of them, a bit flipped past the header of 10 %. Every session keeps most of the
// undamaged one's snapshots and its usercmds keep reaching the server.
TEST_F(NetLive, DamagedOrForgedDatagramsNeverStallASession) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  constexpr auto kSpawnLimit = 90s;
  constexpr auto kRun = 30s;
  constexpr double kKeptShare = 0.8;
  constexpr std::int32_t kMaxCommandLagMs = 1'000;
  struct Row {
    const char* name;
    LinkOdds odds;
    bool toward_client;
  };
  // The undamaged row must stay first: the snapshot counts of the others are measured against
  // index 0.
  const Row rows[] = {
      {"undamaged", {}, true},
      {"first 12 bytes, server to client", {.flip_head = 0.1f}, true},
      {"junk, server to client", {.junk = 0.1f}, true},
      {"past the header, server to client", {.flip_body = 0.1f}, true},
      {"first 12 bytes, client to server", {.flip_head = 0.1f}, false},
      {"junk, client to server", {.junk = 0.1f}, false},
      {"past the header, client to server", {.flip_body = 0.1f}, false},
  };
  const StageCtx context = ctx("damage");
  auto made = stages::make_game_server(*context.install, context.stage_dir);
  ASSERT_TRUE(made) << made.error();
  server::Server& server = **made;
  const auto address = stages::server_address(server);
  ASSERT_TRUE(address);
  constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype war", "set scr_war_timelimit 0",
                                                      "set scr_war_scorelimit 0", "map mp_tiny", "bots 3"};
  // exec_lines returns an error if a line fails, so false means that the set-up worked.
  ASSERT_FALSE(stages::exec_lines(server, kSetUp));

  // The proxies are held by pointer, so growing the vector moves neither their links nor their
  // buffers.
  std::vector<std::unique_ptr<DamagingProxy>> proxies;
  std::vector<NetStageClient> clients;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto up = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
    auto down = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
    ASSERT_TRUE(up && down);
    // Each proxy uses two seeds, hence the step of 2: row 0 takes 1000 and 1001, row 6 takes 1012
    // and 1013, and no two links share one.
    proxies.push_back(std::make_unique<DamagingProxy>(std::move(*up), std::move(*down), *address, 1'000u + 2 * i));
    // The client is given the proxy's address as that of its server, so its traffic passes through
    // the links.
    auto client = NetStageClient::connect(proxies.back()->down.local_addr(), static_cast<std::uint16_t>(i), "");
    ASSERT_TRUE(client);
    clients.push_back(std::move(*client));
  }
  // The server and all clients take turns on this thread. The first pump brings the server's
  // datagrams to the client, and the second carries the client's answers on before the next slice.
  const auto step = [&] {
    server::run_for(server, stages::kGameSlice);
    for (std::size_t i = 0; i < clients.size(); ++i) {
      proxies[i]->pump();
      clients[i].pump();
      proxies[i]->pump();
    }
  };
  // Gives null when the connection is no longer up, which the test reports later as an ended
  // connection.
  const auto session_of = [](const NetStageClient& client) -> const net::ClientSession* {
    const auto* connected = std::get_if<net::connection::Connected>(&client.connection.state);
    return connected ? connected->session.get() : nullptr;
  };
  // Needs at least one received frame. It is called only after each client has had a body.
  const auto slot_of = [](const NetStageClient& client) {
    return client.connection.view.frames.back().frame.player_state.client_num;
  };

  const auto spawn_deadline = Clock::now() + kSpawnLimit;
  while (!std::ranges::all_of(clients, [](const NetStageClient& c) { return c.has_body; })) {
    ASSERT_LT(Clock::now(), spawn_deadline) << "not every client got a body";
    step();
  }
  // The damage starts only when all clients have bodies, so connecting and spawning go over
  // undamaged links. The snapshots taken so far are noted, and only the later ones are compared.
  std::vector<std::uint64_t> snapshots_before;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    LossyLink& damaged = rows[i].toward_client ? proxies[i]->down : proxies[i]->up;
    damaged.odds = rows[i].odds;
    snapshots_before.push_back(session_of(clients[i])->snapshots_taken);
  }

  std::vector<std::int32_t> command_time(clients.size(), 0);
  std::vector<std::uint32_t> stalled_seconds(clients.size(), 0);
  const auto end = Clock::now() + kRun;
  auto next_sample = Clock::now() + 1s;
  while (Clock::now() < end) {
    step();
    if (Clock::now() < next_sample) continue;
    // The next sample is set from the last due time and not from now, so a slow step does not
    // shift the samples that follow.
    next_sample += 1s;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      // This is the command time the server holds for the client. If it equals the last sample, no
      // usercmd of that client ran in between.
      const std::int32_t now = server.level.clients.at(slot_of(clients[i])).ps.command_time;
      if (now == command_time[i]) ++stalled_seconds[i];
      command_time[i] = now;
    }
  }

  std::vector<std::uint64_t> snapshots;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const net::ClientSession* session = session_of(clients[i]);
    ASSERT_TRUE(session) << rows[i].name << ": the connection ended";
    snapshots.push_back(session->snapshots_taken - snapshots_before[i]);
  }
  // Without this bar an undamaged session with hardly any snapshots would make the share below
  // trivial to reach.
  ASSERT_GT(snapshots[0], 100u) << "the undamaged session barely played";
  for (std::size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    RecordProperty(rows[i].name, fmt::format("{} snapshots, {} s without a usercmd run", snapshots[i], stalled_seconds[i]));
    const LossyLink& damaged = rows[i].toward_client ? proxies[i]->down : proxies[i]->up;
    // Shows that the link really damaged datagrams; otherwise the row would pass without testing
    // anything. Row 0 has no odds set and is left out.
    if (i > 0) EXPECT_GT(damaged.flipped + damaged.junk, 20u) << "the row did its damage";
    // With 600 undamaged snapshots, for example, a damaged session needs at least 480.
    EXPECT_GE(static_cast<double>(snapshots[i]), kKeptShare * static_cast<double>(snapshots[0]))
        << snapshots[i] << " snapshots against " << snapshots[0] << " undamaged";
    // One still second is tolerated; a session that really stalls collects more over the 30
    // seconds.
    EXPECT_LE(stalled_seconds[i], 1u) << "seconds in which no usercmd of the client ran";
    const std::int32_t served = server.level.clients.at(slot_of(clients[i])).ps.command_time;
    // Compares the client's own command time with the one the server has run. A gap of a second or
    // more means that the newest commands are not getting through, even if older ones still were.
    EXPECT_LT(clients[i].command_time - served, kMaxCommandLagMs) << "the newest usercmds reach the server";
  }
}

}  // namespace
}  // namespace harness
