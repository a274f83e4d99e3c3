/*
 * Takes datagrams in and puts text commands out for the server. `process_packets` receives a
 * bounded batch: a marked datagram that decodes goes to `connectionless`, which limits queries,
 * answers status and passes the rest to `dispatch`, and others go to `client_datagram`, which
 * finds the client or treats the sender as a stranger. Work for the rest of the server is returned
 * as events, while accepted client packets fill queues in `NetServer` and its slots. Outgoing text
 * goes through `send_reliable_owned` into each client's reliable queue, where an overflow only
 * flags the client.
 */
#include "server/net/netsv.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "logging/log.h"
#include "net/server_command.h"
#include "server/core/server.h"
#include "util/ascii.h"
#include "util/check.h"

namespace server {

std::size_t AddressHash::operator()(const net::Address& address) const {
  // The hash is keyed, so senders cannot work out which addresses fall in one bucket; the key
  // travels with the map's hash object.
  return static_cast<std::size_t>(util::siphash_1_3(key, net::address_bytes(address)));
}

// Finds the sender's slot or makes one. An address hashes to one set of `kWays` slots and is
// searched for only there, so memory and work stay fixed however many addresses write in. The
// reference points into the table, and a later call may give the slot to another address.
StrangerBook::Slot& StrangerBook::slot_of(const net::Address& from, std::int64_t now_ms) {
  Slot* const ways = &slots_[static_cast<std::size_t>(util::siphash_1_3(key_, net::address_bytes(from)) % kSets) * kWays];
  for (std::size_t i = 0; i < kWays; ++i) {
    if (ways[i].used && ways[i].from == from) return ways[i];
  }
  // An unused slot sorts first, since false is less than true; among used ones the slot due
  // earliest goes, as it has the least waiting time left to lose.
  Slot& forgotten = *std::min_element(ways, ways + kWays, [](const Slot& a, const Slot& b) {
    return std::pair(a.used, a.next_due_ms) < std::pair(b.used, b.next_due_ms);
  });
  forgotten = Slot{from, 0, now_ms, true};
  return forgotten;
}

// Counts the bytes received and says whether an answer may go now, without charging for it. The
// caller reports an answer through `answered`, so a refusal by a later check costs the sender
// nothing here.
bool StrangerBook::note(const net::Address& from, std::size_t received, std::size_t answer_bytes,
                        std::chrono::milliseconds now, const net::netsv::QueryRate& rate) {
  Slot& slot = slot_of(from, now.count());
  // Bytes beyond one answer's are not banked: each answer needs its own.
  slot.unanswered_bytes = std::min(slot.unanswered_bytes + received, answer_bytes);
  if (slot.unanswered_bytes < answer_bytes || rate.burst == 0) return false;
  const std::int64_t interval = std::max<std::int64_t>(0, rate.interval.count());
  // `next_due_ms` moves one interval on for each answer and may run ahead of now by burst - 1
  // intervals. With a burst of 3 and 1000 ms, three answers at once move it to 1000, 2000 and 3000
  // ahead, and a fourth is refused because 3000 exceeds 2000.
  return std::max(slot.next_due_ms, now.count()) - now.count() <= static_cast<std::int64_t>(rate.burst - 1) * interval;
}

void StrangerBook::answered(const net::Address& from, std::size_t answer_bytes, std::chrono::milliseconds now,
                            const net::netsv::QueryRate& rate) {
  Slot& slot = slot_of(from, now.count());
  // Never takes more than is there: the count is unsigned and would wrap, and a slot made anew by
  // the lookup above holds 0.
  slot.unanswered_bytes -= std::min(answer_bytes, slot.unanswered_bytes);
  slot.next_due_ms = std::max(slot.next_due_ms, now.count()) + std::max<std::int64_t>(0, rate.interval.count());
}

namespace netsv {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::nanoseconds;

constexpr std::string_view kTarget = "server::netsv";
constexpr std::int32_t kLocalRate = 99999;
constexpr std::int32_t kDefaultRate = 5000;
constexpr std::int32_t kMinRate = 1000;
constexpr std::int32_t kMaxRate = 90000;
constexpr std::uint32_t kDefaultSnapshotMs = 50;
constexpr std::int32_t kMaxSnaps = 30;
constexpr std::chrono::seconds kQueryBucketAge{10};
constexpr std::chrono::seconds kChallengeAge{30};
constexpr int kOobRepeats = 3;
// The dispatcher keeps its own per-address info budget; the intake's query limit is the one that binds,
// so the dispatcher's rate bounds nothing (a zero interval).
constexpr net::netsv::QueryRate kDispatcherInfoRate{1, std::chrono::milliseconds(0)};

util::SipKey random_key() {
  auto key = net::oob::new_challenge_key();
  ORVIK_CHECK(key.has_value(), "the system's random source failed");
  return *key;
}

std::uint64_t whole_ms(Instant elapsed) {
  // A negative time must not reach the unsigned cast, where it would become a huge count.
  if (elapsed <= Instant::zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Adds the tokens earned since the last refill, up to the capacity. Fractions are kept, so
// frequent calls lose nothing: at 2 tokens a second, a call after 100 ms adds 0.2.
void refill(RateBucket& bucket, Instant now, const BucketRule& rule) {
  const double seconds = std::chrono::duration<double>(now - bucket.refilled_at).count();
  if (seconds > 0) {
    bucket.tokens = static_cast<float>(std::min<double>(bucket.tokens + seconds * rule.per_second, rule.capacity));
  }
  bucket.refilled_at = now;
}

bool same_ip(const net::Address& a, const net::Address& b) { return a.family == b.family && a.ip == b.ip; }

bool is_marked(std::span<const std::uint8_t> datagram) {
  return datagram.size() >= 4 && datagram[0] == 0xFF && datagram[1] == 0xFF && datagram[2] == 0xFF && datagram[3] == 0xFF;
}

void send_message(NetServer& net, const net::Address& to, const net::OobMessage& message) {
  const std::vector<std::uint8_t> bytes = net::oob::encode(message);
  net.transport->send(to, bytes);
}

// Fields of the intake's warnings name the sender; the text is only made when the event can be written.
template <class Emit>
void warn_from(const net::Address& from, Emit emit) {
  if (!logging::enabled(logging::Level::Warn, kTarget)) return;
  // This text lives only until `emit` returns, so the event has to be written inside it.
  const std::string text = net::format_address(from);
  emit(logging::Display{text});
}

// The stranger book and the query limiters take their times in this form, counted from
// `started_at`, so times given to one of them can be compared.
std::chrono::milliseconds since_start(const NetServer& net, Instant now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - net.started_at);
}

// A stranger's datagram is answered at a bounded rate per sender and for all strangers together, and
// only once the sender has sent as many bytes as the answer holds: the answer goes wherever the
// (forgeable) source says.
void answer_stranger(NetServer& net, const net::Address& from, std::size_t received, Instant now) {
  static const std::vector<std::uint8_t> kAnswer = net::oob::encode(net::oob::Error{std::string(kNotConnected)});
  const auto at = since_start(net, now);
  // The checks that charge nothing come first and the token shared by all strangers is spent last,
  // so a sender refused on its own account does not use it up. `answered` then charges the sender.
  if (!net.strangers->note(from, received, kAnswer.size(), at, kUnknownReplyRate)) return;
  if (!has_unproven_room(net, from)) return;
  if (!net.unknown_reply_tokens) net.unknown_reply_tokens = RateBucket{kUnknownReplies.capacity, now};
  if (!spend_token(*net.unknown_reply_tokens, now, kUnknownReplies)) return;
  net.strangers->answered(from, kAnswer.size(), at, kUnknownReplyRate);
  send_unproven(net, from, kAnswer);
}

void client_datagram(NetServer& net, const net::Address& from, std::span<const std::uint8_t> datagram, Instant now) {
  // A known address ends here even when its packet is rejected; it is never answered as a
  // stranger.
  if (const auto slot = find_client_by_address(net.clients, from)) {
    if (!receive_client_packet(net, *slot, datagram)) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "rejected", kTarget, "client packet rejected (old, forged or malformed)",
                    {{"client", *slot}, {"bytes", datagram.size()}});
    }
    return;
  }
  if (const auto qport = net::session::peek_qport(datagram)) {
    for (std::size_t n = 0; n < net.clients.size(); ++n) {
      auto& slot = net.clients[n];
      // The qport alone could belong to two players, so the IP must match as well; only the port
      // may differ.
      if (!slot || slot->session.qport != *qport || !same_ip(slot->session.remote, from)) continue;
      // The same player behind a NAT that gave it a new port: the new address holds once a packet from it
      // is accepted.
      const net::Address old = std::exchange(slot->session.remote, from);
      if (receive_client_packet(net, static_cast<std::uint16_t>(n), datagram)) return;
      // A rejected packet must not move the client, or its traffic would go to an address that
      // proved nothing. The first matching slot is the only one tried.
      slot->session.remote = old;
      break;
    }
  }
  warn_from(from, [&](logging::Display peer) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "unknown", kTarget, "packet from an address with no client", {{"from", peer}, {"bytes", datagram.size()}});
  });
  answer_stranger(net, from, datagram.size(), now);
}

// Charges one query to the sender's own bucket and to the one for all senders. The shared bucket
// is tested first but charged last, so queries refused per address leave it untouched. Local
// addresses skip their own bucket, not the shared one.
bool query_allowed(NetServer& net, const net::Address& from, Instant now) {
  if (!net.query_tokens) net.query_tokens = RateBucket{kGlobalQueries.capacity, now};
  RateBucket& global = *net.query_tokens;
  refill(global, now, kGlobalQueries);
  if (global.tokens < 1.0f) return false;
  if (!is_local_address(from)) {
    if (net.query_buckets.size() >= kMaxQueryBuckets) {
      // Only buckets idle for 10 seconds are removed, and only once the table is full, so the
      // sweep costs nothing in ordinary use.
      std::erase_if(net.query_buckets, [&](const auto& entry) { return now - entry.second.refilled_at >= kQueryBucketAge; });
    }
    // A table still full of fresh addresses skips the per-address check rather than growing.
    if (net.query_buckets.size() < kMaxQueryBuckets) {
      // `try_emplace` leaves an existing bucket as it is; a new one starts full.
      const auto [it, added] = net.query_buckets.try_emplace(ban::ip_of(from), RateBucket{kAddressQueries.capacity, now});
      if (!spend_token(it->second, now, kAddressQueries)) return false;
    }
  }
  global.tokens -= 1.0f;
  return true;
}

void record_challenge_time(NetServer& net, const net::Address& from, Instant now) {
  if (net.challenge_times.size() >= kMaxChallengeTimes) {
    std::erase_if(net.challenge_times, [&](const auto& entry) { return now - entry.second >= kChallengeAge; });
  }
  // When the sweep frees no room the time is not recorded, and the connect that follows has no
  // ping estimate. A repeated challenge overwrites the earlier time.
  if (net.challenge_times.size() < kMaxChallengeTimes) net.challenge_times[from] = now;
}

// The time from the sender's last recorded challenge request to now, when its connect has arrived.
// The entry is erased, so a second connect without a new challenge gets no estimate.
std::optional<std::uint32_t> take_ping_estimate(NetServer& net, const net::Address& from, Instant now) {
  const auto it = net.challenge_times.find(from);
  if (it == net.challenge_times.end()) return std::nullopt;
  const std::uint64_t ms = whole_ms(now - it->second);
  net.challenge_times.erase(it);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

// Lets the protocol code judge the message and carries out the result: replies go out at once
// under the byte budgets, while connects and file or manifest requests become events for the
// caller.
void dispatch(NetServer& net, const net::Address& from, net::OobMessage message, Instant now,
              const net::netsv::InfoSource& info, std::vector<PacketEvent>& events) {
  net::netsv::ServerFacts facts{net.challenge_keys, info, net.offered, *net.info_queries, kDispatcherInfoRate};
  auto action = net::netsv::handle_connectionless(facts, from, since_start(net, now), std::move(message));
  if (auto* reply = std::get_if<net::netsv::Reply>(&action)) {
    // Challenges, info answers and refusals, to senders that have proven nothing (but for the refusal of a
    // file not on offer, which is small and counted with them).
    send_unproven(net, from, net::oob::encode(reply->message));
  } else if (auto* connect = std::get_if<net::netsv::Connect>(&action)) {
    const auto ping = take_ping_estimate(net, from, now);
    // True when this address and qport already hold a slot from which no packet has been accepted,
    // as when a client repeats its connect before sending anything else.
    const bool unanswered = std::ranges::any_of(net.clients, [&](const std::optional<NetClient>& slot) {
      return slot && !slot->heard_from && slot->session.remote == from && slot->session.qport == connect->qport;
    });
    events.emplace_back(event::Connect{std::move(*connect), ping, unanswered});
  } else if (auto* file = std::get_if<net::netsv::GetFile>(&action)) {
    if (allow_file_request(net, from)) {
      events.emplace_back(event::GetFile{std::move(*file)});
    } else {
      warn_from(from, [&](logging::Display peer) {
        static logging::dedup::DedupSite site;
        logging::warn(site, "getfile", kTarget, "file request refused: banned or over budget", {{"from", peer}});
      });
    }
  } else if (auto* manifest = std::get_if<net::netsv::GetManifest>(&action)) {
    if (allow_file_request(net, from)) {
      events.emplace_back(event::GetManifest{*manifest});
    } else {
      warn_from(from, [&](logging::Display peer) {
        static logging::dedup::DedupSite site;
        logging::warn(site, "getmanifest", kTarget, "manifest request refused: banned or over budget", {{"from", peer}});
      });
    }
  } else if (logging::enabled(logging::Level::Debug, kTarget)) {
    const std::string peer = net::format_address(from);
    logging::debug(kTarget, "out-of-band packet ignored", {{"from", logging::Display{peer}}});
  }
}

// Queries pay for themselves before any answer is built. Status is answered here, challenge and
// info requests go on to `dispatch`, and rcon becomes an event without passing the query limit.
void connectionless(NetServer& net, const net::Address& from, net::OobMessage message, Instant now,
                    const net::netsv::InfoSource& info, const StatusSource& status, std::vector<PacketEvent>& events) {
  const bool is_query = std::holds_alternative<net::oob::GetChallenge>(message) ||
                        std::holds_alternative<net::oob::GetInfo>(message) ||
                        std::holds_alternative<net::oob::GetStatus>(message);
  if (is_query) {
    // An address already at the end of its answer bytes spends none of the query budget: a flood aimed
    // at a few addresses cannot starve everyone else's queries.
    if (!has_unproven_room(net, from) || !query_allowed(net, from, now)) {
      net.queries_dropped += 1;
      warn_from(from, [&](logging::Display peer) {
        static logging::dedup::DedupSite site;
        logging::warn(site, "queries", kTarget, "query dropped by the rate limit", {{"from", peer}});
      });
      return;
    }
    if (const auto* request = std::get_if<net::oob::GetStatus>(&message)) {
      net::oob::StatusResponse answer = status.status();
      // The sender's own challenge number goes back with the answer, so it can match the answer to
      // its request.
      answer.info.push_back({"challenge", std::to_string(request->challenge)});
      send_unproven(net, from, net::oob::encode(answer));
      return;
    }
    if (net.ping_limits_active && std::holds_alternative<net::oob::GetChallenge>(message)) {
      // Recorded only after the query passed its limits, so dropped queries take no place in the
      // table.
      record_challenge_time(net, from, now);
    }
  } else if (auto* rcon = std::get_if<net::oob::Rcon>(&message)) {
    events.emplace_back(event::Rcon{from, std::move(rcon->password), std::move(rcon->command)});
    return;
  }
  dispatch(net, from, std::move(message), now, info, events);
}

// One text per receiving client; `text` is copied for all but the last.
template <class Selects>
void send_to_slots(NetServer& net, std::string_view text, Selects selects) {
  for (std::size_t n = 0; n < net.clients.size(); ++n) {
    if (net.clients[n] && selects(static_cast<std::uint16_t>(n))) send_reliable(*net.clients[n], text);
  }
}

// A client number beyond the level's clients is on no team, so the check also guards the index.
bool on_team(const Server& server, std::uint16_t client, std::uint8_t team) {
  return client < server.level.clients.size() && server.level.clients[client].team == team;
}

}  // namespace

NetServer make(std::unique_ptr<net::Transport> transport, std::size_t max_clients, const platform::Clock& clock) {
  // `mute_mask` keeps one bit per client in 64 bits, which sets the upper limit.
  ORVIK_CHECK(max_clients >= 1 && max_clients <= 64, "client slots outside 1 to 64");
  NetServer net;
  net.clients.resize(max_clients);
  net.recv_buffer.resize(net::kRecvBufferBytes);
  net.voice_queue.reserve(kMaxQueuedVoice);
  net.packet.usercmds.reserve(net::kMaxUsercmdsAccepted);
  net.packet.voice.reserve(net::kClientVoicePerPacket);
  // Only the pointer is kept, so the clock must outlive the `NetServer`.
  net.clock = &clock;
  net.started_at = clock.now();
  net.transport = std::move(transport);
  // The maps are replaced rather than filled because the key belongs to the hash object and has to
  // be in place before the first entry. Each table draws a key of its own.
  net.query_buckets = AddressMap<RateBucket>(0, AddressHash{random_key()});
  net.file_request_budgets = AddressMap<RateBucket>(0, AddressHash{random_key()});
  net.challenge_times = AddressMap<Instant>(0, AddressHash{random_key()});
  net.challenge_keys = random_key();
  net.info_queries = std::make_unique<net::netsv::QueryLimiter>(random_key());
  net.strangers = std::make_unique<StrangerBook>(random_key());
  net.answer_budgets = std::make_unique<net::netsv::QueryLimiter>(random_key());
  return net;
}

// Sends to an address that has not shown it can receive there, within a byte budget per address
// and one for all. Returns false when the answer was dropped; the caller need not retry.
bool send_unproven(NetServer& net, const net::Address& to, std::span<const std::uint8_t> bytes) {
  const Instant now = net.clock->now();
  if (!net.answer_tokens) net.answer_tokens = RateBucket{kAnswerBytes.capacity, now};
  refill(*net.answer_tokens, now, kAnswerBytes);
  // The shared budget is tested first, so when it is empty the address's own budget is not charged
  // for an answer that does not go out.
  const bool fits = net.answer_tokens->tokens >= 1.0f &&
                    net.answer_budgets->allow(ban::ip_of(to), since_start(net, now), kAnswerBytesPerAddress,
                                              static_cast<std::uint32_t>(bytes.size()));
  if (!fits) {
    warn_from(to, [&](logging::Display peer) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "answers", kTarget, "answer to an unproven peer dropped by its byte budget",
                    {{"to", peer}, {"bytes", bytes.size()}});
    });
    return false;
  }
  // Like the address's budget, the global one may go below nothing by the last answer's bytes.
  net.answer_tokens->tokens -= static_cast<float>(bytes.size());
  net.transport->send(to, bytes);
  return true;
}

// Asks whether `send_unproven` would still take an answer, without charging anything, so callers
// can stop before spending other budgets.
bool has_unproven_room(const NetServer& net, const net::Address& to) {
  const Instant now = net.clock->now();
  if (net.answer_tokens) {
    // A copy is refilled, so the question leaves the real bucket unchanged. Before the first
    // answer there is no bucket, which counts as full.
    RateBucket global = *net.answer_tokens;
    refill(global, now, kAnswerBytes);
    if (global.tokens < 1.0f) return false;
  }
  return net.answer_budgets->has_room(ban::ip_of(to), since_start(net, now), kAnswerBytesPerAddress);
}

// Refills before testing, so callers need not do it themselves. A refusal still keeps the time of
// the refill and the fraction earned.
bool spend_token(RateBucket& bucket, Instant now, const BucketRule& rule) {
  refill(bucket, now, rule);
  if (bucket.tokens < 1.0f) return false;
  bucket.tokens -= 1.0f;
  return true;
}

bool is_local_address(const net::Address& address) {
  const auto& ip = address.ip;
  if (address.family == net::Address::Family::V6) {
    // Of the IPv6 addresses only the loopback ::1 counts as local.
    return std::all_of(ip.begin(), ip.begin() + 15, [](std::uint8_t b) { return b == 0; }) && ip[15] == 1;
  }
  return ip[0] == 10 || ip[0] == 127 || (ip[0] == 169 && ip[1] == 254) || (ip[0] == 192 && ip[1] == 168) ||
         (ip[0] == 172 && (ip[1] & 0xF0) == 16);
}

std::string_view info_value(std::string_view info, std::string_view key) {
  return net::oob::info_value(info, key, net::oob::InfoLead::key).value_or(std::string_view{});
}

std::vector<PacketEvent> process_packets(NetServer& net, std::chrono::milliseconds first_wait,
                                         const net::netsv::InfoSource& info, const StatusSource& status) {
  std::vector<PacketEvent> events;
  const Instant start = net.clock->now();
  for (auto& slot : net.clients) {
    // Cleared for the whole pass; `receive_client_packet` sets it again, and the loop at the end
    // reads it.
    if (slot) slot->got_packet = false;
  }
  // The buffer is taken out of `net` because `datagram` points into it while the handlers change
  // `net`. It goes back after the loop, which keeps its allocation for the next pass.
  std::vector<std::uint8_t> buffer = std::exchange(net.recv_buffer, {});
  if (buffer.size() < net::kRecvBufferBytes) buffer.resize(net::kRecvBufferBytes);
  for (std::size_t i = 0; i < kMaxDatagramsPerPass; ++i) {
    // Only the first receive may wait; the rest take what has already arrived. An error or an
    // empty socket ends the pass.
    const auto received = net.transport->recv(buffer, i == 0 ? first_wait : std::chrono::milliseconds(0));
    if (!received || !*received) break;
    const std::size_t size = std::min((*received)->size, buffer.size());
    const net::Address from = net::unmapped((*received)->from);
    net.bytes_received += size;
    const std::span<const std::uint8_t> datagram(buffer.data(), size);
    const Instant now = net.clock->now();
    if (is_marked(datagram)) {
      if (auto message = net::oob::decode(datagram)) {
        connectionless(net, from, std::move(*message), now, info, status, events);
        continue;
      }
    }
    // Also reached by a marked datagram that does not decode, since the mark alone does not make
    // it a connectionless message.
    client_datagram(net, from, datagram, now);
  }
  net.recv_buffer = std::move(buffer);
  const std::uint64_t pass_ms = whole_ms(net.clock->now() - start);
  for (auto& slot : net.clients) {
    // Only time spent inside this call, the first wait included, counts as silence. A long stall
    // elsewhere in the server therefore does not bring clients closer to a timeout.
    if (slot && !slot->got_packet) slot->silent_ms += pass_ms;
  }
  return events;
}

// Decodes one packet into `net.packet`, which is reused for each client, and moves its contents to
// the queues. Returns false for an empty slot or a rejected packet, and then neither the silence
// counters nor the queues have changed.
bool receive_client_packet(NetServer& net, std::uint16_t client, std::span<const std::uint8_t> datagram) {
  ORVIK_CHECK(client < net.clients.size(), "client number beyond the slots");
  auto& slot = net.clients[client];
  if (!slot) return false;
  NetClient& c = *slot;
  // Set before decoding, so the session works with the current snapshot time while it reads the
  // packet.
  c.session.now = static_cast<std::int32_t>(net.snapshot_time_ms);
  if (!net::session::receive_client_packet(c.session, datagram, net.packet)) return false;
  const Instant now = net.clock->now();
  c.last_packet_at = now;
  c.got_packet = true;
  c.heard_from = true;
  c.silent_ms = 0;
  for (const net::NumberedUsercmd& numbered : net.packet.usercmds) {
    // A full queue keeps the older commands and drops the new ones.
    if (c.usercmds.full()) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "usercmds", kTarget, "usercmd queue full; command dropped", {{"client", client}});
      continue;
    }
    c.usercmds.push(numbered.command);
  }
  // The texts are moved out, leaving the strings in the reused packet without their contents.
  for (std::string& text : net.packet.commands) net.client_commands.emplace_back(client, std::move(text));
  RateBucket voice{c.voice_tokens, c.voice_refilled_at};
  refill(voice, now, kVoice);
  for (const net::ClientVoice& block : net.packet.voice) {
    // Blocks over the client's rate or beyond the shared queue's limit are dropped, not delayed. A
    // full queue costs the client no token.
    if (voice.tokens < 1.0f || net.voice_queue.size() >= kMaxQueuedVoice) continue;
    voice.tokens -= 1.0f;
    net.voice_queue.push_back({client, block.sequence, block.block});
  }
  // The bucket above was a local copy, so the tokens and the refill time must both be written back
  // or the limit would not hold.
  c.voice_tokens = voice.tokens;
  c.voice_refilled_at = voice.refilled_at;
  return true;
}

// Puts a new client in the slot, replacing whatever was there, and sends the connect response.
// Checking the request and choosing the slot are up to the caller.
void accept_connection(NetServer& net, std::uint16_t client, const net::netsv::Connect& request,
                       std::string_view userinfo) {
  ORVIK_CHECK(client < net.clients.size(), "client number beyond the slots");
  const Instant now = net.clock->now();
  NetClient record;
  record.session = net::session::new_server_session(request.from, request.qport);
  // Room for an ordinary client packet, so that a packet a byte longer than the last allocates nothing.
  record.session.scratch.reserve(net::kClientPacketCapacity);
  record.userinfo = std::string(userinfo);
  record.name = request.name;
  // All timers start now, so the time since the last packet or progress is not measured from zero.
  record.last_packet_at = record.reliable_progress_at = record.voice_refilled_at = record.connected_at = now;
  net.clients[client] = std::move(record);
  // Mutes are kept by client number. Without clearing this bit in the other slots, the newcomer
  // would inherit mutes meant for the number's previous holder.
  const std::uint64_t bit = std::uint64_t{1} << (client % 64);
  for (std::size_t n = 0; n < net.clients.size(); ++n) {
    if (n != client && net.clients[n]) net.clients[n]->mute_mask &= ~bit;
  }
  net.connections_accepted += 1;
  send_message(net, request.from, net::oob::ConnectResponse{});
}

// Places an existing record in a slot and keeps its session, name and userinfo. Timing and
// congestion start afresh, so time passed before the call does not count against the client.
void put_client(NetServer& net, std::uint16_t client, NetClient record) {
  ORVIK_CHECK(client < net.clients.size(), "client number beyond the slots");
  record.last_packet_at = net.clock->now();
  record.silent_ms = 0;
  record.congested = false;
  record.next_snapshot_ms = 0;
  record.snapshot_backoff = 0;
  // The next snapshot goes whole and the ping average starts over.
  record.session.pings = {};
  record.session.acked_snapshot = 0;
  net.clients[client] = std::move(record);
}

void send_oob(NetServer& net, const net::Address& to, std::string_view text) {
  const std::vector<std::uint8_t> bytes = net::oob::encode(net::oob::Error{std::string(text)});
  // Sent three times, because a datagram may be lost and nothing acknowledges this one.
  // `send_oob_text` sends its text once.
  for (int i = 0; i < kOobRepeats; ++i) net.transport->send(to, bytes);
}

void send_oob_text(NetServer& net, const net::Address& to, std::string_view text) {
  send_message(net, to, net::oob::Error{std::string(text)});
}

void set_mute(NetServer& net, std::uint16_t client, std::uint16_t target, bool muted) {
  if (client >= net.clients.size()) return;
  // Checked against the mask's 64 bits and not the number of slots: shifting by 64 or more would
  // be undefined.
  if (target >= 64) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "mute", kTarget, "mute of a client number out of range", {{"client", client}, {"who", target}});
    return;
  }
  auto& slot = net.clients[client];
  if (!slot) return;
  const std::uint64_t bit = std::uint64_t{1} << target;
  // For target 3 the bit is 8; muting sets it and unmuting clears it, and doing either twice
  // changes nothing.
  slot->mute_mask = muted ? slot->mute_mask | bit : slot->mute_mask & ~bit;
}

void apply_userinfo_rates(NetServer& net, std::uint16_t client, std::string_view userinfo) {
  if (client >= net.clients.size() || !net.clients[client]) return;
  NetClient& c = *net.clients[client];
  const std::string_view rate = info_value(userinfo, "rate");
  // A local client gets the fixed local rate whatever its userinfo asks for. For others a rate of
  // 500 is raised to 1000 and one of 200000 is cut to 90000.
  if (is_local_address(c.session.remote)) {
    c.rate = kLocalRate;
  } else if (rate.empty()) {
    c.rate = kDefaultRate;
  } else {
    c.rate = std::clamp(cvar::parse_int(rate), kMinRate, kMaxRate);
  }
  const std::string_view snaps = info_value(userinfo, "snaps");
  if (snaps.empty()) {
    c.snapshot_interval_ms = kDefaultSnapshotMs;
  } else {
    // The lower bound of 1 also keeps the division from dividing by zero. 20 snaps give 50 ms, 30
    // give 33 ms since the division drops the fraction, and 0 counts as 1 and gives 1000 ms.
    c.snapshot_interval_ms = static_cast<std::uint32_t>(1000 / std::clamp(cvar::parse_int(snaps), 1, kMaxSnaps));
  }
}

// Says whether a file or manifest request may go ahead, and charges it if so. Both kinds draw on
// the same bucket, and a banned address is refused before it takes a place in the table.
bool allow_file_request(NetServer& net, const net::Address& from) {
  const Instant now = net.clock->now();
  if (ban::is_banned(net.bans, now, from)) return false;
  // Emptying the table bounds its size; the addresses in it then start again with full buckets.
  if (net.file_request_budgets.size() > kMaxFileRequestBuckets) net.file_request_budgets.clear();
  const auto [it, added] = net.file_request_budgets.try_emplace(ban::ip_of(from), RateBucket{kFileRequests.capacity, now});
  return spend_token(it->second, now, kFileRequests);
}

// Reliable commands.

bool push_reliable_command(net::ReliableQueue& queue, std::string_view text) {
  return !net::session::queue_reliable(queue, text);
}

void send_reliable(NetClient& client, std::string_view text) { send_reliable_owned(client, std::string(text)); }

// Queues one command for a client. While the client is congested, chat, obituaries and prints
// other than bold ones are left out, which saves the queue for commands that matter to the game
// state. Text that does not parse as a server command is queued like the rest.
void send_reliable_owned(NetClient& client, std::string text) {
  if (client.congested) {
    if (const auto command = net::ui::parse_server_command(text)) {
      if (std::holds_alternative<net::ui::command::Chat>(*command) ||
          std::holds_alternative<net::ui::command::Obituary>(*command)) {
        return;
      }
      const auto* print = std::get_if<net::ui::command::Print>(&*command);
      if (print && print->kind != net::ui::PrintKind::Bold) return;
    }
  }
  if (!push_reliable_command(client.session.reliable, text)) return;
  warn_from(client.session.remote, [&](logging::Display peer) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "overflow", kTarget, "client cannot take another reliable command; flagged for dropping",
                  {{"addr", peer}});
  });
  // The client is not removed here, as the caller may be walking the slots;
  // `flagged_client_numbers` reports it later.
  client.overflowed = true;
}

// Sends what the game has gathered since the last flush. Congestion is worked out first because
// the sends below depend on it, and the config strings are queued ahead of the commands, so each
// client gets new strings before commands of the same flush.
void flush_commands(NetServer& net, Server& server) {
  const Instant now = net.clock->now();
  for (auto& slot : net.clients) {
    if (!slot) continue;
    NetClient& c = *slot;
    const net::ReliableQueue& window = c.session.reliable;
    // An empty queue or a changed acknowledgement counts as progress. A client is congested only
    // when many commands wait and none has been acknowledged for longer than `kCongestedAfter`.
    if (window.texts.empty() || window.acked != c.reliable_ack_seen) {
      c.reliable_progress_at = now;
      c.reliable_ack_seen = window.acked;
    }
    c.congested = window.texts.size() > kCongestedPending && now - c.reliable_progress_at > kCongestedAfter;
  }
  // Comes before the changed config strings are taken, so any string it changes goes out in this
  // flush.
  publish_scores_and_client_info(server);
  for (const std::uint16_t client : std::exchange(server.ui.score_requests, {})) send_scores(net, client, server);

  const std::vector<std::uint16_t> changed = take_changed_config_strings(server);
  if (!changed.empty()) {
    std::vector<std::pair<std::uint16_t, std::string>> pairs;
    pairs.reserve(changed.size());
    for (const std::uint16_t index : changed) pairs.emplace_back(index, std::string(config_string(server, index)));
    for (const std::string& text : batch_config_strings(std::move(pairs))) {
      send_to_slots(net, text, [](std::uint16_t) { return true; });
    }
  }

  // The queue is taken out before the loop, so the server is left with an empty one and no command
  // is sent twice.
  for (const QueuedCommand& queued : std::exchange(server.ui.command_queue, {})) {
    const std::string text = net::ui::encode_server_command(queued.command);
    send_to_slots(net, text, [&](std::uint16_t n) {
      if (queued.audience == kToEveryone) return true;
      // The team test below is for whatever audience is left after these two.
      if (queued.audience == kToClient) return n == queued.client;
      return on_team(server, n, queued.team);
    });
  }
}

void deliver_game_messages(NetServer& net, Server& server) {
  for (const GameMessage& message : std::exchange(server.ui.game_messages, {})) {
    // The text is sent as the game made it, with no encoding here. Unlike the queue in
    // `flush_commands`, these messages can also go to a team except for one client.
    send_to_slots(net, message.text, [&](std::uint16_t n) {
      switch (message.audience) {
        case kToEveryone: return true;
        case kToClient: return n == message.client;
        case kToTeamButClient: return n != message.client && on_team(server, n, message.team);
        default: return on_team(server, n, message.team);
      }
    });
  }
}

void send_print(NetServer& net, std::uint16_t client, std::string_view text) {
  const std::string encoded =
      net::ui::encode_server_command(net::ui::command::Print{net::ui::PrintKind::Normal, std::string(text)});
  send_to_slots(net, encoded, [&](std::uint16_t n) { return n != client; });
}

void send_scores(NetServer& net, std::uint16_t client, const Server& server) {
  if (client >= net.clients.size() || !net.clients[client]) return;
  for (std::string& text : scores_command(net, server)) send_reliable_owned(*net.clients[client], std::move(text));
}

// Splits the score table into commands that each fit the reliable cap. Each page carries the team
// scores, the full row count and the index of its first row, so the receiver can put the pages
// together.
std::vector<std::string> scores_command(const NetServer& net, const Server& server) {
  std::vector<ScoreRow> rows = collect_scores(server);
  for (ScoreRow& row : rows) {
    // Only a ping of 0 is replaced by the session's average; a row that already has one, or has no
    // connected slot, stays as it is.
    if (row.ping != 0 || row.client >= net.clients.size() || !net.clients[row.client]) continue;
    if (const auto ping = net::session::average_ping(net.clients[row.client]->session)) row.ping = static_cast<std::int32_t>(*ping);
  }
  net::ui::command::Scores page;
  page.axis = server.level.team_scores[GameClient::kTeamAxis];
  page.allies = server.level.team_scores[GameClient::kTeamAllies];
  page.limit = score_limit(server);
  page.total = static_cast<std::uint16_t>(std::min<std::size_t>(rows.size(), 0xFFFF));
  std::vector<std::string> texts;
  std::size_t size = net::ui::encode_server_command(page).size();
  // Finishes the current page and opens the next at `next_start`. The size is measured again
  // because the new start is part of the encoded text and may have more digits.
  const auto close = [&](std::size_t next_start) {
    std::string text = net::ui::encode_server_command(page);
    size = text.size();
    texts.push_back(std::move(text));
    page.rows.clear();
    page.start = static_cast<std::uint16_t>(next_start);
    size = net::ui::encode_server_command(page).size();
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The bytes this one row adds to an encoded page, so the page need not be encoded again for
    // each row.
    const std::size_t cost = argument_cost<net::ui::command::Scores>([&](auto& c) { c.rows.push_back(rows[i]); });
    // A page closes at 18 rows, or early when one more row would carry it past the reliable cap.
    if (!page.rows.empty() && (page.rows.size() == kScoreRowsPerCommand || size + cost > net::kMaxCommandBytes)) close(i);
    page.rows.push_back(rows[i]);
    size += cost;
  }
  // With no rows at all, one empty page still goes out, so the client gets the team scores and
  // limit.
  if (!page.rows.empty() || texts.empty()) close(rows.size());
  return texts;
}

std::optional<std::uint16_t> find_client_by_address(std::span<const std::optional<NetClient>> clients,
                                                    const net::Address& address) {
  for (std::size_t n = 0; n < clients.size(); ++n) {
    if (clients[n] && clients[n]->session.remote == address) return static_cast<std::uint16_t>(n);
  }
  return std::nullopt;
}

std::vector<std::uint16_t> flagged_client_numbers(const NetServer& net, std::uint16_t first, std::uint16_t end) {
  std::vector<std::uint16_t> numbers;
  // The range includes `first` but not `end`, and is cut to the slots there are. The result holds
  // numbers, not references, so the caller may empty slots while going through it.
  for (std::size_t n = first; n < end && n < net.clients.size(); ++n) {
    if (net.clients[n] && net.clients[n]->overflowed) numbers.push_back(static_cast<std::uint16_t>(n));
  }
  return numbers;
}

std::vector<std::uint16_t> connected_client_numbers(std::span<const GameClient> clients, std::uint16_t first,
                                                    std::uint16_t end) {
  std::vector<std::uint16_t> numbers;
  for (std::size_t n = first; n < end && n < clients.size(); ++n) {
    // Reads the game's own client records, not the network slots, so a number listed here need not
    // have a `NetClient`.
    if (clients[n].connection_state != GameClient::kFree) numbers.push_back(static_cast<std::uint16_t>(n));
  }
  return numbers;
}

}  // namespace netsv
}  // namespace server
