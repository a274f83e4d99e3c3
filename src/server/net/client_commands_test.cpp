/*
 * Drives client commands and the voice relay through a fake game and fake rules that record their
 * calls, then compares those records with the expected text. The command tests share a fixture
 * with one connected client and call run_client_command directly, without sending packets. The
 * voice test builds a new fixture for each table row instead, since its queues and counters must
 * start at zero.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/server_command.h"
#include "server/net/testing/poll_fixture.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PollFixture;

// A map with one connected client in slot 0 from a public address, and the notifies the commands raise.
class ClientCommands : public ::testing::Test {
 protected:
  ClientCommands() {
    p.f.start_map();
    // Off by default, because most tests send several commands at one level time and would
    // otherwise lose all but the first.
    cvar::set(p.server().cvars, "sv_floodProtect", "0");
    p.connect(from, "", 1);
    p.poll();
    // Connecting may already have recorded calls; clearing them lets the tests compare the whole
    // list exactly.
    p.f.game->calls.clear();
  }
  void run(std::string_view line) { run_client_command(p.server(), *p.state, p.net(), 0, line); }
  // Keeps only the script notifies from everything the fake game recorded, in the order they were
  // raised.
  std::vector<std::string> notifies() const {
    std::vector<std::string> found;
    for (const std::string& call : p.f.game->calls) {
      if (call.starts_with("notify_entity")) found.push_back(call);
    }
    return found;
  }
  // Looks through the queued commands for console prints and skips the other kinds, so unrelated
  // commands in the queue do not disturb the comparison.
  std::vector<std::string> prints_queued() const {
    std::vector<std::string> texts;
    for (const QueuedCommand& queued : p.f.server->ui.command_queue) {
      if (const auto* print = std::get_if<net::ui::command::Print>(&queued.command)) texts.push_back(print->text);
    }
    return texts;
  }
  const net::Address from = PollFixture::address("203.0.113.5:5000");
  PollFixture p;
};

// The bare "say" must not reach the rules but must produce the unknown-command print. "team" is on
// the flood-exempt list yet is no command of this dispatcher, so it ends in the same print.
TEST_F(ClientCommands, ChatWordsIgnoreCaseAndNeedText) {
  run("SAY hello \"big world\"\x07");
  run("say_team ok");
  run("say");
  EXPECT_THAT(p.rules->calls, ElementsAre("say 0 false \x15hello big world", "say 0 true \x15ok"));
  EXPECT_THAT(prints_queued(), ElementsAre("GAME_UNKNOWNCLIENTCOMMAND\x15say\n"));
  run("team axis");
  EXPECT_EQ(prints_queued().back(), "GAME_UNKNOWNCLIENTCOMMAND\x15team\n");
}

// Follows the next allowed time: 1000 sets 1800, the drop at 1500 sets 2300, the drop at 2200 sets
// 3000, and the command at exactly 3000 runs because the limit itself is allowed.
TEST_F(ClientCommands, FloodProtectionHoldsBackCommandsComingTooFast) {
  cvar::set(p.server().cvars, "sv_floodProtect", "1");
  p.server().level_time = 1000;
  run("say one");
  p.server().level_time = 1500;
  run("say two");  // dropped, and it moves the next time to 2300
  run("score");    // never held back
  p.server().level_time = 2200;
  run("say three");  // dropped too
  p.server().level_time = 3000;
  run("say four");
  // The literals are split after \x15 because a hex escape takes every hex digit that follows: in
  // "\x15four" the f would become part of the escape.
  EXPECT_THAT(p.rules->calls, ElementsAre("say 0 false \x15" "one", "say 0 false \x15" "four"));
  // Loopback clients are never held back.
  p.server().level.clients[0].from_loopback = true;
  // Level time is still 3000 while the next allowed time is now 3800, so only the loopback flag
  // can let this line through.
  run("say five");
  EXPECT_EQ(p.rules->calls.back(), "say 0 false \x15" "five");
}

// With the server at id 4, an answer carrying id 3 is ignored without a notify. The two-word form
// carries no id to check and goes out as an empty menu name with "bad"; the fake joins values with
// a space, hence " bad".
TEST_F(ClientCommands, MenuResponsesCarryTheServerId) {
  p.server().server_id = 4;
  run("mr 3 class assault");
  EXPECT_THAT(notifies(), IsEmpty());
  run("mr 4 class assault");
  run("menuresponse team");
  EXPECT_THAT(p.f.game->calls, ElementsAre("notify_entity 0 menuresponse class", "notify_entity 0 menuresponse "));
  EXPECT_THAT(p.f.game->values, ElementsAre("class assault", " bad"));
}

// Five arguments make two pairs. Index 5 is stored, 4000 is out of range, and the lone 7 has no
// value and must not turn into an entry.
TEST_F(ClientCommands, StatsyncTakesWholePairsOfValidIndexes) {
  run("statsync 5 10 4000 1 7");
  const auto& stats = p.server().level.clients[0].stats;
  EXPECT_EQ(stats.at(5), 10);
  EXPECT_FALSE(stats.contains(4000));
  EXPECT_FALSE(stats.contains(7));
}

// A leading plus is accepted, so "+3" sets bit 3. The bad forms must leave the mask as it was,
// neither clearing it nor setting another bit.
TEST_F(ClientCommands, MuteTakesAPlainClientNumber) {
  run("mute +3");
  EXPECT_EQ(p.net().clients[0]->mute_mask, 1u << 3);
  for (const std::string_view bad : {"mute -3", "mute +", "mute 70000", "mute"}) run(bad);
  EXPECT_EQ(p.net().clients[0]->mute_mask, 1u << 3);
  run("unmute 3");
  EXPECT_EQ(p.net().clients[0]->mute_mask, 0u);
}

TEST_F(ClientCommands, CheatsNeedSvCheatsAndALivingPlayer) {
  cvar::set(p.server().cvars, "sv_cheats", "0");
  run("god");
  cvar::set(p.server().cvars, "sv_cheats", "1");
  // A fresh player entity with health 0 is in use but dead, so this run of "god" is refused by the
  // health test and not by an empty slot.
  p.server().level.entities.at(0) = game::new_entity(EntityKind::Player, "player");
  p.server().level.entities.at(0).health = 0;
  run("god");
  p.server().level.entities.at(0).health = 100;
  run("god");
  run("notarget");
  run("god");
  EXPECT_THAT(p.rules->calls, ElementsAre("print 0 GAME_CHEATSNOTENABLED", "print 0 GAME_MUSTBEALIVECOMMAND",
                                          "print 0 GAME_GODMODE_ON", "print 0 GAME_NOTARGETON", "print 0 GAME_GODMODE_OFF"));
  // God was flipped twice and notarget once, so of the three low bits only the value 4 remains.
  EXPECT_EQ(p.server().level.entities.at(0).flags & 7u, 4u);
}

TEST_F(ClientCommands, VotesNotifyWhatTheRulesReturn) {
  // The fake has no vote text yet, so this vote must raise no notify; the single "vote yes"
  // expected below comes from the second attempt.
  run("vote yes");
  p.rules->vote_text = "yes";
  run("vote yes");
  // Three values come back although two words are typed, which shows that the notify carries what
  // the rules return and not the client's own arguments.
  p.rules->called_vote = std::array<std::string, 3>{"map", "mp_ruins", "Alice"};
  run("callvote map mp_ruins");
  EXPECT_THAT(notifies(), ElementsAre("notify_entity 0 vote yes", "notify_entity 0 call_vote map"));
  EXPECT_EQ(p.f.game->values.back(), "map mp_ruins Alice");
}

TEST_F(ClientCommands, UserinfoRenamesAndStatsdoneBegins) {
  // The ^2 colour code has to be gone from both the network record and the game client. The name
  // shows at once in both, since this client is not yet in the game.
  run("userinfo \\name\\^2Bob\\rate\\25000");
  EXPECT_EQ(p.net().clients[0]->name, "Bob");
  EXPECT_EQ(p.server().level.clients[0].name, "Bob");
  EXPECT_EQ(p.net().clients[0]->rate, 25000);
  run("statsdone");
  EXPECT_EQ(p.server().level.clients[0].connection_state, GameClient::kInGame);
  EXPECT_THAT(notifies(), ElementsAre("notify_entity 0 begin "));
  run("statsdone");  // nothing pending any more
  EXPECT_EQ(notifies().size(), 1u);
  run("disconnect");
  EXPECT_FALSE(p.net().clients[0].has_value());
}

// Speaker in slot 0 and listeners in slots 1 to 3; each case sets their teams and states.
TEST(VoiceRelay, ListenersHearByTeamStateMuteAndPerk) {
  // One row of inputs and the expected outcome. In the state columns 0 is a living player and 1 a
  // dead one, as the labels use them; the two strings are cvar values.
  struct Case {
    std::string_view label;
    std::uint8_t speaker_team, listener_team;
    std::uint8_t speaker_state, listener_state;
    bool parabolic;
    std::string_view global, dead_chat;
    bool hears;
  };
  const Case cases[] = {
      {"same team", 1, 1, 0, 0, false, "0", "0", true},
      {"other team without the perk", 1, 2, 0, 0, false, "0", "0", false},
      {"other team with the perk in range and cone", 1, 2, 0, 0, true, "0", "0", true},
      {"all talk", 1, 2, 0, 0, false, "1", "0", true},
      {"dead spectator-team listener hears a dead speaker", 3, 3, 1, 1, false, "0", "0", true},
      {"living listener and dead speaker without dead chat", 1, 1, 1, 0, false, "0", "0", false},
      {"living listener and dead speaker with dead chat", 1, 1, 1, 0, false, "0", "1", true},
  };
  for (const Case& c : cases) {
    PollFixture p;
    p.f.start_map();
    cvar::set(p.server().cvars, "sv_voice", "1");
    cvar::set(p.server().cvars, "voice_global", c.global);
    cvar::set(p.server().cvars, "voice_deadChat", c.dead_chat);
    // Slot 0 is the speaker and slot 1 the listener, each connecting from its own address.
    for (std::uint16_t slot = 0; slot < 2; ++slot) {
      p.connect(PollFixture::address(fmt::format("203.0.113.{}:5000", slot + 1)), "", slot + 1);
    }
    p.poll();
    GameClient& speaker = p.f.client_in_game(0);
    GameClient& listener = p.f.client_in_game(1);
    speaker.team = c.speaker_team;
    listener.team = c.listener_team;
    speaker.session_state = c.speaker_state;
    listener.session_state = c.listener_state;
    // The perk row needs the speaker within the listener's range and cone, and this position
    // provides that.
    speaker.origin = {100.0f, 0.0f, 0.0f};
    if (c.parabolic) listener.perks |= GameClient::kPerkParabolic;
    const VoiceEntry entry{0, 9, {}};
    relay_voice(p.server(), p.net(), std::span(&entry, 1));
    EXPECT_EQ(p.net().clients[1]->session.voice_out.size(), c.hears ? 1u : 0u) << c.label;
    // The block is empty, yet 86 bytes are charged when it is heard, because the relay adds a
    // fixed amount per block.
    EXPECT_EQ(p.net().clients[1]->voice_bytes_pending, c.hears ? 86u : 0u) << c.label;
    // Expected in every row, including those where nobody hears, because the relay marks the
    // speaker before it looks at listeners.
    EXPECT_EQ(p.server().level.clients[0].talking_until, 300) << c.label;
    // A listener that mutes the speaker hears nothing; voice off drops every block.
    p.net().clients[1]->mute_mask = 1;
    // The queue is not drained between the two relays, so an unchanged size means that the muted
    // block was not added. Mask 1 is the bit of slot 0.
    relay_voice(p.server(), p.net(), std::span(&entry, 1));
    EXPECT_EQ(p.net().clients[1]->session.voice_out.size(), c.hears ? 1u : 0u) << c.label;
  }
}

}  // namespace
}  // namespace server
