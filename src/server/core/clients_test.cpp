#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "net/address.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"

namespace server {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ServerFixture;

// For a client in game the others are told before the slot is emptied, and ElementsAre holds the
// two calls to that order.
TEST(DropClient, InGameConnectingAndEveryReasonsText) {
  ServerFixture f;
  f.start_map();
  // The colour code matters: the broadcast keeps "^1" and closes the name with "^7", while the
  // console line shows plain "Ann".
  f.client_in_game(1, "^1Ann");
  f.network->occupied[1] = "^1Ann";
  // Two entries, so that the check below proves both that client 1's entry goes and that client
  // 2's stays.
  f.server->pending_stats = {{1, 5000}, {2, 5000}};
  f.game->calls.clear();
  drop_client(*f.server, 1, DropReason::LeftGame);
  EXPECT_THAT(f.network->calls, ElementsAre("print_to_others 1 ^1Ann^7 left the game", "empty 1"));
  EXPECT_THAT(f.server->console_output, ElementsAre("1:Ann left the game"));
  EXPECT_THAT(f.game->disconnects, ElementsAre(1));
  EXPECT_THAT(f.game->calls, Contains("run_pending_calls"));
  EXPECT_THAT(f.server->pending_stats, ElementsAre(std::pair<std::uint16_t, std::int32_t>{2, 5000}));

  // Still connecting: the reason's text and the slot, nothing broadcast or printed.
  const std::pair<DropReason, std::string_view> texts[] = {
      {DropReason::Kicked, "Player kicked"},
      {DropReason::TimedOut, "Server timed out your connection"},
      {DropReason::CommandOverflow, "Server command overflow"},
      {DropReason::Inactivity, "You were dropped for inactivity"},
  };
  for (const auto& [reason, text] : texts) {
    f.network->calls.clear();
    f.server->console_output.clear();
    // The pass before has dropped slot 3, so each reason starts by making it a connecting client
    // again.
    f.server->level.clients[3].connection_state = GameClient::kConnecting;
    f.network->occupied[3] = "joiner";
    drop_client(*f.server, 3, reason);
    EXPECT_THAT(f.network->calls, ElementsAre(fmt::format("error 3 {}", text), "empty 3"));
    EXPECT_THAT(f.server->console_output, IsEmpty());
  }
}

// The number given to add_bot is the total wanted, not how many to add: 2 connects two bots, 1
// then drops slot 1, and 2 again fills that slot. The refilled slot gets "bot2", because the name
// counter does not go back when a bot leaves.
TEST(AddBot, NamesCountAcrossDropsAndTheSpreadIsPerSlot) {
  ServerFixture f;
  EXPECT_EQ(add_bot(*f.server, 2), "Server is not running.");
  // Without a map even a count of zero is refused, with the same text.
  EXPECT_EQ(add_bot(*f.server, 0), "Server is not running.");
  f.start_map();
  f.game->calls.clear();
  EXPECT_EQ(add_bot(*f.server, 2), std::nullopt);
  EXPECT_THAT(f.game->connects, ElementsAre("bot bot0 0", "bot bot1 0"));
  const GameClient& first = f.server->level.clients[0];
  EXPECT_EQ(first.connection_state, GameClient::kInGame);
  EXPECT_EQ(first.ps.move_type, 4);
  ASSERT_NE(first.bot, nullptr);
  EXPECT_EQ(first.bot->reaction_time, bot_spread(0).reaction_time);
  EXPECT_THAT(f.game->calls, Contains("notify_entity 0 begin "));
  EXPECT_THAT(f.game->calls, Contains("call_bot_menu 1"));

  EXPECT_EQ(add_bot(*f.server, 1), std::nullopt);
  EXPECT_THAT(f.game->disconnects, ElementsAre(1));
  EXPECT_EQ(add_bot(*f.server, 2), std::nullopt);
  EXPECT_EQ(f.server->level.clients[1].name, "bot2");

  for (std::uint16_t n : {0, 1, 7, 63}) {
    // The spread depends on the slot number alone, so a second call must give the same values.
    const BotState spread = bot_spread(n);
    EXPECT_EQ(spread.reaction_time, bot_spread(n).reaction_time);
    EXPECT_EQ(spread.random_state, bot_spread(n).random_state);
    EXPECT_GE(spread.reaction_time, 250);
    EXPECT_LE(spread.reaction_time, 599);
    EXPECT_GE(spread.aim_error, 1.5f);
    EXPECT_LE(spread.aim_error, 5.5f);
    EXPECT_GE(spread.turn_rate, 420.0f);
    EXPECT_LE(spread.turn_rate, 780.0f);
    EXPECT_EQ(spread.next_enemy_scan, n * 7);
    EXPECT_EQ(spread.slot, n);
    // The rest starts as every bot does.
    EXPECT_EQ(spread.enemy_last_seen, -1073741824);
    EXPECT_EQ(spread.next_throw, 5000);
    EXPECT_EQ(spread.spawn_time, -1);
    EXPECT_EQ(spread.press_mode, BotState::kPressNone);
    EXPECT_EQ(spread.path_follow.reach_radius, 20.0f);
    EXPECT_EQ(spread.path_follow.stall_limit, 45u);
    EXPECT_FALSE(spread.known_use_triggers.has_value());
  }
  // Slot 0 worked through by hand: the seed, two xorshift steps (the random state), then one more.
  std::uint32_t s = 0x85EBCA6Bu ^ 0x9E3779B9u;
  for (int i = 0; i < 2; ++i) s ^= s << 13, s ^= s >> 17, s ^= s << 5;
  const BotState zero = bot_spread(0);
  EXPECT_EQ(zero.random_state, s);
  // The low 16 bits become a fraction from 0 up to, but not including, 1.
  const float o = static_cast<float>(s & 0xFFFF) / 65536.0f;
  // Aim error and turn rate come from the same fraction in opposite directions: at 0.25 the error
  // is 4.5 and the rate 510, so a bot that turns faster also aims closer.
  EXPECT_FLOAT_EQ(zero.aim_error, 1.5f + 4.0f * (1.0f - o));
  EXPECT_FLOAT_EQ(zero.turn_rate, 420.0f + 360.0f * o);
  std::uint32_t y = s;
  y ^= y << 13, y ^= y >> 17, y ^= y << 5;
  // The cast cuts off the fraction, so the largest draw, 65535, adds 349 and gives the upper bound
  // of 599 checked above.
  EXPECT_EQ(zero.reaction_time, 250 + static_cast<std::int32_t>(350.0 * (y & 0xFFFF) / 65536.0));
  EXPECT_FALSE(bot_spread(0).reaction_time == bot_spread(1).reaction_time && bot_spread(0).aim_error == bot_spread(1).aim_error);
}

// Of the five bots, slot 4 is already leaving, so four count and one has to go for three to
// remain: the highest slot, 9. Once nothing is pending and 9 is back, five count and two go,
// reported as 8 before 9.
TEST(AddBot, FewerWantedDropsTheLastBots) {
  ServerFixture f;
  f.start_map();
  for (std::uint16_t n : {2, 4, 6, 8, 9}) f.bot_in_game(n);
  f.server->level.pending_disconnects.push_back(4);  // leaving already: not counted
  EXPECT_EQ(add_bot(*f.server, 3), std::nullopt);
  EXPECT_THAT(f.game->disconnects, ElementsAre(9));
  f.server->level.pending_disconnects.clear();
  f.game->disconnects.clear();
  f.bot_in_game(9);
  EXPECT_EQ(add_bot(*f.server, 3), std::nullopt);
  EXPECT_THAT(f.game->disconnects, ElementsAre(8, 9));
}

// With one free slot the second connection fails and a third is not tried. A full server is no
// error to the caller, hence the empty result, and the refused bot does not use up its name:
// bot_names stays at 1.
TEST(AddBot, AFullServerStopsWithAWarning) {
  ServerFixture f;
  f.start_map();
  f.game->free_slots = 1;
  // Opened before add_bot so that the warning falls inside the capture.
  logging::CaptureScope scope;
  EXPECT_EQ(add_bot(*f.server, 3), std::nullopt);
  const auto events = scope.finish();
  EXPECT_THAT(f.game->connects, ElementsAre("bot bot0 0", "bot bot1 0"));
  EXPECT_EQ(f.server->bot_names, 1u);
  EXPECT_THAT(f.console(), Contains("bots: no free client slot"));
  EXPECT_TRUE(std::ranges::any_of(events, [](const auto& e) { return e.message == "no free client slot for a bot"; }));
}

// The bot has no network record, so its listing ends after the "bot" line. Ann's record adds the
// address, shown without brackets or port, and the qport.
TEST(PrintUserInfo, WithAndWithoutANetworkRecord) {
  ServerFixture f;
  f.start_map();
  f.bot_in_game(0);
  f.client_in_game(1, "Ann");
  f.network->occupied[1] = "Ann";
  f.network->records[1] = ClientNetRecord{.address = net::parse_address("[::1]:28960"), .qport = 7, .ms_since_last_packet = 0, .average_ping = std::nullopt};
  print_user_info(*f.server, 0);
  print_user_info(*f.server, 1);
  EXPECT_THAT(f.server->console_output,
              ElementsAre("userinfo", "--------", "name   bot0", "client 0", "bot    true", "userinfo", "--------",
                          "name   Ann", "client 1", "bot    false", "ip     ::1", "qport  7"));
}

}  // namespace
}  // namespace server
