// The master side of the master-server protocol. Game servers announce themselves with heartbeats and are
// listed once they answer the getinfo probe that each heartbeat earns them; clients ask for a challenge
// and then for the servers of their protocol. `MasterList` has no socket and no thread: its owner decodes
// each connectionless datagram, hands it in with the sender and the monotonic time, sends back the
// messages it returns, and calls `expire` now and then. The same calls at the same times give the same
// answers (apart from the challenge values), so tests pass the time in.
//
//   auto masters = master::MasterList::create(clock.now());
//   for (auto& [to, reply] : masters->handle_packet(from, std::move(*message), clock.now())) send(to, reply);
//   masters->expire(clock.now());
//
// Anything refused is logged on target "master" with a short key, deduplicated per key (written at the
// 1st, 2nd, 4th ... occurrence, the count in "seen"). Used from one thread only; it takes no locks.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/address.h"
#include "net/challenge.h"
#include "net/oob.h"
#include "util/siphash.h"

namespace master {

// Monotonic time as platform::Clock gives it.
using Time = std::chrono::nanoseconds;

inline constexpr std::size_t kMaxListed = 4'096;
inline constexpr std::size_t kMaxProbes = 1'024;
// Listed servers plus pending probes of one IP address.
inline constexpr std::size_t kMaxPerIp = 8;
inline constexpr Time kProbeDeadline = std::chrono::seconds(5);
// A listed server goes when more whole seconds than this have passed since its last answer.
inline constexpr std::int64_t kListedSeconds = 179;
inline constexpr std::size_t kMaxAnswered = 320;
inline constexpr std::size_t kAddressesPerMessage = net::oob::kMaxServers;
inline constexpr std::size_t kMaxLimiterKeys = 8'192;

// Hashes of addresses that strangers choose, keyed so that they cannot aim at one bucket.
struct AddressHash {
  util::SipKey key;
  std::size_t operator()(const net::Address& address) const;
};

// An IP address without its port: all ports of one host share a rate.
struct IpKey {
  net::Address::Family family = net::Address::Family::V4;
  std::array<std::uint8_t, 16> ip{};
  bool operator==(const IpKey&) const = default;
};
IpKey ip_key(const net::Address& address);

struct IpKeyHash {
  util::SipKey key;
  std::size_t operator()(const IpKey& ip) const;
};

// Token buckets: one global, one per IP address (at most kMaxLimiterKeys of them).
struct RateLimiter {
  struct Bucket {
    float tokens = 0;
    Time last_refill{};
  };

  RateLimiter(float per_key_burst, float per_key_rate, float global_burst, float global_rate, Time now,
              const util::SipKey& hash_key)
      : global_tokens(global_burst), last_global_refill(now), keys(0, IpKeyHash{hash_key}),
        per_key_burst(per_key_burst), per_key_rate(per_key_rate), global_burst(global_burst), global_rate(global_rate) {}

  float global_tokens;
  Time last_global_refill;
  std::unordered_map<IpKey, Bucket, IpKeyHash> keys;
  float per_key_burst;
  float per_key_rate;
  float global_burst;
  float global_rate;
};

// True when a request from that IP address may go through now (and charges it); the port is not looked at.
bool rate_limited(RateLimiter& limiter, const net::Address& from, Time now);

// The entry that was under the address, taken out of the table.
template <class Table>
std::optional<typename Table::mapped_type> table_remove(Table& table, const net::Address& address) {
  const auto it = table.find(address);
  if (it == table.end()) return std::nullopt;
  auto entry = std::move(it->second);
  table.erase(it);
  return entry;
}

// IPv4 before IPv6, then the address as an unsigned number, then the port (then flow and scope).
bool address_less(const net::Address& a, const net::Address& b);

struct ServerEntry {
  Time last_answer{};
  std::uint32_t protocol = 0;
};

struct Probe {
  Time deadline{};
  bool delist = false;  // the address leaves the list too when the probe runs out unanswered
};

struct Outgoing {
  net::Address to;
  net::OobMessage message;
  bool operator==(const Outgoing&) const = default;
};

class MasterList {
 public:
  // Fails only when the system gives no random bytes for the keys.
  static std::expected<MasterList, std::string> create(Time now);

  // The messages to send, in order; none when nothing is answered.
  std::vector<Outgoing> handle_packet(const net::Address& from, net::OobMessage message, Time now);
  // A heartbeat (or, with `delist`, a flatline) from the sender: a GetInfo probe, or nothing when refused.
  std::vector<Outgoing> heartbeat(const net::Address& from, bool delist, Time now);
  // Removes the probes that ran out (with the servers they delist) and the servers that stopped answering.
  void expire(Time now);
  // The listed servers of that protocol in address order, at most kMaxAnswered.
  std::vector<net::Address> list(std::uint32_t protocol) const;

  const std::unordered_map<net::Address, ServerEntry, AddressHash>& servers() const { return servers_; }
  const std::unordered_map<net::Address, Probe, AddressHash>& probes() const { return probes_; }

 private:
  MasterList(const net::oob::ChallengeKey& challenge_key, const util::SipKey& hash_key, Time now);

  std::uint64_t seconds_since_created(Time now) const;
  void handle_info(const net::Address& from, const net::InfoList& info, Time now);
  std::vector<Outgoing> handle_get_servers(const net::Address& from, const net::oob::GetServers& query, Time now);

  net::oob::ChallengeKey challenge_key_;
  std::unordered_map<net::Address, ServerEntry, AddressHash> servers_;
  std::unordered_map<net::Address, Probe, AddressHash> probes_;
  RateLimiter heartbeats_;
  RateLimiter queries_;
  Time created_;
};

}  // namespace master
