#include "harness/localnet/localnet.h"

#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "logging/log.h"

namespace harness {
namespace {

constexpr std::string_view kTarget = "net::transport";
// Every endpoint's inbox: a sender in the same process is never refused for a slow receiver.
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

}  // namespace

LocalNetwork::Key LocalNetwork::key_of(const net::Address& address) {
  // The addresses are the driver's own choice, not a stranger's: an unkeyed hash will do.
  const auto bytes = net::address_bytes(address);
  return {address, std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))};
}

std::shared_ptr<LocalNetwork> LocalNetwork::create() { return std::make_shared<LocalNetwork>(Private{}); }

std::unique_ptr<LocalEndpoint> register_address(const std::shared_ptr<LocalNetwork>& network, const net::Address& address) {
  auto inbox = std::make_shared<net::Inbox>(kUnbounded);
  LocalNetwork::Key key = LocalNetwork::key_of(address);
  std::shared_ptr<net::Inbox> replaced;  // released after the lock
  {
    const std::lock_guard lock(network->table_lock_);
    auto [it, is_new] = network->table_.try_emplace(std::move(key), inbox);
    if (!is_new) replaced = std::exchange(it->second, inbox);
    network->generation_.fetch_add(1, std::memory_order_release);
  }
  return std::make_unique<LocalEndpoint>(network, address, std::move(inbox));
}

void LocalNetwork::deliver(LocalEndpoint& from, const net::Address& to, std::span<const std::uint8_t> bytes) {
  LocalEndpoint::Route& route = from.route_;
  // Read before the lookup: a change made while it runs is seen by the next datagram.
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  if (!route.is_known || route.generation != generation || route.to != to) {
    const Key key = key_of(to);
    std::shared_ptr<net::Inbox> inbox;
    {
      const std::lock_guard lock(table_lock_);
      if (const auto it = table_.find(key); it != table_.end()) inbox = it->second;
    }
    route = {to, std::move(inbox), generation, true};
  }
  if (route.inbox) {
    net::transport::inbox_push(*route.inbox, from.local_addr(), bytes);
    return;
  }
  if (!logging::enabled(logging::Level::Debug, kTarget)) return;
  const std::string text = net::format_address(to);
  logging::debug(kTarget, "datagram to an address nobody holds dropped", {{"to", logging::Display{text}}});
}

net::Address LocalNetwork::endpoint_addr(const LocalEndpoint& endpoint) { return endpoint.address_; }

void LocalNetwork::remove(const LocalEndpoint& endpoint) {
  const Key key = key_of(endpoint.local_addr());
  const std::lock_guard lock(table_lock_);
  if (const auto it = table_.find(key); it != table_.end() && it->second == endpoint.inbox()) {
    table_.erase(it);
    generation_.fetch_add(1, std::memory_order_release);
  }
}

LocalEndpoint::~LocalEndpoint() { network_->remove(*this); }

void LocalEndpoint::send(const net::Address& to, std::span<const std::uint8_t> bytes) {
  network_->deliver(*this, to, bytes);
}

net::RecvResult LocalEndpoint::recv(std::span<std::uint8_t> buffer, net::RecvTimeout timeout) {
  for (;;) {
    const auto popped = net::transport::inbox_pop(*inbox_, buffer, timeout);
    if (!popped) return std::nullopt;
    if (!popped->is_cut()) return net::Received{popped->size, popped->from};
    // A datagram cut to the buffer would be read as a whole, shorter one: corrupt input.
    static logging::dedup::DedupSite site;
    if (logging::enabled(logging::Level::Warn, kTarget)) {
      const std::string sender = net::format_address(popped->from);
      logging::warn(site, "inbox-too-long", kTarget, "datagram longer than the receive buffer dropped",
                    {{"from", logging::Display{sender}}, {"len", popped->whole_size}, {"cap", buffer.size()}});
    }
    // The wait was spent on the dropped one; whatever else is queued is taken without waiting.
    timeout = std::nullopt;
  }
}

}  // namespace harness
