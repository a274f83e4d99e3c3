/*
 * Turns one connectionless packet into a decision for the caller: a reply to send, a request to
 * carry out, or nothing. Control enters at handle_datagram, which decodes bytes, or at
 * handle_connectionless, which picks a branch by the message's type. Connect, file and manifest
 * requests need a challenge that fits the key, the sender and the time, so no per-peer record is
 * kept for them. Info queries draw on a budget in QueryLimiter, the one part of ServerFacts
 * changed here.
 */
#include "net/connectionless.h"

#include <fmt/format.h>

#include <algorithm>

#include "logging/log.h"

namespace net::netsv {
namespace {

constexpr std::string_view kTarget = "net::connect";

// A negative time becomes 0, since the cast to unsigned would make it huge. The rest is cut, not
// rounded: 25999 ms gives 25.
std::uint64_t whole_seconds(std::chrono::milliseconds now) {
  return now.count() <= 0 ? 0 : static_cast<std::uint64_t>(now.count()) / 1000;
}

// Refusals come from the network at its pace: each call site's warnings are deduplicated by key.
void refuse(logging::dedup::DedupSite& site, std::string_view key, std::string_view message, const Address& from,
            std::optional<std::uint32_t> protocol = std::nullopt) {
  if (!logging::enabled(logging::Level::Warn, kTarget)) return;
  const std::string peer = format_address(from);
  if (protocol) {
    logging::warn(site, key, kTarget, message, {{"from", logging::Display{peer}}, {"protocol", *protocol}});
  } else {
    logging::warn(site, key, kTarget, message, {{"from", logging::Display{peer}}});
  }
}

Reply bad_challenge() { return Reply{oob::Error{std::string(kBadChallenge)}}; }

// The protocol is compared before the challenge, so a client with the wrong protocol learns of the
// mismatch even when its challenge is bad too.
ConnectionlessAction connect(ServerFacts& server, const Address& from, std::uint64_t seconds, oob::Connect request) {
  if (request.protocol != oob::kProtocol) {
    // Static, because the dedup state must outlive the call; a site made anew for each packet
    // would deduplicate nothing.
    static logging::dedup::DedupSite site;
    refuse(site, "connect-protocol", "connect refused: protocol mismatch", from, request.protocol);
    return Reply{oob::Error{fmt::format("Server uses protocol {}, you have {}.", oob::kProtocol, request.protocol)}};
  }
  if (!oob::check_challenge(server.challenge_key, from, request.challenge, seconds)) {
    static logging::dedup::DedupSite site;
    refuse(site, "connect-challenge", "connect with a bad challenge refused", from);
    return bad_challenge();
  }
  return Connect{std::move(request.name), std::move(request.password), request.pure, request.qport, from};
}

ConnectionlessAction get_info(ServerFacts& server, const Address& from, std::chrono::milliseconds now,
                              const oob::GetInfo& request) {
  if (!server.info_queries.allow(from, now, server.info_rate)) {
    static logging::dedup::DedupSite site;
    refuse(site, "getinfo-rate", "info query over the rate bound dropped", from);
    // No error goes back: a reply to a query over the bound would itself be traffic to an address
    // that may be forged.
    return Ignore{};
  }
  oob::InfoResponse answer;
  InfoList info = server.info.server_info();
  answer.info.reserve(info.size() + 1);
  answer.info.push_back({"challenge", std::to_string(request.challenge)});
  std::move(info.begin(), info.end(), std::back_inserter(answer.info));
  return Reply{std::move(answer)};
}

ConnectionlessAction get_file(ServerFacts& server, const Address& from, std::uint64_t seconds, oob::GetFile request) {
  if (!oob::check_challenge(server.challenge_key, from, request.challenge, seconds)) {
    static logging::dedup::DedupSite site;
    refuse(site, "getfile-challenge", "getfile with a bad challenge refused", from);
    return bad_challenge();
  }
  // The name comes from the network: it only ever selects an offered entry, compared byte for byte.
  const auto offered = std::find_if(server.offered.begin(), server.offered.end(),
                                    [&](const File& file) { return file.name == request.name; });
  if (offered == server.offered.end()) {
    // The key is constant and the requested name is only a field, so a peer that invents names
    // does not get a fresh count for each.
    static logging::dedup::DedupSite site;
    if (logging::enabled(logging::Level::Warn, kTarget)) {
      const std::string peer = format_address(from);
      logging::warn(site, "not-on-offer", kTarget, "download of a file not on offer",
                    {{"from", logging::Display{peer}}, {"file", request.name}});
    }
    return Reply{oob::Error{std::string(kFileNotOffered)}};
  }
  // The entry is an index into offered, so it holds only while that list keeps its order. The
  // offset goes on as the peer sent it.
  return GetFile{static_cast<std::size_t>(offered - server.offered.begin()), std::move(request.name), request.offset,
                 from};
}

}  // namespace

// Picks a set by hash and returns its first slot: a hash of 259 gives set 3 of 256, thus slot 12,
// and the peer can only be in slots 12 to 15.
std::size_t QueryLimiter::first_way(const Address& peer) const {
  return static_cast<std::size_t>(util::siphash_1_3(key_, address_bytes(peer)) % kSets) * kWays;
}

const QueryLimiter::Slot* QueryLimiter::find(std::size_t first, const Address& peer) const {
  for (std::size_t i = first; i < first + kWays; ++i) {
    // An unused slot holds a default address, so used is tested before the peers are compared.
    if (slots_[i].used && slots_[i].peer == peer) return &slots_[i];
  }
  return nullptr;
}

// The budget as a theoretical arrival time: each unit pushes it one interval on, and an answer is allowed
// while it lies no more than burst - 1 intervals ahead.
bool QueryLimiter::fits(const Slot& slot, std::int64_t now_ms, const QueryRate& rate) {
  const std::int64_t interval = std::max<std::int64_t>(0, rate.interval.count());
  // A due time in the past counts as now: silence restores the budget but saves up no more than
  // burst.
  const std::int64_t due = std::max(slot.next_due_ms, now_ms);
  // With burst 3 and 1000 ms the limit is 2000 ms ahead. A burst of 0 would wrap in the unsigned
  // subtraction, so both callers return before they get here.
  return due - now_ms <= static_cast<std::int64_t>(rate.burst - 1) * interval;
}

bool QueryLimiter::has_room(const Address& peer, std::chrono::milliseconds now, const QueryRate& rate) const {
  if (rate.burst == 0) return false;
  const Slot* slot = find(first_way(peer), peer);
  return slot == nullptr || fits(*slot, now.count(), rate);
}

bool QueryLimiter::allow(const Address& peer, std::chrono::milliseconds now, const QueryRate& rate,
                         std::uint32_t cost) {
  if (rate.burst == 0) return false;
  const std::int64_t now_ms = now.count();
  const std::size_t first = first_way(peer);
  Slot* slot = const_cast<Slot*>(find(first, peer));
  if (slot == nullptr) {
    Slot* const ways = &slots_[first];
    // Free slots sort first because false is less than true, then comes the earliest due time. The
    // new peer starts at now with a whole budget, so its first answer fits.
    slot = std::min_element(ways, ways + kWays, [](const Slot& a, const Slot& b) {
      return std::pair(a.used, a.next_due_ms) < std::pair(b.used, b.next_due_ms);
    });
    *slot = Slot{peer, now_ms, true};
  }
  // A refusal leaves the due time alone, so a peer that keeps asking does not lengthen its own
  // wait.
  if (!fits(*slot, now_ms, rate)) return false;
  const std::int64_t interval = std::max<std::int64_t>(0, rate.interval.count());
  // A cost of 60 at 10 ms per unit moves a due time of 1000 to 1600.
  slot->next_due_ms = std::max(slot->next_due_ms, now_ms) + static_cast<std::int64_t>(cost) * interval;
  return true;
}

ConnectionlessAction handle_connectionless(ServerFacts& server, const Address& from, std::chrono::milliseconds now,
                                           OobMessage message) {
  const std::uint64_t seconds = whole_seconds(now);
  if (std::holds_alternative<oob::GetChallenge>(message)) {
    return Reply{oob::Challenge{oob::make_challenge(server.challenge_key, from, seconds)}};
  }
  if (auto* request = std::get_if<oob::Connect>(&message)) return connect(server, from, seconds, std::move(*request));
  if (auto* request = std::get_if<oob::GetInfo>(&message)) return get_info(server, from, now, *request);
  if (auto* request = std::get_if<oob::GetFile>(&message)) return get_file(server, from, seconds, std::move(*request));
  if (auto* request = std::get_if<oob::GetManifest>(&message)) {
    if (!oob::check_challenge(server.challenge_key, from, request->challenge, seconds)) {
      static logging::dedup::DedupSite site;
      refuse(site, "getmanifest-challenge", "getmanifest with a bad challenge refused", from);
      return bad_challenge();
    }
    return GetManifest{from};
  }
  if (logging::enabled(logging::Level::Debug, kTarget)) {
    const std::string peer = format_address(from);
    logging::debug(kTarget, "out-of-band packet the server does not serve ignored", {{"from", logging::Display{peer}}});
  }
  return Ignore{};
}

ConnectionlessAction handle_datagram(ServerFacts& server, const Address& from, std::chrono::milliseconds now,
                                     std::span<const std::uint8_t> datagram) {
  auto message = oob::decode_checked(datagram);
  if (!message) {
    static logging::dedup::DedupSite site;
    if (logging::enabled(logging::Level::Warn, kTarget)) {
      const std::string peer = format_address(from);
      // The reason is also the dedup key, so each kind of fault is counted apart and a flood of
      // one does not silence another.
      const std::string_view reason = oob::decode_fault_key(message.error());
      logging::warn(site, reason, kTarget, "malformed connectionless datagram dropped",
                    {{"from", logging::Display{peer}}, {"reason", reason}, {"size", datagram.size()}});
    }
    return Ignore{};
  }
  return handle_connectionless(server, from, now, std::move(*message));
}

}  // namespace net::netsv
