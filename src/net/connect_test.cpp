/*
 * Tests the handshake first by itself, with a recording transport and hand-fed replies, and then
 * over real loopback UDP against a scripted responder. The connector's clock is a plain number in
 * both parts, so many seconds of resends pass without waiting for them. In the UDP part, Client
 * plays the caller's loop: resend, then empty the socket. Several tests capture log events,
 * because an ignored reply leaves no other trace than an unchanged state.
 */
#include "net/connect.h"

#include <gtest/gtest.h>

#include <array>

#include "logging/capture.h"
#include "net/testing/connect.h"
#include "net/testing/transport.h"

namespace net {
namespace {

using testing::RecordingTransport;

const Address kServer = Address::v4({127, 0, 0, 1}, 28960);

// Also checks that the datagram went to the server and decodes. On failure it returns a default
// message, so the test can go on and report instead of dereferencing an empty result.
OobMessage sent_message(const RecordingTransport& transport, std::size_t i) {
  EXPECT_EQ(transport.sent[i].to, kServer);
  const auto message = oob::decode(transport.sent[i].bytes);
  EXPECT_TRUE(message);
  return message ? *message : OobMessage{};
}

TEST(Connector, StartsChallenging) {
  const Connector c = connect::new_connector(kServer, 0xBEEF, "player", "secret");
  EXPECT_EQ(c.state, Connector::State{Connector::Challenging{}});
  // With no send time yet, the first resend goes out whatever the clock says.
  EXPECT_FALSE(c.last_sent);
  EXPECT_EQ(c.checksum, 0);
  EXPECT_EQ(c.sends, 0u);
  EXPECT_EQ(c.qport, 0xBEEF);
  EXPECT_TRUE(c.is_waiting());
}

TEST(Connector, ResendsEvery500Milliseconds) {
  Connector c = connect::new_connector(kServer, 7, "player", "");
  RecordingTransport transport;
  struct Step {
    std::uint32_t now;
    std::size_t sent_after;
  };
  // The clock wraps past 2^32 milliseconds in the middle.
  const std::uint32_t t0 = 0xFFFF'FF00;
  // t0 lies 256 ms before the wrap, so t0 + 500 is 0xF4, and 0xF4 - 0xFFFFFF00 is 500 in unsigned
  // arithmetic: due. One millisecond less is not.
  const Step steps[] = {{t0, 1}, {t0 + 100, 1}, {t0 + 499, 1}, {t0 + 500, 2}, {t0 + 999, 2}, {t0 + 1000, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now - t0);
    connect::resend(c, s.now, transport);
    EXPECT_EQ(transport.sent.size(), s.sent_after);
    EXPECT_EQ(c.sends, s.sent_after);
  }
  for (std::size_t i = 0; i < transport.sent.size(); ++i) {
    EXPECT_TRUE(std::holds_alternative<oob::GetChallenge>(sent_message(transport, i)));
  }
}

TEST(Connector, AChallengeSendsTheConnectAtOnce) {
  Connector c = connect::new_connector(kServer, 0x4321, "Jo \"the\" one", "pass");
  // A negative value, to show that the checksum survives its trip as an unsigned word.
  c.checksum = -5;
  RecordingTransport transport;
  connect::resend(c, 1'000, transport);
  connect::handle_reply(c, kServer, oob::Challenge{99});
  EXPECT_EQ(c.state, Connector::State{Connector::Connecting{99}});
  // Only 1 ms after the first request; it goes out because the challenge cleared last_sent.
  connect::resend(c, 1'001, transport);
  ASSERT_EQ(transport.sent.size(), 2u);
  // std::get throws if the second datagram is not a connect message, which fails the test too.
  const auto connect = std::get<oob::Connect>(sent_message(transport, 1));
  EXPECT_EQ(connect.challenge, 99u);
  EXPECT_EQ(connect.protocol, 28u);
  EXPECT_EQ(connect.qport, 0x4321);
  EXPECT_EQ(static_cast<std::int32_t>(connect.pure), -5);
  // Double quotes come out of encoding and decoding as single ones, while the connector keeps the
  // name as it was given.
  EXPECT_EQ(connect.name, "Jo 'the' one");
  EXPECT_EQ(connect.password, "pass");

  // A second challenge while connecting changes nothing.
  const auto events = logging::capture_events([&] { connect::handle_reply(c, kServer, oob::Challenge{100}); });
  // Taking 100 would also clear last_sent and so send another connect message at once.
  EXPECT_EQ(c.state, Connector::State{Connector::Connecting{99}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Debug);
  EXPECT_EQ(events[0].message, "connect packet that does not fit the state ignored");
}

TEST(Connector, RepliesMoveOnlyTheStatesTheyFit) {
  struct Case {
    std::string_view name;
    Connector::State before;
    OobMessage reply;
    Connector::State after;
    std::string_view event;
  };
  // An error is taken in both waiting states, a response only while connecting, and nothing once
  // the state is final. Each case logs exactly one event, so its message tells which branch
  // handled the reply.
  const Case cases[] = {
      {"response while connecting", Connector::Connecting{5}, oob::ConnectResponse{}, Connector::Connected{}, "connected"},
      {"error while connecting", Connector::Connecting{5}, oob::Error{"Server is full."}, Connector::Refused{"Server is full."}, "connection refused"},
      {"error while challenging", Connector::Challenging{}, oob::Error{"Banned."}, Connector::Refused{"Banned."}, "connection refused"},
      {"response before the challenge", Connector::Challenging{}, oob::ConnectResponse{}, Connector::Challenging{}, "connect packet that does not fit the state ignored"},
      {"error once connected", Connector::Connected{}, oob::Error{"late"}, Connector::Connected{}, "connect packet that does not fit the state ignored"},
      {"challenge once refused", Connector::Refused{"no"}, oob::Challenge{1}, Connector::Refused{"no"}, "connect packet that does not fit the state ignored"},
      {"a print", Connector::Connecting{5}, oob::Print{"hello"}, Connector::Connecting{5}, "connect packet that does not fit the state ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connector connector = connect::new_connector(kServer, 1, "p", "");
    // Set by hand, so that each case starts in its state without playing the handshake up to it.
    connector.state = c.before;
    const auto events = logging::capture_events([&] { connect::handle_reply(connector, kServer, c.reply); });
    EXPECT_EQ(connector.state, c.after);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "net::connect");
    EXPECT_EQ(events[0].message, c.event);
    EXPECT_EQ(events[0].field("server"), "127.0.0.1:28960");
  }
}

TEST(Connector, IgnoresEveryoneButTheServer) {
  std::array<std::uint8_t, 16> v6{};
  v6[15] = 1;
  // The same host on another port, another host on the same port, and the IPv6 loopback address:
  // one difference is enough to make a stranger.
  const Address strangers[] = {
      Address::v4({127, 0, 0, 1}, 28961),
      Address::v4({127, 0, 0, 2}, 28960),
      Address::v6(v6, 28960),
  };
  for (const Address& stranger : strangers) {
    SCOPED_TRACE(format_address(stranger));
    Connector c = connect::new_connector(kServer, 1, "p", "");
    c.state = Connector::Connecting{5};
    const auto events = logging::capture_events([&] {
      // Either of these two messages would end the attempt if it came from the server.
      connect::handle_reply(c, stranger, oob::Error{"forged"});
      connect::handle_reply(c, stranger, oob::ConnectResponse{});
    });
    EXPECT_EQ(c.state, Connector::State{Connector::Connecting{5}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].level, logging::Level::Warn);
    EXPECT_EQ(events[0].message, "connect reply from an address other than the server dropped");
    EXPECT_EQ(events[0].field("server"), "127.0.0.1:28960");
    // handle_reply does not pass this field itself; it comes from the logging side and counts the
    // second drop.
    EXPECT_EQ(events[1].field("seen"), "2");
  }
  // IPv6 servers are told apart by flow information and scope too.
  const Address server6 = Address::v6(v6, 28960, 0, 0);
  Connector c = connect::new_connector(server6, 1, "p", "");
  c.state = Connector::Connecting{5};
  logging::capture_events([&] {
    // Each reply differs from server6 in just one of the two values, and either would connect if
    // that difference were overlooked.
    connect::handle_reply(c, Address::v6(v6, 28960, 0, 3), oob::ConnectResponse{});
    connect::handle_reply(c, Address::v6(v6, 28960, 9, 0), oob::ConnectResponse{});
  });
  EXPECT_TRUE(c.is_waiting());
}

TEST(Connector, CountsRequestsOfBothKinds) {
  Connector c = connect::new_connector(kServer, 1, "p", "");
  RecordingTransport transport;
  std::uint32_t now = 0;
  // The clock moves by exactly the interval, so every call sends: three challenge requests here
  // and 37 connect messages below make 40.
  for (int i = 0; i < 3; ++i, now += 500) connect::resend(c, now, transport);
  connect::handle_reply(c, kServer, oob::Challenge{8});
  for (int i = 0; i < 37; ++i, now += 500) connect::resend(c, now, transport);
  EXPECT_EQ(c.sends, 40u);
  std::size_t challenges = 0;
  for (std::size_t i = 0; i < transport.sent.size(); ++i) {
    challenges += std::holds_alternative<oob::GetChallenge>(sent_message(transport, i));
  }
  EXPECT_EQ(challenges, 3u);
  // Once final, nothing more goes out.
  c.state = Connector::Refused{"no"};
  // Far past the interval, so that only the final state can hold the request back.
  connect::resend(c, now + 10'000, transport);
  EXPECT_EQ(c.sends, 40u);
}

// ---- against the scripted responder over loopback UDP

struct Client {
  UdpTransport socket = testing::bind_loopback();
  Connector connector;
  std::array<std::uint8_t, kRecvBufferBytes> buffer{};

  explicit Client(const Address& server) : connector(connect::new_connector(server, 0x0A0B, "player", "pw")) {}

  // One pass of a client's pump: resend when due, take every reply.
  void pass(std::uint32_t now) {
    // Sending comes before reading, so a challenge taken in this pass is answered in the next one.
    connect::resend(connector, now, socket);
    for (;;) {
      const auto got = socket.recv(buffer, std::chrono::milliseconds(0));
      // The zero wait makes this a poll: the loop ends on an error and also when no datagram is
      // waiting.
      if (!got || !*got) return;
      // Only the bytes filled by this datagram are decoded, since the buffer is reused; one that
      // does not decode is skipped.
      if (auto message = oob::decode(std::span(buffer).first((*got)->size))) {
        connect::handle_reply(connector, (*got)->from, std::move(*message));
      }
    }
  }
};

TEST(ConnectorOverUdp, ReachesConnectedAgainstTheScriptedResponder) {
  testing::ScriptedResponder server({.ignore_first = 2});
  Client client(server.address());
  UdpTransport stranger = testing::bind_loopback();
  logging::capture_events([&] {
    std::uint32_t now = 0;
    // Requests fall due at 0, 500 and 1,000, in the passes where the server waits up to 200 ms; in
    // the others it only polls. The third request gets the challenge, which the client reads at
    // 1,100 and answers at 1,200. The cap of 40 passes ends a handshake that is stuck.
    for (int pass = 0; pass < 40 && client.connector.is_waiting(); ++pass, now += 100) {
      client.pass(now);
      server.serve(std::chrono::milliseconds(pass % 5 == 0 ? 200 : 0));
      // A forged refusal from another port of the same host changes nothing.
      stranger.send(client.socket.local_addr(), oob::encode(oob::Error{"go away"}));
    }
    // Empties the socket once more, which may hand a late forged refusal to a connector that is
    // already connected.
    client.pass(now);
  });
  EXPECT_EQ(client.connector.state, Connector::State{Connector::Connected{}});
  // Two ignored challenge requests 500 ms apart, the answered one, then the connect at once.
  ASSERT_EQ(server.requests().size(), 4u);
  EXPECT_TRUE(std::holds_alternative<oob::GetChallenge>(server.requests()[2]));
  const auto& connect = std::get<oob::Connect>(server.requests()[3]);
  // The connect message has to carry back the challenge that the responder gave out.
  EXPECT_EQ(connect.challenge, 0x1234'5678u);
  EXPECT_EQ(connect.qport, 0x0A0B);
  EXPECT_EQ(client.connector.sends, 4u);
}

TEST(ConnectorOverUdp, KeepsTheRefusalReason) {
  testing::ScriptedResponder server({.refusal = "Invalid password."});
  Client client(server.address());
  logging::capture_events([&] {
    // Steps of 500 ms make a request due in each pass, and the bound stops the loop if no refusal
    // arrives.
    for (std::uint32_t now = 0; now < 5'000 && client.connector.is_waiting(); now += 500) {
      client.pass(now);
      server.serve();
    }
    // Picks up a refusal that was served after the loop's last pass; a connector already refused
    // sends nothing here.
    client.pass(10'000);
  });
  EXPECT_EQ(client.connector.state, Connector::State{Connector::Refused{"Invalid password."}});
}

TEST(ConnectorOverUdp, ASilentServerSeesFortyRequestsWhenThePumpGivesUp) {
  testing::ScriptedResponder server({.silent = true});
  Client client(server.address());
  // The pump's rule: resend while fewer than 40 went out.
  std::uint32_t now = 0;
  // The bound on now ends the loop even if sends stops growing, so that shows as a failed check
  // and not as a hang.
  while (client.connector.sends < 40 && now < 100'000) {
    client.pass(now);
    now += 250;
  }
  // The requests have been waiting in the responder's socket until this call takes them.
  server.serve();
  EXPECT_EQ(client.connector.sends, 40u);
  // Every second pass sends, so the fortieth request goes out at 39 x 500 = 19,500, and the step
  // after it leaves 19,750.
  EXPECT_EQ(now, 40u * 500 - 250);  // one request per 500 ms, about 20 seconds in all
  EXPECT_EQ(server.requests().size(), 40u);
  // Giving up is the caller's decision; the connector itself would go on asking.
  EXPECT_TRUE(client.connector.is_waiting());
}

}  // namespace
}  // namespace net
