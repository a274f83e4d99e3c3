// voice::decode of one 83-byte block from a speaker whose playback has started, beside what it cannot do
// without: net::voice::decode_block and the scaled samples written into the speaker's ring. The mixer's side
// of the ring is drained in the loop, as the device thread would. sound::update_entity_loops for 64 entities
// that keep their loops, beside the 64 engine moves it posts; and sound::sniper_breath while the breath is
// held. None of them may allocate.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/mixer/command.h"
#include "audio/ring/ring.h"
#include "client/sound/sound.h"
#include "client/sound/testing/sound_rig.h"
#include "client/voice/voice.h"
#include "net/voice.h"
#include "testkit/bench_loop.h"

namespace {

using namespace std::chrono_literals;

net::voice::VoiceBlock speech_block() {
  net::voice::EncoderState encoder;
  net::voice::BlockSamples samples{};
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 7 % 64) * 300 - 9000);
  return net::voice::encode_block(encoder, samples);
}

// The reader the engine handed the mixer for the first voice it started.
audio::RingReader take_reader(audio::AudioEngine& engine) {
  for (audio::AudioCommand& command : sound::testing::take_posts(engine)) {
    if (auto* play = std::get_if<audio::command::Play>(&command)) {
      if (auto* ring = std::get_if<audio::RingSource>(&play->source)) return std::move(ring->reader);
    }
  }
  return {};
}

void BM_VoiceDecode(benchmark::State& state) {
  sound::SoundState sound = sound::testing::ready_state(sound::testing::bank_of({}));
  voice::VoicePlayback playback;
  const net::voice::VoiceBlock block = speech_block();
  std::uint16_t sequence = 0;
  for (; sequence < 4; ++sequence) voice::decode(playback, {sequence, 1, block}, 1.0f, 0s, sound);
  audio::RingReader reader = take_reader(std::get<sound::Ready>(sound.slot).engine);
  std::array<float, net::voice::kBlockSamples> drained{};
  while (reader.read_exact(drained)) {
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    voice::decode(playback, {sequence++, 1, block}, 1.0f, 0s, sound);
    reader.read_exact(drained);
    benchmark::DoNotOptimize(drained);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_VoiceDecode);

void BM_DecodeBlockAndQueue(benchmark::State& state) {
  audio::RingEnds ring = audio::make_sample_ring(2 * voice::kVoiceRate);
  const net::voice::VoiceBlock block = speech_block();
  std::array<float, net::voice::kBlockSamples> samples{};
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    const std::optional<net::voice::BlockSamples> decoded = net::voice::decode_block(block);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((*decoded)[i]) * (1.0f / 32768.0f);
    ring.writer.write(samples);
    ring.reader.read_exact(samples);
    benchmark::DoNotOptimize(samples);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_DecodeBlockAndQueue);

constexpr std::uint16_t kLoopEntities = 64;

sound::SoundState looping_state(std::vector<sound::LoopEntry>& entries) {
  sound::SoundState sound = sound::testing::ready_state(sound::testing::bank_of({{.name = "hum", .looping = true}}));
  sound.alias_names = {"hum"};
  for (std::uint16_t e = 0; e < kLoopEntities; ++e) entries.push_back({e, 1, {float(e), 0, 0}});
  sound::update_entity_loops(sound, entries);
  return sound;
}

void BM_EntityLoopsKept(benchmark::State& state) {
  std::vector<sound::LoopEntry> entries;
  sound::SoundState sound = looping_state(entries);
  audio::AudioEngine& engine = std::get<sound::Ready>(sound.slot).engine;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    sound::update_entity_loops(sound, entries);
    while (engine.commands->try_pop()) {
    }
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_EntityLoopsKept);

void BM_EngineMoves(benchmark::State& state) {
  std::vector<sound::LoopEntry> entries;
  sound::SoundState sound = looping_state(entries);
  audio::AudioEngine& engine = std::get<sound::Ready>(sound.slot).engine;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (const sound::LoopEntry& e : entries) audio::engine::move_entity_sounds(engine, e.entity, e.origin);
    while (engine.commands->try_pop()) {
    }
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_EngineMoves);

void BM_SniperBreathHeld(benchmark::State& state) {
  sound::SoundState sound = sound::testing::ready_state(sound::testing::bank_of({{.name = "weap_sniper_breathin"}}));
  audio::AudioEngine& engine = std::get<sound::Ready>(sound.slot).engine;
  sound::sniper_breath(sound, 16, true, 5'000);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    sound.breath.hold_time = 16;  // held, short of the breath in: no play, only the channel volumes
    sound::sniper_breath(sound, 16, true, 5'000);
    while (engine.commands->try_pop()) {
    }
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_SniperBreathHeld);

}  // namespace
