// Test helpers for the layers over a Transport: a transport that keeps what is sent through it, and a
// loopback UDP pair to run them over real sockets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "net/address.h"
#include "net/transport.h"

namespace net::testing {

struct SentDatagram {
  Address to;
  std::vector<std::uint8_t> bytes;
};

struct Inbound {
  Address from;
  std::vector<std::uint8_t> bytes;
};

// Keeps every datagram sent; receives what the test put in `inbound`, then an error when `recv_error` is set,
// then nothing. Owns the peers in `owned` and reports `closed` once.
class RecordingTransport : public Transport {
 public:
  Address local_addr() const override { return local; }
  void send(const Address& to, std::span<const std::uint8_t> bytes) override {
    sent.push_back({to, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  }
  RecvResult recv(std::span<std::uint8_t> buffer, RecvTimeout) override {
    if (inbound.empty()) {
      if (recv_error) return std::unexpected(*std::exchange(recv_error, std::nullopt));
      return std::nullopt;
    }
    Inbound next = std::move(inbound.front());
    inbound.pop_front();
    const std::size_t n = std::min(next.bytes.size(), buffer.size());
    std::copy_n(next.bytes.begin(), n, buffer.begin());
    return Received{n, next.from};
  }
  bool owns(const Address& peer) const override {
    for (const Address& a : owned) {
      if (a == peer) return true;
    }
    return false;
  }
  std::vector<Address> take_closed() override { return std::exchange(closed, {}); }

  Address local = Address::v4({127, 0, 0, 1}, 1);
  std::vector<SentDatagram> sent;
  std::vector<Address> owned;
  std::vector<Address> closed;
  std::deque<Inbound> inbound;
  std::optional<IoError> recv_error;
};

inline Address loopback_v4(std::uint16_t port = 0) { return Address::v4({127, 0, 0, 1}, port); }
inline Address loopback_v6(std::uint16_t port = 0) {
  std::array<std::uint8_t, 16> ip{};
  ip[15] = 1;
  return Address::v6(ip, port);
}

inline UdpTransport bind_loopback(const Address& address = loopback_v4()) {
  auto bound = transport::bind_socket(address);
  if (!bound) throw std::runtime_error("bind failed: " + bound.error().message());
  return std::move(*bound);
}

}  // namespace net::testing
