/*
 * Drives the intake pass and the helpers around it through a fixture with an in-memory transport
 * and a clock moved by hand. A test puts datagrams into the inbound queue, runs a pass, then
 * checks the returned events, the client records, the counters and what was sent. Token budgets
 * depend on that clock, so an expected count is a bucket's capacity plus its rate times the time
 * advanced. Sent datagrams and queued voice stay from one pass to the next, which is why some
 * tests clear them before counting again. The last test swaps the in-memory transport for real UDP
 * sockets on loopback.
 */
#include "server/net/netsv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "logging/capture.h"
#include "net/testing/transport.h"
#include "server/net/testing/netsv_fixture.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using testing::NetFixture;
using testing::NetPeer;
using ::testing::ElementsAre;

// Keeps the order and the duplicates, so a match with ElementsAre also proves that nothing else
// was logged.
std::vector<std::string> messages(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(event.message);
  return out;
}

// Counts the Error messages whose text matches exactly; other kinds of message and other error
// texts are passed over.
std::size_t count_errors(const std::vector<net::OobMessage>& sent, std::string_view text) {
  std::size_t n = 0;
  for (const auto& message : sent) {
    if (const auto* error = std::get_if<net::oob::Error>(&message); error && error->text == text) ++n;
  }
  return n;
}

// Silence grows by the wait of a pass that received nothing, and a client's own packet sets it
// back to zero.
TEST(Intake, AnEmptyPassWaitsAndCountsTowardsSilence) {
  NetFixture f;
  auto& peer = f.connect(0, NetFixture::address("203.0.113.5:5000"));
  f.connect(1, NetFixture::address("203.0.113.6:5000"));
  // Starts at 40 so that the next pass shows the wait being added to the old value, 40 + 20 = 60,
  // and not stored over it.
  f.client(1).silent_ms = 40;
  EXPECT_TRUE(f.pass(20ms).empty());
  EXPECT_EQ(f.client(0).silent_ms, 20u);
  EXPECT_EQ(f.client(1).silent_ms, 60u);

  f.send_usercmds(peer, 1);
  // Two bytes that belong to no client. They still count in bytes_received, hence the + 2 in the
  // last check.
  f.receive(NetFixture::address("198.51.100.1:1"), std::vector<std::uint8_t>{1, 2});
  EXPECT_TRUE(f.pass(20ms).empty());
  EXPECT_EQ(f.client(0).silent_ms, 0u);
  EXPECT_TRUE(f.client(0).got_packet);
  EXPECT_TRUE(f.client(0).heard_from);
  EXPECT_FALSE(f.client(1).got_packet);
  // Still 60: the pass received datagrams, so its 20 ms are not charged to the client that stayed
  // quiet.
  EXPECT_EQ(f.client(1).silent_ms, 60u);
  EXPECT_EQ(f.net.bytes_received, peer.session.sent_bytes + 2);
}

// One datagram more than a pass may take: the first pass reads 1,024 of 7 bytes, 7,168 in all, and
// leaves the last one in the transport for the second pass.
TEST(Intake, AtMost1024DatagramsAPass) {
  NetFixture f;
  const auto stranger = NetFixture::address("198.51.100.1:1");
  for (int i = 0; i < 1025; ++i) f.receive(stranger, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7});
  f.pass();
  ASSERT_EQ(f.transport->inbound.size(), 1u);
  EXPECT_EQ(f.net.bytes_received, 1024u * 7);
  f.pass();
  EXPECT_TRUE(f.transport->inbound.empty());
}

// A client is recognised by its IP address and qport when its port changes, but the slot takes the
// new port only once the session has accepted the packet. Otherwise a copied datagram could
// redirect a player's traffic.
TEST(Intake, ANatRebindingKeepsTheSlotOnlyWhenThePacketIsAccepted) {
  NetFixture f;
  const auto home = NetFixture::address("203.0.113.5:5000");
  const auto rebound = NetFixture::address("203.0.113.5:6000");
  auto& peer = f.connect(2, home, 77);
  f.send_usercmds(peer, 1);
  f.pass();
  // A replay of an old packet from a new port is refused: the old address comes back.
  net::session::push_usercmd(peer.session, UserCmd{});
  // Sent into the peer's own recording transport so that the exact bytes can be delivered twice:
  // first from home, where they are accepted, then from the other port as a replay.
  net::session::send_client_packet(peer.session, peer.out);
  const auto old_packet = peer.out.sent.back().bytes;
  peer.out.sent.clear();
  f.receive(home, old_packet);
  f.pass();
  f.transport->sent.clear();
  // Sent twice: the answer waits until the sender has sent as many bytes as it holds.
  f.receive(rebound, old_packet);
  f.receive(rebound, old_packet);
  f.pass();
  EXPECT_EQ(f.client(2).session.remote, home);
  EXPECT_EQ(count_errors(f.sent_to(rebound), kNotConnected), 1u);

  f.send_usercmds(peer, 1);
  // The datagram is fresh and valid; changing just its sender imitates a NAT that has picked a new
  // port.
  f.transport->inbound.back().from = rebound;
  f.pass();
  EXPECT_EQ(f.client(2).session.remote, rebound);
  // One command from the first packet, one from the packet later replayed and one from the rebound
  // port. The two replays added none.
  EXPECT_EQ(f.client(2).usercmds.size(), 3u);

  // Another player behind the same address with another qport is a stranger.
  auto other = net::session::new_client_session(f.transport->local, 78);
  // This session differs in its qport, 78 against 77, so the shared IP address alone must not be
  // enough to take over slot 2.
  net::session::push_usercmd(other, UserCmd{});
  net::testing::RecordingTransport out;
  net::session::send_client_packet(other, out);
  f.receive(NetFixture::address("203.0.113.5:7000"), out.sent.back().bytes);
  f.pass();
  EXPECT_EQ(f.client(2).session.remote, rebound);
}

// A dual-stack socket reports an IPv4 sender in mapped form. Slots, challenges and bans are kept
// under the IPv4 form, so the intake has to convert the sender before looking anything up.
TEST(Intake, IPv4MappedSendersAreTheirIPv4Address) {
  NetFixture f;
  auto& peer = f.connect(0, NetFixture::address("192.0.2.7:5000"));
  f.send_usercmds(peer, 1);
  f.transport->inbound.back().from = NetFixture::address("[::ffff:192.0.2.7]:5000");
  f.pass();
  EXPECT_EQ(f.client(0).usercmds.size(), 1u);
  EXPECT_TRUE(f.sent_to(NetFixture::address("[::ffff:192.0.2.7]:5000")).empty());

  // A ban of the IPv4 address holds for the same peer on a dual-stack socket.
  ban::add_temporary(f.net.bans, *ban::parse_ip("192.0.2.7"), f.clock.now() + 60s);
  // The helper is handed an address that is already unmapped, as the intake would do it; the
  // request below checks the conversion inside the pass itself.
  EXPECT_FALSE(netsv::allow_file_request(f.net, net::unmapped(NetFixture::address("[::ffff:192.0.2.7]:9"))));
  const auto from = NetFixture::address("[::ffff:192.0.2.7]:9");
  // The challenge is made for the IPv4 form, the one the intake sees after unmapping, so that the
  // ban and not a wrong challenge is what leaves the pass without events.
  f.receive(from, net::oob::GetManifest{f.challenge_for(NetFixture::address("192.0.2.7:9"))});
  EXPECT_TRUE(f.pass().empty());
}

// UsercmdQueue::push does not check for room: with 64 held, (head + 64) % 64 is head again and the
// oldest command would be overwritten. The intake must therefore test full() first and drop the
// newcomer.
TEST(Intake, The65thQueuedUsercmdIsDropped) {
  NetFixture f;
  auto& peer = f.connect(0, NetFixture::address("203.0.113.5:5000"));
  f.send_usercmds(peer, 64);
  f.pass();
  ASSERT_EQ(f.client(0).usercmds.size(), 64u);
  const auto first = f.client(0).usercmds.front().time;
  f.send_usercmds(peer, 1);
  const auto events = logging::capture_events([&] { f.pass(); });
  EXPECT_THAT(messages(events), ElementsAre("usercmd queue full; command dropped"));
  EXPECT_EQ(events[0].field("client"), "0");
  EXPECT_EQ(f.client(0).usercmds.size(), 64u);
  // The front is unchanged, so the command dropped was the newest and not the oldest.
  EXPECT_EQ(f.client(0).usercmds.front().time, first);
}

// Two limits apply: a token bucket for the talker, 12 blocks at once and then 60 a second, and a
// cap of 512 on the queue shared by all clients.
TEST(Intake, VoiceIsBudgetedPerClientAndBoundedPerPass) {
  NetFixture f(64);
  auto& peer = f.connect(0, NetFixture::address("203.0.113.5:5000"));
  // Six packets of three blocks make 18, of which the full bucket pays for 12.
  for (int i = 0; i < 6; ++i) {
    for (int b = 0; b < 3; ++b) net::session::queue_voice(peer.session, net::VoiceBlock{});
    f.send_packet(peer);
  }
  f.pass();
  EXPECT_EQ(f.net.voice_queue.size(), 12u);
  EXPECT_EQ(f.net.voice_queue[0].client, 0u);
  EXPECT_EQ(f.net.voice_queue[1].value, 1u);
  // 50 ms later three more tokens have come.
  f.clock.advance(50ms);
  for (int b = 0; b < 3; ++b) net::session::queue_voice(peer.session, net::VoiceBlock{});
  f.send_packet(peer);
  for (int b = 0; b < 3; ++b) net::session::queue_voice(peer.session, net::VoiceBlock{});
  f.send_packet(peer);
  f.pass();
  // Six more blocks arrive, but 60 a second over 50 ms gives 3 tokens, so the queue grows from 12
  // to 15. A pass adds to the queue and does not empty it.
  EXPECT_EQ(f.net.voice_queue.size(), 15u);

  // Forty-five talkers of twelve blocks fill the pass's queue at 512.
  f.net.voice_queue.clear();
  // Each new talker starts with 12 tokens and sends 4 x 3 = 12 blocks, so no talker is over its
  // own budget. Together they offer 45 x 12 = 540 blocks, and the 28 past 512 are dropped.
  for (std::uint16_t c = 1; c <= 45; ++c) {
    auto& talker = f.connect(c, NetFixture::address(fmt::format("203.0.113.{}:5000", 10 + c)));
    for (int i = 0; i < 4; ++i) {
      for (int b = 0; b < 3; ++b) net::session::queue_voice(talker.session, net::VoiceBlock{});
      f.send_packet(talker);
    }
  }
  f.pass();
  EXPECT_EQ(f.net.voice_queue.size(), kMaxQueuedVoice);
}

// The address bucket is tried before the shared one, so a single noisy sender cannot use up the
// tokens of everyone else with queries that are refused anyway.
TEST(Intake, QueriesSpendAPerAddressBudgetBeforeTheGlobalOne) {
  NetFixture f;
  const auto outsider = NetFixture::address("198.51.100.9:27000");
  // The address bucket holds 16, so the seventeenth query is dropped and the status source is not
  // asked for it.
  for (int i = 0; i < 17; ++i) f.receive(outsider, net::oob::GetStatus{7});
  f.pass();
  EXPECT_EQ(f.status.calls, 16);
  EXPECT_EQ(f.net.queries_dropped, 1u);
  // The refused query took no global token.
  EXPECT_FLOAT_EQ(f.net.query_tokens->tokens, 256.0f - 16.0f);

  const auto answer = std::get<net::oob::StatusResponse>(f.sent_to(outsider).front());
  // The number sent with the query comes back as the last info pair, which lets the asker match
  // the answer to its request.
  EXPECT_EQ(answer.info.back(), (net::InfoPair{"challenge", "7"}));
  EXPECT_EQ(answer.players, f.status.answer.players);

  // Local senders meet no per-address count, only the global one: burst 256, then 128 a second. (Their
  // answer bytes are bounded per address all the same, so the senders here are many.)
  NetFixture local;
  // 40 queries from one address are more than the 16 a public address may send at once, yet all
  // are served.
  for (int i = 0; i < 40; ++i) local.receive(NetFixture::address("127.0.0.1:1"), net::oob::GetStatus{1});
  local.pass();
  EXPECT_EQ(local.status.calls, 40);
  // Two ranges of 130 addresses give 260 distinct senders. The 40 queries before them left 256 -
  // 40 = 216 tokens, so 216 of these are served and the total stops at 256.
  for (int i = 0; i < 260; ++i) {
    local.receive(NetFixture::address(fmt::format("{}.{}:1", i % 2 ? "127.0.1" : "192.168.4", i / 2)),
                  net::oob::GetStatus{1});
  }
  local.pass();
  EXPECT_EQ(local.status.calls, 256);
  local.clock.advance(500ms);
  for (int i = 0; i < 100; ++i) local.receive(NetFixture::address(fmt::format("10.9.9.{}:1", i)), net::oob::GetStatus{1});
  local.pass();
  // Half a second at 128 a second brings back 64 tokens, so 64 of the 100 new queries are served.
  EXPECT_EQ(local.status.calls, 256 + 64);
}

// With 4,096 addresses on record a new one gets no bucket, and its queries are then bounded by the
// shared budget instead of being refused. Refusing them would let a flood that fills the table
// shut out honest askers.
TEST(Intake, AFullQueryTableSkipsThePerAddressCheck) {
  NetFixture f;
  // The entries are stamped with the present time, so none is old enough to be removed during the
  // first pass.
  for (std::uint32_t i = 0; i < kMaxQueryBuckets; ++i) {
    f.net.query_buckets[net::Address::v4({100, 64, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 0)] =
        RateBucket{16.0f, f.clock.now()};
  }
  const auto outsider = NetFixture::address("198.51.100.9:27000");
  for (int i = 0; i < 20; ++i) f.receive(outsider, net::oob::GetStatus{1});
  f.pass();
  EXPECT_EQ(f.status.calls, 20);
  // Entries 10 s old make room again.
  f.clock.advance(10s);
  for (int i = 0; i < 20; ++i) f.receive(outsider, net::oob::GetStatus{1});
  f.pass();
  // The old entries are gone and the outsider has a bucket of its own again, which pays for 16 of
  // the 20 queries: 20 + 16 = 36.
  EXPECT_EQ(f.status.calls, 36);
  EXPECT_EQ(f.net.query_buckets.size(), 1u);
}

// The time between an address's challenge request and its connect serves as a ping estimate. The
// first connect uses the stored time up, so a repeated one carries no estimate.
TEST(Intake, AConnectCarriesThePingSinceItsChallengeOnce) {
  NetFixture f;
  f.net.ping_limits_active = true;
  const auto from = NetFixture::address("198.51.100.20:28960");
  f.receive(from, net::oob::GetChallenge{});
  f.pass();
  const auto challenge = std::get<net::oob::Challenge>(f.sent_to(from).at(0)).challenge;
  f.clock.advance(150ms);
  const net::oob::Connect connect{challenge, net::oob::kProtocol, 9, 0, "newcomer", ""};
  f.receive(from, connect);
  f.receive(from, connect);
  const auto events = f.pass();
  ASSERT_EQ(events.size(), 2u);
  const auto& first = std::get<event::Connect>(events[0]);
  EXPECT_EQ(first.ping_estimate_ms, 150u);
  EXPECT_EQ(first.request.qport, 9u);
  EXPECT_EQ(first.request.from, from);
  EXPECT_EQ(std::get<event::Connect>(events[1]).ping_estimate_ms, std::nullopt);

  f.net.ping_limits_active = false;
  f.receive(from, net::oob::GetChallenge{});
  f.pass();
  // While ping limits are off a challenge request stores no time. The earlier entry is gone too,
  // taken by the first connect.
  EXPECT_TRUE(f.net.challenge_times.empty());
}

// A file request needs an address that is not banned and a token from its bucket, which holds 40
// and refills at 20 a second.
TEST(Intake, FileRequestsAreBudgetedAndBansRefuseAtOnce) {
  NetFixture f;
  const auto from = NetFixture::address("198.51.100.30:28960");
  for (int i = 0; i < 41; ++i) f.receive(from, net::oob::GetManifest{f.challenge_for(from)});
  std::vector<PacketEvent> events;
  const auto logged = logging::capture_events([&] { events = f.pass(); });
  EXPECT_EQ(events.size(), 40u);
  EXPECT_THAT(messages(logged), ElementsAre("manifest request refused: banned or over budget"));
  // 20 a second over 50 ms is exactly one token: the next request passes and the one after it
  // fails.
  f.clock.advance(50ms);
  EXPECT_TRUE(netsv::allow_file_request(f.net, from));
  EXPECT_FALSE(netsv::allow_file_request(f.net, from));

  const auto banned = NetFixture::address("198.51.100.31:1");
  ASSERT_TRUE(ban::add_permanent(f.net.bans, *ban::parse_ip("198.51.100.31")).has_value());
  EXPECT_FALSE(netsv::allow_file_request(f.net, banned));
  // The ban is checked before a bucket is made, so banned addresses take no room in the bounded
  // table.
  EXPECT_FALSE(f.net.file_request_budgets.contains(ban::ip_of(banned)));
}

// An rcon request comes out as an event with its password and command as received. The heartbeat
// gives neither an event nor an answer.
TEST(Intake, RconIsHandedOnAndUnservedKindsIgnored) {
  NetFixture f;
  const auto from = NetFixture::address("198.51.100.40:1");
  f.receive(from, net::oob::Rcon{"secret", "status"});
  f.receive(from, net::oob::Heartbeat{28});
  const auto events = f.pass();
  ASSERT_EQ(events.size(), 1u);
  const auto& rcon = std::get<event::Rcon>(events[0]);
  EXPECT_EQ(rcon.password, "secret");
  EXPECT_EQ(rcon.command, "status");
  EXPECT_TRUE(f.transport->sent.empty());
}

// Bytes sent to each IP address (any port), in the order the addresses were first sent to.
std::vector<std::pair<net::Address, std::size_t>> bytes_by_ip(const std::vector<net::testing::SentDatagram>& sent) {
  std::vector<std::pair<net::Address, std::size_t>> totals;
  for (const auto& datagram : sent) {
    // Dropping the port adds up what one host receives over all its ports, which is how the byte
    // budget counts.
    const net::Address ip = ban::ip_of(datagram.to);
    auto it = std::ranges::find(totals, ip, &std::pair<net::Address, std::size_t>::first);
    // insert returns an iterator into the vector as it is after growing, so the line below may use
    // it even when the elements have moved.
    if (it == totals.end()) it = totals.insert(totals.end(), {ip, 0});
    it->second += datagram.bytes.size();
  }
  return totals;
}

// Whatever is asked and from whichever port, an address that has proven nothing receives its
// burst, the refill over time and at most one answer beyond that.
TEST(Intake, EveryAnswerToAnUnprovenPeerStaysWithinItsAddressBytes) {
  NetFixture f;
  for (int i = 0; i < 30; ++i) f.status.answer.players.push_back({i, 50, fmt::format("player with a long name {}", i)});
  // The answer as sent also carries the challenge pair, which this encoding lacks, so the size is
  // taken with 32 bytes to spare.
  const std::size_t largest = net::oob::encode(f.status.answer).size() + 32;
  // Every kind a forged sender can have answered, from many ports of public and local addresses alike.
  const std::vector<std::string_view> ips = {"203.0.113.1", "203.0.113.2", "127.0.0.2", "127.0.0.3", "192.168.1.1"};
  // The connects and the manifest request carry a made-up challenge, so none of these requests
  // proves that its sender owns the address.
  const auto request = [&](int n) -> net::OobMessage {
    switch (n % 6) {
      case 0: return net::oob::GetChallenge{};
      case 1: return net::oob::GetInfo{static_cast<std::uint32_t>(n)};
      case 2: return net::oob::GetStatus{static_cast<std::uint32_t>(n)};
      case 3: return net::oob::Connect{1, 27, 1, 0, "x", ""};
      case 4: return net::oob::Connect{1, net::oob::kProtocol, 1, 0, "x", ""};
      default: return net::oob::GetManifest{1};
    }
  };
  std::size_t asked = 0;
  constexpr int kRounds = 20;
  constexpr auto kStep = 100ms;
  for (int round = 0; round < kRounds; ++round) {
    // 200 senders over 5 addresses make 40 datagrams an address and round, each from another port.
    // Neither 6 nor 7 shares a factor with 5, so every address sends each kind of request as well
    // as client datagrams.
    for (int n = 0; n < 200; ++n) {
      const net::Address from = NetFixture::address(fmt::format("{}:{}", ips[n % ips.size()], 1000 + n));
      if (n % 7 == 0) {
        f.receive(from, std::vector<std::uint8_t>(40, 1));  // a stranger's client datagram
      } else {
        f.receive(from, request(n));
      }
      ++asked;
    }
    f.pass();
    f.clock.advance(kStep);
  }
  ASSERT_EQ(asked, 4'000u);
  const double seconds = std::chrono::duration<double>(kRounds * kStep).count();
  // 20 rounds of 100 ms are 2 s, and one byte per 2 ms adds 1,000: the bound is 4,096 + 1,000 +
  // largest. The last term is there because an answer may start while some budget remains and
  // overrun it.
  const double bound = netsv::kAnswerBytesPerAddress.burst +
                       seconds * 1000.0 / static_cast<double>(netsv::kAnswerBytesPerAddress.interval.count()) + largest;
  const auto totals = bytes_by_ip(f.transport->sent);
  ASSERT_EQ(totals.size(), ips.size());
  for (const auto& [ip, bytes] : totals) {
    SCOPED_TRACE(net::format_address(ip));
    EXPECT_LE(static_cast<double>(bytes), bound);
    EXPECT_GE(static_cast<double>(bytes), netsv::kAnswerBytesPerAddress.burst);  // the bound, not silence
  }

  // Thousands of forged public senders, each within its own bytes: all answers together stay within the
  // global bytes.
  NetFixture g;
  // The long player list matters here: the clock stands still, so at most 256 queries are
  // answered, and the answers must average over 131,072 / 256 = 512 bytes for the byte budget to
  // be what stops them.
  g.status.answer = f.status.answer;
  for (std::uint32_t i = 0; i < 4'000; ++i) {
    g.receive(net::Address::v4({198, 18, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 7),
              net::oob::GetStatus{i});
    // Passing at 1,024 lets one pass empty the transport. The 4,000 queries take three passes in
    // the loop, and the 928 left over go in the pass after it.
    if (g.transport->inbound.size() == kMaxDatagramsPerPass) g.pass();
  }
  g.pass();
  std::size_t total = 0;
  for (const auto& datagram : g.transport->sent) total += datagram.bytes.size();
  EXPECT_LE(total, static_cast<std::size_t>(netsv::kAnswerBytes.capacity) + largest);
  // The total also has to come within one answer of the budget, which shows that the bytes ran out
  // and not some other limit.
  EXPECT_GE(total, static_cast<std::size_t>(netsv::kAnswerBytes.capacity) - largest);
}

// Two limits on the "not connected" answer: two at once for a single sender, and 64 at once for
// all strangers together.
TEST(Intake, AFloodFromStrangersGetsFewReplies) {
  NetFixture f;
  const auto victim = NetFixture::address("198.51.100.50:1");
  for (int i = 0; i < 1000; ++i) f.receive(victim, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
  f.pass();
  EXPECT_LE(count_errors(f.sent_to(victim), kNotConnected), netsv::kUnknownReplyRate.burst);
  EXPECT_GE(count_errors(f.sent_to(victim), kNotConnected), 1u);

  // Forged senders by the thousand, each datagram as long as the answer: all answers together stay within
  // the budget for strangers.
  for (std::uint32_t i = 0; i < 1000; ++i) {
    f.receive(net::Address::v4({198, 18, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 1),
              std::vector<std::uint8_t>(40, 1));
  }
  f.pass();
  // The earlier answers to the victim are still in the sent list and drew on the same 64 tokens,
  // so old and new answers together make exactly 64.
  EXPECT_EQ(f.transport->sent.size(), static_cast<std::size_t>(netsv::kUnknownReplies.capacity));
}

// Strangers are told apart by address and port, so players behind one router each learn that their
// slot is gone, and an answer must be paid for by bytes already received from that sender.
TEST(Intake, StrangersAreAnsweredPerSenderAndNeverWithMoreBytesThanTheySent) {
  NetFixture f;
  // Four players behind one address whose slots went at once keep sending their packets.
  std::vector<NetPeer*> players;
  for (std::uint16_t n = 0; n < 4; ++n) {
    players.push_back(&f.connect(n, NetFixture::address(fmt::format("203.0.113.5:{}", 5000 + n)), 10 + n));
    // Empties the slot on the server's side alone; the peer keeps its session and goes on sending
    // valid client packets, which now belong to nobody.
    f.net.clients[n].reset();
  }
  f.transport->sent.clear();  // the connect answers
  for (int round = 0; round < 2; ++round) {
    for (NetPeer* player : players) f.send_usercmds(*player, 1);
  }
  const auto bytes_from = [&](const net::Address& from) {
    std::size_t bytes = 0;
    for (const auto& datagram : f.transport->inbound) bytes += datagram.from == from ? datagram.bytes.size() : 0;
    return bytes;
  };
  std::vector<std::size_t> received;
  // Has to be measured before the pass, which empties the inbound queue.
  for (NetPeer* player : players) received.push_back(bytes_from(player->from));
  f.pass();
  for (std::size_t n = 0; n < players.size(); ++n) {
    SCOPED_TRACE(net::format_address(players[n]->from));
    EXPECT_EQ(count_errors(f.sent_to(players[n]->from), kNotConnected), 1u);
    std::size_t answered = 0;
    for (const auto& datagram : f.transport->sent) answered += datagram.to == players[n]->from ? datagram.bytes.size() : 0;
    EXPECT_LE(answered, received[n]);
  }

  // A sender of short datagrams is answered once its bytes reach the answer's.
  const auto tiny = NetFixture::address("198.51.100.60:9");
  const std::size_t answer = net::oob::encode(net::oob::Error{std::string(kNotConnected)}).size();
  // The count carries over from pass to pass. Were the answer 32 bytes long, the loop would send
  // five datagrams, 30 bytes, without a reply, and the sixth below would bring 36 and earn it.
  for (std::size_t sent = 6; sent < answer; sent += 6) {
    f.receive(tiny, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
    f.pass();
    ASSERT_TRUE(f.sent_to(tiny).empty()) << sent << " bytes";
  }
  f.receive(tiny, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
  f.pass();
  EXPECT_EQ(count_errors(f.sent_to(tiny), kNotConnected), 1u);
}

TEST(Intake, MutesAndAcceptedClients) {
  NetFixture f(8);
  f.connect(0, NetFixture::address("203.0.113.1:1"));
  f.connect(1, NetFixture::address("203.0.113.2:1"));
  // Number 63 lies beyond this server's 8 slots and is still accepted: the target is checked
  // against the 64 bits of the mask, not against the slots. That is why 64 is refused with a
  // warning.
  netsv::set_mute(f.net, 0, 63, true);
  netsv::set_mute(f.net, 0, 3, true);
  netsv::set_mute(f.net, 1, 3, true);
  EXPECT_EQ(f.client(0).mute_mask, (1ull << 63) | (1ull << 3));
  const auto events = logging::capture_events([&] { netsv::set_mute(f.net, 0, 64, true); });
  EXPECT_THAT(messages(events), ElementsAre("mute of a client number out of range"));
  EXPECT_EQ(events[0].field("who"), "64");
  netsv::set_mute(f.net, 9, 3, true);  // beyond the slots: nothing

  f.transport->sent.clear();
  f.connect(3, NetFixture::address("203.0.113.3:1"));
  // Accepting client 3 cleared bit 3 in the other clients' masks, so a newcomer does not inherit a
  // mute meant for the slot's former player. Bit 63 is untouched.
  EXPECT_EQ(f.client(0).mute_mask, 1ull << 63);
  EXPECT_EQ(f.client(1).mute_mask, 0u);
  EXPECT_EQ(f.net.connections_accepted, 3u);
  ASSERT_EQ(f.sent_to(NetFixture::address("203.0.113.3:1")).size(), 1u);
  EXPECT_TRUE(std::holds_alternative<net::oob::ConnectResponse>(f.sent_to(NetFixture::address("203.0.113.3:1"))[0]));

  // A record carried into a new map starts its snapshots and pings over.
  NetClient carried = std::move(*f.net.clients[1]);
  carried.session.acked_snapshot = 40;
  carried.congested = true;
  carried.silent_ms = 900;
  // Moves the clock away from the time of the connect, so that last_packet_at below can equal the
  // present only if put_client set it.
  f.clock.advance(5s);
  netsv::put_client(f.net, 5, std::move(carried));
  EXPECT_EQ(f.client(5).session.acked_snapshot, 0u);
  EXPECT_FALSE(f.client(5).congested);
  EXPECT_EQ(f.client(5).silent_ms, 0u);
  EXPECT_EQ(f.client(5).last_packet_at, f.clock.now());

  netsv::send_oob(f.net, NetFixture::address("203.0.113.9:1"), "Server command overflow");
  EXPECT_EQ(count_errors(f.sent_to(NetFixture::address("203.0.113.9:1")), "Server command overflow"), 3u);
}

TEST(Intake, RatesFromTheUserInfo) {
  NetFixture f;
  f.connect(0, NetFixture::address("203.0.113.1:1"));
  f.connect(1, NetFixture::address("10.1.2.3:1"));
  struct Case {
    std::string_view userinfo;
    std::int32_t rate;
    std::uint32_t interval;
  };
  // A rate that is no number ends at the minimum of 1,000, an empty or absent one becomes 5,000,
  // and 200,000 is cut to 90,000. The interval is 1,000 ms divided by snaps: 0 is raised to 1 and
  // gives 1,000, an absent value gives 50, and 100 is cut to 30 and gives 33.
  for (const Case& c : {Case{"\\rate\\abc\\snaps\\0", 1000, 1000}, Case{"\\rate\\\\snaps\\", 5000, 50},
                        Case{"\\name\\x", 5000, 50}, Case{"\\snaps\\100\\rate\\25000", 25000, 33},
                        Case{"\\rate\\200000\\snaps\\20", 90000, 50}, Case{"\\snaps\\1", 5000, 1000}}) {
    SCOPED_TRACE(c.userinfo);
    netsv::apply_userinfo_rates(f.net, 0, c.userinfo);
    EXPECT_EQ(f.client(0).rate, c.rate);
    EXPECT_EQ(f.client(0).snapshot_interval_ms, c.interval);
  }
  netsv::apply_userinfo_rates(f.net, 1, "\\rate\\1000");
  // A client on a private address gets 99,999 whatever it asks for, which is above the cap of
  // 90,000 for others.
  EXPECT_EQ(f.client(1).rate, 99999);
  netsv::apply_userinfo_rates(f.net, 200, "\\rate\\1000");  // beyond the slots: nothing
}

TEST(Intake, LocalAddresses) {
  for (const std::string_view text : {"10.0.0.1:1", "127.3.0.1:1", "169.254.9.9:1", "192.168.0.1:1", "172.16.0.1:1",
                                      "172.31.255.1:1", "[::1]:1"}) {
    EXPECT_TRUE(netsv::is_local_address(NetFixture::address(text))) << text;
  }
  // Neighbours just outside the ranges: 172.16/12 ends at 172.31, so 172.32 is public. Link-local
  // IPv6 is not counted as local, although link-local IPv4 is.
  for (const std::string_view text : {"172.32.0.1:1", "192.169.0.1:1", "11.0.0.1:1", "[::2]:1", "[fe80::1]:1"}) {
    EXPECT_FALSE(netsv::is_local_address(NetFixture::address(text))) << text;
  }
}

// Keys match without regard to case. An empty result can mean an absent key, an empty value or a
// text that ends after the key, so callers cannot tell these apart.
TEST(Intake, InfoValues) {
  EXPECT_EQ(netsv::info_value("\\name\\Bob\\rate\\25000", "rate"), "25000");
  EXPECT_EQ(netsv::info_value("\\name\\Bob\\rate\\25000", "RATE"), "25000");
  EXPECT_EQ(netsv::info_value("\\name\\Bob\\rate\\", "rate"), "");
  EXPECT_EQ(netsv::info_value("\\name\\Bob", "rate"), "");
  EXPECT_EQ(netsv::info_value("\\name", "name"), "");
  EXPECT_EQ(netsv::info_value("", "name"), "");
  EXPECT_EQ(netsv::info_value("name\\Bob\\rate\\1", "name"), "Bob") << "a userinfo sent without its opening backslash";
  EXPECT_EQ(netsv::info_value("name", "name"), "");
}

// The manual clock feeds the budgets and stands still, while the waits on the sockets run in real
// time.
TEST(Intake, StatusOverRealLoopbackUdp) {
  platform::ManualClock clock{1000s};
  auto server_socket = std::make_unique<net::UdpTransport>(net::testing::bind_loopback());
  // Read before the socket is moved into the server, since server_socket is null afterwards.
  const auto server_address = server_socket->local_addr();
  NetServer net = netsv::make(std::move(server_socket), 4, clock);
  net::UdpTransport client = net::testing::bind_loopback();
  client.send(server_address, net::oob::encode(net::oob::GetStatus{42}));
  testing::FixedInfo info;
  testing::FixedStatus status;
  // The wait is an upper limit and ends when the query arrives. The query is answered within the
  // pass and so returns no event.
  EXPECT_TRUE(netsv::process_packets(net, 2000ms, info, status).empty());
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  const auto got = client.recv(buffer, 2000ms);
  ASSERT_TRUE(got.has_value() && got->has_value());
  // Decodes just the bytes received; the rest of the buffer is still zeros and not part of the
  // message.
  const auto answer = net::oob::decode(std::span(buffer.data(), (*got)->size));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(std::get<net::oob::StatusResponse>(*answer).info.back(), (net::InfoPair{"challenge", "42"}));
}

}  // namespace
}  // namespace server
