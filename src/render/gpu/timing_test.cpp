/*
 * Tests the timing of passes and frames, mostly with ticks chosen by the test so that the expected
 * times are exact. The fixture makes a FrameTiming, and fill_slot stands in for a frame's
 * recording: it copies ticks into a slot and calls after_submit, leaving the test to poll and
 * collect. Other tests set slot flags by hand to imitate a slow GPU, or run real passes until a
 * readback arrives. The history is also tested alone, without a device.
 */
#include "render/gpu/timing.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/gpu/gpu.h"

namespace render::gpu::timing {
namespace {

class GpuTiming : public testkit::gpu::GpuTest {
 protected:
  void SetUp() override {
    testkit::gpu::GpuTest::SetUp();
    // The base may leave no context, and then `timing` stays empty as well.
    if (!context) return;
    auto made = create(*context);
    ASSERT_TRUE(made);
    timing.emplace(std::move(*made));
    // One tick now counts as one nanosecond whatever the adapter reports, so the expected times
    // follow from the ticks alone.
    timing->period = 1.0f;
  }

  // Puts the ticks into the slot's staging buffer through the GPU, as a frame's resolve would, and submits
  // the slot's readback as frame `frame` with those pass labels.
  void fill_slot(std::size_t slot, std::uint64_t frame, std::vector<std::string> labels, const std::vector<std::uint64_t>& ticks) {
    auto source = context->device.create_buffer({.label = "ticks", .size = kBufferBytes,
                                                 .usage = gpuapi::BufferUsage::CopySrc | gpuapi::BufferUsage::CopyDst});
    ASSERT_TRUE(source);
    // The words beyond the given ticks are zero. The list may hold at most kQueryCount ticks, as
    // the copy below does not check its length.
    std::vector<std::uint64_t> words(kQueryCount);
    std::copy(ticks.begin(), ticks.end(), words.begin());
    context->queue.write_buffer(*source, 0, std::as_bytes(std::span(words)));
    auto encoder = context->device.create_command_encoder("ticks");
    encoder.copy_buffer_to_buffer(*source, 0, timing->slots[slot].staging, 0, kBufferBytes);
    context->queue.submit(encoder.finish());
    // These are the fields begin_frame and pass_timestamps would have set. after_submit comes
    // after the real submit because it asks for the mapping of the buffer just copied into.
    timing->current = slot;
    timing->pending_labels = std::move(labels);
    timing->frame_counter = frame;
    after_submit(*timing);
  }

  std::optional<FrameTiming> timing;
};

TEST_F(GpuTiming, PassAndFrameTimesComeFromTheTicks) {
  fill_slot(0, 5, {"shadow", "scene"}, {100, 300, 350, 500});
  // Waiting lets the mapping callback run, without which collect would find no finished slot.
  context->device.poll(gpuapi::PollType::Wait);
  collect(*timing);
  ASSERT_EQ(timing->last_passes.size(), 2u);
  EXPECT_EQ(timing->last_passes[0].first, "shadow");
  // The passes last 200 and 150 ticks. The frame lasts from 100 to 500, so its 400 ticks include
  // the 50 between the passes.
  EXPECT_DOUBLE_EQ(timing->last_passes[0].second, 0.0002);
  EXPECT_DOUBLE_EQ(timing->last_passes[1].second, 0.00015);
  EXPECT_DOUBLE_EQ(*timing->last_total_ms, 0.0004);
  ASSERT_EQ(timing->history.size(), 1u);
  EXPECT_EQ(timing->history[0].first, 5u);
  EXPECT_FALSE(timing->slots[0].in_flight);
}

TEST_F(GpuTiming, TicksOutOfOrderGiveZeroNeverANegativeTime) {
  // Unsigned subtraction of 500 from 100 would wrap to an enormous time, for the pass and for the
  // frame total alike.
  fill_slot(0, 1, {"pass"}, {500, 100});
  context->device.poll(gpuapi::PollType::Wait);
  collect(*timing);
  EXPECT_EQ(timing->last_passes.at(0).second, 0.0);
  EXPECT_EQ(*timing->last_total_ms, 0.0);
}

TEST_F(GpuTiming, OlderFramesAreCollectedFirst) {
  // The newer frame sits in the lower slot, so collecting in slot order would put 12 before 11.
  fill_slot(0, 12, {"scene"}, {0, 1000});
  fill_slot(1, 11, {"scene"}, {0, 2000});
  context->device.poll(gpuapi::PollType::Wait);
  collect(*timing);
  ASSERT_EQ(timing->history.size(), 2u);
  EXPECT_EQ(timing->history[0].first, 11u);
  EXPECT_EQ(timing->history[1].first, 12u);
  // The latest total belongs to the frame collected last: 1000 ticks make 0.001 ms, where frame 11
  // would give 0.002.
  EXPECT_DOUBLE_EQ(*timing->last_total_ms, 0.001) << "frame 12's";
  EXPECT_EQ(take_history(*timing, *context).size(), 2u);
  EXPECT_TRUE(take_history(*timing, *context).empty()) << "the history is handed over once";
}

TEST_F(GpuTiming, AGpuFourFramesBehindLeavesAFrameUntimed) {
  // In flight with `done` still false is how a slot looks while the GPU is busy, so begin_frame
  // can free none of them.
  for (TimingSlot& slot : timing->slots) slot.in_flight = true;
  begin_frame(*timing, *context);
  EXPECT_FALSE(timing->current);
  EXPECT_FALSE(pass_timestamps(*timing, "scene"));
  // With no slot chosen this does nothing, so the untimed frame needs no special handling by its
  // caller.
  after_submit(*timing);
  EXPECT_TRUE(timing->history.empty());
  // A slot whose readback ended without a mapping is freed without a result; the next frame is timed.
  timing->slots[2].done->store(true);
  // The slot was never mapped, so collect gets no range and releases it. The same begin_frame then
  // picks it, as slots 0, 1 and 3 are still busy.
  begin_frame(*timing, *context);
  EXPECT_EQ(timing->current, 2u);
  EXPECT_TRUE(timing->history.empty());
}

TEST_F(GpuTiming, OnlySixteenPassesAFrameAreTimed) {
  begin_frame(*timing, *context);
  for (std::uint32_t k = 0; k < kMaxTimedPasses; ++k) {
    auto writes = pass_timestamps(*timing, "pass");
    ASSERT_TRUE(writes);
    EXPECT_EQ(writes->beginning_of_pass_write_index, 2 * k);
    EXPECT_EQ(writes->end_of_pass_write_index, 2 * k + 1);
  }
  // A refused pass adds no label; otherwise the labels would outnumber the 32 queries available.
  EXPECT_FALSE(pass_timestamps(*timing, "seventeenth"));
  EXPECT_EQ(timing->pending_labels.size(), kMaxTimedPasses);
}

TEST_F(GpuTiming, RealTimestampsArriveLaterWithoutWaiting) {
  auto target = context->device.create_texture({.label = "target", .size = {64, 64, 1}, .format = gpuapi::TextureFormat::Rgba8Unorm,
                                                .usage = gpuapi::TextureUsage::RenderAttachment});
  ASSERT_TRUE(target);
  auto view = target->create_view();
  ASSERT_TRUE(view);
  // These ticks come from the adapter, so its own period replaces the fixture's 1.
  timing->period = context->queue.timestamp_period();
  // Frames go on until a readback comes in; none waits for the GPU.
  for (int frame = 0; frame < 10000 && timing->history.empty(); ++frame) {
    begin_frame(*timing, *context);
    auto encoder = context->device.create_command_encoder("frame");
    const std::optional<gpuapi::RenderPassColorAttachment> colors[] = {gpuapi::RenderPassColorAttachment{.view = *view}};
    // Asking within the descriptor keeps the labels in pass order. On an untimed frame the result
    // is empty and the pass runs without timestamps.
    encoder.begin_render_pass({.label = "scene", .color_attachments = colors, .timestamp_writes = pass_timestamps(*timing, "scene")}).end();
    encoder.begin_render_pass({.label = "post", .color_attachments = colors, .timestamp_writes = pass_timestamps(*timing, "post")}).end();
    // The copy to the staging buffer must be recorded after both passes have written their
    // timestamps and before the encoder is finished.
    resolve(*timing, encoder);
    context->queue.submit(encoder.finish());
    after_submit(*timing);
  }
  ASSERT_FALSE(timing->history.empty());
  // The counter goes up before it is used, so the first frame is number 1.
  EXPECT_GE(timing->history[0].first, 1u);
  EXPECT_GE(timing->history[0].second, 0.0);
  ASSERT_EQ(timing->last_passes.size(), 2u);
  EXPECT_EQ(timing->last_passes[1].first, "post");
}

class GpuUntimed : public testkit::gpu::GpuTest {
 protected:
  testkit::gpu::Options options() const override {
    testkit::gpu::Options o;
    // Hiding the feature makes create return before it makes any GPU object.
    o.mask.hidden_features = gpuapi::Features::TimestampQuery;
    return o;
  }
};

TEST_F(GpuUntimed, ADeviceWithoutTimestampsHasNoTiming) { EXPECT_FALSE(create(*context)); }

// A session longer than the history keeps its latest frames in order, and a hand-over starts it afresh.
TEST(GpuTimingHistory, ALongSessionKeepsItsLatestFramesInOrder) {
  TimingHistory history;
  constexpr std::size_t kFrames = TimingHistory::kHistoryFrames;
  // Three pushes more than the ring holds overwrite frames 0, 1 and 2, leaving 3 to kFrames + 2.
  // Halves are exact in a double, so the times can be compared with plain inequality below.
  for (std::uint64_t frame = 0; frame < kFrames + 3; ++frame) history.push(frame, static_cast<double>(frame) / 2);
  ASSERT_EQ(history.size(), kFrames);
  EXPECT_EQ(history[0].first, 3u);
  EXPECT_EQ(history[kFrames - 1].first, kFrames + 2);
  const std::vector<TimingHistory::Entry> frames = history.take();
  ASSERT_EQ(frames.size(), kFrames);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].first != i + 3 || frames[i].second != static_cast<double>(i + 3) / 2) {
      // FAIL leaves the test at the first mismatch, which avoids reporting thousands of shifted
      // entries.
      FAIL() << "frame " << i << " is " << frames[i].first;
    }
  }
  EXPECT_TRUE(history.empty());
  // The ring had started at its fourth place before the hand-over, so finding this entry at index
  // 0 shows that the start was reset too.
  history.push(7, 1.0);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0], (TimingHistory::Entry{7, 1.0}));
  EXPECT_EQ(history.take(), (std::vector<TimingHistory::Entry>{{7, 1.0}}));
}

}  // namespace
}  // namespace render::gpu::timing
