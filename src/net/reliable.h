// The reliable command stream: texts that must arrive exactly once and in order, carried inside the
// ordinary messages. Each side keeps its outgoing texts numbered in a `ReliableQueue`, repeats every
// unacknowledged one in each message it sends (as one command block), and drops them when the peer's
// acknowledgement covers them; the reader takes each text the first time it arrives directly after the one
// taken before. Numbers are 32 bits and wrap.
//
//   net::session::write_reliable_commands(queue, writer, net::kReliableBudget);
//   ...
//   if (!net::session::read_reliable_commands(last_received, reader, texts)) drop the message;
//   net::session::acknowledge(queue, peer_ack);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "net/bits.h"

namespace net {

inline constexpr std::size_t kMaxQueuedCommands = 512;
inline constexpr std::size_t kMaxCommandBytes = 1'000;
// The bytes of texts that one message's command block aims at; a longer single text still goes alone.
inline constexpr std::size_t kReliableBudget = 500;

struct ReliableQueue {
  std::deque<std::string> texts;  // not yet acknowledged, oldest first: numbers acked + 1, acked + 2, ...
  std::uint32_t acked = 0;        // the last number the peer acknowledged
};

namespace session {

// Appends the text, cut to kMaxCommandBytes between characters, while fewer than kMaxQueuedCommands are
// queued; false (and the text dropped) when the queue is full.
bool queue_reliable(ReliableQueue& queue, std::string_view text);

// One command block: the oldest texts that fit the budget (at least one when any is queued). Nothing is
// removed from the queue.
void write_reliable_commands(const ReliableQueue& queue, BitWriter& writer, std::size_t budget);

// Reads one command block, appends the texts not taken before to `out` and advances `last_received`.
// False for a malformed block; texts taken before the fault stay taken.
[[nodiscard]] bool read_reliable_commands(std::uint32_t& last_received, BitReader& reader,
                                          std::vector<std::string>& out);

// Drops the texts the peer's acknowledgement covers; a number that does not fit the queue is ignored.
void acknowledge(ReliableQueue& queue, std::uint32_t ack);
// Whether an acknowledgement names a command beyond every one queued, so never sent: the message that
// carries it was damaged or forged. An older number (a peer that lags) is not.
bool acknowledges_unsent(const ReliableQueue& queue, std::uint32_t ack);

}  // namespace session
}  // namespace net
