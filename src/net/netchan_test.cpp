/*
 * Tests the channel with hand-built datagrams, with transmit feeding receive, with random bytes,
 * and over loopback UDP through a relay that loses, duplicates and reorders. Sender keeps the
 * datagrams a message was cut into, so a test can reverse, repeat or damage them before a
 * receiving Netchan sees them. fragment and whole build datagrams directly, for headers that
 * transmit would not write. Link joins two sockets and two channels through the relay, and its
 * deliver has to follow send for messages to come out. Calls expected to warn run inside
 * logging::capture_events, which returns what was logged.
 */
#include "net/netchan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "logging/capture.h"
#include "net/testing/transport.h"
#include "testkit/lossy_relay.h"
#include "util/bytes.h"

namespace net {
namespace {

using testing::RecordingTransport;

const Address kPeer = Address::v4({127, 0, 0, 1}, 28960);

// The i >> 8 term stops the pattern from repeating every 256 bytes. Bytes 1,200 apart differ by 84
// or 85 modulo 256, so two neighbouring full fragments put in each other's place would show at
// every byte. The salt makes messages of one size differ.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t salt = 0) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + salt * 7 + (i >> 8)) & 0xFF);
  return bytes;
}

// One sending channel with its own totals. The channel lives as long as the Sender, so successive
// messages are numbered 1, 2, 3 and so on.
struct Sender {
  Netchan chan;
  RecordingTransport transport;
  std::uint64_t bytes = 0;
  std::uint64_t datagrams = 0;

  std::vector<std::vector<std::uint8_t>> send(std::span<const std::uint8_t> message) {
    // Without this the result would also hold what earlier messages left in the record, with their
    // bytes already moved out.
    transport.sent.clear();
    netchan::transmit(chan, message, {transport, kPeer, bytes, datagrams});
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& d : transport.sent) out.push_back(std::move(d.bytes));
    return out;
  }
};

// The eight header bytes of a fragment as sent. The first field still has kFragmentBit set, so
// tests compare it with the number and the bit together.
struct FragmentHeader {
  std::uint32_t header;
  std::uint16_t start;
  std::uint16_t len;
};
// The datagram must hold at least eight bytes, as nothing here checks its size.
FragmentHeader fragment_header(const std::vector<std::uint8_t>& datagram) {
  return {util::load_le<std::uint32_t>(datagram.data()), util::load_le<std::uint16_t>(datagram.data() + 4),
          util::load_le<std::uint16_t>(datagram.data() + 6)};
}

// Builds a fragment whose header need not be true. By default the body has len bytes, while
// data_bytes sets another size: fragment(1, 0, 100, 99) claims 100 bytes and carries 99. The fill
// value tells the fragments of different messages apart after reassembly.
std::vector<std::uint8_t> fragment(std::uint32_t seq, std::uint16_t start, std::uint16_t len,
                                   std::size_t data_bytes = SIZE_MAX, std::uint8_t fill = 0xAB) {
  util::ByteWriter w;
  w.u32(seq | kFragmentBit).u16(start).u16(len);
  w.data().resize(w.size() + (data_bytes == SIZE_MAX ? len : data_bytes), fill);
  return w.take();
}

// A datagram without the fragment bit, as long as seq stays within 31 bits. The default body makes
// it 9 bytes, 4 of header and 5 of text.
std::vector<std::uint8_t> whole(std::uint32_t seq, std::string_view body = "hello") {
  util::ByteWriter w;
  w.u32(seq).text(body);
  return w.take();
}

TEST(NetchanTransmit, SplitsMessagesIntoFragments) {
  struct Case {
    std::size_t size;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> fragments;  // empty: one whole datagram
  };
  // The sizes lie on both sides of the fragment border. 1,199 is the longest message sent whole,
  // and 1,200 and 2,400 fill their last fragment and so need an empty one after it.
  const Case cases[] = {
      {0, {}},
      {1199, {}},
      {1200, {{0, 1200}, {1200, 0}}},
      {2400, {{0, 1200}, {1200, 1200}, {2400, 0}}},
      {2500, {{0, 1200}, {1200, 1200}, {2400, 100}}},
      {65'536, {}},  // checked below by count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Sender sender;
    const auto message = pattern(c.size);
    const auto datagrams = sender.send(message);
    std::uint64_t total = 0;
    for (const auto& d : datagrams) total += d.size();
    // One message takes one number, however many datagrams carry it.
    EXPECT_EQ(sender.chan.out_seq, 1u);
    EXPECT_EQ(sender.chan.datagrams_sent, datagrams.size());
    EXPECT_EQ(sender.chan.bytes_sent, total);
    // The caller's totals must agree with the channel's own: both count headers as well as message
    // bytes.
    EXPECT_EQ(sender.bytes, total);
    EXPECT_EQ(sender.datagrams, datagrams.size());
    if (c.size == 65'536) {
      // 54 full fragments carry 64,800 bytes and the 55th the remaining 736. That one is short, so
      // no empty fragment follows.
      ASSERT_EQ(datagrams.size(), 55u);
      EXPECT_EQ(fragment_header(datagrams.back()).start, 64'800);
      EXPECT_EQ(fragment_header(datagrams.back()).len, 736);
      continue;
    }
    if (c.fragments.empty()) {
      ASSERT_EQ(datagrams.size(), 1u);
      EXPECT_EQ(datagrams[0].size(), c.size + 4);
      EXPECT_EQ(util::load_le<std::uint32_t>(datagrams[0].data()), 1u);
      EXPECT_TRUE(std::equal(message.begin(), message.end(), datagrams[0].begin() + 4));
      continue;
    }
    ASSERT_EQ(datagrams.size(), c.fragments.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      const auto h = fragment_header(datagrams[i]);
      EXPECT_EQ(h.header, 1u | kFragmentBit);
      EXPECT_EQ(h.start, c.fragments[i].first);
      EXPECT_EQ(h.len, c.fragments[i].second);
      EXPECT_EQ(datagrams[i].size(), 8u + h.len);
      // The body must be the part of the message that begins at the header's start, so a wrong
      // offset fails even when all lengths are right.
      EXPECT_TRUE(std::equal(datagrams[i].begin() + 8, datagrams[i].end(), message.begin() + h.start));
    }
  }
}

TEST(NetchanTransmit, SequenceWrapsAt31Bits) {
  Sender sender;
  // One below the largest number, so the three sends cross the wrap. The mask takes 0x7FFFFFFF + 1
  // to 0, where an unmasked sum would set the fragment bit on a whole message.
  sender.chan.out_seq = 0x7FFF'FFFE;
  const std::uint32_t expected[] = {0x7FFF'FFFF, 0, 1};
  for (const std::uint32_t seq : expected) {
    const auto datagrams = sender.send(pattern(10));
    EXPECT_EQ(util::load_le<std::uint32_t>(datagrams[0].data()), seq);
  }
}

TEST(NetchanTransmit, RefusesMessagesLongerThanTheReceiverTakes) {
  Sender sender;
  // One byte over the limit.
  const auto message = pattern(65'537);
  const auto events = logging::capture_events([&] {
    EXPECT_FALSE(netchan::transmit(sender.chan, message, {sender.transport, kPeer, sender.bytes, sender.datagrams}));
  });
  EXPECT_TRUE(sender.transport.sent.empty());
  // The refused message used no number, so the next one sent would still be 1.
  EXPECT_EQ(sender.chan.out_seq, 0u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].message, "netchan message too long to send dropped");
}

TEST(NetchanProcess, ReassemblesInAnyOrderAndRepeatedFragmentsChangeNothing) {
  // 1,200 and 4,800 end with an empty fragment, 2,500 and 65,536 with a short one, so both ways of
  // ending a run are put back together.
  for (const std::size_t size : {std::size_t{1200}, std::size_t{2500}, std::size_t{4800}, std::size_t{65'536}}) {
    SCOPED_TRACE(size);
    const auto message = pattern(size, 3);
    Sender sender;
    auto datagrams = sender.send(message);
    // Reversed, the ending fragment comes first: the total is known from the start and the mask
    // alone decides when the message is complete.
    std::reverse(datagrams.begin(), datagrams.end());
    // Every fragment but the last one handed in twice.
    Netchan receiver;
    // Filled beforehand, to show that an unfinished message leaves the caller's buffer alone.
    std::vector<std::uint8_t> out = {1, 2, 3};
    for (std::size_t i = 0; i + 1 < datagrams.size(); ++i) {
      EXPECT_FALSE(netchan::process(receiver, datagrams[i], out));
      // The repeat writes the same bytes to the same place and sets a bit already set, so it
      // cannot pass for a missing fragment.
      EXPECT_FALSE(netchan::process(receiver, datagrams[i], out));
    }
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
    // After the reversal this is the fragment at offset 0, the one still missing.
    ASSERT_TRUE(netchan::process(receiver, datagrams.back(), out));
    EXPECT_EQ(out, message);
    EXPECT_EQ(receiver.in_seq, 1u);
    // The mask and the total must be cleared with the delivery, or the next collection would begin
    // with fragments it never got.
    EXPECT_EQ(receiver.frag_mask, 0u);
    EXPECT_FALSE(receiver.frag_total);
  }
}

TEST(NetchanProcess, HandsAReassembledMessageOverWithoutASecondCopy) {
  Sender sender;
  // 3,000 bytes make fragments of 1,200, 1,200 and 600, so the third one completes the message.
  const auto message = pattern(3000);
  const auto datagrams = sender.send(message);
  Netchan receiver;
  std::vector<std::uint8_t> out;
  ASSERT_FALSE(netchan::process(receiver, datagrams[0], out));
  ASSERT_FALSE(netchan::process(receiver, datagrams[1], out));
  // The first fragment already reserved room for the largest message, so the third does not move
  // the buffer and this address stays good for the comparison below.
  const std::uint8_t* reassembly = receiver.frag_buf.data();
  ASSERT_TRUE(netchan::process(receiver, datagrams[2], out));
  // The same address means that the buffer itself was swapped into out, not copied.
  EXPECT_EQ(out.data(), reassembly);
  EXPECT_EQ(out, message);
}

TEST(NetchanProcess, AcceptsNearNumbersAheadAtOnceAndNothingBehind) {
  struct Case {
    std::uint32_t in_seq;
    std::uint32_t seq;
    bool accepted;
    std::uint32_t dropped;
  };
  // Refusals have different grounds here. From 0, 0x3FFFFFFF still counts as newer but lies past
  // kMaxAhead, while 0x40000000 is over half the circle ahead and so counts as behind. From
  // 0x7FFFFFFF, the numbers 0 and 1 are 1 and 2 ahead across the wrap.
  const Case cases[] = {
      {0, 1, true, 0},
      {0, 0, false, 0},
      {0, kDirectAhead, true, kDirectAhead - 1},
      {0, kDirectAhead + 1, false, 0},  // held until the next confirms it
      {0, 0x3FFF'FFFF, false, 0},
      {0, 0x4000'0000, false, 0},
      {0x7FFF'FFFF, 0, true, 0},
      {0x7FFF'FFFF, 1, true, 1},
      {10, 10, false, 0},
      {10, 9, false, 0},
      {10, 10 + 0x4000'0000, false, 0},
      {10, 10 + 0x3FFF'FFFF, false, 0},
      {10, 14, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in_seq) + " <- " + ::testing::PrintToString(c.seq));
    Netchan chan;
    chan.in_seq = c.in_seq;
    std::vector<std::uint8_t> out;
    logging::capture_events([&] { EXPECT_EQ(netchan::process(chan, whole(c.seq), out), c.accepted); });
    // A refused datagram must leave in_seq where it was, or the peer's next real number would be
    // judged from the wrong place.
    EXPECT_EQ(chan.in_seq, c.accepted ? c.seq : c.in_seq);
    EXPECT_EQ(chan.dropped, c.dropped);
    if (c.accepted) {
      EXPECT_EQ(std::string(out.begin(), out.end()), "hello");
    }
  }
}

// A jump past kDirectAhead is what a loss burst leaves, and what one damaged or forged header does: the
// burst's next datagram confirms it, a damaged header is followed by the peer's real numbers.
TEST(NetchanProcess, AFarJumpIsTakenOnlyOnceTheNextDatagramConfirmsIt) {
  struct Case {
    std::string_view name;
    std::uint32_t first_ahead;  // of in_seq 100
    bool taken;                 // whether the next after it is delivered
  };
  const Case cases[] = {
      {"the largest burst the rule takes", kMaxAhead - 1, true},  // its successor is kMaxAhead ahead
      {"a burst just past the direct window", kDirectAhead + 1, true},
      {"past the window", kMaxAhead + 1, false},
      {"2^20 ahead", 1u << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Netchan chan;
    chan.in_seq = 100;
    std::vector<std::uint8_t> out;
    // The first datagram of the jump, which is refused in all cases: near jumps of this table are
    // held, farther ones turned down for good.
    const std::uint32_t first = (100 + c.first_ahead) & kSequenceMask;
    const auto events = logging::capture_events([&] { EXPECT_FALSE(netchan::process(chan, whole(first), out)); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Warn);
    EXPECT_EQ(chan.in_seq, 100u);
    // A held jump is counted as refused too, since its datagram is lost either way.
    EXPECT_EQ(chan.refused_jumps, 1u);
    logging::capture_events([&] { EXPECT_EQ(netchan::process(chan, whole(first + 1, "next"), out), c.taken); });
    if (c.taken) {
      EXPECT_EQ(chan.in_seq, first + 1);
      // The confirming datagram is first_ahead + 1 ahead, so dropped is first_ahead. That includes
      // the held datagram itself, which is not delivered later.
      EXPECT_EQ(chan.dropped, c.first_ahead);
      EXPECT_EQ(std::string(out.begin(), out.end()), "next");
      EXPECT_FALSE(chan.held_jump);
    } else {
      EXPECT_EQ(chan.in_seq, 100u);
      EXPECT_EQ(chan.refused_jumps, 2u);
    }
    // The real peer goes on near where it was, whatever came.
    EXPECT_TRUE(netchan::process(chan, whole(chan.in_seq + 1), out));
  }
  // A damaged header's far number is not confirmed by the real numbers after it.
  Netchan chan;
  chan.in_seq = 100;
  std::vector<std::uint8_t> out;
  logging::capture_events([&] {
    // 101 with bit 12 flipped is 4,197, or 4,097 ahead of 100: past the direct window but below
    // kMaxAhead, so it is held. The real numbers from 101 on are 1 ahead each time and never need
    // it.
    EXPECT_FALSE(netchan::process(chan, whole(101 ^ (1u << 12)), out));
    for (std::uint32_t seq = 101; seq <= 140; ++seq) EXPECT_TRUE(netchan::process(chan, whole(seq), out));
  });
  EXPECT_EQ(chan.in_seq, 140u);
  EXPECT_EQ(chan.dropped, 0u);
}

// What one damaged or forged datagram leaves: the channel where it was, and the peer's next datagram
// delivered. The reader stands for a session's: it takes only messages that read whole.
TEST(NetchanReceive, NoDamagedDatagramMovesTheChannel) {
  // The content follows from the size alone, so the reader below can rebuild what it should have
  // got without being told which message it is. Sizes must be at least 2 for the two marker bytes.
  const auto good_message = [](std::size_t size) {
    std::vector<std::uint8_t> message = pattern(size, 5);
    message[0] = 'o';
    message[1] = 'k';
    return message;
  };
  // Compares the whole message, so one flipped bit anywhere makes the reader refuse it, as a
  // parser's failure would.
  const auto reads_whole = [&](const std::vector<std::uint8_t>& message) {
    return message.size() >= 2 && message == good_message(message.size());
  };
  struct Case {
    std::string_view name;
    std::size_t next_size;  // of the real message sent after the damage
    // Damaged datagrams, made from the real datagrams of the sender's next message.
    std::vector<std::vector<std::uint8_t>> (*damage)(std::vector<std::vector<std::uint8_t>> real);
  };
  const Case cases[] = {
      {"2^20 ahead", 100,
       [](std::vector<std::vector<std::uint8_t>> real) {
         // 2^20 is past kMaxAhead of 2^18, so the datagram is refused outright and not held.
         const std::uint32_t seq = util::load_le<std::uint32_t>(real[0].data());
         const std::uint32_t far = (seq + (1u << 20)) & kSequenceMask;
         std::memcpy(real[0].data(), &far, 4);
         return real;
       }},
      {"a malformed message", 100,
       [](std::vector<std::vector<std::uint8_t>> real) {
         // Byte 5 is the second byte of the message, after the 4 of header. The number is intact,
         // so receive hands the message up and only the reader can refuse it.
         real[0][5] ^= 0x10;  // the reader's check fails
         return real;
       }},
      {"a fragment run with damaged data", 2500,
       [](std::vector<std::vector<std::uint8_t>> real) {
         // Byte 300 of the second fragment is message byte 1,200 + 292 = 1,492. The run still
         // completes, and the damage shows only in the assembled message.
         real[1][300] ^= 0x04;
         return real;
       }},
      {"a fragment run with a damaged header", 2500,
       [](std::vector<std::vector<std::uint8_t>> real) {
         // The damaged message is number 6, so its second fragment now reads 14 and starts a
         // collection of its own. The third fragment, 6 again, is dropped as older than 14. The
         // next message's first fragment, 7, is the second foreign datagram in a row, so the
         // patience is used up and 7 replaces 14.
         real[1][0] ^= 0x08;  // a number 8 ahead or behind
         return real;
       }},
      {"random bytes", 2500,
       [](std::vector<std::vector<std::uint8_t>>) {
         // A fixed seed, so each run tests the same bytes.
         std::mt19937 rng(11);
         std::vector<std::vector<std::uint8_t>> junk;
         for (int i = 0; i < 300; ++i) {
           // From 0 to 1,299 bytes, which covers datagrams without a full header as well as some
           // longer than a full fragment.
           std::vector<std::uint8_t> datagram(rng() % 1300);
           for (auto& b : datagram) b = static_cast<std::uint8_t>(rng());
           junk.push_back(std::move(datagram));
         }
         return junk;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sender sender;
    Netchan chan;
    std::vector<std::uint8_t> out;
    // Five sound messages bring both ends to number 5, so that a channel moved by the damage would
    // show.
    for (std::uint32_t n = 1; n <= 5; ++n) {
      for (const auto& datagram : sender.send(good_message(50))) {
        const auto delivery = netchan::receive(chan, datagram, out);
        // The order a session keeps: receive, read the whole message, and accept only if it was
        // read.
        if (delivery && reads_whole(out)) netchan::accept(chan, *delivery);
      }
    }
    ASSERT_EQ(chan.in_seq, 5u);
    // Takes number 6 from the sender, whose channel goes on to 7 although nothing sound of 6
    // arrives.
    const auto damaged = c.damage(sender.send(good_message(c.next_size)));
    std::size_t delivered_damage = 0;
    logging::capture_events([&] {
      for (const auto& datagram : damaged) {
        const auto delivery = netchan::receive(chan, datagram, out);
        if (!delivery) continue;
        // Counted only for the failure text below: being handed up is allowed, being accepted is
        // not.
        ++delivered_damage;
        EXPECT_FALSE(reads_whole(out)) << "damage the reader takes";
      }
    });
    // Some damage was handed up as a message, yet without accept the channel still stands at 5.
    EXPECT_EQ(chan.in_seq, 5u);
    EXPECT_EQ(chan.dropped, 0u);

    const auto next = good_message(c.next_size);
    std::optional<Delivery> taken;
    logging::capture_events([&] {
      for (const auto& datagram : sender.send(next)) {
        const auto delivery = netchan::receive(chan, datagram, out);
        if (delivery && reads_whole(out)) {
          taken = delivery;
          netchan::accept(chan, *delivery);
        }
      }
    });
    ASSERT_TRUE(taken) << delivered_damage << " damaged messages handed up";
    EXPECT_EQ(out, next);
    // Number 6 was lost to the damage and 7 follows 5, which gives 7 - 5 - 1 = 1 dropped.
    EXPECT_EQ(chan.in_seq, 7u);
    EXPECT_EQ(chan.dropped, 1u) << "the damaged message is lost, nothing else";
  }
}

TEST(NetchanProcess, StaleFragmentsAndNewerMessages) {
  // A late fragment of a delivered message.
  {
    Netchan chan;
    std::vector<std::uint8_t> out;
    chan.in_seq = 6;
    // A single fragment of 10 bytes at offset 0 is a complete message: it is short, so it sets the
    // total, and only bit 0 is needed.
    ASSERT_TRUE(netchan::process(chan, fragment(7, 0, 10), out));
    const auto events = logging::capture_events([&] { EXPECT_FALSE(netchan::process(chan, fragment(7, 0, 10), out)); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "stale or duplicate datagram dropped");
  }
  // While 9 is collected, 8 is stale and 10 replaces it.
  Netchan chan;
  chan.in_seq = 7;
  std::vector<std::uint8_t> out;
  // A full fragment does not end a run, so message 9 stays unfinished with its total unknown.
  ASSERT_FALSE(netchan::process(chan, fragment(9, 0, 1200, SIZE_MAX, 9), out));
  // 8 is ahead of in_seq 7 and passes the first test for stale numbers. It is refused because the
  // newer 9 is being collected and only one foreign datagram has come since.
  const auto events = logging::capture_events([&] { EXPECT_FALSE(netchan::process(chan, fragment(8, 1200, 5), out)); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "stale netchan fragment dropped");
  EXPECT_EQ(events[0].field("collecting"), "9");
  // The ending fragment of 10 sets a total of 1,205 and needs bits 0 and 1. If bit 0 had been kept
  // from 9, this call would hand up a mixture of both messages.
  ASSERT_FALSE(netchan::process(chan, fragment(10, 1200, 5, SIZE_MAX, 10), out));
  EXPECT_EQ(chan.collecting, 10u);
  // Message 9's first fragment is gone with it: 10 is complete only with its own.
  ASSERT_TRUE(netchan::process(chan, fragment(10, 0, 1200, SIZE_MAX, 10), out));
  EXPECT_EQ(out.size(), 1205u);
  // Fragments are filled with their message's number, so a byte left from 9 would be found here.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 10; }));
  // From 7 to 10 the numbers 8 and 9 were skipped.
  EXPECT_EQ(chan.dropped, 2u);
}

TEST(NetchanProcess, DamagedDatagramsAreRefusedWithTheirReason) {
  struct Case {
    std::string_view name;
    std::vector<std::uint8_t> datagram;
    std::string_view message;  // empty: accepted
    std::string_view key;
  };
  // Each refused datagram breaks one rule and keeps those tested before it, so the warning names
  // the rule meant. 64,800 + 737 is one byte past the limit, and 736 ends exactly on it.
  const Case cases[] = {
      {"3 bytes", {1, 0, 0}, "netchan datagram shorter than its header dropped", "short"},
      {"fragment of 7 bytes", {1, 0, 0, 0x80, 0, 0, 5}, "truncated netchan fragment header dropped", "frag-short"},
      {"len 1201", fragment(1, 0, 1201), "netchan fragment with a bad length dropped", "frag-len"},
      {"len past the end", fragment(1, 0, 100, 99), "netchan fragment with a bad length dropped", "frag-len"},
      {"start 1000", fragment(1, 1000, 10), "netchan fragment out of bounds dropped", "frag-bounds"},
      {"end 65537", fragment(1, 64'800, 737), "netchan fragment out of bounds dropped", "frag-bounds"},
      {"end 65536", fragment(1, 64'800, 736), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Netchan chan;
    std::vector<std::uint8_t> out;
    // False holds for the accepted case too: its fragment is stored, but the 54 before it are
    // missing.
    const auto events = logging::capture_events([&] { EXPECT_FALSE(netchan::process(chan, c.datagram, out)); });
    EXPECT_EQ(chan.in_seq, 0u);
    if (c.message.empty()) {
      EXPECT_TRUE(events.empty());
      // The short fragment at 64,800 fixes the total at 64,800 + 736, which shows that it was
      // taken.
      EXPECT_EQ(chan.frag_total, 65'536u);
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Warn);
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(events[0].field("seen"), "1");
  }
}

TEST(NetchanProcess, CountsEveryDatagramWithAHeader) {
  Netchan chan;
  std::vector<std::uint8_t> out;
  logging::capture_events([&] {
    // Shorter than the 4-byte header, so it is not counted at all.
    EXPECT_FALSE(netchan::process(chan, std::vector<std::uint8_t>{1, 2, 3}, out));
    EXPECT_EQ(chan.datagrams_received, 0u);
    ASSERT_TRUE(netchan::process(chan, whole(1), out));
    // Number 1 again, now stale: 16 bytes of text and 4 of header.
    std::vector<std::uint8_t> stale = whole(1, "sixteen bytes!!!");
    ASSERT_EQ(stale.size(), 20u);
    EXPECT_FALSE(netchan::process(chan, stale, out));
  });
  EXPECT_EQ(chan.datagrams_received, 2u);
  // The 9 bytes are the delivered datagram, the 20 the stale one, which is counted although it is
  // refused.
  EXPECT_EQ(chan.bytes_received, 9u + 20u);
}

// A hand-built two-fragment message, so that writer and reader cannot share a mistake.
TEST(NetchanProcess, ReadsAHandWrittenMessage) {
  // Little-endian fields: 05 00 00 80 is number 5 with the fragment bit, then start 0, and B0 04
  // is 0x04B0 = 1,200, the length.
  std::vector<std::uint8_t> first = {0x05, 0x00, 0x00, 0x80, 0x00, 0x00, 0xB0, 0x04};
  first.resize(8 + 1200, 'a');
  // Start 1,200 and length 2, followed by three bytes. The 0xEE lies past the length and must not
  // reach the message.
  const std::vector<std::uint8_t> last = {0x05, 0x00, 0x00, 0x80, 0xB0, 0x04, 0x02, 0x00, 'y', 'z', 0xEE};
  Netchan chan;
  std::vector<std::uint8_t> out;
  ASSERT_FALSE(netchan::process(chan, last, out));
  ASSERT_TRUE(netchan::process(chan, first, out));
  ASSERT_EQ(out.size(), 1202u);
  EXPECT_EQ(out[1199], 'a');
  EXPECT_EQ(out[1200], 'y');
  EXPECT_EQ(out[1201], 'z');
  EXPECT_EQ(chan.in_seq, 5u);
  // The new channel stood at 0, so delivering 5 skips the numbers 1 to 4.
  EXPECT_EQ(chan.dropped, 4u);
}

TEST(NetchanProcess, HostileBytesNeverDeliverMoreThanTheyHold) {
  std::mt19937 rng(7);
  Netchan chan;
  std::vector<std::uint8_t> out;
  logging::capture_events([&] {
    for (int i = 0; i < 20'000; ++i) {
      // At most 39 bytes, so these datagrams carry little data whatever their headers claim.
      std::vector<std::uint8_t> datagram(rng() % 40);
      for (auto& b : datagram) b = static_cast<std::uint8_t>(rng());
      // The top bit of byte 3 is the fragment bit in little-endian order, and setting it sends
      // more of the datagrams into the fragment code.
      if (datagram.size() >= 4 && rng() % 2) datagram[3] |= 0x80;
      if (datagram.size() >= 8 && rng() % 2) {
        // Starts up to 54 × 1,200 = 64,800 are proper offsets. From 55 on the product is cut to 16
        // bits, 66,000 becoming 464, which is no multiple of 1,200 and must be refused.
        const std::uint16_t start = static_cast<std::uint16_t>((rng() % 60) * 1200);
        std::memcpy(datagram.data() + 4, &start, 2);
        // The remainder is at most the size minus 8, so this length never claims more than the
        // datagram holds and passes the length test.
        const std::uint16_t len = static_cast<std::uint16_t>(rng() % (datagram.size() - 7));
        std::memcpy(datagram.data() + 6, &len, 2);
      }
      if (netchan::process(chan, datagram, out)) {
        EXPECT_LE(out.size(), kMaxMessageBytes);
      }
    }
  });
  // Also holds for a collection left unfinished, which the check on delivered messages would not
  // see.
  EXPECT_LE(chan.frag_buf.size(), kMaxMessageBytes);
}

// ---- over loopback UDP through the lossy relay

struct Link {
  // Declared first because the two sockets below read it in their initializers. The receiver in
  // turn comes before the relay, which is opened with the receiver's port.
  bool ipv6;
  UdpTransport sender = testing::bind_loopback(ipv6 ? testing::loopback_v6() : testing::loopback_v4());
  UdpTransport receiver = testing::bind_loopback(ipv6 ? testing::loopback_v6() : testing::loopback_v4());
  testkit::LossyRelay relay;
  Netchan out_chan;
  Netchan in_chan;
  std::uint64_t bytes = 0;
  std::uint64_t datagrams = 0;
  std::array<std::uint8_t, kRecvBufferBytes> buffer{};
  std::vector<std::uint8_t> delivered;

  explicit Link(testkit::RelayFaults faults, bool over_ipv6 = false)
      : ipv6(over_ipv6), relay(*testkit::LossyRelay::open(receiver.local_addr().port, faults, over_ipv6)) {}

  // Addressed to the relay's port, not the receiver's, so that the faults are applied on the way.
  void send(std::span<const std::uint8_t> message) {
    const Address to = ipv6 ? testing::loopback_v6(relay.port()) : testing::loopback_v4(relay.port());
    ASSERT_TRUE(netchan::transmit(out_chan, message, {sender, to, bytes, datagrams}));
  }
  // Moves what was sent through the relay and returns the messages the receiver put together.
  std::vector<std::vector<std::uint8_t>> deliver() {
    std::vector<std::vector<std::uint8_t>> messages;
    relay.pump(std::chrono::milliseconds(200));
    for (;;) {
      // Does not wait: the pump has already moved the datagrams, so an empty socket or an error
      // ends the round.
      auto got = receiver.recv(buffer, std::chrono::milliseconds(0));
      if (!got || !*got) break;
      // delivered is used again for the next message, so the result gets a copy.
      if (netchan::process(in_chan, std::span(buffer).first((*got)->size), delivered)) messages.push_back(delivered);
    }
    return messages;
  }
};

// Each message names its own size and number in its first bytes and fills the rest from them.
std::vector<std::uint8_t> numbered_message(std::uint32_t number, std::size_t size) {
  std::vector<std::uint8_t> message = pattern(size, number);
  // Shorter messages have no room for both fields and consist of the pattern alone.
  if (size >= 8) {
    const auto s = static_cast<std::uint32_t>(size);
    std::memcpy(message.data(), &number, 4);
    std::memcpy(message.data() + 4, &s, 4);
  }
  return message;
}

TEST(NetchanOverLossyUdp, WhatArrivesIsIntactOnceAndInOrder) {
  Link link({.loss = 0.25, .duplication = 0.2, .reordering = 0.3, .seed = 11});
  // Empty and tiny messages, sizes around the fragment border, and runs of up to six fragments.
  // 1,200, 2,400 and 3,600 end with an empty fragment.
  const std::size_t sizes[] = {0, 1, 8, 100, 1199, 1200, 1201, 2400, 2500, 3600, 4000, 7000};
  std::vector<std::uint32_t> delivered_numbers;
  std::vector<bool> size_arrived(std::size(sizes));
  logging::capture_events([&] {
    std::uint32_t number = 0;
    // 60 rounds of 12 sizes make 720 messages, so that each size has many chances to get through
    // the loss.
    for (int round = 0; round < 60; ++round) {
      // Several messages per pump, so that the relay reorders across messages too.
      for (std::size_t s = 0; s < std::size(sizes); s += 3) {
        for (std::size_t k = s; k < std::min(s + 3, std::size(sizes)); ++k) link.send(numbered_message(++number, sizes[k]));
        for (const auto& message : link.deliver()) {
          if (message.size() < 8) {
            // Too short to carry its number: its bytes are still the pattern of some number.
            bool matches = false;
            // The pattern with salt n is what numbered_message gives below 8 bytes. An empty
            // message matches the first number tried.
            for (std::uint32_t n = 1; n <= number && !matches; ++n) matches = message == pattern(message.size(), n);
            EXPECT_TRUE(matches);
            for (std::size_t k = 0; k < std::size(sizes); ++k) if (sizes[k] == message.size()) size_arrived[k] = true;
            continue;
          }
          std::uint32_t n, size;
          std::memcpy(&n, message.data(), 4);
          std::memcpy(&size, message.data() + 4, 4);
          ASSERT_EQ(size, message.size());
          // Rebuilt from the number and size the message names, so a fragment from another message
          // or a gap of zeros would differ.
          ASSERT_EQ(message, numbered_message(n, size));
          delivered_numbers.push_back(n);
          for (std::size_t k = 0; k < std::size(sizes); ++k) if (sizes[k] == size) size_arrived[k] = true;
        }
      }
    }
  });
  // The order checks below would pass on an empty list.
  ASSERT_FALSE(delivered_numbers.empty());
  EXPECT_TRUE(std::is_sorted(delivered_numbers.begin(), delivered_numbers.end()));
  // Together with the sorted order, no equal neighbours means that the numbers strictly rise: no
  // message came twice.
  EXPECT_EQ(std::adjacent_find(delivered_numbers.begin(), delivered_numbers.end()), delivered_numbers.end());
  // Without this a size that never arrives, such as one whose empty last fragment is mishandled,
  // would go unnoticed.
  for (std::size_t k = 0; k < std::size(sizes); ++k) EXPECT_TRUE(size_arrived[k]) << sizes[k];
  // Shows that the relay really applied its faults, since a clean run would prove nothing about
  // them.
  EXPECT_GT(link.relay.counts().dropped, 0u);
  EXPECT_GT(link.relay.counts().duplicated, 0u);
  EXPECT_GT(link.relay.counts().reordered, 0u);
}

TEST(NetchanOverLossyUdp, Ipv6LoopbackToo) {
  Link link({.loss = 0.2, .duplication = 0.2, .reordering = 0.3, .seed = 9}, true);
  std::vector<std::uint32_t> numbers;
  logging::capture_events([&] {
    for (std::uint32_t n = 1; n <= 100; ++n) {
      // Sizes run from 137 to 3,800 bytes, from one whole datagram to four fragments.
      link.send(numbered_message(n, 100 + n * 37));
      // Four messages go through the relay together, and 100 is a multiple of 4, so the last group
      // is delivered as well.
      if (n % 4 != 0) continue;
      for (const auto& message : link.deliver()) {
        std::uint32_t number;
        std::memcpy(&number, message.data(), 4);
        // The size follows from the number, so a message cut short cannot match.
        EXPECT_EQ(message, numbered_message(number, 100 + number * 37));
        numbers.push_back(number);
      }
    }
  });
  EXPECT_GT(numbers.size(), 30u);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

TEST(NetchanOverLossyUdp, LargeMessagesArriveWholeOrNotAtAll) {
  // Under heavy loss a 55-fragment message almost never completes: nothing partial may come out instead.
  Link link({.loss = 0.25, .duplication = 0.2, .reordering = 0.3, .seed = 5});
  logging::capture_events([&] {
    for (std::uint32_t n = 1; n <= 20; ++n) {
      link.send(numbered_message(n, 65'536));
      // One message is sent per round, so anything that comes out must be number n in full.
      for (const auto& message : link.deliver()) EXPECT_EQ(message, numbered_message(n, 65'536));
    }
    // With duplication and reordering but light loss, the largest messages get through.
    link.relay.set_faults({.loss = 0.01, .duplication = 0.2, .reordering = 0.3, .seed = 6});
    std::size_t arrived = 0;
    for (std::uint32_t n = 21; n <= 60; ++n) {
      // 60,000 is 50 × 1,200 and takes 51 datagrams with an empty one at the end, while 65,536
      // takes 55 and ends with 736 bytes.
      const std::size_t size = n % 2 ? 65'536 : 60'000;
      link.send(numbered_message(n, size));
      for (const auto& message : link.deliver()) {
        EXPECT_EQ(message, numbered_message(n, size));
        ++arrived;
      }
    }
    // Keeps the loop above from passing when nothing arrives and the comparison never runs.
    EXPECT_GT(arrived, 5u);
  });
}

}  // namespace
}  // namespace net
