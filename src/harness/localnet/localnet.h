// The in-process datagram network: game servers and network clients that all live in the driver's process
// exchange datagrams through it without sockets. Each participant registers an address of its choosing and
// gets a `LocalEndpoint`, a `net::Transport` like the UDP one, so server and client code runs on it
// unchanged. Delivery is reliable and ordered per sender and receiver; a datagram to an address nobody
// holds is dropped, as on a network. Nothing is bound at the operating-system level.
//
//   auto network = harness::LocalNetwork::create();
//   std::unique_ptr<net::Transport> server = harness::register_address(network, server_addr);
//   auto client = harness::register_address(network, client_addr);
//   client->send(server_addr, bytes);
//
// Any thread may send to any endpoint while its owner receives on it; each endpoint itself is used by one
// thread at a time. The table lock is held for one lookup, insert or removal; the copy of the payload and
// the wake-up of the receiver happen outside it. An endpoint remembers where its last destination led
// until the table next changes, so a run of datagrams to one peer takes the lock once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "net/address.h"
#include "net/transport.h"

namespace harness {

class LocalEndpoint;

class LocalNetwork {
  struct Private {};

 public:
  explicit LocalNetwork(Private) {}
  LocalNetwork(const LocalNetwork&) = delete;
  LocalNetwork& operator=(const LocalNetwork&) = delete;

  // A new network with nobody registered.
  static std::shared_ptr<LocalNetwork> create();

  // One datagram from the endpoint to whoever holds `to` now, sent as from the endpoint's address; dropped
  // with a debug event when nobody does. The sender is not told.
  void deliver(LocalEndpoint& from, const net::Address& to, std::span<const std::uint8_t> bytes);
  // The address the endpoint was registered under: its local address.
  static net::Address endpoint_addr(const LocalEndpoint& endpoint);
  // Takes the endpoint's address out of the table, but only while it still leads to this endpoint: a
  // later registration of the same address keeps receiving when the older endpoint goes.
  void remove(const LocalEndpoint& endpoint);

 private:
  friend std::unique_ptr<LocalEndpoint> register_address(const std::shared_ptr<LocalNetwork>&, const net::Address&);

  // The hash is computed before the lock is taken, so that the lock covers the probe alone.
  struct Key {
    net::Address address;
    std::size_t hash = 0;
    bool operator==(const Key& other) const { return address == other.address; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept { return key.hash; }
  };
  static Key key_of(const net::Address& address);

  std::mutex table_lock_;
  std::unordered_map<Key, std::shared_ptr<net::Inbox>, KeyHash> table_;
  // Counts the table's changes (written under the lock): a remembered destination holds while it stays.
  std::atomic<std::uint64_t> generation_{0};
};

// A fresh endpoint holding the address, with an empty inbox without a capacity limit. An earlier endpoint
// of the address stays usable but receives nothing more.
std::unique_ptr<LocalEndpoint> register_address(const std::shared_ptr<LocalNetwork>& network, const net::Address& address);

class LocalEndpoint final : public net::Transport {
 public:
  LocalEndpoint(std::shared_ptr<LocalNetwork> network, const net::Address& address, std::shared_ptr<net::Inbox> inbox)
      : address_(address), network_(std::move(network)), inbox_(std::move(inbox)) {}
  LocalEndpoint(const LocalEndpoint&) = delete;
  LocalEndpoint& operator=(const LocalEndpoint&) = delete;
  // Leaves the table (see LocalNetwork::remove).
  ~LocalEndpoint() override;

  net::Address local_addr() const override { return LocalNetwork::endpoint_addr(*this); }
  void send(const net::Address& to, std::span<const std::uint8_t> bytes) override;
  // The oldest datagram, waiting up to the time-out for one. A datagram longer than the buffer is dropped
  // whole with a warning, never handed up in part, and the next one is taken in its place.
  net::RecvResult recv(std::span<std::uint8_t> buffer, net::RecvTimeout timeout) override;
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return no_closed_peers(); }

  const std::shared_ptr<net::Inbox>& inbox() const { return inbox_; }

 private:
  friend class LocalNetwork;

  // Where the last destination led (nobody, when `inbox` is empty) at the table's `generation`.
  struct Route {
    net::Address to;
    std::shared_ptr<net::Inbox> inbox;
    std::uint64_t generation = 0;
    bool is_known = false;
  };

  net::Address address_;
  std::shared_ptr<LocalNetwork> network_;
  std::shared_ptr<net::Inbox> inbox_;
  Route route_;
};

}  // namespace harness
