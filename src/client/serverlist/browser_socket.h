// The server browser's side of the connectionless protocol: one UDP socket per owner (the browser lists,
// a probe), the three requests it makes (an info query, a status query, a message to a master) and every
// datagram that arrives turned into a `BrowserEvent`. An info or status reply counts only when it carries
// back the socket's own challenge, a random non-zero number, so a stranger cannot fill the lists without
// first seeing a query. Used by the client only; all events have the target "orvik::serverlist".
//
//   auto socket = serverlist::open_socket();          // logs why when it cannot
//   serverlist::send_getinfo(*socket, server);
//   for (BrowserEvent& event : serverlist::receive(*socket)) ...   // once a frame, never blocks
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "net/address.h"
#include "net/info.h"
#include "net/oob.h"
#include "net/transport.h"
#include "platform/clock.h"

namespace client::serverlist {

inline constexpr std::string_view kTarget = "orvik::serverlist";
// A datagram longer than this is no reply the browser reads.
inline constexpr std::size_t kMaxDatagramBytes = 2'048;

// What the browser needs of a UDP socket: a send that says why it failed and a receive that polls (or waits
// up to its time-out). The socket of a running client is a UdpTransport that may broadcast.
class DatagramPort {
 public:
  virtual ~DatagramPort() = default;
  virtual std::expected<void, net::IoError> send(const net::Address& to, std::span<const std::uint8_t> bytes) = 0;
  // `buffer` holds net::kRecvBufferBytes.
  virtual net::RecvResult recv(std::span<std::uint8_t> buffer, net::RecvTimeout timeout) = 0;
};

// One row of a server list, filled from an info reply; copied where two lists hold the same server.
struct ServerEntry {
  std::string hostname;
  std::string mapname;   // lower case, never empty in an answered row
  std::string gametype;  // lower case
  std::string game;
  net::Address address;
  std::int32_t clients = 0;
  std::int32_t max_clients = 0;
  std::int32_t ping = 0;  // ms from the socket's send mark, at least 1; 0 only for a row never answered
  std::uint32_t hw = 0;   // 0 to 255
  std::int32_t ff = 0;
  std::int32_t hc = 0;
  std::int32_t od = 0;
  std::int32_t min_ping = 0;
  std::int32_t max_ping = 0;
  std::uint32_t protocol = 0;
  bool pswrd = false;
  bool voice = false;
  bool pure = false;
  bool pb = false;
  bool mod = false;
  bool kc = false;

  bool operator==(const ServerEntry&) const = default;

  // A row for a server that has not answered: its address as the host name, everything else empty.
  static ServerEntry placeholder(const net::Address& address);
  // The row of an info reply from `from`; nothing when the reply names no map.
  static std::optional<ServerEntry> from_info(const net::InfoList& info, const net::Address& from, std::int32_t ping);
  // Less, equal or greater as -1, 0, 1: answered rows first, then by ping, game type and host name.
  static int default_order(const ServerEntry& a, const ServerEntry& b);
};

// `hw` as servers write it: leading white space, an optional sign, the digits up to the first other
// character taken modulo 256 ("300" is 44, "-1" is 255); no digits give 0.
std::uint32_t leading_byte(std::string_view text);
// `protocol`: the trimmed value, an optional '+', digits that fit 32 bits; anything else 0.
std::uint32_t protocol_value(std::string_view text);

// An accepted status reply.
struct ServerStatus {
  net::InfoList info;  // every pair in the order received, the challenge pair too
  std::vector<net::StatusPlayer> players;
  net::Address address;
  bool operator==(const ServerStatus&) const = default;
};

struct InfoEvent {
  ServerEntry entry;
};
struct StatusEvent {
  ServerStatus status;
};
// A master's Challenge or Servers message, with its sender; whoever owns the socket decides whether that
// sender is a master it asked.
struct MasterEvent {
  net::OobMessage message;
  net::Address from;
};
using BrowserEvent = std::variant<InfoEvent, StatusEvent, MasterEvent>;

struct BrowserSocket {
  std::vector<std::uint8_t> buffer;  // net::kRecvBufferBytes, allocated when the socket opens
  std::chrono::nanoseconds sent_at{};  // the send mark every info reply's ping counts from
  std::unique_ptr<DatagramPort> socket;
  std::uint32_t challenge = 0;  // never 0
  const platform::Clock* clock = nullptr;

  // Bound to 0.0.0.0 with a port of the system's choice, broadcast permitted; the send mark is now.
  static std::expected<BrowserSocket, net::IoError> open(const platform::Clock& clock = platform::system_clock());
  // The same over another socket (an in-process network in tests).
  static std::expected<BrowserSocket, net::IoError> over(std::unique_ptr<DatagramPort> port,
                                                         const platform::Clock& clock);

  std::chrono::nanoseconds now() const { return clock->now(); }
  void mark_sent() { sent_at = clock->now(); }
};

// A random non-zero challenge; an error when the system has no random bytes to give.
std::expected<std::uint32_t, net::IoError> random_challenge();

// BrowserSocket::open that writes "server browser cannot open a UDP socket: {error}" when it fails.
std::optional<BrowserSocket> open_socket(const platform::Clock& clock = platform::system_clock());

// The sends log their failures and return nothing.
void send_getinfo(BrowserSocket& socket, const net::Address& to);
void send_getstatus(BrowserSocket& socket, const net::Address& to);
void send_to_master(BrowserSocket& socket, const net::Address& to, const net::OobMessage& message);

// Every queued datagram as events in arrival order, until the socket has nothing (or fails). With a
// `first_wait`, the first receive waits up to it for a datagram.
std::vector<BrowserEvent> receive(BrowserSocket& socket, net::RecvTimeout first_wait = std::nullopt);
// What one datagram from `from` is to a socket with this challenge; `ping` fills an info row.
std::optional<BrowserEvent> read_datagram(std::span<const std::uint8_t> datagram, const net::Address& from,
                                          std::uint32_t challenge, std::int32_t ping);

enum class InfoRead : std::uint8_t {
  NotInfo,  // some other datagram: read_datagram tells what it is
  Ignored,  // an info reply the browser does not take (too long, not our challenge, no map)
  Filled,
};

// The keys a row is made of, each taken as find_info would: the first pair of that key, ignoring case.
enum InfoField : std::uint8_t {
  kMapName, kHostName, kGameType, kGame, kClients, kMaxClients, kHw, kFf, kHc, kOd,
  kMinPing, kMaxPing, kProtocol, kPswrd, kVoice, kPure, kPb, kMod, kKc, kInfoFieldCount,
};

// An info reply's values a row needs, gathered in one pass over its pairs as views of the datagram, so
// that the owner can find the row a reply belongs to and fill it straight from the datagram. Only the
// fields marked present are ever read, so the views are left unset: clearing 19 optionals a reply was an
// eighth of the browser's frame.
struct InfoReply {
  static_assert(kInfoFieldCount <= 32);
  std::uint32_t present = 0;
  std::array<const char*, kInfoFieldCount> data;
  std::array<std::size_t, kInfoFieldCount> size;

  void take(std::string_view key, std::string_view value);
  bool has(InfoField field) const { return (present >> field & 1) != 0; }
  std::string_view text(InfoField field) const {
    return has(field) ? std::string_view(data[field], size[field]) : std::string_view{};
  }
  // info_int's reading: the trimmed value as a whole signed 32-bit decimal, else 0.
  std::int32_t number(InfoField field) const;
  bool flag(InfoField field) const { return number(field) != 0; }
  // The row of these values from `from`, written over `into` (every field of it); false, and `into`
  // untouched, when they name no map.
  bool fill(const net::Address& from, std::int32_t ping, ServerEntry& into) const;
};

// read_info_reply's reading without the row: Filled when the reply is ours and names a map, `reply` then
// holding views of `datagram`.
InfoRead gather_info_reply(std::span<const std::uint8_t> datagram, const net::Address& from, std::uint32_t challenge,
                           InfoReply& reply);
// read_datagram's reading of an info reply, done in place: the row is written into `into`, whose strings keep
// their storage, so that a frame of replies allocates nothing. `into` is unspecified unless Filled.
InfoRead read_info_reply(std::span<const std::uint8_t> datagram, const net::Address& from, std::uint32_t challenge,
                         std::int32_t ping, ServerEntry& into);

// receive's loop without the events: `take(datagram, from, ping)` for each datagram, in arrival order, the
// datagram a view of the socket's buffer until `take` returns.
template <class Take>
void drain(BrowserSocket& socket, net::RecvTimeout first_wait, Take&& take) {
  net::RecvTimeout wait = first_wait;
  for (;;) {
    const net::RecvResult got = socket.socket->recv(socket.buffer, wait);
    wait = std::nullopt;
    if (!got || !*got) break;
    const net::Received& datagram = **got;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(socket.now() - socket.sent_at).count();
    const auto ping = static_cast<std::int32_t>(std::clamp<long long>(elapsed, 1, INT32_MAX));
    take(std::span<const std::uint8_t>(socket.buffer).first(datagram.size), datagram.from, ping);
  }
}

}  // namespace client::serverlist
