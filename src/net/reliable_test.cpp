/*
 * Checks the command stream in two stages. The first tests call the writer, the reader, the
 * acknowledgement and the queue directly, mostly with tables of cases that include the 32-bit wrap
 * and the exact limits. Small helpers build queues and blocks, and decode blocks with the bit
 * functions rather than with the reader under test. The last test joins two ends over loopback
 * sockets and a lossy relay, and checks that both lists of texts arrive complete and in order.
 */
#include "net/reliable.h"

#include <gtest/gtest.h>

#include <string>

#include "logging/capture.h"
#include "net/netchan.h"
#include "net/testing/transport.h"
#include "testkit/lossy_relay.h"

namespace net {
namespace {

struct Block {
  std::uint32_t first;
  std::vector<std::string> texts;
};

// Decodes by hand what the writer produced. The results are dereferenced unchecked, since a block
// from the writer is expected to be whole, and fewer than 8 bits may remain because only the
// padding of the last byte should be left.
Block written_block(const ReliableQueue& queue, std::size_t budget = kReliableBudget) {
  BitWriter writer;
  session::write_reliable_commands(queue, writer, budget);
  BitReader reader(writer.data());
  Block block;
  block.first = static_cast<std::uint32_t>(*bits::read_bits(reader, 32));
  const auto count = *bits::read_varint(reader);
  for (std::uint32_t i = 0; i < count; ++i) block.texts.push_back(*bits::read_bytes(reader));
  EXPECT_LT(reader.bits_left(), 8u);
  return block;
}

ReliableQueue queue_of(std::uint32_t acked, std::vector<std::string> texts) {
  ReliableQueue queue;
  queue.acked = acked;
  for (auto& t : texts) queue.texts.push_back(std::move(t));
  return queue;
}

TEST(ReliableWrite, TakesTheOldestTextsThatFitTheBudget) {
  const std::string t200(200, 'a');
  const std::string t900(900, 'b');
  struct Case {
    std::string_view name;
    ReliableQueue queue;
    std::uint32_t first;
    std::size_t count;
  };
  // The budget is 500 and each text costs its size plus 3. Two texts of 247 make exactly 500 and
  // both go, while "e" would bring the sum to 504 and stays behind. The 900-byte text exceeds the
  // budget but goes alone because it is first.
  const Case cases[] = {
      {"empty", queue_of(7, {}), 8, 0},
      {"200, 200, 200", queue_of(0, {t200, t200, t200}), 1, 2},
      {"one text over the budget", queue_of(3, {t900, "x"}), 4, 1},
      {"exactly the budget", queue_of(0, {std::string(247, 'c'), std::string(247, 'd'), "e"}), 1, 2},
      {"acked wraps", queue_of(0xFFFF'FFFF, {"x"}), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Block block = written_block(c.queue);
    EXPECT_EQ(block.first, c.first);
    ASSERT_EQ(block.texts.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(block.texts[i], c.queue.texts[i]);
  }
}

TEST(ReliableWrite, HandWrittenEmptyBlock) {
  BitWriter writer;
  session::write_reliable_commands(queue_of(7, {}), writer, kReliableBudget);
  // 32 bits of 8, then the varint 0: one group of four zero bits and a zero bit.
  EXPECT_EQ(writer.bit_count(), 37u);
  // The 37 bits fill five bytes, and the low byte of the number comes first.
  const std::vector<std::uint8_t> expected = {8, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(writer.data().begin(), writer.data().end()), expected);
}

// Takes the declared count apart from the texts, so that a test can build a block whose count does
// not match its contents.
std::vector<std::uint8_t> block_bytes(std::uint32_t first, const std::vector<std::string>& texts,
                                      std::uint32_t declared_count) {
  BitWriter writer;
  bits::write_bits(writer, first, 32);
  bits::write_varint(writer, declared_count);
  for (const auto& t : texts) bits::write_bytes(writer, t);
  return writer.take();
}

TEST(ReliableRead, TakesEachTextOnceAndOnlyInOrder) {
  const auto block = block_bytes(5, {"five", "six", "seven"}, 3);
  struct Case {
    std::uint32_t last_received;
    std::vector<std::string> taken;
    std::uint32_t after;
  };
  // A block numbered 5 to 7 is read in full in each case and the read succeeds even when nothing
  // is taken. After 2 the next number wanted is 3, so none of the three matches and last_received
  // stays where it was.
  const Case cases[] = {
      {4, {"five", "six", "seven"}, 7},
      {7, {}, 7},
      {5, {"six", "seven"}, 7},
      {2, {}, 2},  // 3 and 4 are missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_received);
    std::uint32_t last = c.last_received;
    std::vector<std::string> out;
    BitReader reader(block);
    ASSERT_TRUE(session::read_reliable_commands(last, reader, out));
    EXPECT_EQ(out, c.taken);
    EXPECT_EQ(last, c.after);
  }
  // Numbers wrap: a block from 0xFFFFFFFF on follows 0xFFFFFFFE.
  std::uint32_t last = 0xFFFF'FFFE;
  std::vector<std::string> out;
  // The second text gets number 0, because the sum of the first number and the position wraps as
  // well.
  const auto wrapping = block_bytes(0xFFFF'FFFF, {"a", "b"}, 2);
  BitReader reader(wrapping);
  ASSERT_TRUE(session::read_reliable_commands(last, reader, out));
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(last, 0u);
}

TEST(ReliableRead, MalformedBlocksFailAndKeepWhatWasTaken) {
  // One more than kMaxQueuedCommands, so the reader refuses the count before it takes any text.
  const std::vector<std::string> many(513, "x");
  struct Case {
    std::string_view name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> taken;
  };
  // Drops bytes from the end. Two bytes are more than the padding can hold, so the cut reaches
  // into "two" and leaves "one" readable.
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
  };
  const Case cases[] = {
      {"under 32 bits", {1, 0, 0}, {}},
      {"no count", {1, 0, 0, 0}, {}},
      {"513 texts", block_bytes(1, many, 513), {}},
      {"second text cut", cut(block_bytes(1, {"one", "two"}, 2), 2), {"one"}},
      {"more declared than present", block_bytes(1, {"one"}, 2), {"one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t last = 0;
    std::vector<std::string> out;
    BitReader reader(c.bytes);
    EXPECT_FALSE(session::read_reliable_commands(last, reader, out));
    EXPECT_EQ(out, c.taken);
    // The blocks that yield a text start at number 1 and last starts at 0, so last ends equal to
    // the number of texts taken.
    EXPECT_EQ(last, c.taken.size());
  }
}

// Feeds pseudo-random blocks of 0 to 63 bytes from a fixed seed, so a failure repeats. Either
// result of the read is accepted. What must hold is that last_received advances by exactly one for
// each text taken.
TEST(ReliableRead, HostileBytesNeverTakeMoreThanABlockHolds) {
  std::uint32_t seed = 1;
  for (int round = 0; round < 5'000; ++round) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(round % 64));
    for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1'103'515'245u + 12'345u) >> 16);
    std::uint32_t last = static_cast<std::uint32_t>(round);
    std::vector<std::string> out;
    BitReader reader(bytes);
    (void)session::read_reliable_commands(last, reader, out);
    EXPECT_LE(out.size(), kMaxQueuedCommands);
    EXPECT_EQ(last - static_cast<std::uint32_t>(round), out.size());
  }
}

TEST(ReliableAcknowledge, DropsOnlyWhatTheNumberCovers) {
  struct Case {
    std::uint32_t acked;
    std::size_t queued;
    std::uint32_t ack;
    std::size_t left;
    std::uint32_t acked_after;
  };
  // An acknowledgement of 10 after 7 covers three of the five texts and leaves two. One of 20
  // would cover 13, more than are queued, so nothing changes. In the last case the distance from
  // 0xFFFFFFFE to 0 is 2, which empties the queue.
  const Case cases[] = {
      {7, 5, 10, 2, 10},
      {7, 5, 20, 5, 7},
      {7, 5, 7, 5, 7},
      {7, 5, 12, 0, 12},
      {7, 5, 6, 5, 7},  // behind the queue
      {0xFFFF'FFFE, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.acked << " + " << c.ack);
    ReliableQueue queue;
    queue.acked = c.acked;
    for (std::size_t i = 0; i < c.queued; ++i) queue.texts.push_back(std::to_string(i));
    session::acknowledge(queue, c.ack);
    EXPECT_EQ(queue.texts.size(), c.left);
    EXPECT_EQ(queue.acked, c.acked_after);
    if (c.left > 0) {
      // The texts are named by their position, so the front one tells how many were dropped: with
      // 5 queued and 2 left it must be "3".
      EXPECT_EQ(queue.texts.front(), std::to_string(c.queued - c.left));
    }
  }
}

TEST(ReliableQueueing, CutsLongTextsBetweenCharactersAndRefusesAFullQueue) {
  ReliableQueue queue;
  // With 998 letters, the first two-byte character ends exactly at byte 1,000 and is kept, and the
  // second is cut off.
  std::string text(998, 'a');
  text += "\xC3\xA9\xC3\xA9";  // two-byte characters across the 1,000-byte mark
  EXPECT_TRUE(session::queue_reliable(queue, text));
  EXPECT_EQ(queue.texts.back().size(), 1'000u);
  // Here the three-byte character would occupy bytes 1,000 to 1,002, so the cut falls back to 999
  // instead of splitting it.
  text = std::string(999, 'a') + "\xE2\x82\xAC";
  EXPECT_TRUE(session::queue_reliable(queue, text));
  EXPECT_EQ(queue.texts.back(), std::string(999, 'a'));
  while (queue.texts.size() < kMaxQueuedCommands) ASSERT_TRUE(session::queue_reliable(queue, "say hi"));
  EXPECT_FALSE(session::queue_reliable(queue, "one too many"));
  EXPECT_EQ(queue.texts.size(), kMaxQueuedCommands);
  // A full queue still writes a block the reader takes.
  BitWriter writer;
  // The budget is far above what 512 short texts need, so all of them go into one block and the
  // count meets the reader's limit exactly.
  session::write_reliable_commands(queue, writer, 1u << 30);
  BitReader reader(writer.data());
  std::uint32_t last = 0;
  std::vector<std::string> out;
  ASSERT_TRUE(session::read_reliable_commands(last, reader, out));
  EXPECT_EQ(out.size(), kMaxQueuedCommands);
}

// Two ends that each send their queue's block with their acknowledgement in every message, over the
// netchan through a relay that loses, duplicates and reorders.
struct End {
  UdpTransport socket = testing::bind_loopback();
  Netchan chan;
  ReliableQueue queue;
  std::uint32_t last_received = 0;
  std::vector<std::string> taken;
  std::uint64_t bytes = 0, datagrams = 0;
  std::vector<std::uint8_t> message;

  // The acknowledgement goes before the block, and receive_all must read them in that same order.
  // The queue is not changed by sending, so unacknowledged texts go out again with the next
  // message.
  void send_to(const Address& to) {
    BitWriter writer;
    bits::write_bits(writer, last_received, 32);
    session::write_reliable_commands(queue, writer, kReliableBudget);
    ASSERT_TRUE(netchan::transmit(chan, writer.data(), {socket, to, bytes, datagrams}));
  }
  // Drains the socket without waiting and returns once nothing is pending. A datagram for which
  // process returns false is skipped, as message is read only after it returns true.
  void receive_all() {
    std::array<std::uint8_t, kRecvBufferBytes> buffer{};
    for (;;) {
      const auto got = socket.recv(buffer, std::chrono::milliseconds(0));
      if (!got || !*got) return;
      if (!netchan::process(chan, std::span(buffer).first((*got)->size), message)) continue;
      BitReader reader(message);
      const auto ack = bits::read_bits(reader, 32);
      ASSERT_TRUE(ack);
      session::acknowledge(queue, static_cast<std::uint32_t>(*ack));
      ASSERT_TRUE(session::read_reliable_commands(last_received, reader, taken));
    }
  }
};

TEST(ReliableOverLossyUdp, EveryTextArrivesExactlyOnceInOrder) {
  End client, server;
  auto relay = *testkit::LossyRelay::open(server.socket.local_addr().port,
                                          {.loss = 0.3, .duplication = 0.2, .reordering = 0.3, .seed = 3});
  const Address via_relay = testing::loopback_v4(relay.port());
  std::vector<std::string> client_texts, server_texts;
  // The lengths vary, with up to 240 dots or 360 dashes added, so the blocks hold different
  // numbers of texts.
  for (int i = 0; i < 300; ++i) {
    client_texts.push_back("client " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7) * 40, '.'));
    server_texts.push_back("cs " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 5) * 90, '-'));
  }
  std::size_t next_client = 0, next_server = 0;
  logging::capture_events([&] {
    for (int frame = 0; frame < 3'000; ++frame) {
      // Commands keep coming while earlier ones are still under way.
      for (int k = 0; k < 3 && next_client < client_texts.size(); ++k) {
        // Only 300 texts exist for each side, fewer than kMaxQueuedCommands, so the queue cannot
        // fill up even if no acknowledgement arrives.
        ASSERT_TRUE(session::queue_reliable(client.queue, client_texts[next_client++]));
      }
      for (int k = 0; k < 2 && next_server < server_texts.size(); ++k) {
        ASSERT_TRUE(session::queue_reliable(server.queue, server_texts[next_server++]));
      }
      client.send_to(via_relay);
      relay.pump(std::chrono::milliseconds(200));
      server.receive_all();
      // The server answers the last address it heard from: the relay.
      server.send_to(via_relay);
      relay.pump(std::chrono::milliseconds(200));
      client.receive_all();
      // Stops once both sides have as many texts as were sent. The frame limit ends the loop if
      // they never do, and the comparisons below then fail.
      if (server.taken.size() == client_texts.size() && client.taken.size() == server_texts.size()) break;
    }
  });
  EXPECT_EQ(server.taken, client_texts);
  EXPECT_EQ(client.taken, server_texts);
  // Without at least one lost datagram the run would not have exercised the repeats.
  EXPECT_GT(relay.counts().dropped, 0u);
}

}  // namespace
}  // namespace net
