/*
 * Sends datagrams between endpoints of a LocalNetwork and checks what arrives, from whom and in
 * what order. A send puts the datagram straight into the receiver's inbox, so most tests run on
 * one thread and need no waiting. The sender is not told of a drop, so drops are checked through
 * captured log events. Two tests add sender threads, and the last runs the connect handshake over
 * the network.
 */
#include "harness/localnet/localnet.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "logging/capture.h"
#include "net/connect.h"
#include "net/oob.h"
#include "net/testing/addresses.h"
#include "net/testing/connect.h"

namespace harness {
namespace {

using net::Address;

const Address kServer = Address::v4({127, 0, 0, 1}, 1);
const Address kClient = Address::v4({127, 0, 0, 1}, 2);
const Address kNobody = Address::v4({127, 0, 0, 1}, 3);

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct Got {
  std::string text;
  Address from;
  bool operator==(const Got&) const = default;
};

// The next datagram without waiting, or none.
std::optional<Got> take(net::Transport& endpoint) {
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  const auto got = endpoint.recv(buffer, std::nullopt);
  EXPECT_TRUE(got.has_value());
  // The outer value says that receiving itself worked, the inner one whether a datagram was there.
  // A failure is recorded by the expectation above and then reads as none.
  if (!got || !*got) return std::nullopt;
  return Got{std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>((*got)->size)), (*got)->from};
}

TEST(LocalNetwork, DeliversInOrderWithTheSendersAddress) {
  const auto network = LocalNetwork::create();
  auto server = register_address(network, kServer);
  auto client = register_address(network, kClient);
  client->send(kServer, bytes_of("one"));
  client->send(kServer, bytes_of("two"));
  server->send(kClient, bytes_of("back"));
  EXPECT_EQ(take(*server), (Got{"one", kClient}));
  EXPECT_EQ(take(*server), (Got{"two", kClient}));
  EXPECT_EQ(take(*server), std::nullopt);
  EXPECT_EQ(take(*client), (Got{"back", kServer}));
  EXPECT_EQ(client->local_addr(), kClient);
  EXPECT_FALSE(client->owns(kServer));
  EXPECT_FALSE(client->owns(kClient));
  EXPECT_TRUE(client->take_closed().empty());
}

TEST(LocalNetwork, ADatagramToAnAddressNobodyHoldsVanishesWithOneDebugEvent) {
  const auto network = LocalNetwork::create();
  auto server = register_address(network, kServer);
  auto client = register_address(network, kClient);
  auto gone = register_address(network, kNobody);
  // The destructor takes the address out of the table, so the second send below finds nobody, just
  // like the send to the address never registered.
  gone.reset();
  const auto events = logging::capture_events([&] {
    client->send(Address::v4({127, 0, 0, 1}, 99), bytes_of("never registered"));
    client->send(kNobody, bytes_of("dropped endpoint"));
    client->send(kServer, bytes_of("after"));
  });
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event.level, logging::Level::Debug);
    EXPECT_EQ(event.target, "net::transport");
    EXPECT_EQ(event.message, "datagram to an address nobody holds dropped");
  }
  EXPECT_EQ(events[0].field("to"), "127.0.0.1:99");
  EXPECT_EQ(events[1].field("to"), "127.0.0.1:3");
  EXPECT_EQ(take(*server), (Got{"after", kClient}));
  EXPECT_EQ(take(*server), std::nullopt);
  // Once somebody holds the address again, the same sender reaches it.
  auto back = register_address(network, kNobody);
  // The client last sent to the server, and the table has changed since, so this send looks the
  // address up afresh instead of using its remembered route.
  client->send(kNobody, bytes_of("again"));
  EXPECT_EQ(take(*back), (Got{"again", kClient}));
}

TEST(LocalNetwork, TheNewestRegistrationOfAnAddressReceivesAndOutlivesTheOlder) {
  const auto network = LocalNetwork::create();
  auto client = register_address(network, kClient);
  auto older = register_address(network, kServer);
  // This send leaves the client with a remembered route to the older inbox. Registering the
  // address again raises the network's generation, so the next send gives up that route and finds
  // the newer inbox.
  client->send(kServer, bytes_of("to the older"));
  auto newer = register_address(network, kServer);
  client->send(kServer, bytes_of("to the newer"));
  EXPECT_EQ(take(*older), (Got{"to the older", kClient}));  // what it held before stays its own
  EXPECT_EQ(take(*older), std::nullopt);
  EXPECT_EQ(take(*newer), (Got{"to the newer", kClient}));
  // Dropping the older endpoint must not take the newer one's entry with it.
  older.reset();
  client->send(kServer, bytes_of("still reachable"));
  EXPECT_EQ(take(*newer), (Got{"still reachable", kClient}));
  // Now the entry goes and the generation rises. Without that rise the client would go on pushing
  // into an inbox it still shares but nobody reads, and no event would appear.
  newer.reset();
  const auto events = logging::capture_events([&] { client->send(kServer, bytes_of("gone")); });
  EXPECT_EQ(events.size(), 1u);
}

TEST(LocalNetwork, RoutesByTheWholeSocketAddress) {
  const auto network = LocalNetwork::create();
  const auto table = net::testing::distinct_addresses();
  auto sender = register_address(network, Address::v4({10, 0, 0, 1}, 5));
  std::vector<std::unique_ptr<LocalEndpoint>> endpoints;
  // If two of these addresses were taken for one, the later registration would replace the
  // earlier, whose endpoint would then receive nothing below.
  for (const auto& entry : table) endpoints.push_back(register_address(network, entry.address));
  for (const auto& entry : table) sender->send(entry.address, bytes_of(entry.what));
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].what);
    EXPECT_EQ(take(*endpoints[i]), (Got{std::string(table[i].what), sender->local_addr()}));
    EXPECT_EQ(take(*endpoints[i]), std::nullopt);
  }
}

TEST(LocalNetwork, ADatagramLongerThanTheBufferIsDroppedWhole) {
  const auto network = LocalNetwork::create();
  auto server = register_address(network, kServer);
  auto client = register_address(network, kClient);
  const std::vector<std::uint8_t> long_one(2'000, 0xAB);
  std::array<std::uint8_t, 1'500> buffer{};
  client->send(kServer, long_one);
  const auto events = logging::capture_events([&] {
    // recv pops the 2000-byte datagram, finds it cut to the 1500-byte buffer, logs it and tries
    // again without waiting. The inbox is then empty, so the result is a success holding no
    // datagram.
    const auto got = server->recv(buffer, std::chrono::milliseconds(0));
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "datagram longer than the receive buffer dropped");
  EXPECT_EQ(events[0].field("len"), "2000");
  // Neither the rest of it nor the whole comes later; the next datagram arrives as sent.
  client->send(kServer, long_one);
  client->send(kServer, bytes_of("next"));
  logging::capture_events([&] {
    // One call passes over the long datagram and returns the one behind it.
    const auto got = server->recv(buffer, std::chrono::milliseconds(0));
    ASSERT_TRUE(got.has_value() && got->has_value());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "next");
    EXPECT_EQ((*got)->size, 4u);
  });
  EXPECT_EQ(take(*server), std::nullopt);
  // One exactly as long as the buffer is whole, not cut.
  client->send(kServer, std::vector<std::uint8_t>(buffer.size(), 1));
  const auto got = server->recv(buffer, std::nullopt);
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ((*got)->size, buffer.size());
}

TEST(LocalNetwork, AReceiverWaitsForADatagramFromAnotherThread) {
  const auto network = LocalNetwork::create();
  auto server = register_address(network, kServer);
  auto client = register_address(network, kClient);
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  // The send may come before or during the receive; both must work. The jthread is declared after
  // the client and so is joined before the client is destroyed.
  std::jthread sender([&] { client->send(kServer, bytes_of("late")); });
  // Bounded by the datagram's arrival, not by the time-out.
  const auto got = server->recv(buffer, std::chrono::minutes(1));
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ((*got)->from, kClient);
}

TEST(LocalNetwork, EverySendersDatagramsArriveInOrderUnderManyThreads) {
  constexpr int kSenders = 8;
  constexpr std::uint32_t kEach = 10'000;
  const auto network = LocalNetwork::create();
  auto server = register_address(network, kServer);
  std::vector<std::unique_ptr<LocalEndpoint>> clients;
  for (int i = 0; i < kSenders; ++i) {
    clients.push_back(register_address(network, Address::v4({127, 0, 1, 1}, static_cast<std::uint16_t>(100 + i))));
  }
  {
    // Leaving this block joins the eight threads, so all 80,000 datagrams are queued before the
    // reading starts, and an empty inbox below means the end, not a pause. The inbox must have no
    // limit for that.
    std::vector<std::jthread> threads;
    for (auto& client : clients) {
      threads.emplace_back([&client] {
        for (std::uint32_t n = 0; n < kEach; ++n) {
          const auto bytes = std::bit_cast<std::array<std::uint8_t, 4>>(n);
          client->send(kServer, bytes);
        }
      });
    }
  }
  std::vector<std::uint32_t> next(kSenders, 0);
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  std::uint32_t total = 0;
  for (;;) {
    const auto got = server->recv(buffer, std::nullopt);
    ASSERT_TRUE(got.has_value());
    if (!*got) break;
    ASSERT_EQ((*got)->size, 4u);
    // Port 100 + i leads back to sender i: 103 gives 3. A port below 100 would wrap to a huge
    // index, which the assertion catches before it is used.
    const auto sender = static_cast<std::size_t>((*got)->from.port - 100);
    ASSERT_LT(sender, next.size());
    std::uint32_t n = 0;
    std::memcpy(&n, buffer.data(), 4);
    // A repeated, overtaken or skipped datagram breaks this equality. Nothing is asked of the
    // order between different senders.
    ASSERT_EQ(n, next[sender]) << "sender " << sender;
    ++next[sender];
    ++total;
  }
  // Datagrams missing from the end of a sender's run would escape the check in the loop, but not
  // this total.
  EXPECT_EQ(total, kSenders * kEach);
}

// The client's connect handshake runs unchanged over two endpoints of the network.
TEST(LocalNetwork, TheConnectorReachesConnectedAgainstTheScriptedResponder) {
  const auto network = LocalNetwork::create();
  net::testing::ScriptedResponder server({.ignore_first = 1}, register_address(network, kServer));
  auto client = register_address(network, kClient);
  net::Connector connector = net::connect::new_connector(kServer, 0x0A0B, "player", "");
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  // The time is a counter the loop advances, for 50 rounds at most, so a stalled handshake ends in
  // the state check below instead of hanging. In each round the client sends, the responder
  // answers and the client reads, all on this thread.
  for (std::uint32_t now = 0; now < 5'000 && connector.is_waiting(); now += 100) {
    net::connect::resend(connector, now, *client);
    server.serve(std::chrono::milliseconds(0));
    while (const auto got = client->recv(buffer, std::nullopt)) {
      // An empty inbox is still a successful receive, so the while condition alone would not stop
      // here.
      if (!*got) break;
      auto message = net::oob::decode(std::span(buffer).first((*got)->size));
      ASSERT_TRUE(message.has_value());
      net::connect::handle_reply(connector, (*got)->from, std::move(*message));
    }
  }
  EXPECT_EQ(connector.state, net::Connector::State{net::Connector::Connected{}});
  // With one request ignored, three are recorded in all, and the last is the Connect carrying the
  // challenge.
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(std::get<net::oob::Connect>(server.requests()[2]).challenge, 0x1234'5678u);
}

}  // namespace
}  // namespace harness
