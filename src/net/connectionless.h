// The server's answers to connectionless requests from peers without a session: challenges, connects,
// info queries and download requests. The packet intake decodes each datagram (or hands the bytes to
// `handle_datagram`), answers status and remote-console requests itself, and passes the rest here with
// the few server facts the answers need; what comes back says what the intake does next. Logs on target
// "net::connect".
//
// Info queries need no challenge, and an answer is far larger than the query, so a forged sender address
// would turn the server into an amplifier aimed at that address: each address gets a bounded number of
// answers (`QueryRate`), tracked in a fixed-size table that a flood of addresses cannot grow.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "net/address.h"
#include "net/challenge.h"
#include "net/file.h"
#include "net/info.h"
#include "net/oob.h"

namespace net::netsv {

// The server's info as ordered key/value texts, for info answers.
class InfoSource {
 public:
  virtual ~InfoSource() = default;
  virtual InfoList server_info() const = 0;
};

// At most `burst` units at once to one address (answers, or bytes of answers), then one more per
// `interval` (a zero interval bounds nothing; a zero burst allows nothing).
struct QueryRate {
  std::uint32_t burst = 4;
  std::chrono::milliseconds interval{500};
};

// Per-address answer budgets, in a fixed number of slots. Slots are chosen by a keyed hash, so a flood
// cannot aim at the slot of the address it forges; when a set is full, the budget closest to being whole
// again is forgotten.
class QueryLimiter {
 public:
  explicit QueryLimiter(const util::SipKey& key) : key_(key) {}

  // Whether an answer to this address fits its budget now; counts it when it does. An answer that costs
  // more than one unit needs one unit left and may take the budget below nothing, which later answers
  // wait out: the units an address gets stay within burst + elapsed / interval + (cost - 1).
  bool allow(const Address& peer, std::chrono::milliseconds now, const QueryRate& rate, std::uint32_t cost = 1);
  // Whether `allow` would let an answer through now; counts nothing.
  bool has_room(const Address& peer, std::chrono::milliseconds now, const QueryRate& rate) const;

 private:
  static constexpr std::size_t kSets = 256;
  static constexpr std::size_t kWays = 4;
  struct Slot {
    Address peer;
    std::int64_t next_due_ms = 0;  // when the budget is whole again, plus one interval
    bool used = false;
  };
  std::size_t first_way(const Address& peer) const;
  const Slot* find(std::size_t first, const Address& peer) const;
  static bool fits(const Slot& slot, std::int64_t now_ms, const QueryRate& rate);

  util::SipKey key_;
  std::array<Slot, kSets * kWays> slots_{};
};

// What the dispatch needs of the server. `offered` is the list of files the server offers for download
// in the manifest's order; a server that cannot serve downloads now answers file requests itself.
struct ServerFacts {
  const oob::ChallengeKey& challenge_key;
  const InfoSource& info;
  std::span<const File> offered;
  QueryLimiter& info_queries;
  QueryRate info_rate;
};

// Send the message back to the sender.
struct Reply {
  OobMessage message;
};
// Admit the client. The password travels in clear by the protocol's design: it is compared, never logged.
struct Connect {
  std::string name;
  std::string password;
  std::uint32_t pure = 0;
  std::uint16_t qport = 0;
  Address from;
};
// Serve a chunk of offered[entry]; `name` is that entry's name, exactly as the peer asked for it.
struct GetFile {
  std::size_t entry = 0;
  std::string name;
  std::uint64_t offset = 0;
  Address from;
};
struct GetManifest {
  Address from;
};
struct Ignore {};

using ConnectionlessAction = std::variant<Reply, Connect, GetFile, GetManifest, Ignore>;

inline constexpr std::string_view kBadChallenge = "Bad challenge.";
inline constexpr std::string_view kFileNotOffered = "That file is not available";

// `now`: time since the server's network state started; challenges use its whole seconds.
ConnectionlessAction handle_connectionless(ServerFacts& server, const Address& from, std::chrono::milliseconds now,
                                           OobMessage message);

// Decodes the datagram first; bytes that are not a message are dropped with a warning that names the
// reason (never the bytes: they may hold a password).
ConnectionlessAction handle_datagram(ServerFacts& server, const Address& from, std::chrono::milliseconds now,
                                     std::span<const std::uint8_t> datagram);

}  // namespace net::netsv
