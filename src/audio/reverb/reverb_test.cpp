/*
 * Drives the reverb through its public calls and checks delay-line state, preset lookup and the
 * sound that comes out. The shape tests read lengths and capacities straight from the tanks, while
 * the sound tests send one impulse through impulse_response and find the first non-zero frame with
 * first_sound. Reverb and ReverbWet keep their state between process calls, so a tail or fade
 * begun in one call goes on in the next. Since process adds to its output, buffers start from
 * known contents and can be compared exactly.
 */
#include "audio/reverb/reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace audio {
namespace {

using reverb::kAllpassBase;
using reverb::kCombBase;
using reverb::kStereoSpread;

TEST(Reverb, AtTheBaseRateLinesAreTwiceTheBaseAndPresetZeroUsesTheBaseLengths) {
  const Reverb r = reverb::new_reverb(44'100);
  EXPECT_EQ(r.preset, 0);
  for (std::size_t t = 0; t < 2; ++t) {
    const std::uint32_t spread = t == 0 ? 0 : kStereoSpread;
    for (std::size_t k = 0; k < kCombCount; ++k) {
      SCOPED_TRACE(::testing::Message() << "tank " << t << " comb " << k);
      // The doubling leaves space for the largest room scale in the preset table, 2.0. Comb 0 gets
      // 2 * 1116 + 2 = 2234 slots on the left and 2 * 1139 + 2 = 2280 on the right.
      EXPECT_EQ(r.tanks[t].combs[k].line.size(), 2 * (kCombBase[k] + spread) + 2);
      EXPECT_EQ(r.tanks[t].combs[k].length, kCombBase[k] + spread);
    }
    for (std::size_t j = 0; j < kAllpassCount; ++j) {
      SCOPED_TRACE(::testing::Message() << "tank " << t << " allpass " << j);
      EXPECT_EQ(r.tanks[t].allpasses[j].line.size(), 2 * (kAllpassBase[j] + spread) + 2);
      EXPECT_EQ(r.tanks[t].allpasses[j].length, kAllpassBase[j] + spread);
    }
  }
}

TEST(Reverb, LengthsScaleWithTheRateAndRoomWithinTheirCapacity) {
  {
    Reverb r = reverb::new_reverb(48'000);
    reverb::set_preset(r, 9);  // arena, room 2.0
    // 1116 * 48,000 / 44,100 * 2.0 is about 2429.4, which gives a length of 2429; the capacity
    // rounds the same product up to 2430 and adds 2.
    EXPECT_EQ(r.tanks[0].combs[0].length, 2429u);
    EXPECT_EQ(r.tanks[0].combs[0].line.size(), 2432u);
    EXPECT_EQ(r.preset, 9);
  }
  {
    // The capacity factor stops at 2.2: the large rooms are held to the capacity.
    Reverb r = reverb::new_reverb(192'000);
    EXPECT_EQ(r.tanks[0].combs[0].line.size(), static_cast<std::size_t>(std::ceil(2 * 1116 * 2.2f)) + 2);
    EXPECT_LT(r.tanks[0].combs[0].length, r.tanks[0].combs[0].line.size()) << "room 1.0 still fits";
    reverb::set_preset(r, 10);  // hangar, room 2.0
    // Unlimited, the left comb 0 would need about 9,717 slots (1116 * 4.35 * 2.0), but its line
    // has 4,913.
    for (const ReverbTank& tank : r.tanks) {
      for (const CombFilter& comb : tank.combs) EXPECT_EQ(comb.length, comb.line.size());
    }
  }
}

TEST(Reverb, APresetIndexAboveTheTableIsTheLastPreset) {
  Reverb r = reverb::new_reverb(44'100);
  reverb::set_preset(r, 200);
  EXPECT_EQ(r.preset, 25);
  Reverb psychotic = reverb::new_reverb(44'100);
  reverb::set_preset(psychotic, 25);
  for (std::size_t k = 0; k < kCombCount; ++k) {
    EXPECT_EQ(r.tanks[1].combs[k].length, psychotic.tanks[1].combs[k].length);
    EXPECT_EQ(r.tanks[1].combs[k].feedback, psychotic.tanks[1].combs[k].feedback);
  }
}

TEST(Reverb, FindPresetMatchesWholeNamesInAnyCase) {
  struct Case {
    std::string_view name;
    std::optional<std::uint8_t> index;
  };
  const Case cases[] = {{"hangar", 10},          {"HaNgAr", 10},         {"HANGAR", 10},   {"hang", std::nullopt},
                        {"hangars", std::nullopt}, {"generic", 0},        {"psychotic", 25}, {"", std::nullopt},
                        {" hangar", std::nullopt}, {"CarpetedHallway", 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reverb::find_preset(c.name), c.index);
  }
}

// Runs the reverb over `frames` frames in blocks of 512, an impulse in the first send sample; returns the
// interleaved output.
std::vector<float> impulse_response(Reverb& r, ReverbWet& wet, bool enabled, std::size_t frames) {
  std::vector<float> out(2 * frames, 0.0f);
  std::vector<float> send(512, 0.0f);
  for (std::size_t start = 0; start < frames; start += 512) {
    // Cleared again after the first block, or every block would start a new impulse.
    send[0] = start == 0 ? 1.0f : 0.0f;
    const std::size_t n = std::min<std::size_t>(512, frames - start);
    reverb::process(r, wet, enabled, std::span(send).first(n), std::span(out).subspan(2 * start, 2 * n));
  }
  return out;
}

std::size_t first_sound(const std::vector<float>& out, std::size_t channel) {
  // Silence is reported as out.size(), which no real frame index can equal because there are only
  // half as many frames as samples.
  for (std::size_t i = 0; 2 * i + channel < out.size(); ++i) {
    if (out[2 * i + channel] != 0.0f) return i;
  }
  return out.size();
}

TEST(Reverb, AnImpulseLeavesEachTankAfterItsShortestComb) {
  Reverb r = reverb::new_reverb(44'100);
  // Current equals target, so the level stands at full from the first sample and no fade shifts
  // the first sound.
  ReverbWet wet{1, 1, 0};
  const std::vector<float> out = impulse_response(r, wet, true, 2'048);
  EXPECT_EQ(first_sound(out, 0), 1'116u);
  EXPECT_EQ(first_sound(out, 1), 1'116u + kStereoSpread);
}

TEST(Reverb, WhileDisabledTheTanksRunMuted) {
  Reverb heard = reverb::new_reverb(44'100);
  Reverb muted = reverb::new_reverb(44'100);
  ReverbWet wet_heard{1, 1, 0}, wet_muted{1, 1, 0};
  const std::vector<float> loud = impulse_response(heard, wet_heard, true, 1'536);
  const std::vector<float> quiet = impulse_response(muted, wet_muted, false, 1'536);
  EXPECT_EQ(first_sound(quiet, 0), quiet.size()) << "nothing is heard";
  // The muted tanks kept running: switched on, they go on with the same tail.
  std::vector<float> send(512, 0.0f), a(1'024, 0.0f), b(1'024, 0.0f);
  reverb::process(heard, wet_heard, true, send, a);
  reverb::process(muted, wet_muted, true, send, b);
  // Exact equality holds only if both pairs of tanks went through the same 1,536 frames; the next
  // check rules out a match of two silent blocks.
  EXPECT_EQ(a, b);
  EXPECT_NE(first_sound(a, 0), a.size());
  EXPECT_NE(first_sound(loud, 0), loud.size());
}

TEST(Reverb, WithoutWetLevelTheTanksWaitUnchanged) {
  Reverb r = reverb::new_reverb(44'100);
  ReverbWet wet;  // current and target 0
  std::vector<float> send(512, 1.0f), block(1'024, 0.25f);
  reverb::process(r, wet, true, send, block);
  // A network that stepped once per frame would now stand at 512 in this comb and at 16 in the
  // 248-slot allpass (512 - 2 * 248), so zero in both shows that nothing ran.
  EXPECT_EQ(r.tanks[0].combs[0].position, 0u);
  EXPECT_EQ(r.tanks[1].allpasses[3].position, 0u);
  EXPECT_EQ(block, std::vector<float>(1'024, 0.25f));
}

TEST(Reverb, APresetChangeCutsTheTail) {
  Reverb r = reverb::new_reverb(44'100);
  ReverbWet wet{1, 1, 0};
  // 600 frames is short of the shortest comb (1,116), so the impulse is still inside the lines
  // when the preset changes.
  impulse_response(r, wet, true, 600);
  reverb::set_preset(r, 3);
  std::vector<float> send(512, 0.0f), block(1'024, 0.0f);
  // The block is not cleared between calls, so it gathers the output of all 4,096 frames, about
  // five trips round the longest comb at room scale 0.5.
  for (int i = 0; i < 8; ++i) reverb::process(r, wet, true, send, block);
  EXPECT_EQ(block, std::vector<float>(1'024, 0.0f));
}

// The frames until the wet level reaches its target, at 48 kHz.
std::size_t fade_frames(Reverb& r, ReverbWet& wet) {
  std::vector<float> send(512, 0.0f), block(1'024, 0.0f);
  std::size_t frames = 0;
  // The exact comparison needs the fade to land on its target; the frame limit ends the loop if it
  // does not.
  while (wet.current != wet.target && frames < 100'000) {
    // One frame per call, so the count is exact to the frame and not rounded up to a block.
    reverb::process(r, wet, true, std::span(send).first(1), std::span(block).first(2));
    ++frames;
  }
  return frames;
}

TEST(Reverb, AWetFadeTakesItsTimeEitherWay) {
  Reverb r = reverb::new_reverb(48'000);
  ReverbWet wet;
  reverb::start_wet_fade(wet, 1.0f, 500, 48'000);
  EXPECT_NEAR(static_cast<double>(fade_frames(r, wet)), 24'000, 2);
  // Starts from the 1.0 the first fade reached, which makes this the falling direction.
  reverb::start_wet_fade(wet, 0.0f, 500, 48'000);
  EXPECT_NEAR(static_cast<double>(fade_frames(r, wet)), 24'000, 2);
  // A fade time of 0 is one millisecond.
  reverb::start_wet_fade(wet, 0.5f, 0, 48'000);
  EXPECT_NEAR(static_cast<double>(fade_frames(r, wet)), 48, 1);
}

}  // namespace
}  // namespace audio
