#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "audio/bank/testing/bank_builder.h"
#include "audio/mixer/detail/render.h"
#include "audio/mixer/mixer.h"
#include "audio/mixer/testing/mixer_rig.h"
#include "audio/mixer/testing/signal.h"

namespace audio {
namespace {

using testing::first_sounding;
using testing::kLeft;
using testing::kRight;
using testing::level;
using testing::memory_play;
using testing::MixerRig;

// The master stage at gain 1: what a voice writes is what the tests read.
MixerRig unit_rig(std::vector<ChannelDef> channels = {{.name = "default"}}) {
  MixerRig rig(48'000, std::move(channels));
  rig.mixer().master_gain = 1;
  return rig;
}

command::Play positional(std::uint32_t id, std::array<float, 3> position) {
  command::Play p = memory_play(id, level({16'384}, 48'000, 48'000));
  p.spatial = 1;
  p.position = position;
  p.min_distance = 100;
  p.max_distance = 1'000;
  return p;
}

TEST(VoiceRendering, PositionalVoicesPanWithConstantPower) {
  struct Case {
    const char* what;
    std::array<float, 3> position;
    float left, right;
  };
  const float centre = 0.5f * std::cos(std::numbers::pi_v<float> / 4);
  // The listener at the origin facing +x: its left vector is (0, 1, 0).
  const Case cases[] = {
      {"at the listener", {0, 0, 0}, centre, centre},
      {"within one unit", {0.6f, 0.0f, 0.7f}, centre, centre},
      {"straight to the left", {0, 50, 0}, 0.5f, 0},
      {"straight to the right", {0, -50, 0}, 0, 0.5f},
      {"beyond the maximum distance", {0, 2'000, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MixerRig rig = unit_rig({{.name = "world", .spatial = true}});
    rig.post(positional(1, c.position));
    const std::vector<float> out = rig.render(16);
    EXPECT_NEAR(out[30], c.left, 1e-6);
    EXPECT_NEAR(out[31], c.right, 1e-6);
  }
}

// A stereo source in space is folded to mono at half gain per input.
TEST(VoiceRendering, AStereoSourceInSpaceIsFoldedToMono) {
  MixerRig rig = unit_rig({{.name = "world", .spatial = true}});
  command::Play p = positional(1, {0, 50, 0});
  p.source = MemorySource{level({16'384, -8'192}, 100, 48'000)};
  rig.post(std::move(p));
  const std::vector<float> out = rig.render(4);
  EXPECT_FLOAT_EQ(out[0], 0.5f * (0.5f - 0.25f));
  EXPECT_FLOAT_EQ(out[1], 0.0f);
}

TEST(VoiceRendering, ADirectVoiceUsesItsSpeakerMatrix) {
  MixerRig rig = unit_rig();
  command::Play p = memory_play(1, level({16'384, 8'192}, 100, 48'000));
  p.gain_matrix = {1.0f, 0.5f, 0.25f, 2.0f};  // in0→L, in0→R, in1→L, in1→R
  rig.post(std::move(p));
  const std::vector<float> out = rig.render(2);
  EXPECT_FLOAT_EQ(out[0], 0.5f * 1.0f + 0.25f * 0.25f);
  EXPECT_FLOAT_EQ(out[1], 0.5f * 0.5f + 0.25f * 2.0f);
}

TEST(VoiceRendering, FadesRunPerSample) {
  // A fade-in of 100 ms at 48 kHz steps 1/4,800 a sample.
  MixerRig rig = unit_rig();
  command::Play p = memory_play(1, level({16'384}, 48'000, 48'000));
  p.fade_in_ms = 100;
  rig.post(std::move(p));
  std::vector<float> out = rig.render(4'810);
  EXPECT_NEAR(out[2 * 2'400], 0.25f, 2e-4);
  EXPECT_LT(out[2 * 4'790], 0.5f);
  EXPECT_FLOAT_EQ(out[2 * 4'805], 0.5f);

  // Stop at full level: a 5 ms fade (240 samples), then the voice is gone and says it did not end by itself.
  rig.post(command::Stop{1});
  out = rig.render(245);
  EXPECT_GT(out[2 * 230], 0.0f);
  EXPECT_EQ(out[2 * 242], 0.0f);
  EXPECT_EQ(rig.voice(1), nullptr);
  const std::vector<VoiceRetired> notices = rig.retired();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].ended, 0);
}

TEST(VoiceRendering, AVoiceStoppedBeforeItsFadeInRisesLeavesAfterItsStartDelay) {
  MixerRig rig = unit_rig();
  command::Play p = memory_play(1, level({16'384}, 48'000, 48'000));
  p.fade_in_ms = 100;
  p.start_delay_ms = 1;  // 48 samples
  rig.post(std::move(p));
  rig.post(command::Stop{1});
  rig.render(48);
  EXPECT_NE(rig.voice(1), nullptr);
  rig.render(1);
  EXPECT_EQ(rig.voice(1), nullptr);
}

TEST(VoiceRendering, AMemorySoundEndsWhenItsLastFramesSuccessorIsFetched) {
  struct Case {
    std::uint32_t frames;
    float pitch;  // the step at equal rates
    std::size_t sounding;
  };
  const Case cases[] = {{10, 1.0f, 9}, {1, 1.0f, 0}, {10, 0.5f, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames at " << c.pitch);
    MixerRig rig = unit_rig();
    auto sound = std::make_shared<DecodedSound>();
    sound->sample_rate = 48'000;
    for (std::uint32_t i = 0; i < c.frames; ++i) sound->samples.push_back(static_cast<std::int16_t>(1'000 * (i + 1)));
    command::Play p = memory_play(1, sound);
    p.pitch = c.pitch;
    rig.post(std::move(p));
    const std::vector<float> out = rig.render(40);
    std::size_t sounding = 0;
    for (std::size_t i = 0; i < 40; ++i) sounding += out[2 * i] != 0;
    EXPECT_EQ(sounding, c.sounding);
    if (c.sounding > 0) {
      EXPECT_FLOAT_EQ(out[0], 1'000.0f / 32'768);
    }
    if (c.pitch == 0.5f) {
      EXPECT_FLOAT_EQ(out[2], 1'500.0f / 32'768);  // halfway to the second frame
    }
    const std::vector<VoiceRetired> notices = rig.retired();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].ended, 1);
    EXPECT_EQ(rig.stats().finished.load(), 1u);
  }
}

// A resampled sound that does not loop, played to its end: every output sample is the f64 phase's own (the
// phase as f32 between the two frames around it), the last one included, and the voice ends at the output
// frame whose fetch finds no successor, in that mix call, with one retire notice.
TEST(VoiceRendering, AResampledSoundPlaysTheF64PhasesSamplesToItsEnd) {
  constexpr std::uint32_t kFrames = 1'000;
  constexpr std::size_t kBlock = 256;
  MixerRig rig = unit_rig();
  auto sound = std::make_shared<DecodedSound>();
  sound->sample_rate = 22'050;
  for (std::uint32_t i = 0; i < kFrames; ++i)
    sound->samples.push_back(static_cast<std::int16_t>((i * 7'919) % 60'000 - 30'000));
  command::Play play = memory_play(1, sound);
  play.pitch = 1.37f;
  rig.post(std::move(play));

  // The formula, frame by frame: previous and next around the phase, which advances by the step in f64.
  const double step = 22'050.0 * static_cast<double>(1.37f) / 48'000.0;
  const auto frame = [&](std::uint32_t k) { return static_cast<float>(sound->samples[k]) / 32'768.0f; };
  std::vector<float> expected;
  double phase = 0;
  std::uint32_t next = 1;
  float before = frame(0), after = frame(1);
  for (bool more = true; more;) {
    const float p = static_cast<float>(phase);
    expected.push_back(before + p * (after - before));
    phase += step;
    while (phase >= 1.0) {
      phase -= 1.0;
      before = after;
      if (++next >= kFrames) {
        more = false;
        break;
      }
      after = frame(next);
    }
  }
  ASSERT_GT(expected.size(), kBlock);

  std::vector<float> played;
  std::size_t end_call = 0;
  std::vector<VoiceRetired> notices;
  for (std::size_t call = 0; call < 20 && notices.empty(); ++call) {
    const std::vector<float> out = rig.render(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) played.push_back(out[2 * i]);
    notices = rig.retired();
    end_call = call;
  }
  EXPECT_EQ(end_call, expected.size() / kBlock) << "the voice ends in the mix call that holds its end";
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].ended, 1);
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(played[i], expected[i]) << "sample " << i;
  EXPECT_EQ(played[expected.size() - 1], expected.back()) << "the last sample";
  for (std::size_t i = expected.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0.0f) << "after the end, " << i;
  EXPECT_EQ(rig.stats().finished.load(), 1u);
}

TEST(VoiceRendering, ALoopingSoundWrapsWithoutAGap) {
  MixerRig rig = unit_rig();
  auto sound = std::make_shared<DecodedSound>();
  sound->sample_rate = 48'000;
  sound->samples = {1'000, 2'000, 3'000};
  command::Play p = memory_play(1, sound);
  p.looping = 1;
  rig.post(std::move(p));
  const std::vector<float> out = rig.render(7);
  const float expected[7] = {1, 2, 3, 1, 2, 3, 1};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(out[2 * i], expected[i] * 1'000 / 32'768) << i;
  EXPECT_NE(rig.voice(1), nullptr);
}

TEST(VoiceRendering, AStarvedStreamUnderrunsThenResumesWhereItStopped) {
  MixerRig rig = unit_rig();
  RingEnds ring = make_sample_ring(64);
  command::Play p;
  p.source = RingSource{std::move(ring.reader), 48'000, 1};
  p.gain_matrix = {1, 1, 0, 0};
  p.voice_id = 1;
  rig.post(std::move(p));
  const float first[] = {0.1f, 0.2f, 0.3f};
  ring.writer.write(first);
  std::vector<float> out = rig.render(5);
  EXPECT_FLOAT_EQ(out[0], 0.1f);
  EXPECT_FLOAT_EQ(out[2], 0.2f);
  EXPECT_EQ(out[4], 0.0f);  // 0.3 waits for its successor
  EXPECT_EQ(rig.stats().underruns.load(), 3u);

  const float more[] = {0.4f, 0.5f};
  ring.writer.write(more);
  out = rig.render(2);
  EXPECT_FLOAT_EQ(out[0], 0.3f);
  EXPECT_FLOAT_EQ(out[2], 0.4f);

  ring.writer.close_writer();
  rig.render(4);
  EXPECT_EQ(rig.voice(1), nullptr);
  const std::vector<VoiceRetired> notices = rig.retired();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].ended, 1);
}

// Memory voices read their frames in place between the sound's ends; a stream of the same samples goes frame
// by frame. Both must sound alike, through a change of pitch and to the sound's end.
TEST(VoiceRendering, AMemoryVoiceSoundsAsItsSamplesStreamed) {
  for (const std::uint8_t channels : {1, 2}) {
    SCOPED_TRACE(int(channels));
    const auto sound = testing::tone(1'234, 3'000, 44'100, channels);
    MixerRig memory = unit_rig(), streamed = unit_rig();
    command::Play p = memory_play(1, sound);
    command::Play q = memory_play(1, nullptr);
    for (command::Play* play : {&p, &q}) {
      play->gain_matrix = {0.7f, 0.3f, 0.2f, 0.9f};
      play->pitch = 1.13f;
    }
    memory.post(std::move(p));
    RingEnds ring = make_sample_ring(2 * sound->samples.size());
    std::vector<float> floats;
    for (const std::int16_t x : sound->samples) floats.push_back(static_cast<float>(x) / 32'768);
    ring.writer.write(floats);
    ring.writer.close_writer();
    q.source = RingSource{std::move(ring.reader), 44'100, channels};
    streamed.post(std::move(q));
    std::vector<float> a = memory.render(700), b = streamed.render(700);
    for (MixerRig* rig : {&memory, &streamed}) rig->post(command::SetVoiceVolumePitch{1, 1, 0.61f});
    for (const float f : memory.render(5'000)) a.push_back(f);
    for (const float f : streamed.render(5'000)) b.push_back(f);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << i;
    EXPECT_EQ(memory.stats().finished.load(), 1u);
    EXPECT_EQ(streamed.stats().finished.load(), 1u);
  }
}

TEST(VoiceRendering, TheEqualiserActsFromTheBlockAfterItIsSet) {
  MixerRig rig = unit_rig();
  const auto sound = testing::tone(8'000, 48'000, 48'000);
  rig.post(memory_play(1, sound));
  MixerRig plain = unit_rig();
  plain.post(memory_play(1, sound));
  // With every band off the voice is not filtered at all: exactly the plain voice's samples.
  EXPECT_EQ(rig.render(512), plain.render(512));

  rig.post(command::SetChannelEq{.channel = 0, .eq_set = 1, .band = 2,
                                 .filter = {.frequency_hz = 500, .q = 0.707f, .kind = FilterKind::Lowpass}});
  const std::vector<float> filtered = rig.render(2'048);
  const std::vector<float> unfiltered = plain.render(2'048);
  EXPECT_LT(testing::rms(std::span(filtered).subspan(1'024), kLeft),
            0.1 * testing::rms(std::span(unfiltered).subspan(1'024), kLeft));
}

TEST(VoiceRendering, GainChangesRampOverABlock) {
  MixerRig rig = unit_rig();
  rig.post(memory_play(1, level({16'384}, 48'000, 48'000)));
  rig.render(512);
  rig.post(command::SetVoiceVolume{1, 0});
  const std::vector<float> out = rig.render(512);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_NEAR(out[2 * 256], 0.25f, 1e-5);
  EXPECT_EQ(*first_sounding(out, kRight), 0u);
  EXPECT_NEAR(out[2 * 511], 0.5f / 512, 1e-6);
}

TEST(VoiceRendering, ReverbSendFeedsTheTail) {
  MixerRig with = unit_rig();
  MixerRig without = unit_rig();
  for (MixerRig* rig : {&with, &without}) {
    command::Play p = memory_play(1, level({16'384}, 512, 48'000));
    p.reverb_send = rig == &with ? 1 : 0;
    rig->post(std::move(p));
    rig->post(command::SetReverb{.preset = 0, .wet = 1, .fade_ms = 1});
  }
  const std::vector<float> a = with.render(4'096), b = without.render(4'096);
  EXPECT_GT(testing::peak(std::span(a).subspan(2 * 1'500)), 0.0f);
  EXPECT_EQ(testing::peak(std::span(b).subspan(2 * 1'500)), 0.0f);
}

// Steady voices are rendered side by side, through the loops built for each instruction set; each must give
// the frame-by-frame path's samples bit for bit and leave every voice as that path does. The scene has a
// voice of every kind: memory and streamed, one and two inputs, steps below 1, between 1 and 2 and above 2,
// looping (round the end of the sound) and ending, a start delay, a fade-in, moving (ramping) voices, a pitch
// change, a stream that starves, the equaliser (with a flat band) on both channels and the reverb send.
TEST(VoiceRendering, VoicesSideBySideSoundAsFrameByFrame) {
  struct Played {
    std::vector<float> out;
    std::vector<std::uint32_t> retired;
    std::vector<double> phases;
    std::uint64_t underruns = 0, finished = 0;
  };
  const auto play = [](mixer::LaneLoops loops) {
    mixer::use_lane_loops(loops);
    MixerRig rig = unit_rig({{.name = "flat"}, {.name = "world", .spatial = true}});
    rig.mixer().master_gain = 0.05f;
    const float pitches[] = {0.55f, 1.0f, 1.37f, 0.9f, 2.3f, 1.12f, 0.71f, 1.9f};
    std::vector<RingWriter> writers;
    std::vector<std::vector<float>> feeds;
    for (std::uint32_t i = 0; i < 16; ++i) {
      const bool positional = i % 2 == 0;
      const std::uint8_t channels = i % 3 == 0 ? 2 : 1;
      // Voice 6 ends; 10 and 14 loop round short sounds, 14 round one of 3 frames.
      const std::uint32_t frames = i == 5 ? 3'000 : i == 9 ? 1'000 : i == 13 ? 3 : 40'000;
      const auto sound = testing::tone(200.0f + 37.0f * static_cast<float>(i), frames, 44'100, channels);
      command::Play p = memory_play(i + 1, sound, positional ? 1 : 0);
      if (i % 4 == 3) {
        RingEnds ring = make_sample_ring(1 << 16);
        const auto& tone = std::get<MemorySource>(p.source).sound;
        std::vector<float> floats;
        for (const std::int16_t x : tone->samples) floats.push_back(static_cast<float>(x) / 32'768);
        feeds.push_back(std::move(floats));
        p.source = RingSource{std::move(ring.reader), 44'100, channels};
        writers.push_back(std::move(ring.writer));
      }
      p.spatial = positional ? 1 : 0;
      p.position = {100.0f * static_cast<float>(i), 50.0f, 0};
      p.min_distance = 100;
      p.max_distance = 5'000;
      p.gain_matrix = {0.7f, 0.3f, 0.2f, 0.9f};
      p.volume = 0.3f;
      p.pitch = pitches[i % 8];
      p.looping = i == 5 ? 0 : 1;
      p.reverb_send = i % 5 == 0 ? 1 : 0;
      if (i == 6) p.start_delay_ms = 7;
      if (i == 8) p.fade_in_ms = 20;
      rig.post(std::move(p));
    }
    rig.post(command::SetReverb{.preset = 3, .wet = 0.4f, .fade_ms = 1});
    const FilterBand bands[] = {{4, 200, 0.8f, FilterKind::Lowshelf},
                                {0, 1'000, 1.2f, FilterKind::Bell},
                                {2, 3'500, 2.0f, FilterKind::Bell},
                                {0, 80, 0.7f, FilterKind::Highpass}};
    for (std::uint8_t b = 0; b < 4; ++b) {
      rig.post(command::SetChannelEq{.channel = static_cast<std::uint8_t>(b % 2),
                                     .eq_set = static_cast<std::uint8_t>(b / 2),
                                     .band = static_cast<std::uint8_t>(b % 3),
                                     .filter = bands[b]});
    }
    Played played;
    std::vector<std::size_t> fed(writers.size());
    const std::size_t calls[] = {512, 700, 37, 512, 1'000, 512, 300, 512, 512, 2'000, 512, 1};
    for (std::size_t call = 0; call < std::size(calls); ++call) {
      for (std::size_t w = 0; w < writers.size(); ++w) {
        // The last stream is fed less than it plays, and starves.
        const std::size_t chunk = w + 1 == writers.size() ? 600 : 8'000;
        const std::size_t n = std::min(chunk, feeds[w].size() - fed[w]);
        fed[w] += writers[w].write(std::span(feeds[w]).subspan(fed[w], n));
      }
      for (std::uint32_t id = 1; id <= 16; id += 2) {
        rig.post(command::SetVoicePosition{id, {30.0f * static_cast<float>(call), 20.0f * static_cast<float>(id), 5}});
      }
      if (call == 4) rig.post(command::SetVoiceVolumePitch{2, 0.2f, 1.61f});
      for (const float f : rig.render(calls[call])) played.out.push_back(f);
      for (const VoiceRetired& r : rig.retired()) played.retired.push_back(r.voice_id);
    }
    for (const Voice& v : rig.mixer().voices) played.phases.push_back(v.phase);
    played.underruns = rig.stats().underruns.load();
    played.finished = rig.stats().finished.load();
    return played;
  };
  const Played reference = play(mixer::LaneLoops::FrameByFrame);
  EXPECT_GT(reference.underruns, 0u);
  EXPECT_EQ(reference.finished, 1u);
  for (const mixer::LaneLoops loops : {mixer::LaneLoops::Plain, mixer::LaneLoops::Avx2}) {
    if (!mixer::runs_here(loops)) continue;
    SCOPED_TRACE(static_cast<int>(loops));
    const Played lanes = play(loops);
    ASSERT_EQ(lanes.out.size(), reference.out.size());
    for (std::size_t i = 0; i < lanes.out.size(); ++i) ASSERT_EQ(lanes.out[i], reference.out[i]) << "sample " << i;
    EXPECT_EQ(lanes.retired, reference.retired);
    EXPECT_EQ(lanes.phases, reference.phases);
    EXPECT_EQ(lanes.underruns, reference.underruns);
  }
  mixer::use_lane_loops(mixer::runs_here(mixer::LaneLoops::Avx2) ? mixer::LaneLoops::Avx2 : mixer::LaneLoops::Plain);
}

}  // namespace
}  // namespace audio
