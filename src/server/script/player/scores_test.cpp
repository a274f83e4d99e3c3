// Ranks, stats, perks, the score commands, the obituary and the one scoreboard order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/script/player/player.h"
#include "server/script/testing/player_fixture.h"

namespace server::script {
namespace {

using net::ui::command::ClientScore;
using net::ui::command::Obituary;
using net::ui::command::Stat;
using server::testing::ToClient;
using server::testing::ToEveryone;
using ::testing::ElementsAre;
using testing::integer;
using testing::PlayerFixture;
using testing::str;

// Calls the player methods and the obituary function directly through the fixture, without a
// script, and checks the client record and the queue of outgoing commands. Methods run on client 0
// unless a test passes another number. Refused calls are mixed in with accepted ones, so the
// checks that follow show that a failure neither stored nor sent anything. Tests that look at the
// queue more than once clear it in between, since commands stay there until then.
TEST(PlayerScores, RankAndPrestigeAreBytesAndAFailureStoresNothing) {
  PlayerFixture f;
  f.place(0);
  EXPECT_EQ(f.method(player::setrank, {integer(255)}), "ok");
  EXPECT_EQ(f.client().rank, 255);
  EXPECT_EQ(f.method(player::setrank, {integer(256)}), "'256' is an illegal rank value.  Must be less than 256.\n");
  EXPECT_EQ(f.method(player::setrank, {integer(-1)}), "'-1' is an illegal rank value.  Must be less than 256.\n");
  EXPECT_EQ(f.method(player::setrank, {integer(3), integer(300)}),
            "'300' is an illegal prestige value.  Must be less than 256.\n");
  EXPECT_EQ(f.client().rank, 255);
  EXPECT_EQ(f.method(player::setrank, {integer(3), integer(7)}), "ok");
  EXPECT_EQ(f.method(player::setrank, {integer(4)}), "ok");
  EXPECT_EQ(f.client().rank, 4);
  EXPECT_EQ(f.client().prestige, 7);
  EXPECT_EQ(f.method(player::setrank, {str("4")}), "type string is not an int");
}

TEST(PlayerScores, OneStatCommandPerChangeAndABoundedTable) {
  PlayerFixture f;
  f.place(0);
  // An index that was never set reads as 0.
  EXPECT_EQ(f.call(player::getstat, {integer(5)})->as_int(), 0);
  EXPECT_EQ(f.method(player::setstat, {integer(5), integer(10)}), "ok");
  // The same value again: accepted, but it must not queue a second command.
  EXPECT_EQ(f.method(player::setstat, {integer(5), integer(10)}), "ok");
  EXPECT_EQ(f.method(player::setstat, {integer(5), integer(11)}), "ok");
  // The highest valid index, with the value an unset stat already reads as. It is still stored and
  // sent, because the entry is new.
  EXPECT_EQ(f.method(player::setstat, {integer(3999), integer(0)}), "ok");
  EXPECT_EQ(f.call(player::getstat, {integer(5)})->as_int(), 11);
  // Four accepted writes, three commands: the repeated 10 is the one left out.
  EXPECT_THAT(f.queued().of<Stat>(ToClient{0}), ElementsAre(Stat{5, 10}, Stat{5, 11}, Stat{3999, 0}));
  EXPECT_EQ(f.method(player::setstat, {integer(4000), integer(1)}), "setstat: stat index 4000 out of range (0 - 3999)");
  EXPECT_EQ(f.method(player::setstat, {integer(-1), integer(1)}), "setstat: stat index -1 out of range (0 - 3999)");
  // The index is fine and the value is missing. Parameters are counted from 1 in the message, so
  // argument 1 is "parameter 2".
  EXPECT_EQ(f.method(player::setstat, {integer(6)}), "parameter 2 does not exist");
  // The entries are 5 and 3999. Neither the refused writes nor the reads added one.
  EXPECT_EQ(f.client().stats.size(), 2u);
}

TEST(PlayerScores, PerksByNameIgnoringCase) {
  PlayerFixture f;
  f.place(0);
  // Written in capitals here and in small letters below; both must find the same bit.
  EXPECT_EQ(f.method(player::setperk, {str("SPECIALTY_ROF")}), "ok");
  EXPECT_EQ(f.client().ps.perks, 1u << 3);
  EXPECT_EQ(f.call(player::hasperk, {str("specialty_rof")})->as_int(), 1);
  EXPECT_EQ(f.method(player::setperk, {str("specialty_specialgrenade")}), "ok");
  EXPECT_EQ(f.method(player::unsetperk, {str("specialty_rof")}), "ok");
  // Bit 3 was cleared and bit 19 survived, so removing one perk leaves the others alone.
  EXPECT_EQ(f.client().ps.perks, 1u << 19);
  // The error repeats the name as the script wrote it.
  EXPECT_EQ(f.method(player::setperk, {str("specialty_flight")}), "Unknown perk: specialty_flight\n");
  EXPECT_EQ(f.method(player::clearperks, {}), "ok");
  EXPECT_EQ(f.client().ps.perks, 0u);
}

TEST(PlayerScores, RowsSortPlayersBeforeSpectatorsThenByScoreDeathsAndNumber) {
  // Each row settles one rule. Client 9 has the best score, 50, but is a spectator and goes last.
  // The others tie at 5, so client 7 leads with one death, and clients 1 and 3, equal there too,
  // are ordered by number. The input order differs from the result, so a sort that did nothing
  // would fail.
  std::vector<ScoreRow> rows = {
      {.client = 9, .score = 50, .team = GameClient::kTeamSpectator},
      {.client = 3, .score = 5, .deaths = 2, .team = GameClient::kTeamAxis},
      {.client = 7, .score = 5, .deaths = 1, .team = GameClient::kTeamAllies},
      {.client = 1, .score = 5, .deaths = 2, .team = GameClient::kTeamNone},
  };
  netsv::sort_score_rows(rows);
  std::vector<std::uint16_t> order;
  for (const ScoreRow& row : rows) order.push_back(row.client);
  EXPECT_THAT(order, ElementsAre(7, 1, 3, 9));
}

TEST(PlayerScores, ScoreCommandsGoToTheCallingClient) {
  PlayerFixture f;
  f.place(0);
  f.client(0).score = 4;
  f.server().level.team_scores[GameClient::kTeamAllies] = -3;
  f.server().level.team_scores[GameClient::kTeamAxis] = 12;
  EXPECT_EQ(f.method(player::updatedmscores, {}), "ok");
  // With one player there is no other row, so just the caller's own score is queued.
  EXPECT_THAT(f.queued().of<ClientScore>(ToClient{0}), ElementsAre(ClientScore{0, 4}));
  f.place(2);
  f.place(5);
  f.client(2).score = 9;
  f.client(5).score = 20;
  // Drops the commands of the first call, so that the next checks see just their own.
  f.server().ui.command_queue.clear();
  EXPECT_EQ(f.method(player::updatedmscores, {}, 5), "ok");
  // The caller's score comes first, followed by the best of the others: client 2 with 9, not
  // client 0 with 4.
  EXPECT_THAT(f.queued().of<ClientScore>(ToClient{5}), ElementsAre(ClientScore{5, 20}, ClientScore{2, 9}));
  f.server().ui.command_queue.clear();
  EXPECT_EQ(f.method(player::updatescores, {}, 2), "ok");
  // Allies come before axis, and a negative score is sent with its sign.
  EXPECT_THAT(f.queued().texts(ToClient{2}), ElementsAre("cs \"4\" \"-3\"", "cs \"5\" \"12\""));
  EXPECT_EQ(f.method(player::showscoreboard, {}, 2), "ok");
  // The call leaves a request with the client's number; this test does not look for a command from
  // it.
  EXPECT_THAT(f.server().ui.score_requests, ElementsAre(2));
}

TEST(PlayerScores, ObituaryNamesTheTablesWeaponAndChecksTheMeansOfDeath) {
  PlayerFixture f;
  // The weapon's name has capitals that the calls below leave out, which shows whose spelling is
  // sent.
  game::testing::use_weapons(f.run.fixture, {testkit::rifle("Rifle_MP")});
  f.place(0);
  f.place(1);
  // An entity that is in use but no player, for the attacker case below.
  const std::uint16_t crate = game::testing::place_entity(f.run.fixture, {});
  // An undefined attacker is accepted and gives an obituary without a killer.
  EXPECT_EQ(f.function(player::obituary, {f.entity(1), gsc::Value(), str("rifle_mp"), str("MOD_HEAD_SHOT")}), "ok");
  EXPECT_EQ(f.function(player::obituary, {f.entity(1), f.entity(0), str("bazooka"), str("MOD_RIFLE_BULLET")}), "ok");
  // An attacker that is no player is no killer.
  EXPECT_EQ(f.function(player::obituary, {f.entity(0), f.entity(crate), str(""), str("MOD_FALLING")}), "ok");
  // 1023 stands in the killer's place when the attacker is undefined or the crate. "bazooka" and
  // the empty name are not in the table and both become "none", and just the first command carries
  // the head shot mark.
  EXPECT_THAT(f.queued().of<Obituary>(ToEveryone{}),
              ElementsAre(Obituary{1023, 1, "Rifle_MP", "MOD_HEAD_SHOT", true},
                          Obituary{0, 1, "none", "MOD_RIFLE_BULLET", false},
                          Obituary{1023, 0, "none", "MOD_FALLING", false}));
  // Emptied so that the final size check covers the refused calls alone.
  f.server().ui.command_queue.clear();
  EXPECT_EQ(f.function(player::obituary, {f.entity(1), gsc::Value(), str("rifle_mp"), str("MOD_LASER")}),
            "Unknown means of death \"MOD_LASER\"\n");
  // No arguments at all gives the same message as a victim that is an int.
  EXPECT_EQ(f.function(player::obituary, {}), "not an entity");
  EXPECT_EQ(f.function(player::obituary, {integer(1)}), "not an entity");
  // A valid victim does not help once a later argument is refused: the weapon must be a string.
  EXPECT_EQ(f.function(player::obituary, {f.entity(1), gsc::Value(), integer(3), str("MOD_FALLING")}),
            "type int is not a string");
  // None of the four refused calls got as far as queuing a command.
  EXPECT_EQ(f.queued().size(), 0u);
}

}  // namespace
}  // namespace server::script
