// A UDP relay on the loopback interface that loses, duplicates and reorders datagrams, for tests of the
// layers above the datagram transports. A client sends to the relay's port instead of the server's; the
// relay forwards to the server, and what the server sends back to the relay goes to the last client seen.
// It has no thread: the test calls pump(), which forwards what has arrived, so a test decides when
// datagrams move and its loops stay bounded. Faults come from a seeded generator: a run repeats exactly.
//
//   testkit::LossyRelay relay = *testkit::LossyRelay::open(server_port, {.loss = 0.25, .duplication = 0.1});
//   client.send(to relay.port());
//   relay.pump(std::chrono::milliseconds(50));
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/descriptor.h"

namespace testkit {

struct RelayFaults {
  double loss = 0;         // chance that a datagram is dropped
  double duplication = 0;  // chance that a datagram that passed goes out twice
  double reordering = 0;   // chance that a datagram trades places with the one after it in a pump
  std::uint64_t seed = 1;
};

struct RelayCounts {
  std::size_t received = 0;
  std::size_t dropped = 0;
  std::size_t duplicated = 0;
  std::size_t reordered = 0;
  std::size_t sent = 0;
};

class LossyRelay {
 public:
  // Listens on 127.0.0.1 (or ::1) with a free port and forwards to `server_port` there; nothing when the
  // socket cannot be made.
  static std::optional<LossyRelay> open(std::uint16_t server_port, RelayFaults faults, bool ipv6 = false);

  std::uint16_t port() const { return port_; }
  const RelayCounts& counts() const { return counts_; }
  void set_faults(RelayFaults faults) { faults_ = faults; }

  // Waits up to `wait` for a first datagram, then takes every one that is there and forwards them, with
  // the faults applied, in both directions. Returns how many arrived.
  std::size_t pump(std::chrono::milliseconds wait);

 private:
  LossyRelay(platform::Fd socket, std::uint16_t port, std::uint16_t server_port, RelayFaults faults, bool ipv6)
      : socket_(std::move(socket)), port_(port), server_port_(server_port), faults_(faults), ipv6_(ipv6),
        state_(faults.seed) {}
  double chance();

  platform::Fd socket_;
  std::uint16_t port_;
  std::uint16_t server_port_;
  std::uint16_t client_port_ = 0;  // 0 until a client has sent
  RelayFaults faults_;
  bool ipv6_;
  std::uint64_t state_;
  RelayCounts counts_;
};

}  // namespace testkit
