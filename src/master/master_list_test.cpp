/*
 * Drives a MasterList through whole packets and checks what it replies, what its server and probe
 * tables hold and which refusals it logs. A heartbeat earns a getinfo probe carrying a challenge,
 * an answer repeating that challenge lists the server, and a client trades a challenge of its own
 * for the list. The fixture gives each test a new list and log capture, and its helpers walk
 * through these exchanges in order. Time is passed in by hand, so limits and timeouts are checked
 * at their exact edges without waiting. The tests outside the fixture call the rate limiter, table
 * removal and address order directly.
 */
#include "master/master_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logging/capture.h"

namespace master {
namespace {

using namespace std::chrono_literals;
using net::Address;
namespace oob = net::oob;

// The list starts at an arbitrary moment: challenges and limits count from its creation, not from zero.
constexpr Time kStart = 1'000s;

Address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port = 28960) {
  return Address::v4({a, b, c, d}, port);
}

// Every refusal the list logs is captured; counts of repeated keys start afresh at each take_events().
class MasterListTest : public ::testing::Test {
 protected:
  // The members are initialized before this body runs, so the list already exists when capturing
  // begins. The run scope opens before the capture, and take_events() closes them in the reverse
  // order.
  MasterListTest() {
    run_.emplace();
    capture_.emplace();
  }

  // Times given to the helpers are offsets from the list's creation. masters.expire() is called
  // without a helper, so there the tests must add kStart themselves.
  std::vector<Outgoing> send(const Address& from, net::OobMessage message, Time at) {
    return masters.handle_packet(from, std::move(message), kStart + at);
  }
  // The challenge of the probe a heartbeat earns, or none when it was refused.
  std::optional<std::uint32_t> probe(const Address& from, Time at, net::OobMessage beat = oob::Heartbeat{28}) {
    const auto replies = send(from, std::move(beat), at);
    if (replies.empty()) return std::nullopt;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].to, from);
    return std::get<oob::GetInfo>(replies[0].message).challenge;
  }
  // An answer earns no reply whether it is accepted or refused, so callers tell the two apart by
  // the tables and the log.
  void answer(const Address& from, net::InfoList info, Time at) {
    EXPECT_TRUE(send(from, oob::InfoResponse{std::move(info)}, at).empty());
  }
  // An ASSERT that fails here leaves only this helper; the calling test goes on. The challenge
  // must be read from the probe just sent, since the answer has to repeat it in decimal.
  void announce(const Address& from, Time at, std::uint32_t protocol = 28) {
    const auto challenge = probe(from, at);
    ASSERT_TRUE(challenge.has_value());
    answer(from, {{"challenge", std::to_string(*challenge)}, {"protocol", std::to_string(protocol)}}, at);
    ASSERT_TRUE(masters.servers().contains(from));
  }
  // Costs the client two query tokens, one for the challenge and one for getservers. With a burst
  // of 4, two calls close together are all that one host can afford.
  std::vector<Outgoing> get_servers(const Address& from, std::uint32_t protocol, Time at) {
    const auto challenge = send(from, oob::GetChallenge{}, at);
    EXPECT_EQ(challenge.size(), 1u);
    if (challenge.empty()) return {};
    return send(from, oob::GetServers{std::get<oob::Challenge>(challenge[0].message).challenge, protocol}, at);
  }
  std::vector<logging::CapturedEvent> take_events() {
    // The capture is finished before the run scope is replaced. Reopening the scope resets the
    // repeat counts, so the next refusal of a kind is a first occurrence again and is logged;
    // without that, a test taking refusals several times would miss some of them.
    auto events = capture_->finish();
    capture_.reset();
    run_.reset();
    run_.emplace();
    capture_.emplace();
    for (const auto& event : events) {
      EXPECT_EQ(event.level, logging::Level::Warn);
      EXPECT_EQ(event.target, "master");
    }
    return events;
  }
  // The messages of the refusals logged since the last take.
  std::vector<std::string> take_refusals() {
    std::vector<std::string> messages;
    for (const auto& event : take_events()) messages.push_back(event.message);
    return messages;
  }

  MasterList masters = *MasterList::create(kStart);

 private:
  std::optional<logging::dedup::RunScope> run_;
  std::optional<logging::CaptureScope> capture_;
};

// These texts must match the logged messages exactly. They are string views, hence the std::string
// wrapping where a test compares whole vectors.
constexpr std::string_view kUnsolicited = "getinfo answer from an address never probed dropped";
constexpr std::string_view kBadInfoChallenge = "getinfo answer without the challenge dropped";
constexpr std::string_view kNoProtocol = "getinfo answer without a protocol dropped";
constexpr std::string_view kHeartbeatLimited = "heartbeat dropped: rate limit";
constexpr std::string_view kQueryLimited = "query dropped: rate limit";
constexpr std::string_view kHeartbeatRefused = "heartbeat dropped: list or per-address limit reached";

// Both come from ranges reserved for documentation. They differ in host as well as port, so server
// and client never draw on the same per-host limits.
const Address kServer = v4(192, 0, 2, 10);
const Address kClient = v4(198, 51, 100, 7, 40000);

TEST_F(MasterListTest, AnAnsweringServerIsListedForItsProtocolOnly) {
  announce(kServer, 1s);
  EXPECT_EQ(masters.servers().at(kServer).protocol, 28u);
  EXPECT_TRUE(masters.probes().empty());
  const auto at28 = get_servers(kClient, 28, 2s);
  ASSERT_EQ(at28.size(), 1u);
  EXPECT_EQ(at28[0].to, kClient);
  EXPECT_EQ(at28[0].message, net::OobMessage(oob::Servers{{kServer}}));
  const auto at27 = get_servers(kClient, 27, 3s);
  ASSERT_EQ(at27.size(), 1u);
  // A protocol without servers still gets one message with an empty list, not silence.
  EXPECT_EQ(at27[0].message, net::OobMessage(oob::Servers{}));
  EXPECT_TRUE(take_refusals().empty());
}

TEST_F(MasterListTest, PublicZeroKeepsANewServerOffAndTakesAListedOneOffAtOnce) {
  const Address fresh = v4(192, 0, 2, 11);
  // Declining to be listed is a valid answer: it uses up the probe and logs no refusal. The pair
  // is tried both before and after the protocol, so its place in the list must not matter.
  auto challenge = probe(fresh, 1s);
  answer(fresh, {{"challenge", std::to_string(*challenge)}, {"public", "0"}, {"protocol", "28"}}, 1s);
  EXPECT_FALSE(masters.servers().contains(fresh));
  EXPECT_TRUE(masters.probes().empty());

  announce(kServer, 1s);
  challenge = probe(kServer, 2s);
  answer(kServer, {{"challenge", std::to_string(*challenge)}, {"protocol", "28"}, {"public", "0"}}, 2s);
  EXPECT_FALSE(masters.servers().contains(kServer));
  // Only the first "public" pair counts, and only the exact text "0".
  challenge = probe(kServer, 3s);
  answer(kServer, {{"challenge", std::to_string(*challenge)}, {"public", "00"}, {"public", "0"}, {"protocol", "28"}}, 3s);
  EXPECT_TRUE(masters.servers().contains(kServer));
  EXPECT_TRUE(take_refusals().empty());
}

TEST_F(MasterListTest, GetinfoAnswersThatDoNotProveTheProbe) {
  answer(kServer, {{"challenge", "1"}, {"protocol", "28"}}, 1s);
  EXPECT_EQ(take_refusals(), std::vector<std::string>{std::string(kUnsolicited)});
  EXPECT_TRUE(masters.servers().empty());

  const auto challenge = probe(kServer, 1s);
  const std::string right = std::to_string(*challenge);
  // Flipping the lowest bit gives a number that is sure to differ, such as 13 for 12.
  const std::string wrong = std::to_string(*challenge ^ 1);
  struct Case {
    std::string_view what;
    net::InfoList info;
  };
  // Near misses of the right challenge. The last one adds 2^32, which a parser that cut the number
  // to 32 bits would take for the right value. It also lacks a protocol, yet the challenge refusal
  // is expected, so the challenge is judged first.
  const Case cases[] = {
      {"no challenge", {{"protocol", "28"}}},
      {"wrong challenge", {{"challenge", wrong}, {"protocol", "28"}}},
      {"only the first pair counts", {{"challenge", wrong}, {"challenge", right}, {"protocol", "28"}}},
      {"key in another case", {{"Challenge", right}, {"protocol", "28"}}},
      {"negative", {{"challenge", "-" + right}, {"protocol", "28"}}},
      {"space", {{"challenge", " " + right}, {"protocol", "28"}}},
      {"past 32 bits", {{"challenge", std::to_string(std::uint64_t{*challenge} + (std::uint64_t{1} << 32))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer(kServer, c.info, 1s);
    EXPECT_EQ(take_refusals(), std::vector<std::string>{std::string(kBadInfoChallenge)});
    // A bad answer must leave the probe in place, or a stray packet could stop the real server
    // from being listed.
    EXPECT_TRUE(masters.probes().contains(kServer));  // still pending
  }
  // A right challenge without a protocol uses the probe up: the same answer again was never asked for.
  answer(kServer, {{"challenge", "+" + right}}, 1s);
  // The refusal names the protocol, so the challenge written with a leading plus sign was accepted
  // as a match.
  EXPECT_EQ(take_refusals(), std::vector<std::string>{std::string(kNoProtocol)});
  EXPECT_FALSE(masters.probes().contains(kServer));
  answer(kServer, {{"challenge", right}}, 1s);
  EXPECT_EQ(take_refusals(), std::vector<std::string>{std::string(kUnsolicited)});
  // A protocol that is no number counts as none.
  const auto again = probe(kServer, 2s);
  answer(kServer, {{"challenge", std::to_string(*again)}, {"protocol", "twenty-eight"}}, 2s);
  EXPECT_EQ(take_refusals(), std::vector<std::string>{std::string(kNoProtocol)});
  EXPECT_TRUE(masters.servers().empty());
}

TEST_F(MasterListTest, AChallengeHoldsForItsWindowAndTheNext) {
  // The times fit windows of 10 s counted from creation: 9 s lies in the first, 19.999 s still in
  // the second, and 20 s opens the third, where the challenge no longer holds.
  const auto made = send(kClient, oob::GetChallenge{}, 9s);
  ASSERT_EQ(made.size(), 1u);
  const auto challenge = std::get<oob::Challenge>(made[0].message).challenge;
  EXPECT_EQ(send(kClient, oob::GetServers{challenge, 28}, 19'999ms),
            (std::vector<Outgoing>{{kClient, oob::Servers{}}}));
  EXPECT_TRUE(take_refusals().empty());
  EXPECT_EQ(send(kClient, oob::GetServers{challenge, 28}, 20s),
            (std::vector<Outgoing>{{kClient, oob::Error{"Bad challenge."}}}));
  EXPECT_EQ(take_refusals(), std::vector<std::string>{"getservers with a bad challenge dropped"});
  // Another address's challenge is no good either.
  const auto other = send(v4(198, 51, 100, 8), oob::GetChallenge{}, 21s);
  EXPECT_EQ(send(kClient, oob::GetServers{std::get<oob::Challenge>(other[0].message).challenge, 28}, 21s).size(), 1u);
  EXPECT_EQ(take_refusals(), std::vector<std::string>{"getservers with a bad challenge dropped"});
}

TEST_F(MasterListTest, HeartbeatsOfOneHostAreRateLimited) {
  // Ten heartbeats from ports 1 and 2 in turn empty the host's burst of 10. The eleventh comes
  // from a third port and is refused all the same.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(probe(v4(192, 0, 2, 10, static_cast<std::uint16_t>(1 + i % 2)), 0s));
  EXPECT_FALSE(probe(kServer, 0s));
  EXPECT_EQ(take_refusals(), std::vector<std::string>{std::string(kHeartbeatLimited)});
  // One token every 10 s, for the host and not the port.
  EXPECT_TRUE(probe(v4(192, 0, 2, 10, 2), 10s));
  EXPECT_FALSE(probe(v4(192, 0, 2, 10, 1), 10s));
  EXPECT_EQ(take_refusals(), std::vector<std::string>{std::string(kHeartbeatLimited)});
  // Other hosts have their own.
  EXPECT_TRUE(probe(v4(192, 0, 2, 11), 0s));
}

TEST_F(MasterListTest, QueriesOfOneHostAreRateLimited) {
  // The burst is 4 and a token returns every 2 s. At 1 s only half a token is back, so getservers
  // is refused; at 2 s and 4 s one whole token is there each time.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(send(kClient, oob::GetChallenge{}, 0s).size(), 1u);
  EXPECT_TRUE(send(kClient, oob::GetChallenge{}, 0s).empty());
  EXPECT_EQ(take_refusals(), std::vector<std::string>{std::string(kQueryLimited)});
  // The challenge 0 was not asked for, yet no "Bad challenge." error comes back: the rate limit is
  // applied before the challenge is looked at.
  EXPECT_TRUE(send(kClient, oob::GetServers{0, 28}, 1s).empty());  // getservers shares the bucket
  EXPECT_EQ(send(kClient, oob::GetChallenge{}, 2s).size(), 1u);
  EXPECT_TRUE(send(kClient, oob::GetChallenge{}, 2s).empty());
  EXPECT_EQ(send(kClient, oob::GetChallenge{}, 4s).size(), 1u);
  // Both refusals appear because they are the first and second of their key since the last take; a
  // third would be held back.
  EXPECT_EQ(take_refusals(), (std::vector<std::string>{std::string(kQueryLimited), std::string(kQueryLimited)}));
}

TEST_F(MasterListTest, OneHostHoldsAtMostEightListedOrPendingAddresses) {
  auto port = [](int i) { return v4(203, 0, 113, 5, static_cast<std::uint16_t>(27960 + i)); };
  // Three listed and five pending make eight. The try from port(8) is only the host's ninth
  // heartbeat, within the burst of 10, so it is the address limit that refuses it.
  for (int i = 0; i < 3; ++i) announce(port(i), 0s);
  for (int i = 3; i < 8; ++i) EXPECT_TRUE(probe(port(i), 0s));
  EXPECT_TRUE(take_refusals().empty());
  EXPECT_FALSE(probe(port(8), 0s));
  const auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, kHeartbeatRefused);
  EXPECT_EQ(events[0].field("from"), "203.0.113.5:27968");
  EXPECT_EQ(events[0].field("listed"), "3");
  EXPECT_EQ(events[0].field("pending"), "5");
  // Those already in keep their heartbeats (within the host's heartbeat rate); another host is not counted
  // with them.
  EXPECT_TRUE(probe(port(0), 0s));
  // At 0 s the host has sent ten heartbeats, counting the refused one. This one waits until 10 s,
  // when a token is back.
  EXPECT_TRUE(probe(port(7), 10s));
  EXPECT_TRUE(probe(v4(203, 0, 113, 6), 0s));
  EXPECT_TRUE(take_refusals().empty());
}

TEST_F(MasterListTest, AFlatlineDelistsOnlyAServerThatStopsAnswering) {
  const Address silent = v4(192, 0, 2, 20);
  announce(kServer, 0s);
  announce(silent, 0s);
  // Both flatline; one answers its probe.
  const auto challenge = probe(kServer, 1s, oob::Flatline{});
  ASSERT_TRUE(probe(silent, 1s, oob::Flatline{}));
  answer(kServer, {{"challenge", std::to_string(*challenge)}, {"protocol", "28"}}, 2s);
  // A heartbeat after the flatline does not clear what the flatline asked for.
  ASSERT_TRUE(probe(silent, 2s));
  // The heartbeat at 2 s renewed the probe, which lasts 5 s, so it runs out at exactly 7 s. One
  // nanosecond earlier the silent server must still be listed.
  masters.expire(kStart + 7s - 1ns);
  EXPECT_TRUE(masters.servers().contains(silent));
  masters.expire(kStart + 7s);
  EXPECT_FALSE(masters.servers().contains(silent));
  EXPECT_TRUE(masters.servers().contains(kServer));
  EXPECT_TRUE(masters.probes().empty());
  // A plain heartbeat's probe that runs out leaves a listed server listed.
  ASSERT_TRUE(probe(kServer, 8s));
  // The probe from 8 s has long run out by 20 s, but the last answer came at 2 s, well within the
  // 180 s a listing lasts.
  masters.expire(kStart + 20s);
  EXPECT_TRUE(masters.servers().contains(kServer));
  EXPECT_TRUE(take_refusals().empty());
  // A flatline from an address that is not listed is dropped.
  EXPECT_FALSE(probe(silent, 21s, oob::Flatline{}));
  EXPECT_EQ(take_refusals(), std::vector<std::string>{"flatline from an unlisted address dropped"});
}

TEST_F(MasterListTest, AGetserversAnswerHoldsTheLowestAddressesFortyAMessage) {
  std::vector<Address> expected;
  // 320 IPv4 servers, announced out of their order, in steps the global heartbeat rate allows.
  for (int i = 0; i < 320; ++i) {
    // 97 and 320 share no factor, so each value from 0 to 319 turns up once. For i = 1 it is 97,
    // giving third byte 12, last byte 2 and port 28959.
    const int shuffled = (i * 97) % 320;
    const Address address = v4(10, 0, static_cast<std::uint8_t>(shuffled / 8), static_cast<std::uint8_t>(1 + shuffled % 8),
                               static_cast<std::uint16_t>(28960 - shuffled % 3));
    expected.push_back(address);
    // The 320 announcements take 6.4 s at one every 20 ms, and the two servers after the loop use
    // the next two slots.
    announce(address, i * 20ms);
  }
  // An IPv6 server sorts after every IPv4 one, so it is the one cut off.
  announce(Address::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 28960), 6'400ms);
  // And a server of another protocol is not counted.
  announce(v4(9, 9, 9, 9), 6'420ms, 27);
  std::ranges::sort(expected, address_less);
  const auto replies = get_servers(kClient, 28, 7s);
  // 321 servers match the protocol, but an answer stops at 8 messages of 40, which is 320. The
  // protocol 27 server would sort first, so counting it would push a wanted address out.
  ASSERT_EQ(replies.size(), 8u);
  std::vector<Address> got;
  for (const auto& reply : replies) {
    const auto& servers = std::get<oob::Servers>(reply.message).addresses;
    EXPECT_EQ(servers.size(), 40u);
    got.insert(got.end(), servers.begin(), servers.end());
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(take_refusals().empty());
}

TEST(MasterAddressOrder, FamilyThenAddressAsANumberThenPort) {
  const Address order[] = {
      v4(9, 255, 255, 255, 65535), v4(10, 0, 0, 2, 1), v4(10, 0, 1, 1, 1), v4(10, 0, 1, 1, 2),
      Address::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1),
      Address::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1),
  };
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    SCOPED_TRACE(i);
    // Each neighbouring pair is compared both ways, so an order that called both sides smaller
    // would fail too.
    EXPECT_TRUE(address_less(order[i], order[i + 1]));
    EXPECT_FALSE(address_less(order[i + 1], order[i]));
  }
}

TEST_F(MasterListTest, AServerGoesWhen180SecondsPassWithoutAnAnswer) {
  announce(kServer, 0s);
  // The limit is inclusive: the server is kept at 179.9 s and gone at 180 s sharp.
  masters.expire(kStart + 179'900ms);
  EXPECT_TRUE(masters.servers().contains(kServer));
  masters.expire(kStart + 180s);
  EXPECT_FALSE(masters.servers().contains(kServer));
}

TEST_F(MasterListTest, RefusalsAreLoggedAtTheFirstSecondAndFourthOccurrence) {
  // Seven prints and one connect response make eight packets under one key. Only the 1st, 2nd, 4th
  // and 8th are logged, so the last event carries the server's address.
  for (int i = 0; i < 7; ++i) send(kClient, oob::Print{"hello"}, 0s);
  send(kServer, oob::ConnectResponse{}, 0s);  // the key counts, not the sender or the kind
  const auto events = take_events();
  ASSERT_EQ(events.size(), 4u);
  const char* seen[] = {"1", "2", "4", "8"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].message, "unexpected packet for a master dropped");
    EXPECT_EQ(events[i].field("seen"), seen[i]);
  }
  EXPECT_EQ(events[0].field("from"), "198.51.100.7:40000");
  EXPECT_EQ(events[3].field("from"), "192.0.2.10:28960");
}

TEST(MasterRateLimiter, AFullKeyTableRefusesEvenTheKeysItKnows) {
  // One token per key, refilled at 0.5 a second, with a global burst too large to matter. Despite
  // its name, rate_limited returns true when the packet may pass.
  RateLimiter limiter(1, 0.5f, 1e9f, 0, 0s, {});
  auto host = [](std::size_t i) {
    return Address::v4({10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 1);
  };
  for (std::size_t i = 0; i < kMaxLimiterKeys; ++i) ASSERT_TRUE(rate_limited(limiter, host(i), 0s));
  EXPECT_FALSE(rate_limited(limiter, host(0), 1s));
  EXPECT_FALSE(rate_limited(limiter, host(kMaxLimiterKeys), 1s));
  // Keys idle for burst / rate seconds are full again and forgotten, which makes room.
  EXPECT_TRUE(rate_limited(limiter, host(kMaxLimiterKeys), 2s));
  // At 2 s = 1 / 0.5 the old keys are dropped together, leaving just the newcomer.
  EXPECT_EQ(limiter.keys.size(), 1u);
}

TEST(MasterRateLimiter, ARefusedKeyDoesNotSpendTheGlobalTokens) {
  // Two global tokens that do not refill. The first host takes one, its five refusals from another
  // port take none, and the second host gets the other. Had refusals been charged, the second host
  // would be turned away.
  RateLimiter limiter(1, 0.001f, 2, 0, 0s, {});
  const Address a = v4(10, 0, 0, 1);
  EXPECT_TRUE(rate_limited(limiter, a, 0s));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(rate_limited(limiter, v4(10, 0, 0, 1, 2), 0s));
  EXPECT_TRUE(rate_limited(limiter, v4(10, 0, 0, 2), 0s));
  EXPECT_FALSE(rate_limited(limiter, v4(10, 0, 0, 3), 0s));  // the global bucket is empty now
}

TEST(MasterTable, RemoveGivesTheEntryThatWasThere) {
  std::unordered_map<Address, Probe, AddressHash> table(0, AddressHash{});
  table.emplace(kServer, Probe{5s, true});
  EXPECT_FALSE(table_remove(table, kClient).has_value());
  // The removed value is handed back to the caller, so its delist flag can still be read once the
  // entry is gone; an unknown key gives none.
  const auto removed = table_remove(table, kServer);
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->delist);
  EXPECT_TRUE(table.empty());
}

}  // namespace
}  // namespace master
