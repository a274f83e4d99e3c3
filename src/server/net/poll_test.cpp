/*
 * Drives whole poll passes through PollFixture, with a settable clock and a transport that records
 * what is sent, and checks admission, drops, client start, rcon and downloads. A typical test
 * queues packets, calls poll once and reads the errors, answers and client records that result.
 * Time moves only when a test advances the clock or level_time, so limits can be tested a
 * millisecond to either side. The last tests skip the poll and call the password compare, the rcon
 * throttle and the download answers directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/core/ban.h"
#include "server/net/detail/password.h"
#include "server/net/testing/poll_fixture.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::PollFixture;

// Has to match the text in poll.cpp letter for letter, since the refusal is compared whole.
constexpr std::string_view kUnpure =
    "Unpure client detected: your ZQD files differ from this server's (sv_pure is on). Verify your game files, and "
    "remove extra .zqd files from main and the mod folder.";

void set(PollFixture& p, std::string_view name, std::string_view value) { cvar::set(p.server().cvars, name, value); }

// The first two cases break several rules at once, and the text that comes back shows which check
// ran first. The banned client also has the wrong checksum and lacks the password, yet hears only
// of the ban.
TEST(Admission, RefusalsComeInTheOrderOfTheChecks) {
  struct Case {
    std::string_view label;
    std::vector<std::pair<std::string_view, std::string_view>> cvars;
    std::string_view from;
    std::string_view password;
    std::uint32_t pure;
    bool banned;
    std::string_view refusal;  // empty: admitted
  };
  const std::vector<Case> cases = {
      {"banned before anything else", {{"sv_pure", "1"}, {"g_password", "secret"}}, "203.0.113.5:5000", "", 9, true,
       "You are banned from this server."},
      {"unpure before any password", {{"sv_pure", "1"}, {"g_password", "secret"}}, "203.0.113.5:5000", "wrong", 9, false,
       kUnpure},
      {"pure checksum ignored with sv_pure 0", {{"sv_pure", "0"}}, "203.0.113.5:5000", "", 9, false, ""},
      {"wrong password", {{"g_password", "secret"}}, "203.0.113.5:5000", "Secret", 1, false, "Invalid password."},
      {"one byte too many", {{"g_password", "secret"}}, "203.0.113.5:5000", "secret!", 1, false, "Invalid password."},
      {"none counts as no password", {{"g_password", "none"}}, "203.0.113.5:5000", "anything", 1, false, ""},
      {"private password passes g_password", {{"g_password", "secret"}, {"sv_privatePassword", "vip"}}, "203.0.113.5:5000",
       "vip", 1, false, ""},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, so that no client, ban or sent message carries over to the
    // next.
    PollFixture p;
    p.f.start_map();
    for (const auto& [name, value] : c.cvars) set(p, name, value);
    const net::Address from = PollFixture::address(c.from);
    if (c.banned) ban::add_temporary(p.net().bans, ban::ip_of(from), p.f.clock.now() + 1h);
    p.connect(from, c.password, 1, "player", c.pure);
    p.poll();
    if (c.refusal.empty()) {
      EXPECT_EQ(p.clients(), 1u) << c.label;
      EXPECT_EQ(p.sent_of<net::oob::ConnectResponse>(from).size(), 1u) << c.label;
    } else {
      // ElementsAre also demands that this is the only error: a refused connect gets one reason,
      // not a list of all that failed.
      EXPECT_THAT(p.errors_to(from), ElementsAre(std::string(c.refusal))) << c.label;
      EXPECT_EQ(p.clients(), 0u) << c.label;
    }
  }
}

TEST(Admission, PrivateClientsTakeTheReservedSlots) {
  PollFixture p;
  p.f.start_map();
  // Two free slots with two reserved leave none for ordinary clients. The outsider connects first,
  // so only the reservation can explain why it is turned away and the friend gets slot 0.
  p.f.game->free_slots = 2;
  set(p, "sv_privateClients", "2");
  set(p, "sv_privatePassword", "vip");
  const net::Address outsider = PollFixture::address("203.0.113.5:5000");
  const net::Address friend_ = PollFixture::address("203.0.113.6:5000");
  p.connect(outsider);
  p.connect(friend_, "vip");
  p.poll();
  EXPECT_THAT(p.errors_to(outsider), ElementsAre("Server is full."));
  ASSERT_TRUE(p.net().clients[0].has_value());
  EXPECT_TRUE(p.net().clients[0]->private_slot);
  EXPECT_EQ(p.net().clients[0]->session.remote, friend_);
}

// start_map is left out on purpose. The connect passes the other checks and fails only in
// connect_client, which shows that the missing map is looked at last.
TEST(Admission, NoMapIsTheLastRefusal) {
  PollFixture p;
  const net::Address from = PollFixture::address("203.0.113.5:5000");
  p.connect(from);
  p.poll();
  EXPECT_THAT(p.errors_to(from), ElementsAre("No map is loaded."));
}

// The ping is the time between the answer to the challenge and the connect, so the clock advance
// between the two polls sets it exactly. The rows sit on either side of each limit: 99 fails and
// 100 passes a minimum of 100, 61 fails and 60 passes a maximum of 60.
TEST(Admission, PingLimitsSpareLocalAddressesAndPassAtTheLimit) {
  struct Case {
    std::string_view from;
    std::chrono::milliseconds ping;
    std::string_view min_ping;
    std::string_view max_ping;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"203.0.113.5:5000", 99ms, "100", "0", "Server is for high pings only."},
      {"203.0.113.5:5000", 100ms, "100", "0", ""},
      {"192.168.1.5:5000", 10ms, "100", "0", ""},
      {"203.0.113.5:5000", 61ms, "0", "60", "Server is for low pings only."},
      {"203.0.113.5:5000", 60ms, "0", "60", ""},
  };
  for (const Case& c : cases) {
    PollFixture p;
    p.f.start_map();
    set(p, "sv_minPing", c.min_ping);
    set(p, "sv_maxPing", c.max_ping);
    const net::Address from = PollFixture::address(c.from);
    p.receive(from, net::oob::GetChallenge{});
    // Has to run before the clock moves, so that the challenge is answered at the start of the
    // measured time.
    p.poll();
    p.f.clock.advance(c.ping);
    p.connect(from);
    p.poll();
    if (c.refusal.empty()) {
      EXPECT_EQ(p.clients(), 1u) << c.from << " " << c.ping.count();
    } else {
      EXPECT_THAT(p.errors_to(from), ElementsAre(std::string(c.refusal))) << c.from << " " << c.ping.count();
    }
  }
  // Without a recorded challenge answer nothing is measured.
  PollFixture p;
  // No challenge was sent here, so there is no estimate and the minimum of 100 is not applied.
  p.f.start_map();
  set(p, "sv_minPing", "100");
  p.connect(PollFixture::address("203.0.113.5:5000"));
  p.poll();
  EXPECT_EQ(p.clients(), 1u);
}

TEST(Admission, PerAddressLimitCountsEveryPortButSparesLoopback) {
  PollFixture p;
  p.f.start_map();
  set(p, "sv_maxClientsPerIP", "2");
  // Each connect has its own qport. With a shared one, the second would match the first by IP and
  // qport and be taken for a reconnect, and the limit would not be reached.
  for (std::uint16_t i = 0; i < 3; ++i) p.connect(PollFixture::address(fmt::format("203.0.113.9:{}", 5000 + i)), "", 10 + i);
  for (std::uint16_t i = 0; i < 3; ++i) p.connect(PollFixture::address(fmt::format("127.0.0.1:{}", 6000 + i)), "", 20 + i);
  p.poll();
  EXPECT_THAT(p.errors_to(PollFixture::address("203.0.113.9:5002")), ElementsAre("Too many connections from your address."));
  // Two of the three remote clients plus all three loopback ones. Slots fill in order, so slot 2
  // holds the first loopback client.
  EXPECT_EQ(p.clients(), 5u);
  EXPECT_TRUE(p.server().level.clients.at(2).from_loopback);
  EXPECT_FALSE(p.server().level.clients.at(0).from_loopback);
}

TEST(Admission, RepeatedConnectIsAnsweredAgainAndStaysOneClient) {
  PollFixture p;
  p.f.start_map();
  const net::Address from = PollFixture::address("203.0.113.5:5000");
  // The colour code and the control byte are there to be cleaned off; the record and the console
  // line both show plain Alice.
  p.connect(from, "", 7, "^1Alice\x01");
  p.poll();
  // Same port and qport, and the client has not been heard from, so only the answer is repeated.
  // The record keeps the name from the first connect.
  p.connect(from, "", 7);
  p.poll();
  EXPECT_EQ(p.sent_of<net::oob::ConnectResponse>(from).size(), 2u);
  EXPECT_EQ(p.clients(), 1u);
  EXPECT_EQ(p.net().clients[0]->name, "Alice");
  EXPECT_THAT(p.f.console(), ::testing::Contains("Alice connected as client 0 from 203.0.113.5:5000"));
  // The game state is queued for the client: the map command first, the end of the game state after.
  const auto& texts = p.net().clients[0]->session.reliable.texts;
  ASSERT_FALSE(texts.empty());
  EXPECT_THAT(std::string(texts.front()), HasSubstr("mp_ruins"));
}

// A map running and a client from `from` (qport 7) admitted; its peer, for the packets it sends next.
auto admitted(PollFixture& p, const net::Address& from) {
  p.f.start_map();
  p.connect(from, "", 7);
  p.poll();
  return p.peer(from, 7);
}

// A client resends its connect on a timer until the answer reaches it; a loaded server can then read the copy
// and the client's first packet in one pass. The copy is answered again, never refused as a reconnect.
TEST(Admission, AConnectResentBeforeTheAnswerArrivedIsNoReconnect) {
  PollFixture p;
  const net::Address from = PollFixture::address("203.0.113.5:5000");
  auto peer = admitted(p, from);
  // The copy and the first commands are read in one pass, so heard_from is already true when
  // admit_connect runs. Only the unanswered_copy mark on the event keeps the copy from being
  // refused as a reconnect.
  p.connect(from, "", 7);
  p.send_commands(peer, {"score"});
  p.poll();
  EXPECT_TRUE(p.errors_to(from).empty());
  EXPECT_EQ(p.sent_of<net::oob::ConnectResponse>(from).size(), 2u);
  EXPECT_EQ(p.clients(), 1u);
  ASSERT_TRUE(p.net().clients[0].has_value());
  EXPECT_TRUE(p.net().clients[0]->heard_from);
  EXPECT_TRUE(p.f.game->disconnects.empty());
  // Once heard from, the same connect again is a reconnect.
  p.connect(from, "", 7);
  // No time has passed since the client connected, so any limit of a second or more refuses it.
  p.poll();
  EXPECT_THAT(p.errors_to(from), ElementsAre("Reconnecting too soon."));
}

TEST(Admission, ReconnectWithinTheLimitIsRefusedAndAfterItReplacesTheOldClient) {
  PollFixture p;
  const net::Address from = PollFixture::address("203.0.113.5:5000");
  auto peer = admitted(p, from);
  p.send_commands(peer, {"score"});  // the first valid packet
  p.poll();
  ASSERT_TRUE(p.net().clients[0]->heard_from);
  // Another port with the same IP and qport 7, as when a router gives the client a new port. It
  // must be recognised as the old client and not admitted as a second one.
  const net::Address moved = PollFixture::address("203.0.113.5:5001");
  p.connect(moved, "", 7);
  p.poll();
  EXPECT_THAT(p.errors_to(moved), ElementsAre("Reconnecting too soon."));
  p.f.clock.advance(3s);
  p.connect(moved, "", 7);
  p.poll();
  EXPECT_EQ(p.clients(), 1u);
  EXPECT_EQ(p.net().clients[0]->session.remote, moved);
  // The old client leaves the game once, from slot 0, and the refused try before it caused no
  // disconnect.
  EXPECT_THAT(p.f.game->disconnects, ElementsAre(0));
}

// Both ways into the game side by side: the first client sends statsdone and begins at once, the
// second says nothing and waits for its deadline.
TEST(Poll, ClientsAreBegunByStatsdoneOrFiveSecondsAfterConnecting) {
  PollFixture p;
  p.f.start_map();
  const net::Address early = PollFixture::address("203.0.113.5:5000");
  const net::Address late = PollFixture::address("203.0.113.6:5000");
  p.connect(early, "", 1);
  p.connect(late, "", 2);
  p.poll();
  auto peer = p.peer(early, 1);
  p.send_commands(peer, {"statsdone"});
  p.poll();
  EXPECT_EQ(p.server().level.clients[0].connection_state, GameClient::kInGame);
  EXPECT_EQ(p.server().level.clients[1].connection_state, GameClient::kConnecting);
  // One millisecond short of the deadline: 5000 is still greater than 4999, so the entry stays in
  // the list.
  p.server().level_time += 4999;
  p.poll();
  EXPECT_EQ(p.server().level.clients[1].connection_state, GameClient::kConnecting);
  // The deadline counts as reached when it equals level_time, so the client begins at exactly
  // 5000, which is also its entry time.
  p.server().level_time += 1;
  p.poll();
  const GameClient& begun = p.server().level.clients[1];
  EXPECT_EQ(begun.connection_state, GameClient::kInGame);
  EXPECT_EQ(begun.ps.move_type, 4);
  EXPECT_EQ(begun.entry_time, 5000);
  // Neither client may leave an entry behind once both have begun.
  EXPECT_TRUE(p.server().pending_stats.empty());
}

// One client for each way of being dropped. They connect in order, so silent has slot 0, closed
// slot 1 and flooded slot 2.
TEST(Poll, SilentClosedAndOverflowedClientsAreDropped) {
  PollFixture p;
  p.f.start_map();
  const net::Address silent = PollFixture::address("203.0.113.5:5000");
  const net::Address closed = PollFixture::address("203.0.113.6:5000");
  const net::Address flooded = PollFixture::address("203.0.113.7:5000");
  p.connect(silent, "", 1);
  p.connect(closed, "", 2);
  p.connect(flooded, "", 3);
  p.poll();
  p.transport->closed.push_back(closed);
  // Set by hand instead of filling the queue; the drop looks at nothing but this flag.
  p.net().clients[2]->overflowed = true;
  p.poll();
  EXPECT_FALSE(p.net().clients[1].has_value());
  EXPECT_FALSE(p.net().clients[2].has_value());
  EXPECT_THAT(p.errors_to(flooded), ::testing::Contains("Server command overflow"));
  ASSERT_TRUE(p.net().clients[0].has_value());
  // Never heard from: the connect time-out (45 s) applies.
  p.f.clock.advance(45s);
  // At exactly 45 s the client stays, since the limit itself is still allowed; one more
  // millisecond drops it.
  p.poll();
  EXPECT_TRUE(p.net().clients[0].has_value());
  p.f.clock.advance(1ms);
  p.poll();
  EXPECT_FALSE(p.net().clients[0].has_value());
  // The closed and overflowed clients must not be counted here, only the one that timed out.
  EXPECT_EQ(p.net().clients_timed_out, 1u);
  EXPECT_THAT(p.errors_to(silent), ::testing::Contains("Server timed out your connection"));
}

TEST(Poll, WithoutANetworkStateThePollOnlyWaits) {
  PollFixture p;
  p.state->net.reset();
  // The real clock, because this wait is a true sleep that the fixture's clock does not see.
  const auto before = std::chrono::steady_clock::now();
  handle_packet(p.server(), *p.state, 5ms);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 5ms);
}

// Each test gets a new fixture with a running map and the password hunter2, so throttle windows do
// not leak from one test to the next.
class Rcon : public ::testing::Test {
 protected:
  Rcon() {
    p.f.start_map();
    set(p, "rcon_password", "hunter2");
  }
  // Sends one request, runs one pass and returns the text printed to that address. What was sent
  // before is cleared first, so an empty result means that this request got no answer.
  std::string ask(std::string_view from, std::string_view password, std::string_view command) {
    const net::Address address = PollFixture::address(from);
    p.transport->sent.clear();
    p.rcon(address, password, command);
    p.poll();
    return p.prints_to(address);
  }
  PollFixture p;
};

TEST_F(Rcon, AnswersRightWrongMissingAndUnsetPasswords) {
  EXPECT_EQ(ask("203.0.113.5:5000", "hunter2", "echo hi"), "hi\n");
  p.f.clock.advance(1s);
  // Each request comes from a new address, since after a first request the throttle could swallow
  // a second from the same one.
  EXPECT_EQ(ask("203.0.113.6:5000", "hunter3", "echo hi"), "Invalid password.\n");
  EXPECT_EQ(ask("203.0.113.7:5000", "hunter2x", "echo hi"), "Invalid password.\n");
  EXPECT_EQ(ask("203.0.113.8:5000", "", "echo hi"), "You must give the password: rcon <password> <command>\n");
  set(p, "rcon_password", "");
  // With no password set, even the one that worked before is turned away, and with a different
  // text than a wrong password gets.
  EXPECT_EQ(ask("203.0.113.9:5000", "hunter2", "echo hi"),
            "The server must set 'rcon_password' for clients to use 'rcon'.\n");
  // Only the first request reached the commands; the refused ones ran nothing.
  EXPECT_THAT(p.f.vocabulary->commands, ElementsAre("echo hi"));
}

TEST_F(Rcon, RunsEveryCommandAndSendsLongOutputInPieces) {
  std::string line;
  // Each echo gives 64 digits and a line break, so 40 of them make 2600 bytes, more than two
  // pieces of 1294 can hold.
  for (int i = 0; i < 40; ++i) line += fmt::format("echo {:064}; ", i);
  line += "fail now";
  const std::string output = ask("203.0.113.5:5000", "hunter2", line);
  const auto pieces = p.sent_of<net::oob::Print>(PollFixture::address("203.0.113.5:5000"));
  EXPECT_GT(pieces.size(), 1u);
  for (const auto& piece : pieces) EXPECT_LE(piece.text.size(), 1294u);
  EXPECT_THAT(output, HasSubstr(fmt::format("{:064}\n", 39)));
  // The failing command comes last and its message is still in the output, so a failure is
  // reported along with what ran before it.
  EXPECT_THAT(output, ::testing::EndsWith("fail: fail now\n"));
}

// Times from the first request: 0 is answered, 400 ms is not, and 500 ms is, but with a bad
// password. That makes the window 1 s, so 1499 ms is silent and 1500 ms refused again; then 2 s,
// so 3499 ms is silent and 3500 ms answered. The right password resets the window, and 4000 ms is
// answered.
TEST_F(Rcon, ThrottleIsPerAddressAndDoublesAfterBadPasswords) {
  EXPECT_EQ(ask("203.0.113.5:5000", "hunter2", "echo one"), "one\n");
  p.f.clock.advance(400ms);
  EXPECT_EQ(ask("203.0.113.5:5001", "hunter2", "echo two"), "");  // same address, other port
  EXPECT_EQ(ask("198.51.100.1:5000", "hunter2", "echo other"), "other\n");
  p.f.clock.advance(100ms);
  EXPECT_EQ(ask("203.0.113.5:5000", "bad", "echo x"), "Invalid password.\n");
  // The window is now 1 s, then 2 s after the next refusal.
  p.f.clock.advance(999ms);
  // Silence, not a refusal. A request inside the window does not lengthen it either, or the next
  // one, a millisecond later, would get no answer.
  EXPECT_EQ(ask("203.0.113.5:5000", "bad", "echo x"), "");
  p.f.clock.advance(1ms);
  EXPECT_EQ(ask("203.0.113.5:5000", "bad", "echo x"), "Invalid password.\n");
  p.f.clock.advance(1999ms);
  EXPECT_EQ(ask("203.0.113.5:5000", "hunter2", "echo y"), "");
  p.f.clock.advance(1ms);
  EXPECT_EQ(ask("203.0.113.5:5000", "hunter2", "echo y"), "y\n");
  p.f.clock.advance(500ms);
  EXPECT_EQ(ask("203.0.113.5:5000", "hunter2", "echo z"), "z\n");
}

// The command is echoed to the console, so the value has to be masked before it is printed there.
TEST_F(Rcon, EchoMasksPasswordValues) {
  (void)ask("203.0.113.5:5000", "hunter2", "set g_password swordfish");
  EXPECT_THAT(p.f.console(), ::testing::Contains("set g_password *"));
  for (const std::string& line : p.f.console()) EXPECT_THAT(line, ::testing::Not(HasSubstr("swordfish")));
  EXPECT_EQ(masked_command("status"), "status");
  // The name matches in any case, and everything after it is hidden up to the end of the line, the
  // second command included. A value with blanks or quotes thus cannot show in part.
  EXPECT_EQ(masked_command("seta RCON_PASSWORD \"a b\"; status"), "seta RCON_PASSWORD *");
  // Here the name is itself the argument and no value follows, so there is nothing to mask.
  EXPECT_EQ(masked_command("echo sv_privatePassword"), "echo sv_privatePassword");
}

TEST(Passwords, SamePasswordComparesWholeTexts) {
  EXPECT_TRUE(same_password("secret", "secret"));
  EXPECT_FALSE(same_password("secret", "secre"));
  // The length is given so that the zero byte is part of the text. A compare that stopped at the
  // zero would take the two for equal.
  EXPECT_FALSE(same_password("secret", std::string("secret\0", 7)));
  EXPECT_FALSE(same_password("secret", "Secret"));
  EXPECT_FALSE(same_password("", "x"));
  EXPECT_TRUE(same_password("", ""));
}

// The compare on texts that write down every read, by which text and where.
struct CountingText {
  std::string_view text;
  char name = 0;
  // Both texts write to the same list, owned by reads_of, so the order of reads across the two is
  // recorded as well. A pointer, because operator[] is const and still has to add to it.
  std::vector<std::pair<char, std::size_t>>* reads = nullptr;
  std::size_t size() const { return text.size(); }
  char operator[](std::size_t i) const {
    reads->emplace_back(name, i);
    return text[i];
  }
};

// Returns the reads and passes the verdict out through same, so that a test can check both from
// one call.
std::vector<std::pair<char, std::size_t>> reads_of(std::string_view expected, std::string_view given, bool& same) {
  std::vector<std::pair<char, std::size_t>> reads;
  same = detail::same_bytes_throughout(CountingText{expected, 'e', &reads}, CountingText{given, 'g', &reads});
  return reads;
}

// The work done must not depend on where the texts differ, or the time taken would tell how many
// leading bytes were right. The reads for equal texts are the yardstick: 13 bytes from each, 26 in
// all.
TEST(Passwords, TheCompareReadsTheSameBytesWhereverTheFirstDifferenceLies) {
  const std::string expected = "correct horse";
  bool same = true;
  const auto whole = reads_of(expected, expected, same);
  EXPECT_TRUE(same);
  ASSERT_EQ(whole.size(), 2 * expected.size());  // every byte of both, none skipped
  // Wrong from the first byte, or only in the last: the reads are the same, place by place.
  for (std::size_t matching = 0; matching < expected.size(); ++matching) {
    SCOPED_TRACE(matching);
    std::string given = expected;
    // '#' does not occur in the expected text, so exactly this one place differs.
    given[matching] = '#';
    EXPECT_EQ(reads_of(expected, given, same), whole);
    EXPECT_FALSE(same);
  }
  // The given text's length (the sender's own) decides only how far it is read; all of the server's
  // password is read in every case.
  for (const std::string_view given : {std::string_view(""), std::string_view("correct"), std::string_view("correct horse battery")}) {
    SCOPED_TRACE(given);
    const auto reads = reads_of(expected, given, same);
    EXPECT_FALSE(same);
    EXPECT_EQ(std::ranges::count(reads, 'e', &std::pair<char, std::size_t>::first), expected.size());
    // Against 13 expected bytes, the empty text is read 0 times, "correct" 7 times, and the longer
    // text 13 times, not its full 21.
    EXPECT_EQ(std::ranges::count(reads, 'g', &std::pair<char, std::size_t>::first), std::min(given.size(), expected.size()));
  }
}

// Each refusal doubles the window from 1 s to 16 s; the next step would be 32 s and is held at 30
// s.
TEST(RconThrottleTable, RefusedPasswordsDoubleTheWindowUpToItsCapAndTheRightOneResetsIt) {
  RconThrottle throttle;
  const auto from = net::Address::v4({203, 0, 113, 5}, 5000);
  const auto other_port = net::Address::v4({203, 0, 113, 5}, 6000);
  std::chrono::nanoseconds at = 10s;
  ASSERT_TRUE(throttle.admit(from, at));
  const std::chrono::milliseconds windows[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
  for (const auto window : windows) {
    SCOPED_TRACE(window.count());
    throttle.record_verdict(from, false);
    // A request that is turned away must leave the window as it was, since the one a millisecond
    // later has to be admitted.
    EXPECT_FALSE(throttle.admit(other_port, at + window - 1ms));  // the address, whatever its port
    at += window;
    EXPECT_TRUE(throttle.admit(from, at));
  }
  EXPECT_EQ(kLongestRconWindow, 30s);
  throttle.record_verdict(from, true);
  // After a right password the window is back at kRconWindow, not at half of the last one.
  EXPECT_FALSE(throttle.admit(from, at + kRconWindow - 1ms));
  EXPECT_TRUE(throttle.admit(from, at + kRconWindow));
}

TEST(RconThrottleTable, ForgetsTheLeastRecentAddressWhenFull) {
  RconThrottle throttle;
  for (std::uint32_t i = 0; i < kRconThrottleAddresses; ++i) {
    const auto address = net::Address::v4({10, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 1);
    ASSERT_TRUE(throttle.admit(address, std::chrono::milliseconds(i)));
  }
  // The table is full, so room for this address comes from forgetting one; the size below stays
  // the same.
  EXPECT_TRUE(throttle.admit(net::Address::v4({10, 9, 9, 9}, 1), 2000ms));
  EXPECT_EQ(throttle.size(), kRconThrottleAddresses);
  // The first address was forgotten, so it is admitted at once; the second still has its window.
  EXPECT_TRUE(throttle.admit(net::Address::v4({10, 0, 0, 0}, 1), 2000ms));
  // This address was admitted at 255 ms, so at 600 ms only 345 ms have passed and its window is
  // still open.
  EXPECT_FALSE(throttle.admit(net::Address::v4({10, 0, 0, 255}, 1), 600ms));
}

TEST(Downloads, RequestsAreAnsweredByTheSettingsAndTheOfferedTable) {
  PollFixture p;
  const net::Address from = PollFixture::address("203.0.113.5:5000");
  const event::GetFile request{net::netsv::GetFile{0, "usermaps/mp_x.ff", 2048, from}};
  // Differs from the offered path only in case and must not be found: paths are compared exactly.
  const event::GetFile other_case{net::netsv::GetFile{0, "usermaps/MP_X.ff", 0, from}};
  // Not ready yet: no answer.
  answer_file_request(p.server(), *p.state, p.net(), request);
  answer_manifest_request(p.server(), *p.state, p.net(), event::GetManifest{{from}});
  // While the table of offered files is not there, neither request gets an error or any other
  // answer.
  EXPECT_TRUE(p.sent_to(from).empty());
  p.services->table.emplace();
  p.services->table->entries = {net::File{"usermaps/mp_x.ff", 10, 1}};
  p.services->table->paths = {{"usermaps/mp_x.ff", "/srv/mp_x.ff"}};
  answer_file_request(p.server(), *p.state, p.net(), request);
  answer_file_request(p.server(), *p.state, p.net(), other_case);
  EXPECT_THAT(p.errors_to(from), ElementsAre("That file is not available"));
  set(p, "sv_wwwDownload", "1");
  set(p, "sv_wwwBaseURL", "  http://files.example/q4/  ");
  // The blanks around the address are trimmed before it is passed on. The next request has a
  // setting that is no URL, and the manifest then goes out without one, shown as "-".
  answer_manifest_request(p.server(), *p.state, p.net(), event::GetManifest{{from}});
  set(p, "sv_wwwBaseURL", "not a url");
  answer_manifest_request(p.server(), *p.state, p.net(), event::GetManifest{{from}});
  // The log runs from the start of the test, so its first two entries are the requests made before
  // the table was there. File requests ask for the table with false and manifest requests with
  // true; the path in the wrong case asks too, but no chunk follows.
  EXPECT_THAT(p.services->calls,
              ElementsAre("offered_files false", "offered_files true", "offered_files false",
                          "send_file_chunk 203.0.113.5:5000 /srv/mp_x.ff 2048", "offered_files false",
                          "offered_files true", "answer_manifest 203.0.113.5:5000 1 http://files.example/q4/",
                          "offered_files true", "answer_manifest 203.0.113.5:5000 1 -"));
  set(p, "sv_allowDownload", "0");
  // Clears the earlier "not available" error, so that only the two refusals below are compared.
  p.transport->sent.clear();
  answer_file_request(p.server(), *p.state, p.net(), request);
  answer_manifest_request(p.server(), *p.state, p.net(), event::GetManifest{{from}});
  EXPECT_THAT(p.errors_to(from),
              ElementsAre("Downloads are not enabled on this server", "Downloads are not enabled on this server"));
}

}  // namespace
}  // namespace server
