// The browser endpoint: a WebTransport server over HTTP/3 and QUIC (ngtcp2 with GnuTLS) on its own
// "webtransport" thread, presented to the server as one more datagram transport. Each browser session is a
// peer under its socket address; what it sends (datagrams, and whole messages on streams of their own)
// reaches the shared inbox, and a message to it leaves as one datagram or, when it does not fit one, on a
// stream of its own. It writes its own HTTP/3 frames and header blocks (wt_frames.h) and takes its
// certificate from wt_identity.h.
//
//   auto wt = net::wt::start({.bind = *net::parse_address("0.0.0.0:28961")}, combined.inbox());
//   if (wt) log_hash(wt->cert_hash), net::transport::add_transport(combined, std::move(wt->endpoint));
//
// Everything the game thread calls (send, owns, take_closed) waits on nothing but short locks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/address.h"
#include "net/transport.h"
#include "net/wt_identity.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace net {

namespace wt {

inline constexpr std::size_t kLargestDatagramMessage = 1'200;
inline constexpr std::size_t kLargestStreamMessage = 8'192;
inline constexpr std::size_t kMaxPendingMessages = 128;
inline constexpr std::size_t kReadChunk = 2'048;
inline constexpr std::chrono::seconds kStreamReadTimeout{3};
// The one path a session may ask for: the endpoint's URL is "https://host:port/".
inline constexpr std::string_view kSessionPath = "/";
// Sessions at once from one IP address (any port).
inline constexpr std::size_t kMaxSessionsPerAddress = 8;
// QUIC connections at once, sessions or not yet: in all, and from one IP address.
inline constexpr std::size_t kMaxConnections = 512;
inline constexpr std::size_t kMaxConnectionsPerAddress = 16;
// Every connection first proves that it receives at the address it sends from: a first Initial is
// answered with a Retry only (far smaller than the Initial, and nothing else is sent to an unproven
// address), and a connection starts from an Initial that brings back the Retry's token within this time.
// Tokens are sealed with a secret drawn when the endpoint starts, so no other process can make or read them.
inline constexpr std::chrono::seconds kRetryTokenLifetime{10};

// What the game thread shares with one running session: datagrams to send and the session's facts.
class Session {
 public:
  Session(std::uint64_t id, std::function<void()> wake) : id_(id), wake_(std::move(wake)) {}

  // The id of the session's request stream.
  std::uint64_t id() const { return id_; }
  // The largest datagram payload the peer takes now, or nothing when it takes none.
  std::optional<std::size_t> max_datagram() const;
  void set_max_datagram(std::optional<std::size_t> size);

  // Hands a datagram to the session; an error text when it is refused.
  std::optional<std::string_view> send_datagram(std::span<const std::uint8_t> bytes);
  std::deque<std::vector<std::uint8_t>> take_datagrams();
  // Gives taken datagrams' buffers back, so that steady sending allocates nothing.
  void recycle(std::deque<std::vector<std::uint8_t>> taken);
  void end();

 private:
  const std::uint64_t id_;
  const std::function<void()> wake_;
  std::atomic<std::int64_t> max_datagram_{-1};
  std::mutex lock_;
  std::deque<std::vector<std::uint8_t>> datagrams_;
  std::vector<std::vector<std::uint8_t>> spare_;
  bool ended_ = false;
};

// The stream messages waiting for a session's send loop: many senders, one taker.
class MessageQueue {
 public:
  explicit MessageQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
  // False once the queue is closed: the message is not taken.
  bool push(std::vector<std::uint8_t> message);
  std::optional<std::vector<std::uint8_t>> pop();
  // No sending side is left; what is queued is still taken.
  void close();
  // Closed and empty.
  bool is_finished();

 private:
  const std::function<void()> wake_;
  std::mutex lock_;
  std::deque<std::vector<std::uint8_t>> messages_;
  bool closed_ = false;
};

}  // namespace wt

struct WtPeer {
  std::shared_ptr<wt::Session> session;
  std::shared_ptr<wt::MessageQueue> queue;
  std::shared_ptr<std::atomic<std::size_t>> pending;
};

struct WtConfig {
  std::optional<std::filesystem::path> cert;  // PEM certificate chain; with `key`, or neither
  std::optional<std::filesystem::path> key;   // PEM private key
  Address bind;
};

namespace wt {

struct AddressHash {
  std::size_t operator()(const Address& a) const;
};

// The objects the game thread and the endpoint thread share.
struct Shared {
  std::mutex peers_lock;  // taken before closed_lock, never after it
  std::unordered_map<Address, WtPeer, AddressHash> peers;
  std::mutex closed_lock;
  std::vector<Address> closed;
  std::shared_ptr<Inbox> inbox;
};

// Where a message of `size` bytes goes for a peer whose largest datagram is `max_datagram` (nothing: the peer
// takes none) and whose session has the id `session_id`.
enum class Route : std::uint8_t { Datagram, Stream };
Route choose_route(std::size_t size, std::optional<std::size_t> max_datagram, std::uint64_t session_id);

// The game thread's send: never waits, drops (with a log event) what cannot go.
void send(Shared& shared, const Address& to, std::span<const std::uint8_t> bytes);
bool owns(Shared& shared, const Address& peer);
std::vector<Address> take_closed(Shared& shared);

}  // namespace wt

namespace wt {
class EndpointLoop;
}

class WtEndpoint final : public Transport {
 public:
  ~WtEndpoint() override;

  Address local_addr() const override { return local_addr_; }
  void send(const Address& to, std::span<const std::uint8_t> bytes) override;
  RecvResult recv(std::span<std::uint8_t> buffer, RecvTimeout timeout) override;
  bool owns(const Address& peer) const override;
  std::vector<Address> take_closed() override;

 private:
  friend struct WtEndpointMaker;
  WtEndpoint() = default;

  Address local_addr_;
  std::shared_ptr<wt::Shared> shared_;
  std::shared_ptr<wt::EndpointLoop> loop_;
  platform::Thread thread_;
};

namespace wt {

struct Started {
  std::unique_ptr<WtEndpoint> endpoint;
  Address local_addr;
  std::optional<CertHash> cert_hash;  // only for a certificate made at start
};

// Runs the endpoint thread's whole body; tests wrap it to capture what the thread logs.
using ThreadWrap = std::function<void(const std::function<void()>& body)>;

// A failure to start: the system's error code and the failure's own text (the PEM loader's, the
// certificate maker's, the QUIC library's or the system's).
struct StartError {
  IoError code;
  std::string text;
};

// Binds, starts the "webtransport" thread and waits for its start report. The clock times the stream reads
// and feeds the QUIC timers.
std::expected<Started, StartError> start(const WtConfig& config, std::shared_ptr<Inbox> inbox,
                                         const platform::Clock& clock = platform::system_clock(), ThreadWrap wrap = {});

}  // namespace wt
}  // namespace net
