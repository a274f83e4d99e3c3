/*
 * Tests of report_script_fault, which logs a script error at thinned-out counts but prints and
 * records it every time. They capture the log events of the calls and compare them with the
 * console and the server's two error lists. They also cover the order of passed and queued errors
 * and a report made before any map runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "server/core/testing/server_fixture.h"

namespace server {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::ServerFixture;

// Filters by target and message prefix, so other events in the capture do not disturb the counts.
// An event without the field gives "?" and fails the comparison instead of vanishing.
std::vector<std::string> seen_counts(const std::vector<logging::CapturedEvent>& events, std::string_view prefix) {
  std::vector<std::string> seen;
  for (const auto& event : events) {
    if (event.target == "server::server" && event.message.starts_with(prefix)) {
      seen.emplace_back(event.field("seen").value_or("?"));
    }
  }
  return seen;
}

TEST(ScriptFaults, RepeatedErrorsAreLoggedAtPowersOfTwoButAlwaysPrinted) {
  ServerFixture f;
  f.start_map();
  // The first call stack entry is the innermost place and serves as the log key; it is the same in
  // all nine reports, so they count as one series: 1, 2, 4 and 8 are logged, 9 is not.
  const gsc::ScriptError error{"undefined is not an object", {"maps/mp/x::main line 4", "maps/mp/x::init line 1"}, false};
  const auto events = logging::capture_events([&] {
    for (int i = 0; i < 9; ++i) report_script_fault(*f.server, std::span(&error, 1));
  });
  EXPECT_THAT(seen_counts(events, "script runtime error: "), ElementsAre("1", "2", "4", "8"));
  for (const auto& event : events) {
    if (event.message.starts_with("script runtime error")) {
      EXPECT_EQ(event.level, logging::Level::Warn);
      EXPECT_EQ(event.field("at"), "maps/mp/x::main line 4");
    }
  }
  const std::string text =
      "******* script runtime error *******\nundefined is not an object\n  at maps/mp/x::main line 4\n  at "
      "maps/mp/x::init line 1\n";
  EXPECT_EQ(f.server->script_error_texts.size(), 9u);
  EXPECT_EQ(f.server->script_error_texts.front(), text);
  EXPECT_EQ(f.server->script_error_log.size(), 9u);
  EXPECT_THAT(f.server->script_error_log.front(), Pair("mp_ruins", text));
  EXPECT_EQ(std::ranges::count(f.console(), "******* script runtime error *******"), 9);
}

TEST(ScriptFaults, FaultsBeforeAMapAndThePendingList) {
  ServerFixture f;
  // Queued before the call, yet expected second: the errors passed in are reported first, then the
  // pending list.
  f.server->level.script_faults.push_back(gsc::ScriptError{"pending", {}, false});
  const gsc::ScriptError fault{"bad jump", {}, true};
  const auto events = logging::capture_events([&] { report_script_fault(*f.server, std::span(&fault, 1)); });
  ASSERT_EQ(f.server->script_error_log.size(), 2u);
  // No map has started, so the map name recorded with the error is empty.
  EXPECT_THAT(f.server->script_error_log[0], Pair("", "******* script VM fault *******\nbad jump\n"));
  EXPECT_THAT(f.server->script_error_log[1], Pair("", "******* script runtime error *******\npending\n"));
  EXPECT_TRUE(f.server->level.script_faults.empty());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].level, logging::Level::Error);
  // An error without a call stack has an empty key, and the field is still there.
  EXPECT_EQ(events[0].field("at"), "");

  // A second call with nothing passed must add nothing, which shows that the pending fault was
  // taken off the list and not just read.
  const std::size_t lines = f.console().size();
  report_script_fault(*f.server, {});
  EXPECT_EQ(f.console().size(), lines);
  EXPECT_EQ(f.server->script_error_log.size(), 2u);
}

}  // namespace
}  // namespace server
