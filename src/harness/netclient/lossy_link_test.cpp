/*
 * Runs the impaired link over a recording transport, so what leaves it can be compared datagram by
 * datagram. Chances of 0 and 1 make most outcomes certain and independent of the seed; the seeded
 * tests use chances between them or read the generator directly. Numbered one-byte datagrams show
 * order, loss and repetition, while a 40-byte pattern shows where a bit was flipped.
 */
#include "harness/netclient/lossy_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/testing/transport.h"

namespace harness {
namespace {

const net::Address kPeer = net::Address::v4({127, 0, 0, 1}, 5000);

// `socket` does not own: it points at the transport that `link` owns, so it is valid only as long
// as the link.
struct Recorded {
  net::testing::RecordingTransport* socket;
  LossyLink link;
};

Recorded make_link(LinkOdds odds, std::uint64_t seed = 11) {
  auto socket = std::make_unique<net::testing::RecordingTransport>();
  // Taken before the move. Moving the unique_ptr hands over ownership but leaves the transport at
  // the same address, so the pointer still holds afterwards.
  auto* seen = socket.get();
  return {seen, LossyLink(std::move(socket), odds, seed)};
}

// Datagram i is the one byte i.
void send_numbered(LossyLink& link, int count) {
  for (int i = 0; i < count; ++i) {
    const std::array<std::uint8_t, 1> bytes{static_cast<std::uint8_t>(i)};
    link.send(kPeer, bytes);
  }
}

// `at(0)` throws on an empty datagram, so a lost payload cannot pass as a number.
std::vector<int> sent_numbers(const net::testing::RecordingTransport& socket) {
  std::vector<int> numbers;
  for (const auto& datagram : socket.sent) {
    EXPECT_EQ(datagram.to, kPeer);
    numbers.push_back(datagram.bytes.at(0));
  }
  return numbers;
}

TEST(LossyLink, EachCertainImpairmentShapesTheSendsAsItSays) {
  struct Case {
    const char* name;
    LinkOdds odds;
    std::vector<int> sent;
    std::uint64_t dropped;
    bool holding;
  };
  // With reorder at 1, datagram 0 is held, 1 finds the slot taken, goes out and releases 0, and 2
  // is held again. Six sends make three full pairs, so nothing is left held at the end.
  const Case cases[] = {
      {"clean", {}, {0, 1, 2, 3, 4, 5}, 0, false},
      {"all lost", {.loss = 1}, {}, 6, false},
      {"reordered pairs", {.reorder = 1}, {1, 0, 3, 2, 5, 4}, 0, false},
      {"duplicated", {.duplicate = 1}, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, 0, false},
      // The held one goes out behind the next, never twice.
      {"reordered and duplicated", {.duplicate = 1, .reorder = 1}, {1, 1, 0, 3, 3, 2, 5, 5, 4}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [socket, link] = make_link(c.odds);
    send_numbered(link, 6);
    EXPECT_EQ(sent_numbers(*socket), c.sent);
    EXPECT_EQ(link.sent, 6u);
    EXPECT_EQ(link.dropped, c.dropped);
    EXPECT_EQ(link.is_holding(), c.holding);
  }
}

TEST(LossyLink, AHeldDatagramStaysHeldWhileEverythingIsLostAndLeavesBehindTheNextThatPasses) {
  auto [socket, link] = make_link({.reorder = 1});
  send_numbered(link, 1);
  ASSERT_TRUE(link.is_holding());
  // The odds are public and read anew on each send, so they can change in mid-run. Loss returns
  // before the hold and release steps, which is why the held datagram survives these three sends.
  link.odds = {.loss = 1};
  send_numbered(link, 3);
  EXPECT_TRUE(socket->sent.empty());
  EXPECT_TRUE(link.is_holding());
  EXPECT_EQ(link.dropped, 3u);
  link.odds = {};
  const std::array<std::uint8_t, 1> next{9};
  link.send(kPeer, next);
  EXPECT_EQ(sent_numbers(*socket), (std::vector<int>{9, 0}));
  EXPECT_FALSE(link.is_holding());
}

TEST(LossyLink, EqualSeedsImpairAlikeAndOtherSeedsDoNot) {
  const LinkOdds odds{.loss = 0.3f, .duplicate = 0.2f, .reorder = 0.2f};
  auto [a, first] = make_link(odds, 101);
  auto [b, second] = make_link(odds, 101);
  auto [c, other] = make_link(odds, 103);
  send_numbered(first, 200);
  send_numbered(second, 200);
  send_numbered(other, 200);
  EXPECT_EQ(sent_numbers(*a), sent_numbers(*b));
  EXPECT_EQ(first.dropped, second.dropped);
  EXPECT_NE(sent_numbers(*a), sent_numbers(*c));
  // A chance of 0.3 over 200 sends gives about 60 losses; the bounds leave 30 either way.
  EXPECT_GT(first.dropped, 30u);
  EXPECT_LT(first.dropped, 90u);
}

// Exact comparison works here: a 24-bit integer converts to float without rounding, and dividing
// by a power of two changes only the exponent. Zero stays zero because shifts and xors of 0 give
// 0.
TEST(LossyLink, ASeedsFirstFractionsAreTheGeneratorsAndAZeroSeedStaysAtZero) {
  struct Case {
    std::uint64_t seed;
    std::array<std::uint32_t, 6> draws;  // fraction * 2^24
  };
  const Case cases[] = {
      {11, {13'388'020, 14'146'020, 4'574'795, 6'146'779, 11'811'501, 2'700'511}},
      {101, {11'963'996, 16'319'033, 14'153'433, 14'181'830, 4'808'377, 1'186'695}},
      {0, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    auto [socket, link] = make_link({}, c.seed);
    for (const std::uint32_t draw : c.draws) {
      const float fraction = link.next_fraction();
      EXPECT_EQ(fraction, static_cast<float>(draw) / 16'777'216.0f);
      EXPECT_LT(fraction, 1.0f);
    }
  }
}

// Damage flips exactly one bit where it says; junk goes out first, to the same peer, never as the real one.
TEST(LossyLink, DamageFlipsOneBitWhereItSaysAndJunkComesFirst) {
  struct Case {
    const char* name;
    LinkOdds odds;
    std::size_t from, to;  // where the flipped bit may lie
    std::size_t per_send;  // datagrams out per send
  };
  // An empty range (0 to 0) means that no flip is expected. The body range starts at 4, so it
  // overlaps the head range in bytes 4 to 11.
  const Case cases[] = {
      {"head", {.flip_head = 1}, 0, 12, 1},
      {"body", {.flip_body = 1}, 4, 40, 1},
      {"junk", {.junk = 1}, 0, 0, 2},
  };
  std::vector<std::uint8_t> real(40);
  for (std::size_t i = 0; i < real.size(); ++i) real[i] = static_cast<std::uint8_t>(i * 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [socket, link] = make_link(c.odds);
    std::vector<std::size_t> flipped_at;
    for (int n = 0; n < 50; ++n) link.send(kPeer, real);
    ASSERT_EQ(socket->sent.size(), 50 * c.per_send);
    // Starts at the last datagram of the first send and steps by whole sends. With junk that
    // visits 1, 3, 5 and so on, the real ones behind their junk.
    for (std::size_t k = c.per_send - 1; k < socket->sent.size(); k += c.per_send) {
      const auto& got = socket->sent[k];
      EXPECT_EQ(got.to, kPeer);
      ASSERT_EQ(got.bytes.size(), real.size());
      std::size_t bits = 0;
      for (std::size_t i = 0; i < real.size(); ++i) {
        // The xor leaves a 1 for each differing bit, so the popcount summed over the bytes is the
        // number of flipped bits.
        const auto diff = static_cast<std::uint8_t>(got.bytes[i] ^ real[i]);
        bits += static_cast<std::size_t>(std::popcount(diff));
        if (diff != 0) {
          EXPECT_GE(i, c.from);
          EXPECT_LT(i, c.to);
          flipped_at.push_back(i);
        }
      }
      EXPECT_EQ(bits, c.to > c.from ? 1u : 0u);
    }
    EXPECT_EQ(link.flipped, c.to > c.from ? 50u : 0u);
    EXPECT_EQ(link.junk, c.per_send == 2 ? 50u : 0u);
    if (c.to > c.from) {
      // Guards against flips that stay in one place: over 50 sends the positions must span more
      // than 6 bytes for the head and more than 18 for the body.
      EXPECT_GT(std::ranges::max(flipped_at) - std::ranges::min(flipped_at), (c.to - c.from) / 2) << "spread out";
    }
  }
}

TEST(LossyLink, ReceivesAndAnswersAsItsSocket) {
  // Loss is certain here, so a datagram that still arrives shows that receiving ignores the odds.
  auto [socket, link] = make_link({.loss = 1});
  socket->inbound.push_back({kPeer, {1, 2, 3}});
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  const net::RecvResult got = link.recv(buffer, std::nullopt);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->size, 3u);
  EXPECT_EQ((*got)->from, kPeer);
  EXPECT_EQ(link.local_addr(), socket->local);
  EXPECT_FALSE(link.owns(kPeer));
  socket->closed.push_back(kPeer);
  EXPECT_TRUE(link.take_closed().empty()) << "a link has no sessions whose peers close";
}

}  // namespace
}  // namespace harness
