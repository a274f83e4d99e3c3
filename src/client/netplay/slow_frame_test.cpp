/*
 * Checks the text that slow_frame_steps builds and the conditions under which report_slow_frame
 * logs it. Time comes from a ManualClock that the tests advance, so frame lengths are exact and
 * nothing waits. The frame's length is the clock's difference from the start time, while the
 * phases only fill the steps text; the two need not add up in these tests.
 */
#include "client/netplay/slow_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>

#include "logging/capture.h"

namespace netplay {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMessage = "a slow network frame: where its milliseconds went";

TEST(SlowFrameSteps, TheSixLongestOfHalfAMillisecondOrMore) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<PhaseTiming> phases;
    std::string_view steps;
  };
  // 0.49 is dropped although it would print as 0.5: the limit applies to the time, not to the
  // rounded text.
  const Case cases[] = {
      {{}, ""},
      {{{"a", 0.4f}, {"b", 0.49f}}, ""},
      {{{"edge", 0.5f}, {"round", 12.345f}}, "round 12.3, edge 0.5"},
      // The two shortest of eight are long enough to name, but only six are considered.
      {{{"a", 5}, {"b", 0.6f}, {"c", 4}, {"d", 3}, {"e", 0.7f}, {"f", 2}, {"g", 1}, {"h", 9}},
       "h 9.0, a 5.0, c 4.0, d 3.0, f 2.0, g 1.0"},
      // Equal times keep the frame's order.
      {{{"x", 1}, {"y", 1}, {"z", 2}}, "z 2.0, x 1.0, y 1.0"},
      // A NaN time sorts as largest and is never named; it takes one of the six places.
      {{{"bad", kNan}, {"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}}, "a 1.0, b 1.0, c 1.0, d 1.0, e 1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    EXPECT_EQ(slow_frame_steps(c.phases), c.steps);
  }

  // A frame of many phases: the longest ones stand late in the list.
  std::vector<PhaseTiming> many(40, {"small", 0.6f});
  many.push_back({"late", 30});
  EXPECT_EQ(slow_frame_steps(many), "late 30.0, small 0.6, small 0.6, small 0.6, small 0.6, small 0.6");
}

TEST(ReportSlowFrame, TenMillisecondsOrMoreAndSixteenReportsAtMost) {
  const PhaseTiming phases[] = {{"hear", 6}, {"draw", 4}};
  struct Case {
    std::chrono::nanoseconds took;
    bool reported;
  };
  // One nanosecond under 10 ms still stays out: the limit is applied before the total is rounded
  // for the log.
  const Case cases[] = {{9'900us, false}, {9'999'999ns, false}, {10ms, true}, {250ms, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.took.count());
    // Starting at 5 s shows that the length is measured from start and not from the clock's zero.
    platform::ManualClock clock(5s);
    const auto start = clock.now();
    clock.advance(c.took);
    std::uint32_t reports = 0;
    const auto events = logging::capture_events([&] { report_slow_frame(phases, start, reports, clock); });
    EXPECT_EQ(reports, c.reported ? 1u : 0u);
    ASSERT_EQ(events.size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    EXPECT_EQ(events[0].level, logging::Level::Info);
    EXPECT_EQ(events[0].target, "orvik::netplay");
    EXPECT_EQ(events[0].message, kMessage);
    EXPECT_EQ(events[0].field("steps"), "hear 6.0, draw 4.0");
  }

  platform::ManualClock clock;
  std::uint32_t reports = 0;
  std::size_t logged = 0;
  // All 20 frames share one counter, so the first 16 are logged and the last 4 neither log nor
  // raise it.
  for (int frame = 0; frame < 20; ++frame) {
    const auto start = clock.now();
    clock.advance(1s);
    logged += logging::capture_events([&] { report_slow_frame(phases, start, reports, clock); }).size();
  }
  EXPECT_EQ(logged, 16u);
  EXPECT_EQ(reports, 16u);
}

TEST(ReportSlowFrame, TotalHasOneDecimal) {
  platform::ManualClock clock;
  clock.advance(12'345'678ns);
  std::uint32_t reports = 0;
  // The start is zero, so the total is the advanced 12.345678 ms; with no phases the line is still
  // logged, with empty steps.
  const auto events = logging::capture_events([&] { report_slow_frame({}, {}, reports, clock); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("total_ms"), "12.3");
  EXPECT_EQ(events[0].field("steps"), "");
}

}  // namespace
}  // namespace netplay
