/*
 * Drives update and submit_command on states whose engine mixes without a device, and reads the
 * outcome from the engine's counters, its posted commands and the state's own fields. Tests that
 * need an engine at once start from ready_state, while those about queueing hold the loader behind
 * a GatedLoad so that commands pile up. After gate.open a test calls wait_delivered, which leaves
 * the message in the channel, so that the next update or submit_command is the call that takes it
 * over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sound/sound.h"
#include "client/sound/testing/sound_rig.h"
#include "logging/capture.h"

namespace sound {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::array<float, 3> kOrigin{};

// Both counters need a slot that already holds Ready; std::get throws for any other.
std::uint64_t started(SoundState& state) { return std::get<Ready>(state.slot).engine.stats->started.load(); }
std::uint64_t finished(SoundState& state) { return std::get<Ready>(state.slot).engine.stats->finished.load(); }

// "snd <n> 0 0 0 tone": a play whose entity tells the commands apart in what the engine posts.
std::string numbered(int n) { return "snd " + std::to_string(n) + " 0 0 0 tone"; }
// Keeps the posting order and skips commands other than Play, so the entity numbers show the order
// in which the texts ran.
std::vector<std::int32_t> played_entities(const std::vector<audio::AudioCommand>& posts) {
  std::vector<std::int32_t> entities;
  for (const auto& post : posts) {
    if (const auto* play = std::get_if<audio::command::Play>(&post)) entities.push_back(play->entity);
  }
  return entities;
}

TEST(SoundUpdate, TheEngineStepIsHeldBetweenNothingAndAQuarterSecond) {
  // A tone of 0.3 s: a second's frame mixes only 0.25 s of it, so it is still playing after the first.
  SoundState held = testing::ready_state(testing::bank_of({{.name = "tone", .frames = 14'400}}));
  play_alias(held, "tone", {});
  update(held, kOrigin, 0, 1.0f);
  EXPECT_EQ(started(held), 1u);
  EXPECT_EQ(finished(held), 0u);
  // The first step mixed 12,000 of the 14,400 frames, so this one has only 2,400 left to play and
  // finishes the tone.
  update(held, kOrigin, 0, 1.0f);
  EXPECT_EQ(finished(held), 1u);

  // A negative frame mixes nothing: the play is not even taken off the queue.
  for (const float frame : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SoundState state = testing::ready_state(testing::bank_of({{.name = "tone"}}));
    play_alias(state, "tone", {});
    update(state, {1, 2, 3}, 0.5f, frame);
    EXPECT_EQ(started(state), 0u) << frame;
    // update sets the listener before it works out the step, so the listener moves even in a frame
    // that mixes nothing.
    EXPECT_EQ(std::get<Ready>(state.slot).engine.listener_position, (std::array<float, 3>{1, 2, 3}));
  }
}

TEST(SoundUpdate, TheFadeIsSampledOnceAtTheFirstFrameReaching300Ms) {
  struct Case {
    std::uint32_t fade_ms;
    float below;  // the sample lies under this
    float at_least;
  };
  // 250 ms is over by the sample, which finds the channels at their target; 5000 ms has barely begun.
  for (const Case c : {Case{250, 1.01f, 0.99f}, Case{5'000, 0.1f, 0.01f}}) {
    SCOPED_TRACE(c.fade_ms);
    SoundState state = testing::ready_state(testing::bank_of({}));
    state.pending_fade = c.fade_ms;
    update(state, kOrigin, 0, 0.1f);
    update(state, kOrigin, 0, 0.1f);
    EXPECT_EQ(state.fade_phase, FadePhase::Fading);
    // The elapsed time goes 100, 200, 300 ms, and reaching 300 exactly is enough to sample.
    update(state, kOrigin, 0, 0.1f);
    ASSERT_EQ(state.fade_phase, FadePhase::Sampled);
    // For the 5000 ms fade a straight ramp stands at 300 / 5000 = 0.06 here, inside the bounds
    // 0.01 and 0.1.
    EXPECT_LT(state.fade_sample, c.below);
    EXPECT_GE(state.fade_sample, c.at_least);
    const float sample = state.fade_sample;
    update(state, kOrigin, 0, 0.2f);
    EXPECT_EQ(state.fade_sample, sample);
    // Time is still counted after the sample, 300 + 200 ms, while the sample itself stays as it
    // was.
    EXPECT_FLOAT_EQ(state.fade_elapsed, 500.0f);
  }
}

TEST(SoundUpdate, TextsQueuedWhileLoadingRunInOrderBeforeLaterOnes) {
  testing::GatedLoad gate(testing::bank_of({{.name = "tone"}}));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  update(state, {1, 2, 3}, 0.5f, 0.1f);
  // The listener is stored before update looks for an engine, so it is kept even while loading.
  EXPECT_EQ(state.listener_origin, (std::array<float, 3>{1, 2, 3}));

  std::vector<int> want;
  for (int n = 0; n < 68; ++n) {
    if (n < 64) want.push_back(n);
  }
  const auto events = logging::capture_events([&] {
    // Texts 0 to 63 fill the queue to its limit; 64 to 67 are dropped.
    for (int n = 0; n < 68; ++n) submit_command(state, numbered(n));
  });
  // Drops 1, 2 and 4 of four are told, with the count so far.
  std::vector<std::string> seen;
  for (const auto& event : events) {
    EXPECT_EQ(event.message, "sound command dropped while the tables load");
    seen.emplace_back(event.field("seen").value_or(""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "4"}));
  ASSERT_EQ(state.pending_commands.size(), 64u);

  gate.open();
  testing::wait_delivered(state);
  // submit_command empties the queue before it runs its own text, so 100 comes last.
  submit_command(state, numbered(100));
  want.push_back(100);
  // No update has mixed since the gate opened, so the posts are all still there to take.
  EXPECT_THAT(played_entities(testing::take_posts(std::get<Ready>(state.slot).engine)), ElementsAreArray(want));
  EXPECT_THAT(state.pending_commands, IsEmpty());
}

TEST(SoundUpdate, TheFirstUpdateAfterTheTablesArriveRunsTheQueue) {
  testing::GatedLoad gate(testing::bank_of({{.name = "tone"}}));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  submit_command(state, numbered(1));
  submit_command(state, numbered(2));
  gate.open();
  testing::wait_delivered(state);
  update(state, kOrigin, 0, 0.01f);
  EXPECT_THAT(state.pending_commands, IsEmpty());
  EXPECT_EQ(std::get<Ready>(state.slot).engine.alias_plays.at("tone"), 2u);
}

TEST(SoundUpdate, AnOffSlotKeepsItsQueueAndNeverRunsIt) {
  testing::GatedLoad gate(util::fail("no soundaliases/channels.def in the zones"));
  SoundState state = start_loader({.root = "/install"}, false, {}, gate.fn());
  // Fills the queue exactly to its limit, so nothing is dropped yet.
  for (int n = 0; n < 64; ++n) submit_command(state, numbered(n));
  gate.open();
  testing::wait_delivered(state);
  update(state, kOrigin, 0, 0.1f);
  ASSERT_TRUE(std::holds_alternative<Off>(state.slot));
  const auto events = logging::capture_events([&] {
    for (int n = 0; n < 3; ++n) submit_command(state, numbered(n));
    update(state, kOrigin, 0, 0.1f);
  });
  EXPECT_EQ(events.size(), 2u);  // the first and the second drop
  EXPECT_EQ(state.pending_commands.size(), 64u);
  // A full queue refuses the new text and does not push out the oldest.
  EXPECT_EQ(state.pending_commands.front(), numbered(0));
}

}  // namespace
}  // namespace sound
