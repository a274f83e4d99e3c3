// A master server on 127.0.0.1 with a port the system picks. It has no thread: the test calls receive(),
// which keeps every datagram with its sender, or serve(), which also plays the master: it remembers the
// servers whose heartbeats it heard, answers "getchallenge" with a challenge of its own and "getservers"
// that carries that challenge with the servers it heard, at most 40 a message, as a master does. Both wait
// for a first datagram at most as long as they are told and then take what is there, so a test stays
// bounded.
//
//   testkit::FakeMaster master = *testkit::FakeMaster::open();
//   start a server with +set sv_master1 127.0.0.1:master.port();
//   master.serve(std::chrono::milliseconds(20));  // in the test's loop, beside the client's poll
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "net/address.h"
#include "net/transport.h"

namespace testkit {

struct MasterDatagram {
  std::uint16_t from_port = 0;
  net::Address from;
  std::vector<std::uint8_t> bytes;
};

class FakeMaster {
 public:
  // None when the socket cannot be made.
  static std::optional<FakeMaster> open();

  std::uint16_t port() const { return socket_.local_addr().port; }
  net::Address address() const { return socket_.local_addr(); }
  // The datagrams that arrived since the last call, waiting up to `wait` for a first one.
  std::vector<MasterDatagram> receive(std::chrono::milliseconds wait);
  // receive(), then each datagram answered as a master answers it.
  std::vector<MasterDatagram> serve(std::chrono::milliseconds wait);

  // The servers heard from, in the order of their first heartbeat (a flatline forgets one).
  const std::vector<net::Address>& servers() const { return servers_; }
  // As if a heartbeat had come from the address.
  void hear(const net::Address& server);
  // The "getservers" requests answered, and those refused for a challenge this master never gave.
  std::size_t lists_sent() const { return lists_sent_; }
  std::size_t lists_refused() const { return lists_refused_; }

 private:
  explicit FakeMaster(net::UdpTransport socket) : socket_(std::move(socket)) {}
  void answer(const MasterDatagram& datagram);

  net::UdpTransport socket_;
  std::vector<net::Address> servers_;
  std::map<std::array<std::uint8_t, net::kAddressBytes>, std::uint32_t> challenges_;  // by asker
  std::uint32_t next_challenge_ = 0x5EED0001;
  std::size_t lists_sent_ = 0;
  std::size_t lists_refused_ = 0;
};

}  // namespace testkit
