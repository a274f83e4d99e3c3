// One QUIC connection over ngtcp2 and GnuTLS, as both ends of the browser transport use it: the endpoint's
// connections and the client that the tests drive. It owns the library objects, keeps every byte written to
// a stream until the stream closes (the library may send any of them again until they are acknowledged),
// writes packets as far as congestion control allows and hands events to the side that owns it.
// Timestamps are nanoseconds of the owner's clock; nothing here reads a clock itself.
#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "net/detail/sockaddr.h"

namespace net::detail {

using Timestamp = std::uint64_t;

// Our connection ids are this long; peers may pick any length, a browser picks none.
inline constexpr std::size_t kCidBytes = 16;
// Datagrams waiting for a packet, per connection.
inline constexpr std::size_t kMaxQueuedDatagrams = 256;

ngtcp2_cid random_cid();

// Appends a copy of the bytes to the queue in a spare buffer when one is left, so that a steady flow of
// datagrams allocates nothing.
void push_copy(std::deque<std::vector<std::uint8_t>>& queue, std::vector<std::vector<std::uint8_t>>& spare,
               std::span<const std::uint8_t> bytes);

class QuicConn {
 public:
  QuicConn(const QuicConn&) = delete;
  QuicConn& operator=(const QuicConn&) = delete;
  virtual ~QuicConn();

  // False when the connection has ended (closed by the peer, failed or timed out).
  bool read_packet(const SocketAddress& local, const SocketAddress& remote, std::span<const std::uint8_t> packet,
                   Timestamp now);
  bool handle_expiry(Timestamp now);
  // Writes what congestion control allows; false when the connection failed.
  bool flush(Timestamp now);
  Timestamp expiry() const;
  bool is_gone() const { return gone_; }
  bool handshake_done() const { return handshake_done_; }

  // A stream of our own, or -1 while the peer allows no more.
  std::int64_t open_uni();
  std::int64_t open_bidi();
  // Queues bytes (and optionally the end) on a stream; they leave with the next flush.
  void write(std::int64_t stream, std::span<const std::uint8_t> bytes, bool fin);
  // True when everything queued on the stream has been handed to the library.
  bool is_written(std::int64_t stream) const;
  // False when the queue is full or the peer takes no datagrams.
  bool queue_datagram(std::span<const std::uint8_t> bytes);
  // The largest datagram payload that fits a packet on the current path, or 0 when the peer takes none.
  std::size_t max_datagram_payload() const;
  void stop_reading(std::int64_t stream, std::uint64_t app_error);
  void reset_stream(std::int64_t stream, std::uint64_t app_error);
  // Ends the connection with an application error, sending the close once; the object is gone afterwards.
  void close(std::uint64_t app_error, Timestamp now);
  // Lets the peer open one more stream of that kind.
  void allow_peer_stream(bool bidi);

  ngtcp2_conn* conn() const { return conn_; }
  gnutls_session_t tls() const { return tls_; }
  const SocketAddress& remote() const { return remote_; }

 protected:
  QuicConn() = default;
  // Sets up the library objects; false (with `error`) on failure. `credentials` is a certificate credential.
  // A server connection starts from an Initial that brought back a valid Retry token: `original_dcid` is
  // the id the client's first Initial carried, which the token holds.
  bool init_server(const ngtcp2_pkt_hd& initial, const ngtcp2_cid& original_dcid, const SocketAddress& local,
                   const SocketAddress& remote, void* credentials, Timestamp now, std::string& error);
  bool init_client(const SocketAddress& local, const SocketAddress& remote, void* credentials, Timestamp now,
                   std::string& error);

  virtual void on_stream_data(std::int64_t stream, std::span<const std::uint8_t> data, bool fin) = 0;
  // The peer reset its side of the stream, or the stream is closed on both sides.
  virtual void on_stream_reset(std::int64_t stream) = 0;
  virtual void on_stream_closed(std::int64_t stream) { (void)stream; }
  virtual void on_datagram(std::span<const std::uint8_t> data) = 0;
  virtual void on_handshake_done() {}
  virtual void on_cid_added(const ngtcp2_cid& cid) { (void)cid; }
  virtual void on_cid_removed(const ngtcp2_cid& cid) { (void)cid; }
  virtual void send_packet(std::span<const std::uint8_t> packet) = 0;

 private:
  struct OutStream {
    std::vector<std::uint8_t> data;
    std::size_t offered = 0;
    bool fin = false;
    bool fin_offered = false;
    bool blocked = false;
  };

  enum class Wrote : std::uint8_t { Packet, Nothing, Failed };

  bool init_tls(bool server, void* credentials, std::string& error);
  // Sends the packet a write produced, or fails the connection on its error.
  Wrote take_packet(ngtcp2_ssize size, std::span<const std::uint8_t> buffer, Timestamp now);
  bool write_streams(Timestamp now, std::vector<std::uint8_t>& buffer, ngtcp2_path_storage& path);
  bool write_datagrams(Timestamp now, std::vector<std::uint8_t>& buffer, ngtcp2_path_storage& path);
  void fail(int code, Timestamp now);
  void send_close(const ngtcp2_connection_close_error& error, Timestamp now);

  static int cb_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream, std::uint64_t,
                                 const std::uint8_t* data, std::size_t size, void* self, void*);
  static int cb_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t stream, std::uint64_t, void* self, void*);
  static int cb_stream_reset(ngtcp2_conn*, std::int64_t stream, std::uint64_t, std::uint64_t, void* self, void*);
  static int cb_recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t size, void* self);
  static int cb_handshake_completed(ngtcp2_conn*, void* self);
  static int cb_get_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t size, void* self);
  static int cb_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* self);
  static int cb_extend_max_stream_data(ngtcp2_conn*, std::int64_t stream, std::uint64_t, void* self, void*);
  static void cb_rand(std::uint8_t* dest, std::size_t size, const ngtcp2_rand_ctx*);
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref);
  ngtcp2_callbacks callbacks(bool server) const;

  ngtcp2_conn* conn_ = nullptr;
  gnutls_session_t tls_ = nullptr;
  ngtcp2_crypto_conn_ref ref_{};
  SocketAddress local_;
  SocketAddress remote_;
  std::map<std::int64_t, OutStream> out_;
  std::deque<std::vector<std::uint8_t>> datagrams_;
  std::vector<std::vector<std::uint8_t>> spare_datagrams_;
  std::vector<std::uint8_t> tx_buffer_;
  bool gone_ = false;
  bool handshake_done_ = false;
};

}  // namespace net::detail
