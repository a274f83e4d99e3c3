// The video recorder's hot paths, per frame:
//
// - conversion of a 1280 × 720 BGRA frame (padded rows) to BT.709 limited YUV 4:2:0 with four bands, beside
//   libswscale's BGRA → YUV420P at the same matrix and range, which is what one would pick instead (one
//   thread, its default bicubic chroma filter);
// - AV1 encoding of 1280 × 720 frames: the recorder's encoder (SVT-AV1 with rav1e's settings mapped onto it)
//   beside rav1e at those settings (8 × 4 tiles, speed 10, all cores: about 12 fps on 8 cores, too slow for a
//   30 fps recording) and SVT-AV1 1.4 at its fastest preset in low-delay mode; the figure is frames per
//   second (items_per_second), the input a moving gradient so that inter prediction has work;
// - video::poll on lavapipe: a due frame (the previous readback drained and handed on, this frame's scale
//   pass, copy and map request recorded and submitted; the GPU's own work runs between calls, untimed) and
//   a frame that is not due (the pacing check only). Poll never waits; "allocs" counts operator new per call.
//   Beside it, the copy of one readback's bytes that the drain made before readbacks were lent to the
//   converter, and the GPU work alone that a due poll records (the scale pass, the copy into a staging
//   buffer, the submit and the map request, through the GPU layer into lavapipe), without the recorder: the
//   floor of a due poll;
// - a whole recording of twelve seconds at 30 fps, paced as a frame loop gives it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <svt-av1/EbSvtAv1Enc.h>

#include "client/video/convert.h"
#include "client/video/encoder.h"
#include "client/video/readback.h"
#include "client/video/recorder.h"
#include "client/video/scale.h"
#include "client/video/svt_encoder.h"
#include "platform/thread_priority.h"
#include "testkit/counted_new.h"
#include "testkit/gpu/gpu.h"
#include "testkit/temp_dir.h"

namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr std::uint32_t kStride = kWidth * 4;

std::vector<std::uint8_t> frame_pixels(std::uint32_t shift) {
  std::vector<std::uint8_t> pixels(std::size_t{kStride} * kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = pixels.data() + y * kStride + x * 4;
      p[0] = static_cast<std::uint8_t>(x + shift);
      p[1] = static_cast<std::uint8_t>(y * 2 + shift);
      p[2] = static_cast<std::uint8_t>((x ^ y) + shift * 3);
      p[3] = 255;
    }
  }
  return pixels;
}

void BM_ConvertOrvik(benchmark::State& state) {
  const auto pixels = frame_pixels(0);
  const auto workers = static_cast<std::uint32_t>(state.range(0));
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    auto planes = video::to_yuv420(kStride, workers, pixels, true, kWidth, kHeight);
    benchmark::DoNotOptimize(planes.y.data());
  }
  state.counters["allocs"] = benchmark::Counter(double(testkit::allocation_count() - before), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertOrvik)->Arg(4)->Arg(1)->UseRealTime();

void BM_ConvertSwscale(benchmark::State& state) {
  const auto pixels = frame_pixels(0);
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4);
  const std::uint8_t* src[] = {pixels.data()};
  const int src_stride[] = {int(kStride)};
  std::uint8_t* dst[] = {y.data(), u.data(), v.data()};
  const int dst_stride[] = {int(kWidth), int(kWidth / 2), int(kWidth / 2)};
  for (auto _ : state) {
    sws_scale(sws, src, src_stride, 0, kHeight, dst, dst_stride);
    benchmark::DoNotOptimize(y.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertSwscale)->UseRealTime();

std::vector<video::YuvFrame> yuv_frames() {
  std::vector<video::YuvFrame> frames;
  for (std::uint32_t i = 0; i < 8; ++i) {
    auto planes = video::to_yuv420(kStride, 4, frame_pixels(i * 4), true, kWidth, kHeight);
    frames.push_back({std::move(planes.y), std::move(planes.u), std::move(planes.v), i});
  }
  return frames;
}

// Either encoder behind the recorder's interface, at the recorder's settings.
void encode_through_interface(benchmark::State& state, bool svt) {
  const auto frames = yuv_frames();
  const video::EncoderSettings settings{kWidth, kHeight, 30, video::encoder_thread_count()};
  auto encoder = svt ? video::make_svt_av1_encoder(settings) : video::make_av1_encoder(settings);
  if (!encoder) return state.SkipWithError(encoder.error().c_str());
  std::size_t sent = 0, packets = 0;
  for (auto _ : state) {
    if (!(*encoder)->send(frames[sent++ % frames.size()], kWidth, kHeight)) return state.SkipWithError("send failed");
    for (;;) {
      const video::Received r = (*encoder)->receive();
      if (r.status == video::ReceiveStatus::Packet) ++packets;
      if (r.status != video::ReceiveStatus::Packet && r.status != video::ReceiveStatus::Encoded) break;
    }
  }
  (*encoder)->flush();
  state.counters["packets"] = double(packets);
  state.SetItemsProcessed(state.iterations());
}

void BM_EncodeRecorder(benchmark::State& state) { encode_through_interface(state, true); }
BENCHMARK(BM_EncodeRecorder)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_EncodeRav1e(benchmark::State& state) { encode_through_interface(state, false); }
BENCHMARK(BM_EncodeRav1e)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_EncodeSvtAv1(benchmark::State& state) {
  const auto frames = yuv_frames();
  EbComponentType* handle = nullptr;
  // Set up as the recorder sets its encoder up: run as root, the library would make the thread that sets it up
  // and every worker real-time.
  enum class Start { Ok, NoHandle, Refused } start = Start::Ok;
  std::jthread([&] {
    (void)platform::forgo_real_time();
    EbSvtAv1EncConfiguration config{};
    if (svt_av1_enc_init_handle(&handle, nullptr, &config) != EB_ErrorNone) {
      start = Start::NoHandle;
      return;
    }
    config.enc_mode = 12;
    config.pred_structure = 1;  // low delay
    config.source_width = kWidth;
    config.source_height = kHeight;
    config.frame_rate_numerator = 30;
    config.frame_rate_denominator = 1;
    config.encoder_bit_depth = 8;
    config.rate_control_mode = 0;
    config.qp = 40;
    if (svt_av1_enc_set_parameter(handle, &config) != EB_ErrorNone || svt_av1_enc_init(handle) != EB_ErrorNone) {
      svt_av1_enc_deinit_handle(handle);
      start = Start::Refused;
    }
  }).join();
  if (start == Start::NoHandle) return state.SkipWithError("svt init");
  if (start == Start::Refused) return state.SkipWithError("svt configuration refused");
  std::size_t sent = 0, packets = 0;
  const auto drain = [&](bool done) {
    for (;;) {
      EbBufferHeaderType* out = nullptr;
      if (svt_av1_enc_get_packet(handle, &out, done ? 1 : 0) != EB_ErrorNone || out == nullptr) return;
      ++packets;
      const bool eos = (out->flags & EB_BUFFERFLAG_EOS) != 0;
      svt_av1_enc_release_out_buffer(&out);
      if (eos) return;
    }
  };
  for (auto _ : state) {
    const video::YuvFrame& f = frames[sent % frames.size()];
    EbSvtIOFormat io{};
    io.luma = const_cast<std::uint8_t*>(f.y.data());
    io.cb = const_cast<std::uint8_t*>(f.u.data());
    io.cr = const_cast<std::uint8_t*>(f.v.data());
    io.y_stride = kWidth;
    io.cb_stride = kWidth / 2;
    io.cr_stride = kWidth / 2;
    EbBufferHeaderType in{};
    in.size = sizeof(in);
    in.p_buffer = reinterpret_cast<std::uint8_t*>(&io);
    in.n_filled_len = kWidth * kHeight * 3 / 2;
    in.pts = static_cast<std::int64_t>(sent++);
    in.pic_type = EB_AV1_INVALID_PICTURE;
    svt_av1_enc_send_picture(handle, &in);
    drain(false);
  }
  EbBufferHeaderType eos{};
  eos.size = sizeof(eos);
  eos.flags = EB_BUFFERFLAG_EOS;
  svt_av1_enc_send_picture(handle, &eos);
  drain(true);
  svt_av1_enc_deinit(handle);
  svt_av1_enc_deinit_handle(handle);
  state.counters["packets"] = double(packets);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeSvtAv1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// lavapipe without validation, or nothing once the benchmark is skipped with the reason.
std::optional<render::gpu::GpuContext> lavapipe(benchmark::State& state) {
  if (testkit::gpu::unavailable()) {
    state.SkipWithError("no lavapipe");
    return std::nullopt;
  }
  testkit::gpu::Options options;
  options.validation = false;
  auto context = testkit::gpu::headless_context(options);
  if (!context) state.SkipWithError("no GPU context");
  return context;
}

void BM_Poll(benchmark::State& state) {
  auto context = lavapipe(state);
  if (!context) return;
  const bool due = state.range(0) != 0;
  auto surface = context->device.create_texture(
      {.label = "surface", .size = {kWidth, kHeight, 1}, .format = render::gpuapi::TextureFormat::Bgra8UnormSrgb,
       .usage = render::gpuapi::TextureUsage::CopySrc | render::gpuapi::TextureUsage::RenderAttachment});
  const testkit::TempDir dir;
  auto recorder = video::start_recording(dir / "bench.mp4", kWidth, kHeight, kWidth, kHeight, 30);
  if (!surface || !recorder) return state.SkipWithError("cannot start");
  std::int64_t frame = 0;
  video::poll(*recorder, context->device, context->queue, *surface, std::chrono::nanoseconds(0));
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    ++frame;
    // Due: every call a new slot; not due: many calls inside the same slot.
    const auto time = due ? std::chrono::nanoseconds(frame * 33'400'000) : std::chrono::nanoseconds(1000 + frame % 1000);
    video::poll(*recorder, context->device, context->queue, *surface, time);
    if (due) {
      // The rest of a frame: the GPU finishes the copy, as it does while the next frame is drawn, and the
      // converter gives back a lent readback, as it does well within a frame.
      state.PauseTiming();
      context->device.poll(render::gpuapi::PollType::Wait);
      while (recorder->free_slots.empty() && recorder->recycle->size() == 0) std::this_thread::yield();
      state.ResumeTiming();
    }
  }
  state.counters["allocs"] = benchmark::Counter(double(testkit::allocation_count() - before), benchmark::Counter::kAvgIterations);
  state.counters["ring_full"] = double(recorder->counters.ring_full);
  state.counters["queue_full"] = double(recorder->counters.queue_full);
  (void)video::finish_recording(std::move(*recorder), context->device);
}
// A due poll's untimed GPU wait dwarfs the poll itself: a fixed count keeps the run short.
BENCHMARK(BM_Poll)->Arg(1)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Poll)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Twelve seconds of a 1280 × 720 recording at 30 fps as a frame loop paced at 30 fps gives it, a busy moving
// picture in every frame, through the whole recorder (capture, conversion, encoding, the file): the figure
// is the run's counters, which must show 360 frames and none dropped.
void BM_RecordTwelveSeconds(benchmark::State& state) {
  namespace gpuapi = render::gpuapi;
  auto context = lavapipe(state);
  if (!context) return;
  auto surface = context->device.create_texture(
      {.label = "surface", .size = {kWidth, kHeight, 1}, .format = gpuapi::TextureFormat::Bgra8UnormSrgb,
       .usage = gpuapi::TextureUsage::CopySrc | gpuapi::TextureUsage::CopyDst | gpuapi::TextureUsage::RenderAttachment});
  if (!surface) return state.SkipWithError("cannot make the surface");
  std::vector<std::vector<std::uint8_t>> pictures;
  for (std::uint32_t i = 0; i < 8; ++i) pictures.push_back(frame_pixels(i * 4));
  constexpr int kFrames = 360;
  const auto period = std::chrono::nanoseconds(1'000'000'000 / 30);
  for (auto _ : state) {
    const testkit::TempDir dir;
    auto recorder = video::start_recording(dir / "run.mp4", kWidth, kHeight, kWidth, kHeight, 30);
    if (!recorder) return state.SkipWithError(recorder.error().c_str());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      const auto due = start + period * i + std::chrono::microseconds(100);
      std::this_thread::sleep_until(due);
      context->queue.write_texture({.texture = *surface}, std::as_bytes(std::span(pictures[i % pictures.size()])),
                                   {.bytes_per_row = kStride}, {kWidth, kHeight, 1});
      video::poll(*recorder, context->device, context->queue, *surface, std::chrono::steady_clock::now() - start);
    }
    auto summary = video::finish_recording(std::move(*recorder), context->device);
    if (!summary) return state.SkipWithError(summary.error().c_str());
    state.counters["frames"] = double(summary->frames);
    state.counters["dropped"] = double(summary->dropped);
    state.counters["queue_full"] = double(summary->queue_full);
    state.counters["ring_full"] = double(summary->ring_full);
    state.counters["pacing_missed"] = double(summary->pacing_missed);
  }
}
BENCHMARK(BM_RecordTwelveSeconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The floor of a due poll: the drain copies each finished readback (height × padded row bytes) out of the
// mapped buffer into a spare on the main thread before it unmaps the buffer and frees the slot. A readback
// was just written by the GPU's threads, so its bytes are not in this core's cache: Arg 16 copies from 16
// frames in turn (more than the last-level cache holds), Arg 1 from one frame that stays cached.
void BM_CopyReadback(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> mapped;
  for (std::int64_t i = 0; i < state.range(0); ++i) mapped.push_back(frame_pixels(static_cast<std::uint32_t>(i)));
  std::vector<std::uint8_t> spare(mapped[0].size());
  std::size_t next = 0;
  for (auto _ : state) {
    std::memcpy(spare.data(), mapped[next].data(), spare.size());
    next = (next + 1) % mapped.size();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * spare.size()));
}
BENCHMARK(BM_CopyReadback)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CaptureGpuWork(benchmark::State& state) {
  namespace gpuapi = render::gpuapi;
  auto context = lavapipe(state);
  if (!context) return;
  const gpuapi::TextureFormat format = gpuapi::TextureFormat::Bgra8UnormSrgb;
  auto surface = context->device.create_texture(
      {.label = "surface", .size = {kWidth, kHeight, 1}, .format = format,
       .usage = gpuapi::TextureUsage::CopySrc | gpuapi::TextureUsage::RenderAttachment});
  auto pass = video::create_scale_pass(context->device, kWidth, kHeight, kWidth, kHeight, format);
  const std::uint32_t stride = video::padded_bytes_per_row(kWidth);
  auto buffer = context->device.create_buffer({.label = "video staging",
                                               .size = std::uint64_t{kHeight} * stride,
                                               .usage = gpuapi::BufferUsage::CopyDst | gpuapi::BufferUsage::MapRead});
  if (!surface || !pass || !buffer) return state.SkipWithError("cannot make the GPU objects");
  const auto status = std::make_shared<video::SlotStatus>(0);
  for (auto _ : state) {
    (void)context->device.poll(gpuapi::PollType::Poll);
    auto encoder = context->device.create_command_encoder("video copy");
    video::record_scale_pass(*pass, encoder, *surface);
    encoder.copy_texture_to_buffer({.texture = pass->scaled},
                                   {.buffer = *buffer, .layout = {.offset = 0, .bytes_per_row = stride, .rows_per_image = kHeight}},
                                   {kWidth, kHeight, 1});
    context->queue.submit(encoder.finish());
    video::request_map(*buffer, buffer->size(), status);
    state.PauseTiming();
    context->device.poll(gpuapi::PollType::Wait);
    if (status->load() == video::kSlotMapped) buffer->unmap();
    status->store(0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CaptureGpuWork)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
