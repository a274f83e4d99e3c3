/*
 * Exercises call_vote, cast_vote and check against a server built by VoteFixture, with four
 * players in game by default. A test reads the outcome from three places: the prints queued for a
 * client or for everyone, the config strings, and level.votes. The tests move level_time by hand,
 * so the end of a vote and the delay after it are hit exactly. take_prints removes what it
 * returns, so earlier messages have to be drained before a test looks for new ones.
 */
#include "server/game/vote/vote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "server/core/cvar.h"
#include "server/core/testing/server_fixture.h"
#include "server/core/ui.h"
#include "testkit/content/registry_filler.h"

namespace server::vote {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct VoteFixture {
  explicit VoteFixture(bool server_run = true, int players = 4) {
    f.start_map("mp_ruins");
    Server& s = *f.server;
    s.level.known_maps = {"mp_ruins", "mp_dock"};
    cvar::set(s.cvars, "g_oldVoting", server_run ? "1" : "0");
    cvar::set(s.cvars, "g_gametype", "war");
    cvar::set(s.cvars, "mapname", "mp_ruins");
    // _hidden is put in the registry as well, so its refusal comes from the underscore and not
    // from a missing script.
    testkit::RegistryFiller(registry, content::zone_tag::kCommon).gametype("war").gametype("dm").gametype("_hidden");
    f.content->registry = &registry;
    for (int i = 0; i < players; ++i) f.client_in_game(static_cast<std::uint16_t>(i), fmt::format("p{}", i)).team = 1;
  }
  Server& server() { return *f.server; }

  // Print texts queued for the client (its own) or for everyone (client none), oldest first; the queue
  // is emptied.
  std::vector<std::string> take_prints(std::optional<std::uint16_t> client) {
    std::vector<std::string> texts;
    // The predicate copies a matching text as it marks the entry for removal. Commands that are
    // not prints, and prints for others, stay queued, so one test can drain several audiences in
    // turn.
    std::erase_if(server().ui.command_queue, [&](const QueuedCommand& queued) {
      const auto* print = std::get_if<net::ui::command::Print>(&queued.command);
      if (!print) return false;
      // A message to everyone does not count as a client's own, so take_prints(0) leaves out the
      // announcement of a vote.
      const bool mine = client ? queued.audience == kToClient && queued.client == *client : queued.audience == kToEveryone;
      if (mine) texts.push_back(print->text);
      return mine;
    });
    return texts;
  }
  std::string cs(std::uint16_t index) { return std::string(netsv::config_string(server(), index)); }

  std::optional<std::array<std::string, 3>> call(std::uint16_t client, std::vector<std::string> args) {
    return call_vote(server(), client, args);
  }

  // Declared before f, so it is destroyed after f, whose content keeps a pointer to this registry.
  content::ContentRegistry registry;
  testing::ServerFixture f;
};

TEST(Votes, FourVotersPassAtTheThirdYesAndFailAtTheSecondNo) {
  struct Case {
    std::vector<std::string_view> choices;  // of clients 1, 2, 3 in turn
    std::string_view decided_at_check;      // what each check after a vote says: '-' running, 'P', 'F'
  };
  // The caller's yes counts from the start, and with 4 voters a pass needs yes above 2 and a
  // failure needs no to reach 2. For no, yes, yes the tallies run 1 to 1, 2 to 1 and 3 to 1, so
  // the last cast passes the vote.
  const Case cases[] = {
      {{"yes", "yes"}, "-P"},
      {{"no", "no"}, "-F"},
      {{"no", "yes", "yes"}, "--P"},
      {{"y", "n", "1"}, "--P"},
  };
  for (const Case& c : cases) {
    VoteFixture v;
    ASSERT_FALSE(v.call(0, {"map_restart"}));
    // Drops the announcement, which the first round would otherwise read as F, since any text but
    // the pass message does.
    v.take_prints(std::nullopt);
    std::string decided;
    for (std::size_t i = 0; i < c.choices.size(); ++i) {
      EXPECT_FALSE(cast_vote(v.server(), static_cast<std::uint16_t>(i + 1), c.choices[i]));
      // Empty even at the deciding check, because passed commands wait for their delay.
      EXPECT_THAT(check(v.server()), IsEmpty());
      const auto all = v.take_prints(std::nullopt);
      decided += all.empty() ? '-' : all == std::vector<std::string>{"Vote passed."} ? 'P' : 'F';
    }
    EXPECT_EQ(decided, c.decided_at_check);
  }
}

TEST(Votes, AtTheEndAbstainersCountByTheirWeight) {
  struct Case {
    int players;
    int extra_yes;  // besides the caller
    int no;
    std::string_view weight;
    bool passes;
  };
  // The tallies stay under the early thresholds, so each vote lasts until its end. In the last row
  // 5 voters with 2 yes and 1 no leave 2 abstaining: int(2.5) is 2, and 2 + 1 is not below 2.
  const Case cases[] = {
      {2, 0, 0, "0.5", false},  // x = 1: 1 + 0 is not below 1
      {2, 0, 0, "0", true},     // x = 0
      {4, 1, 0, "0.2", true},   // x = int(0.4 + 0.5) = 0
      {4, 1, 0, "0.25", true},  // x = int(1.0) = 1, below 2
      {4, 1, 0, "1", false},    // x = int(2.5) = 2, not below 2
      {5, 1, 1, "1", false},    // x = 2, 2 + 1 >= 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.weight) + " players " + std::to_string(c.players));
    VoteFixture v(true, c.players);
    cvar::set(v.server().cvars, "g_voteAbstainWeight", c.weight);
    ASSERT_FALSE(v.call(0, {"map_rotate"}));
    std::uint16_t next = 1;
    for (int i = 0; i < c.extra_yes; ++i) cast_vote(v.server(), next++, "yes");
    for (int i = 0; i < c.no; ++i) cast_vote(v.server(), next++, "no");
    check(v.server());
    ASSERT_TRUE(v.server().level.votes.current) << "decided before the end";
    v.take_prints(std::nullopt);
    // Reaching the end time exactly is enough, as check keeps a vote open only while the time is
    // below it.
    v.server().level.level_time += kVoteDurationMs;
    check(v.server());
    EXPECT_THAT(v.take_prints(std::nullopt), ElementsAre(c.passes ? "Vote passed." : "Vote failed."));
    EXPECT_FALSE(v.server().level.votes.current);
  }
}

TEST(Votes, KindsBuildTheirCommandsAndStrings) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> commands;  // empty: refused with `text`
    std::string text;                   // the vote string, or the caller's message
  };
  // Commands carry the caller's spelling of maps and gametypes, but a client number as parsed: +3
  // becomes 3.
  const Case cases[] = {
      {{"map", "MP_Dock"}, {"map MP_Dock"}, "Change map to MP_Dock"},
      {{"map", "mp_nowhere"}, {}, "mp_nowhere is not a valid map.\n"},
      {{"map"}, {}, " is not a valid map.\n"},
      {{"map_restart"}, {"fast_restart"}, "Restart the map"},
      {{"MAP_ROTATE"}, {"map_rotate"}, "Play the next map"},
      {{"g_gametype", "DM"}, {"g_gametype DM", "map_restart"}, "Change gametype to DM"},
      {{"g_gametype", "_hidden"}, {}, "_hidden is not a valid gametype.\n"},
      {{"typemap", "war", "mp_dock"}, {"map mp_dock"}, "Change map to mp_dock"},
      {{"typemap", "dm", "mp_dock"}, {"g_gametype dm", "map mp_dock"}, "Change gametype to dm on mp_dock"},
      {{"typemap", "dm", "MP_RUINS"}, {"g_gametype dm", "map_restart"}, "Change gametype to dm"},
      {{"typemap", "WAR", "mp_ruins"}, {}, "That game type is already on that map.\n"},
      {{"typemap", "ctf", "mp_ruins"}, {}, "ctf is not a valid gametype.\n"},
      {{"typemap", "dm", "mp_x"}, {}, "mp_x is not a valid map.\n"},
      {{"clientkick", "+3"}, {"clientkick 3"}, "Kick ^1Ann"},
      {{"clientkick", "-"}, {}, "That client is not on the server.\n"},
      {{"clientkick", "+"}, {}, "That client is not on the server.\n"},
      {{"clientkick", "9"}, {}, "That client is not on the server.\n"},
      {{"tempbanclient", "2"}, {"tempbanclient 2"}, "Temporarily ban Bob"},
      {{"kick", "ann"}, {"clientkick 3"}, "Kick ^1Ann"},
      {{"tempBanUser", "BOB"}, {"tempbanclient 2"}, "Temporarily ban Bob"},
      {{"kick", "An"}, {}, "That client is not on the server.\n"},
      {{"banana"}, {}, "Invalid vote string. Votes: map_restart, map_rotate, typemap, map, g_gametype, kick, tempBanUser.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    VoteFixture v(true, 4);
    // Two players share a name to show which slot wins, so the vote against BOB has to name client
    // 2.
    v.server().level.clients[1].name = "Bob";
    v.server().level.clients[2].name = "Bob";
    v.server().level.clients[3].name = "^1Ann";
    ASSERT_FALSE(v.call(0, c.args));
    if (c.commands.empty()) {
      EXPECT_THAT(v.take_prints(0), ElementsAre(c.text));
      EXPECT_FALSE(v.server().level.votes.current);
      continue;
    }
    ASSERT_TRUE(v.server().level.votes.current);
    EXPECT_EQ(v.server().level.votes.current->commands, c.commands);
    EXPECT_EQ(v.cs(kVoteString), c.text);
    EXPECT_THAT(v.take_prints(std::nullopt), ElementsAre("p0 called a vote: " + c.text));
  }
}

TEST(Votes, RefusalsGoToTheCallerAndChangeNothing) {
  VoteFixture v(true, 4);
  Server& s = v.server();
  s.level.clients[2].team = GameClient::kTeamSpectator;

  EXPECT_FALSE(cast_vote(s, 1, "yes"));
  EXPECT_THAT(v.take_prints(1), ElementsAre("No vote in progress.\n"));
  v.call(2, {"map_restart"});
  EXPECT_THAT(v.take_prints(2), ElementsAre("Spectators cannot call a vote.\n"));
  // The screen comes before the map lookup, so these get the general refusal and not the one for
  // an unknown map.
  v.call(0, {"map", "mp_dock;quit"});
  v.call(0, {"map", "mp_dock\nquit"});
  v.call(0, {"map", "\"mp_dock"});
  EXPECT_THAT(v.take_prints(0), ElementsAre("Invalid vote string.\n", "Invalid vote string.\n", "Invalid vote string.\n"));

  v.call(0, {"map_restart"});
  v.call(1, {"map_rotate"});
  EXPECT_THAT(v.take_prints(1), ElementsAre("A vote is already in progress.\n"));
  cast_vote(s, 0, "yes");
  EXPECT_THAT(v.take_prints(0), ElementsAre("Vote already cast.\n"));
  cast_vote(s, 2, "yes");
  cast_vote(s, 70, "yes");
  EXPECT_THAT(v.take_prints(2), ElementsAre("Spectators cannot vote.\n"));
  EXPECT_THAT(v.take_prints(70), ElementsAre("Spectators cannot vote.\n"));
  EXPECT_EQ(s.level.votes.current->yes, 1);
  EXPECT_EQ(s.level.votes.current->no, 0);

  // g_allowvote is tested first, so this answer comes even though a vote is still running.
  cvar::set(s.cvars, "g_allowvote", "0");
  v.call(1, {"map_restart"});
  EXPECT_THAT(v.take_prints(1), ElementsAre("Voting is not enabled on this server.\n"));

  VoteFixture alone(true, 1);
  alone.call(0, {"map_restart"});
  EXPECT_THAT(alone.take_prints(0), ElementsAre("Not enough players to call a vote.\n"));
}

TEST(Votes, BareVoteIsNoAndCastsUpdateTheCounts) {
  VoteFixture v(true, 5);
  v.call(0, {"map_restart"});
  EXPECT_EQ(v.cs(kVoteYes), "1");
  EXPECT_EQ(v.cs(kVoteNo), "0");
  // The caller's yes makes it 1 to 0; the empty choice, "Yes please" and "nope" then take it to 1
  // to 1, 2 to 1 and 2 to 2.
  cast_vote(v.server(), 1, "");
  cast_vote(v.server(), 2, "Yes please");
  cast_vote(v.server(), 3, "nope");
  EXPECT_EQ(v.cs(kVoteYes), "2");
  EXPECT_EQ(v.cs(kVoteNo), "2");
  EXPECT_THAT(v.take_prints(3), ElementsAre("Vote cast.\n"));

  VoteFixture script(false, 2);
  // No vote is running and one client answers three times: in script-run mode cast_vote only
  // translates the word and keeps no record.
  EXPECT_EQ(cast_vote(script.server(), 1, ""), "no");
  EXPECT_EQ(cast_vote(script.server(), 1, "1"), "yes");
  EXPECT_EQ(cast_vote(script.server(), 1, "Y"), "yes");
}

TEST(Votes, ScriptRunModeScreensAndHandsOverTheFirstThreeWords) {
  VoteFixture v(false, 2);
  const auto words = v.call(1, {"kick", "someone"});
  ASSERT_TRUE(words);
  EXPECT_THAT(*words, ElementsAre("kick", "someone", ""));
  EXPECT_FALSE(v.server().level.votes.current);
  EXPECT_THAT(v.take_prints(std::nullopt), IsEmpty());

  // The explicit length keeps the zero byte inside the string; without it the text would end after
  // the a.
  for (const std::string& bad : std::vector<std::string>{"a;b", "a\nb", "a\rb", "say \"x", std::string("a\0b", 3), "\t"}) {
    EXPECT_FALSE(v.call(1, {"kick", bad})) << ::testing::PrintToString(bad);
  }
  EXPECT_THAT(v.take_prints(1), ::testing::Each("Invalid vote string.\n"));
  EXPECT_TRUE(has_unsafe_args(std::vector<std::string>{"fine", "\x7f"}));
  EXPECT_FALSE(has_unsafe_args(std::vector<std::string>{"fine", "caf\xc3\xa9 ^1x"}));
}

TEST(Votes, PassedCommandsRunThreeSecondsLaterAndTheDisplayKeepsItsLastValues) {
  VoteFixture v(true, 2);
  Server& s = v.server();
  s.level.level_time = 1000;
  v.call(0, {"map", "mp_dock"});
  EXPECT_EQ(v.cs(kVoteTime), fmt::format("31000 {}", s.server_id));
  // 2 yes of 2 voters is above 1, so the next check passes the vote at 1000 and makes its commands
  // due at 4000.
  cast_vote(s, 1, "yes");
  EXPECT_THAT(check(s), IsEmpty());
  EXPECT_EQ(v.cs(kVoteTime), "");
  EXPECT_EQ(v.cs(kVoteString), "Change map to mp_dock");
  EXPECT_EQ(v.cs(kVoteYes), "2");
  EXPECT_EQ(v.cs(kVoteNo), "0");

  s.level.level_time = 4000;
  EXPECT_THAT(check(s), IsEmpty());
  s.level.level_time = 4050;
  EXPECT_THAT(check(s), ElementsAre("map mp_dock"));
  EXPECT_THAT(check(s), IsEmpty());
}

TEST(Votes, ANewVoteRunsTheWaitingCommandsAtTheNextCheck) {
  VoteFixture v(true, 2);
  Server& s = v.server();
  v.call(0, {"g_gametype", "dm"});
  cast_vote(s, 1, "yes");
  check(s);
  v.call(1, {"map_rotate"});
  // The level clock has not moved since the pass, so these can only come from due_now, where the
  // second call put them.
  EXPECT_THAT(check(s), ElementsAre("g_gametype dm", "map_restart"));
  s.level.level_time += 10'000;
  // The first batch was handed out once, and the second vote is still open, with 1 yes of 2 voters
  // and 20 seconds left.
  EXPECT_THAT(check(s), IsEmpty());
}

TEST(Votes, FailedVotesDropTheirCommands) {
  VoteFixture v(true, 2);
  v.call(0, {"map_restart"});
  // One no reaches 2 - 2 / 2 = 1, so the next check fails the vote. The later jump in time would
  // have released a passed batch.
  cast_vote(v.server(), 1, "no");
  check(v.server());
  v.server().level.level_time += 10'000;
  EXPECT_THAT(check(v.server()), IsEmpty());
}

TEST(Votes, BuiltinsWriteTheDisplay) {
  VoteFixture v(false, 2);
  Server& s = v.server();
  // No vote is running, so set_string fills the time and the counts with 0.
  set_string(s, "Kick the dog");
  EXPECT_EQ(v.cs(kVoteString), "Kick the dog");
  EXPECT_EQ(v.cs(kVoteTime), fmt::format("0 {}", s.server_id));
  EXPECT_EQ(v.cs(kVoteYes), "0");
  EXPECT_EQ(v.cs(kVoteNo), "0");
  set_time(s, 12345);
  EXPECT_EQ(v.cs(kVoteTime), fmt::format("12345 {}", s.server_id));
  set_yes_count(s, 3);
  EXPECT_EQ(v.cs(kVoteYes), "3");
  EXPECT_EQ(v.cs(kVoteNo), "0");
}

TEST(Votes, GametypesAreScriptsThatDoNotStartWithAnUnderscore) {
  VoteFixture v;
  // The lookup ignores case, so WAR finds the script registered as war.
  EXPECT_TRUE(gametype_exists(v.server(), "WAR"));
  EXPECT_FALSE(gametype_exists(v.server(), "_hidden"));
  EXPECT_FALSE(gametype_exists(v.server(), "sd"));
  EXPECT_FALSE(gametype_exists(v.server(), ""));
  EXPECT_FALSE(gametype_exists(v.server(), "../war"));
}

}  // namespace
}  // namespace server::vote
