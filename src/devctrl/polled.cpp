/*
 * Serves control connections from a run loop without blocking. Each take_lines call accepts new
 * peers, reads every open connection up to a budget, cuts the bytes into lines and writes out
 * queued replies. The caller answers later through send, using the connection number that came
 * with the line. Both calls change the same connection table and may erase an entry, so no
 * reference to a connection may be kept across them. A count of unanswered lines keeps a
 * connection whose peer has finished sending alive until its replies are written.
 */
#include "devctrl/polled.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "logging/log.h"
#include "util/utf8.h"

namespace devctrl::transport {
namespace {

constexpr std::string_view kTarget = "devctrl::transport::native";

std::string errno_text(int err) { return std::strerror(err); }

bool set_nonblocking(int fd) {
  // The present flags are read first and kept, because F_SETFL replaces the whole set. On failure
  // errno is left for the caller to report.
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string peer_text(const sockaddr_in& peer) {
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
  return fmt::format("{}:{}", host, ntohs(peer.sin_port));
}

}  // namespace

PolledListener::PolledListener(platform::Fd listener, std::string address)
    : listener_(std::move(listener)), address_(std::move(address)) {}

// Accepts first, so a new peer's lines can be returned by the same poll. Lines cut before a
// connection fails stay in the result; send finds no such number later and drops their replies.
std::vector<ReceivedLine> PolledListener::take_lines() {
  accept_waiting();
  std::vector<ReceivedLine> lines;
  for (auto it = connections_.begin(); it != connections_.end();) {
    const std::uint64_t conn = it->first;
    Connection& c = it->second;
    bool keep = true;
    if (!c.read_closed) {
      std::string error;
      switch (read_connection(conn, c, lines, error)) {
        case ReadEnd::Open: break;
        // A peer that closes its sending side can still receive, so the entry stays. The flag
        // stops further reads and lets finished release the connection once nothing is owed.
        case ReadEnd::Closed: c.read_closed = true; break;
        case ReadEnd::Failed:
          logging::debug(kTarget, "control: a connection ended", {{"conn", conn}, {"error", error}});
          keep = false;
          break;
      }
    }
    if (keep) keep = answer_connection(conn, c) && !finished(c);
    it = keep ? std::next(it) : connections_.erase(it);
  }
  return lines;
}

void PolledListener::send(std::uint64_t conn, std::string_view line) {
  const auto it = connections_.find(conn);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  queue(c, line);
  // Replies may outnumber the lines handed out, so the count stops at zero and does not wrap,
  // which would keep the connection from ever counting as finished.
  if (c.unanswered > 0) --c.unanswered;
  if (!answer_connection(conn, c) || finished(c)) connections_.erase(it);
}

// Loops until the backlog is empty. This relies on the listening socket being nonblocking, as the
// last accept4 would otherwise wait for a peer.
void PolledListener::accept_waiting() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    const int accepted = ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // Out of descriptors, say: the connection waits in the backlog for the next poll.
        logging::debug(kTarget, "control: accept failed", {{"error", errno_text(errno)}});
      }
      return;
    }
    platform::Fd socket(accepted);
    if (!set_nonblocking(socket.get())) {
      logging::warn(kTarget, "control: cannot make a connection nonblocking", {{"error", errno_text(errno)}});
      continue;
    }
    send_without_delay(socket.get());
    // Numbers start at 1 and go up without reuse, so a late reply cannot reach a newer connection.
    // The rising keys also give the ascending order of the poll.
    const std::uint64_t conn = ++next_conn_;
    logging::debug(kTarget, "control: a connection opened", {{"conn", conn}, {"peer", logging::Display{peer_text(peer)}}});
    connections_.try_emplace(conn).first->second.socket = std::move(socket);
  }
}

// Stops when the socket is empty, the peer closes, an error occurs or the budget is spent. In the
// last case the rest waits in the kernel for the next poll. `error` is filled only for Failed.
PolledListener::ReadEnd PolledListener::read_connection(std::uint64_t conn, Connection& c,
                                                        std::vector<ReceivedLine>& lines, std::string& error) {
  char buffer[kPollReadChunk];
  std::size_t budget = kPollReadBudget;
  while (budget > 0) {
    const ssize_t got = ::recv(c.socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadEnd::Open;
      error = errno_text(errno);
      return ReadEnd::Failed;
    }
    if (got == 0) return ReadEnd::Closed;
    std::string_view bytes(buffer, static_cast<std::size_t>(got));
    for (auto lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n')) {
      take_segment(conn, c, bytes.substr(0, lf), lines);
      bytes.remove_prefix(lf + 1);
    }
    if (!c.discarding) {
      if (c.pending.size() + bytes.size() > kMaxLineBytes) {
        // Checked before appending, so a connection never holds more than one line's limit.
        c.pending = std::string();
        // The reply is queued once, here. The remaining pieces of the line are dropped until
        // take_segment sees its LF and clears the flag.
        c.discarding = true;
        queue(c, too_long_reply());
      } else {
        c.pending.append(bytes);
      }
    }
    // The clamp keeps the unsigned budget from wrapping: with 100 left and 16384 bytes read it
    // becomes 0 and the loop ends.
    budget -= std::min(budget, static_cast<std::size_t>(got));
  }
  return ReadEnd::Open;
}

// Completes one line; `segment` is the part before the LF, and `pending` holds what earlier reads
// brought.
void PolledListener::take_segment(std::uint64_t conn, Connection& c, std::string_view segment,
                                  std::vector<ReceivedLine>& lines) {
  if (c.discarding) {
    c.discarding = false;
    return;
  }
  // The LF has already been found here, so the line is refused without entering the discarding
  // state, which would swallow the next line.
  if (c.pending.size() + segment.size() > kMaxLineBytes) {
    c.pending = std::string();
    queue(c, too_long_reply());
    return;
  }
  c.pending.append(segment);
  // The buffer goes with the line, so a long line leaves no large buffer behind on the connection.
  std::string line = std::move(c.pending);
  c.pending = std::string();
  if (!util::is_valid_utf8(line)) line = util::lossy_utf8(line);
  while (!line.empty() && line.back() == '\r') line.pop_back();
  // Blank lines are neither handed out nor counted, so they do not hold a closing connection open
  // for a reply.
  if (util::trim_unicode(line).empty()) return;
  lines.push_back(ReceivedLine{conn, std::move(line), false});
  ++c.unanswered;
}

void PolledListener::queue(Connection& c, std::string_view line) {
  // Moved down only once half of the buffer is sent, so a stream of small replies does not shift it each time.
  if (c.written > 0 && c.written >= c.replies.size() - c.written) {
    c.replies.erase(0, c.written);
    c.written = 0;
  }
  c.replies.append(line);
  c.replies += '\n';
}

bool PolledListener::answer_connection(std::uint64_t conn, Connection& c) {
  while (c.written < c.replies.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would by
    // default end the process.
    const ssize_t sent = ::send(c.socket.get(), c.replies.data() + c.written, c.replies.size() - c.written,
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      c.written += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A send of zero bytes counts as a failure, since retrying it could spin here forever.
    const std::string error = sent == 0 ? std::string("the connection took no bytes") : errno_text(errno);
    logging::debug(kTarget, "control: cannot answer a connection", {{"conn", conn}, {"error", error}});
    return false;
  }
  if (c.written == c.replies.size()) {
    c.replies.clear();
    c.written = 0;
  }
  // Measured after the write attempt, so a large reply counts only by what the socket did not
  // take. Exactly kReplyBacklog bytes may still wait.
  const std::size_t pending = c.replies.size() - c.written;
  if (pending > kReplyBacklog) {
    logging::warn(kTarget, "control: dropping a connection that does not read its replies",
                  {{"conn", conn}, {"pending", pending}, {"limit", kReplyBacklog}});
    return false;
  }
  return true;
}

std::expected<std::unique_ptr<PolledListener>, ListenError> start_polled_listener(
    std::uint16_t port, const std::optional<std::filesystem::path>& address_file) {
  auto bound = bind_loopback(port, address_file);
  if (!bound) return std::unexpected(std::move(bound.error()));
  // accept_waiting depends on this, so a failure here is returned as an error and no listener is
  // built.
  if (!set_nonblocking(bound->fd.get())) {
    return std::unexpected(ListenError{ListenErrorKind::Nonblocking, port, {}, errno_text(errno)});
  }
  return std::make_unique<PolledListener>(std::move(bound->fd), std::move(bound->address));
}

}  // namespace devctrl::transport
