// A stage client end to end: the dedicated server's own rules and network state over the in-process
// network, on the synthetic install's mp_tiny; the client answers the game's menus and gets a body.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "harness/localnet/localnet.h"
#include "harness/netclient/net_stage_client.h"
#include "net/connection.h"
#include "net/menu_answers.h"
#include "platform/clock.h"
#include "server/core/client.h"
#include "server/core/server.h"
#include "server/game/play/client_rules.h"
#include "server/main/program_seams.h"
#include "server/net/network.h"
#include "testkit/install/main_job.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

TEST(NetStageJoin, AClientJoinsMpTinyAnswersItsMenusAndGetsABody) {
  testkit::TempDir dir;
  testkit::synthetic_install(dir / "install");
  const auto network = LocalNetwork::create();
  // Loopback addresses, as the driver's stages use: the server holds no flood limit against them, so the
  // class answer that follows the team answer within the same second is taken.
  const net::Address server_address = net::Address::v4({127, 0, 0, 1}, 28960);
  const std::vector<std::string> words = {"+map", std::string(testkit::kTinyMap)};
  server::ServerConfig config = server::main::server_config(dir / "install", words);
  config.bind_network = false;
  config.dedicated = false;
  config.data_folder = dir.path();
  auto made = server::construct(std::move(config));
  ASSERT_TRUE(made.has_value()) << made.error();
  server::Server& server = **made;
  server.network = server::network_factory([] { return std::make_unique<server::play::PlayClientRules>(); })(
      server, register_address(network, server_address));
  server::run_command_buffer(server);
  ASSERT_TRUE(server.vm.has_value()) << "the map did not start";

  platform::ManualClock clock;
  NetStageClient client{.connection = net::client::connect_to(
                            server_address, register_address(network, net::Address::v4({127, 0, 0, 1}, 40000)),
                            clock, 11, "stage", "")};
  std::vector<std::int32_t> times;
  bool body_before_class = false;
  for (int frame = 0; frame < 400 && !(client.has_body && times.size() > 20); ++frame) {
    const std::int32_t before = client.command_time;
    const std::uint64_t answers_before = client.menu_answers;
    client.pump();
    if (client.command_time != before) times.push_back(client.command_time);
    body_before_class = body_before_class || (client.has_body && answers_before == 0);
    server.network->handle_packet(server, 0ns);
    server.level_time += server.frame_length;
    server::server_frame(server);
    clock.advance(std::chrono::milliseconds(server.frame_length));
  }
  EXPECT_TRUE(std::holds_alternative<net::connection::Connected>(client.connection.state));
  EXPECT_TRUE(client.has_body) << "the menus were not answered or the answers did not spawn the player";
  EXPECT_EQ(client.menu_answers, 1u) << "one class answer";
  EXPECT_FALSE(body_before_class) << "a spectator has no body";
  EXPECT_EQ(client.body_number, 0) << "the first slot";
  ASSERT_GT(times.size(), 20u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);

  // The in-game menu's Choose Class: the game closes the client's own menus before it opens the class menu,
  // which a client holds back while a menu of its own is open.
  ASSERT_TRUE(net::client::send_command(client.connection, net::ui::menu_response("class", "changeclass")));
  std::vector<std::string> menus;
  for (int frame = 0; frame < 40 && menus.size() < 3; ++frame) {
    net::client::pump_connection(client.connection, std::chrono::milliseconds(0));
    if (auto* connected = std::get_if<net::connection::Connected>(&client.connection.state)) {
      for (const net::ui::UiEvent& event : connected->session->game_state.events) {
        if (std::holds_alternative<net::ui::event::CloseMenu>(event)) menus.emplace_back("close");
        if (std::holds_alternative<net::ui::event::CloseIngameMenu>(event)) menus.emplace_back("close in-game");
        if (const auto* open = std::get_if<net::ui::event::OpenMenu>(&event)) menus.push_back("open " + open->name);
      }
    }
    client.pump();
    server.network->handle_packet(server, 0ns);
    server.level_time += server.frame_length;
    server::server_frame(server);
    clock.advance(std::chrono::milliseconds(server.frame_length));
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"close", "close in-game", "open changeclass"}));

  // Leaving: the three packets of "disconnect" free the slot in the server's next pass, with no time-out.
  ASSERT_NE(server.level.clients[0].connection_state, server::GameClient::kFree);
  net::client::close_connection(client.connection);
  EXPECT_TRUE(std::holds_alternative<net::connection::Disconnected>(client.connection.state));
  server.network->handle_packet(server, 0ns);
  server.level_time += server.frame_length;
  server::server_frame(server);
  EXPECT_EQ(server.level.clients[0].connection_state, server::GameClient::kFree);
  client.pump();
  EXPECT_TRUE(std::holds_alternative<net::connection::Disconnected>(client.connection.state)) << "it stays closed";
}

}  // namespace
}  // namespace harness
