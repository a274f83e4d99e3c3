/*
 * Acts as a master server inside the test's own loop: a call drains one loopback UDP socket into a
 * batch, then decodes and answers each datagram in arrival order. Heartbeats and flatlines edit
 * the list of servers, and a list request is answered from that list only if it repeats the
 * challenge last issued to the same sender. An asker must therefore have its "getchallenge" served
 * before its "getservers" can succeed.
 */
#include "testkit/net/fake_master.h"

#include <algorithm>
#include <array>
#include <variant>

#include "net/oob.h"

namespace testkit {

std::optional<FakeMaster> FakeMaster::open() {
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return std::nullopt;
  return FakeMaster(std::move(*socket));
}

std::vector<MasterDatagram> FakeMaster::receive(std::chrono::milliseconds wait) {
  std::vector<MasterDatagram> got;
  std::array<std::uint8_t, net::kRecvBufferBytes> buffer{};
  net::RecvTimeout timeout = wait;
  for (;;) {
    const auto read = socket_.recv(buffer, timeout);
    if (!read || !*read) break;
    const net::Received& datagram = **read;
    // The bytes are copied out because the next recv writes into the same buffer.
    got.push_back({datagram.from.port, datagram.from,
                   std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(datagram.size))});
    timeout = std::nullopt;
  }
  return got;
}

std::vector<MasterDatagram> FakeMaster::serve(std::chrono::milliseconds wait) {
  std::vector<MasterDatagram> got = receive(wait);
  // Answering starts after the batch is complete, so whatever a peer sends in reaction waits for
  // the next call.
  for (const MasterDatagram& datagram : got) answer(datagram);
  return got;
}

void FakeMaster::hear(const net::Address& server) {
  if (std::ranges::find(servers_, server) == servers_.end()) servers_.push_back(server);
}

void FakeMaster::answer(const MasterDatagram& datagram) {
  const auto message = net::oob::decode(datagram.bytes);
  if (!message) return;
  if (std::holds_alternative<net::oob::Heartbeat>(*message)) {
    hear(datagram.from);
  } else if (std::holds_alternative<net::oob::Flatline>(*message)) {
    std::erase(servers_, datagram.from);
  } else if (std::holds_alternative<net::oob::GetChallenge>(*message)) {
    const std::uint32_t challenge = next_challenge_++;
    // A repeated request overwrites the sender's earlier challenge, so only the newest is
    // accepted. Use does not remove it, so one challenge can fetch the list several times.
    challenges_[net::address_bytes(datagram.from)] = challenge;
    socket_.send(datagram.from, net::oob::encode(net::oob::Challenge{challenge}));
  } else if (const auto* request = std::get_if<net::oob::GetServers>(&*message)) {
    const auto given = challenges_.find(net::address_bytes(datagram.from));
    if (given == challenges_.end() || given->second != request->challenge) {
      ++lists_refused_;
      return;
    }
    ++lists_sent_;
    // An empty list is still an answer: the asker learns there is nothing.
    std::size_t first = 0;
    do {
      // With 40 to a message, 90 servers go out as 40, 40 and 10, while exactly 40 go out as one
      // message with no empty one after it.
      const std::size_t count = std::min(net::oob::kMaxServers, servers_.size() - first);
      net::oob::Servers list;
      list.addresses.assign(servers_.begin() + static_cast<std::ptrdiff_t>(first),
                            servers_.begin() + static_cast<std::ptrdiff_t>(first + count));
      socket_.send(datagram.from, net::oob::encode(list));
      first += count;
    } while (first < servers_.size());
  }
}

}  // namespace testkit
