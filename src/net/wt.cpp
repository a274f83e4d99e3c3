/*
 * Serves WebTransport sessions over HTTP/3 and QUIC on one UDP socket, driven by a thread of its
 * own. start() binds the socket, starts that thread and waits for its single report; the thread
 * then takes packets, routes them by connection id to a ServerConn and pushes received messages
 * into the shared inbox. Callers on other threads send through the peer table, which leads to a
 * session's datagram queue or message queue, and wake the loop by an eventfd. The peer table and
 * the list of closed addresses have a lock each, and where both are needed the peer table's is
 * taken first.
 */
#include "net/wt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ngtcp2/ngtcp2_crypto.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <utility>

#include "logging/log.h"
#include "net/detail/quic.h"
#include "net/detail/sockaddr.h"
#include "net/wt_frames.h"
#include "platform/random.h"
#include "util/check.h"
#include "util/siphash.h"

namespace net {
namespace wt {
namespace {

constexpr std::string_view kTarget = "net::wt";
// The longest HEADERS or SETTINGS frame taken from a peer.
constexpr std::size_t kMaxControlFrame = 16 * 1024;
// The longest the loop sleeps without looking at its clock again, so that a clock moved by hand is seen.
constexpr int kMaxPollMillis = 100;
// More than a UDP packet can carry, so recvfrom never cuts one short.
constexpr std::size_t kPacketBuffer = 65'536;
// How long a session that ended on our side keeps its connection for the acknowledgement of the messages
// it wrote last.
constexpr std::chrono::seconds kLinger{2};

using detail::Timestamp;

std::string peer_text(const Address& a) { return format_address(a); }

// Leaves the port out, so connections from several ports of one host count towards the same
// per-address limits.
bool same_ip(const Address& a, const Address& b) { return a.family == b.family && a.ip == b.ip; }

void warn_peer(logging::dedup::DedupSite& site, std::string_view key, std::string_view message, const Address& peer) {
  if (!logging::enabled(logging::Level::Warn, kTarget)) return;
  const std::string text = peer_text(peer);
  logging::warn(site, key, kTarget, message, {{"peer", logging::Display{text}}});
}

void warn_error(logging::dedup::DedupSite& site, std::string_view key, std::string_view message,
                std::string_view error) {
  logging::warn(site, key, kTarget, message, {{"error", error}});
}

}  // namespace

// ---- What the game thread shares

std::size_t AddressHash::operator()(const Address& a) const {
  const auto bytes = address_bytes(a);
  return static_cast<std::size_t>(util::siphash_1_3({}, bytes));
}

// The atomic holds -1 for "no datagrams". Relaxed order is enough because no other data is
// published along with the number; a sender may briefly see the previous limit.
std::optional<std::size_t> Session::max_datagram() const {
  const std::int64_t m = max_datagram_.load(std::memory_order_relaxed);
  if (m < 0) return std::nullopt;
  return static_cast<std::size_t>(m);
}

void Session::set_max_datagram(std::optional<std::size_t> size) {
  max_datagram_.store(size ? static_cast<std::int64_t>(*size) : -1, std::memory_order_relaxed);
}

std::optional<std::string_view> Session::send_datagram(std::span<const std::uint8_t> bytes) {
  bool was_empty = false;
  {
    std::lock_guard lock(lock_);
    // Has to be read under the same lock as the push. If the queue already held something, the
    // sender who filled it first has asked for the wake, and the endpoint thread has not taken the
    // batch yet.
    was_empty = datagrams_.empty();
    if (ended_) return "session closed";
    if (datagrams_.size() >= detail::kMaxQueuedDatagrams) return "datagram queue full";
    detail::push_copy(datagrams_, spare_, bytes);
  }
  // The endpoint thread takes every queued datagram when it wakes: one wake per batch is enough.
  if (was_empty) wake_();
  return std::nullopt;
}

// Swaps the whole queue out, so the lock is held briefly and the next send_datagram finds an empty
// queue and wakes the loop again.
std::deque<std::vector<std::uint8_t>> Session::take_datagrams() {
  std::lock_guard lock(lock_);
  return std::exchange(datagrams_, {});
}

// Gives sent buffers back for later datagrams to reuse. The stock is capped at the queue's own
// limit; buffers beyond it are not kept.
void Session::recycle(std::deque<std::vector<std::uint8_t>> taken) {
  std::lock_guard lock(lock_);
  for (auto& buffer : taken) {
    if (spare_.size() >= detail::kMaxQueuedDatagrams) break;
    spare_.push_back(std::move(buffer));
  }
}

// Setting the flag and clearing the queue under one lock means that a concurrent send_datagram is
// either cleared here or refused there.
void Session::end() {
  std::lock_guard lock(lock_);
  ended_ = true;
  datagrams_.clear();
}

// Returns false once the queue is closed, and the message is then gone; the caller has to take
// back its count in pending.
bool MessageQueue::push(std::vector<std::uint8_t> message) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return false;
    messages_.push_back(std::move(message));
  }
  // The send loop is looked at on every wake of the endpoint thread, and takes one message at a time.
  wake_();
  return true;
}

// Keeps handing out messages after close(), so what was queued before is still sent. is_finished()
// turns true when the last of them has been taken.
std::optional<std::vector<std::uint8_t>> MessageQueue::pop() {
  std::lock_guard lock(lock_);
  if (messages_.empty()) return std::nullopt;
  std::vector<std::uint8_t> out = std::move(messages_.front());
  messages_.pop_front();
  return out;
}

// Drops nothing. The wake lets the send loop notice a queue that is closed and already empty.
void MessageQueue::close() {
  {
    std::lock_guard lock(lock_);
    closed_ = true;
  }
  wake_();
}

bool MessageQueue::is_finished() {
  std::lock_guard lock(lock_);
  return closed_ && messages_.empty();
}

Route choose_route(std::size_t size, std::optional<std::size_t> max_datagram, std::uint64_t session_id) {
  if (!max_datagram) return size == 0 ? Route::Datagram : Route::Stream;
  // A datagram starts with a quarter of the session's stream id, and that prefix uses up part of
  // the limit. Session 252 gives 63, one byte; session 256 gives 64, two bytes. With session 0 and
  // a limit of 1,200, 1,199 bytes remain, still capped by kLargestDatagramMessage.
  const std::size_t prefix = varint_size(session_id / 4);
  const std::size_t room =
      *max_datagram < prefix ? kLargestDatagramMessage : std::min(*max_datagram - prefix, kLargestDatagramMessage);
  return size <= room ? Route::Datagram : Route::Stream;
}

void send(Shared& shared, const Address& to, std::span<const std::uint8_t> bytes) {
  WtPeer peer;
  {
    std::lock_guard lock(shared.peers_lock);
    const auto it = shared.peers.find(to);
    if (it == shared.peers.end()) {
      if (logging::enabled(logging::Level::Debug, kTarget)) {
        const std::string text = peer_text(to);
        logging::debug(kTarget, "webtransport send to a peer without a session dropped",
                       {{"to", logging::Display{text}}});
      }
      return;
    }
    // The copy shares ownership of session, queue and counter, so they outlive the table entry if
    // the session ends meanwhile. Nothing below runs under peers_lock, which the endpoint thread
    // also needs.
    peer = it->second;
  }
  if (choose_route(bytes.size(), peer.session->max_datagram(), peer.session->id()) == Route::Datagram) {
    // A refused datagram is logged and dropped; it is not tried again on a stream.
    if (const auto refused = peer.session->send_datagram(bytes)) {
      static logging::dedup::DedupSite site;
      if (logging::enabled(logging::Level::Warn, kTarget)) {
        const std::string text = peer_text(to);
        logging::warn(site, "wt-datagram", kTarget, "webtransport datagram send failed",
                      {{"to", logging::Display{text}}, {"error", *refused}});
      }
    }
    return;
  }
  if (bytes.size() > kLargestStreamMessage || peer.pending->load() >= kMaxPendingMessages) {
    static logging::dedup::DedupSite site;
    if (logging::enabled(logging::Level::Warn, kTarget)) {
      const std::string text = peer_text(to);
      logging::warn(site, "wt-queue", kTarget, "webtransport message dropped: too large or send queue full",
                    {{"to", logging::Display{text}}, {"len", bytes.size()}});
    }
    return;
  }
  // Counted before the push, because the endpoint thread may pop the message and subtract one as
  // soon as it is queued. Counting afterwards could take the unsigned counter below zero and wrap
  // it to a huge value. A closed queue refuses the message, and the count is taken back.
  peer.pending->fetch_add(1);
  if (!peer.queue->push(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) peer.pending->fetch_sub(1);
}

bool owns(Shared& shared, const Address& peer) {
  std::lock_guard lock(shared.peers_lock);
  return shared.peers.contains(peer);
}

// Empties the list as it returns it, so a closed session's address is handed out once.
std::vector<Address> take_closed(Shared& shared) {
  std::lock_guard lock(shared.closed_lock);
  return std::exchange(shared.closed, {});
}

// ---- The endpoint thread

class ServerConn;

// The state of the endpoint thread. Connections, ids and the packet buffer are touched from that
// thread and need no lock; other threads come in through wake() and through the locked or atomic
// parts of Shared and the sessions.
class EndpointLoop {
 public:
  // Out of line, where a connection is a complete type.
  EndpointLoop(const platform::Clock& clock, platform::Fd socket, detail::SocketAddress local,
               std::shared_ptr<Shared> shared);
  ~EndpointLoop();

  // Called from any thread. The counter keeps its value until the loop reads it, so a wake that
  // arrives while the loop is working ends the next poll at once.
  void wake() const {
    if (!wake_fd) return;
    const std::uint64_t one = 1;
    // A full counter already wakes the loop: a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd.get(), &one, sizeof one);
  }
  Timestamp now() const { return static_cast<Timestamp>(clock.now().count()); }
  void send_to(const detail::SocketAddress& remote, std::span<const std::uint8_t> packet) const;
  // The id the client's first Initial carried, when this Initial brings back a valid token of ours;
  // otherwise the answer (a Retry, or a close for a token that is not valid) has gone and nothing is kept.
  std::optional<ngtcp2_cid> validate_address(const detail::SocketAddress& remote, const ngtcp2_pkt_hd& initial,
                                             Timestamp now);
  void serve(std::stop_token stop);
  std::size_t sessions_from(const Address& peer) const;

  const platform::Clock& clock;
  platform::Fd socket;
  detail::SocketAddress local;
  std::shared_ptr<Shared> shared;
  platform::Fd wake_fd;
  Identity identity;
  std::array<std::uint8_t, 32> token_secret{};
  std::vector<std::unique_ptr<ServerConn>> conns;
  // Plain pointers into conns, with one entry for each connection id in use. A ServerConn enters
  // its own ids and erases them in its destructor, so it must not outlive this map.
  std::unordered_map<std::string, ServerConn*> by_cid;

 private:
  std::vector<std::uint8_t> packet_buffer_ = std::vector<std::uint8_t>(kPacketBuffer);

  void receive();
  void dispatch(const detail::SocketAddress& remote, std::span<const std::uint8_t> packet, Timestamp now);
};

namespace {

// The id's raw bytes may include zeros, hence the explicit length.
std::string cid_key(const ngtcp2_cid& cid) { return std::string(reinterpret_cast<const char*>(cid.data), cid.datalen); }
std::string cid_key(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The two low bits of a stream id give direction and opener: 0, 4, 8 are the client's two-way
// streams, 2, 6, 10 its one-way streams, and 3, 7, 11 are one-way streams opened here.
bool is_uni(std::int64_t stream) { return (stream & 0x2) != 0; }
bool is_peer_stream(std::int64_t stream) { return (stream & 0x1) == 0; }  // the client opens even ids

}  // namespace

// One QUIC connection of the endpoint with its HTTP/3 streams and at most one WebTransport session.
class ServerConn final : public detail::QuicConn {
 public:
  // Moves forward only. A refused request leaves the stage at WaitingRequest, so the client may
  // ask again on another stream; after Ended no session starts on this connection.
  enum class Stage : std::uint8_t { WaitingRequest, Running, Ended };

  explicit ServerConn(EndpointLoop& loop) : loop_(loop) {}
  ~ServerConn() override {
    for (const std::string& key : cids_) loop_.by_cid.erase(key);
  }

  // peer_ is fixed here and stays the key in the peer table and the source of inbox messages,
  // while packets go out to remote().
  bool start(const ngtcp2_pkt_hd& initial, const ngtcp2_cid& original_dcid, const detail::SocketAddress& remote,
             Timestamp now, std::string& error) {
    peer_ = detail::from_socket_address(remote.storage);
    return init_server(initial, original_dcid, loop_.local, remote, loop_.identity.credentials(), now, error);
  }

  Stage stage() const { return stage_; }
  const Address& peer() const { return peer_; }

  // The session's own work between packets: the stream reader's deadline, the send loop and the
  // datagrams the game thread handed over. True when it did something that asks for another round.
  bool service(Timestamp now);
  // The connection went away (closed by the peer, failed or timed out).
  void connection_gone();
  // Earliest time the connection needs the loop again.
  Timestamp deadline() const;

 protected:
  void on_stream_data(std::int64_t stream, std::span<const std::uint8_t> data, bool fin) override;
  void on_stream_reset(std::int64_t stream) override;
  void on_stream_closed(std::int64_t stream) override;
  void on_datagram(std::span<const std::uint8_t> data) override;
  void on_handshake_done() override;
  void on_cid_added(const ngtcp2_cid& cid) override {
    cids_.push_back(cid_key(cid));
    loop_.by_cid[cids_.back()] = this;
  }
  void on_cid_removed(const ngtcp2_cid& cid) override {
    const std::string key = cid_key(cid);
    loop_.by_cid.erase(key);
    std::erase(cids_, key);
  }
  void send_packet(std::span<const std::uint8_t> packet) override { loop_.send_to(remote(), packet); }

 private:
  enum class Kind : std::uint8_t { Unknown, Control, Qpack, WebTransport, Request, Ignored };
  struct InStream {
    Kind kind = Kind::Unknown;
    std::vector<std::uint8_t> bytes;  // unparsed head bytes, frames, or a message's payload
    bool fin = false;
    bool reset = false;
    // Set when a message outgrew kLargestStreamMessage. Its bytes are discarded at once, but the
    // entry stays so that stream_loop can report the drop in turn.
    bool over = false;
    bool credited = false;
  };

  void take_uni(std::int64_t id, InStream& s, std::span<const std::uint8_t> data);
  void take_request(std::int64_t id, InStream& s);
  void answer(std::int64_t stream, int status, bool fin);
  void accept_session(std::int64_t stream, Timestamp now);
  // Reads no more of the stream; `s` may be gone afterwards.
  void ignore(std::int64_t id, InStream& s);
  void forget_if_ended(std::int64_t id);
  void credit(std::int64_t id, InStream& s);
  void stream_loop(Timestamp now);
  bool send_loop();
  void send_datagrams();
  // Takes the session out of the peer table and reports it closed, when the entry is still its own.
  void end_session();
  void fail_request(std::string_view error);

  EndpointLoop& loop_;
  Address peer_;
  Stage stage_ = Stage::WaitingRequest;
  std::vector<std::string> cids_;
  std::int64_t control_ = -1;
  std::int64_t highest_peer_uni_ = -1;
  std::unordered_map<std::int64_t, InStream> in_;
  std::int64_t session_stream_ = -1;
  // This connection's own share of what the peer table hands to senders. Its pointers are null
  // until accept_session fills them, so they are used only after the session has started.
  WtPeer link_;
  std::deque<std::int64_t> incoming_;  // message streams in arrival order; the front one is being read
  // Belongs to the front of incoming_ alone, and starts when stream_loop first finds that stream
  // at the front.
  std::optional<Timestamp> read_deadline_;
  std::int64_t sending_ = -1;              // the message stream being written
  std::set<std::int64_t> unacknowledged_;  // message streams written and not yet acknowledged whole
  bool send_loop_ended_ = false;
  std::optional<Timestamp> linger_until_;
  std::vector<std::uint8_t> framed_;
  bool wants_close_ = false;
  bool was_refused_ = false;  // its warning has been written; the connection's end adds none
};

// The settings go out on a control stream of our own as soon as the handshake allows. It is
// written without an end, because HTTP/3 requires the control stream to stay open.
void ServerConn::on_handshake_done() {
  control_ = open_uni();
  if (control_ < 0) return;
  const auto preamble = control_stream_preamble(kServerSettings);
  write(control_, preamble, false);
}

// Several paths reach this for the same stream, such as its end arriving and its entry being
// forgotten. The flag makes the credit go back once; otherwise the peer could open more streams
// than the limit allows. Credit for request streams is returned in on_stream_closed.
void ServerConn::credit(std::int64_t id, InStream& s) {
  // The library hands a peer's stream credit back only when asked.
  if (s.credited || !is_peer_stream(id)) return;
  s.credited = true;
  if (is_uni(id)) allow_peer_stream(false);
}

// The peer is asked to stop only if it has neither ended nor reset the stream. The buffer's memory
// is released here because the entry can live on until the peer ends its side.
void ServerConn::ignore(std::int64_t id, InStream& s) {
  s.kind = Kind::Ignored;
  s.bytes.clear();
  s.bytes.shrink_to_fit();
  if (!s.fin && !s.reset) stop_reading(id, kH3NoError);
  forget_if_ended(id);
}

void ServerConn::forget_if_ended(std::int64_t id) {
  // A peer's unidirectional stream is forgotten once both sides are done with it; until the peer has
  // ended it, its entry remembers that the rest is to be ignored. Request streams go when they close.
  const auto it = in_.find(id);
  // A finished message stream is not of kind Ignored yet, so its entry and bytes survive until
  // stream_loop has delivered them and calls ignore().
  if (it == in_.end() || !is_uni(id) || it->second.kind != Kind::Ignored) return;
  if (!it->second.fin && !it->second.reset) return;
  credit(id, it->second);
  in_.erase(it);
}

void ServerConn::on_stream_data(std::int64_t id, std::span<const std::uint8_t> data, bool fin) {
  if (!is_peer_stream(id)) return;
  InStream& s = in_[id];
  s.fin = s.fin || fin;
  if (is_uni(id)) {
    highest_peer_uni_ = std::max(highest_peer_uni_, id);
    if (s.fin) credit(id, s);
    take_uni(id, s, data);
    // Looks the stream up again by id: take_uni may have erased the entry, and `s` must not be
    // used after it.
    forget_if_ended(id);
    return;
  }
  if (s.kind == Kind::Ignored) return;
  if (id == session_stream_) {
    // After the answer nothing more is expected on the request stream; its end is the session's end.
    s.bytes.clear();
    if (s.fin && stage_ == Stage::Running) wants_close_ = true;
    return;
  }
  // Tested before the bytes are added, so the buffer never exceeds 16,400 bytes. That leaves 16
  // beyond the largest frame, as much as the two varints in front of a frame can take.
  if (s.bytes.size() + data.size() > kMaxControlFrame + 16) {
    reset_stream(id, kH3FrameError);
    ignore(id, s);
    return;
  }
  s.kind = Kind::Request;
  s.bytes.insert(s.bytes.end(), data.begin(), data.end());
  take_request(id, s);
}

void ServerConn::take_uni(std::int64_t id, InStream& s, std::span<const std::uint8_t> data) {
  switch (s.kind) {
    case Kind::Ignored:
    case Kind::Qpack:
      return;  // neither side uses a dynamic table: nothing on these streams matters
    case Kind::WebTransport:
      if (s.over) return;
      s.bytes.insert(s.bytes.end(), data.begin(), data.end());
      if (s.bytes.size() > kLargestStreamMessage) {
        s.over = true;
        s.bytes.clear();
        s.bytes.shrink_to_fit();
        if (!s.fin) stop_reading(id, kH3NoError);
      }
      return;
    case Kind::Control: {
      s.bytes.insert(s.bytes.end(), data.begin(), data.end());
      Frame frame;
      std::size_t used = 0;
      // Control frames are read past to keep the buffer short; their contents are not used. A
      // partial frame stays in the buffer until more bytes arrive.
      for (;;) {
        const FrameRead read = next_frame(s.bytes, kMaxControlFrame, frame, used);
        if (read == FrameRead::NeedMore) break;
        if (read == FrameRead::TooLarge) {
          wants_close_ = true;
          return;
        }
        s.bytes.erase(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(used));
      }
      if (s.fin) wants_close_ = true;  // the peer's control stream may never end
      return;
    }
    case Kind::Request:
    case Kind::Unknown:
      break;
  }
  // The stream's head: its type, and for a message stream the session it belongs to.
  s.bytes.insert(s.bytes.end(), data.begin(), data.end());
  // The head may arrive in pieces. The bytes stay in the buffer and are parsed from the start each
  // time; if the stream ends before the head is complete, there is nothing to deliver.
  const auto type = read_varint(s.bytes);
  if (!type) {
    if (s.fin) ignore(id, s);
    return;
  }
  std::size_t head = type->size;
  switch (static_cast<StreamType>(type->value)) {
    case StreamType::Control:
      s.kind = Kind::Control;
      s.bytes.erase(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(head));
      // The same bytes may already hold control frames or the stream's end, so they go through the
      // Control case at once instead of waiting for more data.
      take_uni(id, s, {});
      return;
    case StreamType::QpackEncoder:
    case StreamType::QpackDecoder:
      s.kind = Kind::Qpack;
      s.bytes.clear();
      return;
    case StreamType::WebTransport: {
      const auto session = read_varint(std::span(s.bytes).subspan(head));
      if (!session) {
        if (s.fin) ignore(id, s);
        return;
      }
      head += session->size;
      // A message stream that names another session, or whose head completes before this session
      // is accepted, is dropped rather than held back.
      if (stage_ != Stage::Running || static_cast<std::int64_t>(session->value) != session_stream_) {
        ignore(id, s);
        return;
      }
      s.kind = Kind::WebTransport;
      std::vector<std::uint8_t> rest(s.bytes.begin() + static_cast<std::ptrdiff_t>(head), s.bytes.end());
      s.bytes.clear();
      // The payload is copied out before the buffer is cleared and goes back through the
      // WebTransport case, so a first piece meets the size limit like any later one.
      take_uni(id, s, rest);
      incoming_.push_back(id);
      return;
    }
    case StreamType::Push:
    default:
      ignore(id, s);
      return;
  }
}

// Refusals end the stream with the answer. The 200 leaves it open, because the session lasts as
// long as its request stream.
void ServerConn::answer(std::int64_t stream, int status, bool fin) {
  std::vector<std::uint8_t> frame;
  append_frame(frame, static_cast<std::uint64_t>(FrameType::Headers), encode_status(status));
  write(stream, frame, fin);
}

void ServerConn::fail_request(std::string_view error) {
  static logging::dedup::DedupSite site;
  if (logging::enabled(logging::Level::Warn, kTarget)) {
    warn_error(site, "wt-incoming", "webtransport session request failed", error);
  }
}

// Parses from the start of what has arrived so far, so it can be called again after each piece. It
// ends by ignoring, refusing or accepting the request, or by waiting for more bytes.
void ServerConn::take_request(std::int64_t id, InStream& s) {
  Frame frame;
  std::size_t used = 0;
  const FrameRead read = next_frame(s.bytes, kMaxControlFrame, frame, used);
  if (read == FrameRead::NeedMore) {
    if (s.fin) ignore(id, s);
    return;
  }
  if (read == FrameRead::TooLarge || frame.type == kWebTransportBidiFrame) {
    // Sessions carry messages on unidirectional streams only.
    reset_stream(id, kH3RequestRejected);
    ignore(id, s);
    return;
  }
  if (frame.type != static_cast<std::uint64_t>(FrameType::Headers)) {
    // Frames ahead of HEADERS are skipped. The used bytes must go first, since the next call
    // starts at the front of the buffer again.
    s.bytes.erase(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(used));
    take_request(id, s);
    return;
  }
  const auto headers = decode_headers(frame.payload);
  s.bytes.clear();
  if (!headers) {
    fail_request("malformed request headers");
    answer(id, 400, true);
    s.kind = Kind::Ignored;
    return;
  }
  const std::string* method = find_header(*headers, ":method");
  const std::string* protocol = find_header(*headers, ":protocol");
  const std::string* path = find_header(*headers, ":path");
  struct Refusal {
    int status = 0;
    std::string_view reason;
  } refusal;
  // The first test that fails decides the status. A second request on a connection with a running
  // session gets 429. This connection is not Running yet when sessions_from counts, so the last
  // test refuses once kMaxSessionsPerAddress other connections of the address have sessions.
  if (!method || *method != "CONNECT" || !protocol || *protocol != "webtransport") {
    refusal = {400, "not a webtransport session request"};
  } else if (!path || *path != kSessionPath) {
    refusal = {404, "unknown path"};
  } else if (stage_ != Stage::WaitingRequest) {
    refusal = {429, "one session per connection"};
  } else if (loop_.sessions_from(peer_) >= kMaxSessionsPerAddress) {
    refusal = {429, "too many sessions from this address"};
  }
  if (refusal.status != 0) {
    static logging::dedup::DedupSite site;
    if (logging::enabled(logging::Level::Warn, kTarget)) {
      const std::string text = peer_text(peer_);
      logging::warn(site, "wt-refused", kTarget, "webtransport session request refused",
                    {{"peer", logging::Display{text}}, {"status", refusal.status}, {"reason", refusal.reason}});
    }
    answer(id, refusal.status, true);
    s.kind = Kind::Ignored;
    // Keeps connection_gone from adding a second warning when the refused client hangs up.
    was_refused_ = true;
    return;
  }
  accept_session(id, loop_.now());
}

void ServerConn::accept_session(std::int64_t stream, Timestamp) {
  // The answer goes out before the session is entered anywhere: a browser drops datagrams that arrive
  // before it has seen the answer.
  answer(stream, 200, false);
  session_stream_ = stream;
  stage_ = Stage::Running;
  const auto wake = [loop = &loop_] { loop->wake(); };
  link_.session = std::make_shared<Session>(static_cast<std::uint64_t>(stream), wake);
  link_.queue = std::make_shared<MessageQueue>(wake);
  link_.pending = std::make_shared<std::atomic<std::size_t>>(0);
  // A size of 0 means the peer takes no datagrams. It is stored as nothing, which makes
  // choose_route put non-empty messages on streams.
  const std::size_t room = max_datagram_payload();
  link_.session->set_max_datagram(room == 0 ? std::nullopt : std::optional<std::size_t>(room));
  // The table entry comes last, when link_ is complete: another thread may send through it as soon
  // as the lock is released.
  std::lock_guard lock(loop_.shared->peers_lock);
  auto [it, inserted] = loop_.shared->peers.try_emplace(peer_, link_);
  if (!inserted) {
    // The older session drains what it still has queued and then ends without reporting the address.
    it->second.queue->close();
    it->second = link_;
  }
}

void ServerConn::on_stream_reset(std::int64_t id) {
  if (!is_peer_stream(id)) return;
  const auto it = in_.find(id);
  if (it == in_.end()) {
    // Reset before any of its bytes arrived; a lower id without an entry has been forgotten already.
    if (is_uni(id) && id > highest_peer_uni_) {
      highest_peer_uni_ = id;
      allow_peer_stream(false);
    }
    return;
  }
  InStream& s = it->second;
  // A reset message stream keeps its entry and its place in incoming_, so stream_loop reports the
  // loss when its turn comes.
  s.reset = true;
  if (id == session_stream_ && stage_ == Stage::Running) wants_close_ = true;
  if (is_uni(id)) credit(id, s);
  forget_if_ended(id);
}

void ServerConn::on_stream_closed(std::int64_t id) {
  // A stream closes once its data has been acknowledged or it was given up. service() waits for
  // this set to become empty before it closes a lingering connection.
  unacknowledged_.erase(id);
  if (is_peer_stream(id) && !is_uni(id)) {
    allow_peer_stream(true);
    if (id == session_stream_ && stage_ == Stage::Running) wants_close_ = true;
    in_.erase(id);
  }
}

void ServerConn::on_datagram(std::span<const std::uint8_t> data) {
  if (stage_ != Stage::Running) return;
  // The prefix is a quarter of the session's stream id, so session 4 arrives as 1. Datagrams for
  // another id, or with an unreadable prefix, are dropped; the bytes after the prefix are the
  // message.
  const auto quarter = read_varint(data);
  if (!quarter || quarter->value != static_cast<std::uint64_t>(session_stream_) / 4) return;
  transport::inbox_push(*loop_.shared->inbox, peer_, data.subspan(quarter->size));
}

// Delivers messages in the order of incoming_. A complete message behind an unfinished one waits
// until the front one ends, is reset, grows too large or runs into kStreamReadTimeout. The size
// test comes before the end test because an oversized message may also have ended, and its bytes
// are already gone.
void ServerConn::stream_loop(Timestamp now) {
  while (!incoming_.empty()) {
    const std::int64_t id = incoming_.front();
    InStream& s = in_[id];
    if (!read_deadline_) {
      read_deadline_ = now + static_cast<Timestamp>(std::chrono::nanoseconds(kStreamReadTimeout).count());
    }
    if (s.over) {
      static logging::dedup::DedupSite site;
      warn_peer(site, "wt-big", "webtransport stream message over the size limit dropped", peer_);
    } else if (s.reset) {
      static logging::dedup::DedupSite site;
      if (logging::enabled(logging::Level::Warn, kTarget)) {
        const std::string text = peer_text(peer_);
        logging::warn(site, "wt-read", kTarget, "webtransport stream read failed; message dropped",
                      {{"peer", logging::Display{text}}, {"error", "stream reset by the peer"}});
      }
    } else if (s.fin) {
      transport::inbox_push(*loop_.shared->inbox, peer_, s.bytes);
    } else if (now >= *read_deadline_) {
      static logging::dedup::DedupSite site;
      warn_peer(site, "wt-timeout", "webtransport stream timed out; message dropped", peer_);
    } else {
      return;  // still arriving
    }
    // The queue and the deadline are settled before ignore(), which may erase the entry behind
    // `s`. The next stream then gets a full deadline of its own.
    incoming_.pop_front();
    read_deadline_.reset();
    ignore(id, s);
  }
}

// Writes one message at a time and returns true when it started one, which asks serve() for
// another round. The previous message must be written out before the next is taken, so a slow peer
// leaves the rest in the queue, where send() counts them.
bool ServerConn::send_loop() {
  if (sending_ >= 0) {
    if (!is_written(sending_)) return false;
    sending_ = -1;
  }
  if (link_.queue->is_finished()) {
    send_loop_ended_ = true;
    return false;
  }
  // The next stream is asked for only when the peer allows one; a message is taken only then.
  if (ngtcp2_conn_get_streams_uni_left(conn()) == 0) return false;
  auto message = link_.queue->pop();
  if (!message) return false;
  // The message leaves the count when it is taken, not when the peer has acknowledged it, which
  // makes room for another send().
  link_.pending->fetch_sub(1);
  const std::int64_t id = open_uni();
  if (id < 0) {
    static logging::dedup::DedupSite site;
    if (logging::enabled(logging::Level::Warn, kTarget)) {
      warn_error(site, "wt-open", "webtransport stream open failed; sending stopped",
                 "the connection refused a new stream");
    }
    send_loop_ended_ = true;
    return false;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(message->size() + 10);
  append_varint(bytes, static_cast<std::uint64_t>(StreamType::WebTransport));
  append_varint(bytes, static_cast<std::uint64_t>(session_stream_));
  bytes.insert(bytes.end(), message->begin(), message->end());
  // One stream carries one message, and its end marks the message's end. The head written here is
  // the one take_uni expects from the peer: the stream type, then the session's id.
  write(id, bytes, true);
  sending_ = id;
  unacknowledged_.insert(id);
  return true;
}

// Frames the whole batch through one reused buffer. A datagram the connection refuses is logged
// and lost, and the rest are still tried. The emptied batch's buffers go back to the session.
void ServerConn::send_datagrams() {
  std::deque<std::vector<std::uint8_t>> taken = link_.session->take_datagrams();
  if (taken.empty()) return;
  for (const auto& d : taken) {
    framed_.clear();
    append_varint(framed_, static_cast<std::uint64_t>(session_stream_) / 4);
    framed_.insert(framed_.end(), d.begin(), d.end());
    if (!queue_datagram(framed_)) {
      static logging::dedup::DedupSite site;
      if (logging::enabled(logging::Level::Warn, kTarget)) {
        const std::string text = peer_text(peer_);
        logging::warn(site, "wt-datagram", kTarget, "webtransport datagram send failed",
                      {{"to", logging::Display{text}}, {"error", "the connection refused the datagram"}});
      }
    }
  }
  link_.session->recycle(std::move(taken));
}

// Handles what has arrived first, then datagrams, then at most one stream message. The datagram
// limit is refreshed each time because it can change while the connection lives, and senders on
// other threads rely on it.
bool ServerConn::service(Timestamp now) {
  if (is_gone()) return false;
  bool progressed = false;
  if (stage_ == Stage::Running) {
    stream_loop(now);
    send_datagrams();
    progressed = send_loop();
    const std::size_t room = max_datagram_payload();
    link_.session->set_max_datagram(room == 0 ? std::nullopt : std::optional<std::size_t>(room));
    // The queue is closed and drained, or no stream could be opened. The session ends now, but the
    // connection stays for up to kLinger so that the last messages can be acknowledged.
    if (send_loop_ended_) {
      end_session();
      linger_until_ = now + static_cast<Timestamp>(std::chrono::nanoseconds(kLinger).count());
    }
  }
  if (linger_until_ && (unacknowledged_.empty() || now >= *linger_until_)) wants_close_ = true;
  if (wants_close_) {
    // A session ended by the branch above is already at Ended, so end_session runs once.
    if (stage_ == Stage::Running) end_session();
    stage_ = Stage::Ended;
    close(kH3NoError, now);
  }
  return progressed;
}

// Without the two session deadlines the loop would learn of a stalled message or the end of the
// linger time only through other traffic or its longest sleep.
Timestamp ServerConn::deadline() const {
  Timestamp at = expiry();
  if (read_deadline_) at = std::min(at, *read_deadline_);
  if (linger_until_) at = std::min(at, *linger_until_);
  return at;
}

void ServerConn::end_session() {
  {
    std::lock_guard peers_lock(loop_.shared->peers_lock);
    const auto it = loop_.shared->peers.find(peer_);
    // A newer connection from the same address may have taken over the entry. The session pointers
    // then differ, and this one neither removes the entry nor reports the address, which is still
    // in use.
    if (it != loop_.shared->peers.end() && it->second.session == link_.session) {
      loop_.shared->peers.erase(it);
      // Taken while peers_lock is held, so a caller that reads the address from the closed list
      // finds this session already out of the table. Any code that needs both locks has to keep
      // this order.
      std::lock_guard closed_lock(loop_.shared->closed_lock);
      loop_.shared->closed.push_back(peer_);
    }
  }
  // A sender may have copied the entry before it was removed. Ending the session and closing the
  // queue make its late sends fail instead of piling up.
  link_.session->end();
  link_.queue->close();
  stage_ = Stage::Ended;
}

// May be called more than once for a connection, since reading, the timers and flushing can each
// report the failure. The stage makes later calls do nothing. The object itself stays until
// serve() removes it.
void ServerConn::connection_gone() {
  if (stage_ == Stage::Running) {
    end_session();
  } else if (stage_ == Stage::WaitingRequest && !was_refused_) {
    fail_request("the connection ended before a session was asked for");
  }
  stage_ = Stage::Ended;
}

// ---- The loop

EndpointLoop::EndpointLoop(const platform::Clock& clock, platform::Fd socket, detail::SocketAddress local,
                           std::shared_ptr<Shared> shared)
    : clock(clock), socket(std::move(socket)), local(local), shared(std::move(shared)) {}

// The explicit clear is needed. Members are destroyed in reverse order, so by_cid would go before
// conns, and the connections' destructors would then erase their ids from a map that no longer
// exists.
EndpointLoop::~EndpointLoop() {
  // Sessions still running end with the thread, without being reported.
  conns.clear();
}

std::size_t EndpointLoop::sessions_from(const Address& peer) const {
  return static_cast<std::size_t>(std::count_if(conns.begin(), conns.end(), [&](const auto& c) {
    return c->stage() == ServerConn::Stage::Running && same_ip(c->peer(), peer);
  }));
}

void EndpointLoop::send_to(const detail::SocketAddress& remote, std::span<const std::uint8_t> packet) const {
  ssize_t sent;
  do {
    sent = ::sendto(socket.get(), packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL, remote.get(), remote.size);
  } while (sent < 0 && errno == EINTR);
  // A packet the system would not take is lost like any other; QUIC sends it again.
}

std::optional<ngtcp2_cid> EndpointLoop::validate_address(const detail::SocketAddress& remote,
                                                          const ngtcp2_pkt_hd& initial, Timestamp now) {
  const auto* address = reinterpret_cast<const ngtcp2_sockaddr*>(remote.get());
  std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> answer{};
  // Stays negative when no answer could be built, and then nothing is sent.
  ngtcp2_ssize size = -1;
  if (initial.token.len == 0 || initial.token.base[0] != NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
    // No token of ours (none, or one of another kind, which this endpoint never hands out): a Retry with
    // a token for this address that names the id the client chose.
    std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token{};
    // The client addresses its next Initial to this id. The token is bound to it, so the check
    // below passes that packet's destination id to the verification.
    const ngtcp2_cid retry_scid = detail::random_cid();
    const ngtcp2_ssize token_size = ngtcp2_crypto_generate_retry_token(
        token.data(), token_secret.data(), token_secret.size(), initial.version, address, remote.size, &retry_scid,
        &initial.dcid, now);
    if (token_size > 0) {
      size = ngtcp2_crypto_write_retry(answer.data(), answer.size(), initial.version, &initial.scid, &retry_scid,
                                       &initial.dcid, token.data(), static_cast<std::size_t>(token_size));
    }
  } else {
    ngtcp2_cid original{};
    const auto lifetime = static_cast<ngtcp2_duration>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(kRetryTokenLifetime).count());
    if (ngtcp2_crypto_verify_retry_token(&original, initial.token.base, initial.token.len, token_secret.data(),
                                         token_secret.size(), initial.version, address, remote.size, &initial.dcid,
                                         lifetime, now) == 0) {
      return original;
    }
    // Expired, made for another address or not made here: the client is told at once rather than left to
    // time out.
    size = ngtcp2_crypto_write_connection_close(answer.data(), answer.size(), initial.version, &initial.scid,
                                                &initial.dcid, NGTCP2_INVALID_TOKEN, nullptr, 0);
  }
  if (size > 0) send_to(remote, std::span(answer.data(), static_cast<std::size_t>(size)));
  return std::nullopt;
}

void EndpointLoop::dispatch(const detail::SocketAddress& remote, std::span<const std::uint8_t> packet, Timestamp now) {
  ngtcp2_version_cid vc{};
  // Packets with a short header do not state the length of their id, so the parser has to be told
  // the length used here. A packet it cannot read, or one of an unsupported version, is dropped.
  if (ngtcp2_pkt_decode_version_cid(&vc, packet.data(), packet.size(), detail::kCidBytes) != 0) return;
  if (const auto it = by_cid.find(cid_key(vc.dcid, vc.dcidlen)); it != by_cid.end()) {
    ServerConn* conn = it->second;
    if (!conn->read_packet(local, remote, packet, now)) conn->connection_gone();
    return;
  }
  ngtcp2_pkt_hd hd{};
  if (ngtcp2_accept(&hd, packet.data(), packet.size()) != 0) return;
  const std::optional<ngtcp2_cid> original = validate_address(remote, hd, now);
  if (!original) return;
  // The limits are tested after the token, so the address being counted has shown that it receives
  // packets. Unlike sessions_from, the count below includes connections without a session.
  if (conns.size() >= kMaxConnections) return;
  const Address from = detail::from_socket_address(remote.storage);
  const auto same_source =
      std::count_if(conns.begin(), conns.end(), [&](const auto& c) { return same_ip(c->peer(), from); });
  if (static_cast<std::size_t>(same_source) >= kMaxConnectionsPerAddress) return;
  auto conn = std::make_unique<ServerConn>(*this);
  std::string error;
  // On failure the connection is destroyed on return, and its destructor takes any ids it had
  // entered out of by_cid again.
  if (!conn->start(hd, *original, remote, now, error)) {
    static logging::dedup::DedupSite site;
    if (logging::enabled(logging::Level::Warn, kTarget)) {
      warn_error(site, "wt-incoming", "webtransport session request failed", error);
    }
    return;
  }
  // The pointer is taken before the move empties conn. The connection joins conns before its first
  // packet is read, so the callbacks run by that packet find it in place.
  ServerConn* raw = conn.get();
  conns.push_back(std::move(conn));
  if (!raw->read_packet(local, remote, packet, now)) raw->connection_gone();
}

void EndpointLoop::receive() {
  std::vector<std::uint8_t>& buffer = packet_buffer_;
  // The bound gives timers and outgoing data their turn even when packets keep coming; what is
  // left is read on the next pass.
  for (int i = 0; i < 256; ++i) {
    detail::SocketAddress remote;
    socklen_t size = sizeof remote.storage;
    const ssize_t got = ::recvfrom(socket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&remote.storage), &size);
    if (got < 0) return;  // nothing more now (or a report of an unreachable peer)
    remote.size = size;
    // Each packet is stamped as it is taken: the thread may have paused inside a long batch, and a Retry
    // token stamped with the batch's start would come back older than it is.
    dispatch(remote, std::span(buffer.data(), static_cast<std::size_t>(got)), this->now());
  }
}

void EndpointLoop::serve(std::stop_token stop) {
  std::array<pollfd, 2> fds{};
  fds[0] = {socket.get(), POLLIN, 0};
  fds[1] = {wake_fd.get(), POLLIN, 0};
  while (!stop.stop_requested()) {
    receive();
    std::uint64_t drained = 0;
    // The read sets the counter back to zero and returns at once if it already is. It must come
    // before the queues are served: a wake after this point ends the next poll at once, while a
    // read placed after the service could swallow the wake for something queued in between.
    [[maybe_unused]] auto ignored = ::read(wake_fd.get(), &drained, sizeof drained);
    const Timestamp now = this->now();
    Timestamp next = UINT64_MAX;
    bool busy = false;
    for (auto& conn : conns) {
      if (!conn->handle_expiry(now)) conn->connection_gone();
      // Flushing within the round can finish the message just written, so the next round may start
      // another. After 16 rounds the next connection gets its turn, and busy makes the loop return
      // without sleeping.
      for (int round = 0; round < 16; ++round) {
        const bool more = conn->service(now);
        if (!conn->flush(now)) conn->connection_gone();
        if (!more) break;
        busy = busy || round == 15;
      }
      next = std::min(next, conn->deadline());
    }
    // Connections are removed after the loop over conns, not inside it, since removal destroys
    // them and moves the others.
    std::erase_if(conns, [](const auto& c) { return c->is_gone(); });

    int wait = kMaxPollMillis;
    if (busy) {
      wait = 0;
    } else if (next != UINT64_MAX) {
      const Timestamp in = next > now ? next - now : 0;
      // Rounds up to whole milliseconds: 1,500,000 ns becomes 2. Rounding down would wake the loop
      // before the deadline and then make it spin with a wait of 0. A deadline that has passed
      // gives 0.
      wait = static_cast<int>(std::min<Timestamp>(in / 1'000'000 + (in % 1'000'000 ? 1 : 0), kMaxPollMillis));
    }
    fds[0].revents = fds[1].revents = 0;
    ::poll(fds.data(), fds.size(), wait);
  }
}

}  // namespace wt

// ---- Start and the transport operations

struct WtEndpointMaker {
  static std::unique_ptr<WtEndpoint> make(Address local, std::shared_ptr<wt::Shared> shared,
                                          std::shared_ptr<wt::EndpointLoop> loop, platform::Thread thread) {
    std::unique_ptr<WtEndpoint> endpoint(new WtEndpoint());
    endpoint->local_addr_ = local;
    endpoint->shared_ = std::move(shared);
    endpoint->loop_ = std::move(loop);
    endpoint->thread_ = std::move(thread);
    return endpoint;
  }
};

namespace wt {
namespace {

bool is_v4_unspecified(const Address& a) {
  return a.family == Address::Family::V4 && a.ip[0] == 0 && a.ip[1] == 0 && a.ip[2] == 0 && a.ip[3] == 0;
}

std::expected<platform::Fd, IoError> bind_endpoint_socket(const Address& bind) {
  const auto take = [](UdpTransport udp) -> std::expected<platform::Fd, IoError> {
    // A duplicate has its own lifetime, so the socket stays open here whatever becomes of the
    // descriptor in `udp` when the lambda returns.
    platform::Fd fd(::fcntl(udp.descriptor(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return std::unexpected(IoError(errno, std::system_category()));
    return fd;
  };
  if (is_v4_unspecified(bind)) {
    // Dual stack first, so that IPv6 browsers reach the endpoint too; IPv4 peers then arrive mapped.
    if (auto dual = transport::bind_socket(Address::v6({}, bind.port))) return take(std::move(*dual));
  }
  auto plain = transport::bind_socket(bind);
  if (!plain) return std::unexpected(plain.error());
  return take(std::move(*plain));
}

StartError system_error(IoError code) { return StartError{code, code.message()}; }
StartError other_error(std::string text) {
  return StartError{std::make_error_code(std::errc::io_error), std::move(text)};
}

struct Report {
  Address local;
  std::optional<CertHash> cert_hash;
};

using ReportSlot = std::shared_ptr<std::promise<std::expected<Report, StartError>>>;

std::expected<Identity, std::string> load_identity(const std::optional<std::filesystem::path>& cert,
                                                   const std::optional<std::filesystem::path>& key,
                                                   const Address& bound) {
  // Reading *key relies on start() having checked that certificate and key are given together.
  if (cert) return load_pem_identity(*cert, *key);
  return make_self_signed(bound, std::chrono::system_clock::now());
}

// The "webtransport" thread: sets the loop up, reports the start exactly once and serves until stopped.
void thread_body(EndpointLoop& loop, ReportSlot& report, const std::optional<std::filesystem::path>& cert,
                 const std::optional<std::filesystem::path>& key, std::stop_token stop) {
  // Whatever ends the thread before the report is the starter's "thread died".
  struct Unreported {
    ReportSlot& report;
    ~Unreported() {
      if (report) report->set_value(std::unexpected(other_error("webtransport thread died")));
    }
  } unreported{report};
  const auto send_report = [&](std::expected<Report, StartError> outcome) {
    // The slot is emptied after the value is set, which is how the guard above knows that a report
    // has gone. A second set_value would throw, and from a destructor that would end the program.
    report->set_value(std::move(outcome));
    report.reset();
  };
  // The runtime: a wake-up descriptor beside the socket.
  loop.wake_fd = platform::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!loop.wake_fd) return send_report(std::unexpected(system_error(IoError(errno, std::system_category()))));
  // A new secret for each start, so Retry tokens handed out by an earlier run are not accepted.
  if (!platform::random_bytes(loop.token_secret)) {
    return send_report(std::unexpected(other_error("no random bytes for the address tokens")));
  }
  const Address bound = detail::from_socket_address(loop.local.storage);
  auto identity = load_identity(cert, key, bound);
  if (!identity) return send_report(std::unexpected(other_error(identity.error())));
  loop.identity = std::move(*identity);
  // From here start() may return, and other threads may call wake(). The wake descriptor and the
  // identity therefore have to be in place before the report.
  send_report(Report{bound, loop.identity.cert_hash()});
  loop.serve(stop);
}

}  // namespace

// Binds on the caller's thread, so a bind error comes back directly. The rest of the setup happens
// on the new thread, and the call blocks until that thread reports. The socket, the report and the
// loop must exist before the thread starts.
std::expected<Started, StartError> start(const WtConfig& config, std::shared_ptr<Inbox> inbox,
                                         const platform::Clock& clock, ThreadWrap wrap) {
  ORVIK_CHECK(config.cert.has_value() == config.key.has_value(), "certificate and key go together");
  auto socket = bind_endpoint_socket(config.bind);
  if (!socket) return std::unexpected(system_error(socket.error()));

  auto shared = std::make_shared<Shared>();
  shared->inbox = std::move(inbox);
  detail::SocketAddress local;
  // getsockname needs the buffer's size on entry and writes the address's size back. Asking the
  // socket gives the actual port when the configured one was 0.
  local.size = sizeof local.storage;
  if (::getsockname(socket->get(), reinterpret_cast<sockaddr*>(&local.storage), &local.size) != 0) {
    return std::unexpected(system_error(IoError(errno, std::system_category())));
  }
  auto loop = std::make_shared<EndpointLoop>(clock, std::move(*socket), local, shared);
  auto report = std::make_shared<std::promise<std::expected<Report, StartError>>>();
  // The thread owns the only share of the report's sending side.
  auto reported = report->get_future();
  const std::optional<std::filesystem::path> cert = config.cert;
  const std::optional<std::filesystem::path> key = config.key;

  platform::Thread thread;
  try {
    auto body = [loop, report = std::move(report), cert, key](std::stop_token stop) mutable {
      thread_body(*loop, report, cert, key, stop);
    };
    thread = platform::Thread("webtransport",
                              [body = std::move(body), wrap = std::move(wrap)](std::stop_token stop) mutable {
                                // Without a wrap the body runs directly; otherwise the wrap
                                // decides what surrounds it.
                                if (!wrap) return body(stop);
                                wrap([&] { body(stop); });
                              });
  } catch (const std::system_error& e) {
    return std::unexpected(system_error(e.code()));
  }
  // Stays the result if get() throws, which it does when the promise is destroyed without a value,
  // for example because a wrap never ran the body.
  std::expected<Report, StartError> got = std::unexpected(other_error("webtransport thread died"));
  try {
    got = reported.get();
  } catch (const std::future_error&) {
  }
  if (!got) return std::unexpected(got.error());
  return Started{WtEndpointMaker::make(got->local, shared, loop, std::move(thread)), got->local, got->cert_hash};
}

}  // namespace wt

WtEndpoint::~WtEndpoint() {
  if (!thread_.joinable()) return;
  // The stop must be requested before the wake. The other way round, the loop could wake, see no
  // request and go back to sleep for up to kMaxPollMillis.
  thread_.request_stop();
  loop_->wake();
  if (auto joined = thread_.join(); !joined) {
    logging::error("net::wt", "webtransport thread failed", {{"error", joined.error()}});
  }
}

void WtEndpoint::send(const Address& to, std::span<const std::uint8_t> bytes) { wt::send(*shared_, to, bytes); }

RecvResult WtEndpoint::recv(std::span<std::uint8_t> buffer, RecvTimeout timeout) {
  const auto popped = transport::inbox_pop(*shared_->inbox, buffer, timeout);
  // Nothing in the inbox within the timeout is an ordinary outcome and gives an empty result.
  if (!popped) return std::nullopt;
  return Received{popped->size, popped->from};
}

bool WtEndpoint::owns(const Address& peer) const { return wt::owns(*shared_, peer); }

std::vector<Address> WtEndpoint::take_closed() { return wt::take_closed(*shared_); }

}  // namespace net
