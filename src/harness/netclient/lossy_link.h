// An impaired datagram link: a transport over a real socket that loses, duplicates, reorders and damages
// what it sends, and sends junk among it, with fixed chances drawn from a seeded generator, so a run over
// it repeats exactly. Stages and tests that check loss and damage recovery put one in front of an endpoint;
// the protocol code above it runs unchanged. Damage flips one bit, in the first 12 bytes (the netchan
// header and what follows it) or past the 4-byte header; junk is random bytes sent from the link's own
// address, so the peer takes it for this endpoint's. Receiving is not impaired.
//
//   harness::LossyLink link(std::move(*socket), {.loss = 0.1f, .duplicate = 0.02f, .reorder = 0.05f}, 11);
//   net::connect::resend(connector, now_ms, link);
//   link.odds = {};   // clean from here on
//
// One owner at a time: the link keeps no thread and takes no lock; every effect happens inside `send`.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "net/address.h"
#include "net/transport.h"

namespace harness {

// Chances of the impairments, each in [0, 1]: 0 never happens, 1 always does. A chance of 0 draws
// nothing, so links without damage or junk repeat the runs they made before those existed.
struct LinkOdds {
  float loss = 0;
  float duplicate = 0;
  float reorder = 0;
  float flip_head = 0;  // one bit flipped in the first 12 bytes
  float flip_body = 0;  // one bit flipped past the first 4 bytes
  float junk = 0;       // a datagram of random bytes sent before this one
};

class LossyLink final : public net::Transport {
 public:
  // A zero seed keeps every fraction at 0 for ever: owners seed with a non-zero value.
  LossyLink(net::UdpTransport socket, LinkOdds odds, std::uint64_t seed);
  // Over any transport (a test's recording one).
  LossyLink(std::unique_ptr<net::Transport> socket, LinkOdds odds, std::uint64_t seed);

  net::Address local_addr() const override { return socket_->local_addr(); }
  // Counts the datagram and perhaps sends junk first, then: lost (a held one stays held); or damaged, and
  // then held back when nothing is held, or sent, perhaps twice, with a held datagram released behind it.
  void send(const net::Address& to, std::span<const std::uint8_t> bytes) override;
  net::RecvResult recv(std::span<std::uint8_t> buffer, net::RecvTimeout timeout) override {
    return socket_->recv(buffer, timeout);
  }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return no_closed_peers(); }

  // The generator's next fraction in [0, 1), 24 significant bits (xorshift64*).
  float next_fraction();
  bool is_holding() const { return holding_; }

  LinkOdds odds;
  std::uint64_t sent = 0;     // datagrams offered to `send`
  std::uint64_t dropped = 0;  // datagrams the loss draw removed
  std::uint64_t flipped = 0;  // datagrams sent with a bit flipped
  std::uint64_t junk = 0;     // junk datagrams sent

 private:
  std::unique_ptr<net::Transport> socket_;
  std::uint64_t rng_;
  // The one datagram held back; its buffer keeps its storage, so a link that holds often allocates only
  // when a longer datagram comes.
  net::Address held_to_;
  std::vector<std::uint8_t> held_;
  bool holding_ = false;
  std::vector<std::uint8_t> scratch_;  // a damaged copy or junk

  bool draw(float chance) { return chance > 0 && chance > next_fraction(); }
  // A bit of bytes [from, to) of `scratch_` flipped, or nothing when it has none of them.
  void flip_in(std::size_t from, std::size_t to);
};

}  // namespace harness
