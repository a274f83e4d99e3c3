// Master-server heartbeats: a public dedicated server tells up to five master servers (sv_master1 to
// sv_master5) every 60 seconds that it is there. Every network pass calls `poll`, which never blocks: the
// master names are resolved on short-lived detached threads (one per name, five at most) that own their
// copy of the name and a sender of the results channel, and `poll` picks their answers up on a later
// pass. A resolved name is trusted for 10 minutes, a failed one for 15 seconds; a master that becomes known
// between cycles gets its first heartbeat at once. Tests listen for them with testkit/net/fake_master.h.
//
//   for (auto& [to, message] : heartbeat::poll(server.heartbeat, clock.now(), is_public, masters))
//     transport.send(to, net::oob::encode(message));
//
// Belongs to the network side (src/server/net/): below the server core, which reaches it through its network
// services; it depends only on the shared modules.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"
#include "net/master.h"
#include "net/oob.h"
#include "util/channel.h"

namespace server::heartbeat {

inline constexpr std::chrono::seconds kPeriod{60};
inline constexpr std::chrono::seconds kResolvedLife{600};
inline constexpr std::chrono::seconds kFailedLife{15};
inline constexpr std::size_t kMaxMasters = 5;
// Resolver threads under way at once, over all names.
inline constexpr std::size_t kMaxResolvers = kMaxMasters;

// Name to address; may block. Runs on resolver threads only.
using Resolver = std::function<std::optional<net::Address>(std::string_view name)>;

struct Resolved {
  std::string name;
  std::optional<net::Address> address;
};
using ResultChannel = util::Channel<Resolved>;

struct MasterCacheEntry {
  std::optional<net::Address> address;  // none: the name did not resolve
  std::chrono::nanoseconds resolved_at{};
};

struct HeartbeatState {
  // Never fills: at most kMaxResolvers results are ever in flight.
  std::shared_ptr<ResultChannel> results = std::make_shared<ResultChannel>(kMaxResolvers * 2);
  std::vector<net::Address> last_targets;
  std::optional<std::chrono::nanoseconds> next_heartbeat_at;
  std::map<std::string, MasterCacheEntry, std::less<>> cache;  // by trimmed name
  std::set<std::string, std::less<>> pending;                   // names with a resolver under way
};

struct Outgoing {
  net::Address to;
  net::OobMessage message;
};

// One network pass: takes the finished lookups, starts the ones due, and gives the heartbeats to send now.
// A server that is not public sends nothing and starts no lookup.
std::vector<Outgoing> poll(HeartbeatState& state, std::chrono::nanoseconds now, bool is_public,
                           std::span<const std::string> master_names,
                           const Resolver& resolver = net::resolve_master);

// A resolver thread's body: one lookup, the warning when it fails, the result sent (a closed channel is
// ignored).
void run_resolver(std::string name, const std::shared_ptr<ResultChannel>& results, const Resolver& resolver);

// The console's "heartbeat": the next pass sends to every known master.
void request_now(HeartbeatState& state);

}  // namespace server::heartbeat
