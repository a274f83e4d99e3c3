#include "testkit/lossy_relay.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <utility>
#include <vector>

namespace testkit {
namespace {

struct Datagram {
  std::uint16_t to;  // a loopback port
  std::vector<std::uint8_t> bytes;
};

// Both ends are on the loopback interface, so a port says who a peer is.
sockaddr_storage loopback(std::uint16_t port, bool ipv6, socklen_t& size) {
  sockaddr_storage storage{};
  if (ipv6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    in6.sin6_port = htons(port);
    size = sizeof in6;
  } else {
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(port);
    size = sizeof in;
  }
  return storage;
}

std::uint16_t port_of(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
}

}  // namespace

std::optional<LossyRelay> LossyRelay::open(std::uint16_t server_port, RelayFaults faults, bool ipv6) {
  platform::Fd socket(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return std::nullopt;
  // Room for a burst of whole large messages; the system caps it at its own maximum.
  const int buffer = 4 << 20;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  socklen_t size = 0;
  const sockaddr_storage bind_to = loopback(0, ipv6, size);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&bind_to), size) != 0) return std::nullopt;
  sockaddr_storage bound{};
  socklen_t bound_size = sizeof bound;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) return std::nullopt;
  return LossyRelay(std::move(socket), port_of(bound), server_port, faults, ipv6);
}

double LossyRelay::chance() {
  // splitmix64: the same faults for the same seed on every machine.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

std::size_t LossyRelay::pump(std::chrono::milliseconds wait) {
  pollfd ready{socket_.get(), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return 0;

  std::vector<Datagram> batch;
  std::vector<std::uint8_t> buffer(65'536);
  std::size_t arrived = 0;
  for (;;) {
    sockaddr_storage from{};
    socklen_t from_size = sizeof from;
    const ssize_t got = ::recvfrom(socket_.get(), buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0) break;
    ++arrived;
    ++counts_.received;
    const std::uint16_t sender = port_of(from);
    std::uint16_t to = server_port_;
    if (sender == server_port_) {
      if (client_port_ == 0) continue;
      to = client_port_;
    } else {
      client_port_ = sender;
    }
    if (chance() < faults_.loss) {
      ++counts_.dropped;
      continue;
    }
    batch.push_back(Datagram{to, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got)});
    if (chance() < faults_.duplication) {
      ++counts_.duplicated;
      batch.push_back(batch.back());
    }
  }
  for (std::size_t i = 0; i + 1 < batch.size(); ++i) {
    if (chance() < faults_.reordering) {
      ++counts_.reordered;
      std::swap(batch[i], batch[i + 1]);
      ++i;
    }
  }
  for (const Datagram& datagram : batch) {
    socklen_t size = 0;
    const sockaddr_storage to = loopback(datagram.to, ipv6_, size);
    if (::sendto(socket_.get(), datagram.bytes.data(), datagram.bytes.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&to), size) >= 0) {
      ++counts_.sent;
    }
  }
  return arrived;
}

}  // namespace testkit
