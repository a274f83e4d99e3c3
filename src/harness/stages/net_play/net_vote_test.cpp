/*
 * Feeds hand-made chat lines, vote strings, client records, status data and logs to the helpers
 * that judge the stage, without starting a server or opening a socket. Failure texts are compared
 * whole, so new wording in a helper has to be repeated here.
 */
#include "harness/stages/net_play/net_vote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/client.h"

namespace harness::net_vote {
namespace {

TEST(NetVote, PublicLineMustComeFromTheSpeakerWithoutTeamFlag) {
  struct Case {
    const char* label;
    std::vector<ChatLine> lines;
    std::optional<std::string> expected;
  };
  // Every row is judged for sender 3 and the text "hello there". In the marker row, `\x15` ends at
  // the `h` because that is no hex digit; a text starting with a letter from a to f would be taken
  // into the escape.
  const std::vector<Case> cases = {
      {"plain", {{.client = 3, .flag = 0, .text = "hello there"}}, std::nullopt},
      {"behind markers", {{.client = 3, .flag = 0, .text = "\x15\x15hello there"}}, std::nullopt},
      {"as a team line",
       {{.client = 3, .flag = 1, .text = "hello there"}},
       "the line arrived as ChatLine { client: 3, flag: 1, text: \"hello there\" }"},
      {"from another client",
       {{.client = 4, .flag = 0, .text = "hello there"}},
       "the line arrived as ChatLine { client: 4, flag: 0, text: \"hello there\" }"},
      // The first matching line decides, even when a right one follows.
      {"first wins",
       {{.client = 4, .flag = 0, .text = "hello there"}, {.client = 3, .flag = 0, .text = "hello there"}},
       "the line arrived as ChatLine { client: 4, flag: 0, text: \"hello there\" }"},
      {"never heard", {{.client = 3, .flag = 0, .text = "hello"}}, "the line arrived as None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(check_public_line(c.lines, 3, "hello there"), c.expected);
  }
}

// Covers all four combinations of the two flags: the agreeing pairs pass, and each disagreeing
// pair has its own wording.
TEST(NetVote, TeamLineReachesOnlyTheTeammate) {
  EXPECT_EQ(check_team_line(true, true), std::nullopt);
  EXPECT_EQ(check_team_line(false, false), std::nullopt);
  EXPECT_EQ(check_team_line(true, false), "a team line must reach the teammate true: heard false");
  EXPECT_EQ(check_team_line(false, true), "a team line must not reach the teammate false: heard true");
}

TEST(NetVote, UnknownVerbNeedsTheVerbInTheAnswer) {
  EXPECT_FALSE(check_unknown_verb(std::vector<std::string>{"GAME_UNKNOWNCLIENTCOMMAND"}));
  // The verb and the message are both present but on separate lines, which must not count as an
  // answer.
  EXPECT_FALSE(check_unknown_verb(std::vector<std::string>{"frobnicate", "GAME_UNKNOWNCLIENTCOMMAND now"}));
  EXPECT_TRUE(check_unknown_verb(std::vector<std::string>{"GAME_UNKNOWNCLIENTCOMMAND frobnicate"}));
}

TEST(NetVote, KickVoteShowsTimeTextAndCounts) {
  EXPECT_EQ(check_kick_vote({"12000", "Kick player 2", "1", "0"}), std::nullopt);
  EXPECT_EQ(check_kick_vote({"12000", "Map mp_yard", "1", "0"}), "the vote showed 12000 Map mp_yard 1 0");
  EXPECT_EQ(check_kick_vote({"12000", "Kick x", "0", "0"}), "the vote showed 12000 Kick x 0 0");
  // The empty time still takes its place in the text, which is why two blanks stand before "Kick".
  EXPECT_EQ(check_kick_vote({"", "Kick x", "1", "0"}), "the vote showed  Kick x 1 0");
}

TEST(NetVote, BotTargetIsTheFirstActiveBot) {
  std::vector<server::GameClient> clients;
  clients.push_back(server::client::new_record(0, false, "human0"));
  clients.push_back(server::client::new_record(1, true, "bot0"));
  clients.push_back(server::client::new_record(2, true, "bot1"));
  for (auto& c : clients) c.connection_state = server::GameClient::kInGame;
  // Leaves slot 0 a person and slot 1 a bot that is not in game, so the search has to pass over
  // both and answer 2.
  clients[1].connection_state = server::GameClient::kFree;
  EXPECT_EQ(first_active_bot(clients), 2);
  clients[2].team = server::GameClient::kTeamSpectator;
  EXPECT_FALSE(bot_on_a_team(clients));
  clients[2].team = server::GameClient::kTeamAllies;
  EXPECT_TRUE(bot_on_a_team(clients));
  // Only the person and the freed bot remain, so neither helper may find a bot.
  clients.pop_back();
  EXPECT_EQ(first_active_bot(clients), std::nullopt);
  EXPECT_FALSE(bot_on_a_team(clients));
}

TEST(NetVote, StatusMatchesExactNamesAndPairs) {
  const std::vector<net::StatusPlayer> players = {{.score = 0, .ping = 0, .name = "^1Zed  Zed"},
                                                  {.score = 0, .ping = 0, .name = "Zed Zed"}};
  // The wanted name has two blanks and no colour code. The first player differs by the code and
  // the second by a blank, so neither matches.
  EXPECT_FALSE(lists_player(players, kRenamed));
  EXPECT_TRUE(lists_player(players, "Zed Zed"));
  const net::InfoList info = {{"mapname", "mp_yard"}, {"challenge", "77"}};
  EXPECT_TRUE(status_has(info, "challenge", "77"));
  // "7" is the beginning of "77", so a comparison by prefix would wrongly pass here.
  EXPECT_FALSE(status_has(info, "challenge", "7"));
  EXPECT_FALSE(status_has(info, "MAPNAME", "mp_yard"));
}

TEST(NetVote, GameLogNamesTheFirstMissingMarkerWithTheLog) {
  const std::string whole = "0:00 InitGame: \\g_gametype\\war\n0:01 J;1;0;human0\n0:02 say;1;0;human0;hi\n"
                            "0:03 sayteam;1;0;human0;team one\n0:09 ShutdownGame:\n";
  EXPECT_EQ(check_game_log(whole), std::nullopt);
  // Keeps the other four markers, so the join marker is the only one that can be reported.
  const std::string no_join = "0:00 InitGame: x\n0:02 say;a\n0:03 sayteam;b\n0:09 ShutdownGame:\n";
  EXPECT_EQ(check_game_log(no_join), "games_mp.log has no J; line:\n" + no_join);
  // "InitGame:" without its blank is not the marker.
  EXPECT_EQ(check_game_log("InitGame:\n"), std::string("games_mp.log has no InitGame:  line:\nInitGame:\n"));
  // An empty log fails on the first marker. The two blanks come from the end of the marker and
  // from the message format.
  EXPECT_EQ(check_game_log(""), std::string("games_mp.log has no InitGame:  line:\n"));
}

}  // namespace
}  // namespace harness::net_vote
