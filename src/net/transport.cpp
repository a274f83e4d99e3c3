#include "net/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "logging/log.h"
#include "net/detail/sockaddr.h"
#include "util/check.h"

namespace net {
namespace {

using detail::from_socket_address;
using detail::SocketAddress;
using detail::to_socket_address;

constexpr std::string_view kTarget = "net::transport";

IoError last_error() { return IoError(errno, std::system_category()); }

// Every way the system says "no datagram": nothing pending, the read time-out ran out, or the report of an
// earlier datagram to a port nobody listens on (a connection reset elsewhere).
bool is_no_datagram(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ECONNREFUSED || error == EINTR;
}

enum class ReadOutcome : std::uint8_t { Datagram, Nothing, TooLong, Failed };

struct Read {
  ReadOutcome outcome;
  std::size_t size = 0;  // the datagram's whole length, also when it was too long
  Address from;
  int error = 0;
};

// MSG_TRUNC makes the system report a datagram's whole length, so that one longer than the buffer is seen
// as such instead of arriving cut without a word.
Read read_one(int socket, std::span<std::uint8_t> buffer, int flags) {
  sockaddr_storage from{};
  socklen_t from_size = sizeof from;
  const ssize_t got = ::recvfrom(socket, buffer.data(), buffer.size(), flags | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
  if (got < 0) {
    const int error = errno;
    return {is_no_datagram(error) ? ReadOutcome::Nothing : ReadOutcome::Failed, 0, {}, error};
  }
  const auto size = static_cast<std::size_t>(got);
  return {size > buffer.size() ? ReadOutcome::TooLong : ReadOutcome::Datagram, size, from_socket_address(from), 0};
}

void warn_too_long(const Read& read, std::size_t capacity) {
  static logging::dedup::DedupSite site;
  if (!logging::enabled(logging::Level::Warn, kTarget)) return;
  const std::string from = format_address(read.from);
  logging::warn(site, "udp-too-long", kTarget, "datagram longer than the receive buffer dropped",
                {{"from", logging::Display{from}}, {"len", read.size}, {"cap", capacity}});
}

std::expected<void, IoError> set_read_timeout(int socket, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

// ---- Inbox

std::size_t Inbox::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void Inbox::push(const Address& from, std::span<const std::uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    if (entries_.size() < capacity_) {
      entries_.push_back(Entry{from, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
      added_.notify_one();
      return;
    }
  }
  static logging::dedup::DedupSite site;
  if (!logging::enabled(logging::Level::Warn, kTarget)) return;
  const std::string text = format_address(from);
  logging::warn(site, "inbox-full", kTarget, "datagram dropped: receive queue full",
                {{"from", logging::Display{text}}, {"cap", capacity_}});
}

std::optional<Popped> Inbox::pop(std::span<std::uint8_t> buffer, RecvTimeout timeout) {
  std::unique_lock lock(mutex_);
  if (entries_.empty() && timeout && timeout->count() > 0) {
    added_.wait_for(lock, *timeout, [&] { return !entries_.empty(); });
  }
  if (entries_.empty()) return std::nullopt;
  Entry entry = std::move(entries_.front());
  entries_.pop_front();
  lock.unlock();
  const std::size_t copied = std::min(buffer.size(), entry.bytes.size());
  std::copy_n(entry.bytes.begin(), copied, buffer.begin());
  return Popped{copied, entry.bytes.size(), entry.from};
}

// ---- UdpTransport

std::expected<UdpTransport, IoError> transport::bind_socket(const Address& address, BindOptions options) {
  const bool is_v6 = address.family == Address::Family::V6;
  platform::Fd socket(::socket(is_v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(last_error());
  if (options.broadcast) {
    const int on = 1;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return std::unexpected(last_error());
  }
  if (is_v6) {
    const int off = 0;
    if (::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
      return std::unexpected(last_error());
    }
  }
  const SocketAddress bind_to = to_socket_address(address, is_v6);
  if (::bind(socket.get(), bind_to.get(), bind_to.size) != 0) return std::unexpected(last_error());
  sockaddr_storage bound{};
  socklen_t bound_size = sizeof bound;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) {
    return std::unexpected(last_error());
  }
  return UdpTransport(std::move(socket), from_socket_address(bound));
}

std::expected<void, IoError> UdpTransport::send_to(const Address& to, std::span<const std::uint8_t> bytes) {
  const SocketAddress target = to_socket_address(to, local_addr_.family == Address::Family::V6);
  // MSG_DONTWAIT: a full send buffer loses the datagram rather than stopping the game thread.
  ssize_t sent;
  do {
    sent = ::sendto(socket_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, target.get(),
                    target.size);
  } while (sent < 0 && errno == EINTR);
  if (sent >= 0) return {};
  return std::unexpected(last_error());
}

void UdpTransport::send(const Address& to, std::span<const std::uint8_t> bytes) {
  const auto sent = send_to(to, bytes);
  if (sent) return;
  static logging::dedup::DedupSite site;
  if (!logging::enabled(logging::Level::Warn, kTarget)) return;
  const std::string text = format_address(to);
  const std::string reason = sent.error().message();
  logging::warn(site, "udp-send", kTarget, "udp send failed",
                {{"to", logging::Display{text}}, {"len", bytes.size()}, {"error", reason}});
}

RecvResult UdpTransport::recv(std::span<std::uint8_t> buffer, RecvTimeout timeout) {
  ORVIK_CHECK(buffer.size() >= kRecvBufferBytes, "receive buffer smaller than a datagram may be");
  const bool waits = timeout && timeout->count() > 0;
  if (waits && read_timeout_ != timeout) {
    if (auto set = set_read_timeout(socket_.get(), *timeout); !set) return std::unexpected(set.error());
    read_timeout_ = timeout;
  }
  // A poll never changes the socket's mode: the read itself is told not to wait.
  const int flags = waits ? 0 : MSG_DONTWAIT;
  for (;;) {
    const Read read = read_one(socket_.get(), buffer, flags);
    switch (read.outcome) {
      case ReadOutcome::Datagram:
        return Received{read.size, read.from};
      case ReadOutcome::TooLong:
        warn_too_long(read, buffer.size());
        continue;
      case ReadOutcome::Nothing:
        // An unreachable-port report is not the end of waiting: read again with the same settings.
        if (read.error == ECONNREFUSED || read.error == EINTR) continue;
        return std::nullopt;
      case ReadOutcome::Failed:
        return std::unexpected(IoError(read.error, std::system_category()));
    }
  }
}

// ---- CombinedTransport

void transport::udp_receive_loop(std::stop_token stop, platform::Fd socket, std::shared_ptr<Inbox> inbox) {
  std::array<std::uint8_t, kRecvBufferBytes> buffer;
  while (!stop.stop_requested()) {
    const Read read = read_one(socket.get(), buffer, 0);
    switch (read.outcome) {
      case ReadOutcome::Datagram:
        inbox->push(read.from, std::span(buffer).first(read.size));
        break;
      case ReadOutcome::TooLong:
        warn_too_long(read, buffer.size());
        break;
      case ReadOutcome::Nothing:
        break;
      case ReadOutcome::Failed: {
        const std::string reason = std::strerror(read.error);
        logging::error(kTarget, "udp receive thread stopped: no more datagrams will arrive", {{"error", reason}});
        return;
      }
    }
  }
}

std::expected<CombinedTransport, IoError> transport::bind_udp(UdpTransport udp) {
  platform::Fd reader(::fcntl(udp.descriptor(), F_DUPFD_CLOEXEC, 0));
  if (!reader) return std::unexpected(last_error());
  if (auto set = set_read_timeout(reader.get(), kReceiveThreadTimeout); !set) return std::unexpected(set.error());
  auto inbox = std::make_shared<Inbox>(kInboxCapacity);
  try {
    platform::Thread thread("udp-recv", [reader = std::make_shared<platform::Fd>(std::move(reader)),
                                         inbox](std::stop_token stop) mutable {
      udp_receive_loop(stop, std::move(*reader), std::move(inbox));
    });
    return CombinedTransport(std::move(udp), std::move(inbox), std::move(thread));
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
}

CombinedTransport::~CombinedTransport() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  if (auto joined = thread_.join(); !joined) {
    logging::error(kTarget, "udp receive thread failed", {{"error", joined.error()}});
  }
}

void CombinedTransport::send(const Address& to, std::span<const std::uint8_t> bytes) {
  for (const auto& extra : extras_) {
    if (extra->owns(to)) {
      extra->send(to, bytes);
      return;
    }
  }
  udp_.send(to, bytes);
}

RecvResult CombinedTransport::recv(std::span<std::uint8_t> buffer, RecvTimeout timeout) {
  ORVIK_CHECK(buffer.size() >= kRecvBufferBytes, "receive buffer smaller than a datagram may be");
  for (;;) {
    const auto popped = inbox_->pop(buffer, timeout);
    if (!popped) return std::nullopt;
    if (!popped->is_cut()) return Received{popped->size, popped->from};
    static logging::dedup::DedupSite site;
    if (logging::enabled(logging::Level::Warn, kTarget)) {
      const std::string from = format_address(popped->from);
      logging::warn(site, "inbox-too-long", kTarget, "datagram longer than the receive buffer dropped",
                    {{"from", logging::Display{from}}, {"len", popped->whole_size}, {"cap", buffer.size()}});
    }
    // The wait was spent on the dropped one; whatever else is queued is taken without waiting.
    timeout = std::nullopt;
  }
}

bool CombinedTransport::owns(const Address& peer) const {
  return std::any_of(extras_.begin(), extras_.end(), [&](const auto& extra) { return extra->owns(peer); });
}

std::vector<Address> CombinedTransport::take_closed() {
  std::vector<Address> closed;
  for (const auto& extra : extras_) {
    std::vector<Address> more = extra->take_closed();
    closed.insert(closed.end(), more.begin(), more.end());
  }
  return closed;
}

}  // namespace net
