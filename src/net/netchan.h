// The netchan: the sequenced datagram layer under every game message that is not connectionless text.
// `transmit` numbers a message and sends it whole or in fragments of 1,200 bytes; `process` refuses what
// is stale, duplicated or damaged, reassembles fragments arriving in any order and hands each complete
// message up once. Nothing is retransmitted or acknowledged here: the sessions above repeat what must
// arrive. Sequence numbers are 31 bits and wrap; a datagram is accepted only when it is at most 2^30 − 1
// ahead of the last delivered one.
//
//   net::Netchan chan;
//   net::netchan::transmit(chan, message, {transport, server, session.bytes_out, session.datagrams_out});
//   std::vector<std::uint8_t> delivered;  // reused from message to message
//   if (net::netchan::process(chan, datagram, delivered)) handle(delivered);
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

// True when a whole message was delivered into `out` (its contents replaced); `out` is untouched
// otherwise. A reassembled message is handed over without a second copy.
bool process(Netchan& chan, std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& out);

}  // namespace netchan
}  // namespace net
