// The netchan with fragments, and the reliable command stream it carries. The input is datagrams, each a
// 16-bit big-endian length and its bytes, offered in turn to one channel; every message it delivers is read
// as a command block. A delivered message is never longer than the limit, and the block reader advances
// its counter by exactly the texts it hands over. The first message delivered is then sent again through a
// fresh channel, and its datagrams offered to another fresh one last fragment first: it must arrive whole,
// once, and only with the last datagram. Acknowledgements read from the messages trim a queue of texts.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/bits.h"
#include "net/netchan.h"
#include "net/reliable.h"
#include "net/transport.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

class Capture final : public net::Transport {
 public:
  net::Address local_addr() const override { return {}; }
  void send(const net::Address&, std::span<const std::uint8_t> bytes) override {
    datagrams.emplace_back(bytes.begin(), bytes.end());
  }
  net::RecvResult recv(std::span<std::uint8_t>, net::RecvTimeout) override { return std::nullopt; }
  bool owns(const net::Address&) const override { return false; }
  std::vector<net::Address> take_closed() override { return {}; }

  std::vector<std::vector<std::uint8_t>> datagrams;
};

void read_commands(std::uint32_t& last_received, std::span<const std::uint8_t> message, net::ReliableQueue& queue) {
  net::BitReader reader(message);
  std::vector<std::string> texts;
  const std::uint32_t before = last_received;
  (void)net::session::read_reliable_commands(last_received, reader, texts);
  require(last_received - before == texts.size());
  if (message.size() >= 4) {
    const std::uint32_t ack = message[0] | message[1] << 8 | message[2] << 16 | std::uint32_t{message[3]} << 24;
    const std::size_t queued = queue.texts.size();
    const std::uint32_t acked = queue.acked;
    net::session::acknowledge(queue, ack);
    require(queue.texts.size() <= queued && queued - queue.texts.size() == queue.acked - acked);
  }
}

void resend_in_reverse(std::span<const std::uint8_t> message) {
  Capture capture;
  const net::Address to = net::Address::v4({127, 0, 0, 1}, 28960);
  std::uint64_t bytes = 0;
  std::uint64_t count = 0;
  net::Netchan sender;
  require(net::netchan::transmit(sender, message, {capture, to, bytes, count}));
  net::Netchan receiver;
  std::vector<std::uint8_t> out;
  for (std::size_t i = capture.datagrams.size(); i-- > 0;) {
    const bool delivered = net::netchan::process(receiver, capture.datagrams[i], out);
    require(delivered == (i == 0));
  }
  require(std::ranges::equal(out, message));
  // Offered again, every datagram is stale.
  for (const auto& datagram : capture.datagrams) require(!net::netchan::process(receiver, datagram, out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  net::Netchan chan;
  std::vector<std::uint8_t> message;
  std::optional<std::vector<std::uint8_t>> first;
  std::uint32_t last_received = 0;
  net::ReliableQueue queue;
  for (const char* text : {"a", "bb", "ccc", "dddd", "eeeee"}) (void)net::session::queue_reliable(queue, text);
  for (std::size_t at = 0; at + 2 <= size;) {
    const std::size_t length = std::min<std::size_t>(std::size_t{data[at]} << 8 | data[at + 1], size - at - 2);
    const std::span<const std::uint8_t> datagram(data + at + 2, length);
    at += 2 + length;
    if (!net::netchan::process(chan, datagram, message)) continue;
    require(message.size() <= net::kMaxMessageBytes);
    if (!first) first = message;
    read_commands(last_received, message, queue);
  }
  if (first) resend_in_reverse(*first);
  return 0;
}
