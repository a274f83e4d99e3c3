/*
 * Checks from two sides how a script error report is split into its message and the place it
 * names. The first test feeds hand-written reports straight to split_script_error, one edge case a
 * row. The second lets the server write its own reports through report_script_fault and splits
 * what it kept in script_error_texts, so a change to either the writer or the splitter shows up
 * here.
 */
#include "client/listen/script_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsc/script_error.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"

namespace listen {
namespace {

TEST(ScriptErrors, SplitFindsTheMessageAndTheFirstPlaceAfterIt) {
  struct Case {
    std::string_view name;
    std::string_view report;
    std::string_view message;
    std::string_view at;
  };
  // Trimming comes before the test for "at ", which is why "   at   " is no place: it shrinks to
  // "at", its blank is gone, and the search goes on to "at maps/b:2".
  const Case cases[] = {
      {"banner and blank line first", "******* script runtime error *******\n\nbad value\n  at maps/x:12  \n", "bad value",
       "maps/x:12"},
      {"white space around the message", " \t bad value \r\n", "bad value", ""},
      {"only the first place", "oops\nat maps/a:1\nat maps/b:2", "oops", "maps/a:1"},
      {"a bare at is no place", "oops\n   at   \nat maps/b:2\n", "oops", "maps/b:2"},
      {"at without its blank", "oops\natlas\n", "oops", ""},
      {"a line of only at", "oops\nat\n", "oops", ""},
      {"place before the message is not taken", "at maps/a:1\noops\n", "at maps/a:1", ""},
      {"a longer banner is still a banner", "*********\nmessage", "message", ""},
      {"six asterisks are a message", "****** six\n", "****** six", ""},
      {"no lines", "", "", ""},
      {"only banners and blanks", "*******\n\n   \n******* x *******\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptErrorSplit split = split_script_error(c.report);
    EXPECT_EQ(split.message, c.message);
    EXPECT_EQ(split.at, c.at);
  }
}

// The texts the server's fault report writes are what the listen server's answer splits.
TEST(ScriptErrors, SitesOfTheServersFaultReports) {
  server::testing::ServerFixture f;
  f.start_map();
  const gsc::ScriptError errors[] = {
      {"undefined is not an object", {"maps/mp/x::main line 4", "maps/mp/x::init line 1"}, false},
      {"stack overflow", {}, true},
  };
  server::report_script_fault(*f.server, errors);
  const std::vector<nlohmann::json> sites = script_error_sites(f.server->script_error_texts);
  // Stops the test on a wrong count, since the lines below index both elements.
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0], (nlohmann::json{{"message", "undefined is not an object"}, {"at", "maps/mp/x::main line 4"}}));
  EXPECT_EQ(sites[1], (nlohmann::json{{"message", "stack overflow"}, {"at", ""}}));
  EXPECT_TRUE(script_error_sites({}).empty());
}

}  // namespace
}  // namespace listen
