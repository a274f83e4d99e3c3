#include "harness/netclient/lossy_link.h"

#include <utility>

namespace harness {
namespace {

constexpr std::uint64_t kMultiplier = 0x2545F4914F6CDD1Dull;
constexpr float kFractionStep = 1.0f / 16'777'216.0f;  // 2^-24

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
  return static_cast<float>((x * kMultiplier) >> 40) * kFractionStep;
}

void LossyLink::send(const net::Address& to, std::span<const std::uint8_t> bytes) {
  ++sent;
  if (odds.loss > next_fraction()) {
    ++dropped;
    return;
  }
  if (!holding_ && odds.reorder > next_fraction()) {
    held_to_ = to;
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
