#include "client/video/recorder.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "client/video/testing/read_video.h"
#include "platform/testing/process_threads.h"
#include "testkit/gpu/gpu.h"
#include "testkit/temp_dir.h"

namespace video {
namespace {

namespace gpuapi = render::gpuapi;
using namespace std::chrono_literals;

TEST(VideoRecorderSizes, FitTheBoxWithoutEnlarging) {
  struct Case {
    std::uint32_t sw, sh;
    std::expected<FittedSize, std::string> fitted;
  };
  const Case cases[] = {
      {1920, 1080, FittedSize{1280, 720}},
      {3840, 2160, FittedSize{1280, 720}},
      {1366, 768, FittedSize{1280, 718}},
      {800, 600, FittedSize{800, 600}},
      {801, 601, FittedSize{800, 600}},
      {1, 720, std::unexpected("invalid recorder dimensions")},
      {4000, 2, std::unexpected("recorder aspect is too extreme")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh);
    const auto fitted = fit_size(c.sw, c.sh, 1280, 720);
    ASSERT_EQ(fitted.has_value(), c.fitted.has_value());
    if (fitted) {
      EXPECT_EQ(fitted->width, c.fitted->width);
      EXPECT_EQ(fitted->height, c.fitted->height);
    } else {
      EXPECT_EQ(fitted.error(), c.fitted.error());
    }
  }
  EXPECT_EQ(fit_size(100, 100, 1, 720).error(), "invalid recorder dimensions");
  EXPECT_EQ(padded_bytes_per_row(1280), 5120u);
  EXPECT_EQ(padded_bytes_per_row(800), 3328u);
  EXPECT_EQ(padded_bytes_per_row(2), 256u);
  EXPECT_EQ(mp4_path("out/run.txt"), std::filesystem::path("out/run.mp4"));
  EXPECT_EQ(mp4_path("out/run"), std::filesystem::path("out/run.mp4"));
}

TEST(VideoRecorderSizes, CaptureSlots) {
  struct Case {
    std::chrono::nanoseconds time;
    std::uint64_t slot;
  };
  const Case cases[] = {{0ns, 0}, {10ms, 0}, {40ms, 1}, {100ms, 3}, {-5s, 0}, {33'333'334ns, 1}, {3600s, 108000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time.count());
    EXPECT_EQ(capture_slot(c.time, 30), c.slot);
  }
}

TEST(VideoRecorderStart, RefusesBadArgumentsInOrder) {
  const testkit::TempDir dir;
  struct Case {
    std::uint32_t sw, sh, fps;
    std::string_view error;
  };
  const Case cases[] = {
      {1, 720, 0, "invalid recorder dimensions"},  // the sizes are checked before fps
      {4000, 2, 30, "recorder aspect is too extreme"},
      {640, 480, 0, "invalid recorder fps"},
      {10, 10, 30, "the AV1 encoder refused its configuration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto recorder = start_recording(dir / "v.mp4", c.sw, c.sh, 1280, 720, c.fps);
    ASSERT_FALSE(recorder);
    EXPECT_TRUE(recorder.error().starts_with(c.error)) << recorder.error();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // a refused start leaves no file
}

TEST(VideoRecorderStart, AnEmptyRecordingIsAValidFile) {
  const testkit::TempDir dir;
  auto recorder = start_recording(dir / "flythrough.txt", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(recorder) << recorder.error();
  auto summary = finish_recording(std::move(*recorder), gpuapi::Device{});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->file, dir / "flythrough.mp4");
  EXPECT_EQ(summary->frames, 0u);
  EXPECT_EQ(summary->duration_ticks, 0u);
  EXPECT_FALSE(summary->first_slot);
  EXPECT_FALSE(summary->first_encoded_slot);
  EXPECT_EQ(summary->bytes, std::filesystem::file_size(dir / "flythrough.mp4"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_TRUE(testing::open_and_decode(dir / "flythrough.mp4").error.empty());
}

TEST(VideoRecorderSummary, ReportKeysInOrderWithNulls) {
  VideoSummary s;
  s.file = "out/flythrough.mp4";
  s.frames = 3;
  s.first_slot = 0;
  s.last_slot = 9;
  s.first_encoded_slot = 2;
  s.last_encoded_slot = 9;
  s.duration_ticks = 8;
  EXPECT_EQ(summary_json(s).dump(),
            R"({"file":"out/flythrough.mp4","frames":3,"dropped":0,"bytes":0,"width":0,"height":0,"fps":0,)"
            R"("source_width":0,"source_height":0,"ring_full":0,"queue_full":0,"map_failed":0,"gpu_reset":0,)"
            R"("pacing_missed":0,"first_slot":0,"last_slot":9,"first_encoded_slot":2,"last_encoded_slot":9,"duration_ticks":8})");
  VideoSummary empty;
  empty.file = std::string("bad\xFF.mp4");
  const auto j = summary_json(empty);
  EXPECT_TRUE(j["file"].is_null());
  EXPECT_TRUE(j["first_slot"].is_null());
  EXPECT_TRUE(j["last_encoded_slot"].is_null());
}

TEST(VideoRecorderStart, AReplacedRecorderLeavesTheNewFileIntact) {
  const testkit::TempDir dir;
  auto old_recorder = start_recording(dir / "clip.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(old_recorder);
  auto new_recorder = start_recording(dir / "clip.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(new_recorder);
  old_recorder = std::move(new_recorder);  // the frame driver's replacement drops the old one
  auto summary = finish_recording(std::move(*old_recorder), gpuapi::Device{});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_TRUE(testing::open_and_decode(dir / "clip.mp4").error.empty());
  // Only the finished file is left: the dropped recording deleted its own.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Captures on lavapipe; the maps complete only when the test says so.
class VideoCaptureOnGpu : public testkit::gpu::GpuTest {
 protected:
  struct Request {
    gpuapi::Buffer buffer;
    std::shared_ptr<SlotStatus> status;
  };
  std::vector<Request> requests;

  void hold_maps(VideoRecorder& recorder) {
    recorder.request = [this](const gpuapi::Buffer& buffer, std::uint64_t, const std::shared_ptr<SlotStatus>& status) {
      requests.push_back({buffer, status});
    };
  }
  // Maps the request for real (and waits for it), or fails it.
  void complete(std::size_t index, bool ok) {
    if (ok) {
      request_map(requests[index].buffer, requests[index].buffer.size(), requests[index].status);
      context->device.poll(gpuapi::PollType::Wait);
    } else {
      requests[index].status->store(kSlotMapFailed);
    }
  }

  gpuapi::Texture surface(std::uint32_t w, std::uint32_t h, std::uint8_t grey,
                          gpuapi::TextureFormat format = gpuapi::TextureFormat::Bgra8UnormSrgb) {
    auto texture = context->device.create_texture(
        {.label = "surface", .size = {w, h, 1}, .format = format,
         .usage = gpuapi::TextureUsage::CopySrc | gpuapi::TextureUsage::CopyDst | gpuapi::TextureUsage::RenderAttachment});
    EXPECT_TRUE(texture);
    const std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4, grey);
    context->queue.write_texture({.texture = *texture}, std::as_bytes(std::span(bytes)), {.bytes_per_row = w * 4}, {w, h, 1});
    return *texture;
  }

  void poll_at(VideoRecorder& r, const gpuapi::Texture& t, std::chrono::nanoseconds time) {
    poll(r, context->device, context->queue, t, time);
  }
};

TEST_F(VideoCaptureOnGpu, PacingRingAndOrderedDrain) {
  const testkit::TempDir dir;
  auto recorder = start_recording(dir / "ring.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(recorder);
  VideoRecorder& r = *recorder;
  hold_maps(r);
  const gpuapi::Texture frame = surface(64, 64, 128);

  // Slots 0, 0, 1, 3: the second frame is not due, slot 2 passed unseen.
  for (const auto time : {0ms, 10ms, 40ms, 100ms}) poll_at(r, frame, time);
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_EQ(r.counters.pacing_missed, 1u);
  EXPECT_EQ(r.first_slot, 0u);
  EXPECT_EQ(r.last_slot, 3u);
  // Backwards in time captures nothing.
  poll_at(r, frame, 50ms);
  EXPECT_EQ(requests.size(), 3u);
  // The fourth fills the ring, the fifth due frame finds it full.
  poll_at(r, frame, 140ms);
  poll_at(r, frame, 170ms);
  EXPECT_EQ(requests.size(), 4u);
  EXPECT_EQ(r.counters.ring_full, 1u);

  // The newest finishing first changes nothing: readbacks leave in submission order.
  complete(1, true);
  drain_readbacks(r, false);
  EXPECT_EQ(r.pending.size(), 4u);
  complete(0, false);  // a failed map frees its slot and lets the one behind it go
  drain_readbacks(r, false);
  EXPECT_EQ(r.counters.map_failed, 1u);
  EXPECT_EQ(r.pending.size(), 2u);
  EXPECT_EQ(r.free_slots.size(), 1u);  // the mapped one behind it is lent to the converter until it comes back
  EXPECT_EQ(r.counters.queue_full, 0u);  // it was handed on (the converter may have it already)
  EXPECT_EQ(r.counters.dropped, r.counters.ring_full + r.counters.queue_full + r.counters.map_failed + r.counters.gpu_reset);

  // A size change abandons the two pending readbacks once; frames at the other size are not counted.
  const gpuapi::Texture bigger = surface(80, 64, 128);
  poll_at(r, bigger, 200ms);
  poll_at(r, bigger, 300ms);
  EXPECT_EQ(r.counters.gpu_reset, 2u);
  EXPECT_TRUE(r.ring.empty());
  EXPECT_EQ(r.last_slot, 5u);
  // Back at the recording's size, capture starts afresh with a new ring.
  requests.clear();
  poll_at(r, frame, 400ms);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(r.counters.pacing_missed, 1u);  // the slots at the other size are no pacing misses
  poll_at(r, frame, 500ms);                 // slot 15 after 12: two misses again
  EXPECT_EQ(r.counters.pacing_missed, 3u);
  EXPECT_EQ(r.ring.size(), kRingSlots);
  complete(0, true);
  complete(1, true);
  EXPECT_EQ(r.counters.dropped, r.counters.ring_full + r.counters.queue_full + r.counters.map_failed + r.counters.gpu_reset);

  auto summary = finish_recording(std::move(r), context->device);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->frames, 3u);
  EXPECT_EQ(summary->first_encoded_slot, 1u);
  EXPECT_EQ(summary->last_encoded_slot, 15u);
  EXPECT_EQ(summary->dropped, 4u);  // ring full 1, map failed 1, gpu reset 2
}

// A lost device takes the readbacks in flight with it: they count as dropped GPU resets, and the next due
// frame captures again through a new ring.
TEST_F(VideoCaptureOnGpu, ALostDevicesFramesAreDroppedAndCaptureResumes) {
  const testkit::TempDir dir;
  auto recorder = start_recording(dir / "lost.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(recorder);
  VideoRecorder& r = *recorder;
  hold_maps(r);
  const gpuapi::Texture frame = surface(64, 64, 128);
  forget_gpu_frames(r);  // nothing captured yet: nothing to drop
  EXPECT_EQ(r.counters.gpu_reset, 0u);
  for (const auto time : {0ms, 40ms, 80ms}) poll_at(r, frame, time);
  ASSERT_EQ(r.pending.size(), 3u);

  forget_gpu_frames(r);
  EXPECT_EQ(r.counters.gpu_reset, 3u);
  EXPECT_EQ(r.counters.dropped, 3u);
  EXPECT_TRUE(r.pending.empty());
  EXPECT_TRUE(r.ring.empty());
  EXPECT_FALSE(r.scale.has_value());

  requests.clear();
  poll_at(r, frame, 120ms);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(r.ring.size(), kRingSlots);
  EXPECT_EQ(r.counters.pacing_missed, 0u);
  complete(0, true);
  auto summary = finish_recording(std::move(r), context->device);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->frames, 1u);
  EXPECT_EQ(summary->gpu_reset, 3u);
}

TEST_F(VideoCaptureOnGpu, AFullFrameChannelCountsQueueFull) {
  const testkit::TempDir dir;
  auto recorder = start_recording(dir / "queue.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(recorder);
  VideoRecorder& r = *recorder;
  hold_maps(r);
  const gpuapi::Texture frame = surface(64, 64, 50);
  for (int i = 0; i < 4; ++i) poll_at(r, frame, std::chrono::milliseconds(40 * i));
  // Stand in for a slow converter: fill the frame channel.
  auto blocked = std::make_shared<FrameChannel>(1);
  ASSERT_TRUE(blocked->send({}));
  std::swap(r.frames, blocked);
  for (std::size_t i = 0; i < 4; ++i) complete(i, true);
  drain_readbacks(r, false);
  EXPECT_EQ(r.counters.queue_full, 4u);
  EXPECT_EQ(r.free_slots.size(), kRingSlots);
  for (const ReadbackSlot& slot : r.ring) EXPECT_FALSE(slot.buffer.mapped_range()) << "a dropped frame's slot is unmapped at once";
  std::swap(r.frames, blocked);
  ASSERT_TRUE(finish_recording(std::move(r), context->device));
}

// The converter reads each readback where the GPU wrote it: a lent slot stays mapped and busy until its
// frame comes back, frames leave in submission order whatever order their maps finish in, and a frame that
// comes back after its ring was replaced frees nothing in the new one while its bytes stay readable.
TEST_F(VideoCaptureOnGpu, LentReadbacksComeBackBeforeTheirSlotIsReused) {
  const testkit::TempDir dir;
  auto recorder = start_recording(dir / "lent.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(recorder);
  VideoRecorder& r = *recorder;
  hold_maps(r);
  // The test stands in for the converter.
  auto converter = std::make_shared<FrameChannel>(kFrameChannelCapacity);
  std::swap(r.frames, converter);
  const std::uint8_t greys[] = {10, 20, 30};
  for (std::size_t i = 0; i < 3; ++i) poll_at(r, surface(64, 64, greys[i]), std::chrono::milliseconds(40 * i));
  for (const std::size_t i : {2, 0, 1}) complete(i, true);
  drain_readbacks(r, false);
  ASSERT_EQ(r.frames->size(), 3u);
  std::vector<VideoFrame> lent;
  while (auto frame = r.frames->try_recv()) lent.push_back(std::move(*frame));
  for (std::size_t i = 0; i < lent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lent[i].slot, i);
    ASSERT_TRUE(lent[i].mapped);
    EXPECT_TRUE(lent[i].pixels.empty());  // nothing was copied
    EXPECT_EQ(lent[i].bytes()[0], greys[i]);
    EXPECT_TRUE(r.ring[lent[i].mapped->index].buffer.mapped_range());
  }
  EXPECT_EQ(r.free_slots.size(), 1u);

  // One slot left, then none: the lent ones are not reused.
  poll_at(r, surface(64, 64, 40), 120ms);
  poll_at(r, surface(64, 64, 50), 160ms);
  EXPECT_EQ(requests.size(), 4u);
  EXPECT_EQ(r.counters.ring_full, 1u);

  // The middle one comes back first: its slot is unmapped and free, the others stay lent.
  const std::size_t middle = lent[1].mapped->index;
  ASSERT_EQ(r.recycle->try_send(std::move(lent[1])), util::SendResult::Sent);
  drain_readbacks(r, false);
  EXPECT_EQ(r.free_slots, std::vector<std::size_t>{middle});
  EXPECT_FALSE(r.ring[middle].buffer.mapped_range());
  EXPECT_TRUE(r.ring[lent[0].mapped->index].buffer.mapped_range());

  // A size change replaces the ring while two frames are still out; their bytes stay readable.
  poll_at(r, surface(80, 64, 0), 200ms);
  poll_at(r, surface(64, 64, 60), 240ms);
  context->device.poll(gpuapi::PollType::Wait);
  EXPECT_EQ(lent[0].bytes()[0], 10);
  EXPECT_EQ(lent[2].bytes()[0], 30);
  ASSERT_EQ(r.ring.size(), kRingSlots);
  const std::vector<std::size_t> free_before = r.free_slots;
  for (const std::size_t i : {0, 2}) ASSERT_EQ(r.recycle->try_send(std::move(lent[i])), util::SendResult::Sent);
  drain_readbacks(r, false);
  EXPECT_EQ(r.free_slots, free_before);

  std::swap(r.frames, converter);
  complete(requests.size() - 1, true);
  auto summary = finish_recording(std::move(r), context->device);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->frames, 1u);
}

// The readback of a source at the recording's size holds the source's bytes exactly, with no scale pass made;
// a larger source still goes through the pass.
TEST_F(VideoCaptureOnGpu, ASourceAtTheRecordingsSizeIsReadBackAsItIs) {
  struct Case {
    std::uint32_t sw, sh, box_w, box_h;
    bool scaled;
  };
  const Case cases[] = {
      {64, 64, 1280, 720, false}, {64, 64, 64, 64, false}, {256, 128, 128, 128, true}, {130, 66, 128, 128, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " into " << c.box_w << "x" << c.box_h);
    const testkit::TempDir dir;
    auto recorder = start_recording(dir / "as-is.mp4", c.sw, c.sh, c.box_w, c.box_h, 30);
    ASSERT_TRUE(recorder) << recorder.error();
    VideoRecorder& r = *recorder;
    requests.clear();
    hold_maps(r);
    auto converter = std::make_shared<FrameChannel>(kFrameChannelCapacity);
    std::swap(r.frames, converter);
    std::vector<std::uint8_t> bytes(std::size_t{c.sw} * c.sh * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 37 + (i / 7) * 11) & 0xFF);
    const gpuapi::Texture source = surface(c.sw, c.sh, 0);
    context->queue.write_texture({.texture = source}, std::as_bytes(std::span(bytes)), {.bytes_per_row = c.sw * 4},
                                 {c.sw, c.sh, 1});
    poll_at(r, source, 0ms);
    EXPECT_EQ(r.scale.has_value(), c.scaled);
    ASSERT_EQ(requests.size(), 1u);
    complete(0, true);
    drain_readbacks(r, false);
    auto frame = r.frames->try_recv();
    ASSERT_TRUE(frame);
    if (!c.scaled) {
      ASSERT_EQ(r.stride, c.sw * 4);
      const auto read = frame->bytes();
      ASSERT_GE(read.size(), bytes.size());
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.begin()));
    }
    ASSERT_EQ(r.recycle->try_send(std::move(*frame)), util::SendResult::Sent);
    std::swap(r.frames, converter);
    ASSERT_TRUE(finish_recording(std::move(r), context->device));
  }
}

TEST_F(VideoCaptureOnGpu, FinishingGivesUpOnReadbacksTheGpuNeverCompletes) {
  const testkit::TempDir dir;
  auto recorder = start_recording(dir / "stuck.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(recorder);
  hold_maps(*recorder);  // and never complete them
  poll_at(*recorder, surface(64, 64, 9), 0ms);
  auto summary = finish_recording(std::move(*recorder), context->device);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), "the GPU finished without completing the video readbacks");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // the unfinished file went with its threads
}

TEST_F(VideoCaptureOnGpu, AnUnreadableSurfaceFormatEndsTheRecording) {
  const testkit::TempDir dir;
  auto recorder = start_recording(dir / "x.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(recorder);
  auto texture = context->device.create_texture({.label = "float surface", .size = {64, 64, 1}, .format = gpuapi::TextureFormat::Rgba16Float,
                                                 .usage = gpuapi::TextureUsage::CopySrc});
  ASSERT_TRUE(texture);
  poll_at(*recorder, *texture, 0ms);
  auto summary = finish_recording(std::move(*recorder), context->device);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), "unsupported recorder texture format rgba16float");
}

// No thread a recording starts (the encoder's, the converter, the band workers, the encoder's own workers) is
// real-time, whoever runs the client.
TEST_F(VideoCaptureOnGpu, NoThreadOfARecordingIsRealTime) {
  const testkit::TempDir dir;
  const gpuapi::Texture grey = surface(64, 64, 128);
  const auto before = platform::testing::process_threads();
  auto recorder = start_recording(dir / "policy.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(recorder);
  poll_at(*recorder, grey, 1000ns);
  context->device.poll(gpuapi::PollType::Wait);
  drain_readbacks(*recorder, true);
  auto back = recorder->recycle->recv_for(10s);  // converted: the encoder's thread and the converter both run
  ASSERT_TRUE(back);
  const auto started = platform::testing::threads_since(before);
  ASSERT_EQ(recorder->recycle->try_send(std::move(*back)), util::SendResult::Sent);
  auto summary = finish_recording(std::move(*recorder), context->device);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->frames, 1u);
  const auto named = [&](std::string_view name) {
    return std::ranges::count_if(started, [&](const auto& t) { return t.name == name; });
  };
  EXPECT_EQ(named("video-encoder"), 1);
  EXPECT_EQ(named("video-convert"), 1);
  EXPECT_GT(started.size(), 2u);
  for (const auto& t : started) EXPECT_EQ(t.policy, SCHED_OTHER) << t.name;
}

TEST_F(VideoCaptureOnGpu, ThirtyFramesEndToEnd) {
  const testkit::TempDir dir;
  auto recorder = start_recording(dir / "e2e.mp4", 64, 64, 1280, 720, 30);
  ASSERT_TRUE(recorder);
  const gpuapi::Texture grey = surface(64, 64, 128);
  const gpuapi::Texture white = surface(64, 64, 255);
  for (int i = 0; i < 30; ++i) {
    poll_at(*recorder, i < 15 ? grey : white, std::chrono::nanoseconds(std::int64_t{i} * 1'000'000'000 / 30 + 1000));
    // A frame's worth of GPU and encoder time, as a real frame loop gives it: the test loop runs far faster.
    // The converter gives each lent frame back well within a frame.
    context->device.poll(gpuapi::PollType::Wait);
    drain_readbacks(*recorder, true);
    auto back = recorder->recycle->recv_for(10s);
    ASSERT_TRUE(back);
    ASSERT_EQ(recorder->recycle->try_send(std::move(*back)), util::SendResult::Sent);
  }
  auto summary = finish_recording(std::move(*recorder), context->device);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->frames + summary->dropped, 30u);
  EXPECT_EQ(summary->frames, 30u);
  EXPECT_EQ(summary->duration_ticks, 30u);
  const auto video = testing::open_and_decode(dir / "e2e.mp4");
  ASSERT_TRUE(video.error.empty()) << video.error;
  EXPECT_EQ(video.codec, "av1");
  ASSERT_EQ(video.luma.size(), 30u);
  EXPECT_NEAR(video.luma[0][64 * 32 + 32], 126, 3);
  EXPECT_NEAR(video.luma[29][64 * 32 + 32], 235, 3);
}

}  // namespace
}  // namespace video
