/*
 * These tests run the animation clocks frame by frame and compare the events with short strings.
 * `Anims` files test animations in a registry, `entry` starts one of them, and `frame` drains one
 * step the way the play loop does, asking again for the time left after each event. The entries
 * keep their clocks between frames, so the order of steps within a test matters.
 */
#include "server/game/anim/anim.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/registry.h"
#include "testkit/content/registry_filler.h"

namespace server::anim {
namespace {

// Animations of 30 frames at 30 per second (one second), filed as a zone load files them.
struct Anims {
  content::ContentRegistry registry = content::new_registry();

  std::shared_ptr<const content::AnimInfo> add(std::string name, std::vector<testkit::AnimNote> notes,
                                               bool looping = false) {
    testkit::RegistryFiller(registry, content::zone_tag::kCommon)
        .anim(testkit::AnimSpec{.name = name, .looping = looping, .notes = std::move(notes)});
    return content::find_slot5_asset(registry, name);
  }
};

// The clock starts at 0 with the end not yet sent; tests that need another position set `time`
// afterwards.
AnimEntry entry(std::shared_ptr<const content::AnimInfo> info, std::string event = "anim", float rate = 1.0f) {
  return {.animation = std::move(info), .notify_name = std::make_shared<const std::string>(event), .rate = rate};
}

// Every event of one frame of `step` seconds, as the frame's driver takes them: "<event> <note>@<time>".
std::vector<std::string> frame(std::vector<AnimEntry>& entries, float step) {
  std::vector<std::string> events;
  float left = step;
  while (const auto e = advance_tree(entries, left)) {
    // The time is counted from the previous event of the frame, not from the frame's start, and is
    // cut to two decimals rather than rounded.
    events.push_back(*e->notify_name + " " + *e->note + "@" + std::to_string(e->time).substr(0, 4));
    left -= e->time;
  }
  return events;
}

using Frames = std::vector<std::vector<std::string>>;

Frames frames(std::vector<AnimEntry>& entries, float step, int count) {
  Frames out;
  for (int i = 0; i < count; ++i) out.push_back(frame(entries, step));
  return out;
}

TEST(AnimTree, ANoteAndTheEndComeInTheirFramesThenNothing) {
  Anims anims;
  std::vector<AnimEntry> list = {entry(anims.add("wave", {{"fire", 0.5f}}))};
  // The clock reads 0.3, 0.6, 0.9 and then 1.0: the note at 0.5 falls 0.2 into the second frame
  // and the end 0.1 into the fourth. After that `ended` keeps the end from being sent again.
  EXPECT_EQ(frames(list, 0.3f, 6), (Frames{{}, {"anim fire@0.20"}, {}, {"anim end@0.10"}, {}, {}}));
  EXPECT_EQ(list[0].time, 1.0f);
  EXPECT_EQ(list[0].ended, 1);
}

TEST(AnimTree, NotesOfOneStepArriveInTimeOrderAcrossEntries) {
  Anims anims;
  // Stored out of order, and a second animation whose note falls between them.
  std::vector<AnimEntry> list = {entry(anims.add("a", {{"late", 0.4f}, {"early", 0.1f}}), "first"),
                                 entry(anims.add("b", {{"middle", 0.2f}}), "second")};
  // The notes lie at 0.1, 0.2 and 0.4, and the strings show the gaps between them: 0.1, 0.1 and
  // 0.2. The last 0.1 of the step holds no event but still moves both clocks to 0.5.
  EXPECT_EQ(frame(list, 0.5f), (std::vector<std::string>{"first early@0.10", "second middle@0.10",
                                                         "first late@0.20"}));
  EXPECT_FLOAT_EQ(list[0].time, 0.5f);
  EXPECT_FLOAT_EQ(list[1].time, 0.5f);
}

TEST(AnimTree, NotesOfOneNameAreEachSentOnceThenTheEnd) {
  Anims anims;
  std::vector<AnimEntry> list = {entry(anims.add("burst", {{"fire", 0.25f}, {"fire", 0.5f}}))};
  // Were the clock set by looking the note up by name, the second "fire" would put it back to 0.25
  // and the step would repeat itself.
  EXPECT_EQ(frame(list, 2.0f), (std::vector<std::string>{"anim fire@0.25", "anim fire@0.25", "anim end@0.50"}));
  EXPECT_TRUE(frame(list, 1.0f).empty());
}

TEST(AnimTree, ANoteAtTheCurrentTimeIsNotSentAgain) {
  Anims anims;
  std::vector<AnimEntry> list = {entry(anims.add("hold", {{"here", 0.5f}}))};
  // A note counts only when it lies strictly after the clock. Without that, the call that follows
  // each event would find the same note again.
  list[0].time = 0.5f;
  EXPECT_EQ(frame(list, 0.1f), std::vector<std::string>{});
}

TEST(AnimTree, ALoopWrapsAndSendsItsNotesEveryCycle) {
  Anims anims;
  std::vector<AnimEntry> list = {entry(anims.add("walk", {{"step", 0.1f}}, true))};
  list[0].time = 0.9f;
  // The wrap comes after 0.1 s, the note 0.1 s after it; a looping animation sends no "end".
  EXPECT_EQ(frame(list, 0.3f), std::vector<std::string>{"anim step@0.20"});
  // The note used 0.2 of the 0.3 seconds; the remaining 0.1 takes the clock from 0.1 to 0.2.
  EXPECT_NEAR(list[0].time, 0.2f, 1e-6f);
  // Three cycles in one step: the note three times.
  EXPECT_EQ(frame(list, 3.0f).size(), 3u);
  EXPECT_EQ(list[0].ended, 0);
}

TEST(AnimTree, EntriesThatCannotAdvanceStayPut) {
  Anims anims;
  const auto info = anims.add("idle", {{"never", 0.5f}});
  content::AnimInfo empty;  // a length of 0
  // The advance test asks for a rate above zero, a comparison that NaN fails like 0 and -1 do. A
  // zero length must be refused too, since the step divides by it.
  std::vector<AnimEntry> list = {entry(info, "stopped", 0.0f), entry(info, "backwards", -1.0f),
                                 entry(info, "nan", std::numeric_limits<float>::quiet_NaN()),
                                 entry(std::make_shared<const content::AnimInfo>(empty)), entry(nullptr)};
  EXPECT_TRUE(frame(list, 10.0f).empty());
  for (const AnimEntry& e : list) EXPECT_EQ(e.time, 0.0f);
}

TEST(AnimTree, AStepOfNoTimeOrLessMovesNothing) {
  Anims anims;
  std::vector<AnimEntry> list = {entry(anims.add("hold", {{"here", 0.5f}}))};
  list[0].time = 0.5f;
  // NaN is among the steps because it is neither above nor below zero; a plain test for "zero or
  // less" would let it through.
  for (const float step : {0.0f, -1e-7f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_FALSE(advance_tree(list, step)) << step;
    EXPECT_EQ(list[0].time, 0.5f) << step;
  }
  EXPECT_EQ(frame(list, 1.0f), std::vector<std::string>{"anim end@0.50"}) << "the note at 0.5 was passed";
}

TEST(AnimTree, ALoopFarShorterThanTheStepEndsTheStep) {
  content::AnimInfo blink;
  // Taking 1e-30 from 0.05 leaves the float unchanged, so the step would never run out; the limit
  // on wraps ends it without an event.
  blink.length = 1e-30f;
  blink.looping = 1;
  std::vector<AnimEntry> list = {entry(std::make_shared<const content::AnimInfo>(blink))};
  EXPECT_TRUE(frame(list, 0.05f).empty());
}

}  // namespace
}  // namespace server::anim
