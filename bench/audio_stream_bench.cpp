// Streamed sounds and the device callbacks, per item so that the figures compare:
//
// - a 10 s 44.1 kHz stereo file through our stream job (open, then refills with the ring drained between
//   them), WAV and MP3, beside libmpg123 decoding the same MP3 bytes alone, which is what one would use
//   instead: frames a second ("items") and times real time ("x_realtime").
// - one pass of the decoder thread over 13 streams whose rings are full: what a pass costs while nothing
//   needs decoding.
// - the output callback over a 1,024-frame six-channel i16 buffer and the capture callback over 960 stereo
//   48 kHz frames (20 ms): ns a frame. Neither may allocate: "allocs" counts operator new per call.
#include <benchmark/benchmark.h>

#include <sys/types.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/capture/capture.h"
#include "audio/decode/decode.h"
#include "audio/decode/stream_thread.h"
#include "audio/decode/testing/mp3_writer.h"
#include "audio/device/output.h"
#include "testkit/counted_new.h"
#include "testkit/riff_wave.h"

namespace {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
constexpr std::uint32_t kFrames = 441'000;

const Bytes& wave_file() {
  static const Bytes file = std::make_shared<const std::vector<std::uint8_t>>(
      testkit::riff_wave_pcm16(testkit::tone_samples(440, kFrames, 44'100, 2), 44'100, 2));
  return file;
}

const Bytes& mp3_file() {
  static const Bytes file = [] {
    std::vector<float> samples;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const float v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / 44'100));
      samples.push_back(v);
      samples.push_back(v);
    }
    return std::make_shared<const std::vector<std::uint8_t>>(audio::testing::encode_mp3(samples, 44'100, 2));
  }();
  return file;
}

void report(benchmark::State& state, std::uint64_t frames) {
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44'100.0, benchmark::Counter::kIsRate);
}

void stream_job(benchmark::State& state, const Bytes& file, const char* extension) {
  std::vector<float> drained(audio::kStreamRingSlots);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    auto source = audio::decode::open_stream(file, extension, false, 0);
    if (!source) state.SkipWithError(source.error().message.c_str());
    bool active = true;
    while (active) {
      active = audio::decode::refill(source->job);
      const std::size_t n = source->reader.available();
      source->reader.read_exact(std::span(drained).first(n));
      frames += n / 2;
    }
  }
  report(state, frames);
}

void BM_StreamJobWav(benchmark::State& state) { stream_job(state, wave_file(), "wav"); }
void BM_StreamJobMp3(benchmark::State& state) { stream_job(state, mp3_file(), "mp3"); }

// libmpg123 alone: the same bytes fed whole, every frame decoded to float and left where it lies, or (the
// second row) copied out as a player must before the library's buffer is reused.
void mpg123_alone(benchmark::State& state, bool copy_out) {
  const Bytes& file = mp3_file();
  std::vector<float> copied(1'152 * 2 * 4);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_format_none(h);
    mpg123_format(h, 44'100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(h);
    mpg123_feed(h, file->data(), file->size());
    for (;;) {
      off_t num = 0;
      unsigned char* audio = nullptr;
      std::size_t bytes = 0;
      const int status = mpg123_decode_frame(h, &num, &audio, &bytes);
      if (status == MPG123_NEW_FORMAT) continue;
      if (status != MPG123_OK) break;
      if (copy_out) std::memcpy(copied.data(), audio, std::min(bytes, copied.size() * sizeof(float)));
      benchmark::DoNotOptimize(audio);
      benchmark::DoNotOptimize(copied.data());
      frames += bytes / (2 * sizeof(float));
    }
    mpg123_delete(h);
  }
  report(state, frames);
}
void BM_Mpg123Alone(benchmark::State& state) { mpg123_alone(state, false); }
void BM_Mpg123AloneCopied(benchmark::State& state) { mpg123_alone(state, true); }

// 13 streams with full rings: each pass finds fewer than 4,096 free slots and decodes nothing.
void BM_RefillPassFullRings(benchmark::State& state) {
  std::vector<audio::StreamJob> jobs;
  std::vector<audio::RingReader> readers;
  for (int i = 0; i < 13; ++i) {
    auto source = audio::decode::open_stream(i % 2 == 0 ? wave_file() : mp3_file(), i % 2 == 0 ? "wav" : "mp3", true, 0);
    if (!source) {
      state.SkipWithError(source.error().message.c_str());
      return;
    }
    audio::decode::refill(source->job);
    jobs.push_back(std::move(source->job));
    readers.push_back(std::move(source->reader));
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    audio::decode::refill_all(jobs);
    benchmark::DoNotOptimize(jobs.data());
  }
  state.counters["allocs"] = static_cast<double>(testkit::allocation_count() - before) /
                             static_cast<double>(state.iterations());
  state.counters["jobs"] = static_cast<double>(jobs.size());
}

void BM_OutputCallbackSixChannelI16(benchmark::State& state) {
  audio::MixerParts parts = audio::mixer::new_mixer(48'000, std::vector<audio::ChannelDef>{{.name = "ui"}});
  auto cb = audio::device::make_output_callback(audio::SampleFormat::I16, 6, std::move(parts.mixer));
  std::vector<std::int16_t> buffer(1'024 * 6);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    (*cb)->fill(std::as_writable_bytes(std::span(buffer)));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["allocs"] = static_cast<double>(testkit::allocation_count() - before) /
                             static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1'024);
}

void BM_CaptureCallbackStereo48k(benchmark::State& state) {
  audio::RingEnds ring = audio::make_sample_ring(audio::kCaptureRingAsked);
  audio::CaptureCallback cb = audio::capture::make_capture_callback(std::move(ring.writer), 2, 48'000);
  std::vector<std::int16_t> buffer(960 * 2, 1'000);
  std::vector<float> drained(160);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    cb.push(audio::SampleFormat::I16, std::as_bytes(std::span(buffer)));
    ring.reader.read_exact(drained);
  }
  state.counters["allocs"] = static_cast<double>(testkit::allocation_count() - before) /
                             static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 960);
}

}  // namespace

BENCHMARK(BM_StreamJobWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamJobMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123Alone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123AloneCopied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefillPassFullRings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutputCallbackSixChannelI16);
BENCHMARK(BM_CaptureCallbackStereo48k);
