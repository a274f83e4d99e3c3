// The netchan: the sequenced datagram layer under every game message that is not connectionless text.
// `transmit` numbers a message and sends it whole or in fragments of 1,200 bytes; `process` refuses what
// is stale, duplicated or damaged, reassembles fragments arriving in any order and hands each complete
// message up once. Nothing is retransmitted or acknowledged here: the sessions above repeat what must
// arrive. Sequence numbers are 31 bits and wrap.
//
// Nothing in a datagram is authenticated: a bit flipped in its header, or one datagram forged with the peer's
// address, must not carry the channel ahead of the real peer, whose datagrams would all read as stale from
// then on. So a message moves the channel only once its reader has read it whole (`receive`, then `accept`),
// a jump of more than kDirectAhead is taken only when the next datagram confirms it (a real loss burst is
// followed by the peer's next datagrams, a damaged header by nothing), and a jump past kMaxAhead is refused.
//
//   net::Netchan chan;
//   net::netchan::transmit(chan, message, {transport, server, session.bytes_out, session.datagrams_out});
//   std::vector<std::uint8_t> delivered;  // reused from message to message
//   if (auto delivery = net::netchan::receive(chan, datagram, delivered); delivery && read(delivered)) {
//     net::netchan::accept(chan, *delivery);
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/address.h"
#include "net/transport.h"

namespace net {

inline constexpr std::size_t kFragmentBytes = 1'200;
inline constexpr std::size_t kMaxMessageBytes = 65'536;
inline constexpr std::size_t kNetchanHeaderBytes = 4;
inline constexpr std::size_t kFragmentHeaderBytes = 8;
inline constexpr std::uint32_t kFragmentBit = 0x8000'0000u;
inline constexpr std::uint32_t kSequenceMask = 0x7FFF'FFFFu;
// A datagram at most this far ahead of the last delivered one is taken at once: up to 15 lost in a row.
inline constexpr std::uint32_t kDirectAhead = 16;
// Never taken: more than a session outlives in silence. A server at its highest frame rate (1,000 a second)
// sends 240,000 messages in the default time-out of 240 s; a client sends one a frame.
inline constexpr std::uint32_t kMaxAhead = 1u << 18;
// Datagrams of other messages after which an unfinished collection stops refusing older fragments: the
// fragments of one message go out back to back, so only reordering puts others between them.
inline constexpr std::uint32_t kCollectionPatience = 2;

struct Netchan {
  std::optional<std::size_t> frag_total;  // known once the last (short) fragment arrived
  std::vector<std::uint8_t> frag_buf;     // the message being reassembled; capacity kept between messages
  std::uint64_t frag_mask = 0;            // bit i: the fragment at i × 1,200 arrived
  std::uint64_t bytes_sent = 0;
  std::uint64_t datagrams_sent = 0;
  std::uint64_t bytes_received = 0;  // every datagram of at least a header, stale ones too
  std::uint64_t datagrams_received = 0;
  std::uint32_t out_seq = 0;     // last message sent
  std::uint32_t in_seq = 0;      // last message delivered
  std::uint32_t dropped = 0;     // sequence numbers skipped just before the last delivered message
  std::uint32_t collecting = 0;  // the message whose fragments are being collected
  // The number of the last datagram dropped for a jump past kDirectAhead: a datagram just after it
  // confirms the jump.
  std::optional<std::uint32_t> held_jump;
  std::uint32_t collection_idle = 0;  // datagrams of other messages since the collection last grew
  std::uint64_t refused_jumps = 0;  // datagrams refused for a jump the peer did not confirm or cannot make
};

// A message handed up but not yet taken: what `accept` moves the channel to.
struct Delivery {
  std::uint32_t seq = 0;
  std::uint32_t diff = 0;  // how far ahead of the last delivered message
};

// Where transmit sends, and the caller's own totals that each datagram adds to.
struct SendTarget {
  Transport& transport;
  const Address& to;
  std::uint64_t& bytes;
  std::uint64_t& datagrams;
};

namespace netchan {

// False, with a warning and nothing sent, for a message longer than kMaxMessageBytes: the receiver could
// never put it together.
bool transmit(Netchan& chan, std::span<const std::uint8_t> message, const SendTarget& target);

// A whole message put into `out` (its contents replaced), or nothing with `out` untouched. The channel's
// sequence stays where it was until `accept`: a message its reader refuses moves nothing. A reassembled
// message is handed over without a second copy.
std::optional<Delivery> receive(Netchan& chan, std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& out);
// The message of `delivery` was read whole: the channel moves to it.
void accept(Netchan& chan, const Delivery& delivery);
// `receive` and `accept` at once, for a message taken without reading it.
bool process(Netchan& chan, std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& out);

}  // namespace netchan
}  // namespace net
