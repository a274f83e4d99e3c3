#include "net/transport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "logging/capture.h"
#include "net/testing/transport.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using testing::loopback_v4;
using testing::loopback_v6;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// ---- Inbox

TEST(Inbox, PollsAndWaits) {
  Inbox inbox(8);
  std::array<std::uint8_t, 16> buffer{};
  EXPECT_FALSE(transport::inbox_pop(inbox, buffer, std::nullopt));
  EXPECT_FALSE(transport::inbox_pop(inbox, buffer, 0ms));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(transport::inbox_pop(inbox, buffer, 20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

  // A waiting pop takes the first datagram as soon as another thread pushes it, long before its time-out.
  std::optional<Popped> popped;
  std::jthread reader([&] { popped = transport::inbox_pop(inbox, buffer, 30s); });
  transport::inbox_push(inbox, loopback_v4(5), bytes_of("ping"));
  reader.join();
  ASSERT_TRUE(popped);
  EXPECT_EQ(popped->size, 4u);
  EXPECT_EQ(popped->from, loopback_v4(5));
  EXPECT_EQ(std::memcmp(buffer.data(), "ping", 4), 0);
}

TEST(Inbox, DropsWhatComesWhileFull) {
  Inbox inbox;
  ASSERT_EQ(inbox.capacity(), 4'096u);
  std::array<std::uint8_t, 4> buffer{};
  const auto events = logging::capture_events([&] {
    for (std::uint32_t i = 0; i < 4'097; ++i) {
      std::array<std::uint8_t, 4> datagram;
      std::memcpy(datagram.data(), &i, 4);
      transport::inbox_push(inbox, loopback_v4(9), datagram);
    }
  });
  EXPECT_EQ(inbox.size(), 4'096u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].message, "datagram dropped: receive queue full");
  EXPECT_EQ(events[0].field("cap"), "4096");
  EXPECT_EQ(events[0].field("from"), "127.0.0.1:9");

  ASSERT_TRUE(transport::inbox_pop(inbox, buffer, std::nullopt));
  std::uint32_t first;
  std::memcpy(&first, buffer.data(), 4);
  EXPECT_EQ(first, 0u);
  transport::inbox_push(inbox, loopback_v4(9), bytes_of("last"));
  EXPECT_EQ(inbox.size(), 4'096u);
  std::uint32_t previous = 0;
  for (int i = 0; i < 4'095; ++i) {
    ASSERT_TRUE(transport::inbox_pop(inbox, buffer, std::nullopt));
    std::uint32_t value;
    std::memcpy(&value, buffer.data(), 4);
    EXPECT_EQ(value, previous + 1);
    previous = value;
  }
  ASSERT_TRUE(transport::inbox_pop(inbox, buffer, std::nullopt));
  EXPECT_EQ(std::memcmp(buffer.data(), "last", 4), 0);
}

TEST(Inbox, ACutEntryIsReportedAsCut) {
  Inbox inbox(4);
  transport::inbox_push(inbox, loopback_v4(1), std::vector<std::uint8_t>(100, 7));
  std::array<std::uint8_t, 64> buffer{};
  const auto popped = transport::inbox_pop(inbox, buffer, std::nullopt);
  ASSERT_TRUE(popped);
  EXPECT_EQ(popped->size, 64u);
  EXPECT_EQ(popped->whole_size, 100u);
  EXPECT_TRUE(popped->is_cut());
  EXPECT_FALSE(transport::inbox_pop(inbox, buffer, std::nullopt));  // the other 36 bytes are gone
}

TEST(Inbox, KeepsEachPushersOrder) {
  Inbox inbox(4'096);
  constexpr std::uint32_t kEach = 1'000;
  {
    std::jthread a([&] {
      for (std::uint32_t i = 0; i < kEach; ++i) {
        const std::array<std::uint8_t, 5> d = {1, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
        transport::inbox_push(inbox, loopback_v4(1), d);
      }
    });
    std::jthread b([&] {
      for (std::uint32_t i = 0; i < kEach; ++i) {
        const std::array<std::uint8_t, 5> d = {2, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
        transport::inbox_push(inbox, loopback_v4(2), d);
      }
    });
  }
  std::array<std::uint32_t, 3> next{};
  std::array<std::uint8_t, 8> buffer{};
  for (std::uint32_t i = 0; i < 2 * kEach; ++i) {
    const auto popped = transport::inbox_pop(inbox, buffer, std::nullopt);
    ASSERT_TRUE(popped);
    const std::uint32_t number = buffer[1] | (buffer[2] << 8);
    EXPECT_EQ(popped->from.port, buffer[0]);
    EXPECT_EQ(number, next[buffer[0]]++);
  }
}

// ---- UdpTransport

TEST(UdpTransport, SendsAndReceivesOverLoopback) {
  for (const Address& bind_to : {loopback_v4(), loopback_v6()}) {
    SCOPED_TRACE(format_address(bind_to));
    UdpTransport a = testing::bind_loopback(bind_to);
    UdpTransport b = testing::bind_loopback(bind_to);
    EXPECT_NE(a.local_addr().port, 0);
    EXPECT_EQ(a.local_addr().family, bind_to.family);
    EXPECT_FALSE(a.owns(b.local_addr()));
    EXPECT_TRUE(a.take_closed().empty());

    std::array<std::uint8_t, kRecvBufferBytes> buffer{};
    // Nothing pending: a poll answers at once, without or with a zero time-out.
    auto nothing = b.recv(buffer, std::nullopt);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    EXPECT_FALSE(*b.recv(buffer, 0ms));

    a.send(b.local_addr(), bytes_of("hello"));
    const auto got = b.recv(buffer, 2s);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->size, 5u);
    EXPECT_EQ((*got)->from, a.local_addr());
    // Back and forth between blocking and polling reads.
    b.send((*got)->from, bytes_of("hi"));
    const auto reply = a.recv(buffer, 2s);
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ((*reply)->size, 2u);
    EXPECT_FALSE(*a.recv(buffer, std::nullopt));
    EXPECT_FALSE(*a.recv(buffer, 1ms));
  }
}

// A dual-stack socket takes IPv4 peers, who appear and are answered under their IPv4 address.
TEST(UdpTransport, DualStackSocketSpeaksToIpv4Peers) {
  std::array<std::uint8_t, 16> mapped{};
  mapped[10] = mapped[11] = 0xFF;
  mapped[12] = 127;
  mapped[15] = 1;
  UdpTransport dual = testing::bind_loopback(Address::v6(mapped, 0));
  UdpTransport v4 = testing::bind_loopback(loopback_v4());
  v4.send(loopback_v4(dual.local_addr().port), bytes_of("from v4"));
  std::array<std::uint8_t, kRecvBufferBytes> buffer{};
  const auto got = dual.recv(buffer, 2s);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->from, v4.local_addr());
  dual.send((*got)->from, bytes_of("back"));
  const auto reply = v4.recv(buffer, 2s);
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ((*reply)->size, 4u);
}

TEST(UdpTransport, DropsADatagramLongerThanTheBufferWhole) {
  UdpTransport a = testing::bind_loopback();
  UdpTransport b = testing::bind_loopback();
  a.send(b.local_addr(), std::vector<std::uint8_t>(kRecvBufferBytes + 1, 1));
  a.send(b.local_addr(), std::vector<std::uint8_t>(kRecvBufferBytes, 2));
  std::array<std::uint8_t, kRecvBufferBytes> buffer{};
  const auto [got, events] = logging::capture_events([&] { return b.recv(buffer, 2s); });
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->size, kRecvBufferBytes);
  EXPECT_EQ(buffer[0], 2);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "datagram longer than the receive buffer dropped");
  EXPECT_EQ(events[0].field("len"), "8193");
}

TEST(UdpTransport, ASendThatFailsIsLoggedNotReported) {
  UdpTransport v4 = testing::bind_loopback();
  // An IPv4 socket cannot reach an IPv6 peer.
  const auto events = logging::capture_events([&] { v4.send(loopback_v6(9), bytes_of("x")); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].message, "udp send failed");
  EXPECT_EQ(events[0].field("len"), "1");
  EXPECT_TRUE(events[0].field("error"));
}

TEST(UdpTransport, ACheckedSendHandsItsFailureBackUnlogged) {
  UdpTransport v4 = testing::bind_loopback();
  UdpTransport peer = testing::bind_loopback();
  std::expected<void, IoError> failed, sent;
  const auto events = logging::capture_events([&] {
    failed = v4.send_to(loopback_v6(9), bytes_of("x"));
    sent = v4.send_to(peer.local_addr(), bytes_of("y"));
  });
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(failed);
  EXPECT_TRUE(sent);
}

TEST(UdpTransport, BroadcastIsPermittedOnlyWhenAskedFor) {
  for (const bool broadcast : {false, true}) {
    auto udp = transport::bind_socket(loopback_v4(), BindOptions{.broadcast = broadcast});
    ASSERT_TRUE(udp);
    int value = -1;
    socklen_t size = sizeof value;
    ASSERT_EQ(::getsockopt(udp->descriptor(), SOL_SOCKET, SO_BROADCAST, &value, &size), 0);
    EXPECT_EQ(value != 0, broadcast);
  }
}

TEST(UdpTransport, BindFailureIsReturned) {
  UdpTransport a = testing::bind_loopback();
  const auto again = transport::bind_socket(a.local_addr());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), std::errc::address_in_use);
}

// ---- CombinedTransport

CombinedTransport combined_loopback() {
  auto combined = transport::bind_udp(testing::bind_loopback());
  if (!combined) throw std::runtime_error(combined.error().message());
  return std::move(*combined);
}

TEST(CombinedTransport, ReceivesThroughItsThreadAndStopsWithinOneReadTimeOut) {
  std::chrono::steady_clock::duration stop_time{};
  {
    CombinedTransport server = combined_loopback();
    UdpTransport client = testing::bind_loopback();
    std::array<std::uint8_t, kRecvBufferBytes> buffer{};
    EXPECT_FALSE(*server.recv(buffer, 0ms));

    // A datagram to a port nobody listens on, from the server's own socket, does not stop its reader.
    UdpTransport gone = testing::bind_loopback();
    const Address nobody = gone.local_addr();
    { UdpTransport dropped = std::move(gone); }
    server.send(nobody, bytes_of("anyone?"));

    client.send(server.local_addr(), std::vector<std::uint8_t>(kRecvBufferBytes, 3));
    auto got = server.recv(buffer, 5s);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->size, kRecvBufferBytes);
    EXPECT_EQ((*got)->from, client.local_addr());
    EXPECT_EQ(buffer[kRecvBufferBytes - 1], 3);

    server.send(client.local_addr(), bytes_of("pong"));
    got = client.recv(buffer, 2s);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->size, 4u);
    EXPECT_EQ((*got)->from, server.local_addr());

    // The receive thread reads an 8,192-byte buffer: anything longer is dropped there, whole.
    client.send(server.local_addr(), std::vector<std::uint8_t>(kRecvBufferBytes + 1, 4));
    client.send(server.local_addr(), bytes_of("after"));
    got = server.recv(buffer, 5s);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->size, 5u);

    const auto start = std::chrono::steady_clock::now();
    { CombinedTransport released = std::move(server); }
    stop_time = std::chrono::steady_clock::now() - start;
  }
  EXPECT_LT(stop_time, 1s);
}

TEST(CombinedTransport, TheReceiveLoopEndsOnASocketThatFails) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  platform::Fd write_end(pipe_ends[1]);
  auto inbox = std::make_shared<Inbox>(4);
  std::stop_source stop;
  // Not a socket at all: the first read fails with an error that no waiting mends.
  const auto events = logging::capture_events(
      [&] { transport::udp_receive_loop(stop.get_token(), platform::Fd(pipe_ends[0]), inbox); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Error);
  EXPECT_EQ(events[0].target, "net::transport");
  EXPECT_EQ(events[0].message, "udp receive thread stopped: no more datagrams will arrive");
  EXPECT_TRUE(events[0].field("error"));
  EXPECT_EQ(inbox.use_count(), 1);
}

TEST(CombinedTransport, ACutEntryIsNeverHandedUp) {
  CombinedTransport server = combined_loopback();
  server.inbox()->push(loopback_v4(1), std::vector<std::uint8_t>(kRecvBufferBytes + 10, 1));
  server.inbox()->push(loopback_v4(2), bytes_of("whole"));
  std::array<std::uint8_t, kRecvBufferBytes> buffer{};
  const auto [got, events] = logging::capture_events([&] { return server.recv(buffer, 0ms); });
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->from, loopback_v4(2));
  EXPECT_EQ((*got)->size, 5u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "datagram longer than the receive buffer dropped");
}

TEST(CombinedTransport, SendsThroughTheTransportThatOwnsThePeer) {
  CombinedTransport server = combined_loopback();
  UdpTransport client = testing::bind_loopback();
  EXPECT_TRUE(server.take_closed().empty());
  EXPECT_FALSE(server.owns(client.local_addr()));

  const Address browser = Address::v4({127, 0, 0, 1}, 4'433);
  auto first = std::make_unique<testing::RecordingTransport>();
  auto second = std::make_unique<testing::RecordingTransport>();
  first->owned = {browser};
  second->owned = {browser, loopback_v4(7)};
  first->closed = {loopback_v4(100)};
  second->closed = {loopback_v4(200), loopback_v4(201)};
  testing::RecordingTransport* a = first.get();
  testing::RecordingTransport* b = second.get();
  transport::add_transport(server, std::move(first));
  transport::add_transport(server, std::move(second));

  EXPECT_TRUE(server.owns(browser));
  EXPECT_TRUE(server.owns(loopback_v4(7)));
  EXPECT_FALSE(server.owns(client.local_addr()));
  server.send(browser, bytes_of("to the browser"));
  server.send(loopback_v4(7), bytes_of("to the second"));
  server.send(client.local_addr(), bytes_of("over udp"));
  ASSERT_EQ(a->sent.size(), 1u);
  EXPECT_EQ(a->sent[0].to, browser);
  ASSERT_EQ(b->sent.size(), 1u);
  EXPECT_EQ(b->sent[0].to, loopback_v4(7));
  std::array<std::uint8_t, kRecvBufferBytes> buffer{};
  const auto got = client.recv(buffer, 2s);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->size, 8u);
  EXPECT_FALSE(*client.recv(buffer, 0ms));  // nothing else came over UDP

  EXPECT_EQ(server.take_closed(), (std::vector<Address>{loopback_v4(100), loopback_v4(200), loopback_v4(201)}));
  EXPECT_TRUE(server.take_closed().empty());
}

}  // namespace
}  // namespace net
