// Datagram transports: every datagram of the game protocol leaves and arrives through a `Transport`, which
// hides whether the peer is reached over a UDP socket, a browser session or an in-process network.
//
// A `UdpTransport` is a plain socket that its owner reads directly, on its own thread and without a queue
// (the client, the in-game download). The server's `CombinedTransport` owns its UDP port with a "udp-recv"
// thread that reads the socket and leaves every datagram in a bounded `Inbox`, so the game thread never
// waits on the socket; further transports (the WebTransport endpoint) can be added, and each datagram goes
// out through the transport that owns its destination.
//
//   auto udp = net::transport::bind_socket(*net::parse_address("0.0.0.0:28960"));
//   auto server = net::transport::bind_udp(std::move(*udp));
//   std::array<std::uint8_t, net::kRecvBufferBytes> buffer;
//   while (auto got = server->recv(buffer, std::chrono::milliseconds(0)); got && *got) handle(**got, buffer);
//
// A socket bound to an IPv6 address takes IPv4 peers too; they appear, and are addressed, as IPv4 addresses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <system_error>
#include <vector>

#include "net/address.h"
#include "platform/descriptor.h"
#include "platform/thread.h"

namespace net {

// Every receive buffer holds at least this much: more than any datagram of the game protocol, and what the
// receive thread reads into. A datagram longer than the buffer is dropped whole, never delivered in part.
inline constexpr std::size_t kRecvBufferBytes = 8'192;
// Queued datagrams of the server's inbox.
inline constexpr std::size_t kInboxCapacity = 4'096;
// How long the receive thread waits on its socket before it looks at its stop flag again.
inline constexpr std::chrono::milliseconds kReceiveThreadTimeout{200};

using IoError = std::error_code;

struct Received {
  std::size_t size = 0;  // bytes placed at the start of the buffer
  Address from;
};

// An I/O error, nothing (no datagram now), or a datagram.
using RecvResult = std::expected<std::optional<Received>, IoError>;

// No time-out or a zero one only polls.
using RecvTimeout = std::optional<std::chrono::milliseconds>;

class Transport {
 public:
  virtual ~Transport() = default;
  virtual Address local_addr() const = 0;
  // One datagram. A failure is logged by the transport and not reported.
  virtual void send(const Address& to, std::span<const std::uint8_t> bytes) = 0;
  // `buffer` holds at least kRecvBufferBytes.
  virtual RecvResult recv(std::span<std::uint8_t> buffer, RecvTimeout timeout) = 0;
  // True when this transport is the one that reaches the peer.
  virtual bool owns(const Address& peer) const = 0;
  // The peers whose connection ended since the last call.
  virtual std::vector<Address> take_closed() = 0;

  // What `take_closed` gives for a transport without sessions (a socket, an impaired link, an in-process
  // endpoint): no peer ever closes.
  static std::vector<Address> no_closed_peers() { return {}; }
};

class UdpTransport;
class CombinedTransport;

// How a UDP socket is set up besides its address.
struct BindOptions {
  // Lets sends reach a broadcast address (the server browser's local-network query); off, the system
  // refuses them.
  bool broadcast = false;
};

namespace transport {
std::expected<UdpTransport, IoError> bind_socket(const Address& address, BindOptions options = {});
std::expected<CombinedTransport, IoError> bind_udp(UdpTransport udp);
}  // namespace transport

// What Inbox::pop took: `size` bytes copied, of a datagram `whole_size` long.
struct Popped {
  std::size_t size = 0;
  std::size_t whole_size = 0;
  Address from;
  bool is_cut() const { return size < whole_size; }
};

// Datagrams that receive threads leave for the game thread, first in first out, at most `capacity`.
class Inbox {
 public:
  explicit Inbox(std::size_t capacity = kInboxCapacity) : capacity_(capacity) {}
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Adds one entry, or drops the datagram with a warning when the inbox is full.
  void push(const Address& from, std::span<const std::uint8_t> bytes);
  // The oldest entry, waiting up to the time-out for one. A datagram longer than the buffer is cut to it
  // and reported as cut.
  std::optional<Popped> pop(std::span<std::uint8_t> buffer, RecvTimeout timeout);

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const;

 private:
  struct Entry {
    Address from;
    std::vector<std::uint8_t> bytes;  // exactly the datagram
  };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::deque<Entry> entries_;
};

class UdpTransport final : public Transport {
 public:
  UdpTransport(UdpTransport&&) noexcept = default;
  UdpTransport& operator=(UdpTransport&&) noexcept = default;

  Address local_addr() const override { return local_addr_; }
  void send(const Address& to, std::span<const std::uint8_t> bytes) override;
  // The same send, its failure handed back instead of logged: for owners that log it in their own words.
  std::expected<void, IoError> send_to(const Address& to, std::span<const std::uint8_t> bytes);
  // Reads the socket itself: no time-out (or a zero one) only polls, a time-out blocks up to it.
  RecvResult recv(std::span<std::uint8_t> buffer, RecvTimeout timeout) override;
  bool owns(const Address&) const override { return false; }
  std::vector<Address> take_closed() override { return no_closed_peers(); }

  int descriptor() const { return socket_.get(); }

 private:
  friend std::expected<UdpTransport, IoError> transport::bind_socket(const Address&, BindOptions);
  UdpTransport(platform::Fd socket, Address local) : local_addr_(local), socket_(std::move(socket)) {}

  std::optional<std::chrono::milliseconds> read_timeout_;  // as last set on the socket
  Address local_addr_;
  platform::Fd socket_;
};

class CombinedTransport final : public Transport {
 public:
  CombinedTransport(CombinedTransport&&) noexcept = default;
  CombinedTransport& operator=(CombinedTransport&&) noexcept = default;
  // Stops the receive thread and waits for it (at most one read time-out), reporting a failure that
  // ended it, then closes the socket and releases the extra transports.
  ~CombinedTransport() override;

  Address local_addr() const override { return udp_.local_addr(); }
  // Through the first extra transport that owns the destination, else through UDP.
  void send(const Address& to, std::span<const std::uint8_t> bytes) override;
  // From the inbox; a datagram that was cut there is dropped, never handed up in part.
  RecvResult recv(std::span<std::uint8_t> buffer, RecvTimeout timeout) override;
  bool owns(const Address& peer) const override;
  std::vector<Address> take_closed() override;

  void add_transport(std::unique_ptr<Transport> extra) { extras_.push_back(std::move(extra)); }
  // The inbox the receive thread fills; other receivers (browser sessions) push into it too.
  const std::shared_ptr<Inbox>& inbox() const { return inbox_; }

 private:
  friend std::expected<CombinedTransport, IoError> transport::bind_udp(UdpTransport);
  CombinedTransport(UdpTransport udp, std::shared_ptr<Inbox> inbox, platform::Thread thread)
      : udp_(std::move(udp)), inbox_(std::move(inbox)), thread_(std::move(thread)) {}

  // Destroyed last to first: the thread is stopped and joined before anything else goes.
  std::vector<std::unique_ptr<Transport>> extras_;
  UdpTransport udp_;
  std::shared_ptr<Inbox> inbox_;
  platform::Thread thread_;
};

namespace transport {

inline void add_transport(CombinedTransport& combined, std::unique_ptr<Transport> extra) {
  combined.add_transport(std::move(extra));
}
inline void inbox_push(Inbox& inbox, const Address& from, std::span<const std::uint8_t> bytes) {
  inbox.push(from, bytes);
}
inline std::optional<Popped> inbox_pop(Inbox& inbox, std::span<std::uint8_t> buffer, RecvTimeout timeout) {
  return inbox.pop(buffer, timeout);
}

// The body of "udp-recv": reads datagrams from the socket (which has a read time-out) into the inbox until
// stop is requested or the socket fails; the socket is closed when it returns.
void udp_receive_loop(std::stop_token stop, platform::Fd socket, std::shared_ptr<Inbox> inbox);

}  // namespace transport
}  // namespace net
