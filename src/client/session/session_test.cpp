/*
 * Tests the level-change decision and the rotation text, each as a table of cases. Every call runs
 * inside logging::capture_events, which hands back both the result and the events logged, so the
 * tests pin the log output along with the return value. Changing a message, level or checked field
 * in session.cpp therefore fails here.
 */
#include "client/session/session.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"

namespace session {
namespace {

TEST(LevelChanges, OnlyADifferentNameChangesTheLevel) {
  struct Case {
    std::string_view current, next;
    bool change;
  };
  // The "mp_a2" case shows that a shared prefix is not enough to be the same level, and the empty
  // names that nothing special is done for a missing map.
  const Case cases[] = {
      {"mp_a", "MP_A", false}, {"mp_a", "mp_b", true}, {"mp_a", "mp_a2", true}, {"", "", false}, {"", "mp_a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + std::string(c.next));
    const auto [change, events] = logging::capture_events([&] { return level_changes(c.current, c.next); });
    EXPECT_EQ(change, c.change);
    // One event is expected whether or not the level changes; the ASSERT stops the test before
    // events[0] is read from an empty list.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::Debug);
    EXPECT_EQ(events[0].message, "level change decided");
    EXPECT_EQ(events[0].field("new"), c.next);
    EXPECT_EQ(events[0].field("change"), c.change ? "true" : "false");
  }
}

TEST(RotationText, TheOtherMapsInListOrderThenTheCurrentOne) {
  struct Case {
    std::vector<std::string> maps;
    std::string_view current;
    std::string_view text;
    // True when the current map is absent from the list, the one situation that logs an event.
    bool not_listed;
  };
  const Case cases[] = {
      {{"mp_a", "mp_b", "mp_c"}, "mp_b", "gametype dm map mp_c gametype dm map mp_a gametype dm map mp_b", false},
      {{"mp_a", "mp_b", "mp_c"},
       "mp_x",
       "gametype dm map mp_a gametype dm map mp_b gametype dm map mp_c gametype dm map mp_x",
       true},
      {{"mp_a", "mp_b", "MP_A"}, "mp_a", "gametype dm map mp_b gametype dm map mp_a", false},
      {{}, "mp_a", "gametype dm map mp_a", true},
      // The last map wraps round to the top.
      {{"mp_a", "mp_b", "mp_c"}, "MP_C", "gametype dm map mp_a gametype dm map mp_b gametype dm map MP_C", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    const auto [text, events] = logging::capture_events([&] { return rotation_text("dm", c.maps, c.current); });
    EXPECT_EQ(text, c.text);
    // A listed map must log nothing, so the count is checked in both directions before the event
    // is read.
    ASSERT_EQ(events.size(), c.not_listed ? 1u : 0u);
    if (c.not_listed) {
      EXPECT_EQ(events[0].level, logging::Level::Debug);
      EXPECT_EQ(events[0].message, "the current map is not in the rotation's list");
      EXPECT_EQ(events[0].field("map"), c.current);
    }
  }
}

}  // namespace
}  // namespace session
