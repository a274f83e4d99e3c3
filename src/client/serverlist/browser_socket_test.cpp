/*
 * Turns encoded replies into browser events and checks what is accepted, what is dropped and which
 * values a row ends up with. The reply tests need no socket: they encode a message, hand the bytes
 * to read_datagram or gather_info_reply together with the challenge 1234, and inspect the event or
 * the gathered views. Most socket tests put a BrowserSocket over an in-process network with a
 * manual clock, queue datagrams or failures there and drain them with receive. The last test does
 * the same exchange over real UDP on loopback. Where log output matters, the calls run inside
 * capture_events.
 */
#include "client/serverlist/browser_socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "client/serverlist/testing/in_process_net.h"
#include "logging/capture.h"
#include "net/transport.h"
#include "util/ascii.h"

namespace client::serverlist {
namespace {

using namespace std::chrono_literals;
using testing::InProcessNet;
using testing::v4;

// The sender given to read_datagram wherever no socket is involved; v4 without a port gives 28960,
// which the log test below expects in its text.
const net::Address kServer = v4(10, 0, 0, 5);

std::vector<std::uint8_t> info_reply(net::InfoList info) { return net::oob::encode(net::oob::InfoResponse{std::move(info)}); }

// The encoded datagram is a temporary that dies when this returns, which is fine because the event
// owns its strings. The 7 is the ping that the row must repeat.
std::optional<BrowserEvent> read(const net::InfoList& info, std::uint32_t challenge = 1234) {
  return read_datagram(info_reply(info), kServer, challenge, 7);
}

// Info and status replies go through the same table, since both must carry the challenge back by
// the same rules.
TEST(BrowserReplies, OnlyTheSocketsOwnChallengeIsAccepted) {
  struct Case {
    net::InfoList challenge_pairs;
    bool accepted;
  };
  // The key has to be exactly "challenge" in lower case, unlike the row's keys, and the value is
  // not trimmed: "+1234" passes, " 1234" does not. One matching pair anywhere is enough, so 99
  // followed by 1234 is accepted.
  const Case cases[] = {
      {{{"challenge", "1234"}}, true},
      {{{"challenge", "+1234"}}, true},
      {{{"challenge", "-1234"}}, false},
      {{{"challenge", "12a4"}}, false},
      {{{"challenge", "+"}}, false},
      {{{"challenge", " 1234"}}, false},
      {{{"Challenge", "1234"}}, false},
      {{{"challenge", "99"}, {"challenge", "1234"}}, true},  // another pair of that name is passed over
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge_pairs.empty() ? "no challenge" : c.challenge_pairs.back().key + "=" + c.challenge_pairs.back().value);
    net::InfoList info = c.challenge_pairs;
    // An info reply without a map is refused too, so the map is supplied to leave the challenge as
    // the only possible reason for a refusal.
    info.push_back({"mapname", "mp_tiny"});
    EXPECT_EQ(read(info).has_value(), c.accepted);
    // A status reply needs no map, so the challenge pairs alone will do.
    net::oob::StatusResponse status{c.challenge_pairs, {}};
    EXPECT_EQ(read_datagram(net::oob::encode(status), kServer, 1234, 7).has_value(), c.accepted);
  }
}

// Map and game type come out in lower case while host name and game keep theirs. "MAPNAME" comes
// before "mapname", so the first pair wins and "second" is not used.
TEST(BrowserReplies, InfoKeysAreFoundWhateverTheirCase) {
  const auto event = read({{"challenge", "1234"},
                           {"MAPNAME", "MP_Tiny"},
                           {"HostName", "My ^1Server"},
                           {"GameType", "WAR"},
                           {"game", "Mods/Thing"},
                           {"mapname", "second"},
                           {"sv_maxclients", "18"},
                           {"Clients", " 5 "},
                           {"pswrd", "1"},
                           {"pure", "0"},
                           {"kc", "x"},
                           {"minPing", "-20"},
                           {"maxPing", "400"}});
  ASSERT_TRUE(event);
  const ServerEntry& entry = std::get<InfoEvent>(*event).entry;
  EXPECT_EQ(entry.mapname, "mp_tiny");
  EXPECT_EQ(entry.hostname, "My ^1Server");
  EXPECT_EQ(entry.gametype, "war");
  EXPECT_EQ(entry.game, "Mods/Thing");
  EXPECT_EQ(entry.address, kServer);
  // " 5 " is trimmed before it is read as a number.
  EXPECT_EQ(entry.clients, 5);
  EXPECT_EQ(entry.max_clients, 18);
  EXPECT_EQ(entry.ping, 7);
  EXPECT_TRUE(entry.pswrd);
  EXPECT_FALSE(entry.pure);
  // "x" is no number and reads as 0, so the flag is off, just as with an explicit "0".
  EXPECT_FALSE(entry.kc);
  EXPECT_EQ(entry.min_ping, -20);
  EXPECT_EQ(entry.max_ping, 400);
}

TEST(BrowserReplies, NearMissKeysAreNotTheFields) {
  // Before the real pairs: one byte more, one less, a neighbour of a letter, a byte above 127, longer than
  // any field's key.
  const auto event = read({{"challenge", "1234"},
                           {"mapnamex", "wrong"},
                           {"mapnam", "wrong"},
                           {"MAP@AME", "wrong"},
                           {"m\xC3\xA1pname", "wrong"},
                           {"sv_maxclient", "1"},
                           {"sv_maxclientsx", "2"},
                           {"SV_MAXCLIENTS_AND_MORE", "3"},
                           {"h[", "4"},
                           {"hw", "5"},
                           {"mapname", "mp_right"},
                           {"SV_MAXCLIENTS", "18"}});
  ASSERT_TRUE(event);
  // The first pair of a key wins, so a near miss mistaken for the field would keep the real pair's
  // value out and show up here.
  const ServerEntry& entry = std::get<InfoEvent>(*event).entry;
  EXPECT_EQ(entry.mapname, "mp_right");
  EXPECT_EQ(entry.max_clients, 18);
  EXPECT_EQ(entry.hw, 5u);
}

// Each key in three cases, once as the text's last pair (where fewer than 16 bytes follow the key) and once
// with a long pair after it; a key with a case bit flipped on a byte that is no letter ('_' to DEL) is another.
TEST(BrowserReplies, EveryFieldKeyIsFoundInAnyCaseWhereverItLies) {
  const std::pair<InfoField, std::string_view> keys[] = {
      {kMapName, "mapname"}, {kHostName, "hostname"}, {kGameType, "gametype"}, {kGame, "game"},
      {kClients, "clients"}, {kMaxClients, "sv_maxclients"}, {kHw, "hw"}, {kFf, "ff"}, {kHc, "hc"}, {kOd, "od"},
      {kMinPing, "minPing"}, {kMaxPing, "maxPing"}, {kProtocol, "protocol"}, {kPswrd, "pswrd"}, {kVoice, "voice"},
      {kPure, "pure"}, {kPb, "pb"}, {kMod, "mod"}, {kKc, "kc"},
  };
  // The value gathered for `field`, if any (copied: the views die with the datagram).
  const auto gather = [](InfoField field, const std::string& key, bool last) -> std::optional<std::string> {
    net::InfoList info = {{"challenge", "1234"}};
    // Without a map the reply would not be Filled. When the key under test spells mapname itself,
    // the extra pair is left out, because it would come first and hide the "7".
    if (!util::iequals(key, "mapname")) info.push_back({"mapname", "mp_tiny"});
    info.push_back({key, "7"});
    if (!last) info.push_back({"a_long_key_after_it", "and a long value"});
    const std::vector<std::uint8_t> datagram = info_reply(info);
    InfoReply reply;
    EXPECT_EQ(gather_info_reply(datagram, kServer, 1234, reply), InfoRead::Filled);
    // text() gives an empty view for an absent field, so has() is asked first to tell an absent
    // field from one whose value is empty.
    if (!reply.has(field)) return std::nullopt;
    return std::string(reply.text(field));
  };
  for (const auto& [field, key] : keys) {
    std::string upper(key), mixed(key);
    for (std::size_t i = 0; i < key.size(); ++i) {
      // std::toupper is undefined for a negative char, hence the cast; '_' comes back unchanged.
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
      // Even positions are raised and odd ones keep the table's spelling: "mapname" becomes
      // "MaPnAmE".
      if (i % 2 == 0) mixed[i] = upper[i];
    }
    for (const bool last : {true, false}) {
      for (const std::string& spelled : {std::string(key), upper, mixed}) {
        SCOPED_TRACE(spelled + (last ? " last" : " inside"));
        EXPECT_EQ(gather(field, spelled, last), "7");
      }
      // Only "sv_maxclients" has a byte that is no letter, so the rest of this loop runs for that
      // key alone. Its '_' is 0x5F and becomes 0x7F, which a comparison that merely ignored the
      // case bit would still accept.
      for (std::size_t i = 0; i < key.size(); ++i) {
        if (std::isalpha(static_cast<unsigned char>(key[i]))) continue;
        std::string flipped(key);
        flipped[i] = static_cast<char>(flipped[i] ^ 0x20);
        SCOPED_TRACE(flipped);
        EXPECT_NE(gather(field, flipped, last), "7");
      }
      // The extra NUL makes the key one byte longer; a comparison of zero-padded keys that left
      // out the length would take the two as equal.
      std::string with_nul(key);
      with_nul.push_back('\0');
      // For mapname the field is still present, holding the helper's own "mp_tiny", so the check
      // is for a value other than "7" and not for an absent one.
      EXPECT_NE(gather(field, with_nul, last), "7") << key << " and a NUL";
    }
  }
}

TEST(BrowserReplies, NumberRulesOfTheRow) {
  struct Case {
    std::string_view key;
    std::string_view value;
    // Unsigned for all three fields, so a negative client count is compared after conversion: -3
    // is expected as 4294967293.
    std::uint32_t expected;
  };
  // Three readings are covered. protocol must be digits that fit 32 bits, so 4294967295 stands and
  // 4294967296 gives 0. hw takes leading digits modulo 256, so 300 gives 300 - 256 = 44. clients
  // must be a whole signed number, and 2147483648, one past the largest, gives 0 and is not
  // clamped. The bytes '/' and ':' are the neighbours of '0' and '9', where a digit test that is
  // off by one would fail.
  const Case cases[] = {
      {"protocol", " 28 ", 28},   {"protocol", "+28", 28},     {"protocol", "28x", 0},  {"protocol", "4294967296", 0},
      {"protocol", "4294967295", 4294967295u}, {"protocol", "-28", 0},
      // Plain digits past the length any 64-bit value needs are still read as the general rule reads them.
      {"protocol", "0028", 28},   {"protocol", "00000000000000000028", 28}, {"protocol", "99999999999999999999", 0},
      // Eight digits at a time: a byte just past either end of the digits anywhere in a word, 19 digits.
      {"protocol", "00000028", 28}, {"protocol", "1234567x9", 0}, {"protocol", "12345678/", 0}, {"protocol", "1234:678", 0},
      {"protocol", "/2345678", 0}, {"protocol", "0000000000000000028", 28}, {"protocol", "123456789", 123456789},
      {"hw", " 2", 2},            {"hw", "x2", 0},             {"hw", "-1", 255},       {"hw", "300", 44},
      {"hw", "\t+7z", 7},         {"hw", "", 0},               {"hw", "-", 0},
      {"hw", "7", 7},             {"hw", "42", 42},            {"hw", "4x", 4},         {"hw", "x", 0},
      {"protocol", "28", 28},     {"protocol", "9", 9},        {"protocol", "2x", 0},   {"protocol", "+", 0},
      {"clients", " 5 ", 5},      {"clients", "5 players", 0}, {"clients", "-3", static_cast<std::uint32_t>(-3)},
      {"clients", "2147483647", 2147483647}, {"clients", "2147483648", 0}, {"clients", "7", 7}, {"clients", "x", 0},
      {"clients", "12", 12},      {"clients", "09", 9},        {"clients", "1x", 0},    {"clients", "x1", 0},
      {"clients", "-1", static_cast<std::uint32_t>(-1)},       {"clients", "1 ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + std::string(c.value));
    const auto event = read({{"challenge", "1234"}, {"mapname", "mp_tiny"}, {std::string(c.key), std::string(c.value)}});
    ASSERT_TRUE(event);
    const ServerEntry& entry = std::get<InfoEvent>(*event).entry;
    // Any key other than protocol and hw is checked against clients, so a case for a further key
    // needs its own branch here.
    const std::uint32_t got = c.key == "protocol" ? entry.protocol
                              : c.key == "hw"     ? entry.hw
                                                  : static_cast<std::uint32_t>(entry.clients);
    EXPECT_EQ(got, c.expected);
  }
}

// An empty map name and a missing one are treated alike.
TEST(BrowserReplies, AnInfoReplyWithoutAMapIsIgnoredWithADebugEvent) {
  const auto events = logging::capture_events([] {
    EXPECT_FALSE(read({{"challenge", "1234"}, {"mapname", ""}, {"hostname", "x"}}));
    EXPECT_FALSE(read({{"challenge", "1234"}, {"hostname", "x"}}));
    EXPECT_FALSE(read({{"challenge", "99"}, {"hostname", "x"}}));  // not ours: no trace
  });
  // Three replies give two events, because the challenge is judged before the map. Asserting the
  // count also keeps the indexing below within range.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "infoResponse names no map; ignored");
  EXPECT_EQ(events[0].level, logging::Level::Debug);
  EXPECT_EQ(events[0].field("server"), "10.0.0.5:28960");
  EXPECT_EQ(events[1].field("seen"), "2");
}

// The whole status is compared, so a lost challenge pair, a changed order or an altered negative
// number would fail.
TEST(BrowserReplies, AStatusReplyKeepsEverythingItCarried) {
  const net::oob::StatusResponse reply{{{"sv_hostname", "A"}, {"challenge", "1234"}, {"g_gametype", "war"}},
                                       {{10, 50, "one"}, {-2, 999, "two"}}};
  const auto event = read_datagram(net::oob::encode(reply), kServer, 1234, 7);
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<StatusEvent>(*event).status, (ServerStatus{reply.info, reply.players, kServer}));
}

TEST(BrowserReplies, MasterMessagesPassAndEverythingElseIsDropped) {
  // The 77 differs from the socket's 1234 and the message still passes: master messages are not
  // held to the socket's challenge.
  const auto master = read_datagram(net::oob::encode(net::oob::Challenge{77}), kServer, 1234, 7);
  ASSERT_TRUE(master);
  EXPECT_EQ(std::get<MasterEvent>(*master).from, kServer);
  EXPECT_TRUE(read_datagram(net::oob::encode(net::oob::Servers{{kServer}}), kServer, 1234, 7));
  // GetInfo carries the right challenge and is dropped all the same, because it is a request and
  // not a reply.
  for (const net::OobMessage& other :
       {net::OobMessage(net::oob::GetInfo{1234}), net::OobMessage(net::oob::Print{"hi"}), net::OobMessage(net::oob::Heartbeat{28})}) {
    EXPECT_FALSE(read_datagram(net::oob::encode(other), kServer, 1234, 7));
  }
  const std::vector<std::uint8_t> junk = {0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(read_datagram(junk, kServer, 1234, 7));
}

// A reply padded to a size with a long free-text value.
std::vector<std::uint8_t> padded_reply(std::uint32_t challenge, std::size_t size) {
  net::InfoList info = {{"challenge", std::to_string(challenge)}, {"mapname", "mp_tiny"}, {"pad", ""}};
  // Measured with an empty pad; each byte of value adds one byte of datagram, so the difference is
  // the number of 'p' to write. The size must not be below this, or the unsigned subtraction wraps
  // to a huge length.
  const std::size_t bare = info_reply(info).size();
  info.back().value.assign(size - bare, 'p');
  auto bytes = info_reply(info);
  EXPECT_EQ(bytes.size(), size);
  return bytes;
}

TEST(BrowserSocketTest, ReceiveDrainsInOrderMeasuresPingAndDropsLongDatagrams) {
  platform::ManualClock clock(1000s);
  InProcessNet net(clock);
  auto socket = BrowserSocket::over(net.port(), clock);
  ASSERT_TRUE(socket);
  // 2048 bytes is exactly kMaxDatagramBytes and is still read; 2049 is the first length dropped.
  // The third reply shows that a dropped datagram does not end the pass.
  net.push_bytes(v4(10, 0, 0, 1), padded_reply(socket->challenge, 2'048));
  net.push_bytes(v4(10, 0, 0, 2), padded_reply(socket->challenge, 2'049));
  net.push_bytes(v4(10, 0, 0, 3), padded_reply(socket->challenge, 2'000));
  std::vector<net::Address> from;
  for (const BrowserEvent& event : receive(*socket)) {
    const ServerEntry& entry = std::get<InfoEvent>(event).entry;
    EXPECT_EQ(entry.ping, 1) << "0 ms after the send mark still counts 1";
    from.push_back(entry.address);
  }
  EXPECT_THAT(from, ::testing::ElementsAre(v4(10, 0, 0, 1), v4(10, 0, 0, 3)));
  // The send mark was set when the socket was made and receiving does not move it, so the next
  // reply measures the full 42 ms.
  clock.advance(42ms);
  net.push_bytes(v4(10, 0, 0, 1), padded_reply(socket->challenge, 100));
  const auto later = receive(*socket);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(std::get<InfoEvent>(later[0]).entry.ping, 42);
}

// drain stops at the first receive that fails, without trying the next datagram.
TEST(BrowserSocketTest, AReceiveErrorEndsThePassAndTheRestComeNextTime) {
  platform::ManualClock clock;
  InProcessNet net(clock);
  auto socket = BrowserSocket::over(net.port(), clock);
  ASSERT_TRUE(socket);
  // The failure is reported by the first receive, before the queued datagram is taken; that
  // datagram stays in the queue for the second pass.
  net.fail_next_receive(std::make_error_code(std::errc::network_down));
  net.push_bytes(v4(10, 0, 0, 1), padded_reply(socket->challenge, 100));
  EXPECT_TRUE(receive(*socket).empty());
  EXPECT_EQ(receive(*socket).size(), 1u);
}

TEST(BrowserSocketTest, ChallengesAreRandomAndNeverZero) {
  std::vector<std::uint32_t> seen;
  for (int i = 0; i < 16; ++i) {
    const auto challenge = random_challenge();
    ASSERT_TRUE(challenge);
    EXPECT_NE(*challenge, 0u);
    seen.push_back(*challenge);
  }
  // std::ranges::unique only drops neighbours that are equal, so the draws are sorted first.
  std::ranges::sort(seen);
  // The returned range begins where the distinct values end, so the difference counts them: 16
  // when all differ, 1 for a constant source. At least 13 are required, leaving room for a chance
  // repeat.
  EXPECT_GT(std::ranges::unique(seen).begin() - seen.begin(), 12) << "sixteen draws barely differ";
}

TEST(BrowserSocketTest, SendFailuresAreLoggedAtDoublingCounts) {
  platform::ManualClock clock;
  InProcessNet net(clock);
  auto socket = BrowserSocket::over(net.port(), clock);
  ASSERT_TRUE(socket);
  // Stays set, so all five sends below fail.
  net.send_error = std::make_error_code(std::errc::network_unreachable);
  const auto events = logging::capture_events([&] {
    for (int i = 0; i < 3; ++i) send_getinfo(*socket, kServer);
    send_getstatus(*socket, kServer);
    send_to_master(*socket, kServer, net::oob::GetChallenge{});
  });
  std::vector<std::string> seen;
  for (const auto& e : events) seen.push_back(e.message + " seen=" + std::string(e.field("seen").value_or("")));
  // The wording of a system error depends on the platform, so it is taken from the same error code
  // and not spelled out.
  const std::string reason = std::make_error_code(std::errc::network_unreachable).message();
  // Five failures give four events: the third getinfo is passed over, and getstatus and the master
  // message each start their own count at 1.
  EXPECT_THAT(seen, ::testing::ElementsAre("cannot send getinfo: " + reason + " seen=1", "cannot send getinfo: " + reason + " seen=2",
                                           "cannot send getstatus: " + reason + " seen=1",
                                           "cannot send to the master: " + reason + " seen=1"));
  // A failed getinfo is logged at Debug, while a failed getstatus is a Warn.
  EXPECT_EQ(events[0].level, logging::Level::Debug);
  EXPECT_EQ(events[2].level, logging::Level::Warn);
}

TEST(BrowserSocketTest, TheRealSocketHearsLoopbackAnswers) {
  auto socket = BrowserSocket::open();
  ASSERT_TRUE(socket) << socket.error().message();
  EXPECT_EQ(socket->buffer.size(), net::kRecvBufferBytes);
  // Port 0 lets the system choose a free port, so the query must go to local_addr() and not to the
  // address asked for.
  auto server = net::transport::bind_socket(v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(server);
  send_getinfo(*socket, server->local_addr());
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  // The five seconds are only an upper limit; the call returns as soon as the query arrives.
  const auto got = server->recv(buffer, 5000ms);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(net::oob::decode(std::span(buffer).first((*got)->size)), net::OobMessage(net::oob::GetInfo{socket->challenge}));
  // The answer goes to the sender address the query arrived with, and repeats the socket's
  // challenge, without which receive would drop it.
  server->send((*got)->from, info_reply({{"challenge", std::to_string(socket->challenge)}, {"mapname", "mp_x"}}));
  // Only the first receive waits; those after it poll, so the call ends once the queue is empty.
  std::vector<BrowserEvent> events = receive(*socket, 5000ms);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<InfoEvent>(events[0]).entry.address, server->local_addr());
}

}  // namespace
}  // namespace client::serverlist
