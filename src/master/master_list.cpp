/*
 * Answers the connectionless packets of a master server from two tables keyed by address: listed
 * servers and outstanding probes. A heartbeat or flatline that passes its limits only opens a
 * probe. The list itself changes when an answer carrying the right challenge arrives, or in
 * `expire`. Clients take the other path: a challenge first, then a query that must return it, both
 * charged to the query limiter. Times are passed in by the caller, and challenges count seconds
 * from the creation of the object.
 */
#include "master/master_list.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "logging/log.h"
#include "util/decimal.h"

namespace master {
namespace {

constexpr std::string_view kTarget = "master";

// Heartbeats come once a few minutes from each server; queries from each browsing client.
constexpr float kHeartbeatBurst = 10;
// Tokens per second: an address that has spent its burst of 10 earns one heartbeat each 10
// seconds.
constexpr float kHeartbeatRate = 0.1f;
constexpr float kHeartbeatGlobalBurst = 200;
constexpr float kHeartbeatGlobalRate = 50;
constexpr float kQueryBurst = 4;
// Fetching a list costs two tokens, one for the challenge and one for the query, so a full bucket
// covers two fetches and then one every 4 seconds.
constexpr float kQueryRate = 0.5f;
constexpr float kQueryGlobalBurst = 500;
constexpr float kQueryGlobalRate = 200;

// Seconds as a float from their whole and nanosecond parts; no time passed when `to` is not later.
float seconds_between(Time from, Time to) {
  if (to <= from) return 0;
  const auto elapsed = to - from;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = (elapsed - whole).count();
  return static_cast<float>(whole.count()) + static_cast<float>(nanos) / 1e9f;
}

std::int64_t whole_seconds_between(Time from, Time to) {
  if (to <= from) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

// Every refusal is one call site: its counts are kept per key.
logging::dedup::DedupSite g_refusals;

// The level is checked first so that the address is not formatted when the warning would not be
// written.
void refuse(std::string_view key, std::string_view message, const net::Address& from) {
  if (!logging::enabled(logging::Level::Warn, kTarget)) return;
  const std::string text = net::format_address(from);
  logging::warn(g_refusals, key, kTarget, message, {{"from", logging::Display{text}}});
}

// The counts tell which limit was hit: with `listed` below kMaxListed and `pending` below
// kMaxProbes, it was the one per IP address.
void refuse_full(const net::Address& from, std::size_t listed, std::size_t pending) {
  if (!logging::enabled(logging::Level::Warn, kTarget)) return;
  const std::string text = net::format_address(from);
  logging::warn(g_refusals, "heartbeat-refused", kTarget, "heartbeat dropped: list or per-address limit reached",
                {{"from", logging::Display{text}}, {"listed", listed}, {"pending", pending}});
}

// The value of the first pair with exactly that key.
const std::string* first_value(const net::InfoList& info, std::string_view key) {
  const auto it = std::ranges::find(info, key, &net::InfoPair::key);
  return it == info.end() ? nullptr : &it->value;
}

// Empty both when the key is missing and when its value does not parse as a 32-bit decimal.
std::optional<std::uint32_t> first_number(const net::InfoList& info, std::string_view key) {
  const std::string* value = first_value(info, key);
  if (value == nullptr) return std::nullopt;
  return util::parse_decimal<std::uint32_t>(*value);
}

bool same_ip(const net::Address& a, const net::Address& b) { return a.family == b.family && a.ip == b.ip; }

}  // namespace

std::size_t AddressHash::operator()(const net::Address& address) const {
  return static_cast<std::size_t>(util::siphash_1_3(key, net::address_bytes(address)));
}

IpKey ip_key(const net::Address& address) { return {address.family, address.ip}; }

// The family goes in as byte 0 and the address fills bytes 1 to 16, so equal address bytes of
// different families give different hash input.
std::size_t IpKeyHash::operator()(const IpKey& ip) const {
  std::array<std::uint8_t, 17> bytes{};
  bytes[0] = static_cast<std::uint8_t>(ip.family);
  std::ranges::copy(ip.ip, bytes.begin() + 1);
  return static_cast<std::size_t>(util::siphash_1_3(key, bytes));
}

bool rate_limited(RateLimiter& limiter, const net::Address& from, Time now) {
  limiter.global_tokens = std::min(limiter.global_burst, limiter.global_tokens + limiter.global_rate *
                                                                                 seconds_between(limiter.last_global_refill, now));
  limiter.last_global_refill = now;
  // Refusing here leaves the address's own bucket untouched and adds no key to the table.
  if (limiter.global_tokens < 1) return false;
  // Before the lookup, so that a full table refuses keys it knows too: a flood of addresses cannot keep
  // a table of old keys that lets only its own members through.
  if (limiter.keys.size() >= kMaxLimiterKeys) {
    // A bucket idle this long is full again: forgetting it changes nothing.
    const float refill_seconds = limiter.per_key_burst / limiter.per_key_rate;
    std::erase_if(limiter.keys, [&](const auto& entry) {
      return seconds_between(entry.second.last_refill, now) >= refill_seconds;
    });
    if (limiter.keys.size() >= kMaxLimiterKeys) return false;
  }
  // A new address starts with a full bucket stamped `now`, so the refill below adds nothing to it.
  auto [it, is_new] = limiter.keys.try_emplace(ip_key(from), RateLimiter::Bucket{limiter.per_key_burst, now});
  RateLimiter::Bucket& bucket = it->second;
  bucket.tokens = std::min(limiter.per_key_burst,
                           bucket.tokens + limiter.per_key_rate * seconds_between(bucket.last_refill, now));
  // Moved on even when the request is refused, because the time up to now is already in `tokens`.
  // At 0.1 per second, 0.6 tokens are refused, and 4 seconds later they have become 1.
  bucket.last_refill = now;
  // A refusal costs no token in either bucket, so one address over its rate does not use up the
  // global share.
  if (bucket.tokens < 1) return false;
  bucket.tokens -= 1;
  limiter.global_tokens -= 1;
  return true;
}

bool address_less(const net::Address& a, const net::Address& b) {
  return std::tie(a.family, a.ip, a.port, a.flow_info, a.scope_id) <
         std::tie(b.family, b.ip, b.port, b.flow_info, b.scope_id);
}

MasterList::MasterList(const net::oob::ChallengeKey& challenge_key, const util::SipKey& hash_key, Time now)
    : challenge_key_(challenge_key),
      servers_(0, AddressHash{hash_key}),
      probes_(0, AddressHash{hash_key}),
      heartbeats_(kHeartbeatBurst, kHeartbeatRate, kHeartbeatGlobalBurst, kHeartbeatGlobalRate, now, hash_key),
      queries_(kQueryBurst, kQueryRate, kQueryGlobalBurst, kQueryGlobalRate, now, hash_key),
      created_(now) {}

// Draws two separate keys: the first makes and checks challenges, the second seeds the hashes of
// both tables and both limiters.
std::expected<MasterList, std::string> MasterList::create(Time now) {
  auto challenge_key = net::oob::new_challenge_key();
  if (!challenge_key) return std::unexpected(std::move(challenge_key.error()));
  auto hash_key = net::oob::new_challenge_key();
  if (!hash_key) return std::unexpected(std::move(hash_key.error()));
  return MasterList(*challenge_key, *hash_key, now);
}

// A time before the creation counts as 0, so the cast to unsigned cannot wrap.
std::uint64_t MasterList::seconds_since_created(Time now) const {
  return static_cast<std::uint64_t>(whole_seconds_between(created_, now));
}

std::vector<Outgoing> MasterList::handle_packet(const net::Address& from, net::OobMessage message, Time now) {
  namespace oob = net::oob;
  std::vector<Outgoing> replies;
  if (std::holds_alternative<oob::GetChallenge>(message)) {
    if (!rate_limited(queries_, from, now)) {
      refuse("query-limited", "query dropped: rate limit", from);
    } else {
      // Nothing is stored for the client: its later query is checked from the key, its address and
      // the elapsed seconds.
      replies.push_back({from, oob::Challenge{oob::make_challenge(challenge_key_, from, seconds_since_created(now))}});
    }
  } else if (const auto* query = std::get_if<oob::GetServers>(&message)) {
    replies = handle_get_servers(from, *query, now);
  } else if (std::holds_alternative<oob::Heartbeat>(message)) {
    replies = heartbeat(from, false, now);
  } else if (std::holds_alternative<oob::Flatline>(message)) {
    // A flatline does not remove the server at once. It sends a probe marked `delist`, and the
    // entry goes if that runs out or the answer says it is not public. An unlisted sender costs no
    // heartbeat token.
    if (servers_.contains(from)) {
      replies = heartbeat(from, true, now);
    } else {
      refuse("flatline-unlisted", "flatline from an unlisted address dropped", from);
    }
  } else if (const auto* answer = std::get_if<oob::InfoResponse>(&message)) {
    handle_info(from, answer->info, now);
  } else {
    refuse("unexpected", "unexpected packet for a master dropped", from);
  }
  return replies;
}

std::vector<Outgoing> MasterList::handle_get_servers(const net::Address& from, const net::oob::GetServers& query,
                                                     Time now) {
  namespace oob = net::oob;
  std::vector<Outgoing> replies;
  if (!rate_limited(queries_, from, now)) {
    refuse("query-limited", "query dropped: rate limit", from);
    return replies;
  }
  if (!oob::check_challenge(challenge_key_, from, query.challenge, seconds_since_created(now))) {
    refuse("bad-challenge", "getservers with a bad challenge dropped", from);
    replies.push_back({from, oob::Error{"Bad challenge."}});
    return replies;
  }
  const std::vector<net::Address> listed = list(query.protocol);
  // A client whose protocol has no servers still gets one empty message rather than silence.
  if (listed.empty()) replies.push_back({from, oob::Servers{}});
  // The last message takes what is left: if a message held 100 addresses, 250 would go out as 100,
  // 100 and 50.
  for (std::size_t first = 0; first < listed.size(); first += kAddressesPerMessage) {
    const auto begin = listed.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = listed.begin() + static_cast<std::ptrdiff_t>(std::min(listed.size(), first + kAddressesPerMessage));
    replies.push_back({from, oob::Servers{std::vector<net::Address>(begin, end)}});
  }
  return replies;
}

std::vector<Outgoing> MasterList::heartbeat(const net::Address& from, bool delist, Time now) {
  std::vector<Outgoing> replies;
  if (!rate_limited(heartbeats_, from, now)) {
    refuse("heartbeat-limited", "heartbeat dropped: rate limit", from);
    return replies;
  }
  const auto probe = probes_.find(from);
  const bool has_probe = probe != probes_.end();
  // A listed address skips these limits, so full tables do not keep it from refreshing its entry.
  if (!servers_.contains(from)) {
    // A full probe table matters only to an address that would add a probe; one already there is
    // replaced in place.
    bool is_full = servers_.size() >= kMaxListed || (probes_.size() >= kMaxProbes && !has_probe);
    if (!is_full && !has_probe) {
      std::size_t same_host = 0;
      for (const auto& [address, entry] : servers_) same_host += same_ip(address, from) ? 1 : 0;
      for (const auto& [address, entry] : probes_) {
        // Listed addresses were counted above, so their probes are left out. A host with 6 listed
        // ports, 2 of them being probed, and 1 unlisted probe counts as 7 and may add one more.
        same_host += same_ip(address, from) && !servers_.contains(address) ? 1 : 0;
      }
      is_full = same_host >= kMaxPerIp;
    }
    if (is_full) {
      refuse_full(from, servers_.size(), probes_.size());
      return replies;
    }
  }
  // A heartbeat after a flatline does not cancel the delisting. Read before the insertion below,
  // which overwrites the old probe and may invalidate the iterator.
  const bool keeps_delist = delist || (has_probe && probe->second.delist);
  probes_.insert_or_assign(from, Probe{now + kProbeDeadline, keeps_delist});
  replies.push_back({from, net::oob::GetInfo{net::oob::make_challenge(challenge_key_, from, seconds_since_created(now))}});
  return replies;
}

void MasterList::handle_info(const net::Address& from, const net::InfoList& info, Time now) {
  if (!probes_.contains(from)) {
    refuse("unsolicited-info", "getinfo answer from an address never probed dropped", from);
    return;
  }
  const auto challenge = first_number(info, "challenge");
  // The probe stays after a wrong challenge, so the right answer can still arrive.
  if (!challenge || !net::oob::check_challenge(challenge_key_, from, *challenge, seconds_since_created(now))) {
    refuse("bad-info-challenge", "getinfo answer without the challenge dropped", from);
    return;
  }
  // The probe is spent whatever the rest of the answer says, and a second copy is refused as
  // unsolicited. A pending `delist` goes with it, so a server that answers a flatline's probe
  // stays listed unless it reports itself not public.
  table_remove(probes_, from);
  // Only the exact text "0" delists; a missing key or another value counts as public.
  if (const std::string* is_public = first_value(info, "public"); is_public != nullptr && *is_public == "0") {
    servers_.erase(from);
    return;
  }
  const auto protocol = first_number(info, "protocol");
  if (!protocol) {
    refuse("no-protocol", "getinfo answer without a protocol dropped", from);
    return;
  }
  // Renews the time of an entry already there and takes over a changed protocol.
  servers_.insert_or_assign(from, ServerEntry{now, *protocol});
}

void MasterList::expire(Time now) {
  // Must run before the probes are erased, since the `delist` mark is stored in them.
  for (const auto& [address, probe] : probes_) {
    if (probe.deadline <= now && probe.delist) servers_.erase(address);
  }
  std::erase_if(probes_, [&](const auto& entry) { return entry.second.deadline <= now; });
  std::erase_if(servers_, [&](const auto& entry) {
    // Fractions are cut off: after 179.9 seconds the count is 179 and the server stays, at 180 it
    // goes.
    return whole_seconds_between(entry.second.last_answer, now) > kListedSeconds;
  });
}

std::vector<net::Address> MasterList::list(std::uint32_t protocol) const {
  std::vector<net::Address> addresses;
  addresses.reserve(servers_.size());
  for (const auto& [address, entry] : servers_) {
    if (entry.protocol == protocol) addresses.push_back(address);
  }
  const auto kept = std::min(addresses.size(), kMaxAnswered);
  // The table has no fixed order, so sorting decides which servers are kept: of 500 matches, the
  // 320 lowest addresses are returned.
  std::partial_sort(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(kept), addresses.end(),
                    address_less);
  addresses.resize(kept);
  return addresses;
}

}  // namespace master
