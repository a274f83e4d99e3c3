// Bots playing a match on the arena through the whole server frame: the same match replays to the same
// digest, and in it the bots travel, find each other, react, fire in bursts and reload.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "server/bot/testing/bot_match.h"
#include "testkit/child.h"

namespace server::bot {
namespace {

using testing::BotMatch;

constexpr int kThirtySeconds = 600;  // frames at sv_fps 20

TEST(BotMatch, TwoBotsReplayTheSameThirtySecondsInThisProcessAndAnother) {
  const std::uint64_t first = BotMatch({.bots = 2}).run(kThirtySeconds).digest();
  // Repeating the match in this process would expose state that one match leaves behind for the
  // next.
  for (int again = 0; again < 2; ++again) EXPECT_EQ(BotMatch({.bots = 2}).run(kThirtySeconds).digest(), first);
  // A separate process would show a result that depends on memory addresses or on what ran here
  // before.
  const testkit::ChildResult child = testkit::run_in_child([] {
    const std::uint64_t digest = BotMatch({.bots = 2}).run(kThirtySeconds).digest();
    std::printf("%llu\n", static_cast<unsigned long long>(digest));
    // Output that does not go to a terminal is usually buffered, so it is flushed before the child
    // ends.
    std::fflush(stdout);
    return 0;
  });
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(child.out, std::to_string(first) + "\n");
}

TEST(BotMatch, BotsTravelFindEachOtherReactFireInBurstsAndReload) {
  BotMatch match({.bots = 2});
  match.run(kThirtySeconds);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(match.script_errors().empty()) << match.script_errors().front();
  EXPECT_GT(match.server().level.counters.shots, 0u);
  for (const std::uint16_t n : match.bots()) {
    const auto& frames = match.frames(n);
    float walked = 0.0f;
    bool planned = false, saw = false, reloaded = false;
    int bursts = 0;
    std::int32_t last_burst_end = 0;
    // Starts at 1 because each frame is compared with the one before it.
    for (std::size_t i = 1; i < frames.size(); ++i) {
      const auto& f = frames[i];
      const auto& before = frames[i - 1];
      const float step = std::hypot(f.origin[0] - before.origin[0], f.origin[1] - before.origin[1]);
      // At 50 ms a frame, 100 units would mean 2,000 units a second.
      if (step < 100.0f) walked += step;  // a respawn is no walk
      planned |= f.path_length >= 2;
      saw |= f.has_enemy != 0;
      reloaded |= (f.command.buttons & kReload) != 0;
      if ((f.command.buttons & kAttack) != 0) {
        EXPECT_GE(f.level_time - f.enemy_acquired, match.client(n).bot->reaction_time) << "bot " << n << " at " << f.level_time;
      }
      // fire_buttons sets burst_end when a burst starts, so a changed value marks a new burst that
      // began at this frame's time. The limits below follow from that: 300 plus up to 699 ms of
      // firing, then 150 to 499 ms of pause.
      if (f.burst_end != last_burst_end) {
        ++bursts;
        const std::int32_t started = f.level_time;
        EXPECT_GE(f.burst_end - started, 300);
        EXPECT_LE(f.burst_end - started, 999);
        EXPECT_GE(f.next_burst - f.burst_end, 150);
        EXPECT_LE(f.next_burst - f.burst_end, 499);
        last_burst_end = f.burst_end;
      }
    }
    EXPECT_TRUE(planned) << "bot " << n;
    EXPECT_GT(walked, 1000.0f) << "bot " << n;
    EXPECT_TRUE(saw) << "bot " << n;
    EXPECT_GT(bursts, 1) << "bot " << n;
    EXPECT_TRUE(reloaded) << "bot " << n;
  }
}

}  // namespace
}  // namespace server::bot
