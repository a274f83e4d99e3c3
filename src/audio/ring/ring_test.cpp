/*
 * Checks the sample ring through its two handles, mostly on one thread, where each write and read
 * can be followed slot by slot, and at the end with a producer and a consumer running together.
 * Samples are numbered in order, so a lost, repeated or misplaced one shows up as a wrong value.
 * Many tests first write and read a few samples to move both indices near the end of the buffer,
 * because the copy in two pieces happens only there. The rest cover what a reader is told when too
 * little waits, and how dropping one handle becomes visible to the other.
 */
#include "audio/ring/ring.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace audio {
namespace {

std::vector<float> counting(std::size_t count, float from = 0) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = from + static_cast<float>(i);
  return samples;
}

TEST(SampleRing, CapacityIsTheNextPowerOfTwo) {
  struct Case {
    std::size_t requested, capacity;
  };
  // 16,385 is one past a power of two and so doubles to 32,768; a request of 0 is raised to 1
  // first.
  const Case cases[] = {{131'072, 131'072}, {16'000, 16'384}, {16'385, 32'768}, {3, 4}, {2, 2}, {1, 1}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(ring_capacity(c.requested), c.capacity);
    EXPECT_EQ(make_sample_ring(c.requested).writer.capacity(), c.capacity);
  }
}

TEST(SampleRing, AWriteTakesOnlyTheFreeRoom) {
  RingEnds ends = make_sample_ring(8);
  ASSERT_EQ(ends.writer.write(counting(4)), 4u);
  ASSERT_EQ(ends.writer.free_room(), 4u);
  // Room is 8 - 4, so only 100..103 go in. The return value is the caller's only sign that the
  // rest must be offered again.
  EXPECT_EQ(ends.writer.write(counting(10, 100)), 4u);
  EXPECT_EQ(ends.writer.write_index(), 8u);
  EXPECT_EQ(ends.writer.free_room(), 0u);
  EXPECT_EQ(ends.writer.write(counting(1)), 0u);
  // The six samples that did not fit are gone: the ring holds 0..3 and then 100..103.
  std::vector<float> out(8);
  ASSERT_TRUE(ends.reader.read_exact(out));
  EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 100, 101, 102, 103}));
}

TEST(SampleRing, SamplesKeepTheirOrderAcrossTheEndOfTheBuffer) {
  RingEnds ends = make_sample_ring(8);
  std::vector<float> out(6);
  ASSERT_EQ(ends.writer.write(counting(6)), 6u);
  // Leaves the ring empty with both indices at 6. Without this read only two slots would be free
  // and the next write would stop at 2.
  ASSERT_TRUE(ends.reader.read_exact(out));
  // Slots 6, 7 and then 0..3: both the write and the read come in two pieces.
  ASSERT_EQ(ends.writer.write(counting(6, 50)), 6u);
  ASSERT_TRUE(ends.reader.read_exact(out));
  EXPECT_EQ(out, (std::vector<float>{50, 51, 52, 53, 54, 55}));
}

TEST(SampleRing, FrameReadsAreStarvedOrEndedWithoutAWholeFrame) {
  struct Case {
    const char* what;
    std::size_t waiting;
    bool finished;
    std::size_t samples_per_frame;
    FrameStatus status;
  };
  const Case cases[] = {
      {"stereo, one waiting, writer busy", 1, false, 2, FrameStatus::Starved},
      {"stereo, one waiting, writer finished", 1, true, 2, FrameStatus::Starved},
      {"stereo, none waiting, writer finished", 0, true, 2, FrameStatus::Ended},
      {"stereo, none waiting, writer busy", 0, false, 2, FrameStatus::Starved},
      {"mono, none waiting, writer finished", 0, true, 1, FrameStatus::Ended},
      {"stereo, two waiting, writer finished", 2, true, 2, FrameStatus::Frame},
      {"mono, one waiting, writer busy", 1, false, 1, FrameStatus::Frame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RingEnds ends = make_sample_ring(16);
    // Values start at 7 so that a delivered sample cannot be mistaken for the 0 an unfilled frame
    // holds.
    ends.writer.write(counting(c.waiting, 7));
    if (c.finished) ends.writer.finish_writer();
    const RingFrame frame = ends.reader.read_frame(c.samples_per_frame);
    EXPECT_EQ(frame.status, c.status);
    if (c.status == FrameStatus::Frame) {
      EXPECT_EQ(frame.samples[0], 7.0f);
      EXPECT_EQ(frame.samples[1], c.samples_per_frame == 2 ? 8.0f : 0.0f);
      EXPECT_EQ(ends.reader.read_index(), c.samples_per_frame);
    } else {
      EXPECT_EQ(ends.reader.read_index(), 0u) << "nothing is consumed";
      EXPECT_EQ(ends.reader.available(), c.waiting);
    }
  }
}

TEST(SampleRing, IndicesCountPastTheCapacityAndNothingIsLost) {
  constexpr std::size_t kCapacity = 64;
  RingEnds ends = make_sample_ring(kCapacity);
  const std::vector<float> all = counting(3 * kCapacity);
  std::vector<float> got;
  std::size_t written = 0;
  // Uneven pieces, so that writes and reads straddle the end of the buffer.
  const std::size_t pieces[] = {5, 17, 40, 3, 64, 1, 29};
  for (std::size_t step = 0; got.size() < all.size(); ++step) {
    const std::size_t piece = pieces[step % std::size(pieces)];
    const std::size_t want = std::min(piece, all.size() - written);
    // Only what fitted is counted, so the remainder is offered again on the next step. On step 4,
    // 64 samples are offered while 13 still wait, and 51 go in.
    written += ends.writer.write(std::span(all).subspan(written, want));
    const std::size_t take = std::min<std::size_t>(ends.reader.available(), pieces[(step + 3) % std::size(pieces)]);
    for (std::size_t i = 0; i < take; ++i) {
      const RingFrame frame = ends.reader.read_frame(1);
      ASSERT_EQ(frame.status, FrameStatus::Frame);
      got.push_back(frame.samples[0]);
    }
  }
  EXPECT_EQ(got, all);
  // The indices are running totals, 192 here; they are masked down to a slot only when the buffer
  // is accessed.
  EXPECT_EQ(ends.writer.write_index(), 3 * kCapacity);
  EXPECT_EQ(ends.reader.read_index(), 3 * kCapacity);
}

TEST(SampleRing, ReadExactTakesAllOrNothing) {
  RingEnds ends = make_sample_ring(8);
  ends.writer.write(counting(3));
  std::vector<float> four(4);
  EXPECT_FALSE(ends.reader.read_exact(four));
  EXPECT_EQ(ends.reader.available(), 3u);
  std::vector<float> three(3);
  EXPECT_TRUE(ends.reader.read_exact(three));
  EXPECT_EQ(three, counting(3));
  EXPECT_EQ(ends.reader.available(), 0u);
}

// A reader that walks a whole block at once: the peek copies across the end of the buffer and takes nothing,
// the skip takes what was seen, and the writer gets the room back only then.
TEST(SampleRing, APeekTakesNothingAndASkipTakesWhatItSaw) {
  RingEnds ends = make_sample_ring(8);
  ends.writer.write(counting(6));
  std::vector<float> first(6);
  ASSERT_TRUE(ends.reader.read_exact(first));
  ends.writer.write(counting(7, 10));  // from slot 6 on, around the end
  // No written sample is -1, so an untouched eighth element shows that peek stopped at the seven
  // waiting.
  std::vector<float> seen(10, -1);
  EXPECT_EQ(ends.reader.peek(seen), 7u);
  EXPECT_EQ(std::vector<float>(seen.begin(), seen.begin() + 7), counting(7, 10));
  EXPECT_EQ(seen[7], -1);
  EXPECT_EQ(ends.reader.available(), 7u);
  EXPECT_EQ(ends.writer.free_room(), 1u);
  // Fewer than the peek saw: 10..14 are given up and 15 and 16 stay next in line.
  ends.reader.skip(5);
  EXPECT_EQ(ends.writer.free_room(), 6u);
  const RingFrame next = ends.reader.read_frame(2);
  EXPECT_EQ(next.status, FrameStatus::Frame);
  EXPECT_EQ(next.samples, (std::array<float, 2>{15, 16}));
}

TEST(SampleRing, ReleasingAHandleRaisesItsFlag) {
  {
    RingEnds ends = make_sample_ring(8);
    ends.writer.write(counting(2));
    // The move assignment closes the old handle before taking the empty one. A plain pointer move
    // would let go of the ring without raising the flag, and the reader would starve instead of
    // ending.
    ends.writer = RingWriter();  // dropped, never told to finish
    EXPECT_TRUE(ends.reader.writer_finished());
    EXPECT_EQ(ends.reader.read_frame(2).status, FrameStatus::Frame) << "what was written is still read";
    EXPECT_EQ(ends.reader.read_frame(2).status, FrameStatus::Ended) << "then the voice ends, never starves";
  }
  {
    RingEnds ends = make_sample_ring(8);
    EXPECT_FALSE(ends.writer.reader_gone());
    { RingReader dropped = std::move(ends.reader); }
    // The moved-to handle raised the flag when its scope closed; the moved-from one no longer
    // holds the ring.
    EXPECT_TRUE(ends.writer.reader_gone());
  }
  {
    RingEnds ends = make_sample_ring(8);
    ends.writer.close_writer();
    EXPECT_FALSE(ends.writer.is_open());
    EXPECT_EQ(ends.reader.read_frame(1).status, FrameStatus::Ended);
  }
  {
    RingEnds ends = make_sample_ring(8);
    ends.reader.release();
    EXPECT_TRUE(ends.writer.reader_gone());
    // write looks only at free room, never at the reader's flag, and the writer's own handle keeps
    // the ring alive.
    EXPECT_EQ(ends.writer.write(counting(3)), 3u) << "the writer may still write; it is told to stop";
  }
}

// One decoder thread, one audio thread: every sample arrives once, in order.
TEST(SampleRing, ThreadsPassEverySampleInOrder) {
  // Must stay even: the consumer reads pairs, and a single leftover sample would keep it at
  // Starved for good.
  constexpr std::uint64_t kTotal = 200'000;
  RingEnds ends = make_sample_ring(1024);
  // The closure owns the writer, so its destruction when the thread ends raises the finished flag
  // that stops the read loop. Captured by reference, the writer would live until the end of the
  // test and the loop would never see Ended.
  std::jthread producer([writer = std::move(ends.writer)]() mutable {
    std::vector<float> block(300);
    std::uint64_t next = 0;
    while (next < kTotal) {
      const std::size_t n = std::min<std::uint64_t>(block.size(), kTotal - next);
      // The values repeat after 65,536 samples, 64 times the capacity, so a sample that is one
      // trip round the ring out of place cannot match.
      for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<float>((next + i) % 65'536);
      const std::size_t written = writer.write(std::span(block).first(n));
      next += written;
      if (written == 0) std::this_thread::yield();
    }
  });
  std::uint64_t received = 0;
  bool in_order = true;
  for (;;) {
    const RingFrame frame = ends.reader.read_frame(2);
    if (frame.status == FrameStatus::Ended) break;
    if (frame.status == FrameStatus::Starved) {
      std::this_thread::yield();
      continue;
    }
    // The result is gathered and checked after the loop. Leaving the test early would make the
    // jthread join a producer that keeps retrying on a full ring nobody reads.
    in_order = in_order && frame.samples[0] == static_cast<float>(received % 65'536) &&
               frame.samples[1] == static_cast<float>((received + 1) % 65'536);
    received += 2;
  }
  EXPECT_TRUE(in_order);
  EXPECT_EQ(received, kTotal);
}

}  // namespace
}  // namespace audio
