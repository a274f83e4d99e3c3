// The mixer in the calls a device makes (1,024 samples, 512 stereo frames, at 48 kHz), beside OpenAL Soft's
// loopback renderer, which is what one would pick instead, on the same scenes:
//
// - 8, 32 and 64 looping voices, half of them positional mono sounds around the listener and half direct
//   stereo ones, at pitches spread from 0.9 to 1.2;
// - 64 positional mono voices, the case OpenAL is built for;
// - our 64 mixed voices with the reverb running, and with all six equaliser bands on every voice;
// - 13 streamed voices, their rings topped up in the loop as the decoder thread would; OpenAL's the same
//   voices as queued float buffers, each one played taken back, refilled and queued again in the loop.
//
// OpenAL renders with HRTF off and its linear resampler. "rt_voices" is how many voices one core mixes in
// real time, "ns_voice_frame" the cost of one voice's frame and "core_share" the part of one core's time
// the scene takes to play in real time; "allocs" counts operator new per call and must stay 0.
//
// The mixer's classes limit memory voices to 8 direct and 32 positional; to fill the pool of 64 the scenes
// move each voice they start out of every class, so the next one starts too.
#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

#include "audio/bank/testing/bank_builder.h"
#include "audio/mixer/mixer.h"
#include "audio/ring/ring.h"
#include "testkit/counted_new.h"

namespace {

constexpr std::uint32_t kRate = 48'000;
constexpr std::size_t kFrames = 512;
constexpr std::uint8_t kOutsideEveryClass = 3;

struct Scene {
  std::size_t voices = 0;
  bool all_positional = false;
  bool reverb = false;
  bool equaliser = false;
  bool streamed = false;
};

float pitch_of(std::size_t i, std::size_t count) {
  return count < 2 ? 1.0f : 0.9f + 0.3f * static_cast<float>(i) / static_cast<float>(count - 1);
}

std::array<float, 3> position_of(std::size_t i) {
  const float angle = 2.399963f * static_cast<float>(i);  // the golden angle: spread around the listener
  const float distance = 50.0f + 30.0f * static_cast<float>(i);
  return {distance * std::cos(angle), distance * std::sin(angle), 10.0f * static_cast<float>(i % 5)};
}

void counters(benchmark::State& state, const Scene& scene, std::size_t allocations) {
  const double voice_seconds = static_cast<double>(scene.voices) * kFrames / kRate;
  state.counters["rt_voices"] = benchmark::Counter(voice_seconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ns_voice_frame"] =
      benchmark::Counter(1e-9 * static_cast<double>(scene.voices * kFrames),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["core_share"] = benchmark::Counter(static_cast<double>(kFrames) / kRate,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_Mixer(benchmark::State& state, Scene scene) {
  const std::vector<audio::ChannelDef> channels = {{.name = "ambient"}, {.name = "world", .spatial = true}};
  audio::MixerParts parts = audio::mixer::new_mixer(kRate, channels);
  audio::Mixer& mixer = *parts.mixer;
  const auto mono = audio::testing::tone(440, kRate, kRate, 1);
  const auto stereo = audio::testing::tone(330, kRate, kRate, 2);
  std::vector<audio::RingWriter> writers;
  for (std::size_t i = 0; i < scene.voices; ++i) {
    audio::command::Play play;
    const bool positional = scene.all_positional || i % 2 == 0;
    if (scene.streamed) {
      audio::RingEnds ring = audio::make_sample_ring(16'384);
      play.source = audio::RingSource{std::move(ring.reader), kRate, static_cast<std::uint8_t>(positional ? 1 : 2)};
      writers.push_back(std::move(ring.writer));
    } else {
      play.source = audio::MemorySource{positional ? mono : stereo};
    }
    play.gain_matrix = positional ? std::array<float, 4>{0.5f, 0.5f, 0, 0} : std::array<float, 4>{1, 0, 0, 1};
    play.spatial = positional ? 1 : 0;
    play.channel = positional ? 1 : 0;
    play.position = position_of(i);
    play.min_distance = 100;
    play.max_distance = 2'000;
    play.voice_id = static_cast<std::uint32_t>(i + 1);
    play.volume = 0.5f;
    play.pitch = pitch_of(i, scene.voices);
    play.looping = 1;
    play.reverb_send = scene.reverb ? 1 : 0;
    audio::mixer::apply(mixer, std::move(play));
    mixer.voices[i].voice_class = kOutsideEveryClass;
  }
  if (scene.reverb) audio::mixer::apply(mixer, audio::command::SetReverb{.preset = 9, .wet = 0.5f, .fade_ms = 1});
  if (scene.equaliser) {
    const audio::FilterBand bands[6] = {
        {0, 80, 0.7f, audio::FilterKind::Highpass},      {4, 200, 0.8f, audio::FilterKind::Lowshelf},
        {-3, 1'000, 1.2f, audio::FilterKind::Bell},      {2, 3'500, 2.0f, audio::FilterKind::Bell},
        {-6, 8'000, 0.7f, audio::FilterKind::Highshelf}, {0, 16'000, 0.7f, audio::FilterKind::Lowpass}};
    for (std::uint8_t channel = 0; channel < 2; ++channel) {
      for (std::uint8_t b = 0; b < 6; ++b) {
        audio::mixer::apply(mixer, audio::command::SetChannelEq{.channel = channel,
                                                                .eq_set = static_cast<std::uint8_t>(b / 3),
                                                                .band = static_cast<std::uint8_t>(b % 3),
                                                                .filter = bands[b]});
      }
    }
  }
  std::vector<float> feed(4'096);
  for (std::size_t i = 0; i < feed.size(); ++i) feed[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
  std::vector<float> out(2 * kFrames);
  auto top_up = [&] {
    for (audio::RingWriter& w : writers) {
      while (w.free_room() > 0) w.write(std::span(feed).first(std::min(feed.size(), w.free_room())));
    }
  };
  top_up();
  audio::mixer::mix(mixer, out);
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    if (!writers.empty()) top_up();
    audio::mixer::mix(mixer, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  counters(state, scene, testkit::allocation_count() - before);
  state.counters["voices"] = static_cast<double>(parts.stats->active.load());
  state.counters["underruns"] = static_cast<double>(parts.stats->underruns.load());
}

// OpenAL Soft's software mixer rendering into our buffer through its loopback device.
void BM_OpenAL(benchmark::State& state, Scene scene) {
  auto open_loopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (open_loopback == nullptr || render == nullptr) {
    state.SkipWithError("OpenAL Soft's loopback device is missing");
    return;
  }
  ALCdevice* device = open_loopback(nullptr);
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, static_cast<ALCint>(kRate), ALC_HRTF_SOFT, ALC_FALSE,
                               ALC_MONO_SOURCES, 64, ALC_STEREO_SOURCES, 64, 0};
  ALCcontext* context = device != nullptr ? alcCreateContext(device, attributes) : nullptr;
  if (context == nullptr) {
    if (device != nullptr) alcCloseDevice(device);
    state.SkipWithError("OpenAL Soft's loopback context did not open");
    return;
  }
  alcMakeContextCurrent(context);
  alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
  ALint linear = -1;
  if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
    auto resampler_name = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; i < count; ++i) {
      if (std::string_view(resampler_name(AL_RESAMPLER_NAME_SOFT, i)) == "Linear") linear = i;
    }
  }

  if (scene.streamed && !alIsExtensionPresent("AL_EXT_float32")) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    state.SkipWithError("OpenAL Soft takes no float buffers");
    return;
  }
  const auto mono = audio::testing::tone(440, kRate, kRate, 1);
  const auto stereo = audio::testing::tone(330, kRate, kRate, 2);
  ALuint buffers[2];
  alGenBuffers(2, buffers);
  alBufferData(buffers[0], AL_FORMAT_MONO16, mono->samples.data(), static_cast<ALsizei>(mono->samples.size() * 2), kRate);
  alBufferData(buffers[1], AL_FORMAT_STEREO16, stereo->samples.data(), static_cast<ALsizei>(stereo->samples.size() * 2), kRate);
  // A stream's queue: as many samples as our ring holds, in buffers of a quarter of it.
  constexpr std::size_t kQueued = 4, kQueuedSamples = 4'096;
  std::vector<float> feed(kQueuedSamples);
  for (std::size_t i = 0; i < feed.size(); ++i) feed[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
  std::vector<ALuint> queued(scene.streamed ? scene.voices * kQueued : 0);
  if (!queued.empty()) alGenBuffers(static_cast<ALsizei>(queued.size()), queued.data());
  const auto fill = [&](ALuint buffer, bool positional) {
    alBufferData(buffer, positional ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, feed.data(),
                 static_cast<ALsizei>(feed.size() * sizeof(float)), kRate);
  };
  std::vector<ALuint> sources(scene.voices);
  alGenSources(static_cast<ALsizei>(sources.size()), sources.data());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const ALuint s = sources[i];
    const bool positional = scene.all_positional || i % 2 == 0;
    if (scene.streamed) {
      for (std::size_t b = 0; b < kQueued; ++b) {
        fill(queued[i * kQueued + b], positional);
        alSourceQueueBuffers(s, 1, &queued[i * kQueued + b]);
      }
    } else {
      alSourcei(s, AL_BUFFER, static_cast<ALint>(buffers[positional ? 0 : 1]));
      alSourcei(s, AL_LOOPING, AL_TRUE);
    }
    alSourcef(s, AL_PITCH, pitch_of(i, scene.voices));
    alSourcef(s, AL_GAIN, 0.5f);
    if (linear >= 0) alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, linear);
    if (positional) {
      const std::array<float, 3> p = position_of(i);
      alSource3f(s, AL_POSITION, p[0], p[1], p[2]);
      alSourcef(s, AL_REFERENCE_DISTANCE, 100);
      alSourcef(s, AL_MAX_DISTANCE, 2'000);
    } else {
      alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    alSourcePlay(s);
  }
  // What the decoder thread would do: every buffer played is refilled and queued again.
  const auto top_up = [&] {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      ALint done = 0;
      alGetSourcei(sources[i], AL_BUFFERS_PROCESSED, &done);
      for (; done > 0; --done) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(sources[i], 1, &buffer);
        fill(buffer, scene.all_positional || i % 2 == 0);
        alSourceQueueBuffers(sources[i], 1, &buffer);
      }
    }
  };
  std::vector<float> out(2 * kFrames);
  render(device, out.data(), kFrames);
  ALint playing = 0;
  for (const ALuint s : sources) {
    ALint status = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &status);
    playing += status == AL_PLAYING;
  }
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    if (scene.streamed) top_up();
    render(device, out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  counters(state, scene, testkit::allocation_count() - before);
  // Still playing after the loop: a stream whose queue ran dry would have stopped.
  ALint still = 0;
  for (const ALuint s : sources) {
    ALint status = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &status);
    still += status == AL_PLAYING;
  }
  state.counters["voices"] = std::min(playing, still);
  state.counters["linear"] = linear >= 0 ? 1 : 0;
  alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
  if (!queued.empty()) alDeleteBuffers(static_cast<ALsizei>(queued.size()), queued.data());
  alDeleteBuffers(2, buffers);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}

BENCHMARK_CAPTURE(BM_Mixer, mixed_8, Scene{.voices = 8});
BENCHMARK_CAPTURE(BM_OpenAL, mixed_8, Scene{.voices = 8});
BENCHMARK_CAPTURE(BM_Mixer, mixed_32, Scene{.voices = 32});
BENCHMARK_CAPTURE(BM_OpenAL, mixed_32, Scene{.voices = 32});
BENCHMARK_CAPTURE(BM_Mixer, mixed_64, Scene{.voices = 64});
BENCHMARK_CAPTURE(BM_OpenAL, mixed_64, Scene{.voices = 64});
BENCHMARK_CAPTURE(BM_Mixer, positional_64, Scene{.voices = 64, .all_positional = true});
BENCHMARK_CAPTURE(BM_OpenAL, positional_64, Scene{.voices = 64, .all_positional = true});
BENCHMARK_CAPTURE(BM_Mixer, mixed_64_reverb, Scene{.voices = 64, .reverb = true});
BENCHMARK_CAPTURE(BM_Mixer, mixed_64_eq6, Scene{.voices = 64, .equaliser = true});
BENCHMARK_CAPTURE(BM_Mixer, streamed_13, Scene{.voices = 13, .streamed = true});
BENCHMARK_CAPTURE(BM_OpenAL, streamed_13, Scene{.voices = 13, .streamed = true});

}  // namespace
