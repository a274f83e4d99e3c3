/*
 * Tells master servers about a public server without ever waiting for a name lookup. Each `poll`
 * moves finished lookups into the cache, starts a thread for a name whose entry is missing or
 * stale, and returns the heartbeats due. Only the polling side touches the cache and the pending
 * set; a resolver thread works on its own copies and hands its answer over through the results
 * channel, so that state needs no lock.
 */
#include "server/net/heartbeat/heartbeat.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "logging/log.h"
#include "platform/thread_name.h"
#include "util/ascii.h"

namespace server::heartbeat {
namespace {

constexpr std::string_view kTarget = "server::heartbeat";

// Each name is reported at its 1st, 2nd, 4th, 8th ... failure.
void warn_unresolved(std::string_view name) {
  static logging::dedup::DedupSite site;
  logging::warn(site, name, kTarget, "master name did not resolve", {{"master", name}});
}

bool is_fresh(const MasterCacheEntry& entry, std::chrono::nanoseconds now) {
  // An age equal to the life is already stale: a name that failed at 0 s is fresh at 14 s and
  // looked up again at 15 s.
  const auto age = now - entry.resolved_at;
  return entry.address ? age < kResolvedLife : age < kFailedLife;
}

void start_resolver(HeartbeatState& state, const std::string& name, std::chrono::nanoseconds now,
                    const Resolver& resolver) {
  // A name turned away at the cap is not remembered; its entry stays missing or stale, so a later
  // poll tries again.
  if (state.pending.contains(name) || state.pending.size() >= kMaxResolvers) return;
  try {
    // The thread is detached and may outlive `state`, so it captures copies; its shared pointer
    // keeps the channel alive.
    std::thread([name, results = state.results, resolver] {
      platform::set_thread_name("master-resolve");
      run_resolver(name, results, resolver);
    }).detach();
    // Marked only once the thread exists, because nothing but an arriving result clears the mark.
    state.pending.insert(name);
  } catch (const std::system_error&) {
    // No thread: the same as a lookup that failed, retried when that goes stale.
    warn_unresolved(name);
    state.cache.insert_or_assign(name, MasterCacheEntry{std::nullopt, now});
  }
}

}  // namespace

void run_resolver(std::string name, const std::shared_ptr<ResultChannel>& results, const Resolver& resolver) {
  std::optional<net::Address> address = resolver(name);
  if (!address) warn_unresolved(name);
  // A failure is sent too: without a result the name would stay pending and never be retried.
  results->try_send(Resolved{std::move(name), address});
}

std::vector<Outgoing> poll(HeartbeatState& state, std::chrono::nanoseconds now, bool is_public,
                           std::span<const std::string> master_names, const Resolver& resolver) {
  // Drained first, so a name just answered counts as fresh below. Its age runs from this pass, not
  // from the end of the lookup.
  while (std::optional<Resolved> result = state.results->try_recv()) {
    state.pending.erase(result->name);
    state.cache.insert_or_assign(std::move(result->name), MasterCacheEntry{result->address, now});
  }

  std::vector<std::string_view> names;
  for (const std::string& configured : master_names) {
    const std::string_view name = util::trim(configured);
    if (!name.empty()) names.push_back(name);
  }

  std::vector<net::Address> targets;
  if (is_public) {
    for (const std::string_view name : names) {
      const auto entry = state.cache.find(name);
      if (entry == state.cache.end() || !is_fresh(entry->second, now)) start_resolver(state, std::string(name), now, resolver);
      // A stale address keeps its heartbeats while the name is looked up again.
      const auto known = state.cache.find(name);
      if (known != state.cache.end() && known->second.address &&
          std::ranges::find(targets, *known->second.address) == targets.end()) {
        targets.push_back(*known->second.address);
      }
    }
  }
  // Runs for a server that is not public as well, and also discards a late result for a name no
  // longer configured.
  std::erase_if(state.cache, [&](const auto& entry) { return std::ranges::find(names, entry.first) == names.end(); });

  const bool due = !state.next_heartbeat_at || now >= *state.next_heartbeat_at;
  std::vector<Outgoing> out;
  for (const net::Address& target : targets) {
    if (due || std::ranges::find(state.last_targets, target) == state.last_targets.end()) {
      out.push_back(Outgoing{target, net::oob::Heartbeat{net::oob::kProtocol}});
    }
  }
  // With no known master the deadline is left alone, so the first one to resolve finds a heartbeat
  // due.
  if (due && !targets.empty()) state.next_heartbeat_at = now + kPeriod;
  // Empty after a pass that is not public, which makes each master count as new when the server
  // goes public again.
  state.last_targets = std::move(targets);
  return out;
}

void request_now(HeartbeatState& state) { state.next_heartbeat_at.reset(); }

}  // namespace server::heartbeat
