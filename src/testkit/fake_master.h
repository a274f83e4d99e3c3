// A master server that only listens: a UDP socket on 127.0.0.1 with a port the system picks, keeping every
// datagram it gets with its sender's port. It has no thread: the test calls receive(), which waits for the
// first datagram at most as long as it is told and then takes what is there, so a test stays bounded.
//
//   testkit::FakeMaster master = *testkit::FakeMaster::open();
//   send heartbeats to 127.0.0.1:master.port();
//   auto got = master.receive(std::chrono::seconds(5));
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/descriptor.h"

namespace testkit {

struct MasterDatagram {
  std::uint16_t from_port = 0;
  std::vector<std::uint8_t> bytes;
};

class FakeMaster {
 public:
  // None when the socket cannot be made.
  static std::optional<FakeMaster> open();

  std::uint16_t port() const { return port_; }
  // The datagrams that arrived since the last call, waiting up to `wait` for a first one.
  std::vector<MasterDatagram> receive(std::chrono::milliseconds wait);

 private:
  FakeMaster(platform::Fd socket, std::uint16_t port) : socket_(std::move(socket)), port_(port) {}
  platform::Fd socket_;
  std::uint16_t port_;
};

}  // namespace testkit
