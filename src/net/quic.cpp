/*
 * Runs one QUIC connection, as server or client, on ngtcp2 with GnuTLS doing the handshake. One of
 * the two init methods must succeed first; after that packets enter through read_packet and timers
 * through handle_expiry, and ngtcp2 calls the static callbacks, which pass events to the owner's
 * on_ hooks. Outgoing stream bytes and datagrams are only queued until flush packs them and hands
 * the packets to send_packet. Once gone_ is set the connection is over: reading, timers and
 * flushing return false, and requests to the library are skipped.
 */
#include "net/detail/quic.h"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <chrono>

#include "platform/random.h"
#include "util/check.h"

namespace net::detail {
namespace {

// TLS 1.3 only, with the groups and ciphers QUIC allows; middlebox compatibility mode has no place in QUIC.
constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE";
constexpr std::string_view kAlpn = "h3";
// ngtcp2 counts time in nanoseconds, and NGTCP2_SECONDS is one second in that unit. The timestamps
// passed in as now must use the same unit.
constexpr std::uint64_t kIdleTimeout = 30ull * NGTCP2_SECONDS;
// Credit for data in flight on one stream. cb_recv_stream_data gives credit back as soon as data
// arrives, so this does not limit what a stream may carry in total.
constexpr std::uint64_t kStreamWindow = 256 * 1024;
// Shared by all streams: four streams with full windows of 256 KiB use it up.
constexpr std::uint64_t kConnectionWindow = 1024 * 1024;
// Each open stream of the peer may hold a whole message of up to 8 KiB here.
constexpr std::uint64_t kPeerUniStreams = 32;
// Only the starting allowance. QUIC counts streams over the whole life of a connection, so the
// limit rises only through allow_peer_stream.
constexpr std::uint64_t kPeerBidiStreams = 16;
// Covers the whole frame with its type and length, not just the payload. Announcing a value above
// zero is what permits the peer to send datagrams at all.
constexpr std::uint64_t kMaxDatagramFrame = 65'535;

// Reports no failure to its callers, which use the bytes at once as connection ids and reset
// tokens; a failing source is therefore caught here.
void fill_random(std::uint8_t* dest, std::size_t size) {
  ORVIK_CHECK(platform::random_bytes(std::span(dest, size)), "the system gives no random bytes");
}

// These limits bind the peer, not this side. "Local" and "remote" say who opened the stream, seen
// from here. The defaults must come first because they overwrite the whole struct; init_server
// adds its own fields after this call.
void set_transport_params(ngtcp2_transport_params& params) {
  ngtcp2_transport_params_default(&params);
  params.initial_max_data = kConnectionWindow;
  params.initial_max_stream_data_bidi_local = kStreamWindow;
  params.initial_max_stream_data_bidi_remote = kStreamWindow;
  params.initial_max_stream_data_uni = kStreamWindow;
  params.initial_max_streams_bidi = kPeerBidiStreams;
  params.initial_max_streams_uni = kPeerUniStreams;
  params.max_idle_timeout = kIdleTimeout;
  params.max_datagram_frame_size = kMaxDatagramFrame;
}

// The path holds pointers into the two addresses, so both must outlive it. The casts are there
// because ngtcp2 declares the pointers non-const.
ngtcp2_path make_path(const SocketAddress& local, const SocketAddress& remote) {
  ngtcp2_path path{};
  path.local.addr = const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(local.get()));
  path.local.addrlen = local.size;
  path.remote.addr = const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(remote.get()));
  path.remote.addrlen = remote.size;
  return path;
}

}  // namespace

ngtcp2_cid random_cid() {
  ngtcp2_cid cid{};
  cid.datalen = kCidBytes;
  fill_random(cid.data, kCidBytes);
  return cid;
}

// Takes a used buffer from spare when there is one, and assign then reuses its capacity, so a
// steady flow of datagrams needs few allocations. write_datagrams puts buffers back once they are
// packed.
void push_copy(std::deque<std::vector<std::uint8_t>>& queue, std::vector<std::vector<std::uint8_t>>& spare,
               std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> copy;
  if (!spare.empty()) {
    copy = std::move(spare.back());
    spare.pop_back();
  }
  copy.assign(bytes.begin(), bytes.end());
  queue.push_back(std::move(copy));
}

// Either pointer may be null when an init failed halfway. The connection goes first, since it
// still holds the TLS handle that init_tls gave it.
QuicConn::~QuicConn() {
  if (conn_) ngtcp2_conn_del(conn_);
  if (tls_) gnutls_deinit(tls_);
}

// The way back from TLS to QUIC: the GnuTLS session points to ref_, ref_ points to this object,
// and the object knows conn_.
ngtcp2_conn* QuicConn::get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<QuicConn*>(ref->user_data)->conn_; }

void QuicConn::cb_rand(std::uint8_t* dest, std::size_t size, const ngtcp2_rand_ctx*) { fill_random(dest, size); }

// The ngtcp2 crypto helpers take care of keys, packet protection and handshake data, and the cb_
// functions take care of ids, streams and datagrams. Callbacks not set here stay null through the
// empty braces.
ngtcp2_callbacks QuicConn::callbacks(bool server) const {
  ngtcp2_callbacks cb{};
  // The roles differ only at the start: a server answers the client's first packet, while a client
  // sends it and must be able to follow a Retry.
  if (server) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = cb_rand;
  cb.get_new_connection_id = cb_get_new_cid;
  cb.remove_connection_id = cb_remove_cid;
  cb.recv_stream_data = cb_recv_stream_data;
  cb.stream_close = cb_stream_close;
  cb.stream_reset = cb_stream_reset;
  cb.recv_datagram = cb_recv_datagram;
  cb.handshake_completed = cb_handshake_completed;
  cb.extend_max_stream_data = cb_extend_max_stream_data;
  return cb;
}

// Needs conn_ to exist already, because the last step attaches the session to it. Each step runs
// only while rc is not negative, so the first failure is the one that reaches error.
bool QuicConn::init_tls(bool server, void* credentials, std::string& error) {
  // QUIC does not use the TLS EndOfEarlyData message, so GnuTLS is told to leave it out.
  const unsigned flags = (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA;
  int rc = gnutls_init(&tls_, flags);
  if (rc >= 0) rc = gnutls_priority_set_direct(tls_, kPriority, nullptr);
  if (rc >= 0) {
    rc = server ? ngtcp2_crypto_gnutls_configure_server_session(tls_)
                : ngtcp2_crypto_gnutls_configure_client_session(tls_);
  }
  if (rc >= 0) rc = gnutls_credentials_set(tls_, GNUTLS_CRD_CERTIFICATE, credentials);
  if (rc >= 0) {
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(kAlpn.data())),
                        static_cast<unsigned>(kAlpn.size())};
    // Mandatory means that the handshake fails when the two sides share no protocol, instead of
    // going on without one.
    rc = gnutls_alpn_set_protocols(tls_, &alpn, 1, GNUTLS_ALPN_MANDATORY);
  }
  if (rc >= 0 && !server) rc = gnutls_server_name_set(tls_, GNUTLS_NAME_DNS, "localhost", 9);
  if (rc < 0) {
    error = std::string("tls: ") + gnutls_strerror(rc);
    return false;
  }
  // GnuTLS keeps the address of ref_, and ref_ keeps this; the object must not move or be copied
  // over from here on.
  ref_.get_conn = get_conn;
  ref_.user_data = this;
  gnutls_session_set_ptr(tls_, &ref_);
  ngtcp2_conn_set_tls_native_handle(conn_, tls_);
  return true;
}

// Meant for the client's second Initial, the one that answers our Retry. Its destination id is
// therefore the id that the Retry chose, while original_dcid is the one from the client's very
// first packet.
bool QuicConn::init_server(const ngtcp2_pkt_hd& initial, const ngtcp2_cid& original_dcid, const SocketAddress& local,
                           const SocketAddress& remote, void* credentials, Timestamp now, std::string& error) {
  local_ = local;
  remote_ = remote;
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now;
  // The validated token: the peer's address is proven, so the library need not hold its sending to three
  // times what it received.
  settings.token = initial.token;
  ngtcp2_transport_params params;
  set_transport_params(params);
  // The client compares both ids with those it saw during the Retry and gives up the connection if
  // either differs, so they must not be swapped.
  params.original_dcid = original_dcid;
  params.retry_scid = initial.dcid;
  params.retry_scid_present = 1;
  params.stateless_reset_token_present = 1;
  // This token belongs to the first id, scid. Ids issued later get theirs in cb_get_new_cid.
  fill_random(params.stateless_reset_token, sizeof params.stateless_reset_token);
  const ngtcp2_cid scid = random_cid();
  const ngtcp2_path path = make_path(local_, remote_);
  const ngtcp2_callbacks cb = callbacks(true);
  if (int rc = ngtcp2_conn_server_new(&conn_, &initial.scid, &scid, &path, initial.version, &cb, &settings, &params,
                                      nullptr, this);
      rc != 0) {
    error = std::string("quic: ") + ngtcp2_strerror(rc);
    return false;
  }
  // The owner learns the ids before TLS is set up, so it has been told of both even when init_tls
  // then fails.
  on_cid_added(scid);
  // The id of our Retry, which the client's packets carry until it learns ours.
  on_cid_added(initial.dcid);
  return init_tls(true, credentials, error);
}

bool QuicConn::init_client(const SocketAddress& local, const SocketAddress& remote, void* credentials, Timestamp now,
                           std::string& error) {
  local_ = local;
  remote_ = remote;
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now;
  ngtcp2_transport_params params;
  set_transport_params(params);
  // A placeholder for the first packets, since the client does not know the server's id yet. It is
  // not announced to the owner, because packets coming back carry scid.
  const ngtcp2_cid dcid = random_cid();
  const ngtcp2_cid scid = random_cid();
  const ngtcp2_path path = make_path(local_, remote_);
  const ngtcp2_callbacks cb = callbacks(false);
  if (int rc = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params,
                                      nullptr, this);
      rc != 0) {
    error = std::string("quic: ") + ngtcp2_strerror(rc);
    return false;
  }
  on_cid_added(scid);
  return init_tls(false, credentials, error);
}

// ngtcp2 delivers stream data in order and without gaps, so the offset goes unused. The end of a
// stream can come with no bytes, so the hook must accept an empty span with the flag set. The
// bytes are lent for the duration of the call.
int QuicConn::cb_recv_stream_data(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t stream, std::uint64_t,
                                  const std::uint8_t* data, std::size_t size, void* self, void*) {
  static_cast<QuicConn*>(self)->on_stream_data(stream, std::span(data, size),
                                               (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
  // Everything is taken at once (the owner bounds what it keeps), so the window moves on at once.
  ngtcp2_conn_extend_max_stream_offset(conn, stream, size);
  ngtcp2_conn_extend_max_offset(conn, size);
  return 0;
}

int QuicConn::cb_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t stream, std::uint64_t, void* self, void*) {
  auto* q = static_cast<QuicConn*>(self);
  // Erased before the hook runs, so is_written already answers true inside on_stream_closed; bytes
  // that were not yet offered are dropped.
  q->out_.erase(stream);
  q->on_stream_closed(stream);
  return 0;
}

// A reset ends only the peer's sending direction, so the queued output in out_ stays and can still
// be sent.
int QuicConn::cb_stream_reset(ngtcp2_conn*, std::int64_t stream, std::uint64_t, std::uint64_t, void* self, void*) {
  static_cast<QuicConn*>(self)->on_stream_reset(stream);
  return 0;
}

int QuicConn::cb_recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t size, void* self) {
  static_cast<QuicConn*>(self)->on_datagram(std::span(data, size));
  return 0;
}

int QuicConn::cb_handshake_completed(ngtcp2_conn*, void* self) {
  auto* q = static_cast<QuicConn*>(self);
  // Set before the hook, so that code called from on_handshake_done already sees the handshake as
  // finished.
  q->handshake_done_ = true;
  q->on_handshake_done();
  return 0;
}

// The library sets the length, and this side fills in the id and its reset token. The owner is
// told at once, because the peer may address packets to the new id as soon as it hears of it.
int QuicConn::cb_get_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t size, void* self) {
  cid->datalen = size;
  fill_random(cid->data, size);
  fill_random(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  static_cast<QuicConn*>(self)->on_cid_added(*cid);
  return 0;
}

int QuicConn::cb_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* self) {
  static_cast<QuicConn*>(self)->on_cid_removed(*cid);
  return 0;
}

// The counterpart to the blocked flag set in write_streams: without it a stream that once ran out
// of credit would be passed over for good. Streams without an entry have nothing queued and are
// ignored.
int QuicConn::cb_extend_max_stream_data(ngtcp2_conn*, std::int64_t stream, std::uint64_t, void* self, void*) {
  auto* q = static_cast<QuicConn*>(self);
  if (auto it = q->out_.find(stream); it != q->out_.end()) it->second.blocked = false;
  return 0;
}

// Returns false when the connection is over, and true also when just this packet was thrown away.
// The addresses are those of the packet, not local_ and remote_, so that the library can notice a
// peer whose address has changed. Nothing is answered here; acknowledgements leave with the next
// flush.
bool QuicConn::read_packet(const SocketAddress& local, const SocketAddress& remote,
                           std::span<const std::uint8_t> packet, Timestamp now) {
  if (gone_) return false;
  const ngtcp2_path path = make_path(local, remote);
  ngtcp2_pkt_info info{};
  const int rc = ngtcp2_conn_read_pkt(conn_, &path, &info, packet.data(), packet.size(), now);
  if (rc == 0) return true;
  // The peer has closed, or the library wants the connection dropped without a word, so no close
  // packet is sent.
  if (rc == NGTCP2_ERR_DRAINING || rc == NGTCP2_ERR_DROP_CONN || rc == NGTCP2_ERR_CLOSING) {
    gone_ = true;
    return false;
  }
  if (rc == NGTCP2_ERR_DISCARD_PKT) return true;
  fail(rc, now);
  return false;
}

// May be called too early: before the deadline it does nothing and returns true. After a deadline
// has passed, a flush is needed to send what the timer made due, such as probes.
bool QuicConn::handle_expiry(Timestamp now) {
  if (gone_) return false;
  if (ngtcp2_conn_get_expiry(conn_) > now) return true;
  const int rc = ngtcp2_conn_handle_expiry(conn_, now);
  if (rc == 0) return true;
  // An idle time-out ends the connection silently; anything else is told to the peer.
  if (rc == NGTCP2_ERR_IDLE_CLOSE) {
    gone_ = true;
  } else {
    fail(rc, now);
  }
  return false;
}

// The largest value means no deadline, so a finished connection never wakes the owner's timer.
Timestamp QuicConn::expiry() const { return gone_ ? UINT64_MAX : ngtcp2_conn_get_expiry(conn_); }

// Returns -1 when the connection is over or the peer's stream limit is used up; real ids are never
// negative. A later call can succeed once the peer grants more streams.
std::int64_t QuicConn::open_uni() {
  std::int64_t id = -1;
  if (gone_ || ngtcp2_conn_open_uni_stream(conn_, &id, nullptr) != 0) return -1;
  out_[id];
  return id;
}

std::int64_t QuicConn::open_bidi() {
  std::int64_t id = -1;
  if (gone_ || ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr) != 0) return -1;
  out_[id];
  return id;
}

// Queues only; flush does the sending. An unknown id gets a new entry, which is how a reply on a
// stream opened by the peer starts. Once set, fin stays set, so a later call with fin false does
// not take it back.
void QuicConn::write(std::int64_t stream, std::span<const std::uint8_t> bytes, bool fin) {
  OutStream& out = out_[stream];
  out.data.insert(out.data.end(), bytes.begin(), bytes.end());
  out.fin = out.fin || fin;
}

// Tells whether the library has taken everything, not whether the peer has received it. With 10
// bytes and fin queued, both offered == 10 and fin_offered are required. A stream without an
// entry, such as a closed one, counts as written.
bool QuicConn::is_written(std::int64_t stream) const {
  const auto it = out_.find(stream);
  if (it == out_.end()) return true;
  return it->second.offered == it->second.data.size() && (!it->second.fin || it->second.fin_offered);
}

// False means the datagram was not queued and the caller may drop it. Until the peer's parameters
// arrive the largest payload is 0, so any datagram with content is refused.
bool QuicConn::queue_datagram(std::span<const std::uint8_t> bytes) {
  if (gone_ || datagrams_.size() >= kMaxQueuedDatagrams || bytes.size() > max_datagram_payload()) return false;
  push_copy(datagrams_, spare_datagrams_, bytes);
  return true;
}

std::size_t QuicConn::max_datagram_payload() const {
  if (gone_) return 0;
  const ngtcp2_transport_params* remote = ngtcp2_conn_get_remote_transport_params(conn_);
  // No parameters yet, or a peer that announced no support for datagrams.
  if (!remote || remote->max_datagram_frame_size == 0) return 0;
  // A short header (its first byte, the peer's id, a packet number of up to 4 bytes), the AEAD tag and the
  // frame's type and length.
  const std::size_t overhead = 1 + NGTCP2_MAX_CIDLEN + 4 + 16 + 1 + 2;
  // The overhead is 1 + 20 + 4 + 16 + 1 + 2 = 44 bytes, counted with the longest id. A path of
  // 1200 bytes thus leaves 1156 for the payload.
  const std::size_t path = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
  if (path <= overhead) return 0;
  // The peer's limit includes the frame's type byte and its length of up to 2 bytes, hence the 3.
  // A limit of 65535 leaves 65532, and the smaller of path and frame then decides.
  const std::size_t frame = remote->max_datagram_frame_size > 3 ? remote->max_datagram_frame_size - 3 : 0;
  return std::min(path - overhead, static_cast<std::size_t>(std::min<std::uint64_t>(frame, 65'535)));
}

// Ends only the receiving direction by asking the peer to stop; queued output still goes out.
// reset_stream ends both directions.
void QuicConn::stop_reading(std::int64_t stream, std::uint64_t app_error) {
  if (!gone_) ngtcp2_conn_shutdown_stream_read(conn_, stream, app_error);
}

void QuicConn::reset_stream(std::int64_t stream, std::uint64_t app_error) {
  if (!gone_) ngtcp2_conn_shutdown_stream(conn_, stream, app_error);
}

// Raises the peer's limit by one. The owner must call it for streams it is done with, or the peer
// can open no more than the starting 32 one-way and 16 two-way streams during the whole
// connection.
void QuicConn::allow_peer_stream(bool bidi) {
  if (gone_) return;
  if (bidi) {
    ngtcp2_conn_extend_max_streams_bidi(conn_, 1);
  } else {
    ngtcp2_conn_extend_max_streams_uni(conn_, 1);
  }
}

void QuicConn::close(std::uint64_t app_error, Timestamp now) {
  ngtcp2_connection_close_error error;
  ngtcp2_connection_close_error_set_application_error(&error, app_error, nullptr, 0);
  send_close(error, now);
}

// Turns a library error into a transport error for the peer, whereas close sends an application
// error.
void QuicConn::fail(int code, Timestamp now) {
  if (code == NGTCP2_ERR_CALLBACK_FAILURE) {
    gone_ = true;  // the failing side has already said what there is to say
    return;
  }
  ngtcp2_connection_close_error error;
  ngtcp2_connection_close_error_set_transport_error_liberr(&error, code, nullptr, 0);
  send_close(error, now);
}

void QuicConn::send_close(const ngtcp2_connection_close_error& error, Timestamp now) {
  if (gone_) return;
  // Set before anything is sent, so the connection is closed at most once, whichever of close and
  // fail comes first. From here on the other methods treat it as over.
  gone_ = true;
  if (ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
  std::vector<std::uint8_t> buffer(NGTCP2_MAX_UDP_PAYLOAD_SIZE);
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  ngtcp2_pkt_info info{};
  const ngtcp2_ssize size =
      ngtcp2_conn_write_connection_close(conn_, &path.path, &info, buffer.data(), buffer.size(), &error, now);
  // Zero or a negative size means there is no packet to send. The connection counts as gone either
  // way.
  if (size > 0) send_packet(std::span(buffer.data(), static_cast<std::size_t>(size)));
}

// Offers each stream's unsent bytes to the library, which packs several streams into one packet
// where they fit. Returns false only when the connection failed; true covers both "all offered"
// and "stop for now".
bool QuicConn::write_streams(Timestamp now, std::vector<std::uint8_t>& buffer, ngtcp2_path_storage& path) {
  for (auto it = out_.begin(); it != out_.end();) {
    OutStream& s = it->second;
    const bool has_data = s.offered < s.data.size();
    const bool has_fin = s.fin && !s.fin_offered;
    if (s.blocked || (!has_data && !has_fin)) {
      ++it;
      continue;
    }
    ngtcp2_vec vec{s.data.data() + s.offered, s.data.size() - s.offered};
    // MORE keeps a packet open while it has room, so the same buffer must be passed on until the
    // packet is finished. write_datagrams may add to it, and flush closes it.
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (s.fin) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    ngtcp2_ssize taken = -1;
    ngtcp2_pkt_info info{};
    const ngtcp2_ssize size = ngtcp2_conn_writev_stream(conn_, &path.path, &info, buffer.data(), buffer.size(), &taken,
                                                        flags, it->first, &vec, has_data ? 1 : 0, now);
    // The library may take less than it was offered. With 3000 bytes and fin, calls that take
    // 1100, 1100 and 800 move offered to 3000, and only the last one sets fin_offered. A taken of
    // 0 is valid too, when only the end of the stream was left to send.
    if (taken >= 0) {
      s.offered += static_cast<std::size_t>(taken);
      if (s.fin && s.offered == s.data.size()) s.fin_offered = true;
    }
    if (size == NGTCP2_ERR_WRITE_MORE) continue;  // room left in the packet: same stream or the next
    if (size == NGTCP2_ERR_STREAM_DATA_BLOCKED || size == NGTCP2_ERR_STREAM_SHUT_WR ||
        size == NGTCP2_ERR_STREAM_NOT_FOUND) {
      if (size == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
        // Passed over until cb_extend_max_stream_data clears the flag; other streams go on
        // meanwhile.
        s.blocked = true;
      } else {
        s.offered = s.data.size();  // nothing more can go on a stream the peer stopped
        s.fin_offered = true;
      }
      ++it;
      continue;
    }
    const Wrote wrote = take_packet(size, buffer, now);
    if (wrote != Wrote::Packet) return wrote == Wrote::Nothing;
    // A packet left; when the library took nothing of the stream (ndatalen -1) it is offered again.
  }
  return true;
}

// Sends in the order of queueing, filling up a packet that write_streams may have left open. The
// return value means the same as there.
bool QuicConn::write_datagrams(Timestamp now, std::vector<std::uint8_t>& buffer, ngtcp2_path_storage& path) {
  while (!datagrams_.empty()) {
    const std::vector<std::uint8_t>& d = datagrams_.front();
    ngtcp2_vec vec{const_cast<std::uint8_t*>(d.data()), d.size()};
    int accepted = 0;
    ngtcp2_pkt_info info{};
    const ngtcp2_ssize size = ngtcp2_conn_writev_datagram(conn_, &path.path, &info, buffer.data(), buffer.size(),
                                                          &accepted, NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &vec, 1, now);
    // Accepted means the bytes are already in the packet, so the vector can go back to the spares
    // even before the packet leaves. If a packet comes out without the datagram, it stays in front
    // and is offered again.
    if (accepted) {
      spare_datagrams_.push_back(std::move(datagrams_.front()));
      datagrams_.pop_front();
    }
    if (size == NGTCP2_ERR_WRITE_MORE) continue;
    if (size == NGTCP2_ERR_INVALID_ARGUMENT || size == NGTCP2_ERR_INVALID_STATE) {
      datagrams_.pop_front();  // the peer no longer takes it: lost, as a datagram may be
      continue;
    }
    const Wrote wrote = take_packet(size, buffer, now);
    if (wrote != Wrote::Packet) return wrote == Wrote::Nothing;
  }
  return true;
}

// Sorts the result of a library write: negative ends the connection, zero sends nothing, and a
// positive size is one finished packet. Callers must deal with WRITE_MORE and the codes for a
// single stream or datagram first, since here any negative size is fatal.
QuicConn::Wrote QuicConn::take_packet(ngtcp2_ssize size, std::span<const std::uint8_t> buffer, Timestamp now) {
  if (size < 0) {
    fail(static_cast<int>(size), now);
    return Wrote::Failed;
  }
  if (size == 0) return Wrote::Nothing;  // congestion control or pacing says stop for now
  send_packet(buffer.first(static_cast<std::size_t>(size)));
  return Wrote::Packet;
}

// Sends what is queued and due, and returns false once the connection is over. To be called after
// reading packets, after timers and after queueing, since none of these send data by themselves.
bool QuicConn::flush(Timestamp now) {
  if (gone_) return false;
  // The largest payload the connection may send, not the current path's: probes for a larger path size
  // are written only into a buffer that holds them.
  std::vector<std::uint8_t>& buffer = tx_buffer_;
  buffer.resize(ngtcp2_conn_get_max_tx_udp_payload_size(conn_));
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  // Each round empties the queues as far as allowed and then writes one more packet, ending when
  // the library has nothing to add. The limit counts rounds, not packets, and keeps one connection
  // from holding the caller too long; what remains waits for the next flush.
  for (int round = 0; round < 64; ++round) {
    if (!write_streams(now, buffer, path)) return false;
    if (!write_datagrams(now, buffer, path)) return false;
    ngtcp2_pkt_info info{};
    // Flushes a packet that a MORE write left open, then acknowledgements, probes and control frames.
    const ngtcp2_ssize size = ngtcp2_conn_write_pkt(conn_, &path.path, &info, buffer.data(), buffer.size(), now);
    const Wrote wrote = take_packet(size, buffer, now);
    if (wrote != Wrote::Packet) return wrote == Wrote::Nothing;
  }
  return true;
}

}  // namespace net::detail
