/*
 * Checks the two section builders directly, without a whole netplay around them. The tests put a
 * connection into a state by assigning its variant, fill a game state by hand where one is needed,
 * and compare the result with literal JSON or single members. Score rows and client info are
 * written separately, because the scoreboard has to join them by client number.
 */
#include "client/netplay/control/sections.h"

#include <memory>

#include <gtest/gtest.h>

#include "net/ui_text.h"

namespace netplay::control {
namespace {

using devctrl::Json;

// One connection is taken through its states in turn; each assignment replaces the state before
// it.
TEST(NetSection, FollowsTheLinkState) {
  net::ServerConnection connection;
  const NetplayCounters counters{.spawned = false, .levels = 2, .death_view_frames = 3, .death_view_range_max = 0.5f,
                                 .kill_cam_frames = 4, .dof_frames = 5};
  // A new connection is neither connected, refused nor dropped, so all that depends on the link is
  // null while the counters still come through. 0.5 has an exact float value, so the comparison
  // needs no tolerance.
  EXPECT_EQ(net_section(connection, nullptr, counters),
            Json::parse(R"({"connected":false,"spawned":false,"levels":2,"refused":null,"dropped":null,
                            "packets_in":null,"bytes_in":null,"bytes_out":null,"motd":null,
                            "view":{"death_view_frames":3,"death_view_range_max":0.5,"kill_cam_frames":4,"dof_frames":5}})"));
  EXPECT_TRUE(scoreboard_section(connection, nullptr).is_null());

  connection.state = net::connection::Refused{"server is full"};
  EXPECT_EQ(net_section(connection, nullptr, counters)["refused"], "server is full");
  connection.state = net::connection::Disconnected{"kicked"};
  EXPECT_EQ(net_section(connection, nullptr, counters)["dropped"], "kicked");

  net::ui::GameState game_state = net::ui::new_game_state();
  game_state.config_strings[kMotdConfigString] = "welcome";
  connection.state = net::connection::PlayingDemo{};
  // The demo has a motd but no traffic totals: the first asks for a game state, the others for a
  // live session.
  const Json demo = net_section(connection, &game_state, counters);
  EXPECT_EQ(demo["connected"], true);
  EXPECT_TRUE(demo["bytes_in"].is_null());
  EXPECT_EQ(demo["motd"], "welcome");

  // The totals are set before the move, since `session` is empty once the connection owns it.
  auto session = std::make_unique<net::ClientSession>();
  session->received_messages = 7;
  session->received_bytes = 900;
  session->sent_bytes = 300;
  connection.state = net::connection::Connected{std::move(session)};
  const Json live = net_section(connection, &game_state, counters);
  EXPECT_EQ(live["packets_in"], 7);
  EXPECT_EQ(live["bytes_in"], 900);
  EXPECT_EQ(live["bytes_out"], 300);
}

TEST(ScoreboardSection, RowsTakeNamesAndCountsFromClientInfo) {
  net::ServerConnection connection;
  connection.state = net::connection::PlayingDemo{};
  net::ui::GameState game_state = net::ui::new_game_state();
  // Slot base + 3 belongs to client 3, the number its score row uses below.
  game_state.config_strings[net::ui::kClientInfoBase + 3] =
      net::ui::write_client_info({.name = "Sam", .score = 40, .kills = 4, .deaths = 1, .team = 2});
  game_state.config_strings[net::ui::kAxisScore] = "12";
  // Text that is no number reads as a score of 0.
  game_state.config_strings[net::ui::kAlliesScore] = "x";
  // Client 9 has no info written, so its ping of 999 stays while its name is empty and its counts
  // are 0.
  game_state.scores = {{.client = 3, .ping = 50}, {.client = 9, .ping = 999}};
  game_state.score_header.limit = 100;
  EXPECT_EQ(scoreboard_section(connection, &game_state),
            Json::parse(R"({"rows":[{"client":3,"ping":50,"name":"Sam","team":2,"score":40,"kills":4,"deaths":1},
                                    {"client":9,"ping":999,"name":"","team":0,"score":0,"kills":0,"deaths":0}],
                            "axis":12,"allies":0,"limit":100})"));
}

}  // namespace
}  // namespace netplay::control
