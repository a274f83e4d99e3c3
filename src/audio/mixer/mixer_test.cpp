/*
 * Drives the mixer from its two ends, commands going in and samples, voice state, statistics and
 * retire notices coming out. Each test builds its own MixerRig, posts commands and then renders. A
 * posted command has no effect until a render drains the queue, so even a test that reads only
 * state renders a frame first. Commands posted between two renders are applied in their posting
 * order, on which several tests rely. Rendered output is interleaved stereo, so frame n begins at
 * sample 2n, and most durations are picked as frame counts at 48 frames to the millisecond.
 */
#include "audio/mixer/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/bank/testing/bank_builder.h"
#include "audio/mixer/testing/mixer_rig.h"
#include "audio/mixer/testing/signal.h"

namespace audio {
namespace {

using testing::level;
using testing::memory_play;
using testing::MixerRig;

// NaN fails every ordered comparison, so a range check written without it in mind can let it
// through. The tests pin down which end of a range it lands on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// 0.5 at full scale; with the master volume at 1 (gain 0.75) a direct voice writes 0.375.
std::shared_ptr<const DecodedSound> half_level(std::uint32_t frames = 48'000) { return level({16'384}, frames, 48'000); }

// One sample is not a whole stereo frame, so nothing is mixed into it. Three samples hold one
// frame and a leftover that must read 0.
TEST(Mixer, ShortAndOddBuffersLeaveTheirTailSilent) {
  struct Case {
    std::size_t samples;
    std::vector<float> expected;
  };
  const Case cases[] = {{1, {0}}, {2, {0.375f, 0.375f}}, {3, {0.375f, 0.375f, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    MixerRig rig;
    rig.post(command::SetMasterVolume{1});
    rig.post(memory_play(1, half_level()));
    // Filled with 9 so that a tail the mixer failed to write would show up instead of passing as
    // silence.
    std::vector<float> out(c.samples, 9.0f);
    mixer::mix(rig.mixer(), out);
    EXPECT_EQ(out, c.expected);
  }
}

// The ducking level moves once per block, so a slave voice's gain bends at every block boundary: a call of
// 3,000 samples is three blocks of 512, 512 and 476 frames.
TEST(Mixer, LongCallsAreCutIntoBlocksOf1024Samples) {
  MixerRig rig(48'000, {{.name = "music"}, {.name = "speech"}});
  rig.post(command::SetMasterVolume{1});
  rig.post(command::SetSlaveFadeTime{32});  // a third of the way per 512-frame block
  // The master's samples are all zero: its role alone drives the ducking, and whatever is heard
  // comes from the slave.
  command::Play master = memory_play(1, level({0}, 48'000, 48'000), 1);
  master.role = VoiceRole::Master;
  rig.post(std::move(master));
  command::Play slave = memory_play(2, half_level());
  slave.role = VoiceRole::Slave;
  rig.post(std::move(slave));
  const std::vector<float> out = rig.render(1'500);

  const float x = 0.375f;
  // The ducking level after the third block. Two full blocks give 2/3, and 476 frames last about
  // 9.917 ms, which adds 0.310 of the 32 ms fade. The level ends near 0.977, leaving the slave
  // about 0.023 of its gain.
  const float duck3 = 2.0f / 3.0f + (476.0f * 1000.0f / 48'000.0f) / 32.0f;
  struct Sample {
    std::size_t frame;
    float expected;
  };
  // Within a block the gain runs in a straight line from the previous block's target to its own,
  // and the first frame still has the old value. Hence frame 512 remains at 2/3, frame 1,023 is
  // 511/512 of the way to 1/3, and frame 1,024 starts the third block at exactly 1/3.
  const Sample samples[] = {
      {0, x * 2 / 3},  // the first block starts at its target
      {511, x * 2 / 3},
      {512, x * 2 / 3},
      {1'023, x * (2.0f / 3 - 511.0f / 512 / 3)},
      {1'024, x / 3},
      {1'499, x * (1.0f / 3 - 475.0f / 476 * (1.0f / 3 - (1 - duck3)))},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.frame);
    EXPECT_NEAR(out[2 * s.frame], s.expected, 1e-5);
  }
}

// A producer that has claimed a slot and stops before writing it: the device thread goes on mixing, and the
// command, once written, is applied by the next call.
TEST(Mixer, AProducerPausedMidWriteNeverStallsABlock) {
  MixerRig rig;
  // Converts itself to a command while try_emplace constructs the slot's value. That is after the
  // push position has moved but before the slot's sequence is stored, so the slot is claimed yet
  // not ready.
  struct Paused {
    std::atomic<int>* stage;
    AudioCommand command;
    operator AudioCommand() {  // runs inside the queue's slot, after the claim
      stage->store(1);
      stage->notify_all();
      while (stage->load() != 2) stage->wait(1);
      return std::move(command);
    }
  };
  // 0 until the slot is claimed, 1 while the producer is held inside it, 2 once it may finish.
  std::atomic<int> stage{0};
  std::jthread producer([&] {
    EXPECT_TRUE(rig.commands().try_emplace(Paused{&stage, command::SetMasterVolume{1}}));
  });
  // Without this wait the play could take the first slot, and the test would no longer have a
  // ready command stuck behind an unfinished one.
  stage.wait(0);
  rig.post(memory_play(1, half_level()));  // behind the paused slot

  // try_pop stops at the unfinished slot and reports an empty queue, although the play behind it
  // is complete. Neither command is applied and the block is silent.
  std::vector<float> out = rig.render(512);
  EXPECT_EQ(testing::peak(out), 0.0f);
  EXPECT_EQ(rig.stats().started.load(), 0u);

  stage.store(2);
  stage.notify_all();
  // Joining guarantees that the slot has been published before the next drain. The volume then
  // comes out ahead of the play, so the first sample is already 0.5 * 0.75 = 0.375.
  producer.join();
  out = rig.render(512);
  EXPECT_EQ(rig.stats().started.load(), 1u);
  EXPECT_FLOAT_EQ(out[0], 0.375f);
}

TEST(Mixer, AChannelWithoutRoomRefusesAndHandsEverySourceBack) {
  MixerRig rig(48'000, {{.name = "muted", .max_voices = 0}});
  const auto sound = half_level();
  for (std::uint32_t id = 1; id <= 3; ++id) rig.post(memory_play(id, sound));
  rig.render(16);
  EXPECT_EQ(rig.stats().refused.load(), 3u);
  EXPECT_EQ(rig.stats().started.load(), 0u);
  std::vector<VoiceRetired> notices = rig.retired();
  ASSERT_EQ(notices.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(notices[i].voice_id, i + 1);
    EXPECT_EQ(notices[i].ended, 0);
  }
  // The notices hold the last other references to the sound. With them gone a count of 1 shows
  // that neither the mixer nor a queue has kept one.
  notices.clear();
  EXPECT_EQ(sound.use_count(), 1);
}

// A channel that is not spatial falls under the class limit of 8 voices, so the ninth play must
// either take a place or be refused.
TEST(Mixer, ADirectVoiceStealsTheQuietestOldestOnlyWhenLouder) {
  struct Case {
    float volume;
    std::optional<std::uint32_t> victim;  // none: refused
  };
  // The eight playing voices, ids 1 to 8: the quietest are ids 3 and 6 (0.2), 3 the older.
  const float playing[8] = {0.9f, 0.5f, 0.2f, 0.7f, 0.8f, 0.2f, 0.6f, 0.4f};
  // The newcomer must be strictly louder than the quietest voice: 0.3 beats 0.2 and takes id 3,
  // while an equal 0.2 is refused.
  const Case cases[] = {{0.3f, 3}, {1.0f, 3}, {0.2f, std::nullopt}, {0.1f, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    MixerRig rig(48'000, {{.name = "ui"}});
    const auto sound = half_level();
    for (std::uint32_t id = 1; id <= 8; ++id) {
      command::Play p = memory_play(id, sound);
      p.volume = playing[id - 1];
      rig.post(std::move(p));
    }
    command::Play p = memory_play(9, sound);
    p.volume = c.volume;
    rig.post(std::move(p));
    rig.render(1);
    const std::vector<VoiceRetired> notices = rig.retired();
    // One notice in either outcome: the victim's when a voice is replaced, the newcomer's own when
    // it is refused.
    ASSERT_EQ(notices.size(), 1u);
    if (c.victim) {
      EXPECT_EQ(notices[0].voice_id, *c.victim);
      EXPECT_NE(rig.voice(9), nullptr);
      EXPECT_EQ(rig.stats().replaced.load(), 1u);
    } else {
      EXPECT_EQ(notices[0].voice_id, 9u);
      EXPECT_EQ(rig.stats().refused.load(), 1u);
    }
  }
}

// A stopping voice no longer counts against its channel's limit but may still be stolen.
TEST(Mixer, AStoppedVoiceFreesItsChannelPlaceAtOnce) {
  MixerRig rig(48'000, {{.name = "one", .max_voices = 1}});
  rig.post(memory_play(1, half_level()));
  rig.render(1);
  // The stop must precede the play in the queue. Both are applied in one drain, so voice 1 is
  // still in the pool, fading, when voice 2 asks for the channel's single place.
  rig.post(command::Stop{1});
  rig.post(memory_play(2, half_level()));
  rig.render(1);
  EXPECT_EQ(rig.stats().started.load(), 2u);
  ASSERT_NE(rig.voice(1), nullptr);
  EXPECT_TRUE(rig.voice(1)->stopping);
}

TEST(Mixer, AnEntitysNewVoiceOnARestrictedChannelFadesItsOldOneOver5ms) {
  MixerRig rig(48'000, {{.name = "voice", .restricted = true}});
  command::Play first = memory_play(1, half_level());
  first.entity = 7;
  rig.post(std::move(first));
  rig.render(10);
  command::Play second = memory_play(2, half_level());
  second.entity = 7;
  rig.post(std::move(second));
  // 5 ms is 240 frames. After 235 the old voice is still fading, and the 10 frames rendered next
  // carry it past the end.
  rig.render(235);
  ASSERT_NE(rig.voice(1), nullptr);
  EXPECT_TRUE(rig.voice(1)->stopping);
  rig.render(10);
  EXPECT_EQ(rig.voice(1), nullptr);
  const std::vector<VoiceRetired> notices = rig.retired();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].ended, 0);
  EXPECT_NE(rig.voice(2), nullptr);
}

// Gives all channels the same volume, so the single published level can be compared with one
// number.
command::SetChannelVolumes volumes_at(std::uint8_t level, float volume, std::uint32_t fade_ms) {
  command::SetChannelVolumes c{.level = level, .fade_ms = fade_ms};
  c.volumes.fill(volume);
  return c;
}

TEST(Mixer, TheHighestActiveLevelRulesAndClearingItFadesToTheOneBelow) {
  MixerRig rig;
  // The higher level is posted first, so that a rule of "the latest one wins" would give 0.5 and
  // fail.
  rig.post(volumes_at(3, 0.2f, 1));
  rig.post(volumes_at(2, 0.5f, 1));
  rig.render(512);
  EXPECT_EQ(rig.stats().level_index.load(), 3u);
  EXPECT_FLOAT_EQ(mixer::channel_volume(rig.stats()), 0.2f);

  // The fade sets out from the volume in force, 0.2, and not from level 2's own 0.5. After 10 of
  // 100 ms it has covered a tenth of the 0.3 between them, giving 0.23.
  rig.post(command::ClearChannelVolumes{.level = 3, .fade_ms = 100});
  rig.render(480);  // 10 ms
  EXPECT_EQ(rig.stats().level_index.load(), 2u);
  EXPECT_NEAR(mixer::channel_volume(rig.stats()), 0.2f + 0.3f * 0.1f, 1e-5);
  rig.render(4'800);
  EXPECT_FLOAT_EQ(mixer::channel_volume(rig.stats()), 0.5f);

  rig.post(command::ClearChannelVolumes{.level = 2, .fade_ms = 1});
  rig.post(command::SetChannelVolumes{.level = 4});  // not a priority level: only the index is told again
  rig.render(48);
  EXPECT_EQ(rig.stats().level_index.load(), 0u);
  EXPECT_FLOAT_EQ(mixer::channel_volume(rig.stats()), 1.0f);
}

TEST(Mixer, FadingChannelsInStartsFromSilenceAndSamplesTheFirstBlock) {
  MixerRig rig;
  rig.post(command::FadeChannelsIn{1'000});
  // 480 frames fit in one block and last 10 ms, a hundredth of the fade. The sampled level keeps
  // this 0.01 even after the published level has reached 1.
  rig.render(480);
  EXPECT_NEAR(mixer::sampled_channel_volume(rig.stats()), 0.01f, 1e-6);
  rig.render(48'000);
  EXPECT_FLOAT_EQ(mixer::channel_volume(rig.stats()), 1.0f);
  EXPECT_NEAR(mixer::sampled_channel_volume(rig.stats()), 0.01f, 1e-6);
}

TEST(Mixer, MasterVolumeIsHeldToARangeAndScaled) {
  struct Case {
    float volume;
    float gain;
  };
  // The volume is held to 0..1 before it is scaled by 0.75, so 2 gives the same gain as 1. These
  // results are exact in binary, which lets the test compare with EXPECT_EQ.
  const Case cases[] = {{2.0f, 0.75f}, {1.0f, 0.75f}, {0.5f, 0.375f}, {-1.0f, 0}, {kNaN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    MixerRig rig;
    rig.post(command::SetMasterVolume{c.volume});
    rig.render(1);
    EXPECT_EQ(rig.mixer().master_gain, c.gain);
  }
}

TEST(Mixer, FadeToAppliesAtOnceWithoutATimeAndOverItsTimeOtherwise) {
  MixerRig rig;
  rig.post(command::FadeTo{0.25f, 0});
  rig.render(1);
  EXPECT_EQ(rig.mixer().overall_fade.current, 0.25f);
  rig.post(command::FadeTo{0.75f, 100});
  rig.render(2'400);  // 50 ms
  EXPECT_NEAR(rig.mixer().overall_fade.current, 0.5f, 1e-3);
  // Brings the total to 4,848 frames, 101 ms. The exact comparison requires the fade to land on
  // its target, not merely near it.
  rig.render(2'448);
  EXPECT_EQ(rig.mixer().overall_fade.current, 0.75f);
  rig.post(command::FadeTo{kNaN, 0});
  rig.render(1);
  EXPECT_EQ(rig.mixer().overall_fade.current, 0.0f);
}

TEST(Mixer, StopAllFreesEveryVoiceAtOnceAndReturnsToTheBaseLevel) {
  MixerRig rig;
  const auto sound = half_level();
  for (std::uint32_t id = 1; id <= 5; ++id) rig.post(memory_play(id, sound));
  rig.post(volumes_at(3, 0.1f, 1));
  rig.post(command::SetChannelEq{.channel = 0, .filter = {.kind = FilterKind::Lowpass}});
  rig.post(command::SetReverb{.preset = 3, .wet = 1, .fade_ms = 10});
  // 512 frames outlast the 10 ms reverb fade, which takes 480, so the wet level is fully up before
  // StopAll has to drop it.
  rig.render(512);
  rig.post(command::StopAll{});
  rig.render(48);  // 1 ms
  for (const Voice& v : rig.mixer().voices) EXPECT_TRUE(v.is_free());
  const std::vector<VoiceRetired> notices = rig.retired();
  ASSERT_EQ(notices.size(), 5u);
  for (const VoiceRetired& n : notices) EXPECT_EQ(n.ended, 0);
  EXPECT_EQ(rig.stats().active.load(), 0u);
  EXPECT_EQ(rig.stats().level_index.load(), 0u);
  EXPECT_FLOAT_EQ(mixer::channel_volume(rig.stats()), 1.0f);
  EXPECT_EQ(rig.mixer().wet.current, 0.0f);
  EXPECT_EQ(rig.mixer().eq[0][0].enabled, 0u);
}

TEST(Mixer, ANewReverbPresetCutsTheTailButTheSameOneKeepsIt) {
  MixerRig rig;
  rig.post(command::SetReverb{.preset = 30, .wet = 0.5f, .fade_ms = 500});
  rig.render(1);
  EXPECT_EQ(rig.mixer().reverb.preset, 25);
  EXPECT_EQ(rig.mixer().wet.target, 0.5f);
  // The wet level steps per output frame, 500 ms being 24,000 of them, unlike the channel volume
  // ramps, whose step is per millisecond.
  EXPECT_FLOAT_EQ(rig.mixer().wet.step, 0.5f / 24'000);
  rig.post(command::SetReverb{.preset = 1, .wet = kNaN, .fade_ms = 0});
  rig.render(1);
  EXPECT_EQ(rig.mixer().reverb.preset, 1);
  EXPECT_EQ(rig.mixer().wet.target, 0.0f);
}

// What a damaged alias can bring: none of it holds a voice for ever or writes a loud sample.
TEST(Mixer, ValuesThatAreNotNumbersGiveTheQuietEndOfTheirRange) {
  MixerRig rig(48'000, {{.name = "world", .spatial = true}});
  rig.post(command::SetMasterVolume{1});
  const auto sound = half_level();

  command::Play slow = memory_play(1, sound);
  slow.pitch = kNaN;
  slow.start_fraction = kNaN;
  rig.post(std::move(slow));
  command::Play fast = memory_play(2, sound);
  fast.pitch = kInf;
  rig.post(std::move(fast));
  command::Play quiet = memory_play(3, sound);
  quiet.volume = kNaN;
  rig.post(std::move(quiet));
  command::Play nowhere = memory_play(4, sound);
  nowhere.spatial = 1;
  nowhere.position = {kNaN, 0, 0};
  nowhere.max_distance = 1'000;
  rig.post(std::move(nowhere));
  rig.render(1);

  // The lowest pitch is a float widened to double, so the expected value must take the same route:
  // the double 0.01 is a different number.
  EXPECT_DOUBLE_EQ(rig.voice(1)->step, double{0.01f});
  EXPECT_EQ(rig.voice(1)->read_position, 2u);  // from the start: its first two frames are fetched
  EXPECT_EQ(rig.voice(2)->step, kMaxStep);
  EXPECT_EQ(rig.voice(3)->volume, 0.0f);
  rig.post(command::Stop{2});
  // An infinite volume goes to 0, the quiet end, whereas the infinite pitch above went to the
  // fastest step.
  rig.post(command::SetVoiceVolume{1, kInf});
  rig.post(command::SetVoiceVolumePitch{3, -1, kNaN});
  // Gains may still be gliding down during the first 512-frame block, so the silence check below
  // skips its 1,024 samples.
  const std::vector<float> out = rig.render(4'800);
  EXPECT_EQ(rig.voice(1)->volume, 0.0f);
  EXPECT_DOUBLE_EQ(rig.voice(3)->step, double{0.01f});
  // Voice 1 is silent now and 4 has no distance: nothing sounds.
  EXPECT_EQ(testing::peak(std::span(out).subspan(2 * 512)), 0.0f);
}

TEST(Mixer, CommandsForVoicesThatDoNotPlayChangeNothing) {
  MixerRig rig(48'000, {{.name = "world", .spatial = true}, {.name = "ui"}});
  command::Play direct = memory_play(1, half_level(), 1);
  rig.post(std::move(direct));
  rig.post(command::SetVoicePosition{1, {5, 5, 5}});  // a direct voice has no position
  rig.post(command::SetVoiceVolume{99, 0.1f});
  rig.post(command::Stop{99});
  // Each of these three filters has one index just past its range: channel 64, set 2 and band 3. A
  // missing check could switch on a neighbouring band, which is why all channels are searched
  // afterwards.
  rig.post(command::SetChannelEq{.channel = 64, .filter = {.kind = FilterKind::Bell}});
  rig.post(command::SetChannelEq{.channel = 1, .eq_set = 2, .filter = {.kind = FilterKind::Bell}});
  rig.post(command::SetChannelEq{.channel = 1, .band = 3, .filter = {.kind = FilterKind::Bell}});
  rig.render(1);
  EXPECT_EQ(rig.voice(1)->position, (std::array<float, 3>{}));
  EXPECT_EQ(rig.voice(1)->volume, 1.0f);
  EXPECT_FALSE(rig.voice(1)->stopping);
  for (const ChannelEq& eq : rig.mixer().eq) {
    for (const EqBand& band : eq) EXPECT_EQ(band.enabled, 0u);
  }
}

TEST(Mixer, ThePeakIsTakenAndReset) {
  MixerRig rig;
  rig.post(command::SetMasterVolume{1});
  // The sound lasts 10 of the 64 frames rendered, so the peak must survive the silence that
  // follows it until it is taken.
  rig.post(memory_play(1, half_level(10)));
  rig.render(64);
  EXPECT_FLOAT_EQ(mixer::take_peak(rig.stats()), 0.375f);
  EXPECT_EQ(mixer::take_peak(rig.stats()), 0.0f);
}

}  // namespace
}  // namespace audio
