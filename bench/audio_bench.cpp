// The audio engine's hot paths, each per item so that the figures compare across sizes:
//
// - the command queue: a push and a pop, in batches of 64 (the game side posts a burst per frame, the mixer
//   drains it per block), beside boost::lockfree::queue with the same fixed capacity, which is what one would
//   pick instead. Boost's queue takes only trivially copyable values, so both carry the same plain record of
//   a command's size; the real AudioCommand row shows what the variant's moves add. With four threads, each
//   pushes and pops its own batches on one shared queue.
// - the reverb over 512-frame blocks and a six-band biquad chain over a stereo voice's 512 frames: ns a frame.
//
// None of them may allocate: "allocs" counts operator new per item.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/lockfree/queue.hpp>

#include "audio/curve/filter.h"
#include "audio/mixer/command.h"
#include "audio/reverb/reverb.h"
#include "testkit/counted_new.h"

namespace {

constexpr std::size_t kBatch = 64;

// A command-sized plain record.
struct Plain {
  std::array<std::uint32_t, sizeof(audio::AudioCommand) / 4> words{};
};

template <class Queue>
Queue& shared_queue() {
  static auto* queue = new Queue();
  return *queue;
}

// Read right after the loop, before the counters' own map allocates.
void allocations(benchmark::State& state, std::size_t allocated, std::int64_t items) {
  if (state.thread_index() != 0) return;
  state.counters["allocs"] = static_cast<double>(allocated) / static_cast<double>(items);
}

void BM_OurQueue_Plain(benchmark::State& state) {
  auto& queue = shared_queue<audio::BoundedQueue<Plain, 1'024>>();
  Plain value;
  std::uint32_t sum = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      value.words[0] = static_cast<std::uint32_t>(i);
      while (!queue.try_push(std::move(value))) {
      }
    }
    for (std::size_t i = 0; i < kBatch;) {
      if (const std::optional<Plain> got = queue.try_pop()) {
        sum += got->words[0];
        ++i;
      }
    }
  }
  const std::size_t allocated = testkit::allocation_count() - before;
  benchmark::DoNotOptimize(sum);
  const auto items = static_cast<std::int64_t>(state.iterations() * kBatch);
  state.SetItemsProcessed(items);
  allocations(state, allocated, items);
}
BENCHMARK(BM_OurQueue_Plain)->Threads(1)->Threads(4)->UseRealTime();

void BM_BoostQueue_Plain(benchmark::State& state) {
  auto& queue = shared_queue<boost::lockfree::queue<Plain, boost::lockfree::capacity<1'024>>>();
  Plain value, got;
  std::uint32_t sum = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      value.words[0] = static_cast<std::uint32_t>(i);
      while (!queue.bounded_push(value)) {
      }
    }
    for (std::size_t i = 0; i < kBatch; ++i) {
      while (!queue.pop(got)) {
      }
      sum += got.words[0];
    }
  }
  const std::size_t allocated = testkit::allocation_count() - before;
  benchmark::DoNotOptimize(sum);
  const auto items = static_cast<std::int64_t>(state.iterations() * kBatch);
  state.SetItemsProcessed(items);
  allocations(state, allocated, items);
}
BENCHMARK(BM_BoostQueue_Plain)->Threads(1)->Threads(4)->UseRealTime();

void BM_CommandQueue_AudioCommand(benchmark::State& state) {
  auto& queue = shared_queue<audio::CommandQueue>();
  std::uint32_t sum = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      audio::AudioCommand command = audio::command::SetVoiceVolumePitch{static_cast<std::uint32_t>(i), 0.5f, 1.0f};
      while (!queue.try_push(std::move(command))) {
      }
    }
    for (std::size_t i = 0; i < kBatch;) {
      if (const std::optional<audio::AudioCommand> got = queue.try_pop()) {
        sum += static_cast<std::uint32_t>(got->index());
        ++i;
      }
    }
  }
  const std::size_t allocated = testkit::allocation_count() - before;
  benchmark::DoNotOptimize(sum);
  const auto items = static_cast<std::int64_t>(state.iterations() * kBatch);
  state.SetItemsProcessed(items);
  allocations(state, allocated, items);
}
BENCHMARK(BM_CommandQueue_AudioCommand)->Threads(1)->Threads(4)->UseRealTime();

constexpr std::size_t kFrames = 512;

std::vector<float> noise(std::size_t count) {
  std::vector<float> out(count);
  std::uint32_t state = 1;
  for (float& f : out) {
    state = state * 1'664'525u + 1'013'904'223u;
    f = static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
  }
  return out;
}

void per_frame(benchmark::State& state, std::size_t before) {
  const std::size_t allocated = testkit::allocation_count() - before;
  const auto frames = static_cast<double>(state.iterations() * kFrames);
  state.counters["s_per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}

void BM_Reverb512(benchmark::State& state) {
  audio::Reverb reverb = audio::reverb::new_reverb(48'000);
  audio::reverb::set_preset(reverb, 9);
  audio::ReverbWet wet{0.5f, 0.5f, 0};
  const std::vector<float> send = noise(kFrames);
  std::vector<float> block(2 * kFrames, 0.0f);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    audio::reverb::process(reverb, wet, true, send, block);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  per_frame(state, before);
}
BENCHMARK(BM_Reverb512);

// A stereo voice's equaliser: two sets of three bands, each input through all six in turn.
void BM_SixBandChain512(benchmark::State& state) {
  const audio::FilterBand bands[6] = {
      {0, 80, 0.7f, audio::FilterKind::Highpass},   {4, 200, 0.8f, audio::FilterKind::Lowshelf},
      {-3, 1'000, 1.2f, audio::FilterKind::Bell},   {2, 3'500, 2.0f, audio::FilterKind::Bell},
      {-6, 8'000, 0.7f, audio::FilterKind::Highshelf}, {0, 16'000, 0.7f, audio::FilterKind::Lowpass}};
  std::array<audio::BiquadCoefficients, 6> coefficients;
  for (std::size_t b = 0; b < 6; ++b) coefficients[b] = audio::filter::coefficients(bands[b], 48'000);
  std::array<std::array<audio::BiquadMemory, 2>, 6> memory{};
  const std::vector<float> in = noise(2 * kFrames);
  std::vector<float> out(2 * kFrames);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFrames; ++i) {
      float x0 = in[2 * i], x1 = in[2 * i + 1];
      for (std::size_t b = 0; b < 6; ++b) {
        x0 = audio::filter::run(coefficients[b], memory[b][0], x0);
        x1 = audio::filter::run(coefficients[b], memory[b][1], x1);
      }
      out[2 * i] = x0;
      out[2 * i + 1] = x1;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_frame(state, before);
}
BENCHMARK(BM_SixBandChain512);

}  // namespace
