/*
 * Runs event_requests over successive frames with one tracker and mostly compares whole results,
 * so a stray flag or request fails as well.
 */
#include "client/netplay/event_requests.h"

#include <gtest/gtest.h>

#include <vector>

namespace netplay {
namespace {

sim::state::PlayerState holding(std::uint32_t weapon, std::uint32_t move_flags = 0) {
  sim::state::PlayerState ps;
  ps.weapon = weapon;
  ps.move_flags = move_flags;
  return ps;
}

TEST(EventRequests, StanceEventsAndTheWeaponChange) {
  // Code 3 asks for nothing, so these four events give two requests and one flag.
  const std::vector<PlayerEvent> events = {{6, 0}, {11, 0}, {8, 0}, {3, 9}};
  EventTracker tracker;
  // The first frame knows no earlier weapon: no change request, whatever it holds.
  EXPECT_EQ(event_requests(tracker, holding(4), events), (EventRequests{.requests = {0, 256}, .event11_seen = true}));
  EXPECT_EQ(tracker, (EventTracker{1, 4}));
  EXPECT_EQ(event_requests(tracker, holding(4), events), (EventRequests{.requests = {0, 256}, .event11_seen = true}));
  // Going from weapon 4 to 5 puts a stand request after those of the events and clears the event
  // 11 flag.
  EXPECT_EQ(event_requests(tracker, holding(5), events), (EventRequests{.requests = {0, 256, 0}, .event11_seen = false}));
  EXPECT_EQ(tracker, (EventTracker{1, 5}));
  EXPECT_EQ(event_requests(tracker, holding(5), {}), EventRequests{});
}

TEST(EventRequests, FlagsOfTheFrame) {
  EventTracker tracker;
  const std::vector<PlayerEvent> events = {{7, 0}, {14, 0}, {14, 1}};
  EXPECT_EQ(event_requests(tracker, holding(0, 1u << 11), events),
            (EventRequests{.requests = {512}, .event14_seen = true, .bit11_set = true}));
  // All bits but bit 11 are set, so a wrong mask would show.
  EXPECT_FALSE(event_requests(tracker, holding(0, ~(1u << 11)), {}).bit11_set);
  // Only the low 16 bits name the weapon.
  event_requests(tracker, holding(0x10007), {});
  EXPECT_EQ(tracker.last_weapon, 7);
  // 0x10007 was stored as 7, so weapon 7 is no change.
  EXPECT_TRUE(event_requests(tracker, holding(7), {}).requests.empty());
}

}  // namespace
}  // namespace netplay
