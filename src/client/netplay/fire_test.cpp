/*
 * Feeds `track_fire` made-up event codes, sequences and times, and checks the returned bits
 * together with what is left in the `FireTrack`. Calls go through a fixture that owns the netplay
 * state, one entity and one track, so calls within a test build on each other. The table test
 * makes a new fixture per case to keep its cases apart.
 */
#include "client/netplay/fire.h"

#include <gtest/gtest.h>

#include "client/netplay/testing/frame_fakes.h"

namespace netplay {
namespace {

constexpr std::uint8_t kFire = 26;
constexpr std::uint8_t kFireLast = 27;

struct FireFixture {
  std::unique_ptr<testing::MadeNetplay> made = testing::make_netplay();
  // The entity's number, 12, is also the index the tests use into `shots`.
  net::EntityState entity = net::snapshot::new_entity_state(12);
  FireTrack track;

  Netplay& netplay() { return *made->netplay; }
  std::uint32_t ask(std::uint8_t sequence, std::array<std::uint8_t, 4> codes, std::int32_t time,
                    std::uint32_t flags = 0, bool tracked = true) {
    return track_fire(track, flags, sequence, codes, 4, tracked, time, netplay(), entity);
  }
};

TEST(FireTracking, NewSequencesLookAtTheirOwnCodesOnly) {
  struct Case {
    const char* name;
    std::uint8_t before, after;
    std::array<std::uint8_t, 4> codes;
    bool tracked;
    std::uint32_t answer;
  };
  // The difference of the sequences, taken in 8 bits, says how many codes are new, counted from
  // the end of the list: 1 - 255 wraps to 2, so the last two are read. A difference of 9 is cut to
  // the 4 codes there are.
  const Case cases[] = {
      {"unchanged sequence with fire codes", 5, 5, {kFire, kFire, kFire, kFire}, true, 0},
      {"one new fire", 5, 6, {0, 0, 0, kFire}, true, kFired},
      {"the other fire code", 5, 6, {0, 0, 0, kFireLast}, true, kFired},
      {"one new, the fire older", 5, 6, {0, 0, kFire, 0}, true, 0},
      {"255 to 1 reads two", 255, 1, {0, 0, kFire, 0}, true, kFired},
      {"255 to 1 not three", 255, 1, {0, kFire, 0, 0}, true, 0},
      {"a jump of 9 reads four", 3, 12, {kFire, 0, 0, 0}, true, kFired},
      {"untracked weapon", 5, 6, {0, 0, 0, kFire}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FireFixture f;
    f.track.event_sequence = c.before;
    EXPECT_EQ(f.ask(c.after, c.codes, 1000, 0, c.tracked), c.answer);
    EXPECT_EQ(f.track.event_sequence, c.after);
    EXPECT_EQ(f.track.waiting, c.answer == kFired);
  }
}

TEST(FireTracking, ShotValueIsTakenWhenTheSoundStateKnowsIt) {
  FireFixture f;
  f.track.position = {3, 4};
  auto& shots = f.netplay().sound_state->shots;
  EXPECT_EQ(f.ask(1, {0, 0, 0, kFire}, 1000), kFired);
  EXPECT_TRUE(f.track.waiting);
  EXPECT_EQ(f.track.burst_position, (std::array<float, 2>{3, 4}));
  EXPECT_EQ(f.track.burst_sequence, 1);

  // Entries that do not answer the burst: another sequence, not present, no value yet.
  for (const ShotEntry wrong : {ShotEntry{2, true, 9}, ShotEntry{1, false, 9}, ShotEntry{1, true, 0},
                                ShotEntry{1, true, -4}}) {
    shots[12] = wrong;
    // The sequence stays at 1, so the fire code still in the list must not count as a second shot.
    EXPECT_EQ(f.ask(1, {0, 0, 0, kFire}, 1010), 0u);
    EXPECT_TRUE(f.track.waiting);
  }
  shots[12] = {1, true, 77};
  EXPECT_EQ(f.ask(1, {0, 0, 0, kFire}, 1020), kShotFound);
  EXPECT_EQ(f.track.shot_value, 77);
  EXPECT_FALSE(f.track.waiting);

  // Known at once: fired, and no longer waiting, but not reported as found.
  shots[12] = {2, true, 78};
  EXPECT_EQ(f.ask(2, {0, 0, 0, kFire}, 1030), kFired);
  EXPECT_EQ(f.track.shot_value, 78);
  EXPECT_FALSE(f.track.waiting);
}

TEST(FireTracking, BurstFlagRestartsOnlyAfterThreeSeconds) {
  FireFixture f;
  constexpr std::uint32_t kBurst = 0x80;
  // Restarts although 1000 is less than `kBurstMs`, because a `burst_time` of 0 means no burst so
  // far.
  EXPECT_EQ(f.ask(0, {}, 1000, kBurst), kBurstRestarted);
  EXPECT_EQ(f.track.burst_time, 1000);
  EXPECT_EQ(f.ask(0, {}, 3999, kBurst), 0u);
  EXPECT_EQ(f.ask(0, {}, 4000, kBurst), kBurstRestarted);
  // Without the flag `burst_time` stays at 4000, so the call at 7000 is exactly 3000 ms later.
  EXPECT_EQ(f.ask(0, {}, 9000, 0), 0u);
  // Restart and fire in one answer.
  EXPECT_EQ(f.ask(1, {0, 0, 0, kFire}, 7000, kBurst), kBurstRestarted | kFired);
}

}  // namespace
}  // namespace netplay
