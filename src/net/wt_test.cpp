// The endpoint against a QUIC client of our own (ngtcp2 as the client), on the loopback interface. The
// endpoint and the clients read one clock that follows real time and can be moved ahead, so a test reaches
// the stream time-out without sleeping; every wait is bounded.
#include "net/wt.h"

#include <gmock/gmock.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "logging/capture.h"
#include "net/detail/quic.h"
#include "net/testing/pem_pair.h"
#include "net/wt_frames.h"
#include "testkit/temp_dir.h"
#include "util/check.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using detail::Timestamp;

// Adds an offset to the system clock. The offset is atomic because the test thread jumps while the
// endpoint's thread reads the time. Jumps add up: 2,500 ms and then 600 ms put the clock 3,100 ms
// ahead of real time.
class JumpClock final : public platform::Clock {
 public:
  std::chrono::nanoseconds now() const override {
    return platform::system_clock().now() + std::chrono::nanoseconds(offset_.load());
  }
  void jump(std::chrono::nanoseconds by) { offset_ += by.count(); }

 private:
  std::atomic<long long> offset_{0};
};

// The span refers to the caller's characters, so the text has to outlive it; string literals do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
// Byte i is (i * 31 + 7) mod 256, giving 7, 38, 69 and so on, with 30 at i = 9. Neighbouring bytes
// differ, so a shifted or swapped piece of a message shows up in a comparison. Size 0 gives an
// empty message.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return out;
}

class TestClient;

// One UDP socket on 127.0.0.1 that any number of clients share; packets find their client by the
// connection id they carry. Clients on one socket are peers of one address.
class ClientSocket {
 public:
  // Port 0 lets the system choose a free port, which is then read back through local_addr().
  ClientSocket() {
    auto udp = transport::bind_socket(*parse_address("127.0.0.1:0"));
    ORVIK_CHECK(udp.has_value(), "no client socket");
    address_ = udp->local_addr();
    // The bound socket object is a local that ends with this constructor; the duplicated
    // descriptor keeps the socket itself open afterwards.
    fd_ = platform::Fd(::dup(udp->descriptor()));
    local_ = detail::to_socket_address(address_, false);
  }
  int fd() const { return fd_.get(); }
  const Address& address() const { return address_; }
  const detail::SocketAddress& local() const { return local_; }
  // Keys are the raw bytes of connection ids. Neither container owns its clients: a client enters
  // itself and takes itself out in its destructor, so the socket has to outlive its clients.
  std::map<std::string, TestClient*> by_cid;
  std::vector<TestClient*> clients;

  // Defined after TestClient, whose methods it calls.
  void pump(std::chrono::milliseconds wait);

 private:
  platform::Fd fd_;
  Address address_;
  detail::SocketAddress local_;
};

// A base of the client, so that the credentials outlive the TLS session that uses them.
struct ClientCredentials {
  ClientCredentials() { gnutls_certificate_allocate_credentials(&credentials); }
  ~ClientCredentials() { gnutls_certificate_free_credentials(credentials); }
  gnutls_certificate_credentials_t credentials = nullptr;
};

// The client end of one connection. Construction sends the first packet; after that
// ClientSocket::pump feeds it packets and time, and the overridden callbacks collect what the
// server sent in the public fields, which tests poll through Harness::pump_until.
class TestClient final : private ClientCredentials, public detail::QuicConn {
 public:
  // Set-up runs in the body, when the members exist and virtual calls already reach this class, so
  // connection ids announced during init_client can be entered in by_cid. The closing flush sends
  // the first packet without any pump, which the tests that catch raw packets depend on.
  TestClient(ClientSocket& socket, const Address& server, const JumpClock& clock, std::string path = "/")
      : socket_(socket), clock_(clock), path_(std::move(path)) {
    socket_.clients.push_back(this);
    server_ = detail::to_socket_address(server, false);
    std::string error;
    ORVIK_CHECK(init_client(socket_.local(), server_, credentials, now(), error), "client set-up failed");
    flush(now());
  }
  // One client can be listed under several connection ids, so entries are removed by pointer
  // rather than by key. A leftover entry would make a later pump call a destroyed client.
  ~TestClient() override {
    std::erase(socket_.clients, this);
    std::erase_if(socket_.by_cid, [&](const auto& e) { return e.second == this; });
  }

  // Nanoseconds of the test's clock, so a jump of that clock moves the connection's timers too.
  Timestamp now() const { return static_cast<Timestamp>(clock_.now().count()); }

  // Empty until response headers have been read from the request stream; afterwards it is not
  // changed again.
  std::optional<int> status;
  std::vector<std::uint8_t> server_control;  // the server's control stream after its type
  std::deque<std::vector<std::uint8_t>> datagrams;
  std::deque<std::vector<std::uint8_t>> messages;  // complete stream messages, in the order they finished
  std::set<std::int64_t> stopped;                  // our streams the server stopped reading
  bool ended_by_packet = false;                    // a packet of the server ended the connection

  // Prefixes the payload with the session's stream id divided by 4: request stream 0 gives 0,
  // stream 4 would give 1. The session request must have been opened first, since request_ is -1
  // before that.
  void send_datagram(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> framed;
    wt::append_varint(framed, static_cast<std::uint64_t>(request_) / 4);
    framed.insert(framed.end(), payload.begin(), payload.end());
    ORVIK_CHECK(queue_datagram(framed), "datagram refused");
    flush(now());
  }
  // Writes the stream type, the full session id (not the quarter used for datagrams) and the
  // payload on a new stream. With fin false the message stays unfinished until finish_stream is
  // called with the returned id.
  std::int64_t send_stream(std::span<const std::uint8_t> payload, bool fin = true) {
    const std::int64_t id = open_uni();
    ORVIK_CHECK(id >= 0, "no stream");
    std::vector<std::uint8_t> head;
    wt::append_varint(head, static_cast<std::uint64_t>(wt::StreamType::WebTransport));
    wt::append_varint(head, static_cast<std::uint64_t>(request_));
    head.insert(head.end(), payload.begin(), payload.end());
    write(id, head, fin);
    flush(now());
    return id;
  }
  // An empty write that carries nothing but the end of the stream.
  void finish_stream(std::int64_t id) {
    write(id, {}, true);
    flush(now());
  }
  // The first certificate the server presented, in DER form, or nothing when the TLS session has
  // none yet.
  std::vector<std::uint8_t> cert_der() const {
    unsigned count = 0;
    const gnutls_datum_t* certs = gnutls_certificate_get_peers(tls(), &count);
    if (!certs || count == 0) return {};
    return {certs[0].data, certs[0].data + certs[0].size};
  }

  void send_packet(std::span<const std::uint8_t> packet) override {
    ::sendto(socket_.fd(), packet.data(), packet.size(), 0, server_.get(), server_.size);
  }

 protected:
  // Sends the settings on a control stream and the CONNECT request without waiting for an answer
  // in between. Both streams are left open: HTTP/3 does not allow the control stream to close, and
  // the session lasts no longer than its request stream.
  void on_handshake_done() override {
    const std::int64_t control = open_uni();
    const std::array settings = {wt::Setting{0x08, 1, ""}, wt::Setting{0x33, 1, ""}, wt::Setting{0x2b603742, 1, ""}};
    write(control, wt::control_stream_preamble(settings), false);
    // Kept as the session id, which prefixes later datagrams and streams.
    request_ = open_bidi();
    std::vector<std::uint8_t> frame;
    wt::append_frame(frame, static_cast<std::uint64_t>(wt::FrameType::Headers),
                     wt::encode_headers({{":method", "CONNECT"},
                                         {":protocol", "webtransport"},
                                         {":scheme", "https"},
                                         {":authority", "localhost"},
                                         {":path", path_}}));
    write(request_, frame, false);
  }
  // Stream data can arrive in pieces of any size, so bytes gather per stream and each call parses
  // its buffer from the start again. A prefix that is still incomplete simply waits for the next
  // call.
  void on_stream_data(std::int64_t id, std::span<const std::uint8_t> data, bool fin) override {
    auto& buffer = in_[id];
    buffer.insert(buffer.end(), data.begin(), data.end());
    if (id == request_) {
      wt::Frame frame;
      std::size_t used = 0;
      // Once a status is known, later bytes on the request stream are stored but no longer parsed.
      if (!status && wt::next_frame(buffer, 4096, frame, used) == wt::FrameRead::Frame) {
        const auto headers = wt::decode_headers(frame.payload);
        if (headers && wt::find_header(*headers, ":status")) status = std::stoi(*wt::find_header(*headers, ":status"));
      }
      return;
    }
    const auto type = wt::read_varint(buffer);
    if (!type) return;
    if (type->value == static_cast<std::uint64_t>(wt::StreamType::Control)) {
      // Replaces the earlier content instead of appending, because the buffer already holds the
      // whole stream so far.
      server_control.assign(buffer.begin() + static_cast<std::ptrdiff_t>(type->size), buffer.end());
      return;
    }
    // A message counts as complete only with the end of its stream, so half a message never
    // reaches the messages queue.
    if (fin && type->value == static_cast<std::uint64_t>(wt::StreamType::WebTransport)) {
      const auto session = wt::read_varint(std::span(buffer).subspan(type->size));
      ORVIK_CHECK(session && static_cast<std::int64_t>(session->value) == request_, "message of another session");
      messages.emplace_back(buffer.begin() + static_cast<std::ptrdiff_t>(type->size + session->size), buffer.end());
      // Gives the server a new stream for the one that just ended; without this it would run out
      // of streams after its first grant.
      allow_peer_stream(false);
      // Has to come last, as it destroys the vector that buffer refers to.
      in_.erase(id);
    }
  }
  void on_stream_reset(std::int64_t) override {}
  void on_stream_closed(std::int64_t) override {}
  // Checks that the leading id is a quarter of this client's request stream id, then keeps the
  // rest. An id without any payload yields an empty datagram.
  void on_datagram(std::span<const std::uint8_t> data) override {
    const auto quarter = wt::read_varint(data);
    ORVIK_CHECK(quarter && quarter->value == static_cast<std::uint64_t>(request_) / 4, "datagram of another session");
    datagrams.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(quarter->size), data.end());
  }
  // Makes packets that carry this id reach this client; pump drops packets whose id is not
  // registered.
  void on_cid_added(const ngtcp2_cid& cid) override {
    socket_.by_cid[std::string(reinterpret_cast<const char*>(cid.data), cid.datalen)] = this;
  }

 private:
  ClientSocket& socket_;
  const JumpClock& clock_;
  std::string path_;
  detail::SocketAddress server_;
  std::int64_t request_ = -1;
  std::map<std::int64_t, std::vector<std::uint8_t>> in_;
};

// Each client reads packets and time-outs on its own clock.
void ClientSocket::pump(std::chrono::milliseconds wait) {
  // Waits for the first packet or until the time is up. The result is not needed, as the loop
  // below finds out whether anything came.
  pollfd fd{fd_.get(), POLLIN, 0};
  ::poll(&fd, 1, static_cast<int>(wait.count()));
  // Larger than any UDP payload, so no packet is cut short.
  std::vector<std::uint8_t> buffer(65'536);
  // Takes everything that is waiting; MSG_DONTWAIT makes recvfrom return -1 once the socket is
  // empty.
  for (;;) {
    detail::SocketAddress from;
    socklen_t size = sizeof from.storage;
    const ssize_t got = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from.storage), &size);
    if (got < 0) break;
    from.size = size;
    ngtcp2_version_cid vc{};
    // Packets with a short header do not state the length of their connection id, so the decoder
    // has to be told it. Packets it cannot split are skipped.
    if (ngtcp2_pkt_decode_version_cid(&vc, buffer.data(), static_cast<std::size_t>(got), detail::kCidBytes) != 0)
      continue;
    const auto it = by_cid.find(std::string(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen));
    // No client has this id, for example because the client it belonged to is destroyed.
    if (it == by_cid.end()) continue;
    TestClient& client = *it->second;
    // A false result means the connection ended on this very packet. Recording it lets a test tell
    // this apart from an end by time-out.
    if (!client.read_packet(local_, from, std::span(buffer.data(), static_cast<std::size_t>(got)), client.now())) {
      client.ended_by_packet = true;
    }
  }
  // Runs for clients without packets as well, since retransmissions and time-outs depend on the
  // clock alone. Flushing comes after the expiry handling so that whatever it made due leaves in
  // the same turn.
  for (TestClient* c : clients) {
    c->handle_expiry(c->now());
    c->flush(c->now());
  }
}

// The endpoint with its clock, its inbox and what its thread logged (complete once it has been released).
struct Harness {
  JumpClock clock;
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  std::mutex events_lock;
  std::vector<logging::CapturedEvent> thread_events;
  // Declared after the clock, inbox, lock and events, so it is destroyed before them: its thread
  // uses them until it ends.
  std::unique_ptr<WtEndpoint> endpoint;
  std::optional<wt::CertHash> cert_hash;
  Address address;

  // Starts the endpoint on the given address, which replaces any bind address in the config.
  explicit Harness(std::string_view bind = "127.0.0.1:0", WtConfig config = {}) {
    config.bind = *parse_address(bind);
    // The endpoint's thread runs its whole body inside capture_events, so the events arrive here
    // in one piece when the body returns. Until then thread_events is empty.
    auto started = wt::start(config, inbox, clock, [this](const std::function<void()>& body) {
      auto events = logging::capture_events(body);
      std::lock_guard lock(events_lock);
      thread_events = std::move(events);
    });
    ORVIK_CHECK(started.has_value(), "endpoint did not start");
    endpoint = std::move(started->endpoint);
    cert_hash = started->cert_hash;
    address = started->local_addr;
  }
  // The address clients reach the endpoint at.
  Address target() const {
    // The endpoint may be bound to the unspecified address, which is no destination, so clients
    // get the loopback address with the port actually bound.
    Address a = *parse_address("127.0.0.1:0");
    a.port = address.port;
    return a;
  }
  // Releases the endpoint and gives the messages of the warnings its thread wrote.
  std::vector<std::string> stop_and_take_warnings() {
    // Ending the endpoint lets its thread deliver the captured events. The pointer is null
    // afterwards, so a test calls this after its last use of the endpoint.
    endpoint.reset();
    std::vector<std::string> messages;
    std::lock_guard lock(events_lock);
    for (const auto& e : thread_events) {
      if (e.level == logging::Level::Warn) messages.emplace_back(e.message);
    }
    return messages;
  }

  // Pumps the clients until `done` holds, for at most `limit` of real time.
  template <class Done>
  bool pump_until(ClientSocket& socket, Done done, std::chrono::milliseconds limit = 5s) {
    // Measured on the steady clock, so a jump of the test's clock does not use up the limit.
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= give_up) return false;
      // Short steps, because some conditions change inside the endpoint without any packet to wake
      // the poll.
      socket.pump(2ms);
    }
    return true;
  }
  // Waits for the next inbox message while keeping the clients running. An empty message comes
  // back as an address with an empty vector, which differs from the nullopt of a time-out.
  std::optional<std::pair<Address, std::vector<std::uint8_t>>> pop(ClientSocket& socket,
                                                                   std::chrono::milliseconds limit = 5s) {
    std::vector<std::uint8_t> buffer(kRecvBufferBytes);
    std::optional<std::pair<Address, std::vector<std::uint8_t>>> out;
    pump_until(
        socket,
        [&] {
          // Does not wait here: the clients share this thread, and blocking would stop the packets
          // the message depends on.
          const auto got = endpoint->recv(buffer, 0ms);
          if (got && *got) {
            out.emplace((*got)->from, std::vector<std::uint8_t>(
                                          buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>((*got)->size)));
          }
          return out.has_value();
        },
        limit);
    return out;
  }
  // Needs both sides: the client has an answer and the endpoint knows the address. A refused
  // client from an address without a session fails at the limit. If the address already had a
  // session, the second condition holds from the start, so it proves nothing about the new one.
  bool connect(ClientSocket& socket, TestClient& client) {
    return pump_until(socket, [&] { return client.status.has_value() && endpoint->owns(socket.address()); });
  }
};

// One client with its session open.
class WtSession : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies can assume an open
  // session.
  void SetUp() override { ASSERT_TRUE(h.connect(socket, client)); }

  // The order matters: the client refers to the socket and to the harness's clock, so it is built
  // last and destroyed first.
  Harness h;
  ClientSocket socket;
  TestClient client{socket, h.target(), h.clock};
};

TEST_F(WtSession, AnswersSessionRequestWithTheSettingsBrowsersNeedAndThePinnedCertificate) {
  EXPECT_EQ(client.status, 200);
  ASSERT_TRUE(h.cert_hash);
  // Hashes the certificate as it arrived over TLS, which proves that the reported hash is the one
  // a page would have to pin.
  EXPECT_EQ(wt::sha256(client.cert_der()), *h.cert_hash);

  // The control stream is independent of the answer to the request, so it may arrive later than
  // the status.
  ASSERT_TRUE(h.pump_until(socket, [&] { return !client.server_control.empty(); }));
  wt::Frame frame;
  std::size_t used = 0;
  ASSERT_EQ(wt::next_frame(client.server_control, 1024, frame, used), wt::FrameRead::Frame);
  EXPECT_EQ(frame.type, static_cast<std::uint64_t>(wt::FrameType::Settings));
  const auto settings = wt::parse_settings(frame.payload);
  ASSERT_TRUE(settings);
  using Pair = std::pair<std::uint64_t, std::uint64_t>;
  // A superset check: the endpoint may send further settings without breaking the test.
  EXPECT_THAT(*settings, ::testing::IsSupersetOf(
                             {Pair{0x01, 0}, Pair{0x07, 0}, Pair{0x08, 1}, Pair{0x33, 1}, Pair{0x2b603742, 1}}));
  // Just the presence of this setting is required; its value is left open.
  EXPECT_THAT(*settings, ::testing::Contains(::testing::Key(0xc671706a)));
}

TEST(WtEndpoint, RefusesOtherPathsAndTooManySessionsFromOneAddress) {
  Harness h;
  ClientSocket socket;
  TestClient wrong(socket, h.target(), h.clock, "/elsewhere");
  ASSERT_TRUE(h.pump_until(socket, [&] { return wrong.status.has_value(); }));
  // A refused path answers with a status but leaves no session, so the address is not owned.
  EXPECT_EQ(wrong.status, 404);
  EXPECT_FALSE(h.endpoint->owns(socket.address()));

  // Sessions from other ports of the same IP address count together.
  std::vector<std::unique_ptr<ClientSocket>> sockets;
  // Declared after the sockets and so destroyed before them, because a client's destructor still
  // touches its socket.
  std::vector<std::unique_ptr<TestClient>> clients;
  // Runs once more than the cap: with a cap of N, the clients 0 to N - 1 get 200 and client N gets
  // 429. The earlier 404 has to leave the count untouched, or client N - 1 would be refused
  // already.
  for (std::size_t i = 0; i <= wt::kMaxSessionsPerAddress; ++i) {
    // Held by pointer, since clients keep references to their sockets and sockets keep pointers to
    // their clients; a growing vector must not move them.
    sockets.push_back(std::make_unique<ClientSocket>());
    clients.push_back(std::make_unique<TestClient>(*sockets.back(), h.target(), h.clock));
    ASSERT_TRUE(h.pump_until(*sockets.back(), [&] { return clients.back()->status.has_value(); }));
    EXPECT_EQ(clients.back()->status, i < wt::kMaxSessionsPerAddress ? 200 : 429) << i;
  }
  EXPECT_FALSE(h.endpoint->owns(sockets.back()->address()));
  EXPECT_THAT(h.stop_and_take_warnings(), ::testing::Contains("webtransport session request refused"));
}

// Counts connections rather than sessions: the path is refused, so no session opens and the
// session cap cannot be what stops the last client.
TEST(WtEndpoint, ConnectionsFromOneAddressAreCapped) {
  Harness h;
  std::vector<std::unique_ptr<ClientSocket>> sockets;
  std::vector<std::unique_ptr<TestClient>> clients;
  // One turn more than the cap. The accepted clients finish their handshakes early, while the last
  // turn has to sit out its whole wait to show silence, hence the shorter limit of 300 ms.
  for (std::size_t i = 0; i <= wt::kMaxConnectionsPerAddress; ++i) {
    sockets.push_back(std::make_unique<ClientSocket>());
    clients.push_back(std::make_unique<TestClient>(*sockets.back(), h.target(), h.clock, "/nowhere"));
    // A connection over the cap is never answered: its handshake does not even begin.
    const bool answered = h.pump_until(
        *sockets.back(), [&] { return clients.back()->handshake_done(); },
        i < wt::kMaxConnectionsPerAddress ? 5s : 300ms);
    EXPECT_EQ(answered, i < wt::kMaxConnectionsPerAddress) << i;
  }
}

// What reaches a socket that no client reads, within `wait` of real time; done early once `enough` came.
std::vector<std::vector<std::uint8_t>> take_raw(const ClientSocket& socket, std::chrono::milliseconds wait,
                                                std::size_t enough = SIZE_MAX) {
  std::vector<std::vector<std::uint8_t>> got;
  std::vector<std::uint8_t> buffer(65'536);
  const auto until = std::chrono::steady_clock::now() + wait;
  // Stops at the requested count or when the time is up. The result can exceed the count, as the
  // inner loop empties the socket each time.
  while (got.size() < enough) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Leaves before poll could see a negative time-out, which would mean waiting without end.
    if (left <= 0ms) break;
    pollfd fd{socket.fd(), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
    for (;;) {
      const ssize_t size = ::recv(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (size < 0) break;
      got.emplace_back(buffer.begin(), buffer.begin() + size);
    }
  }
  return got;
}

TEST(WtEndpoint, AnAddressThatNeverAnswersGetsOneSmallRetryPerInitialAndNothingElse) {
  Harness h;
  // First Initials of twenty clients, caught on their way, then sent from a socket that reads nothing:
  // what connection attempts from a forged source address look like to the endpoint.
  constexpr std::size_t kInitials = 20;
  // The clients send from this socket to the catcher as if it were the server. Neither socket is
  // pumped, so no client gets an answer or retransmits, and the catcher holds exactly one packet
  // from each.
  ClientSocket unused;
  ClientSocket catcher;
  std::vector<std::unique_ptr<TestClient>> clients;
  for (std::size_t i = 0; i < kInitials; ++i) clients.push_back(std::make_unique<TestClient>(unused, catcher.address(), h.clock));
  const auto initials = take_raw(catcher, 5s, kInitials);
  ASSERT_EQ(initials.size(), kInitials);

  ClientSocket forged;
  const auto target = detail::to_socket_address(h.target(), false);
  std::size_t sent = 0;
  for (const auto& initial : initials) {
    ASSERT_GE(initial.size(), 1'200u);  // a client pads its Initial
    // The packets are replayed unchanged, so the endpoint sees real Initials that differ only in
    // their source address.
    ASSERT_EQ(::sendto(forged.fd(), initial.data(), initial.size(), 0, target.get(), target.size),
              static_cast<ssize_t>(initial.size()));
    sent += initial.size();
  }
  auto answers = take_raw(forged, 500ms);
  // Time for any handshake the endpoint had begun to send its retransmissions.
  for (int i = 0; i < 2; ++i) {
    // Two jumps of 3 s each make timers in the endpoint due, and 300 ms of real time lets its
    // thread act on them. A handshake kept for an unproven address would show up as extra packets.
    h.clock.jump(3s);
    for (auto& more : take_raw(forged, 300ms)) answers.push_back(std::move(more));
  }
  std::size_t bytes = 0;
  for (const auto& answer : answers) {
    ASSERT_FALSE(answer.empty());
    // In QUIC version 1 the top four bits of a Retry's first byte are all set, while an Initial
    // has 0xC there. The lower four bits carry no meaning in a Retry, so the mask removes them.
    EXPECT_EQ(answer[0] & 0xF0, 0xF0) << "a packet of another type than Retry";
    bytes += answer.size();
  }
  // Equal counts rule out both a missing answer and anything sent later.
  EXPECT_EQ(answers.size(), kInitials);
  // Unproven, the address gets a fraction of what it sent (QUIC alone would allow three times as much).
  EXPECT_LT(bytes * 4, sent);
  EXPECT_FALSE(h.endpoint->owns(forged.address()));
}

TEST(WtEndpoint, ARetryTokenBroughtBackTooLateEndsTheAttemptAtOnce) {
  Harness h;
  ClientSocket socket;
  // The client keeps a clock of its own that does not jump: on the endpoint's, its own handshake would
  // have timed out before it could bring the token back.
  JumpClock client_clock;
  // Constructing the client sends its Initial, which the endpoint answers with a Retry.
  TestClient late(socket, h.target(), client_clock);
  // The Retry has come; the client reads it only when its token is past its lifetime.
  pollfd fd{socket.fd(), POLLIN, 0};
  // Waits for the answer without reading it, so the Retry stays in the socket's buffer while the
  // endpoint's clock moves on.
  ASSERT_EQ(::poll(&fd, 1, 5000), 1);
  h.clock.jump(wt::kRetryTokenLifetime + 1s);
  // The first pump hands over the Retry, the client repeats its Initial with the token, and the
  // endpoint finds the token one second past its lifetime.
  EXPECT_TRUE(h.pump_until(socket, [&] { return late.is_gone(); }));
  EXPECT_TRUE(late.ended_by_packet) << "told at once, not timed out";
  EXPECT_FALSE(late.status.has_value());
  EXPECT_FALSE(h.endpoint->owns(socket.address()));
  // Brought back in time, a token lets the same address in.
  TestClient in_time(socket, h.target(), h.clock);
  EXPECT_TRUE(h.connect(socket, in_time));
}

TEST_F(WtSession, DatagramsAndStreamMessagesReachTheInboxUpToTheSizeLimit) {
  client.send_datagram(bytes_of("abc"));
  auto got = h.pop(socket);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, socket.address());
  EXPECT_EQ(got->second, std::vector<std::uint8_t>({'a', 'b', 'c'}));

  // An empty payload is a message in its own right and must not be taken for nothing received.
  client.send_datagram({});
  got = h.pop(socket);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->second.empty());

  // Streams are read one after another: the whole 8,192 bytes, nothing of 8,193, then an empty message.
  client.send_stream(pattern(wt::kLargestStreamMessage));
  // One byte over the limit. It sits between messages that do arrive, so dropping it must not hold
  // up the streams behind it.
  client.send_stream(pattern(wt::kLargestStreamMessage + 1));
  client.send_stream(bytes_of("after"));
  client.send_stream({});
  got = h.pop(socket);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, pattern(wt::kLargestStreamMessage));
  got = h.pop(socket);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, std::vector<std::uint8_t>({'a', 'f', 't', 'e', 'r'}));
  got = h.pop(socket);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->second.empty());
  // Nothing may follow the empty message, neither a late part of the oversized one nor a
  // duplicate.
  EXPECT_FALSE(h.pop(socket, 100ms));

  // Exactly one warning: the message of the largest size and the empty ones have to pass without
  // any.
  EXPECT_EQ(h.stop_and_take_warnings(),
            std::vector<std::string>{"webtransport stream message over the size limit dropped"});
}

TEST_F(WtSession, StalledStreamIsDroppedAfterThreeSecondsAndTheNextOneIsRead) {
  // Left without its end, so the endpoint keeps waiting for the rest while the next stream stands
  // in line behind it.
  const std::int64_t stalled = client.send_stream(bytes_of("part of it"), false);
  client.send_stream(bytes_of("next"));
  EXPECT_FALSE(h.pop(socket, 100ms));
  // Still inside the three seconds: 2,500 ms of jump plus about 200 ms of real waiting.
  h.clock.jump(2'500ms);
  EXPECT_FALSE(h.pop(socket, 100ms));
  // The jumps now total 3,100 ms, past the limit, so the stalled stream is given up and the
  // waiting one is read.
  h.clock.jump(600ms);
  const auto got = h.pop(socket);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, std::vector<std::uint8_t>({'n', 'e', 'x', 't'}));
  // Finishing the dropped stream late brings nothing back.
  client.finish_stream(stalled);
  EXPECT_FALSE(h.pop(socket, 100ms));
  // Just the one message was lost; the session stays open.
  EXPECT_TRUE(h.endpoint->owns(socket.address()));

  EXPECT_EQ(h.stop_and_take_warnings(), std::vector<std::string>{"webtransport stream timed out; message dropped"});
}

TEST_F(WtSession, SmallMessagesLeaveAsDatagramsAndLargerOnesOnAStreamEach) {
  // Well under the 1,200 bytes that a datagram may carry.
  h.endpoint->send(socket.address(), pattern(100));
  ASSERT_TRUE(h.pump_until(socket, [&] { return !client.datagrams.empty(); }));
  EXPECT_EQ(client.datagrams.front(), pattern(100));

  h.endpoint->send(socket.address(), pattern(3'000));
  h.endpoint->send(socket.address(), pattern(wt::kLargestStreamMessage));
  // Sits just above the datagram limit, so it takes a stream although it is a small message.
  h.endpoint->send(socket.address(), pattern(1'300));
  ASSERT_TRUE(h.pump_until(socket, [&] { return client.messages.size() == 3; }));
  // The messages are compared by position, so they also have to finish in the order in which they
  // were sent.
  EXPECT_EQ(client.messages[0], pattern(3'000));
  EXPECT_EQ(client.messages[1], pattern(wt::kLargestStreamMessage));
  EXPECT_EQ(client.messages[2], pattern(1'300));

  // Too large for any form: dropped on the game thread with its warning.
  const auto events =
      logging::capture_events([&] { h.endpoint->send(socket.address(), pattern(wt::kLargestStreamMessage + 1)); });
  // Captured on the calling thread: send() itself refuses the message, before the endpoint's
  // thread is involved.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "webtransport message dropped: too large or send queue full");
  EXPECT_FALSE(h.pump_until(
      socket, [&] { return client.messages.size() > 3; }, 100ms));
}

// Each side grants the other a new stream for every one that ends: far more streams than the first grant
// of 32 pass both ways.
TEST_F(WtSession, StreamsKeepFlowingPastTheFirstStreamGrant) {
  constexpr int kStreams = 250;
  for (int i = 0; i < kStreams; ++i) {
    // A new stream needs a free grant, and grants arrive in packets, so the client has to be
    // pumped until one is left.
    ASSERT_TRUE(h.pump_until(socket, [&] { return ngtcp2_conn_get_streams_uni_left(client.conn()) > 0; })) << i;
    // The size equals the index, so the first message is empty and a lost or swapped one fails its
    // comparison.
    client.send_stream(pattern(static_cast<std::size_t>(i)));
    const auto got = h.pop(socket);
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(got->second, pattern(static_cast<std::size_t>(i)));
  }
  for (int i = 0; i < kStreams; ++i) {
    h.endpoint->send(socket.address(), pattern(2'000 + static_cast<std::size_t>(i)));
    // Waits for delivery at i = 99 and i = 199. This bounds how much is pending at once, since
    // send() drops stream messages when kMaxPendingMessages are waiting.
    if (i % 100 == 99) {
      ASSERT_TRUE(h.pump_until(socket, [&] { return client.messages.size() == static_cast<std::size_t>(i + 1); }));
    }
  }
  ASSERT_TRUE(h.pump_until(socket, [&] { return client.messages.size() == kStreams; }));
  // The sizes 2,000 to 2,249 are all different, so comparing them checks the order as well as the
  // number.
  for (int i = 0; i < kStreams; ++i)
    EXPECT_EQ(client.messages[static_cast<std::size_t>(i)].size(), 2'000u + static_cast<std::size_t>(i));
}

TEST_F(WtSession, PeerThatClosesIsReportedOnceWithoutAWarning) {
  EXPECT_TRUE(h.endpoint->take_closed().empty());

  // The closing packet leaves during the pumping below.
  client.close(wt::kH3NoError, client.now());
  std::vector<Address> closed;
  ASSERT_TRUE(h.pump_until(socket, [&] {
    // Taking the list also empties it, so the result is kept outside the lambda for the checks
    // that follow.
    closed = h.endpoint->take_closed();
    return !closed.empty();
  }));
  EXPECT_EQ(closed, std::vector<Address>{socket.address()});
  EXPECT_FALSE(h.endpoint->owns(socket.address()));
  // A second call gets nothing, which shows that the address was reported once.
  EXPECT_TRUE(h.endpoint->take_closed().empty());
  EXPECT_TRUE(h.stop_and_take_warnings().empty());
}

TEST(WtEndpoint, SecondSessionFromTheSameAddressReplacesTheFirstAndOnlyItReportsTheClose) {
  Harness h;
  ClientSocket socket;  // both clients send from the one address
  TestClient first(socket, h.target(), h.clock);
  ASSERT_TRUE(h.connect(socket, first));
  // Queued for the first session just before it is replaced: it still arrives there.
  h.endpoint->send(socket.address(), pattern(5'000));
  // Shares the socket and so the address; the two clients are told apart by connection id alone.
  TestClient second(socket, h.target(), h.clock);
  // Waits for the status instead of using connect(), whose ownership check is already met by the
  // first session.
  ASSERT_TRUE(h.pump_until(socket, [&] { return second.status.has_value(); }));
  EXPECT_EQ(second.status, 200);

  // The replaced session ends (its connection is closed) without reporting the address.
  ASSERT_TRUE(h.pump_until(socket, [&] { return first.is_gone(); }));
  // At 5,000 bytes the message goes by stream, and it has to arrive whole before the replaced
  // connection closes.
  EXPECT_EQ(first.messages, std::deque<std::vector<std::uint8_t>>{pattern(5'000)});
  // The condition never holds, so this pumps for the full 100 ms and gives a wrong report of the
  // address time to appear.
  h.pump_until(
      socket, [] { return false; }, 100ms);
  EXPECT_TRUE(h.endpoint->take_closed().empty());
  ASSERT_TRUE(h.endpoint->owns(socket.address()));
  h.endpoint->send(socket.address(), bytes_of("to the second"));
  // Reaching the second client proves that the address now leads to its session and was not
  // removed along with the first.
  ASSERT_TRUE(h.pump_until(socket, [&] { return !second.datagrams.empty(); }));

  second.close(wt::kH3NoError, second.now());
  std::vector<Address> closed;
  ASSERT_TRUE(h.pump_until(socket, [&] {
    closed = h.endpoint->take_closed();
    return !closed.empty();
  }));
  EXPECT_EQ(closed, std::vector<Address>{socket.address()});
  // Again a fixed wait, this time to catch a second report of the same address.
  h.pump_until(
      socket, [] { return false; }, 100ms);
  EXPECT_TRUE(h.endpoint->take_closed().empty());
}

TEST(WtEndpoint, UnspecifiedIpv4BindIsDualStackAndPeersStayIpv4) {
  Harness h("0.0.0.0:0");
  EXPECT_EQ(h.address.family, Address::Family::V6);
  ClientSocket socket;
  TestClient client(socket, h.target(), h.clock);
  ASSERT_TRUE(h.connect(socket, client));
  client.send_datagram(bytes_of("v4"));
  const auto got = h.pop(socket);
  ASSERT_TRUE(got);
  // An IPv4 peer is reported in plain IPv4 form. The address must equal the client's own, as
  // owns() and send() look sessions up by it.
  EXPECT_EQ(got->first.family, Address::Family::V4);
  EXPECT_EQ(got->first, socket.address());
}

// ---- PEM identities

TEST(WtEndpoint, PemStartReportsNoHashAndServesWithThatCertificate) {
  // Declared before the harness, so the PEM files exist for as long as the endpoint runs.
  testkit::TempDir dir;
  const TestPemPair pem = make_test_pem_pair();
  WtConfig config;
  config.cert = dir.write("cert.pem", pem.cert);
  config.key = dir.write("key.pem", pem.key);
  Harness h("127.0.0.1:0", config);
  // load_pem_identity leaves the hash empty; a page does not need to pin a certificate from files.
  EXPECT_FALSE(h.cert_hash);
  ClientSocket socket;
  TestClient client(socket, h.target(), h.clock);
  ASSERT_TRUE(h.connect(socket, client));
  EXPECT_NE(client.cert_der(), std::vector<std::uint8_t>{});
}

TEST(WtEndpoint, BadPemFilesFailTheStartWithTheLoadersText) {
  testkit::TempDir dir;
  const TestPemPair pem = make_test_pem_pair();
  // One broken input each, with the file name that the error text has to mention.
  struct Case {
    std::string_view name;
    std::string cert;
    std::string key;
    std::string_view at_fault;
  };
  // The damaged cases overwrite four characters inside the encoded body with '@', which is no
  // base64 character. The length and the BEGIN and END lines stay as they were, so the section is
  // found but cannot be decoded.
  const Case cases[] = {
      {"no certificate section", "nothing here\n", pem.key, "cert.pem"},
      {"no key section", pem.cert, "nothing here\n", "key.pem"},
      {"damaged certificate", pem.cert.substr(0, 60) + "@@@@" + pem.cert.substr(64), pem.key, "cert.pem"},
      {"damaged key", pem.cert, pem.key.substr(0, 50) + "@@@@" + pem.key.substr(54), "key.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WtConfig config;
    config.bind = *parse_address("127.0.0.1:0");
    // The same two names are written again for each case, so both files always belong to the
    // current one.
    config.cert = dir.write("cert.pem", c.cert);
    config.key = dir.write("key.pem", c.key);
    const auto started = wt::start(config, std::make_shared<Inbox>());
    ASSERT_FALSE(started);
    // load_pem_identity starts its error texts with the path of the file that failed, and start()
    // has to pass that text on.
    EXPECT_THAT(started.error().text, ::testing::HasSubstr(std::string(c.at_fault)));
  }
  // Files that do not exist fail at the read, before any PEM is parsed.
  WtConfig missing;
  missing.bind = *parse_address("127.0.0.1:0");
  missing.cert = dir / "absent.pem";
  missing.key = dir / "absent.key";
  EXPECT_FALSE(wt::start(missing, std::make_shared<Inbox>()));
}

TEST(WtEndpoint, BindFailureIsTheSystemError) {
  WtConfig config;
  config.bind = *parse_address("192.0.2.7:0");  // an address of no interface here
  const auto started = wt::start(config, std::make_shared<Inbox>());
  ASSERT_FALSE(started);
  // The code of the failed bind has to reach the caller unchanged, so that it still compares equal
  // to the standard error condition.
  EXPECT_EQ(started.error().code, std::errc::address_not_available);
}

}  // namespace
}  // namespace net

namespace net::wt {
namespace {

// A message goes as a datagram if it fits both 1,200 bytes and the peer's limit less the prefix,
// which is the session id divided by 4 as a varint. A limit of 1,000 with session 0 leaves 999
// bytes. With session 256 the quarter id is 64, one more than a single byte can hold, so 998
// remain.
TEST(WtSend, MessageRouteFollowsThePeersLargestDatagramAndTheSessionPrefix) {
  struct Case {
    std::size_t size;
    std::optional<std::size_t> max_datagram;
    std::uint64_t session_id;
    Route route;
  };
  const Case cases[] = {
      {1'200, 1'400, 0, Route::Datagram},  // never more than 1,200 bytes
      {1'201, 1'400, 0, Route::Stream},
      {999, 1'000, 0, Route::Datagram},  // 1,000 less the one-byte quarter id
      {1'000, 1'000, 0, Route::Stream},
      {998, 1'000, 256, Route::Datagram},  // quarter id 64 takes two bytes
      {999, 1'000, 256, Route::Stream},
      {0, std::nullopt, 0, Route::Datagram},  // a peer without datagrams still gets an empty one offered
      {1, std::nullopt, 0, Route::Stream},
      {1'200, 0, 0, Route::Datagram},  // a subtraction below zero counts as 1,200
  };
  for (const Case& c : cases) {
    // The 9999 merely marks a missing limit in the trace; the call below still passes nullopt.
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.max_datagram.value_or(9999) << " " << c.session_id);
    EXPECT_EQ(choose_route(c.size, c.max_datagram, c.session_id), c.route);
  }
}

// One registered session without a network or a thread. The map holds a copy of peer, but its
// parts are shared pointers, so the tests see through f.peer what send() did to the registered
// one.
struct FakePeer {
  Shared shared;
  Address address = *parse_address("10.0.0.1:5000");
  WtPeer peer;
  FakePeer() {
    const auto nothing = [] {};
    peer.session = std::make_shared<Session>(0, nothing);
    // Leaves 1,399 bytes after the one-byte prefix of session 0, so the 1,200-byte cap decides the
    // route in these tests.
    peer.session->set_max_datagram(1'400);
    peer.queue = std::make_shared<MessageQueue>(nothing);
    peer.pending = std::make_shared<std::atomic<std::size_t>>(0);
    shared.inbox = std::make_shared<Inbox>();
    shared.peers.emplace(address, peer);
  }
  // Counts by taking the messages out, so a second call reports just those queued since the first.
  std::size_t queued() {
    std::size_t count = 0;
    while (peer.queue->pop()) ++count;
    return count;
  }
};

// Keeps the order of the events and leaves out the other levels, so debug output does not disturb
// the comparisons.
std::vector<std::string> warnings_of(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.level == logging::Level::Warn) out.push_back(e.message);
  }
  return out;
}

TEST(WtSend, StreamMessagesAreBoundedBySizeAndByWhatIsPending) {
  FakePeer f;
  const auto events = logging::capture_events([&] {
    send(f.shared, f.address, pattern(kLargestStreamMessage));
    send(f.shared, f.address, pattern(kLargestStreamMessage + 1));
  });
  // Just the message of exactly the largest size was accepted; the one a byte longer changed
  // neither the counter nor the queue.
  EXPECT_EQ(f.peer.pending->load(), 1u);
  EXPECT_EQ(f.queued(), 1u);
  EXPECT_EQ(warnings_of(events),
            std::vector<std::string>{"webtransport message dropped: too large or send queue full"});

  // Sets the counter one below its limit by hand: the next message still fits and fills it, and
  // the one after that is refused.
  f.peer.pending->store(kMaxPendingMessages - 1);
  send(f.shared, f.address, pattern(2'000));
  EXPECT_EQ(f.peer.pending->load(), kMaxPendingMessages);
  const auto full = logging::capture_events([&] { send(f.shared, f.address, pattern(2'000)); });
  EXPECT_EQ(f.peer.pending->load(), kMaxPendingMessages);
  // The first message was already taken out by the earlier queued() call, so this one is the
  // 2,000-byte message that was accepted.
  EXPECT_EQ(f.queued(), 1u);
  EXPECT_EQ(warnings_of(full).size(), 1u);

  // Datagrams do not count against the stream queue.
  send(f.shared, f.address, pattern(100));
  // The datagram gets through although the stream counter stands at its limit.
  EXPECT_EQ(f.peer.session->take_datagrams().size(), 1u);
}

TEST(WtSend, SendToNoSessionOnlyLogsAtDebugAndEndedSessionsTakeNothing) {
  FakePeer f;
  // No session is registered for this address. That alone is no reason for a warning, so the
  // single event has to be at debug level.
  const auto events = logging::capture_events([&] { send(f.shared, *parse_address("10.0.0.2:5000"), pattern(10)); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Debug);
  EXPECT_EQ(events[0].message, "webtransport send to a peer without a session dropped");
  EXPECT_TRUE(f.peer.session->take_datagrams().empty());

  // Ends both routes while the peer is still registered, so send() finds the peer but neither
  // route accepts anything.
  f.peer.queue->close();
  f.peer.session->end();
  send(f.shared, f.address, pattern(5'000));
  // A stream message refused by the closed queue must leave no count behind, or the counter would
  // use up the limit for messages that do not exist.
  EXPECT_EQ(f.peer.pending->load(), 0u);
  // Ten bytes take the datagram route, where the ended session refuses them with a warning of its
  // own.
  const auto refused = logging::capture_events([&] { send(f.shared, f.address, pattern(10)); });
  EXPECT_EQ(warnings_of(refused), std::vector<std::string>{"webtransport datagram send failed"});
}

TEST(WtSend, ClosedAddressesAreTakenOnce) {
  FakePeer f;
  f.shared.closed = {f.address};
  // Ownership follows the registered peers, not the list of closed addresses, so the address is
  // still owned here.
  EXPECT_TRUE(owns(f.shared, f.address));
  // The port is part of the key: the same IP address with port 5001 is another peer.
  EXPECT_FALSE(owns(f.shared, *parse_address("10.0.0.1:5001")));
  EXPECT_EQ(take_closed(f.shared), std::vector<Address>{f.address});
  // The first call handed the list over and left it empty.
  EXPECT_TRUE(take_closed(f.shared).empty());
}

}  // namespace
}  // namespace net::wt
