// sound::update at 60 frames a second with two voices playing (the listener, the engine's silent mixing of a
// frame's worth of audio, the fade bookkeeping, the empty queue) beside audio::engine::update mixing the same
// frame with nothing around it: what the sound state adds to a frame. And sound::ready_engine, which every
// sound operation calls several times a frame: one variant check once ready, one channel poll while loading.
// None of them may allocate.
#include <benchmark/benchmark.h>

#include <chrono>

#include "audio/engine/engine.h"
#include "client/sound/sound.h"
#include "client/sound/testing/sound_rig.h"
#include "testkit/bench_loop.h"

namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;

// Two looping voices, so that every frame mixes.
sound::SoundState playing_state() {
  sound::SoundState state = sound::testing::ready_state(
      sound::testing::bank_of({{.name = "hum", .looping = true}, {.name = "room", .looping = true}}));
  sound::play_alias(state, "hum", {.entity = 1});
  sound::play_alias(state, "room", {.entity = 2});
  state.pending_fade = 250;
  sound::update(state, {}, 0, kFrameSeconds);
  return state;
}

void BM_SoundUpdate(benchmark::State& state) {
  sound::SoundState sound = playing_state();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) sound::update(sound, {10, 20, 30}, 0.5f, kFrameSeconds);
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_SoundUpdate);

void BM_EngineUpdate(benchmark::State& state) {
  sound::SoundState sound = playing_state();
  audio::AudioEngine& engine = std::get<sound::Ready>(sound.slot).engine;
  const auto frame = std::chrono::nanoseconds(16'666'667);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) audio::engine::update(engine, frame);
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_EngineUpdate);

void BM_ReadyEngineReady(benchmark::State& state) {
  sound::SoundState sound = sound::testing::ready_state(sound::testing::bank_of({}));
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(sound::ready_engine(sound));
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ReadyEngineReady);

void BM_ReadyEngineLoading(benchmark::State& state) {
  sound::testing::GatedLoad gate(sound::testing::bank_of({}));
  sound::SoundState sound = sound::start_loader({.root = "/install"}, false, {}, gate.fn());
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(sound::ready_engine(sound));
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ReadyEngineLoading);

}  // namespace
