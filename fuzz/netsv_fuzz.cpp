// One pass of the server's packet intake over datagrams from a few senders, then the same datagrams
// again a second later. Each record is a sender byte, a 16-bit big-endian length and the datagram.
// Senders by the byte modulo 7: the clients of slots 0 to 3 (slot 0 is 127.0.0.1:28960 with qport 0x1234,
// the session seeds' peer), a stranger, slot 0 written IPv4-mapped, and slot 0 behind a new port. Every
// bound of the intake must hold afterwards.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "net/transport.h"
#include "platform/clock.h"
#include "server/net/netsv.h"

namespace {

// Owns its bytes, so the list built from the input can fill the queue again for the second pass.
struct Datagram {
  net::Address from;
  std::vector<std::uint8_t> bytes;
};

// A transport held in memory: the harness fills inbound, recv takes from its front in order, and
// send keeps only a count, which the harness compares with the number of datagrams.
class Queue final : public net::Transport {
 public:
  net::Address local_addr() const override { return net::Address::v4({127, 0, 0, 1}, 28960); }
  void send(const net::Address&, std::span<const std::uint8_t>) override { ++sent; }
  net::RecvResult recv(std::span<std::uint8_t> buffer, net::RecvTimeout) override {
    // Answers at once when nothing is queued, whatever the timeout, so a pass never waits.
    if (inbound.empty()) return std::nullopt;
    const Datagram& next = inbound.front();
    // A datagram longer than the buffer is cut and its tail lost, as on a UDP socket.
    const std::size_t n = std::min(next.bytes.size(), buffer.size());
    std::copy_n(next.bytes.begin(), n, buffer.begin());
    // Built before the pop, because next refers to the element that pop_front destroys.
    net::Received received{n, next.from};
    inbound.pop_front();
    return received;
  }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }

  std::deque<Datagram> inbound;
  std::size_t sent = 0;
};

class Info final : public net::netsv::InfoSource {
 public:
  net::InfoList server_info() const override { return {{"sv_hostname", "fuzz"}}; }
};

class Status final : public server::StatusSource {
 public:
  net::oob::StatusResponse status() const override { return {{{"sv_hostname", "fuzz"}}, {{1, 2, "p"}}}; }
};

// Also gives the addresses for the connections made below, so selectors 0 to 3 match the sessions
// of those slots. Byte 12 gives 5, the mapped form of slot 0's address.
net::Address sender(std::uint8_t selector) {
  switch (selector % 7) {
    case 0: return net::Address::v4({127, 0, 0, 1}, 28960);
    case 1: return net::Address::v4({203, 0, 113, 1}, 28960);
    case 2: return net::Address::v4({203, 0, 113, 2}, 28960);
    case 3: return net::Address::v4({203, 0, 113, 3}, 28960);
    case 4: return net::Address::v4({198, 51, 100, 9}, 27000);
    case 5: return net::Address::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}, 28960);
    default: return net::Address::v4({127, 0, 0, 1}, 40000);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Datagram> datagrams;
  // A tail shorter than the three header bytes is ignored. A length past the end is cut: 01 00
  // asks for 256 bytes, but with ten left the datagram has ten.
  for (std::size_t at = 0; at + 3 <= size;) {
    const std::size_t length = std::min<std::size_t>(std::size_t{data[at + 1]} << 8 | data[at + 2], size - at - 3);
    datagrams.push_back({sender(data[at]), {data + at + 3, data + at + 3 + length}});
    at += 3 + length;
  }
  // Time moves only by the advance at the end of a pass, so the same input meets the same time
  // limits on each run.
  platform::ManualClock clock{std::chrono::seconds(100)};
  auto transport = std::make_unique<Queue>();
  // Taken before the pointer is moved into the server. The move passes on ownership and leaves the
  // object where it is, so the reference holds while the server keeps the transport.
  Queue& queue = *transport;
  server::NetServer net = server::netsv::make(std::move(transport), 8, clock);
  // The parity of the input's size picks the mode, so no record byte is spent on it.
  net.ping_limits_active = size % 2 == 1;
  for (std::uint16_t slot = 0; slot < 4; ++slot) {
    // Each slot has its own qport, 0x1234 to 0x1237, and the address its selector gives, so a
    // datagram can match a session on both.
    server::netsv::accept_connection(net, slot, {"p", "", 0, static_cast<std::uint16_t>(0x1234 + slot), sender(slot)},
                                     "\\rate\\25000");
  }
  queue.sent = 0;  // the connect answers
  const Info info;
  const Status status;
  for (int pass = 0; pass < 2; ++pass) {
    queue.inbound.assign(datagrams.begin(), datagrams.end());
    const auto events = server::netsv::process_packets(net, std::chrono::milliseconds(0), info, status);
    // A datagram may give one event at most.
    if (events.size() > datagrams.size()) __builtin_trap();
    for (const auto& slot : net.clients) {
      if (slot && slot->usercmds.size() > server::kMaxQueuedUsercmds) __builtin_trap();
      if (slot && slot->session.remote.family == net::Address::Family::V6) __builtin_trap();  // always unmapped
    }
    if (net.voice_queue.size() > server::kMaxQueuedVoice) __builtin_trap();
    if (net.query_buckets.size() > server::kMaxQueryBuckets) __builtin_trap();
    if (net.challenge_times.size() > server::kMaxChallengeTimes) __builtin_trap();
    if (net.file_request_budgets.size() > server::kMaxFileRequestBuckets + 1) __builtin_trap();
    // At most two sends for each datagram taken in: five datagrams allow ten.
    if (queue.sent > 2 * datagrams.size()) __builtin_trap();
    // Only the commands, the voice queue and the send count start afresh. The buckets, challenge
    // times and sessions stay, so the second pass meets its bounds with the first pass's state in
    // place.
    net.client_commands.clear();
    net.voice_queue.clear();
    queue.sent = 0;
    clock.advance(std::chrono::seconds(1));
  }
  return 0;
}
