/*
 * Each datagram passes fixed stages in turn: junk, loss, damage, holding back, delivery,
 * duplication, then release of a held one. All chances and damage positions take their fractions
 * from one generator, so adding, skipping or moving a draw changes the rest of a seeded run. Junk
 * and damage share one scratch buffer, which works because junk has been handed to the socket
 * before damage refills it.
 */
#include "harness/netclient/lossy_link.h"

#include <algorithm>
#include <utility>

namespace harness {
namespace {

constexpr std::uint64_t kMultiplier = 0x2545F4914F6CDD1Dull;
constexpr float kFractionStep = 1.0f / 16'777'216.0f;  // 2^-24
constexpr std::size_t kHeadBytes = 12;
constexpr std::size_t kNetchanHeaderBytes = 4;
constexpr std::size_t kMaxJunkBytes = 1'300;  // up to a fragment's size and past it

}  // namespace

LossyLink::LossyLink(net::UdpTransport socket, LinkOdds odds, std::uint64_t seed)
    : LossyLink(std::make_unique<net::UdpTransport>(std::move(socket)), odds, seed) {}

LossyLink::LossyLink(std::unique_ptr<net::Transport> socket, LinkOdds odds, std::uint64_t seed)
    : odds(odds), socket_(std::move(socket)), rng_(seed) {}

float LossyLink::next_fraction() {
  std::uint64_t x = rng_;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  rng_ = x;
  // The top 24 bits fit a float exactly, so the largest result is 1 - 2^-24 and never rounds up to
  // 1.
  return static_cast<float>((x * kMultiplier) >> 40) * kFractionStep;
}

void LossyLink::flip_in(std::size_t from, std::size_t to) {
  to = std::min(to, scratch_.size());
  if (from >= to) return;
  const auto bit = static_cast<std::size_t>(next_fraction() * static_cast<float>((to - from) * 8));
  // Bit 35 from byte 4 lands in byte 4 + 35 / 8 = 8, bit 3.
  const std::size_t at = std::min(bit, (to - from) * 8 - 1);
  scratch_[from + at / 8] ^= static_cast<std::uint8_t>(1u << (at % 8));
  ++flipped;
}

void LossyLink::send(const net::Address& to, std::span<const std::uint8_t> bytes) {
  ++sent;
  if (draw(odds.junk)) {
    scratch_.resize(1 + static_cast<std::size_t>(next_fraction() * kMaxJunkBytes));
    for (std::uint8_t& byte : scratch_) byte = static_cast<std::uint8_t>(next_fraction() * 256);
    socket_->send(to, scratch_);
    ++junk;
  }
  // Unlike `draw`, this comparison uses up a fraction even at chance 0.
  if (odds.loss > next_fraction()) {
    ++dropped;
    return;
  }
  const bool head = draw(odds.flip_head);
  const bool body = draw(odds.flip_body);
  if (head || body) {
    scratch_.assign(bytes.begin(), bytes.end());
    if (head) flip_in(0, kHeadBytes);
    if (body) flip_in(kNetchanHeaderBytes, scratch_.size());
    bytes = scratch_;
  }
  if (!holding_ && odds.reorder > next_fraction()) {
    held_to_ = to;
    // Copied, because the caller's buffer and `scratch_` may both change before the release.
    held_.assign(bytes.begin(), bytes.end());
    holding_ = true;
    return;
  }
  socket_->send(to, bytes);
  if (odds.duplicate > next_fraction()) socket_->send(to, bytes);
  if (holding_) {
    holding_ = false;
    socket_->send(held_to_, held_);
  }
}

}  // namespace harness
