/*
 * Opens a non-blocking loopback socket and, on request, empties its queue into a list. Any failure
 * while opening gives no object, and the descriptor is closed by its owner.
 */
#include "testkit/fake_master.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>

namespace testkit {

std::optional<FakeMaster> FakeMaster::open() {
  platform::Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  // The bind asked for port 0, so the port the system chose has to be read back.
  socklen_t size = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
  return FakeMaster(std::move(socket), ntohs(address.sin_port));
}

std::vector<MasterDatagram> FakeMaster::receive(std::chrono::milliseconds wait) {
  std::vector<MasterDatagram> got;
  pollfd ready{socket_.get(), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return got;
  std::array<std::uint8_t, 65'536> buffer{};
  // Runs until recvfrom fails, which on this non-blocking socket is how an empty queue shows. An
  // empty datagram has length 0 and is kept.
  for (;;) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t length = ::recvfrom(socket_.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (length < 0) break;
    got.push_back({ntohs(from.sin_port), std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length)});
  }
  return got;
}

}  // namespace testkit
